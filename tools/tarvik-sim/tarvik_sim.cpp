// tarvik-sim uefi|dos [options] -- ARGS...
// Runs tarvik64 or tarvik15 (host build) on the simulated notebook and exits with the
// program's exit code. See docs/tarvik-sim.md.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace {

const char kUsage[] =
    "usage: tarvik-sim uefi|dos [options] -- ARGS...\n"
    "  --volume DIR          a volume (FS0:, FS1:, ... in order; DOS: the first is the\n"
    "                        current directory); default: the current directory\n"
    "  --cwd PATH            the UEFI shell's current directory (default FS0:\\ with the\n"
    "                        default volume, else FS0:\\EFI\\TOOLS; \"\" for none)\n"
    "  --ec-project TEXT     the EC's project name (answered as TEXT$)\n"
    "  --ec-version TEXT     the EC's version (answered as TEXT$)\n"
    "  --ec-project-raw TEXT / --ec-version-raw TEXT   exact reply bytes (\\xHH escapes)\n"
    "  --chip-id HEX         EC RAM 0xDE (default 87)\n"
    "  --flash-size KB       64, 128, 192 or 256 (default 64)\n"
    "  --ac on|off           AC adapter (default on)\n"
    "  --f0-reply N|none     reply to 0xF0 (default 0)\n"
    "  --part-id HEX...      reply to 0x04, e.g. 1f,44,04,01\n"
    "  --flash-in FILE       initial flash contents (default erased)\n"
    "  --flash-out FILE      flash contents after the run\n"
    "  --keys TEXT           keys typed at prompts (\\r Enter, \\e Escape, \\xHH)\n"
    "  --fault NAME[=VALUE]  a fault knob (repeatable; see docs/tarvik-sim.md)\n"
    "  --date YYYY-MM-DDTHH:MM:SS   the clock at the start\n"
    "  --port-cost US        virtual microseconds per port access (default 1)\n"
    "  --max-ports N         port access budget of the run\n"
    "  --max-seconds S       virtual time budget of the run\n"
    "  --trace FILE          every port access as 'R|W PORT VALUE' in hex\n"
    "  --trace-events        also EC and host events, as '# ...' lines\n"
    "  --screen FILE         DOS: 25 rows of text then 25 rows of attributes in hex;\n"
    "                        UEFI: the console transcript\n";

