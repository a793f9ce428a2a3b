// The dos program's flows and their checks in the fault campaign.
//
// A case becomes a tarvik-sim command line: the flow gives the part, the image, the flash the
// notebook starts from and tarvik15's arguments; each fault of the case is one --fault knob,
// so that the campaign's faults are exactly those of the command line. The host runner reads
// that line into a fresh SimMachine and runs the host build; the pcemu runner runs the same line
// with the shipped tarvik15.com on the emulated PC, and the host build once more beside it, so
// that the two can be compared. Both are judged by the same checks from the same readings.
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/dos_console.h"
#include "sim/run/run.h"
#include "sim/run/options.h"
#include "tools/fault-campaign/campaign.h"
#include "tools/fault-campaign/dos_bounds.h"
#include "tools/fault-campaign/dump.h"

namespace {

enum DosFlowKind { FlowUpdate, FlowReadOut, FlowErase };

struct DosFlow {
    const char* name;
    DosFlowKind kind;
    uint32_t flashKb;
    uint32_t imageBytes;
    std::vector<std::string> args; // after NEW.BIN
};

// /p keeps the machine on after the update flows, so that what the run left can be read; the
// power flows are the 64 KB update with each power action of the command line.
const std::vector<DosFlow>& Flows() {
    static const std::vector<DosFlow>* flows = new std::vector<DosFlow>{
        {"update-64k", FlowUpdate, 64, 65536, {"/p"}},
        {"update-64k-m", FlowUpdate, 64, 65536, {"/p", "/m"}},
        {"update-128k", FlowUpdate, 128, 131072, {"/p", "/f2"}},
        {"update-128k-m", FlowUpdate, 128, 131072, {"/p", "/f2", "/m"}},
        // /k: past the AC question, which an EC that does not answer ends with status 2.
        {"update-64k-k", FlowUpdate, 64, 65536, {"/p", "/k"}},
        {"update-128k-m-k", FlowUpdate, 128, 131072, {"/p", "/f2", "/m", "/k"}},
        {"readout", FlowReadOut, 64, 65536, {"/r"}},
        {"readout-128k", FlowReadOut, 128, 65536, {"/r", "/p"}},
        {"erase", FlowErase, 64, 65536, {"/e", "/p"}},
        {"tool", FlowUpdate, 64, 65536, {"TOOL.EXE", "/u", "/p"}},
        {"tool-default", FlowUpdate, 64, 65536, {"/u", "/p"}},
        {"shutdown", FlowUpdate, 64, 65536, {}},
        {"shutdown-h2", FlowUpdate, 64, 65536, {"/h2"}},
        {"shutdown-h0", FlowUpdate, 64, 65536, {"/h0"}},
        {"coldboot", FlowUpdate, 64, 65536, {"/c"}},
        {"coldboot-c3", FlowUpdate, 64, 65536, {"/c3"}},
        {"stay", FlowUpdate, 64, 65536, {"/c5", "/p"}},
    };
    return *flows;
}

const DosFlow* FindFlow(const std::string& name) {
    for (const DosFlow& f : Flows()) {
        if (name == f.name) {
            return &f;
        }
    }
    return nullptr;
}

// Bytes that differ from their neighbours all through, so that a byte lost, doubled or
// misplaced shows in the flash; the markers make the default notebook accept it without a
// question and leave firmware the EC starts from.
std::vector<uint8_t> MakeImage(size_t size, unsigned multiplier, unsigned offset) {
    std::vector<uint8_t> image(size, 0xFF);
    for (size_t i = 0x400; i < size; i++) {
        image[i] = (uint8_t)(i * multiplier + offset + (i >> 8));
    }
    const char* markers[] = {"PRJ:NB15A$", "VER:1.07.01$", "IT8587"};
    for (int k = 0; k < 3; k++) {
        std::memcpy(&image[0x100 * (k + 1)], markers[k], std::strlen(markers[k]));
    }
    return image;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    return SimSaveFile(path, bytes);
}

std::string MakeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tarvik-campaign-XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    if (mkdtemp(path.data()) == nullptr) {
        return "";
    }
    return path.data();
}

void RemoveTree(const std::string& dir) {
    if (dir.empty()) {
        return;
    }
    for (const std::string& name : SimListDirectory(dir)) {
        std::remove((dir + "/" + name).c_str());
    }
    rmdir(dir.c_str());
}

