// The simulated notebook around the EC model: power, the virtual clock and its budget, port
// routing, the trace and the program runs.
#include "sim/machine.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dos_entry.h"
#include "platform/text_cells.h"
#include "platform/uefi_entry.h"
#include "sim/host.h"

namespace {

// Runs programs on a simulated machine: an entry point packs the arguments, then Run powers or
// boots the machine, makes it current and calls the program body under setjmp. Port accesses and
// delays move the virtual clock, and each step checks whether the machine went off or a budget ran
// out; if so, SimEndRun jumps back into Run. The SimMachine object carries the state they share:
// clock, flash, EC, trace, screens and the run's results.
SimMachine* current = nullptr;

enum : uint16_t {
    kPicMaster = 0x21,
    kPicSlave = 0xA1,
    kPciAddress = 0xCF8,
    kPciData = 0xCFC,
};

void Record(SimMachine& m, const SimTraceEntry& entry) {
    // Only the newest entry is compared, so reads of 1, 1, 2, 1 from one port leave three entries
    // with counts 2, 1, 1. A folded entry keeps the time of its first read.
    if (entry.kind == SimTraceRead && !m.trace.empty()) {
        SimTraceEntry& last = m.trace.back();
        if (last.kind == SimTraceRead && last.port == entry.port && last.value == entry.value) {
            last.count++;
            return;
        }
    }
    // Folding comes first, so a full trace still counts repeats of its last read.
    if (m.trace.size() >= m.config.traceCapacity) {
        m.traceDropped++;
        return;
    }
    m.trace.push_back(entry);
}

void EcEventSink(void* context, const SimEcEvent* event) {
    SimMachine& m = *static_cast<SimMachine*>(context);
    // Advance moves m.now only after the EC has worked, so an event raised during a delay carries
    // the time at which the delay began.
    SimTraceEntry entry = {m.now, event->a, event->b, 1, event->port, SimTraceEc, event->kind};
    Record(m, entry);
}

void CopyReply(const std::string& text, uint8_t* out, uint8_t* length) {
    // The text is cut at kSimEcReplyMax bytes and gets no terminator, so the stored length alone
    // marks its end.
    size_t n = text.size() < (size_t)kSimEcReplyMax ? text.size() : (size_t)kSimEcReplyMax;
    std::memcpy(out, text.data(), n);
    *length = (uint8_t)n;
}

// SyncEcConfig shifts the result into the high half of the size report: 128 KB gives 0x20 and 256
// KB gives 0x80. A size not listed, 64 KB included, gives 0x10.
uint8_t SizeNibble(uint32_t flashKb) {
    switch (flashKb) {
    case 128:
        return 0x2;
    case 192:
        return 0x4;
    case 256:
        return 0x8;
    default:
        return 0x1;
    }
}

// Copies the knobs into the model; done at each run start so that changes between runs hold.
void SyncEcConfig(SimMachine& m) {
    const SimConfig& c = m.config;
    SimEcConfig& e = m.ec.config;
    CopyReply(c.ecProject, e.project, &e.projectLength);
    CopyReply(c.ecVersion, e.version, &e.versionLength);
    e.chipId = c.chipId;
    e.acPresent = c.acPresent && !c.faults.acAbsent;
    // Any negative knob becomes -1, which makes AnswerFlashQuery send nothing. Otherwise only the
    // low byte counts, so 0x1F0 is sent as 0xF0.
    e.f0Reply = (int16_t)(c.f0Reply < 0 ? -1 : (c.f0Reply & 0xFF));
    std::vector<uint8_t> part = c.partId.empty() ? SimDefaultPartId(c.flashKb) : c.partId;
    e.partIdLength =
        (uint8_t)(part.size() < (size_t)kSimEcPartIdMax ? part.size() : (size_t)kSimEcPartIdMax);
    std::copy(part.begin(), part.begin() + e.partIdLength, e.partId);
    // A non-negative sizeReport is used as the whole byte, whatever the flash size. RamWrite
    // places the byte in EC RAM once the four startup writes have come in order.
    e.sizeReport = (uint8_t)(c.sizeReport >= 0 ? c.sizeReport : SizeNibble(c.flashKb) << 4);
    e.ibfLatencyPolls = c.ibfLatencyPolls;
    e.ibfLatencyMicroseconds = c.ibfLatencyMicroseconds;
    e.obfLatencyPolls = c.obfLatencyPolls;
    e.obfRefillMicroseconds = c.obfRefillMicroseconds;
    e.chipEraseMicroseconds = SimChipEraseMicroseconds(c);
    e.sectorEraseMicroseconds = c.sectorEraseMicroseconds;
    e.byteProgramMicroseconds = c.byteProgramMicroseconds;
    e.pageProgramMicroseconds = c.pageProgramMicroseconds;
    e.powerOffMicroseconds = c.powerOffMicroseconds;
    e.watchdogOffsetMicroseconds = c.watchdogOffsetMicroseconds;
    // With any other setting the EC holds a new command back until the replies it owes on that
    // interface are placed.
    e.dropReplies = c.ecReplies == SimRepliesDrop;
    e.keyboardAnswers = !c.faults.keyboardSilent;
    e.auxAnswers = !c.faults.auxSilent;
    e.ecAbsent = c.faults.ecAbsent;
    e.ibfStuck = c.faults.ibfStuck;
    e.kbcIbfStuck = c.faults.kbcIbfStuck;
    e.obfNever = c.faults.obfNever;
    e.stopAfterDataBytes = c.faults.stopAfterDataBytes;
    e.flipBitAddress = c.faults.flipBitAddress;
    e.flipBitMask = c.faults.flipBitMask;
    e.flipBitTimes = c.faults.flipBitTimes;
    e.eraseNoop = c.faults.eraseNoop;
    e.noF8 = c.faults.noF8;
    e.f8AfterPolls = c.faults.f8AfterPolls;
    e.ignorePowerOff = c.faults.ignorePowerOff;
    e.dropReplyByte = c.faults.dropReplyByte;
    e.dupReplyByte = c.faults.dupReplyByte;
    e.loseDataByte = c.faults.loseDataByte;
    e.f8Prefix = c.faults.f8Prefix;
    e.stuckSector = c.faults.stuckSector;
    e.readFlipAddress = c.faults.readFlipAddress;
    e.ignoreArm = c.faults.ignoreArm;
    e.ignoreWatchdog = c.faults.ignoreWatchdog;
    // An index outside the interface table becomes -1, which matches no interface, so no pair is
    // treated as missing.
    e.absentPair = (int16_t)(c.faults.absentPair >= 0 && c.faults.absentPair < kSimEcInterfaces
                                 ? c.faults.absentPair
                                 : -1);
    e.resetAtDataByte = c.faults.resetAtDataByte;
    e.stallAtByte = c.faults.stallAtByte;
    e.strayAtByte = c.faults.strayAtByte;
    e.strayValue = c.faults.strayValue;
    e.stallMicroseconds = c.faults.stallMicroseconds;
}

// Called from StartMachine and not from StartRun, so a program started on a machine that is still
// running gets no fresh screen from here.
void ClearScreens(SimMachine& m) {
    std::memset(m.dosChars, ' ', sizeof m.dosChars);
    std::memset(m.dosAttributes, 0x07, sizeof m.dosAttributes);
    m.dosCursorColumn = m.config.dosCursorColumn;
    m.dosCursorRow = m.config.dosCursorRow;
    m.dosCursorStart = 0x06;
    m.dosCursorEnd = 0x07;
    m.uefiChars.assign((size_t)m.config.uefiColumns * m.config.uefiRows, u' ');
    m.uefiAttributes.assign((size_t)m.config.uefiColumns * m.config.uefiRows, 0x07);
    m.uefiAttribute = 0x07;
    m.uefiCursorColumn = 0;
    m.uefiCursorRow = 0;
    m.uefiCursorVisible = true;
}

// The first power-on finds the firmware the notebook came with running, whatever the flash
// holds; every later one starts the EC from its flash.
void StartMachine(SimMachine& m, bool first) {
    // Sink and config must be in place before the EC starts: SimEcPowerOn zeroes the rest of the
    // model but carries these over, and SimEcBoot may report a dead EC through the sink.
    m.ec.sink = EcEventSink;
    m.ec.sinkContext = &m;
    SyncEcConfig(m);
    if (first) {
        SimEcPowerOn(&m.ec, m.flash.data(), (uint32_t)m.flash.size());
    } else {
        SimEcBoot(&m.ec, m.flash.data(), (uint32_t)m.flash.size());
    }
    // Only the SimEcBoot path can get here, when the flash was changed and holds nothing the EC
    // can start.
    if (m.ec.dead) {
        // Without its EC the notebook does not switch on: it stays off for good.
        m.bricked = true;
        m.ec.fate = SimFateOff;
        // Keeps a later SimBoot from recording a fate for a start that never happened.
        m.fateReached = true;
        return;
    }
    m.boots++;
    m.powered = true;
    m.fateReached = false;
    m.picMaster = m.config.picMasterMask;
    m.picSlave = m.config.picSlaveMask;
    m.pciAddress = 0;
    ClearScreens(m);
    SimHostEvent(m, SimHostBoot, m.boots, 0);
}

// Moves the clock forward but never back: with now at 500 and fateTime at 700 the event is stamped
// 700, while a fateTime already past leaves m.now alone.
void TakeFate(SimMachine& m) {
    if (m.now < m.ec.fateTime) {
        m.now = m.ec.fateTime;
    }
    m.fateReached = true;
    SimHostEvent(m, SimHostFateTaken, m.ec.fate, 0);
}

// The time passed in may lie ahead of m.now, so Advance can catch a delay that would run past
// fateTime before it moves the clock.
bool FateDue(const SimMachine& m, uint64_t at) {
    return m.ec.fate != SimFateRunning && at >= m.ec.fateTime;
}

// Powers on a machine that is off and reboots one whose EC has a fate pending or taken. Otherwise
// the program starts on the machine as it stands, with its flash, EC state and trace kept.
void StartRun(SimMachine& m) {
    if (!m.powered) {
        SimPowerOn(m);
    } else if (m.ec.fate != SimFateRunning && !m.bricked) {
        SimBoot(m);
    }
    SyncEcConfig(m);
    m.run = SimRunInfo();
    m.run.startTime = m.now;
    m.momentScreens.assign(m.config.screenMoments.size(), SimMomentScreen());
    m.momentsPending = m.config.screenMoments.size();
    m.screenChangesSeen = m.screenChanges - 1; // the first look reads the screen
    m.dryKeyReads = 0;
    if (!m.host) {
        m.host = std::make_unique<SimHostState>();
    }
}

void CloseLeftovers(SimMachine& m);

void CheckMoments(SimMachine& m, uint64_t now);

// Returns the program's exit code, or kSimNoExitCode when the machine is bricked or SimEndRun cut
// the run short; m.run.end tells these apart.
int Run(SimMachine& m, int (*body)(SimMachine&, void*), void* context, bool dos) {
    StartRun(m);
    m.run.dos = dos;
    if (m.bricked) {
        m.run.end = SimEndBricked;
        m.run.failure = "the notebook does not switch on: its EC did not start from its flash";
        return kSimNoExitCode;
    }
    // Put back at the end, so a run started while another machine is current leaves that one
    // current.
    SimMachine* previous = current;
    current = &m;
    TextConsoleRestart();
    m.host->inRun = true;
    // Volatile because an ordinary local changed between setjmp and longjmp has an indeterminate
    // value after the jump.
    volatile int code = kSimNoExitCode;
    // The direct call returns 0; a jump from SimEndRun makes setjmp return 1, which skips the
    // block with m.run.end and m.run.failure already filled in.
    if (setjmp(m.host->jump) == 0) {
        int result = body(m, context);
        code = result;
        m.run.end = SimEndReturned;
        m.run.exitCode = result;
    }
    // From here on budgets no longer end the run: Advance and the port functions test inRun before
    // they call SimEndRun.
    m.host->inRun = false;
    // What the program drew last, after its last port access or wait.
    CheckMoments(m, m.now);
    CloseLeftovers(m);
    // The machine runs on after the program: the EC takes what it was last sent, and a
    // power request that the program outlived still takes effect.
    if (m.run.end == SimEndReturned) {
        // This moves the EC alone; m.now changes only if TakeFate below pulls it forward.
        SimEcAdvance(&m.ec, m.now + kSimEcAfterReturnMicroseconds);
    }
    // There is no time check here: a watchdog reset still 10 seconds ahead is taken now, with the
    // clock moved on to it.
    if (m.ec.fate != SimFateRunning && !m.fateReached) {
        TakeFate(m);
    }
    current = previous;
    return code;
}

// storage owns writable copies of the arguments and argv points into them. argc comes from
// storage, so two arguments give argc 2 and an argv of three entries, the last one null.
struct ArgsDos {
    std::vector<std::vector<char>> storage;
    std::vector<char*> argv;
};

int RunDosBody(SimMachine&, void* context) {
    ArgsDos* a = static_cast<ArgsDos*>(context);
    return DosProgramMain((int)a->storage.size(), a->argv.data());
}

// A short std::u16string may keep its characters inside the object itself, so storage must be
// complete before argv takes pointers: growing it could move them.
struct ArgsUefi {
    std::vector<std::u16string> storage;
    std::vector<char16_t*> argv;
};

int RunUefiBody(SimMachine&, void* context) {
    ArgsUefi* a = static_cast<ArgsUefi*>(context);
    return ShellAppMain((uint64_t)a->storage.size(), a->argv.data());
}

} // namespace

