// The simulated notebook that the host build of both updaters runs on: an EC (sim/model), its
// flash, the 8042, the 8259 masks, the PCI configuration ports, the DOS text screen, the UEFI
// console, a keyboard script, files in host directories, memory, a command interpreter and a
// virtual clock. Every platform/ service of the host build (platform/hosted) acts on the
// "current machine", which a program run (sim/run/run.h: SimRunDos, SimRunUefi) sets for its
// time. The board knows no program: sim/run runs one on it.
//
// Typical use in a test (with sim/run/run.h):
//
//     SimMachine m;                              // defaults: 64 KB flash, EC "NB15A"
//     m.config.ecProject = "KX27M$";             // exactly the bytes the EC answers to 0x92
//     m.config.volumes.push_back({tempDir, {}}); // FS0: / the DOS current directory
//     m.config.keys = "y";                       // typed at the first prompt
//     int rc = SimRunUefi(m, {"tarvik64", "NEW.BIN", "/c5"});
//     // m.run.end, m.ec.fate, m.flash, m.trace, SimUefiText(m), SimDosRowText(m, 13) ...
//
// Machine state persists from run to run (flash, EC RAM, screen, files on disk), as on a real
// notebook; a run after the machine went off, cold-booted or was reset by the watchdog boots
// it first (SimBoot). Configuration knobs are read when used, so they may be changed between
// runs; the flash size and initial contents are taken when the machine is first powered.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/part_timing.h"
#include "sim/model/ec_model.h"

// ---------------------------------------------------------------------------------------
// Configuration knobs

struct SimVolumeFaults {
    bool openVolume = false; // OpenVolume fails (EFI_DEVICE_ERROR)
    bool open = false;       // Open of an existing file or directory fails (EFI_DEVICE_ERROR)
    bool create = false;     // Open with EFI_FILE_MODE_CREATE of a new file fails
    bool read = false;       // Read fails (EFI_DEVICE_ERROR) / DOS read returns -1
    bool write = false;      // Write fails / DOS write returns -1
    bool close = false;      // Close answers EFI_DEVICE_ERROR (the file is closed all the same)
    bool getInfo = false;    // GetInfo fails (EFI_DEVICE_ERROR) / DOS length fails
    bool remove = false;     // Delete answers EFI_WARN_DELETE_FAILURE and keeps the file
    bool shortRead = false;  // every read moves at most half the bytes asked (rounded up)
    bool shortWrite = false; // every write stores at most half the bytes asked (rounded up)
};

// One file-system volume: a host directory. UEFI: FS0:, FS1:, ... in this order (handle
// order). DOS: the first volume is the current directory.
struct SimVolume {
    std::string hostDirectory;
    SimVolumeFaults faults;
};

struct SimDate {
    uint16_t year = 2015;
    uint8_t month = 4;
    uint8_t day = 28;
    uint8_t hour = 10;
    uint8_t minute = 0;
    uint8_t second = 0;
};

