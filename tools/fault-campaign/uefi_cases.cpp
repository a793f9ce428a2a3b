// The uefi program's flows and their checks in the fault campaign.
//
// A flow is a command line of tarvik64 on a notebook laid out for it: the part size, the image
// and the programming pass the EC asks for, the flash it holds before (old firmware in every
// byte, so that an erase or a write that misses a byte shows), the files on FS0:. The faults
// are tarvik-sim's own knobs, applied by the parser tarvik-sim uses. Each run is judged on
// what it claimed, what the flash and the files hold afterwards, how long it took against the
// worst case docs/tarvik64.md computes for it, what it left open, allocated or changed on the
// console, and the state it left the EC in.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/uefi_entry.h"
#include "sim/run/options.h"
#include "tools/fault-campaign/campaign.h"
#include "tools/fault-campaign/dump.h"
#include "tools/fault-campaign/uefi_flows.h"
#include "uefi/ecflash/ec_commands.h"
#include "uefi/ecflash/flash_ops.h"
#include "uefi/ecflash/rom_read.h"
#include "uefi/updater/power.h"
#include "uefi/updater/update.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// ---- The worst case of a run ------------------------------------------------------------------

// The figures of docs/tarvik64.md, "Worst cases" (one operation) and "Whole runs: the worst case
// for each EC fault" (their sum), evaluated for a flow's layout, its power action and the EC's
// pace. Counts are port accesses; the fixed stalls and the EC's own work are microseconds.
// Each operation has at most one wait that runs out (P + 1 status reads), after which its
// handshakes read the status once; so whatever the fault, an operation costs at most P, two
// accesses per handshake, its drains (65,536 reads of two accesses each, or one wait of P when
// nothing is pending), and the time the EC spends erasing or programming while it holds IBF.
// The program's bounds are its constants, named as tarvik64 names them.
constexpr uint64_t kP = tarvik64::kEcPollLimit; // status reads of one wait
// One drain that reads a whole block's worth: it stops after the most the EC can owe.
constexpr uint64_t kDrain = 2 * (uint64_t)tarvik64::kEcOwedBytesLimit;
// The chip erase's waits for 0xF8 on a 192 or 256 KB part: kEraseDoneWaits of the limit's
// reads and the one that ends each.
constexpr uint64_t kF8Waits =
    tarvik64::kEraseDoneWaits * ((uint64_t)tarvik64::kEcEraseDonePollLimit + 1);
// The fixed wait of the chip erase on a 64 or 128 KB part: its steps of 15 ms.
constexpr uint64_t kSmallEraseUs =
    (uint64_t)tarvik64::kEraseSteps * tarvik64::kEraseStepMicroseconds;
// Sectors the /g erase sends: every one below the reserved area.
constexpr uint64_t kSectors = tarvik64::kFlashReservedStart / tarvik64::kFlashSectorBytes;
// Its wait after each.
constexpr uint64_t kSectorStallUs = tarvik64::kSectorEraseMicroseconds;
// A working EC's start-up (its stale reads wait out P each), and the faults'.
constexpr uint64_t kStartupReady = 200114;
constexpr uint64_t kStartupAbsent = 2000096;
constexpr uint64_t kStartupObfNever = 3700079;
constexpr uint64_t kStartupIbfStuck = 5700059; // every one of its 57 waits runs out
constexpr uint64_t kBlock = tarvik64::kFlashBlockBytes;
constexpr uint64_t kPagesPerBlock = kBlock / tarvik64::kFlashPageBytes;
// The waits by time for the EC's own work, once a handshake's polls have run out: one status
// read per step of stall, up to each limit.
constexpr uint64_t kWorkStepUs = tarvik64::kEcWorkStepMicroseconds;
constexpr uint64_t kChipEraseLimitUs = tarvik64::kEcChipEraseLimitMicroseconds;
constexpr uint64_t kSmallEraseLeftUs = kChipEraseLimitUs - kSmallEraseUs; // for the blank check
constexpr uint64_t kSectorEraseLimitUs = tarvik64::kEcSectorEraseLimitMicroseconds;
constexpr uint64_t kPageProgramLimitUs = tarvik64::kEcPageProgramLimitMicroseconds;
// Before each attempt after the first.
constexpr uint64_t kAwayLimitUs = tarvik64::kEcAwayLimitMicroseconds;
// Attempts of a flash run at the most.
constexpr int kFlashAttempts = tarvik64::kFlashAttempts;
// The read-out: a byte of a block already lost waits this many status reads, and the one
// that ends them.
constexpr uint64_t kLostBytePolls = tarvik64::kEcLostBlockPollLimit + 1;
constexpr uint64_t kOneSecond = 1000000;
// With /v a power-off request goes out already at this many seconds left.
constexpr uint64_t kVproEarlySeconds = tarvik64::kVproEarlySeconds;