// Defined in platform/hosted: closes what a run left open.
void SimHostedCloseAll(SimMachine& m);

namespace {
void CloseLeftovers(SimMachine& m) {
    SimHostedCloseAll(m);
}
} // namespace

SimMachine::SimMachine() {
    std::memset(dosChars, ' ', sizeof dosChars);
    std::memset(dosAttributes, 0x07, sizeof dosAttributes);
}

SimMachine::~SimMachine() {
    if (host) {
        SimHostedCloseAll(*this);
    }
    // Leaves SimNeed a null pointer to detect instead of one to a destroyed machine.
    if (current == this) {
        current = nullptr;
    }
}

// Lets knobs changed in the middle of a run reach the EC at once instead of at the next run or
// machine start.
void SimSyncConfig(SimMachine& m) {
    SyncEcConfig(m);
}

SimMachine* SimCurrent() {
    return current;
}
void SimSetCurrent(SimMachine* m) {
    current = m;
}

// Gives platform services the current machine, aborting if there is none. Host state and power are
// supplied on first use, so services also work outside a run.
SimMachine& SimNeed() {
    if (current == nullptr) {
        std::fprintf(stderr, "tarvik sim: a platform service was called with no machine\n");
        std::abort();
    }
    if (!current->host) {
        current->host = std::make_unique<SimHostState>();
    }
    if (!current->powered) {
        SimPowerOn(*current);
    }
    return *current;
}