struct SimFaults {
    bool ecAbsent = false;           // "ec-absent": EC ports read 0xFF, nothing answers
    bool ibfStuck = false;           // "ibf-stuck": IBF always set on 0x66/0x6C/0x6E
    bool kbcIbfStuck = false;        // "kbc-ibf-stuck": IBF always set on 0x64
    bool obfNever = false;           // "obf-never": OBF never set (bytes still in the register)
    int64_t stopAfterDataBytes = -1; // "stop-after=N": N programming bytes taken, then none
    int64_t flipBitAddress = -1;     // "flip-bit=ADDR": programmed byte at ADDR gets a bit flipped
    uint8_t flipBitMask = 0x01;      // "flip-mask=M": which bits
    uint32_t flipBitTimes = 0;       // "flip-times=K": only the first K programmings (0: all)
    bool eraseNoop = false;          // "erase-noop": erase commands change nothing
    bool noF8 = false;               // "no-f8": the chip erase never answers 0xF8
    uint32_t f8AfterPolls = 0;       // "f8-after=M": 0xF8 only after M status polls
    // Stream faults (docs/tarvik-sim.md): counts from 1 since the EC started; 0 / -1 off.
    uint32_t dropReplyByte = 0;     // "drop-reply=N": the N-th reply byte is never placed
    uint32_t dupReplyByte = 0;      // "dup-reply=N": the N-th reply byte comes twice
    uint32_t loseDataByte = 0;      // "lose-data=N": the N-th programming byte is not programmed
    uint32_t f8Prefix = 0;          // "f8-prefix=K": K bytes 0x00 before the 0xF8
    int64_t stuckSector = -1;       // "stuck-sector=ADDR": that 1 KB sector does not erase
    int64_t readFlipAddress = -1;   // "read-flip=ADDR": its first read answers bit 0 flipped
    bool ignoreArm = false;         // "ignore-97": 0x97 arms nothing
    bool ignoreWatchdog = false;    // "ignore-fc": 0xFC is ignored
    int absentPair = -1;            // "pair-absent=I": pair I (0-3) reads 0xFF, takes nothing
    uint32_t resetAtDataByte = 0;   // "reset-at=N": the EC resets on the N-th programming byte
    uint32_t stallAtByte = 0;       // "stall-at=N": on the N-th byte taken the EC stalls
    uint32_t stallMicroseconds = 0; // "stall-us=T": ... for T microseconds
    uint32_t strayAtByte = 0;       // "stray-byte=N": on the N-th byte taken an unasked byte
    uint8_t strayValue = 0x1C;      // "stray-value=V": ... V (a key's make code) lands in the
                                    // data register of that interface
    bool acAbsent = false;          // "ac-absent": EC RAM 0x10 bit 0 clear
    bool ignorePowerOff = false;    // "no-power-off": 0x95 does nothing
    bool keyboardSilent = false;    // "kbd-silent": the keyboard never answers 0xFA
    bool auxSilent = false;         // "aux-silent": the mouse never answers 0xFA
    bool getTimeFails = false;      // "gettime-fails": UEFI GetTime answers EFI_DEVICE_ERROR
    bool execFails = false;         // "exec-fails": the command interpreter cannot be started
    bool dosClockStops = false; // "dos-clock-stops": the DOS date and time stay at the run's start
};

// What the EC does with reply bytes the host has not read when the next command comes
// (sim/model/ec_model.h, SimEcConfig::dropReplies).
enum SimEcReplies : uint8_t {
    SimRepliesKeep = 0, // "--ec-replies keep": kept until read, owed bytes placed first
    SimRepliesDrop = 1, // "--ec-replies drop": the next command discards them and a due 0xF8
};

// A moment of a run, told by what the program has done: after its N-th port access, when the
// virtual clock has run S microseconds since the run began, or when a row of the screen first
// shows a text. The screen is looked at after each port access and each wait, and once more
// when the run ends, so that a moment is the same for the host build and for the shipped
// tarvik15.com on the emulated PC.
enum SimMomentKind : uint8_t {
    SimMomentPorts = 0, // value: port accesses of the run
    SimMomentTime = 1,  // value: virtual microseconds since the run began
    SimMomentText = 2,  // text: UTF-8, found within one row (the DOS screen's code page 437
                        // as Unicode, or the UEFI console's cells)
};

struct SimScreenMoment {
    SimMomentKind kind = SimMomentPorts;
    uint64_t value = 0;
    std::string text;
};

// chipEraseMicroseconds takes the part's own time: its timing profile's for its size
// (SimChipEraseMicroseconds).
enum : uint32_t { kSimChipEraseBySize = 0xFFFFFFFFu };

struct SimConfig {
    // The EC's identity and flash.
    std::string ecProject = "NB15A$";   // bytes answered to 0x92, exactly (up to 32)
    std::string ecVersion = "02.07$";   // bytes answered to 0x93, exactly (up to 32)
    uint8_t chipId = 0x87;              // EC RAM 0xDE
    uint32_t flashKb = 64;              // 64, 128, 192 or 256
    std::vector<uint8_t> flashContents; // initial flash; shorter is padded with 0xFF
    bool acPresent = true;              // EC RAM 0x10 bit 0
    int f0Reply = 0;                    // reply to 0xF0; -1: none
    std::vector<uint8_t> partId;        // reply to 0x04; empty: SimDefaultPartId(flashKb)
    int sizeReport = -1;                // 0xF9 after the start-up dialogue; -1: from flashKb
                                        // (64: 0x1, 128: 0x2, 192: 0x4, 256: 0x8)