// What a fault does to the start-up, and how many attempts it can make the flash run take.
struct FaultShape {
    uint64_t startup = kStartupReady;
    int attempts = 1;           // 1 when nothing makes an attempt fail, else up to five
    uint64_t stallUs = 0;       // a stall of the EC, once
    uint64_t extraWaits = 0;    // waits a stream fault can make run out outside the operations
    bool silent = false;        // the EC takes nothing on the flash pair: it never erases or
                                // programs, so none of its work time comes in
    bool portsShowByte = false; // the flash pair reads 0xFF: OBF looks set, so every drain
                                // reads a block's worth
    bool reportsNoSize = false; // the start-up's size report never arrives: a 64 KB part
    // An IBF wait of an operation can run out of its polls (bytes not taken for longer than
    // P): it then waits on by time, once per operation, up to that operation's limit.
    bool workWaits = false;
    // The chip erase's 0xF8 can stay away past the four waits: the erase waits on by time.
    bool eraseWaits = false;
};

FaultShape ShapeOf(const SimConfig& c) {
    FaultShape s;
    const SimFaults& f = c.faults;
    bool pairSilent = f.absentPair == 1; // the ACPI pair carries the start-up
    if (f.ibfStuck || pairSilent) {
        s.startup = kStartupIbfStuck;
    } else if (f.obfNever) {
        s.startup = kStartupObfNever;
    } else if (f.ecAbsent) {
        s.startup = kStartupAbsent;
    }
    s.silent = f.ecAbsent || f.ibfStuck || pairSilent;
    s.portsShowByte = f.ecAbsent || pairSilent;
    if (s.portsShowByte) {
        // Each identity query's drain reads a block's worth instead of one byte.
        s.startup += 2 * (kDrain - 2);
    }
    s.reportsNoSize = s.silent;
    bool failsEvery = f.ecAbsent || f.ibfStuck || f.obfNever || f.stopAfterDataBytes >= 0 ||
                      f.eraseNoop || f.noF8 || f.stuckSector >= 0 || f.absentPair >= 0 ||
                      f.resetAtDataByte != 0 || f.loseDataByte != 0 || f.dropReplyByte != 0 ||
                      f.dupReplyByte != 0 || f.strayAtByte != 0 || f.f8Prefix != 0 ||
                      f.readFlipAddress >= 0 || f.f8AfterPolls != 0 || c.failAllocationAt != 0;
    if (f.flipBitAddress >= 0) {
        s.attempts = f.flipBitTimes == 0
                         ? kFlashAttempts
                         : (int)std::min<uint32_t>(kFlashAttempts, f.flipBitTimes + 1);
    }
    if (failsEvery) {
        s.attempts = kFlashAttempts;
    }
    // A byte dropped, doubled or put unasked in the start-up's or the identity's replies can
    // make each of the reads that follow it on that interface wait out once.
    if (f.dropReplyByte != 0 || f.dupReplyByte != 0 || f.strayAtByte != 0) {
        s.extraWaits = 4;
    }
    s.workWaits = s.silent || f.stopAfterDataBytes >= 0 || f.resetAtDataByte != 0 ||
                  f.stallAtByte != 0 || f.dropReplyByte != 0 || f.dupReplyByte != 0 ||
                  f.strayAtByte != 0;
    s.eraseWaits = !s.silent &&
                   (s.workWaits || f.noF8 || f.obfNever || f.f8AfterPolls != 0 || f.f8Prefix != 0);
    if (f.stallAtByte != 0) {
        s.stallUs = f.stallMicroseconds;
        s.extraWaits = std::max<uint64_t>(s.extraWaits, 1);
        // A stall longer than one wait loses the bytes the program sends meanwhile: that
        // attempt fails. The next waits for the EC, which may still hold a read command and
        // take that attempt's erase command for its block number: it fails too, and the third
        // finds the EC working again.
        if (f.stallMicroseconds > kP * c.portAccessMicroseconds) {
            s.attempts = std::max(s.attempts, 3);
        }
    }
    return s;
}