// What a run left, whichever build ran it.
struct DosReading {
    std::map<std::string, std::string> state; // SimRunState
    std::vector<uint8_t> flash;
    std::string screen; // SimDosScreenDump
    bool ecRomWritten = false;
    std::vector<uint8_t> ecRom;
    bool textColoursRestored = true; // host only: the console's colours after the exit path
};

std::map<std::string, std::string>
StateMap(const std::vector<std::pair<std::string, std::string>>& s) {
    std::map<std::string, std::string> out;
    for (const auto& field : s) {
        out[field.first] = field.second;
    }
    return out;
}

std::string ReadText(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!SimLoadFile(path, &bytes)) {
        return "";
    }
    return std::string(bytes.begin(), bytes.end());
}

bool ParseStateFile(const std::string& path, std::map<std::string, std::string>* state) {
    std::string text = ReadText(path);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(at, end - at);
        size_t blank = line.find(' ');
        if (blank != std::string::npos) {
            (*state)[line.substr(0, blank)] = line.substr(blank + 1);
        }
        at = end + 1;
    }
    return !state->empty();
}

// The case as a tarvik-sim command line on `volume`.
struct DosSetup {
    const DosFlow* flow = nullptr;
    bool mustUpdate = false;         // the row says survives
    std::vector<std::string> faults; // tarvik-sim fault knobs
    DosBoundInputs bound;
    std::vector<uint8_t> image;
    std::vector<uint8_t> initialFlash;
};

std::string Prepare(const CampaignCase& c, DosSetup* setup) {
    setup->flow = FindFlow(c.flow);
    setup->mustUpdate = c.mustUpdate;
    if (setup->flow == nullptr) {
        return "no dos flow \"" + c.flow + "\"";
    }
    const DosFlow& flow = *setup->flow;
    DosBoundInputs& b = setup->bound;
    b.portMicroseconds = 1;
    for (const std::string& f : c.faults) {
        // The runner's own knob: the port cost of this case, so that the seconds-clock waits of
        // an EC that takes nothing cost few polls of wall time.
        if (f.compare(0, 10, "port-cost=") == 0) {
            b.portMicroseconds = (uint32_t)std::strtoul(f.c_str() + 10, nullptr, 10);
            continue;
        }
        setup->faults.push_back(f);
    }
    SimConfig probe;
    probe.flashKb = flow.flashKb;
    probe.volumes.push_back({"/nonexistent", {}});
    for (const std::string& f : setup->faults) {
        std::string error;
        if (!SimApplyFault(probe, f, &error)) {
            return "fault " + f + ": " + error;
        }
    }
    b.faults = probe.faults;
    b.volumeFaults = probe.volumes[0].faults;
    b.failAllocationAt = probe.failAllocationAt;
    b.flashKb = flow.flashKb;
    b.chipEraseMicroseconds = SimChipEraseMicroseconds(probe);
    b.pageProgramMicroseconds = probe.pageProgramMicroseconds;
    b.readOut = flow.kind == FlowReadOut;
    b.eraseOnly = flow.kind == FlowErase;
    b.skipAcCheck = false;
    b.signatureLast = false;
    b.runTool = false;
    b.power = DosPowerStay;
    b.countdownSeconds = 0;
    for (const std::string& a : flow.args) {
        if (a == "/k") {
            b.skipAcCheck = true;
        } else if (a == "/m") {
            b.signatureLast = true;
        } else if (a == "/u") {
            b.runTool = true;
        } else if (a == "/f2") {
            b.mode128K = true;
        } else if (a[0] == '/' && (a[1] == 'h' || a[1] == 'c')) {
            b.power = a[1] == 'h' ? DosPowerShutdown : DosPowerColdBoot;
            b.countdownSeconds = a.size() > 2 ? (uint32_t)(a[2] - '0') : 0;
        }
    }
    bool stay = false;
    for (const std::string& a : flow.args) {
        stay = stay || a == "/p";
    }
    if (stay) {
        b.power = DosPowerStay;
    } else if (b.power == DosPowerStay) {
        b.power = DosPowerShutdown; // no power option: the default shutdown
    }
    setup->image = MakeImage(flow.imageBytes, 7, 0);
    // The notebook starts from older firmware of its own, so that an erase that does nothing
    // or a flash left as it was can be told from the image.
    setup->initialFlash = MakeImage(flow.flashKb * 1024, 13, 5);
    return "";
}

