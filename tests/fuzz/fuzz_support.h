// What the fuzz targets share: a reader over the input bytes, the two shells' ways of cutting
// a command line into arguments, and a run on a fresh simulated notebook that treats every
// misuse of a platform service as a crash, so that libFuzzer keeps the input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/run/run.h"

// Takes bytes from the front of the input; past its end every read answers zero.
struct FuzzReader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    FuzzReader(const uint8_t* d, size_t n) : data(d), size(n) {}
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint16_t Word() {
        uint16_t low = Byte();
        return (uint16_t)(low | (uint16_t)(Byte() << 8));
    }
    uint32_t Long() {
        uint32_t low = Word();
        return low | ((uint32_t)Word() << 16);
    }
    bool Done() const { return at >= size; }
    std::vector<uint8_t> Rest() {
        std::vector<uint8_t> out(data + at, data + size);
        at = size;
        return out;
    }
};

// Stops the fuzzer with a message: libFuzzer keeps the input that led here.
[[noreturn]] inline void FuzzFail(const char* what) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

inline void FuzzCheck(bool ok, const char* what) {
    if (!ok) {
        FuzzFail(what);
    }
}

// A plain comparison: libFuzzer hooks memcmp, which in a loop over the image costs more than
// the code under test.
inline bool SameBytes(const uint8_t* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (a[i] != (uint8_t)b[i]) {
            return false;
        }
    }
    return true;
}

inline bool SameBytes(const uint8_t* a, const uint8_t* b, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// The DOS start-up code's reading of the command tail: at most 127 characters, ended by a
// carriage return (or the end of the text), cut at blanks and tabs; argument 0 is the program.
std::vector<std::string> FuzzDosArguments(const std::string& tail);

// The UEFI Shell's cutting of a command line: blanks and tabs separate arguments, double
// quotes group (and "" gives an empty argument), ^ takes the next character as it is;
// argument 0 is the program.
std::vector<std::u16string> FuzzShellArguments(const std::u16string& line);

// A fresh directory for the files one target writes for every input: in memory (/dev/shm)
// where the machine has it, since a disk costs more than the run.
std::string FuzzScratchDirectory();

// Runs `body` on `m` as a program run and stops the fuzzer unless it returned: a run that a
// platform service ended (a far access outside every block, a hang, a budget) is a finding.
int FuzzRun(SimMachine& m, int (*body)(void* context), void* context);