bool Fail(const std::string& message) {
    std::fprintf(stderr, "tarvik-sim: %s\n", message.c_str());
    return false;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// C-like escapes: \r \n \t \e \\ \xHH.
bool Unescape(const std::string& in, std::string* out) {
    out->clear();
    for (size_t i = 0; i < in.size(); i++) {
        if (in[i] != '\\' || i + 1 >= in.size()) {
            out->push_back(in[i]);
            continue;
        }
        char c = in[++i];
        switch (c) {
        case 'r':
            out->push_back('\r');
            break;
        case 'n':
            out->push_back('\n');
            break;
        case 't':
            out->push_back('\t');
            break;
        case 'e':
            out->push_back('\x1b');
            break;
        case '\\':
            out->push_back('\\');
            break;
        case 'x': {
            int hi = i + 1 < in.size() ? HexDigit(in[i + 1]) : -1;
            int lo = i + 2 < in.size() ? HexDigit(in[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                return false;
            }
            out->push_back((char)(hi * 16 + lo));
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

bool ParseHexBytes(const std::string& text, std::vector<uint8_t>* out) {
    out->clear();
    int pending = -1;
    for (char c : text) {
        if (c == ',' || c == ' ' || c == ':') {
            if (pending >= 0) {
                out->push_back((uint8_t)pending);
                pending = -1;
            }
            continue;
        }
        int d = HexDigit(c);
        if (d < 0) {
            return false;
        }
        if (pending < 0) {
            pending = d;
        } else if (pending < 16 && out->size() < 255) {
            // Two digits make a byte; a third starts the next.
            out->push_back((uint8_t)(pending * 16 + d));
            pending = -1;
        }
    }
    if (pending >= 0) {
        out->push_back((uint8_t)pending);
    }
    return !out->empty();
}

bool ParseUnsigned(const std::string& text, uint64_t* value, int base = 0) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, base);
    if (*end != '\0') {
        return false;
    }
    *value = v;
    return true;
}

struct Options {
    bool dos = false;
    std::vector<std::string> args;
    std::string flashIn, flashOut, tracePath, screenPath;
    bool traceEvents = false;
    bool cwdGiven = false;
    std::vector<std::string> faults;
};

bool ParseCommandLine(int argc, char** argv, SimConfig& config, Options& o) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        std::exit(0);
    }
    if (argc < 2 || (std::strcmp(argv[1], "uefi") != 0 && std::strcmp(argv[1], "dos") != 0)) {
        std::fputs(kUsage, stderr);
        return false;
    }
    o.dos = std::strcmp(argv[1], "dos") == 0;
    int i = 2;
    for (; i < argc; i++) {
        std::string opt = argv[i];
        if (opt == "--") {
            i++;
            break;
        }
        if (opt == "--trace-events") {
            o.traceEvents = true;
            continue;
        }
        if (opt == "--help" || opt == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (i + 1 >= argc) {
            return Fail("option " + opt + " needs a value");
        }
        std::string v = argv[++i];
        uint64_t n = 0;
        std::string text;
        if (opt == "--volume") {
            config.volumes.push_back({v, {}});
        } else if (opt == "--cwd") {
            config.cwd = v;
            o.cwdGiven = true;
        } else if (opt == "--ec-project" || opt == "--ec-version") {
            (opt == "--ec-project" ? config.ecProject : config.ecVersion) = v + "$";
        } else if (opt == "--ec-project-raw" || opt == "--ec-version-raw") {
            if (!Unescape(v, &text)) {
                return Fail("bad escape in " + v);
            }
            (opt == "--ec-project-raw" ? config.ecProject : config.ecVersion) = text;
        } else if (opt == "--chip-id") {
            if (!ParseUnsigned(v, &n, 16) || n > 0xFF) {
                return Fail("--chip-id takes a hex byte");
            }
            config.chipId = (uint8_t)n;
        } else if (opt == "--flash-size") {
            if (!ParseUnsigned(v, &n, 10) || (n != 64 && n != 128 && n != 192 && n != 256)) {
                return Fail("--flash-size takes 64, 128, 192 or 256");
            }
            config.flashKb = (uint32_t)n;
        } else if (opt == "--ac") {
            if (v != "on" && v != "off") {
                return Fail("--ac takes on or off");
            }
            config.acPresent = v == "on";
        } else if (opt == "--f0-reply") {
            if (v == "none") {
                config.f0Reply = -1;
            } else if (ParseUnsigned(v, &n) && n <= 0xFF) {
                config.f0Reply = (int)n;
            } else {
                return Fail("--f0-reply takes a byte or none");
            }
        } else if (opt == "--part-id") {
            if (!ParseHexBytes(v, &config.partId) || config.partId.size() > kSimEcPartIdMax) {
                return Fail("--part-id takes up to 8 hex bytes");
            }
        } else if (opt == "--flash-in") {
            o.flashIn = v;
        } else if (opt == "--flash-out") {
            o.flashOut = v;
        } else if (opt == "--keys") {
            if (!Unescape(v, &config.keys)) {
                return Fail("bad escape in --keys " + v);
            }
        } else if (opt == "--fault") {
            o.faults.push_back(v);
        } else if (opt == "--date") {
            if (!SimParseDate(v, &config.startDate)) {
                return Fail("--date takes YYYY-MM-DDTHH:MM:SS");
            }
        } else if (opt == "--port-cost") {
            if (!ParseUnsigned(v, &n, 10)) {
                return Fail("--port-cost takes microseconds");
            }
            config.portAccessMicroseconds = (uint32_t)n;
        } else if (opt == "--max-ports") {
            if (!ParseUnsigned(v, &n, 10)) {
                return Fail("--max-ports takes a count");
            }
            config.maxPortAccesses = n;
        } else if (opt == "--max-seconds") {
            if (!ParseUnsigned(v, &n, 10)) {
                return Fail("--max-seconds takes seconds");
            }
            config.maxVirtualMicroseconds = n * 1000000u;
        } else if (opt == "--trace") {
            o.tracePath = v;
        } else if (opt == "--screen") {
            o.screenPath = v;
        } else {
            return Fail("unknown option " + opt);
        }
    }
    o.args.push_back(o.dos ? "tarvik15" : "tarvik64");
    for (; i < argc; i++) {
        o.args.push_back(argv[i]);
    }
    if (config.volumes.empty()) {
        config.volumes.push_back({".", {}});
        if (!o.cwdGiven) {
            config.cwd = "FS0:\\";
        }
    }
    // Volume faults name a volume, so they are applied after all volumes are known.
    for (const std::string& f : o.faults) {
        std::string error;
        if (!SimApplyFault(config, f, &error)) {
            return Fail(error);
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    SimMachine m;
    Options o;
    if (!ParseCommandLine(argc, argv, m.config, o)) {
        return 2;
    }
    if (!o.flashIn.empty() && !SimLoadFile(o.flashIn, &m.config.flashContents)) {
        Fail("cannot read " + o.flashIn);
        return 2;
    }
    // A larger file would be cut to the part without a word: a rehearsal on the wrong size.
    if (m.config.flashContents.size() > (size_t)m.config.flashKb * 1024) {
        Fail(o.flashIn + " holds " + std::to_string(m.config.flashContents.size()) +
             " bytes, more than the " + std::to_string(m.config.flashKb) +
             " KB part (--flash-size)");
        return 2;
    }
    if (o.tracePath.empty()) {
        m.config.traceCapacity = 0; // nothing asks for it: keep memory flat
    }
    int code = o.dos ? SimRunDos(m, o.args) : SimRunUefi(m, o.args);
    // DOS: what the program wrote to standard output. UEFI: the console, as a serial console
    // would show it.
    std::string shown = o.dos ? m.dosStdout : SimUefiText(m);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    std::fflush(stdout);

    bool ok = true;
    if (!o.flashOut.empty() && !SimSaveFile(o.flashOut, m.flash)) {
        ok = Fail("cannot write " + o.flashOut);
    }
    if (!o.screenPath.empty()) {
        std::string screen = o.dos ? SimDosScreenDump(m) : SimUefiText(m);
        if (!SimSaveFile(o.screenPath, std::vector<uint8_t>(screen.begin(), screen.end()))) {
            ok = Fail("cannot write " + o.screenPath);
        }
    }
    if (!o.tracePath.empty()) {
        std::FILE* f = std::fopen(o.tracePath.c_str(), "w");
        if (f == nullptr) {
            ok = Fail("cannot write " + o.tracePath);
        } else {
            SimWriteTrace(m, f, o.traceEvents);
            ok = std::fclose(f) == 0 && ok;
        }
    }

    std::fprintf(stderr, "tarvik-sim: %s: ", o.dos ? "tarvik15" : "tarvik64");
    if (m.run.end == SimEndReturned) {
        std::fprintf(stderr, "exit code %d", code);
    } else {
        std::fprintf(stderr, "no exit code (%s: %s)", SimRunEndName(m.run.end).c_str(),
                     m.run.failure.c_str());
    }
    std::fprintf(stderr, ", fate %s", SimFateName(m.ec.fate).c_str());
    if (m.ec.fate == SimFateColdBoot) {
        std::fprintf(stderr, " (on again after %u s)", m.ec.powerOnSeconds);
    }
    std::fprintf(stderr, ", virtual time %llu.%06llu s, %llu port accesses",
                 (unsigned long long)(m.now / 1000000u), (unsigned long long)(m.now % 1000000u),
                 (unsigned long long)m.run.portAccesses);
    if (m.keysRanDry) {
        std::fprintf(stderr, ", keyboard script ran dry");
    }
    if (m.traceDropped > 0 && !o.tracePath.empty()) {
        std::fprintf(stderr, ", %llu trace entries dropped", (unsigned long long)m.traceDropped);
    }
    std::fprintf(stderr, "\n");
    if (!ok) {
        return 2;
    }
    switch (m.run.end) {
    case SimEndReturned:
        return code & 0xFF;
    case SimEndMachineOff:
        return 0;
    default:
        return 125;
    }
}
