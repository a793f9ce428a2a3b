// The simulated embedded controller: its four host interfaces, its 256 bytes of EC RAM, its
// SPI flash (NOR rules) and the command state machine that answers the two updaters, plus the
// 8042 keyboard controller that shares the 0x60/0x64 interface. Freestanding: no standard
// library and no heap, so that the same model can be linked into a UEFI binary. The flash
// storage is provided by the caller.
//
// The model is passive: the owner calls SimEcRead / SimEcWrite for every access to one of the
// ports the EC decodes, passing the current virtual time in microseconds; everything that
// depends on time (the latency before the EC takes a byte, an erase in progress, a pending
// power-off) is evaluated at those calls.
#pragma once
#include "platform/types.h"

enum {
    kSimEcInterfaces = 4,    // 0x60/0x64, 0x62/0x66, 0x68/0x6C, 0x6A/0x6E
    kSimEcAcpiInterface = 1, // 0x62/0x66: EC RAM and the power requests
    kSimEcKbcInterface = 0,  // 0x60/0x64, shared with the 8042
    kSimEcRamSize = 256,
    kSimEcReplyMax = 32,  // longest identity reply that can be configured
    kSimEcPartIdMax = 8,  // longest part identification reply
    kSimEcQueueSize = 64, // short replies waiting behind the data register
    kSimFlashBlock = 65536,
    kSimFlashSector = 1024,
    kSimFlashMax = 4 * 65536,
    // The machine runs on after the program returns: the EC's time to take what it was last
    // sent before the machine's state is looked at.
    kSimEcAfterReturnMicroseconds = 1000,
};

// Status bits of every host interface.
enum : uint8_t {
    kSimStatusObf = 0x01,
    kSimStatusIbf = 0x02,
    kSimStatusKbcSystem = 0x04, // 8042 system flag (0x64 only)
    kSimStatusKbcAux = 0x20,    // the byte in 0x60 came from the auxiliary device (0x64 only)
};

// The machine's fate, decided by the EC's power requests.
enum SimFate : uint8_t {
    SimFateRunning = 0,
    SimFateOff = 1,           // 0x95 without an armed power-on
    SimFateColdBoot = 2,      // 0x95 after 0x97 0x00 n: off, then on again after n seconds
    SimFateWatchdogReset = 3, // 0xFC n: the EC resets itself (and the board) after n seconds
};

// Events the model reports beside the raw port traffic. `port` is the interface's command
// port (0x64, 0x66, 0x6C, 0x6E), `a` and `b` as listed.
enum SimEcEventKind : uint8_t {
    SimEvNone = 0,
    SimEvCommand,         // a = command byte, b = parameter bytes packed p1<<24|p2<<16|p3<<8|p4
    SimEvCommandIgnored,  // a = command byte, b = SimEcIgnoreReason
    SimEvDataIgnored,     // a = data byte, b = SimEcIgnoreReason
    SimEvOverrun,         // a byte was written while IBF was set: a = lost byte, b = new byte
    SimEvRepliesDropped,  // a new command discarded unread reply bytes: a = how many
    SimEvRamRead,         // a = address, b = value answered
    SimEvRamWrite,        // a = address, b = value
    SimEvFlashSizeReport, // the start-up dialogue completed: a = value now at 0xF9
    SimEvIdentity,        // a = 0x92 or 0x93, b = reply length
    SimEvFlashPrepare,    // 0xDE
    SimEvFlashModeEnter,  // 0xDC
    SimEvFlashModeLeave,  // 0xFE (a = 0xFE) or 0xFC (a = 0xFC, b = seconds)
    SimEvF0Reply,         // a = reply byte, b = 1 if a byte was sent
    SimEvChipErase,       // a = first parameter (0xD8 DOS form, 0x00 UEFI form), b = 1 if erased
    SimEvEraseDone,       // the erase finished: a = 1 chip / 0 sector
    SimEvF8Sent,          // the completion byte of the chip erase was placed
    SimEvSectorErase,     // a = sector address, b = 1 if erased
    SimEvProgramOpen,     // a = first flash address, b = end address (exclusive); 0x02
    SimEvSignatureOpen,   // 0x06: a = 0, b = 1024
    SimEvProgramClose,    // a pass ended: a = first address, b = bytes programmed
    SimEvBitFlipped,      // the flip-bit fault hit: a = address, b = value programmed
    SimEvReadOpen,        // 0x03: a = block, b = first flash address
    SimEvPartId,          // 0x04: a = bytes answered
    SimEvStoppedTaking,   // the stop-after fault hit: a = data bytes taken
    SimEvPowerOnArmed,    // 0x97 0x00 n: a = n, b = 1 if 0x97 came on the data port
    SimEvPowerOff,        // 0x95: a = SimFate that follows, b = 1 if ignored (fault)
    SimEvWatchdog,        // 0xFC n: a = n
    SimEvKbcCommand,      // 8042 command: a = byte (0xAD, 0xAE, 0xD4)
    SimEvKeyboardByte,    // byte for the keyboard: a = byte, b = 1 if it answered 0xFA
    SimEvAuxByte,         // byte for the auxiliary device: a = byte, b = 1 if it answered 0xFA
    SimEvEcDead,          // the EC did not start from its flash: a = SimEcDeathCause
    SimEvFaultHit,        // a stream fault acted: a = SimEcFaultKind, b = address or count
};