// Does nothing on a powered machine; restarts go through SimBoot. The flash is built from the
// config here, so later changes to flashContents do not alter it.
void SimPowerOn(SimMachine& m) {
    if (m.powered) {
        return;
    }
    uint32_t kb = m.config.flashKb;
    if (kb != 64 && kb != 128 && kb != 192 && kb != 256) {
        kb = 64;
    }
    // The part starts out erased: a 1000-byte image in 64 KB leaves 64536 bytes at 0xFF, and a
    // longer image is cut at the part's end.
    m.flash.assign((size_t)kb * 1024, 0xFF);
    size_t n = m.config.flashContents.size() < m.flash.size() ? m.config.flashContents.size()
                                                              : m.flash.size();
    std::copy(m.config.flashContents.begin(), m.config.flashContents.begin() + (long)n,
              m.flash.begin());
    StartMachine(m, true);
}

// Restarts from the flash as it now stands, after settling a pending fate. On a machine that is
// off it becomes the first power-on, which loads the configured flash.
void SimBoot(SimMachine& m) {
    if (!m.powered) {
        SimPowerOn(m);
        return;
    }
    if (m.ec.fate != SimFateRunning && !m.fateReached) {
        TakeFate(m);
    }
    if (m.bricked) {
        return;
    }
    // The armed delay passes before the restart: powerOnSeconds of 5 adds 5000000 microseconds. It
    // has to be read before StartMachine, which clears the EC's fate and delay.
    if (m.ec.fate == SimFateColdBoot) {
        m.now += (uint64_t)m.ec.powerOnSeconds * 1000000u;
    }
    StartMachine(m, false);
}

