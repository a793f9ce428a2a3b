// A small reading of the simulated notebook's machine options for pcemu.
#include "tools/pcemu/machine_options.h"

#include <cstdlib>
#include <fstream>

namespace pcemu {

namespace {

// "\r", "\e", "\n" and "\\" in a key script.
std::string Unescape(const std::string& text) {
    // Escapes are resolved left to right in one pass, so an escaped backslash is used up as a pair
    // and cannot start another escape.
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        // A backslash at the very end has nothing to escape and is kept as it stands. The same
        // test keeps the ++i below inside the string.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
        // Any other escaped character stands for itself, which is how a doubled backslash becomes
        // one and \q becomes q.
        out += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 'e' ? '\x1b' : c;
    }
    return out;
}

// Reads the whole text as a number or fails. Base 0 lets the prefix choose the base, so 0x87 gives
// 135 and 87 gives 87. With 12k the scan stops at the k, so the end test fails. The value is
// written even on failure, so callers look at the result first.
bool Number(const std::string& text, unsigned long* value) {
    char* end = nullptr;
    *value = std::strtoul(text.c_str(), &end, 0);
    // An empty text also leaves end at the terminator, with the value 0, so it needs its own test.
    return !text.empty() && *end == '\0';
}

} // namespace

void PrintMachineOptions(std::FILE* out) {
    std::fputs("  --dir DIR            the DOS current directory (default: .)\n"
               "  --project TEXT       the EC's answer to 0x92, exactly (default NB15A$)\n"
               "  --version TEXT       the EC's answer to 0x93, exactly (default 02.07$)\n"
               "  --chip HEX           EC RAM 0xDE, the chip number (default 0x87)\n"
               "  --flash-kb N         64, 128, 192 or 256\n"
               "  --flash-in FILE      the flash's contents at power-on (padded with 0xFF)\n"
               "  --no-ac              no AC adapter (EC RAM 0x10 bit 0 clear)\n"
               "  --keys TEXT          the keys typed, one per key read (\\r Enter, \\e Escape)\n"
               "  --fault NAME[=V]     a fault of the notebook (see sim/machine.h SimFaults)\n"
               "  --stdout-redirected  standard output does not appear on the screen\n"
               "  --screen FILE        the screen after the run\n"
               "  --stdout FILE        what the program wrote to standard output\n"
               "  --flash-out FILE     the flash after the run\n"
               "  --trace FILE         every port access and event\n"
               "  --ec-stream FILE     the bytes written to the EC\n",
               out);
}

