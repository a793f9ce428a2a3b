// A simulated notebook for tarvik64 runs: one volume (FS0:) in a temporary directory with the
// shell in FS0:\EFI\TOOLS, image files made to measure, and the console transcript with its
// text attributes.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/board/machine.h"
#include "support/run_program.h"

struct UefiBench {
    UefiBench();
    UefiBench(const UefiBench&) = delete;
    UefiBench& operator=(const UefiBench&) = delete;

    // Runs "tarvik64 ARGS..." and answers its exit code.
    int Run(const std::vector<std::string>& args);
    // Runs `body` as a program run, so that it may call tarvik64's functions directly.
    void Inside(const std::function<void()>& body);
    // Writes a file into FS0:\EFI\TOOLS (or wherever `name` says, '\\' separated, from the root
    // when it starts with '\\').
    void WriteImage(const std::string& name, const std::vector<uint8_t>& bytes);

    // The transcript of the last run: every OutputString in order; "<XX>" marks where the text
    // attribute changed from the one before (the first output always carries its mark).
    std::string Styled() const;
    // The plain transcript, without attribute marks.
    std::string Text() const;

    SimMachine m;
    TempDir volume;
};

// An image of `size` bytes of 0xFF.
std::vector<uint8_t> UefiBlankImage(size_t size);
void UefiPut(std::vector<uint8_t>* image, size_t offset, const std::string& bytes);
// An image that the default notebook (EC project "NB15A$") takes without a question, with
// "PRJ:NB15A$", "VER:1.07.01$" and "DATE:2015/04/28$".
std::vector<uint8_t> UefiMatchingImage(size_t size = 65536);