// The arguments are passed on as given, so args[0] becomes argv[0] and no program name is added.
int SimRunDos(SimMachine& m, const std::vector<std::string>& args) {
    ArgsDos a;
    for (const std::string& s : args) {
        a.storage.emplace_back(s.begin(), s.end());
        a.storage.back().push_back('\0');
    }
    for (auto& s : a.storage) {
        a.argv.push_back(s.data());
    }
    a.argv.push_back(nullptr);
    return Run(m, RunDosBody, &a, true);
}

namespace {
struct Custom {
    int (*program)(void*);
    void* context;
};
int RunCustomBody(SimMachine&, void* context) {
    Custom* c = static_cast<Custom*>(context);
    return c->program(c->context);
}
} // namespace

int SimRunCustom(SimMachine& m, int (*program)(void* context), void* context) {
    Custom c = {program, context};
    // With dos false, screen moments of a custom run are taken from the UEFI screen.
    return Run(m, RunCustomBody, &c, false);
}

int SimRunUefi(SimMachine& m, const std::vector<std::string>& args) {
    ArgsUefi a;
    for (const std::string& s : args) {
        a.storage.push_back(SimUtf16(s));
    }
    for (auto& s : a.storage) {
        a.argv.push_back(s.data());
    }
    a.argv.push_back(nullptr);
    return Run(m, RunUefiBody, &a, false);
}

