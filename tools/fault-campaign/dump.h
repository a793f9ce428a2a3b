// fault-campaign --dump DIR: what each run left, one directory per case (DIR/<case name with
// blanks as '_'>), so that two trees' campaigns can be compared byte for byte
// (tools/same-output). Nothing else the campaign does or prints depends on it.
//
// A directory holds, for the run the campaign judged: state.txt (how the run ended, the exit
// code, the virtual time, the EC's and the machine's state as tarvik-sim --state writes them;
// failure.txt, why a run of the host build ended other than by returning),
// trace.txt.gz (every port access and event as tarvik-sim --trace --trace-events writes them,
// equal lines in a row counted as `uniq -c` counts them), flash.bin, screen.txt (the DOS
// screen dump, or the UEFI console transcript), console.txt (UEFI: the console's rows as they
// stand), stdout.txt (DOS standard output), stderr.txt (pcemu: its summary line) and volume/
// (the files of the simulated volume). A QEMU case holds host/ (the reference run) and qemu/
// (exit, text.txt: the console as both compare it, flash.bin, ec.txt, volume/).
#pragma once
#include <string>

#include "sim/board/machine.h"
#include "tools/fault-campaign/campaign.h"

// Set once by main before any case runs; "" (the default) dumps nothing.
void SetCampaignDumpDir(const std::string& dir);
// The case's directory, made empty and ready; "" when the campaign dumps nothing.
std::string CampaignCaseDumpDir(const CampaignCase& c);

// A run of the host build on `m`, its volume in host directory `volume`.
void DumpHostRun(const std::string& dir, const SimMachine& m, bool dos, const std::string& volume);

// Pieces of a run of another runner: a text or bytes file, a trace file as tarvik-sim writes
// it (compacted into dir/trace.txt.gz, then removed), a volume.
void DumpText(const std::string& path, const std::string& text);
void DumpTraceFile(const std::string& dir, const std::string& trace);
void DumpVolume(const std::string& dir, const std::string& volume);