struct Bound {
    uint64_t accesses = 0;
    uint64_t microseconds = 0; // stalls and the EC's own work
    uint64_t Total(uint64_t portUs) const { return accesses * portUs + microseconds; }
};

// Blocks a layout reads in its blank check (the part as FlashIdentify leaves it), and
// programs and verifies.
uint32_t SizeCode(const UefiFlow& flow) {
    uint32_t imageBlocks = (flow.imageBytes + kBlock - 1) / kBlock;
    uint32_t part = flow.flashKb / 64;
    if (flow.flashKb == 128) {
        part = 1; // reported as 64 KB, taken as 128 KB by an image of two blocks
    }
    return imageBlocks == 2 ? 2 : part;
}

// One wait by time of up to `us`: its stall, a status read per step and the one before, and
// up to a block's worth of bytes the EC places meanwhile, each read away.
Bound WorkWait(uint64_t us) {
    return {us / kWorkStepUs + 1 + kDrain, us};
}

void Add(Bound* to, const Bound& b) {
    to->accesses += b.accesses;
    to->microseconds += b.microseconds;
}

Bound FlashRunBound(const UefiFlow& flow, const SimConfig& c, const FaultShape& s) {
    Bound b;
    uint64_t portUs = c.portAccessMicroseconds;
    uint32_t code = SizeCode(flow);
    uint64_t length = flow.reserve() ? tarvik64::kFlashReservedStart : flow.imageBytes;
    uint64_t blocks = (length + kBlock - 1) / kBlock;
    uint64_t pages = blocks * kPagesPerBlock;
    uint64_t pageUs =
        c.pageProgramMicroseconds + tarvik64::kFlashPageBytes * (uint64_t)c.byteProgramMicroseconds;
    bool large = code >= 3;
    uint64_t chipEraseUs = SimChipEraseMicroseconds(c);

    if (s.silent) {
        pageUs = 0;
    }
    Bound erase;
    if (flow.reserve()) {
        erase.accesses = kP + 2 * 4 * kSectors;
        erase.microseconds = kSectors * kSectorStallUs;
        if (!s.silent && c.sectorEraseMicroseconds > kSectorStallUs) {
            erase.microseconds += kSectors * (c.sectorEraseMicroseconds - kSectorStallUs);
        }
    } else if (large) {
        erase.accesses = kP + 2 * 5 + kF8Waits;
        // An erase that outlasts the four waits is waited for by time, up to its limit.
        if (s.eraseWaits) {
            Add(&erase, WorkWait(kChipEraseLimitUs));
        } else if (!s.silent && chipEraseUs > kF8Waits * portUs) {
            Add(&erase, WorkWait(std::min<uint64_t>(chipEraseUs, kChipEraseLimitUs)));
        }
    } else {
        erase.accesses = kP + 2 * 5;
        erase.microseconds = kSmallEraseUs;
        if (!s.silent && chipEraseUs > kSmallEraseUs) {
            erase.microseconds += chipEraseUs - kSmallEraseUs;
        }
    }
    uint64_t blankH = 2 * code + kBlock * code;
    // The drains before and after the blocks: a block's worth each on ports that always show a
    // byte, else one wait that finds nothing (or, once a wait has run out, one read).
    Bound blank{kP + 2 * blankH + (s.portsShowByte ? 2 * kDrain : kP), 0};
    uint64_t passH = 5 * blocks + blocks * kBlock + (flow.f0Reply != 0 ? 1 : 0);
    Bound pass{kP + 2 * passH, pages * pageUs};
    uint64_t verifyH = 2 * blocks + blocks * kBlock;
    Bound verify{kP + 2 * verifyH + (s.portsShowByte ? kDrain : 0), 0};

    // A handshake that runs out of polls waits on by time, once per operation: before each
    // attempt after the first for an EC away, in the sector erase for each sector, in the
    // blank check for the erase before it, in a pass and the verify after it for a page.
    // A working EC slower than the polls: its time is counted above, the waits by time add
    // their status reads.
    uint64_t sectorUs = c.sectorEraseMicroseconds;
    if (!s.silent && sectorUs > kP * portUs && flow.reserve()) {
        erase.accesses += kSectors * (sectorUs / kWorkStepUs + 1) + 2 * kSectors;
        blank.accesses += sectorUs / kWorkStepUs + 1;
    }
    if (!s.silent && !large && !flow.reserve() && chipEraseUs > kSmallEraseUs) {
        blank.accesses += chipEraseUs / kWorkStepUs + 1;
    }
    if (s.workWaits) {
        if (flow.reserve()) {
            Add(&erase, WorkWait(kSectorEraseLimitUs));
        }
        if (!s.silent) {
            Add(&blank, WorkWait(flow.reserve() ? kSectorEraseLimitUs
                                 : large        ? 0
                                                : kSmallEraseLeftUs));
        }
        Add(&pass, WorkWait(kPageProgramLimitUs));
        if (!s.silent) {
            Add(&verify, WorkWait(kPageProgramLimitUs));
        }
    }

    // Flash access (0xDE, 0xDC, 0xF0 and its reply) and the identification.
    b.accesses += 4 * (kP + 2) + kP + 2 * 5;
    for (int i = 0; i < s.attempts; i++) {
        b.accesses += erase.accesses + blank.accesses + pass.accesses + verify.accesses;
        b.microseconds +=
            erase.microseconds + blank.microseconds + pass.microseconds + verify.microseconds;
        if (i > 0 && s.workWaits) {
            Add(&b, WorkWait(kAwayLimitUs));
        }
    }
    if (s.attempts == kFlashAttempts) {
        // the final chip erase: always the chip erase, also on the /g path
        Bound finalErase;
        finalErase.accesses = large ? kP + 2 * 5 + kF8Waits : kP + 2 * 5;
        finalErase.microseconds = large ? 0 : kSmallEraseUs;
        if (large && s.eraseWaits) {
            Add(&finalErase, WorkWait(kChipEraseLimitUs));
        } else if (large && !s.silent && chipEraseUs > kF8Waits * portUs) {
            Add(&finalErase, WorkWait(std::min<uint64_t>(chipEraseUs, kChipEraseLimitUs)));
        }
        b.accesses += finalErase.accesses;
        b.microseconds += finalErase.microseconds;
    }
    (void)portUs;
    return b;
}

