// Running the two programs on the simulated notebook from a test, and reading what they did.
// Everything here is a thin layer over sim/board/machine.h, which documents the machine's knobs
// (SimConfig), its state (SimMachine) and the helpers that read it (SimDosRowText, SimEcStream,
// SimEcEvents, SimBytesWritten, ...).
//
//     SimMachine m;
//     TempDir dir;                                  // a fresh host directory, removed after
//     dir.Write("NEW.BIN", image);
//     m.config.volumes.push_back({dir.path, {}});
//     int rc = RunUefi(m, {"tarvik64", "NEW.BIN", "/c5"});
//     EXPECT_EQ(m.run.end, SimEndReturned);
//     EXPECT_NE(UefiText(m).find("M/B  EC Project: "), std::string::npos);
#pragma once
#include <string>
#include <vector>

#include "sim/run/run.h"

// Makes the machine current, starts a fresh platform state (console cursor and colours, open
// files), calls DosProgramMain / ShellAppMain with `args` (args[0] is the program name;
// UEFI arguments become UTF-16) and answers the exit code, or kSimNoExitCode when the run
// ended otherwise (the machine went off, a budget ran out, ...: see m.run.end / m.run.failure).
int RunDos(SimMachine& m, std::vector<std::string> args);
int RunUefi(SimMachine& m, std::vector<std::string> args);

// DOS screen, rows and columns from 1: the row as UTF-8 text (code page 437 mapped), as raw
// code-page-437 bytes, and its attribute bytes (background << 4 | text colour).
std::string DosRow(const SimMachine& m, int row);
std::string DosRowBytes(const SimMachine& m, int row);
std::vector<uint8_t> DosRowAttributes(const SimMachine& m, int row);
// `length` raw bytes of the DOS screen from (column, row), without the rest of the row.
std::string DosTextAt(const SimMachine& m, int column, int row, int length);
uint8_t DosAttributeAt(const SimMachine& m, int column, int row);

// UEFI console: the transcript of every OutputString, in order, as UTF-8, and a console row
// (from 0) as it stands.
std::string UefiText(const SimMachine& m);
std::string UefiRow(const SimMachine& m, int row);

// The EC byte stream as "C:xx"/"D:xx" tokens (see SimEcStream).
std::string EcStream(const SimMachine& m, uint16_t commandPort = 0, size_t maxTokens = 0);

// A fresh host directory under the system's temporary directory, removed with its contents
// when the object goes.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Writes a file (creating directories on the way; '/' or '\\' separate them).
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    void Write(const std::string& name, const std::string& text) const;
    bool Exists(const std::string& name) const;
    std::vector<uint8_t> Read(const std::string& name) const;
    std::vector<std::string> List(const std::string& subdirectory = "") const;
    std::string path;
};