std::vector<std::string> CommandLine(const DosSetup& s, const std::string& volume) {
    std::vector<std::string> words = {"--volume",     volume,
                                      "--flash-size", std::to_string(s.flow->flashKb),
                                      "--flash-in",   volume + "/OLD.ROM",
                                      "--keys",       "yy",
                                      "--port-cost",  std::to_string(s.bound.portMicroseconds)};
    for (const std::string& f : s.faults) {
        words.push_back("--fault");
        words.push_back(f);
    }
    return words;
}

std::vector<std::string> ProgramArgs(const DosSetup& s) {
    std::vector<std::string> args = {"NEW.BIN"};
    args.insert(args.end(), s.flow->args.begin(), s.flow->args.end());
    return args;
}

bool PrepareVolume(const DosSetup& s, const std::string& volume) {
    return WriteBytes(volume + "/NEW.BIN", s.image) &&
           WriteBytes(volume + "/OLD.ROM", s.initialFlash);
}

void ReadEcRom(const std::string& volume, DosReading* r) {
    for (const std::string& name : SimListDirectory(volume)) {
        if (name == "ECRom.bin" || name == "ECROM.BIN") {
            r->ecRomWritten = SimLoadFile(volume + "/" + name, &r->ecRom);
        }
    }
}

// The colours the exit path leaves for DOS (light grey on black), as the next character written
// shows them; the cell is put back as it was.
bool ConsoleIsLightGreyOnBlack(SimMachine& m) {
    SimSetCurrent(&m);
    size_t cell = (size_t)(m.dosCursorRow - 1) * 80 + (m.dosCursorColumn - 1);
    uint8_t ch = m.dosChars[cell], attribute = m.dosAttributes[cell];
    uint8_t column = m.dosCursorColumn, row = m.dosCursorRow;
    DosConsoleGotoXY(column, row);
    DosConsolePutChar('x');
    bool greyOnBlack = m.dosAttributes[cell] == 0x07;
    m.dosChars[cell] = ch;
    m.dosAttributes[cell] = attribute;
    DosConsoleGotoXY(column, row);
    SimSetCurrent(nullptr);
    return greyOnBlack;
}

// The host build in this process; with `dump` what it left goes there as well.
std::string RunHost(const DosSetup& s, const std::string& volume, const std::string& dump,
                    DosReading* r) {
    SimMachine m;
    SimRunOutputs outputs;
    std::vector<std::string> words = CommandLine(s, volume);
    words.push_back("--");
    std::vector<std::string> program = ProgramArgs(s);
    words.insert(words.end(), program.begin(), program.end());
    std::vector<std::string> args = {"tarvik15"};
    std::string error;
    if (SimParseOptions(words, m.config, outputs, &args, &error) != SimOptionsOk) {
        return "tarvik-sim options refused: " + error;
    }
    m.config.traceCapacity = 20000000; // the 8042's bytes and the EC stream are read from it
    m.config.dosStdoutRedirected = true;
    SimRunDos(m, args);
    r->state = StateMap(SimRunState(m));
    r->flash = m.flash;
    r->screen = SimDosScreenDump(m);
    ReadEcRom(volume, r);
    r->textColoursRestored = ConsoleIsLightGreyOnBlack(m);
    if (!dump.empty()) {
        DumpHostRun(dump, m, true, volume);
    }
    return "";
}

std::string OutDir() {
    const char* env = std::getenv("TARVIK_OUT");
    return env != nullptr && *env != '\0' ? env : TARVIK_CAMPAIGN_OUT_DIR;
}