enum SimEcFaultKind : uint8_t {
    SimFaultDropReply = 1,   // b = reply byte number
    SimFaultDupReply = 2,    // b = reply byte number
    SimFaultLoseData = 3,    // b = flash address not programmed
    SimFaultReadFlip = 4,    // b = flash address answered flipped
    SimFaultStuckSector = 5, // b = sector address kept
    SimFaultReset = 6,       // b = programming bytes taken
    SimFaultStall = 7,       // b = bytes taken
    SimFaultStray = 8,       // b = bytes taken
};

// Why the EC restarted from a flash it cannot start from.
enum SimEcDeathCause : uint8_t {
    SimDeathNone = 0,
    SimDeathFlashModeLeft = 1, // 0xFE or 0xFC: back to the firmware in the flash
    SimDeathBoot = 2,          // a power-on after off, cold boot or watchdog reset
    SimDeathReset = 3,         // the EC reset itself (a fault), partway through a write
};

enum SimEcIgnoreReason : uint8_t {
    SimIgnoreUnknown = 1,      // not a command of this EC
    SimIgnoreNotFlashMode = 2, // a flash command outside flash mode
    SimIgnoreFlashMode = 3,    // a normal-mode command while in flash mode
    SimIgnoreWrongPort = 4,    // RD_EC/WR_EC/0x95/0x97 away from 0x62/0x66, a parameter byte
                               // on the data port (the command is dropped)
    SimIgnoreNoPhase = 5,      // a data byte no command asked for
    SimIgnorePastEnd = 6,      // programming data past the end of the block or pass
    SimIgnoreStopped = 7,      // (not used for events: the EC no longer takes bytes)
    SimIgnoreBadParameter = 8, // a parameter byte other than the command allows (the command
                               // is dropped)
    SimIgnoreFault = 9,        // the ignore-97 / ignore-fc fault
};

struct SimEcEvent {
    SimEcEventKind kind;
    uint16_t port;
    uint32_t a;
    uint32_t b;
};
typedef void (*SimEcEventSink)(void* context, const SimEcEvent* event);

// Knobs of the EC. The owner may change them between accesses; they are read when needed.
struct SimEcConfig {
    uint8_t project[kSimEcReplyMax]; // bytes answered to 0x92, exactly ('$' included if any)
    uint8_t projectLength;
    uint8_t version[kSimEcReplyMax]; // bytes answered to 0x93
    uint8_t versionLength;
    uint8_t chipId;  // EC RAM 0xDE
    bool acPresent;  // EC RAM 0x10 bit 0
    int16_t f0Reply; // reply to 0xF0; -1: no reply
    uint8_t partId[kSimEcPartIdMax];
    uint8_t partIdLength; // bytes answered to 0x04
    uint8_t sizeReport;   // 0xF9 after the start-up dialogue: the size in its upper four bits

    // Host interface timing. The EC takes a written byte ibfLatencyMicroseconds after the
    // write, or earlier at the ibfLatencyPolls-th status read of that interface (0: status
    // reads do not hurry it); each reply byte reaches the data register obfLatencyPolls
    // status reads after the register became free.
    uint32_t ibfLatencyPolls;
    uint32_t ibfLatencyMicroseconds;
    uint32_t obfLatencyPolls;
    // A reply byte the host has read out is replaced by the next one at the host's next status
    // read, or obfRefillMicroseconds after the read (0: at once): a host that reads the data
    // port again without waiting for OBF reads the same byte.
    uint32_t obfRefillMicroseconds;
    uint32_t chipEraseMicroseconds;   // busy time of 0x01 (no byte is taken meanwhile)
    uint32_t sectorEraseMicroseconds; // busy time of 0x05
    // Programming: the EC is busy this long after each data byte it takes, and this long more
    // after the byte that fills a 256-byte page of the flash (the part's page program); no
    // byte is taken meanwhile, so IBF stays set for the host's next byte.
    uint32_t byteProgramMicroseconds;
    uint32_t pageProgramMicroseconds;
    uint32_t powerOffMicroseconds; // from 0x95 to the machine going off
    // 0xFC n resets the EC and the board n seconds and this long after it is taken.
    uint32_t watchdogOffsetMicroseconds;