// The power action: its stalls, and each power byte after at most P status reads.
Bound PowerBound(const UefiFlow& flow) {
    Bound b;
    uint64_t byteCost = kP + 2;
    switch (flow.power) {
    case UefiPowerStay:
        b.accesses = byteCost; // 0xFE
        return b;
    case UefiPowerColdBoot:
        b.accesses = 4 * byteCost; // 0xFE, 0x97 0x00 n
        break;
    case UefiPowerWatchdog:
        b.accesses = 3 * byteCost; // 0xFC n, and 0xFE when the machine is still on at the end
        break;
    case UefiPowerShutdown:
        b.accesses = byteCost;
        break;
    }
    uint64_t n = flow.seconds;
    uint64_t requests = 3;
    uint64_t stallSeconds = n + 4;
    if (flow.vpro()) {
        requests += n >= kVproEarlySeconds ? 2 : 1;
        stallSeconds += 1;
    }
    b.accesses += requests * byteCost;
    b.microseconds = stallSeconds * kOneSecond;
    return b;
}

// The read-out: flash access; per block at most three reads (the second checks the first, a
// third comes when they differ or one was out of step), each the command and its number, the
// first byte with the full limit, 65,535 reads of at most 64 polls once the read is lost and the
// drain of what the EC still sends after the block (at most 65,536 reads of at most 64 polls);
// and 0xFE.
Bound ReadoutBound(const UefiFlow& flow) {
    uint64_t blocks = flow.flashKb / 64;
    if (flow.flashKb == 128) {
        blocks = 1;
    }
    const uint64_t perRead =
        3 * (kP + 1) + (kBlock - 1) * kLostBytePolls + tarvik64::kEcOwedBytesLimit * kLostBytePolls;
    Bound b;
    b.accesses = 3 * (kP + 1) + blocks * 3 * perRead;
    return b;
}