// What pcemu left in `work`, its summary line with the temporary directories named alike in
// every run.
void DumpPcemuRun(const std::string& dump, const std::string& volume, const std::string& work) {
    DumpText(dump + "/state.txt", ReadText(work + "/state.txt"));
    std::vector<uint8_t> flash;
    SimLoadFile(work + "/flash.bin", &flash);
    SimSaveFile(dump + "/flash.bin", flash);
    DumpText(dump + "/screen.txt", ReadText(work + "/screen.txt"));
    DumpText(dump + "/stdout.txt", ReadText(work + "/pcemu.out"));
    std::string err = ReadText(work + "/pcemu.err");
    for (const std::string* dir : {&volume, &work}) {
        std::string name = dir == &volume ? "VOLUME" : "WORK";
        for (size_t at = err.find(*dir); at != std::string::npos; at = err.find(*dir, at)) {
            err.replace(at, dir->size(), name);
        }
    }
    DumpText(dump + "/stderr.txt", err);
    DumpTraceFile(dump, work + "/trace.txt");
    DumpVolume(dump, volume);
}

// The shipped tarvik15.com on the emulated PC, as a child process with the same command line;
// with `dump` its trace is written as well, and what it left goes there.
std::string RunPcemu(const DosSetup& s, const std::string& volume, const std::string& work,
                     const std::string& dump, DosReading* r) {
    std::string out = OutDir();
    std::vector<std::string> words = {out + "/pcemu"};
    std::vector<std::string> line = CommandLine(s, volume);
    words.insert(words.end(), line.begin(), line.end());
    std::vector<std::string> outputs = {
        "--state",  work + "/state.txt",  "--flash-out", work + "/flash.bin",
        "--screen", work + "/screen.txt", "--",          out + "/tarvik15.com"};
    if (!dump.empty()) {
        outputs.insert(outputs.begin(), {"--trace", work + "/trace.txt", "--trace-events"});
    }
    words.insert(words.end(), outputs.begin(), outputs.end());
    std::vector<std::string> program = ProgramArgs(s);
    words.insert(words.end(), program.begin(), program.end());
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(&w[0]);
    }
    argv.push_back(nullptr);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        return "cannot start pcemu";
    }
    if (pid == 0) {
        // What the program writes to standard output and the summary line are not the
        // campaign's table.
        std::freopen((work + "/pcemu.out").c_str(), "w", stdout);
        std::freopen((work + "/pcemu.err").c_str(), "w", stderr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Its exit status is the program's (2: no AC adapter): only a missing state file says that
    // it did not run.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) {
        return "pcemu did not run (status " + std::to_string(status) +
               "): " + ReadText(work + "/pcemu.err");
    }
    if (!ParseStateFile(work + "/state.txt", &r->state)) {
        return "pcemu left no state file: " + ReadText(work + "/pcemu.err");
    }
    SimLoadFile(work + "/flash.bin", &r->flash);
    r->screen = ReadText(work + "/screen.txt");
    ReadEcRom(volume, r);
    if (!dump.empty()) {
        DumpPcemuRun(dump, volume, work);
    }
    return "";
}

std::string Get(const DosReading& r, const char* name) {
    auto it = r.state.find(name);
    return it == r.state.end() ? "" : it->second;
}

uint64_t GetNumber(const DosReading& r, const char* name) {
    return std::strtoull(Get(r, name).c_str(), nullptr, 10);
}

// Row 13 from column 4, the message line, from the screen dump.
std::string MessageLine(const std::string& screen) {
    size_t at = 0;
    for (int row = 1; row < 13 && at != std::string::npos; row++) {
        at = screen.find('\n', at);
        if (at != std::string::npos) {
            at++;
        }
    }
    if (at == std::string::npos) {
        return "";
    }
    std::string line = screen.substr(at, screen.find('\n', at) - at);
    // The frame's "║" is three bytes of UTF-8; the message starts at column 4.
    size_t start = line.find("║");
    std::string text = start == std::string::npos ? line : line.substr(start + 3);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) {
        text.pop_back();
    }
    if (text.size() >= 3 && text.compare(text.size() - 3, 3, "║") == 0) {
        text.erase(text.size() - 3);
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    while (!text.empty() && text.front() == ' ') {
        text.erase(text.begin());
    }
    return text;
}

bool AllErased(const std::vector<uint8_t>& flash) {
    for (uint8_t b : flash) {
        if (b != 0xFF) {
            return false;
        }
    }
    return !flash.empty();
}