    // What happens to reply bytes the host has not read when it sends the next command.
    // false (keep, as a real EC's firmware does): a byte in the data register stays until it
    // is read, and the EC places every byte it still owes on that interface (the rest of a
    // block or a reply, a due 0xF8) before it takes the next command, which waits in the
    // input register meanwhile. true (drop): the next command discards them and cancels a
    // due 0xF8 (a "replies dropped" event).
    bool dropReplies;

    // 8042: whether the keyboard / auxiliary device answer a byte with 0xFA.
    bool keyboardAnswers;
    bool auxAnswers;

    // Faults.
    bool ecAbsent;    // EC ports read 0xFF and take nothing (the 8042 stays)
    bool ibfStuck;    // IBF always set on 0x66, 0x6C, 0x6E; no byte ever taken there
    bool kbcIbfStuck; // the same on 0x64
    bool obfNever;    // OBF never shows (the bytes still reach the data register)
    // After this many programming data bytes nothing more is taken (0: not even the first
    // data byte of a pass); -1 off.
    int64_t stopAfterDataBytes;
    int64_t flipBitAddress; // flash address whose programmed value gets flipBitMask XORed; -1 off
    uint8_t flipBitMask;
    uint32_t flipBitTimes; // how many programmings of that address are hit; 0 = all
    bool eraseNoop;        // erase commands change nothing
    bool noF8;             // the chip erase never sends 0xF8
    uint32_t f8AfterPolls; // 0xF8 only after this many status polls after the erase ended
    bool ignorePowerOff;   // 0x95 does nothing
    // Stream faults. Reply bytes and programming data bytes are counted from 1 since the EC
    // started; 0 (or -1 for addresses and pairs) leaves a fault off.
    uint32_t dropReplyByte;     // this reply byte is never placed: the next one comes instead
    uint32_t dupReplyByte;      // this reply byte is placed twice
    uint32_t loseDataByte;      // this programming byte is taken but not programmed
    uint32_t f8Prefix;          // the erase confirmation comes as this many 0x00, then 0xF8
    int64_t stuckSector;        // the 1 KB sector holding this address keeps its bytes on erase
    int64_t readFlipAddress;    // the first read of this flash address answers bit 0 flipped
    bool ignoreArm;             // 0x97 arms nothing
    bool ignoreWatchdog;        // 0xFC is ignored: flash mode goes on, no reset
    int16_t absentPair;         // this interface (0-3) reads 0xFF and takes nothing
    uint32_t resetAtDataByte;   // the EC resets itself on taking this programming byte
    uint32_t stallAtByte;       // on taking this byte (any port, counted from 1) the EC stalls
    uint32_t stallMicroseconds; // ... this long, taking nothing, then goes on
    uint32_t strayAtByte;       // on taking this byte (any port, counted from 1) an unasked byte
    uint8_t strayValue;         // ... this one, lands in that interface's data register
};

enum SimEcBusyKind : uint8_t {
    SimBusyChipErase = 0,
    SimBusySectorErase = 1,
    SimBusyProgram = 2,
};

enum SimEcPhase : uint8_t {
    SimPhaseNone = 0,
    SimPhaseRamReadAddress,
    SimPhaseRamWriteAddress,
    SimPhaseRamWriteValue,
    SimPhaseProgram,      // 0x02 or 0x06 data
    SimPhasePowerZero,    // 0x97: waiting for 0x00
    SimPhasePowerSeconds, // 0x97 0x00: waiting for n
};