    // EC timing.
    // The EC takes a written byte ibfLatencyMicroseconds after the write, or earlier at the
    // ibfLatencyPolls-th status read of that interface (0: reads do not hurry it). Writing
    // again before it took the byte overwrites it (an overrun event).
    uint32_t ibfLatencyPolls = 1;
    uint32_t ibfLatencyMicroseconds = 2;
    uint32_t obfLatencyPolls = 0; // status reads before the next reply byte shows OBF
    // After the host read a reply byte, the next one is placed at its next status read or this
    // long after the read: a host that reads on without waiting for OBF reads the same byte.
    uint32_t obfRefillMicroseconds = 2;
    // The EC's own work, with the typical figures of small SPI NOR parts (sim/board/part_timing.h;
    // docs/tarvik-sim.md gives the sources). No byte is taken while it lasts.
    uint32_t chipEraseMicroseconds = kSimChipEraseBySize; // 0x01, whatever its form
    SimPartTiming partTiming = SimPartTypical; // whose chip erase kSimChipEraseBySize takes
    uint32_t sectorEraseMicroseconds = kSimPartTypical.sectorEraseMicroseconds; // 0x05
    uint32_t byteProgramMicroseconds = 0; // after each programming data byte
    // After the byte that fills a 256-byte page.
    uint32_t pageProgramMicroseconds = kSimPartTypical.pageProgramMicroseconds;
    // 0x95 to the machine going off, and the time 0xFC n adds to its n seconds: neither a
    // whole number of seconds, so nothing a host does on a 1 s cadence ties with them.
    uint32_t powerOffMicroseconds = 2350000;
    uint32_t watchdogOffsetMicroseconds = 350000;
    SimEcReplies ecReplies = SimRepliesKeep;

    SimFaults faults;

    // The PC around the EC.
    uint8_t picMasterMask = 0xB8; // 8259 mask registers at power-on (port 0x21, 0xA1)
    uint8_t picSlaveMask = 0x8F;
    SimDate startDate; // DOS date/time and UEFI GetTime at virtual time 0
    uint32_t portAccessMicroseconds = 1;

    // Keyboard script: the characters typed, one per key read. DOS: scan code in the high
    // byte (SimDosKeyFor); UEFI: the Unicode character ("\r" Enter, "\x1b" Escape).
    std::string keys;
    uint32_t keyMicroseconds = 0; // virtual time each key read takes
    // A DOS key read while IRQ1 is masked, the keyboard interface is off (0xAD) or scanning is
    // off (0xF5) would hang a real machine; with this set the run ends as SimEndHang.
    bool strictKeyboard = true;

    // Files.
    std::vector<SimVolume> volumes;
    std::string cwd = "FS0:\\EFI\\TOOLS"; // the UEFI shell's current directory; "" = none

    // Memory.
    uint32_t dosFreeMemoryBytes = 512 * 1024; // what DOS memory blocks may take in all
    uint32_t failAllocationAt = 0;    // the n-th allocation of a run (DOS block or UEFI pool,
                                      // counted together from 1) fails; 0: none
    uint32_t failAllocationCount = 1; // ... and this many after it

    // The DOS screen and standard output.
    bool dosStdoutRedirected = false; // false: standard output also appears on the screen
    uint8_t dosCursorColumn = 1;      // BIOS cursor at power-on
    uint8_t dosCursorRow = 1;

    // UEFI console size.
    uint32_t uefiColumns = 80;
    uint32_t uefiRows = 25;

    // Run budget: a run that exceeds one of these ends as SimEndPortBudget / SimEndTimeBudget.
    uint64_t maxPortAccesses = 400000000;
    uint64_t maxVirtualMicroseconds = 24ull * 3600 * 1000000;
    uint32_t maxDryKeyReads = 100; // key reads after the script ran dry before SimEndKeysDry

    // Trace: entries kept at most (further ones are counted in traceDropped).
    size_t traceCapacity = 20000000;

    // Moments of a run at which the screen is kept (m.momentScreens), e.g. for a picture.
    std::vector<SimScreenMoment> screenMoments;
};

// ---------------------------------------------------------------------------------------
// State