// The 8042 given back: after the last 0xAD an 0xAE; after keyboard scanning was switched off
// (0xF5 to 0x60) an 0xF4; after mouse reporting was switched off (0xD4 0xF5) 0xD4 0xF4.
std::string KbcGivenBack(const std::string& stream) {
    bool interfaceOff = false, keyboardOff = false, mouseOff = false, toMouse = false;
    size_t at = 0;
    while (at + 4 <= stream.size()) {
        std::string token = stream.substr(at, 4);
        at += 5;
        unsigned value = (unsigned)std::strtoul(token.c_str() + 2, nullptr, 16);
        if (token[0] == 'C') {
            toMouse = value == 0xD4;
            if (value == 0xAD) {
                interfaceOff = true;
            } else if (value == 0xAE) {
                interfaceOff = false;
            }
            continue;
        }
        bool mouse = toMouse;
        toMouse = false;
        if (value == 0xF5 || value == 0xF4) {
            (mouse ? mouseOff : keyboardOff) = value == 0xF5;
        }
    }
    std::string missing;
    if (interfaceOff) {
        missing += " keyboard interface (0xAE)";
    }
    if (keyboardOff) {
        missing += " keyboard scanning (0xF4)";
    }
    if (mouseOff) {
        missing += " mouse reporting (0xD4 0xF4)";
    }
    return missing;
}

std::string FlashWords(const DosReading& r, const DosSetup& s, const std::vector<uint8_t>& image) {
    if (r.flash == image) {
        return "image";
    }
    if (r.flash == s.initialFlash) {
        return "as it was";
    }
    if (AllErased(r.flash)) {
        return "erased";
    }
    return "partly written";
}