struct SimEcInterface {
    uint16_t dataPort;
    uint16_t commandPort;
    // Input register.
    bool ibf;
    bool inputIsCommand;
    uint8_t input;
    uint64_t inputTime;
    uint32_t pollsSinceInput;
    // Output: the data register and the replies waiting behind it.
    bool obf;
    bool auxByte;   // the byte in the data register came from the auxiliary device
    bool auxQueued; // ... and so does the one waiting in the queue (the 8042 holds one)
    uint8_t dataRegister;
    uint32_t pollsSinceFree;
    bool refillHeld; // the host read the register; the next byte waits for a poll or refillAt
    uint64_t refillAt;
    uint8_t queue[kSimEcQueueSize];
    uint8_t queueHead;
    uint8_t queueCount;
    uint32_t streamAddress; // a 0x03 read streams flash bytes after the queue
    uint32_t streamRemaining;
    // Command parser.
    uint8_t command;
    uint8_t params[4];
    uint8_t paramCount;
    uint8_t paramsNeeded;
    SimEcPhase phase;
    uint8_t ramAddress;
    uint8_t powerFromDataPort;
    uint32_t programStart;
    uint32_t programAddress;
    uint32_t programEnd;
    uint32_t programCount;
    // 8042 on this interface (interface 0 only).
    bool auxNext;
};

struct SimEc {
    SimEcConfig config;
    uint8_t* flash; // flashSize bytes, owned by the caller
    uint32_t flashSize;
    uint8_t ram[kSimEcRamSize];
    SimEcInterface ports[kSimEcInterfaces];
    bool flashMode;
    uint8_t flashInterface; // the interface whose 0xDC opened flash mode: it alone takes the
                            // flash commands, 0xF0, 0xFE and 0xFC meanwhile
    bool flashPrepared;
    uint8_t startupStep; // progress through 0xF9=0x20, 0xFA=0x02, 0xFB=0x00, 0xF8=0xB1
    uint64_t busyUntil;  // an erase or a programming in progress
    bool eraseChipBusy;
    uint8_t busyKind;   // SimEcBusyKind of the work in progress
    uint64_t busyEnded; // when the last work ended: a byte waiting for it is taken then
    bool f8Pending;
    uint8_t f8Interface;
    uint32_t f8Polls;
    uint64_t dataBytesTaken;   // programming data bytes, for the stop-after fault
    uint64_t replyBytesPlaced; // reply bytes placed or skipped, for the stream faults
    uint64_t bytesTaken;       // every byte taken, for the stall fault
    bool readFlipDone;
    bool stopped;
    uint32_t flipsDone;
    bool powerOnArmed;
    uint8_t powerOnSeconds;
    SimFate fate;
    uint64_t fateTime; // when the fate takes effect (virtual µs)
    // 8042
    bool kbcKeyboardEnabled; // 0xAD / 0xAE
    bool keyboardScanning;   // 0xF5 / 0xF4 to the keyboard
    bool auxReporting;       // 0xF5 / 0xF4 to the auxiliary device
    // A dead EC did not start from its flash: every port it decodes (the 8042's too) reads
    // 0xFF and takes nothing, and it cannot switch the machine on again.
    bool dead;
    uint8_t deathCause; // SimEcDeathCause
    // The flash has been erased or programmed since the notebook's first power-on: until then
    // the EC runs the firmware it came with, whatever the flash is set to hold.
    bool flashChanged;
    SimEcEventSink sink;
    void* sinkContext;
};

// Sets the EC to its power-on state over `flash` (flashSize bytes, kept as they are), running
// whatever the flash holds: the notebook's first power-on, with the firmware it came with.
void SimEcPowerOn(SimEc* ec, uint8_t* flash, uint32_t flashSize);
// The same for every later start (after off, a cold boot, a watchdog reset): once its flash has
// been changed the EC runs only if SimFlashBootable, else it is dead (SimEvEcDead, cause
// SimDeathBoot). flashChanged carries over.
void SimEcBoot(SimEc* ec, uint8_t* flash, uint32_t flashSize);
// Whether the EC can start from this flash: its first kilobyte is not all erased and the
// firmware's project marker "PRJ:" occurs somewhere in it.
bool SimFlashBootable(const uint8_t* flash, uint32_t flashSize);
// True when `port` is one of the ports the EC (or the 8042 in it) decodes.
bool SimEcDecodes(uint16_t port);
uint8_t SimEcRead(SimEc* ec, uint16_t port, uint64_t now);
void SimEcWrite(SimEc* ec, uint16_t port, uint8_t value, uint64_t now);
// Lets time-driven work happen without an access (the end of an erase).
void SimEcAdvance(SimEc* ec, uint64_t now);

// The NOR rules, also used by tools that prepare flash contents.
void SimFlashErase(uint8_t* flash, uint32_t start, uint32_t count);
void SimFlashProgram(uint8_t* flash, uint32_t address, uint8_t value);