uint64_t BoundMicroseconds(const UefiFlow& flow, const SimConfig& c) {
    FaultShape s = ShapeOf(c);
    Bound b;
    b.accesses = s.startup + s.extraWaits * (kP + 1);
    switch (flow.kind) {
    case UefiFlowFlash: {
        // An EC that gives no size report stands for a 64 KB part: an image of more than two
        // blocks, or /g, is refused before flash access.
        uint32_t imageBlocks = (flow.imageBytes + kBlock - 1) / kBlock;
        if (s.reportsNoSize && (imageBlocks > 2 || flow.reserve())) {
            break;
        }
        Bound run = FlashRunBound(flow, c, s);
        Bound power = PowerBound(flow);
        b.accesses += run.accesses + power.accesses;
        b.microseconds += run.microseconds + power.microseconds;
        break;
    }
    case UefiFlowReadout:
        b.accesses += ReadoutBound(flow).accesses;
        break;
    case UefiFlowBurnInSetup:
        // six one-second stalls of the countdown, four power bytes
        b.accesses += 4 * (kP + 2);
        b.microseconds += 6000000;
        break;
    }
    b.microseconds += s.stallUs;
    return b.Total(c.portAccessMicroseconds);
}

// ---- The notebook of a flow -----------------------------------------------------------------

// Every byte tells its offset apart from its neighbours; the project's markers in the first
// kilobyte, so that the EC starts from it.
std::vector<uint8_t> PatternImage(uint32_t size, uint8_t salt) {
    std::vector<uint8_t> image(size);
    for (uint32_t i = 0; i < size; i++) {
        image[i] = (uint8_t)(i * 7 + 3 + (i >> 8) + salt);
    }
    const std::string project = "PRJ:NB15A$";
    for (size_t i = 0; i < project.size() && 0x100 + i < size; i++) {
        image[0x100 + i] = (uint8_t)project[i];
    }
    return image;
}

// Old firmware in every byte of the part, startable.
std::vector<uint8_t> OldFlash(uint32_t kb) {
    std::vector<uint8_t> flash((size_t)kb * 1024);
    for (size_t i = 0; i < flash.size(); i++) {
        flash[i] = (uint8_t)(0x5A ^ (i >> 4));
    }
    const std::string project = "PRJ:NB15A$";
    std::copy(project.begin(), project.end(), flash.begin() + 0x100);
    return flash;
}

std::string HostPath(const std::string& root, const std::string& name) {
    std::string path = root + "/" + name;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

void MakeDirectories(const std::string& root) {
    std::string command = "mkdir -p '" + root + "/EFI/TOOLS' '" + root + "/EFI/BOOT'";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "fault-campaign: cannot make %s\n", root.c_str());
    }
}

void RemoveTree(const std::string& root) {
    std::string command = "rm -rf '" + root + "'";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "fault-campaign: cannot remove %s\n", root.c_str());
    }
}

std::string FileText(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!SimLoadFile(path, &bytes)) {
        return "(missing)";
    }
    return std::string(bytes.begin(), bytes.end());
}

std::string Script(const std::string& copy, const std::string& image) {
    return "FS0:\ncd \\EFI\\BOOT\ncp -q " + copy + " StartUp.NSH\ncd \\EFI\\TOOLS\ntarvik64 " +
           image + " /ad /c5 /v /br \r\n";
}

std::string Describe(const SimMachine& m) {
    switch (m.run.end) {
    case SimEndReturned:
        return "exit " + std::to_string(m.run.exitCode);
    case SimEndMachineOff:
        return m.ec.fate == SimFateColdBoot        ? "cold boot"
               : m.ec.fate == SimFateWatchdogReset ? "watchdog reset"
                                                   : "machine off";
    case SimEndPortBudget:
    case SimEndTimeBudget:
        return "budget";
    case SimEndKeysDry:
        return "keys dry";
    case SimEndHang:
        return "hang";
    case SimEndFault:
        return "fault";
    case SimEndBricked:
        return "bricked";
    default:
        return "not run";
    }
}

void AddProblem(CampaignOutcome* out, const std::string& problem) {
    out->problem += (out->problem.empty() ? "" : "; ") + problem;
}

// The verify's last word on the console: the attempt that ended the run.
bool LastVerifyPassed(const std::string& text) {
    size_t good = text.rfind("Verfied success");
    size_t bad = text.rfind("Verfied fail");
    return good != std::string::npos && (bad == std::string::npos || bad < good);
}