void Judge(const DosSetup& s, const DosReading& r, CampaignOutcome* out) {
    const DosFlow& flow = *s.flow;
    const DosBoundInputs& b = s.bound;
    std::vector<std::string> problems;
    std::string end = Get(r, "end");
    bool returned = end == "returned";
    int status = returned ? (int)GetNumber(r, "exit-code") : -1;
    out->ending = returned ? "exit " + std::to_string(status) : end;
    std::string fate = Get(r, "fate");
    std::string message = MessageLine(r.screen);
    bool completeShown = message == "Flash Completely !";
    // The machine switched off under the program by its own power request (a slow 8042 keeps
    // the exit path going past the EC's 2.35 s): what the screen shows is its last word.
    bool wentOff = end == "machine off";
    if (fate != "running") {
        out->ending += ", " + fate;
    }

    // The flash the run must leave for a success: the image padded with 0xFF to the part; an
    // erased part after /e; after /r the flash as it was, and ECRom.bin its first 64 KB.
    std::vector<uint8_t> expected = s.image;
    expected.resize(flow.flashKb * 1024, 0xFF);
    if (flow.kind == FlowErase) {
        expected.assign(flow.flashKb * 1024, 0xFF);
    } else if (flow.kind == FlowReadOut) {
        expected = s.initialFlash;
    }

    if (flow.kind == FlowReadOut) {
        // A failed write may leave part of ECRom.bin behind; the status and the message say
        // it is incomplete, so only status 0 claims the read-out.
        out->claimedSuccess = status == 0 || (wentOff && r.ecRomWritten);
        out->imageHeld = r.ecRomWritten && r.flash == s.initialFlash &&
                         r.ecRom == std::vector<uint8_t>(r.flash.begin(), r.flash.begin() + 65536);
        if (status == 0 && !r.ecRomWritten) {
            problems.push_back("status 0 without ECRom.bin");
        }
    } else {
        out->claimedSuccess = status == 0 || completeShown;
        out->imageHeld = r.flash == expected;
        if (!wentOff && (status == 0) != completeShown) {
            problems.push_back("status " + std::to_string(status) + " with message \"" + message +
                               "\"");
        }
    }
    out->falseSuccess = out->claimedSuccess && !out->imageHeld;
    if (out->falseSuccess) {
        problems.push_back("claimed success, flash " + FlashWords(r, s, expected));
    }
    // A run of the shipped binary that ran on without touching the notebook ends as a hang as
    // well.
    out->hung = !returned && end != "machine off";
    if (out->hung) {
        problems.push_back("did not end by itself: " + end);
    }

    out->virtualSeconds = (double)GetNumber(r, "run-microseconds") / 1e6;
    out->boundSeconds = (double)DosWorstCaseMicroseconds(b) / 1e6;
    out->overTime = GetNumber(r, "run-microseconds") > DosWorstCaseMicroseconds(b);
    if (out->overTime) {
        problems.push_back("over its bound");
    }

    // Nothing left open or allocated, the cursor shown again, the colours the exit path sets,
    // the 8259 masks as the notebook powered on, the 8042 given back.
    // A machine that went off keeps none of it: only files and blocks count then.
    std::vector<std::string> leaks;
    if (GetNumber(r, "files-left-open") != 0) {
        leaks.push_back(Get(r, "files-left-open") + " files left open");
    }
    if (GetNumber(r, "blocks-left-allocated") != 0) {
        leaks.push_back(Get(r, "blocks-left-allocated") + " blocks left allocated");
    }
    // The exit path shows the cursor as lines 11-12; a run that ends before it hid the cursor
    // leaves the shape as the notebook had it.
    uint64_t cursorStart = GetNumber(r, "cursor-start"), cursorEnd = GetNumber(r, "cursor-end");
    bool shown = cursorStart == 0x0B && cursorEnd == 0x0C;
    bool asFound = cursorStart == 0x06 && cursorEnd == 0x07;
    if (!wentOff && !shown && !asFound) {
        leaks.push_back("cursor shape " + Get(r, "cursor-start") + "-" + Get(r, "cursor-end"));
    }
    if (!wentOff && !r.textColoursRestored) {
        leaks.push_back("colours not light grey on black");
    }
    SimConfig defaults;
    if (!wentOff && (GetNumber(r, "pic-master") != defaults.picMasterMask ||
                     GetNumber(r, "pic-slave") != defaults.picSlaveMask)) {
        leaks.push_back("8259 masks " + Get(r, "pic-master") + "/" + Get(r, "pic-slave"));
    }
    // The bytes that give the 8042 back must have been sent, and an 8042 that hears them must
    // be back on. A dead EC takes its 8042 with it, and one that takes nothing cannot be asked.
    bool kbcHears = !wentOff && GetNumber(r, "ec-dead") == 0 && !b.faults.kbcIbfStuck &&
                    b.faults.absentPair != 0;
    std::string kbc = KbcGivenBack(Get(r, "kbc-stream"));
    if (!kbc.empty() && kbcHears) {
        leaks.push_back("8042 left without" + kbc);
    }
    if (kbc.empty() && kbcHears &&
        (GetNumber(r, "kbc-keyboard-enabled") == 0 || GetNumber(r, "keyboard-scanning") == 0 ||
         GetNumber(r, "aux-reporting") == 0)) {
        leaks.push_back("8042 interface, keyboard or mouse still off");
    }
    out->leaks = (int)leaks.size();
    for (const std::string& l : leaks) {
        problems.push_back("leak: " + l);
    }

    // The EC's state, as the docs state it.
    bool dead = GetNumber(r, "ec-dead") != 0;
    bool flashMode = GetNumber(r, "flash-mode") != 0;
    std::string flashWords = FlashWords(
        r, s,
        flow.kind == FlowErase || flow.kind == FlowReadOut ? std::vector<uint8_t>() : expected);
    out->ecState = std::string(dead        ? "dead"
                               : flashMode ? "flash mode"
                                           : "normal") +
                   ", flash " + flashWords;
    bool enteredFlashMode = GetNumber(r, "flash-changed") != 0 || flashMode;
    DosEcFaultClass cls = DosFaultClass(b);
    bool completed = status == 0 || (wentOff && (completeShown || r.ecRomWritten));
    if (completed && flow.kind == FlowUpdate) {
        out->stateStated = !dead && !flashMode && out->imageHeld;
    } else if (completed && flow.kind == FlowErase) {
        // An erased part holds nothing the EC can start from: it is dead after 0xFE.
        out->stateStated = dead && AllErased(r.flash);
    } else if (completed && flow.kind == FlowReadOut) {
        out->stateStated = !dead && !flashMode && r.flash == s.initialFlash;
    } else if (status == 3 && flow.kind == FlowReadOut) {
        // A read-out that failed leaves the flash as it was, and the EC out of flash mode unless
        // it stopped answering.
        out->stateStated = r.flash == s.initialFlash && (!flashMode || cls != DosEcReady);
    } else if (status == 3) {
        // After the last failed pass the flash is erased, and the EC without firmware is dead
        // after 0xFE; an EC that takes nothing keeps whatever it holds, and one whose erase
        // does not erase keeps what the passes left.
        bool erasedAndDead = AllErased(r.flash) && dead;
        bool ecWouldNotErase = b.faults.eraseNoop || b.faults.stuckSector >= 0;
        out->stateStated = erasedAndDead || cls != DosEcReady || (ecWouldNotErase && !flashMode);
    } else {
        // Every other ending comes before flash mode: the EC runs on, its flash untouched.
        out->stateStated = !dead && !flashMode && !enteredFlashMode && r.flash == s.initialFlash;
    }
    if (!out->stateStated) {
        problems.push_back("EC left " + out->ecState);
    }
    out->ecDead = dead;
    if (s.mustUpdate) {
        // A part or a stream fault that a working notebook can meet: the update must be done.
        out->updateFailed = !(completed && out->imageHeld && !dead && !flashMode);
        if (out->updateFailed) {
            problems.push_back("the update did not survive: " + out->ending + ", EC " +
                               out->ecState);
        }
    }

    for (const std::string& p : problems) {
        out->problem += (out->problem.empty() ? "" : "; ") + p;
    }
}