// A screen's cells as a person sees them: the DOS screen (80 x 25, code page 437 as Unicode)
// or the UEFI console's rows as they stand; `codes` and `attributes` row by row, top first.
struct SimScreenCells {
    uint32_t columns = 0;
    uint32_t rows = 0;
    std::vector<uint32_t> codes; // Unicode code points; never a control character
    std::vector<uint8_t> attributes;
    bool dos = false; // bit 7 of an attribute is the VGA's blink bit
};

// The screen at one of config.screenMoments, once the moment came in the last run.
struct SimMomentScreen {
    bool taken = false;
    uint64_t portAccesses = 0; // of the run, when it was taken
    uint64_t microseconds = 0; // since the run began
    SimScreenCells cells;
};

enum SimTraceKind : uint8_t {
    SimTraceRead = 0,    // 8-bit port read: port, value, count (consecutive equal reads merged)
    SimTraceWrite = 1,   // 8-bit port write
    SimTraceWrite16 = 2, // 16-bit port write
    SimTraceWrite32 = 3, // 32-bit port write
    SimTraceEc = 4,      // an EC event: event = SimEcEventKind, port, value = a, arg = b
    SimTraceHost = 5,    // a host event: event = SimHostEventKind, value, arg
};

enum SimHostEventKind : uint8_t {
    SimHostKeyRead = 1,    // value = key (DOS: scan<<8|char; UEFI: scan<<16|char)
    SimHostKeysDry = 2,    // a key was read after the script ran out (Escape answered)
    SimHostCommandRun = 3, // value = index in commandsRun
    SimHostAllocation = 4, // value = size, arg = 1 ok / 0 refused
    SimHostDelay = 5,      // value = microseconds (DelayMilliseconds, StallMicroseconds, UefiStall)
    SimHostFateTaken = 6,  // the machine went off / restarted: value = SimFate
    SimHostBoot = 7,       // SimBoot powered the machine on
};

struct SimTraceEntry {
    uint64_t time;  // virtual microseconds
    uint32_t value; // port value, or event argument a
    uint32_t arg;   // event argument b
    uint32_t count; // SimTraceRead: how many identical consecutive reads
    uint16_t port;
    SimTraceKind kind;
    uint8_t event;
};

enum SimRunEnd : uint8_t {
    SimEndNotRun = 0,
    SimEndReturned,   // the program returned its exit code
    SimEndMachineOff, // the machine went off / cold-booted / reset under the program
    SimEndPortBudget, // config.maxPortAccesses exceeded
    SimEndTimeBudget, // config.maxVirtualMicroseconds exceeded
    SimEndKeysDry,    // config.maxDryKeyReads exceeded
    SimEndHang,       // the program waited for something that never comes (see failure)
    SimEndFault,      // the program misused a platform service (see failure)
    SimEndBricked,    // the program never ran: the notebook does not switch on (m.bricked)
};

struct SimPciWrite {
    uint32_t address; // the last value written to 0xCF8
    uint32_t value;
    uint8_t width; // 8, 16 or 32
    uint16_t port; // 0xCFC..0xCFF
};

struct SimUefiOutput {
    std::u16string text; // one OutputString call (empty with `cleared`)
    uint8_t attribute;
    uint32_t column; // cursor before the text, 0-based
    uint32_t row;
    bool cleared; // a ClearScreen
};

struct SimRunInfo {
    SimRunEnd end = SimEndNotRun;
    int exitCode = 0;           // valid when end == SimEndReturned
    std::string failure;        // why a run ended other than by returning
    uint64_t startTime = 0;     // virtual time at the start of the run
    uint64_t portAccesses = 0;  // during the run
    uint32_t allocations = 0;   // during the run
    uint32_t filesLeftOpen = 0; // closed by the machine after the run
    uint32_t blocksLeftAllocated = 0;
    bool dos = false; // a run of the DOS program
};

struct SimMachine {
    SimMachine();
    ~SimMachine();
    SimMachine(const SimMachine&) = delete;
    SimMachine& operator=(const SimMachine&) = delete;

    SimConfig config;

    // Power and time.
    bool powered = false; // false until the first run or SimPowerOn
    uint32_t boots = 0;   // power-ons so far
    uint64_t now = 0;     // virtual microseconds since the first power-on
    uint64_t portAccesses = 0;
    // ec.fate says what the EC decided; fateReached is set once it has taken effect (the
    // machine is off, or restarting) - during a run that ends the run (SimEndMachineOff).
    bool fateReached = false;
    // The EC did not start from its flash at a power-on: the notebook stays off for good and
    // no run starts on it again (m.ec.dead says the EC is dead, also while the machine is on).
    bool bricked = false;

