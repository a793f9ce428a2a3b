// The sums of docs/tarvik15.md "How long a run can take", one term per part of the run. Every
// figure is an access count (times the port cost) or a fixed wait of the program; nothing here
// is measured from a run. The program's own bounds are its constants, named as it names them.
#include "tools/fault-campaign/dos_bounds.h"

#include "dos/ec/ec_commands.h"
#include "dos/ec/ec_flash.h"
#include "dos/ec/ec_identity.h"
#include "dos/updater/flash_run.h"

namespace {

using tarvik15::kEcCommandBusyPolls;
using tarvik15::kEcDataBusyPolls;
using tarvik15::kEcReplyPolls;

constexpr uint64_t kMs = 1000;
constexpr uint64_t kSecond = 1000 * kMs;
// W: a handshake that times out: its busy (or reply) polls, the one that ends them and the
// access itself. Command, data and reply bytes are bounded alike.
static_assert(kEcDataBusyPolls == kEcCommandBusyPolls && kEcReplyPolls == kEcCommandBusyPolls,
              "one W for every handshake");
constexpr uint64_t kTimedOut = kEcCommandBusyPolls + 2; // 30,002
// T: a programming byte the EC does not take: its seconds on the DOS clock, which the clock's
// steps stretch by up to one more.
constexpr uint64_t kClockWait = (tarvik15::kEcProgramByteSeconds + 1) * kSecond;
// T with the DOS clock stopped: the poll cap, and the poll that ends it.
constexpr uint64_t kClockStoppedPolls = tarvik15::kEcProgramBytePolls + 1;
constexpr uint64_t kCommandTimedOut = 5 * kTimedOut; // a 5-byte command whose bytes all time out
constexpr uint64_t kPageBytes = 256;                 // the part's page
// The first flash command byte that an EC gone for good does not take waits this many polls
// 1 ms apart beyond its W; once it has, the later ones wait their W only.
constexpr uint64_t kWorkWaitPolls = tarvik15::kEcWorkWaitMs;
// What an absent EC's 0xFF (OBF set) makes the program read away: 64 bytes before each of the
// three identity commands, a bank and 64 before the first erase; two accesses each.
constexpr uint64_t kAbsentDrainAccesses =
    2 * (3 * tarvik15::kEcOwedReplyBytes + tarvik15::kEcOwedFlashBytes);
// The identity: three commands (0x93, 0x92, 0x80) and their replies, read up to the texts'
// length each and the chip number's one byte.
constexpr uint64_t kIdentityCommands = 3;
constexpr uint64_t kIdentityReplyReads = 2 * tarvik15::kEcTextLength + 1; // 33
// The chip number's address goes out by the slow data write, which waits out its 1 ms polls.
constexpr uint64_t kSlowWritePolls = tarvik15::kEcSlowBusyPolls + 1; // 20,001
constexpr uint64_t kBankBytes = 2 * tarvik15::kFlashBufferBytes;
// A bank read back by a ready EC: 03 and the bank, then its bytes; two accesses each.
constexpr uint64_t kBankReadAccesses = 2 * (2 + kBankBytes); // 131,076
// The 8042: a reply wait, an input-buffer wait that runs out, a command that waits out its
// busy polls, and the tries at starting a device.
constexpr uint64_t kKbcReplyPolls = tarvik15::kKbcReplyPolls;
constexpr uint64_t kKbcInputPolls =
    (uint64_t)tarvik15::kKbcInputRounds * tarvik15::kKbcInputPollsPerRound; // 150,000
constexpr uint64_t kKbcCommandPolls = tarvik15::kKbcCommandBusyPolls + 1;   // 20,001
constexpr uint64_t kKbcAttempts = tarvik15::kKbcAttempts;
// Passes of a run: the first and kRetriesAllowed more.
constexpr uint32_t kPassesMost = tarvik15::kRetriesAllowed + 1;
// The run's own waits: the 8042 settling, the flush rounds' steps and flash mode's settling
// before and after 0xDC on the way in, the wait after 0xFE on the way out.
constexpr uint64_t kFlashModeWaits =
    (tarvik15::kKbcSettleMs + 2 * tarvik15::kFlushRounds * tarvik15::kFlushStepMs +
     2 * tarvik15::kFlashModeSettleMs + tarvik15::kLeaveFlashModeMs) *
    kMs; // 620 ms
constexpr uint64_t kToolNotice = tarvik15::kToolNoticeMs * kMs;
// The pause before the first pass, after each failed one and after the erase of /e.
constexpr uint64_t kPassPause = tarvik15::kPassPauseMs * kMs;
constexpr uint64_t kCountdownStep = tarvik15::kCountdownStepMs * kMs;
constexpr uint64_t kPowerOffWait = tarvik15::kPowerOffWaitMs * kMs;

bool IsStuckInFlashMode(const SimFaults& f) {
    return f.stopAfterDataBytes >= 0 || f.resetAtDataByte != 0 || f.stallAtByte != 0;
}

} // namespace