// The shipped binary must do what the host build does: the same ending, the same EC and 8042
// traffic, the same screen, flash and ECRom.bin.
std::string Compare(const DosReading& host, const DosReading& pcemu) {
    std::string differs;
    const char* fields[] = {"end",
                            "exit-code",
                            "fate",
                            "ec-dead",
                            "flash-mode",
                            "files-left-open",
                            "blocks-left-allocated",
                            "cursor-start",
                            "cursor-end",
                            "pic-master",
                            "pic-slave",
                            "kbc-stream",
                            "ec-stream-length",
                            "ec-stream-digest",
                            "keys-used",
                            "commands-run",
                            "allocations",
                            "run-microseconds"};
    for (const char* f : fields) {
        if (Get(host, f) != Get(pcemu, f)) {
            differs += std::string(" ") + f + " (host " + Get(host, f).substr(0, 40) + ", pcemu " +
                       Get(pcemu, f).substr(0, 40) + ")";
        }
    }
    if (host.flash != pcemu.flash) {
        differs += " flash";
    }
    if (host.screen != pcemu.screen) {
        differs += " screen";
    }
    if (host.ecRomWritten != pcemu.ecRomWritten || host.ecRom != pcemu.ecRom) {
        differs += " ECRom.bin";
    }
    return differs.empty() ? "" : "pcemu differs from the host build:" + differs;
}

} // namespace

bool RunDosCase(const CampaignCase& c, const std::string& runner, CampaignOutcome* out) {
    out->runner = runner;
    if (runner != "host" && runner != "pcemu") {
        return false;
    }
    DosSetup setup;
    std::string error = Prepare(c, &setup);
    if (!error.empty()) {
        out->problem = error;
        return true;
    }
    std::string hostVolume = MakeTempDir();
    std::string pcVolume = runner == "pcemu" ? MakeTempDir() : "";
    std::string work = runner == "pcemu" ? MakeTempDir() : "";
    DosReading host, pc;
    if (hostVolume.empty() || !PrepareVolume(setup, hostVolume) ||
        (runner == "pcemu" &&
         (pcVolume.empty() || work.empty() || !PrepareVolume(setup, pcVolume)))) {
        error = "cannot prepare a temporary volume";
    }
    std::string dump = CampaignCaseDumpDir(c);
    if (error.empty()) {
        error = RunHost(setup, hostVolume, runner == "host" ? dump : "", &host);
    }
    if (error.empty() && runner == "pcemu") {
        error = RunPcemu(setup, pcVolume, work, dump, &pc);
        if (error.empty()) {
            Judge(setup, pc, out);
            std::string differs = Compare(host, pc);
            if (!differs.empty()) {
                out->problem += (out->problem.empty() ? "" : "; ") + differs;
            }
        }
    } else if (error.empty()) {
        Judge(setup, host, out);
    }
    if (!error.empty()) {
        out->problem = error;
    }
    RemoveTree(hostVolume);
    RemoveTree(pcVolume);
    RemoveTree(work);
    return true;
}