    // The EC and its flash (flash.size() == config.flashKb * 1024 once powered).
    SimEc ec = {};
    std::vector<uint8_t> flash;

    // Every port access and event in order.
    std::vector<SimTraceEntry> trace;
    uint64_t traceDropped = 0;

    // The PC.
    uint8_t picMaster = 0;
    uint8_t picSlave = 0;
    uint32_t pciAddress = 0;
    std::vector<SimPciWrite> pciWrites;

    // DOS screen: 80 x 25 cells, index (row - 1) * 80 + (column - 1); BIOS cursor, 1-based.
    uint8_t dosChars[80 * 25];
    uint8_t dosAttributes[80 * 25];
    uint8_t dosCursorColumn = 1;
    uint8_t dosCursorRow = 1;
    uint8_t dosCursorStart = 0x06; // INT 10h AH=01h scan lines as last set
    uint8_t dosCursorEnd = 0x07;
    std::string dosStdout;                // everything written to standard output
    std::vector<std::string> commandsRun; // DosRunCommand lines

    // UEFI console.
    std::vector<SimUefiOutput> uefiOutput;
    std::vector<char16_t> uefiChars; // uefiColumns x uefiRows cells
    std::vector<uint8_t> uefiAttributes;
    uint8_t uefiAttribute = 0x07;
    uint32_t uefiCursorColumn = 0;
    uint32_t uefiCursorRow = 0;
    bool uefiCursorVisible = true;
    // Counts every change of either screen, so that a moment waiting for a text looks again
    // only when something was drawn.
    uint64_t screenChanges = 0;

    // Keyboard script progress.
    size_t keysUsed = 0;
    bool keysRanDry = false;
    uint32_t dryKeyReads = 0;

    // Memory (across runs).
    uint32_t allocations = 0;

    // The last run.
    SimRunInfo run;
    // One per config.screenMoments, for the last run.
    std::vector<SimMomentScreen> momentScreens;
    uint64_t screenChangesSeen = 0;
    size_t momentsPending = 0;

    // What the platform over the board keeps on the machine from run to run (the hosted
    // platform's files and memory: platform/hosted/hosted_state.h). The platform makes it
    // when it first needs it and sets releasePlatform, which frees it when the machine goes.
    void* platform = nullptr;
    void (*releasePlatform)(SimMachine& m) = nullptr;

    // A DOS screen that lives elsewhere during the run (the emulated PC's video memory):
    // copies it into the machine's cells, counting a change in screenChanges, before the
    // screen is looked at for a moment.
    void (*refreshDosScreen)(void* context) = nullptr;
    void* refreshContext = nullptr;

    // The program run in progress (sim/run sets these for the time of the program). While
    // inRun, a fate that falls due or a budget used up ends the run, and so does a platform's
    // SimEndRun: each leaves it by endRun(runContext), which does not return (it jumps back to
    // where the run called the program).
    bool inRun = false;
    void (*endRun)(void* runContext) = nullptr;
    void* runContext = nullptr;
};

// ---------------------------------------------------------------------------------------
// Power and the current machine (running a program on the machine: sim/run/run.h)

// Powers the machine on if it is not yet (flash built from config), or boots it again after
// its fate (off, cold boot, watchdog): the EC restarts from its flash, the fate is running
// again, the screens are cleared. The first power-on finds the EC running whatever the flash
// holds; a later one leaves the machine off for good (m.bricked) when the EC cannot start
// (SimFlashBootable). A run calls it as needed.
void SimPowerOn(SimMachine& m);
void SimBoot(SimMachine& m);

// A program run on the machine (sim/run), as the board sees it. Before the program: powers the
// machine on, or boots it after its fate, copies the EC knobs into the model and starts m.run
// and the screen's moments afresh.
void SimBoardRunStarts(SimMachine& m);
// After the program, however it ended: the screen as the program drew it last is looked at for
// the moments still due, then the machine runs on - the EC takes what it was last sent (when
// the program returned), and a power request that the program outlived takes effect.
void SimBoardRunEnds(SimMachine& m);