// Reads argv[0] unconditionally, so argc must be at least 1. Flags are matched first, then the
// names that take a value, and only then is the value looked at. The caller moves on by the
// positive result.
int ParseMachineOption(int argc, char** argv, SimConfig* config, MachineOutputs* outputs,
                       std::string* error) {
    std::string name = argv[0];
    if (name == "--no-ac") {
        config->acPresent = false;
        return 1;
    }
    if (name == "--stdout-redirected") {
        config->dosStdoutRedirected = true;
        return 1;
    }
    // This list and the chain of branches below must agree. A name only in the list would be
    // swallowed with its value and change nothing, and a branch for a name not in the list would
    // never be reached.
    static const char* const kWithValue[] = {
        "--dir",   "--project", "--version", "--chip",      "--flash-kb", "--flash-in", "--keys",
        "--fault", "--screen",  "--stdout",  "--flash-out", "--trace",    "--ec-stream"};
    bool known = false;
    for (const char* option : kWithValue) {
        known = known || name == option;
    }
    // Tested before the missing value, so that a foreign option in last place goes back to the
    // caller instead of being reported as lacking a value.
    if (!known) {
        return 0;
    }
    if (argc < 2) {
        *error = name + " needs a value";
        return -1;
    }
    std::string value = argv[1];
    unsigned long number = 0;
    if (name == "--dir") {
        // Repeating --dir adds another volume, while a repeated path or text option replaces the
        // earlier one.
        config->volumes.push_back({value, {}});
    } else if (name == "--project") {
        config->ecProject = value;
    } else if (name == "--version") {
        config->ecVersion = value;
    } else if (name == "--chip") {
        // The range is checked on the wide number, because the cast below would quietly turn 0x187
        // into 0x87.
        if (!Number(value, &number) || number > 0xFF) {
            *error = "--chip wants a byte, such as 0x87";
            return -1;
        }
        config->chipId = (uint8_t)number;
    } else if (name == "--flash-kb") {
        if (!Number(value, &number) ||
            (number != 64 && number != 128 && number != 192 && number != 256)) {
            *error = "--flash-kb wants 64, 128, 192 or 256";
            return -1;
        }
        config->flashKb = (uint32_t)number;
    } else if (name == "--flash-in") {
        // The file is read while parsing, so an unreadable flash image is reported here, before
        // the options are complete.
        if (!SimLoadFile(value, &config->flashContents)) {
            *error = "cannot read " + value;
            return -1;
        }
    } else if (name == "--keys") {
        config->keys = Unescape(value);
    } else if (name == "--fault") {
        // A message left by SimApplyFault is kept, and the general one is used only when error is
        // still empty. The caller should therefore pass an empty error.
        if (!SimApplyFault(*config, value, error)) {
            if (error->empty()) {
                *error = "unknown fault " + value;
            }
            return -1;
        }
    } else if (name == "--screen") {
        outputs->screenPath = value;
    } else if (name == "--stdout") {
        outputs->stdoutPath = value;
    } else if (name == "--flash-out") {
        outputs->flashPath = value;
    } else if (name == "--trace") {
        outputs->tracePath = value;
    } else if (name == "--ec-stream") {
        outputs->ecStreamPath = value;
    }
    return 2;
}

// An empty path means the output was not asked for. The order is screen, standard output, EC
// stream, flash, trace. The first failure ends the writing, and files already written stay.
bool WriteMachineOutputs(const SimMachine& m, const MachineOutputs& outputs, std::string* error) {
    auto text = [&](const std::string& path, const std::string& contents) {
        if (path.empty()) {
            return true;
        }
        std::ofstream file(path, std::ios::binary);
        file << contents;
        // A failed open leaves the stream in a failed state that the insertion does not clear, so
        // this one test covers both the open and the insertion.
        if (!file) {
            *error = "cannot write " + path;
            return false;
        }
        return true;
    };
    // The screen dump is built even when its path is empty, since it is an argument of the call.
    // The || stops at the first file that fails.
    if (!text(outputs.screenPath, SimDosScreenDump(m)) || !text(outputs.stdoutPath, m.dosStdout) ||
        !text(outputs.ecStreamPath, SimEcStream(m) + "\n")) {
        return false;
    }
    if (!outputs.flashPath.empty() && !SimSaveFile(outputs.flashPath, m.flash)) {
        *error = "cannot write " + outputs.flashPath;
        return false;
    }
    if (!outputs.tracePath.empty()) {
        std::FILE* file = std::fopen(outputs.tracePath.c_str(), "w");
        if (file == nullptr) {
            *error = "cannot write " + outputs.tracePath;
            return false;
        }
        SimWriteTrace(m, file, true);
        std::fclose(file);
    }
    return true;
}

// Status counts only when the run ended by returning, and then only its low byte, so 0x101 becomes
// 1. For other endings it is ignored and the reason goes to standard error.
int ExitStatusOf(const SimMachine& m, int status) {
    if (m.run.end == SimEndReturned) {
        return status & 0xFF;
    }
    std::fprintf(stderr, "pcemu: the run ended without an exit status: %s (%s)\n",
                 SimRunEndName(m.run.end).c_str(), m.run.failure.c_str());
    return 124;
}

} // namespace pcemu