// The program's run, with the moment it returned: a power request it outlived takes the
// machine's clock on to its fate afterwards, which is no part of the run's time.
struct ProgramRun {
    SimMachine* m;
    std::vector<std::u16string> storage;
    std::vector<char16_t*> argv;
    uint64_t returnedAt = 0;
};

int RunProgram(void* context) {
    ProgramRun* run = static_cast<ProgramRun*>(context);
    int code = ShellAppMain(run->storage.size(), run->argv.data());
    run->returnedAt = run->m->now;
    return code;
}

} // namespace

uint64_t UefiRunProgram(SimMachine& m, const std::vector<std::string>& args) {
    ProgramRun run;
    run.m = &m;
    for (const std::string& a : args) {
        run.storage.push_back(SimUtf16(a));
    }
    for (std::u16string& a : run.storage) {
        run.argv.push_back(&a[0]);
    }
    run.argv.push_back(nullptr);
    SimRunCustom(m, RunProgram, &run);
    return m.run.end == SimEndReturned ? run.returnedAt : m.now;
}

uint64_t UefiBoundMicroseconds(const UefiFlow& flow, const SimConfig& config) {
    return BoundMicroseconds(flow, config);
}

bool UefiPrepareCase(const CampaignCase& c, const UefiFlow& flow, const std::string& root,
                     SimMachine* m, std::vector<std::string>* args, std::string* error) {
    SimConfig& config = m->config;
    config.flashKb = flow.flashKb;
    config.f0Reply = flow.f0Reply;
    config.flashContents = OldFlash(flow.flashKb);
    config.volumes.push_back({root, {}});
    config.traceCapacity = 0;
    config.portAccessMicroseconds = flow.portUs;
    MakeDirectories(root);
    if (flow.imageBytes != 0 &&
        !SimSaveFile(HostPath(root, "EFI/TOOLS/NEW.BIN"), PatternImage(flow.imageBytes, 0))) {
        *error = "cannot write the image";
        return false;
    }
    if (flow.kind == UefiFlowBurnInSetup) {
        SimSaveFile(HostPath(root, "EFI/TOOLS/B.BIN"), PatternImage(65536, 0x40));
    }
    if (flow.counter()) {
        SimSaveFile(HostPath(root, "EFI/BOOT/FlashTimes.TXT"), {'4', '1'});
    }
    for (const std::string& fault : c.faults) {
        if (!SimApplyFault(config, fault, error)) {
            return false;
        }
    }
    *args = {"tarvik64", flow.kind == UefiFlowBurnInSetup ? "A.BIN" : "NEW.BIN"};
    std::istringstream words(flow.options);
    std::string word;
    while (words >> word) {
        args->push_back(word);
    }
    return true;
}