// ---- clock, budget, events -------------------------------------------------------------

void SimEndRun(SimMachine& m, SimRunEnd end, const char* why) {
    // Neither path returns: inside a run the jump lands in Run, and outside one there is no jump
    // target, so the process aborts. The end and its reason are stored first for Run's caller to
    // find.
    m.run.end = end;
    m.run.failure = why;
    if (m.host && m.host->inRun) {
        std::longjmp(m.host->jump, 1);
    }
    std::fprintf(stderr, "tarvik sim: %s (outside a run)\n", why);
    std::abort();
}

namespace {

// Each row is searched on its own, so text that wraps onto the next row is not found. DOS rows
// count from 1, UEFI rows from 0.
bool ScreenShows(const SimMachine& m, const std::string& text) {
    if (m.run.dos) {
        for (int row = 1; row <= 25; row++) {
            if (SimDosRowText(m, row).find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    for (uint32_t row = 0; row < m.config.uefiRows; row++) {
        if (SimUefiRowText(m, (int)row).find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Takes the screen at each moment that has come by `now` (see SimScreenMoment).
void CheckMoments(SimMachine& m, uint64_t now) {
    if (m.momentsPending == 0) {
        return;
    }
    // Called before screenChanges is read, so that a change it makes counts in this look.
    if (m.host && m.host->refreshDosScreen != nullptr) {
        m.host->refreshDosScreen(m.host->refreshContext);
    }
    // Text is searched for only if the screen changed since the last look, as an unchanged one
    // would give the same answer.
    bool drawn = m.screenChanges != m.screenChangesSeen;
    m.screenChangesSeen = m.screenChanges;
    for (size_t i = 0; i < m.momentScreens.size() && i < m.config.screenMoments.size(); i++) {
        const SimScreenMoment& wanted = m.config.screenMoments[i];
        SimMomentScreen& screen = m.momentScreens[i];
        if (screen.taken) {
            continue;
        }
        bool due = false;
        switch (wanted.kind) {
        case SimMomentPorts:
            due = m.run.portAccesses >= wanted.value;
            break;
        case SimMomentTime:
            // A delay can step over the exact time, so the test is at or past it: for a moment at
            // 1000 and looks at 990 and 1500 microseconds into the run, the screen is taken at
            // 1500 and recorded as such.
            due = now - m.run.startTime >= wanted.value;
            break;
        case SimMomentText:
            due = drawn && ScreenShows(m, wanted.text);
            break;
        }
        if (due) {
            screen.taken = true;
            screen.portAccesses = m.run.portAccesses;
            screen.microseconds = now - m.run.startTime;
            screen.cells = m.run.dos ? SimDosCells(m) : SimUefiCells(m);
            m.momentsPending--;
        }
    }
}

// `ecWorks`: let the EC work through the time first (delays); a port access lets the EC
// catch up itself right after.
void Advance(SimMachine& m, uint64_t microseconds, bool ecWorks) {
    // m.now is moved last, so that a run ending on the way can stop its clock at the fate or the
    // budget limit instead of at target.
    uint64_t target = m.now + microseconds;
    bool inRun = m.host && m.host->inRun;
    if (ecWorks && inRun) {
        CheckMoments(m, target); // the screen stays as it is while the program waits
    }
    // The EC works on while the host waits: it takes bytes, finishes erases, powers off.
    if (ecWorks && m.powered) {
        SimEcAdvance(&m.ec, target);
    }
    // Checked before the time budget, so a delay that crosses both ends the run as
    // SimEndMachineOff.
    if (FateDue(m, target) && inRun) {
        TakeFate(m);
        SimEndRun(m, SimEndMachineOff, "the machine went off under the program");
    }
    // Using exactly the budget is allowed: with a limit of 1000 and 990 used, a step of 10 passes,
    // while 11 ends the run with the clock at 1000.
    if (inRun && target - m.run.startTime > m.config.maxVirtualMicroseconds) {
        m.now = m.run.startTime + m.config.maxVirtualMicroseconds;
        SimEndRun(m, SimEndTimeBudget, "the run used up its virtual time budget");
    }
    m.now = target;
}
} // namespace

void SimAdvance(SimMachine& m, uint64_t microseconds) {
    Advance(m, microseconds, true);
}

void SimHostEvent(SimMachine& m, SimHostEventKind kind, uint32_t value, uint32_t arg) {
    SimTraceEntry entry = {m.now, value, arg, 1, 0, SimTraceHost, (uint8_t)kind};
    Record(m, entry);
}

// Goes by the run's own count, which starts at 1: failAllocationAt 3 with failAllocationCount 2
// refuses the third and fourth allocations, and failAllocationAt 0 refuses none. The recorded
// event's argument is 1 when allowed.
bool SimAllocationAllowed(SimMachine& m, uint64_t bytes) {
    m.allocations++;
    m.run.allocations++;
    uint32_t n = m.run.allocations;
    bool refused = m.config.failAllocationAt != 0 && n >= m.config.failAllocationAt &&
                   n < m.config.failAllocationAt + m.config.failAllocationCount;
    SimHostEvent(m, SimHostAllocation, (uint32_t)bytes, refused ? 0 : 1);
    return !refused;
}

// ---- ports ------------------------------------------------------------------------------------

uint8_t SimPortRead8(SimMachine& m, uint16_t port) {
    // Counted before the test, so with maxPortAccesses at 100 the 101st access ends the run
    // without reaching the EC or the trace.
    m.run.portAccesses++;
    if (m.host && m.host->inRun && m.run.portAccesses > m.config.maxPortAccesses) {
        SimEndRun(m, SimEndPortBudget, "the run used up its port access budget");
    }
    m.portAccesses++;
    Advance(m, m.config.portAccessMicroseconds, false);
    uint8_t value = 0xFF;
    if (SimEcDecodes(port)) {
        value = SimEcRead(&m.ec, port, m.now);
    } else if (port == kPicMaster) {
        value = m.picMaster;
    } else if (port == kPicSlave) {
        value = m.picSlave;
    }
    SimTraceEntry entry = {m.now, value, 0, 1, port, SimTraceRead, 0};
    Record(m, entry);
    CheckMoments(m, m.now);
    return value;
}

void SimPortWrite(SimMachine& m, uint16_t port, uint32_t value, uint8_t width) {
    m.run.portAccesses++;
    if (m.host && m.host->inRun && m.run.portAccesses > m.config.maxPortAccesses) {
        SimEndRun(m, SimEndPortBudget, "the run used up its port access budget");
    }
    m.portAccesses++;
    Advance(m, m.config.portAccessMicroseconds, false);
    SimTraceKind kind = width == 8    ? SimTraceWrite
                        : width == 16 ? SimTraceWrite16
                                      : SimTraceWrite32;
    SimTraceEntry entry = {m.now, value, 0, 1, port, kind, 0};
    // Recorded before the EC gets the byte, so the events it causes follow the write in the trace.
    // SimPortRead8 records after the EC has answered, since the entry needs the value.
    Record(m, entry);
    // The EC and interrupt mask ports react to 8-bit writes and the PCI address port to 32-bit
    // ones; other widths there are traced but change nothing.
    if (width == 8 && SimEcDecodes(port)) {
        SimEcWrite(&m.ec, port, (uint8_t)value, m.now);
    } else if (width == 8 && port == kPicMaster) {
        m.picMaster = (uint8_t)value;
    } else if (width == 8 && port == kPicSlave) {
        m.picSlave = (uint8_t)value;
    } else if (width == 32 && port == kPciAddress) {
        m.pciAddress = value;
    } else if (port >= kPciData && port <= kPciData + 3) {
        // Each data write is stored with the address last latched. The port is kept too, as it
        // tells the byte offset: 0xCFE is offset 2.
        m.pciWrites.push_back({m.pciAddress, value, width, port});
    }
    CheckMoments(m, m.now);
}

// A directory that cannot be opened gives an empty list, just as an empty one does. The names are
// sorted because readdir promises no order.
std::vector<std::string> SimListDirectory(const std::string& hostPath) {
    std::vector<std::string> names;
    DIR* d = opendir(hostPath.c_str());
    if (d == nullptr) {
        return names;
    }
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}
