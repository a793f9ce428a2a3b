// simec-state: the host side of tarvik64-simec.efi's state file (platform/uefi_simec).
//
//   simec-state make FILE [tarvik-sim uefi machine options]
//       writes the file for a notebook described by tarvik-sim's options (EC identity,
//       flash size and contents, AC adapter, faults, timing): the EC's knobs as the simulated
//       notebook sets them at power-on, its flash, an empty write log
//   simec-state read FILE [--flash-out F] [--ec-stream F]
//       after a run: the flash, and the bytes written to the EC as "C:xx D:xx ..." tokens (as
//       tarvik-sim's EC stream); prints the machine's fate on standard output
//
// "make" reads its options as tarvik-sim does (sim/run/options.h) and runs the notebook as
// tarvik-sim would; the program of that run is this tool's capture of the powered-on machine.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos_entry.h"
#include "platform/uefi_entry.h"
#include "platform/uefi_simec/simec_file.h"
#include "sim/board/board.h"
#include "sim/run/run.h"
#include "sim/run/options.h"

namespace {

std::string makePath;
bool made = false;

bool Fail(const std::string& message) {
    std::fprintf(stderr, "simec-state: %s\n", message.c_str());
    return false;
}

// The powered-on machine of the run, written out instead of running a program.
int Capture() {
    SimMachine& m = SimNeed();
    SimecFileHeader h = {};
    std::memcpy(h.magic, "TVKSIMEC", 8);
    h.version = kSimecVersion;
    h.headerBytes = sizeof h;
    h.configBytes = sizeof(SimEcConfig);
    h.flashBytes = (uint32_t)m.flash.size();
    h.portAccessMicroseconds = m.config.portAccessMicroseconds;
    h.ecFlags =
        (uint8_t)((m.ec.dead ? kSimecEcDead : 0) | (m.ec.flashChanged ? kSimecFlashChanged : 0));
    std::vector<uint8_t> bytes(sizeof h + sizeof(SimEcConfig) + m.flash.size());
    std::memcpy(bytes.data(), &h, sizeof h);
    std::memcpy(bytes.data() + sizeof h, &m.ec.config, sizeof(SimEcConfig));
    std::memcpy(bytes.data() + sizeof h + sizeof(SimEcConfig), m.flash.data(), m.flash.size());
    made = SimSaveFile(makePath, bytes);
    return 0;
}

int Make(int argc, char** argv) {
    makePath = argv[0];
    std::vector<std::string> words(argv + 1, argv + argc);
    words.push_back("--");
    SimMachine m;
    SimRunOutputs outputs;
    std::vector<std::string> args = {"tarvik64"};
    std::string error;
    SimOptionsResult parsed = SimParseOptions(words, m.config, outputs, &args, &error);
    if (parsed == SimOptionsBad) {
        SimToolError(error);
    }
    bool ok = parsed == SimOptionsOk;
    if (ok) {
        int code = SimRunUefi(m, args);
        // The run's summary goes to stderr as tarvik-sim's; only a failure matters here.
        ok = SimFinishRun(m, false, code, outputs) == 0 && made;
    }
    return ok ? 0 : (Fail("could not make " + makePath), 2);
}

int Read(int argc, char** argv) {
    std::string path = argv[0], flashOut, streamOut;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--flash-out") {
            flashOut = argv[i + 1];
        } else if (option == "--ec-stream") {
            streamOut = argv[i + 1];
        } else {
            return Fail("unknown option " + option), 2;
        }
    }
    std::vector<uint8_t> bytes;
    if (!SimLoadFile(path, &bytes) || bytes.size() < sizeof(SimecFileHeader)) {
        return Fail("cannot read " + path), 2;
    }
    SimecFileHeader h;
    std::memcpy(&h, bytes.data(), sizeof h);
    size_t flashAt = (size_t)h.headerBytes + h.configBytes;
    if (!SimecMagicMatches(h.magic) || h.version != kSimecVersion ||
        bytes.size() < flashAt + h.flashBytes + h.logBytes) {
        return Fail(path + " is not a complete state file"), 2;
    }
    if (!flashOut.empty() &&
        !SimSaveFile(flashOut, std::vector<uint8_t>(bytes.begin() + flashAt,
                                                    bytes.begin() + flashAt + h.flashBytes))) {
        return Fail("cannot write " + flashOut), 2;
    }
    if (!streamOut.empty()) {
        std::string text;
        const uint8_t* log = bytes.data() + flashAt + h.flashBytes;
        char token[8];
        for (uint32_t i = 0; i + 1 < h.logBytes; i += 2) {
            std::snprintf(token, sizeof token, "%s%c:%02x", text.empty() ? "" : " ",
                          (log[i] & 1) ? 'C' : 'D', log[i + 1]);
            text += token;
        }
        if (!SimSaveFile(streamOut, std::vector<uint8_t>(text.begin(), text.end()))) {
            return Fail("cannot write " + streamOut), 2;
        }
    }
    std::printf("fate %s%s", SimFateName((SimFate)h.fate).c_str(),
                h.fate == SimFateRunning ? ""
                : h.fateReached          ? " (under the program)"
                                         : " (after the program)");
    if (h.fate == SimFateColdBoot) {
        std::printf(", on again after %u s", h.powerOnSeconds);
    }
    // What a campaign counts, as tarvik-sim's summary says it.
    if (h.ecFlags & (kSimecEcDead | kSimecBricked)) {
        std::printf(", ec dead%s",
                    (h.ecFlags & kSimecBricked) ? " (the notebook does not switch on)" : "");
    } else if ((h.ecFlags & kSimecFlashChanged) &&
               !SimFlashBootable(bytes.data() + flashAt, h.flashBytes)) {
        std::printf(", flash not bootable");
    }
    std::printf(", %u boots, model time %.6f s", h.boots, (double)h.microseconds / 1e6);
    if (h.logDropped != 0) {
        std::printf(", %u EC writes not logged", h.logDropped);
    }
    std::printf("\n");
    return 0;
}

} // namespace

// Make's run calls one of these with the machine powered on.
int DosProgramMain(int, char**) {
    return Capture();
}
int ShellAppMain(uint64_t, char16_t**) {
    return Capture();
}

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "make") == 0) {
        return Make(argc - 2, argv + 2);
    }
    if (argc >= 3 && std::strcmp(argv[1], "read") == 0) {
        return Read(argc - 2, argv + 2);
    }
    std::fputs("usage: simec-state make FILE [tarvik-sim machine options]\n"
               "       simec-state read FILE [--flash-out FILE] [--ec-stream FILE]\n",
               stderr);
    return 2;
}