void UefiJudgeCase(const UefiFlow& flow, const SimMachine& m, uint64_t endedAt,
                   const std::string& root, bool mustUpdate, CampaignOutcome* out) {
    const SimConfig& config = m.config;
    std::string text = SimUefiText(m);
    out->ending = Describe(m);
    out->virtualSeconds = (double)(endedAt - m.run.startTime) / 1e6;
    out->boundSeconds = (double)UefiBoundMicroseconds(flow, config) / 1e6;
    bool returned = m.run.end == SimEndReturned;
    bool powerEnd = m.run.end == SimEndMachineOff;
    out->hung = !returned && !powerEnd;
    out->overTime = out->virtualSeconds > out->boundSeconds;

    // What the flash must hold after a good flash, and what it held before.
    std::vector<uint8_t> before = OldFlash(flow.flashKb);
    std::vector<uint8_t> expected = before;
    if (flow.kind == UefiFlowFlash) {
        std::vector<uint8_t> image = PatternImage(flow.imageBytes, 0);
        uint32_t length = flow.reserve() ? 0x2F800 : flow.imageBytes;
        uint32_t erasedTo = flow.reserve() ? 0x2F800 : (uint32_t)expected.size();
        std::fill(expected.begin(), expected.begin() + erasedTo, 0xFF);
        for (uint32_t i = 0; i < length && i < image.size(); i++) {
            expected[i] = image[i];
        }
    }
    bool erased = std::all_of(m.flash.begin(), m.flash.end(), [](uint8_t b) { return b == 0xFF; });

    switch (flow.kind) {
    case UefiFlowFlash: {
        bool verified = LastVerifyPassed(text);
        out->claimedSuccess = verified && ((returned && m.run.exitCode == 0) || powerEnd);
        if (returned && m.run.exitCode == 0 && !verified) {
            AddProblem(out, "exit 0 without a verify that passed");
            out->claimedSuccess = true;
        }
        out->imageHeld = m.flash == expected;
        if (flow.counter()) {
            // The counter counts this run: 41 becomes 42, unless the console says it could not.
            std::string counter = FileText(HostPath(root, "EFI/BOOT/FlashTimes.TXT"));
            bool saysFailed = Contains(text, "FlashTimes.TXT") &&
                              (Contains(text, "Can't") || Contains(text, "Can not"));
            bool counted = Contains(text, "second(s) ..... (42)");
            if (counted && !saysFailed && counter != "42") {
                AddProblem(out, "the countdown shows count 42, FlashTimes.TXT holds " + counter);
                out->falseSuccess = true;
            }
            if (counter != "42" && counter != "41" && counter != "(missing)") {
                AddProblem(out,
                           "FlashTimes.TXT holds neither the old nor the new count: " + counter);
            }
        }
        break;
    }
    case UefiFlowReadout: {
        std::vector<std::string> names = SimListDirectory(HostPath(root, "EFI/TOOLS"));
        std::string dump;
        for (const std::string& n : names) {
            if (n.rfind("ECRom", 0) == 0) {
                dump = n;
            }
        }
        std::vector<uint8_t> file;
        bool have = !dump.empty() && SimLoadFile(HostPath(root, "EFI/TOOLS/" + dump), &file);
        bool saysFailed = Contains(text, "no copy of the flash") || Contains(text, "Can't") ||
                          Contains(text, "Can not");
        out->claimedSuccess = returned && Contains(text, "Waitting to write data") && !saysFailed;
        out->imageHeld = have && file == m.flash;
        break;
    }
    case UefiFlowBurnInSetup: {
        std::string boot = HostPath(root, "EFI/BOOT/");
        bool restarted = Contains(text, "Wait a moment again about 0~4 seconds.");
        out->claimedSuccess = restarted;
        std::string first = Script("ecBurnIn2ND.NSH", "A.BIN");
        out->imageHeld = FileText(boot + "StartUp.NSH") == first &&
                         FileText(boot + "ecBurnIn1st.NSH") == first &&
                         FileText(boot + "ecBurnIn2nd.NSH") == Script("ecBurnIn1ST.NSH", "B.BIN") &&
                         FileText(boot + "FlashTimes.TXT") == "0";
        break;
    }
    }
    out->falseSuccess = out->falseSuccess || (out->claimedSuccess && !out->imageHeld);

    // Leaks: whatever the run left open or allocated, and the console as the program must
    // leave it when it returns (the cursor shown; white on black, the set-up's green apart).
    out->leaks = (int)(m.run.filesLeftOpen + m.run.blocksLeftAllocated);
    if (returned) {
        uint8_t attribute = flow.kind == UefiFlowBurnInSetup && out->claimedSuccess ? 0x02 : 0x0F;
        if (!m.uefiCursorVisible) {
            out->leaks++;
            AddProblem(out, "the cursor is left hidden");
        }
        if (m.uefiAttribute != attribute) {
            out->leaks++;
            char note[64];
            std::snprintf(note, sizeof note, "the console is left in colours %02X",
                          m.uefiAttribute);
            AddProblem(out, note);
        }
    }
    if (m.run.filesLeftOpen != 0) {
        AddProblem(out, std::to_string(m.run.filesLeftOpen) + " files left open");
    }
    if (m.run.blocksLeftAllocated != 0) {
        AddProblem(out, std::to_string(m.run.blocksLeftAllocated) + " pools left allocated");
    }

    // The EC's state: normal operation (the image after a good flash, the old firmware after a
    // run that did not flash), the flash erased after the final failure (as far as the EC
    // erased it: then a dead EC after 0xFE, by the model), or an EC the fault silenced, which
    // takes nothing and so keeps whatever it had.
    const SimFaults& f = config.faults;
    bool silenced = f.ecAbsent || f.ibfStuck || f.absentPair >= 0 || f.stopAfterDataBytes >= 0 ||
                    f.obfNever || f.resetAtDataByte != 0;
    bool erasedAsFarAsItCould =
        erased || f.eraseNoop || (f.stuckSector >= 0 && [&] {
            uint32_t sector = (uint32_t)f.stuckSector & ~1023u;
            for (uint32_t i = 0; i < m.flash.size(); i++) {
                if ((i < sector || i >= sector + 1024) && m.flash[i] != 0xFF) {
                    return false;
                }
            }
            return true;
        }());
    std::string state;
    if (m.ec.flashMode && !silenced) {
        state = "left in flash mode";
    } else if (m.flash == before) {
        state = "untouched";
    } else if (m.flash == expected && flow.kind == UefiFlowFlash) {
        state = m.ec.dead ? "image, ec dead" : "normal";
    } else if (erasedAsFarAsItCould && !out->claimedSuccess &&
               ((returned && m.run.exitCode == 3) || powerEnd)) {
        state = erased ? "flash erased" : "erased as far as the ec erased";
    } else if (silenced && (!returned || m.run.exitCode != 0)) {
        // An EC that reset itself partway through a write is out of flash mode and takes the
        // later flash bytes as unknown commands, so the flash stays as the reset left it.
        state = f.resetAtDataByte != 0 ? "as its reset left it" : "as the silent ec kept it";
    }
    out->stateStated = !state.empty() && state != "left in flash mode" && state != "image, ec dead";
    if (state.empty()) {
        state = erased ? "erased" : "flash changed";
    }
    if (m.ec.dead && !Contains(state, "dead")) {
        state += ", ec dead";
    }
    out->ecState = state;
    if (!out->stateStated) {
        AddProblem(out, "the EC is left " + state);
    }
    out->ecDead = m.ec.dead || m.bricked;
    if (mustUpdate) {
        // A part or a stream fault that a working notebook can meet: the update must be done.
        out->updateFailed = !(out->claimedSuccess && out->imageHeld && !out->ecDead);
        if (out->updateFailed) {
            AddProblem(out, "the update did not survive: " + out->ending + ", EC " + state);
        }
    }
    if (out->falseSuccess) {
        AddProblem(out, "success claimed, but " + std::string(flow.kind == UefiFlowReadout
                                                                  ? "the file is not the flash"
                                                              : flow.kind == UefiFlowBurnInSetup
                                                                  ? "the files are wrong"
                                                                  : "the flash is not the image"));
    }
    if (out->hung) {
        AddProblem(out, "the run did not end by itself: " + m.run.failure);
    }
    if (out->overTime) {
        AddProblem(out, "over its bound");
    }
}