DosEcFaultClass DosFaultClass(const DosBoundInputs& b) {
    const SimFaults& f = b.faults;
    if (f.ecAbsent || f.absentPair == 1) {
        return DosEcAbsent;
    }
    if (f.ibfStuck) {
        return DosEcStuck;
    }
    if (f.obfNever) {
        return DosEcObfNever;
    }
    if (IsStuckInFlashMode(f)) {
        return DosEcStops;
    }
    return DosEcReady;
}

uint32_t DosFailedPasses(const DosBoundInputs& b) {
    const SimFaults& f = b.faults;
    if (f.flipBitAddress >= 0 && f.flipBitTimes != 0) {
        return f.flipBitTimes < kPassesMost ? f.flipBitTimes : kPassesMost;
    }
    bool breaksPasses = f.flipBitAddress >= 0 || f.eraseNoop || f.stuckSector >= 0 ||
                        f.loseDataByte != 0 || f.readFlipAddress >= 0 || f.dropReplyByte != 0 ||
                        f.dupReplyByte != 0 || f.strayAtByte != 0;
    return breaksPasses || DosFaultClass(b) != DosEcReady ? kPassesMost : 0;
}

uint64_t DosWorstCaseMicroseconds(const DosBoundInputs& b) {
    const uint64_t c = b.portMicroseconds;
    const uint64_t W = kTimedOut * c;
    const uint64_t kbcPoll = kMs + c; // one 1 ms-paced poll of a slow wait
    const SimFaults& f = b.faults;
    DosEcFaultClass cls = DosFaultClass(b);
    bool replyMayMiss = cls == DosEcObfNever || f.dropReplyByte != 0;

    // S: the few accesses and 1 ms steps of a ready EC's AC question, identity and 8042.
    uint64_t total = 1000 * c + 20 * kMs;
    if (!b.skipAcCheck && cls != DosEcReady && cls != DosEcStops) {
        return total + 3 * W; // no answer to the AC question: status 2
    }
    const uint64_t slowChipRead = kSlowWritePolls * kbcPoll;
    // A flash command byte the EC does not take: the first such one waits for its work.
    if (cls == DosEcAbsent || cls == DosEcStuck || cls == DosEcStops) {
        total += kWorkWaitPolls * kbcPoll;
    }
    // A doubled or unasked byte is read away before the next erase or read, and the read that
    // finds nothing more behind it waits its W.
    uint64_t extraBytes = (f.dupReplyByte != 0 ? 1 : 0) + (f.strayAtByte != 0 ? 1 : 0);
    total += extraBytes * (W + 2 * c);
    switch (cls) {
    case DosEcAbsent:
        total += kIdentityCommands * W + slowChipRead + kAbsentDrainAccesses * c;
        break;
    case DosEcStuck:
        total += (kIdentityCommands + kIdentityReplyReads) * W + slowChipRead;
        break;
    case DosEcObfNever:
        total += kIdentityReplyReads * W;
        break;
    default:
        total += replyMayMiss ? 2 * W : 0;
        break;
    }
    if (f.stallAtByte != 0) {
        total += f.stallMicroseconds;
    }
    if (f.keyboardSilent || f.auxSilent || cls == DosEcObfNever) {
        total += 8 * kKbcReplyPolls * kbcPoll; // 8 x 10,000 reply polls
    }
    // An 8042 that takes nothing: its first wait runs out, every later one polls once.
    if (f.kbcIbfStuck || f.absentPair == 0) {
        total += kKbcInputPolls * kbcPoll + 20 * c;
    }

    // Endings before flash mode: a buffer refused, the image that cannot be opened or read.
    uint32_t buffers = 2 * (b.mode128K ? tarvik15::kFlashBuffersMax : 2); // image and read-back
    if ((b.failAllocationAt != 0 && b.failAllocationAt <= buffers + 1) || b.volumeFaults.open ||
        b.volumeFaults.read) {
        return total + 120 * kMs;
    }

    // The run's own waits: to flash mode and after 0xFE, the tool notice; the pause before
    // the first pass and after each failed one.
    uint32_t failed = b.readOut || b.eraseOnly ? 0 : DosFailedPasses(b);
    total += kFlashModeWaits + (b.runTool ? kToolNotice : 0);
    if (!b.readOut && !b.eraseOnly) {
        total += (1 + failed) * kPassPause;
    }
    bool ecAnswers = cls == DosEcReady || cls == DosEcObfNever;
    total += ecAnswers ? 0 : 2 * W; // 0xDC and 0xFE

    // The flash commands, by the column of the EC's fault.
    uint64_t banks = b.mode128K ? 2 : 1;
    uint64_t commandBytes = 7 * banks + (b.signatureLast ? 1 : 0);
    uint64_t ready = 2 * (commandBytes + 2 * banks * kBankBytes);
    uint64_t programming = 2 * (5 * banks + (b.signatureLast ? 1 : 0) + banks * kBankBytes);
    uint64_t pageTime = banks * kBankBytes / kPageBytes * (b.pageProgramMicroseconds + c);
    uint64_t T = f.dosClockStops ? kClockStoppedPolls * c : kClockWait;
    uint64_t eraseUs = b.chipEraseMicroseconds;
    uint64_t erase = ecAnswers ? 10 * c : kCommandTimedOut * c;
    uint64_t attempt = 0;
    switch (cls) {
    case DosEcReady:
        attempt = ready * c + pageTime + (replyMayMiss ? (2 * banks - 1) * W : 0);
        break;
    case DosEcObfNever:
        attempt = ready * c + pageTime + (2 * banks - 1) * W;
        break;
    case DosEcAbsent:
    case DosEcStuck:
        attempt = kCommandTimedOut * c + T;
        break;
    case DosEcStops: {
        uint64_t whole = ready + (2 * banks - 1) * kTimedOut;
        attempt = (whole > programming ? whole : programming) * c + T + pageTime;
        break;
    }
    }
    // A bank read back: 03, the bank and 65,536 bytes; an EC that does not present them costs
    // a timed-out byte, one that does not take the command two.
    // Each byte the EC does not present costs a whole W instead of its two accesses.
    uint64_t missed = cls == DosEcReady && !replyMayMiss          ? 0
                      : cls == DosEcReady || cls == DosEcObfNever ? 1
                                                                  : 2;
    uint64_t readBank = (kBankReadAccesses + missed * (kTimedOut - 2)) * c;
    if (b.readOut) {
        // Read until two reads agree: two, or three when the first two differ, with a status
        // read between; an EC that gave up on the first is not read again.
        total += ecAnswers && cls != DosEcObfNever ? 3 * kBankReadAccesses * c + 2 * W : readBank;
    } else if (b.eraseOnly) {
        // The pause after the erase, then the read-back of every bank against 0xFF.
        total += erase + kPassPause + banks * readBank;
        if (eraseUs > kPassPause) {
            total += (eraseUs - kPassPause) * (kMs + c) / kMs; // waited for in 1 ms steps
        }
    } else {
        uint32_t attempts = failed < kPassesMost ? failed + 1 : kPassesMost;
        total += (1 + failed) * erase + attempts * attempt;
        // An erase's busy time runs during the pause that follows it; what is left of it is
        // waited for in 1 ms steps.
        if (eraseUs > kPassPause) {
            total += (1 + failed) * (eraseUs - kPassPause) * (kMs + c) / kMs;
        }
    }

    // A flash left without firmware the EC can start from (the last failed pass's erase, /e,
    // an EC that reset on a half-written flash) leaves a dead EC after 0xFE, its 8042 with it:
    // 0xAE waits out 20,001 polls, the three tries to start the keyboard then poll once each.
    bool deadAfterFe =
        b.eraseOnly || (!b.readOut && failed >= kPassesMost) || f.resetAtDataByte != 0;
    if (deadAfterFe) {
        total += kKbcCommandPolls * kbcPoll + kKbcAttempts * c;
    }
    bool powerRequest = b.power != DosPowerStay;
    if (powerRequest) {
        uint64_t seconds =
            b.countdownSeconds == 0 ? tarvik15::kCountdownDefault : b.countdownSeconds;
        total += seconds * kCountdownStep + kPowerOffWait;
        // The run ends when the EC switches the machine off, 2.35 s after 0x95; the program's
        // wait after 0x95 runs inside that.
        total += 2350 * kMs - kPowerOffWait;
        if (deadAfterFe || !ecAnswers) {
            total += (b.power == DosPowerColdBoot ? 4 : 1) * W; // 0x97 0x00 0x03, 0x95
        }
    }
    return total;
}