// Copies the EC knobs of m.config into the model now (the runs do it at their start); for
// tests that drive the ports directly between config changes.
void SimSyncConfig(SimMachine& m);

// The machine the hosted platform acts on; null outside a run unless set by hand (unit tests
// of the platform may set it).
SimMachine* SimCurrent();
void SimSetCurrent(SimMachine* m);

// ---------------------------------------------------------------------------------------
// Reading the machine (sim/board/readouts.cpp)

// DOS screen row (1-25) as the 80 raw code-page-437 bytes, as UTF-8, and its attributes.
std::string SimDosRowBytes(const SimMachine& m, int row);
std::string SimDosRowText(const SimMachine& m, int row);
std::vector<uint8_t> SimDosRowAttributes(const SimMachine& m, int row);
uint8_t SimDosCharAt(const SimMachine& m, int column, int row);
uint8_t SimDosAttributeAt(const SimMachine& m, int column, int row);
// The whole screen: 25 rows of UTF-8 text, then 25 rows of 80 attribute bytes in hex.
std::string SimDosScreenDump(const SimMachine& m);

// What a UEFI console cell shows: a control character as '?', half a surrogate pair as U+FFFD.
uint32_t SimUefiShownCode(char16_t code);
// The screen's cells as they stand: the DOS screen, or the UEFI console's rows.
SimScreenCells SimDosCells(const SimMachine& m);
SimScreenCells SimUefiCells(const SimMachine& m);

// The UEFI console: everything written, in order, as UTF-8 (OutputString texts only).
std::string SimUefiText(const SimMachine& m);
// A row (0-based) of the UEFI console cells as UTF-8.
std::string SimUefiRowText(const SimMachine& m, int row);

// Trace queries.
std::vector<uint8_t> SimBytesWritten(const SimMachine& m, uint16_t port);
uint64_t SimReadCount(const SimMachine& m, uint16_t port); // reads, merged ones counted
std::vector<SimTraceEntry> SimEcEvents(const SimMachine& m, SimEcEventKind kind);
// Bytes written to the EC in order as "C:xx" (command port) / "D:xx" (data port) tokens
// separated by blanks, e.g. "C:80 D:10" - with `port` 0 for every interface, else only the
// interface whose command port is `port`. maxTokens caps the output (0: all).
std::string SimEcStream(const SimMachine& m, uint16_t commandPort = 0, size_t maxTokens = 0);
// One line per port access, "R 66 00" / "W 62 dc" (16/32-bit: "W16 cfc 3321"), merged reads
// expanded; EC and host events as "# ..." lines when withEvents.
void SimWriteTrace(const SimMachine& m, std::FILE* out, bool withEvents);

// Flash files.
bool SimLoadFile(const std::string& path, std::vector<uint8_t>* bytes);
bool SimSaveFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Helpers.
std::vector<uint8_t> SimDefaultPartId(uint32_t flashKb);
// The chip erase time of a part of this size: 400, 600, 700 and 800 ms for 64 to 256 KB.
uint32_t SimDefaultChipEraseMicroseconds(uint32_t flashKb);
// The busy time of a chip erase on this notebook: chipEraseMicroseconds, or with
// kSimChipEraseBySize its timing profile's figure for the part's size.
uint32_t SimChipEraseMicroseconds(const SimConfig& config);
// The part timing profile (--part-timing): the chip erase by the part's size, the sector erase
// and the page program take the profile's figures; every other knob stays.
void SimSetPartTiming(SimConfig& config, SimPartTiming profile);
uint16_t SimDosKeyFor(char c); // BIOS INT 16h result for a typed character
std::string SimFateName(SimFate fate);
std::string SimRunEndName(SimRunEnd end);
std::string SimUtf8(const std::u16string& text);
std::u16string SimUtf16(const std::string& utf8);
std::string SimCp437ToUtf8(uint8_t c);
uint32_t SimCp437ToUnicode(uint8_t c);
// Appends one code point in UTF-8.
void SimAppendUtf8(std::string* out, uint32_t c);
// The names in a host directory (no "." or ".."), sorted; empty when it cannot be read.
std::vector<std::string> SimListDirectory(const std::string& hostPath);

// The machine options of a command line (--flash-size, --fault, ...): sim/run/options.h.
