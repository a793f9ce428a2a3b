// The sums of docs/tarvik15.md "How long a run can take", one term per part of the run. Every
// figure is an access count (times the port cost) or a fixed wait of the program; nothing here
// is measured from a run.
#include "tools/fault-campaign/dos_bounds.h"

namespace {

const uint64_t kMs = 1000;
const uint64_t kSecond = 1000 * kMs;
const uint64_t kTimedOut = 30002;             // W: a handshake that times out
const uint64_t kClockWait = 16 * kSecond;     // T: a programming byte the EC does not take
const uint64_t kClockStoppedPolls = 20000001; // T with the DOS clock stopped: the poll cap
const uint64_t kCommandTimedOut = 150010;     // a 5-byte command whose bytes all time out
const uint64_t kPageBytes = 256;
// The first flash command byte that an EC gone for good does not take waits this many polls
// 1 ms apart beyond its W; once it has, the later ones wait their W only.
const uint64_t kWorkWaitPolls = 15000;
// What an absent EC's 0xFF (OBF set) makes the program read away: 64 bytes before each of the
// three identity commands, a bank and 64 before the first erase; two accesses each.
const uint64_t kAbsentDrainAccesses = 2 * (3 * 64 + 65536 + 64);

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
        return f.flipBitTimes < 11 ? f.flipBitTimes : 11;
    }
    bool breaksPasses = f.flipBitAddress >= 0 || f.eraseNoop || f.stuckSector >= 0 ||
                        f.loseDataByte != 0 || f.readFlipAddress >= 0 || f.dropReplyByte != 0 ||
                        f.dupReplyByte != 0 || f.strayAtByte != 0;
    return breaksPasses || DosFaultClass(b) != DosEcReady ? 11 : 0;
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
    const uint64_t slowChipRead = 20001 * kbcPoll;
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
        total += 3 * W + slowChipRead + kAbsentDrainAccesses * c;
        break;
    case DosEcStuck:
        total += 36 * W + slowChipRead;
        break;
    case DosEcObfNever:
        total += 33 * W;
        break;
    default:
        total += replyMayMiss ? 2 * W : 0;
        break;
    }
    if (f.stallAtByte != 0) {
        total += f.stallMicroseconds;
    }
    if (f.keyboardSilent || f.auxSilent || cls == DosEcObfNever) {
        total += 80000 * kbcPoll; // 8 x 10,000 reply polls
    }
    // An 8042 that takes nothing: its first wait runs out, every later one polls once.
    if (f.kbcIbfStuck || f.absentPair == 0) {
        total += 150000 * kbcPoll + 20 * c;
    }

    // Endings before flash mode: a buffer refused, the image that cannot be opened or read.
    uint32_t buffers = b.mode128K ? 8 : 4;
    if ((b.failAllocationAt != 0 && b.failAllocationAt <= buffers + 1) || b.volumeFaults.open ||
        b.volumeFaults.read) {
        return total + 120 * kMs;
    }

    // The run's own waits: 100 + 20 + 200 + 200 ms to flash mode, 100 ms after 0xFE, 500 ms
    // for the tool notice; 1 s before the first pass and after each failed one.
    uint32_t failed = b.readOut || b.eraseOnly ? 0 : DosFailedPasses(b);
    total += 620 * kMs + (b.runTool ? 500 * kMs : 0);
    if (!b.readOut && !b.eraseOnly) {
        total += (1 + failed) * kSecond;
    }
    bool ecAnswers = cls == DosEcReady || cls == DosEcObfNever;
    total += ecAnswers ? 0 : 2 * W; // 0xDC and 0xFE

    // The flash commands, by the column of the EC's fault.
    uint64_t banks = b.mode128K ? 2 : 1;
    uint64_t commandBytes = 7 * banks + (b.signatureLast ? 1 : 0);
    uint64_t ready = 2 * (commandBytes + 2 * banks * 65536);
    uint64_t programming = 2 * (5 * banks + (b.signatureLast ? 1 : 0) + banks * 65536);
    uint64_t pageTime = banks * 65536 / kPageBytes * (b.pageProgramMicroseconds + c);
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
    uint64_t readBank = (cls == DosEcReady && !replyMayMiss          ? 131076
                         : cls == DosEcReady || cls == DosEcObfNever ? 161076
                                                                     : 191076) *
                        c;
    if (b.readOut) {
        // Read until two reads agree: two, or three when the first two differ, with a status
        // read between; an EC that gave up on the first is not read again.
        total += ecAnswers && cls != DosEcObfNever ? 3 * 131076 * c + 2 * W : readBank;
    } else if (b.eraseOnly) {
        // The second after the erase, then the read-back of every bank against 0xFF.
        total += erase + kSecond + banks * readBank;
        if (eraseUs > kSecond) {
            total += (eraseUs - kSecond) * (kMs + c) / kMs; // waited for in 1 ms steps
        }
    } else {
        uint32_t attempts = failed < 11 ? failed + 1 : 11;
        total += (1 + failed) * erase + attempts * attempt;
        // An erase's busy time runs during the second that follows it; what is left of it is
        // waited for in 1 ms steps.
        if (eraseUs > kSecond) {
            total += (1 + failed) * (eraseUs - kSecond) * (kMs + c) / kMs;
        }
    }

    // A flash left without firmware the EC can start from (the last failed pass's erase, /e,
    // an EC that reset on a half-written flash) leaves a dead EC after 0xFE, its 8042 with it:
    // 0xAE waits out 20,001 polls, the three tries to start the keyboard then poll once each.
    bool deadAfterFe = b.eraseOnly || (!b.readOut && failed >= 11) || f.resetAtDataByte != 0;
    if (deadAfterFe) {
        total += 20001 * kbcPoll + 3 * c;
    }
    bool powerRequest = b.power != DosPowerStay;
    if (powerRequest) {
        uint64_t seconds = b.countdownSeconds == 0 ? 5 : b.countdownSeconds;
        total += (seconds + 1) * kSecond;
        // The run ends when the EC switches the machine off, 2.35 s after 0x95; the program's
        // last second runs inside that.
        total += 2350 * kMs - kSecond;
        if (deadAfterFe || !ecAnswers) {
            total += (b.power == DosPowerColdBoot ? 4 : 1) * W; // 0x97 0x00 0x03, 0x95
        }
    }
    return total;
}