bool RunUefiCase(const CampaignCase& c, const std::string& runner, CampaignOutcome* out) {
    out->runner = runner;
    const UefiFlow* flow = FindUefiFlow(c.flow);
    if (flow == nullptr) {
        out->problem = "no such flow of the uefi program: " + c.flow;
        return true;
    }
    if (runner == "qemu") {
        return RunUefiCaseInQemu(c, *flow, out);
    }
    if (runner != "host") {
        return false;
    }
    char pattern[] = "/tmp/fault-campaign-uefi.XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        out->problem = "cannot make a temporary directory";
        return true;
    }
    std::string root = pattern;
    SimMachine m;
    std::vector<std::string> args;
    std::string error;
    if (!UefiPrepareCase(c, *flow, root, &m, &args, &error)) {
        out->problem = "bad case: " + error;
        RemoveTree(root);
        return true;
    }
    // A run that outlives its bound by far ends as over its bound, not by the notebook's
    // day-long budget.
    uint64_t bound = UefiBoundMicroseconds(*flow, m.config);
    m.config.maxVirtualMicroseconds = 2 * bound + 10000000;
    std::string dump = CampaignCaseDumpDir(c);
    if (!dump.empty()) {
        m.config.traceCapacity = 20000000; // as the QEMU runner's reference run keeps it
    }
    uint64_t endedAt = UefiRunProgram(m, args);
    UefiJudgeCase(*flow, m, endedAt, root, c.mustUpdate, out);
    if (!dump.empty()) {
        DumpHostRun(dump, m, false, root);
    }
    RemoveTree(root);
    return true;
}
