// bench-uefi: what tarvik64's flash operations cost against a ready simulated EC.
//
// Port accesses per payload byte of the write, update, blank check and verify loops over a
// 256 KB part, from the port trace: every status read counts towards the data access that
// follows it, and the payload is the image data sent and the block bytes read (not the command
// bytes, not the drains). The protocol needs two accesses per byte, a status read and a data
// access. The whole operation's accesses, commands and drains included, are shown beside it.
//
// Then a full 256 KB update by the whole program in virtual time against the protocol's lower
// bound: two accesses for every byte exchanged with the EC, plus the program's fixed waits
// (its stalls, and the waits that by design run out when the EC has nothing to send); and the
// host wall time the simulated update took.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <functional>
#include <vector>

#include "sim/machine.h"
#include "uefi/ecflash/ec_commands.h"
#include "uefi/ecflash/ec_port.h"
#include "uefi/ecflash/flash_ops.h"
#include "uefi/updater/options.h"

namespace {

using namespace tarvik64;

const double kLimit = 2.00;
const uint32_t kPartBytes = 4 * kFlashBlockBytes;

// Firmware-like bytes; the image carries the project marker the EC needs to start from it.
std::vector<uint8_t> MakeImage(uint32_t size, uint32_t seed = 12345) {
    std::vector<uint8_t> image(size);
    uint32_t x = seed;
    for (uint8_t& b : image) {
        x = x * 1103515245u + 12345u;
        b = (uint8_t)(x >> 16);
    }
    const char marker[] = "PRJ:NB15A$";
    for (size_t i = 0; marker[i] != '\0' && 0x100 + i < size; i++) {
        image[0x100 + i] = (uint8_t)marker[i];
    }
    return image;
}

struct Cost {
    uint64_t accesses = 0;
    uint64_t microseconds = 0;
    uint64_t payloadBytes = 0;
    uint64_t payloadAccesses = 0;
};

// Runs `body` as a program run on `m`, after opening flash access on the ACPI pair.
struct Run {
    const std::function<void(SimMachine&)>* body;
    SimMachine* m;
};

int RunBody(void* context) {
    Run* run = static_cast<Run*>(context);
    gOptions = UpdateOptions();
    gOptions.romSizeCode = 4;
    SelectPortPair(1);
    EcWriteCommand(kEcCommandFlashEntry1);
    EcWriteCommand(kEcCommandFlashEntry2);
    (*run->body)(*run->m);
    return 0;
}

void RunOnMachine(SimMachine& m, const std::function<void(SimMachine&)>& body) {
    Run run = {&body, &m};
    SimRunCustom(m, RunBody, &run);
}

Cost Measure(SimMachine& m, const std::function<void()>& operation) {
    uint64_t a0 = m.run.portAccesses;
    uint64_t t0 = m.now;
    operation();
    Cost c;
    c.accesses = m.run.portAccesses - a0;
    c.microseconds = m.now - t0;
    return c;
}

// A ready EC: it erases and programs as fast as the bytes come. The notebook's default part
// holds IBF after every 256-byte page and takes its real time to erase; the whole update is
// also shown on that part, beside the ready one.
void MakeReady(SimConfig& c) {
    c.chipEraseMicroseconds = 0;
    c.sectorEraseMicroseconds = 0;
    c.pageProgramMicroseconds = 0;
    c.byteProgramMicroseconds = 0;
}

void Configure(SimMachine& m, const std::vector<uint8_t>& flash, bool trace) {
    m.config.flashKb = kPartBytes / 1024;
    m.config.flashContents = flash;
    if (!trace) {
        m.config.traceCapacity = 0; // the figures come from the counters
    }
}

// The payload part of an operation's trace. A data write is payload; a data read is payload
// when it is one of the first `readsPerBlock` reads after a block's read command (0x03 and
// its block number), the rest are the drains'.
void CountPayload(const SimMachine& m, uint32_t readsPerBlock, Cost* cost) {
    const uint16_t status = kAcpiEcCommandPort;
    const uint16_t data = kAcpiEcDataPort;
    uint64_t statusReads = 0;
    bool blockNumberNext = false;
    uint32_t blockReads = 0;
    for (const SimTraceEntry& e : m.trace) {
        if (e.kind == SimTraceRead && e.port == status) {
            statusReads += e.count;
        } else if (e.kind == SimTraceWrite && e.port == status) {
            if (blockNumberNext) {
                blockReads = readsPerBlock; // the block's bytes follow its number
                blockNumberNext = false;
            } else {
                blockNumberNext = e.value == kEcCommandReadBlock;
            }
            statusReads = 0;
        } else if (e.kind == SimTraceWrite && e.port == data) {
            cost->payloadBytes++;
            cost->payloadAccesses += statusReads + 1;
            statusReads = 0;
        } else if (e.kind == SimTraceRead && e.port == data) {
            for (uint32_t i = 0; i < e.count; i++) {
                if (blockReads > 0) {
                    blockReads--;
                    cost->payloadBytes++;
                    cost->payloadAccesses += statusReads + 1;
                }
                statusReads = 0;
            }
        }
    }
}

enum Loop { kWrite, kUpdate, kBlankCheck, kVerify, kLoops };
const char* const kLoopNames[kLoops] = {"write", "update", "blank check", "verify"};

// One operation over the whole part, on a flash that already holds what it reads.
Cost LoopCost(Loop loop, const std::vector<uint8_t>& image) {
    SimMachine m;
    std::vector<uint8_t> flash(kPartBytes, kFlashErasedByte);
    if (loop == kVerify) {
        flash = image;
    }
    Configure(m, flash, true);
    MakeReady(m.config);
    uint32_t length = kPartBytes;
    Cost cost;
    size_t traceStart = 0;
    RunOnMachine(m, [&](SimMachine& mm) {
        traceStart = mm.trace.size();
        cost = Measure(mm, [&] {
            switch (loop) {
            case kWrite:
                FlashWrite(image.data(), length, length);
                break;
            case kUpdate:
                FlashUpdate(image.data(), length, length);
                break;
            case kBlankCheck:
                FlashBlankCheck(false);
                break;
            case kVerify:
                FlashVerify(image.data(), length, length);
                break;
            default:
                break;
            }
        });
    });
    m.trace.erase(m.trace.begin(), m.trace.begin() + traceStart);
    CountPayload(m, kFlashBlockBytes, &cost);
    return cost;
}

// A full update of the 256 KB part by the whole program, "tarvik64 NEW.BIN /y /p": start-up,
// flash access, identify, one attempt (chip erase, blank check, write or update, verify), the
// end of flash access. The figures come from the run's trace: the bytes exchanged with the EC,
// the program's own stalls, and the waits that ran their full 100,000 reads, which the
// protocol's sequence ends with when nothing is pending (the stale-byte reads before the two
// identity queries, the drains).
struct UpdateFigures {
    int code = -1;
    bool flashIsImage = false;
    uint64_t microseconds = 0;
    uint64_t ecBytes = 0;  // bytes written to the EC's ports and reply bytes read
    uint64_t stalls = 0;   // microseconds
    uint64_t timeOuts = 0; // waits of exactly the poll limit
    double wallSeconds = 0;
};

UpdateFigures FullUpdate(bool update, const std::vector<uint8_t>& image, bool trace, bool ready) {
    SimMachine m;
    Configure(m, MakeImage(kPartBytes, 777), trace); // other firmware in the flash
    if (ready) {
        MakeReady(m.config);
    }
    m.config.f0Reply = update ? 1 : 0;
    char directory[] = "/tmp/bench-uefi-XXXXXX";
    if (mkdtemp(directory) == nullptr) {
        return UpdateFigures();
    }
    std::string path = std::string(directory) + "/NEW.BIN";
    SimSaveFile(path, image);
    m.config.volumes.push_back({directory, {}});
    m.config.cwd = "FS0:\\";
    UpdateFigures f;
    auto start = std::chrono::steady_clock::now();
    f.code = SimRunUefi(m, {"tarvik64", "NEW.BIN", "/y", "/p"});
    f.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::remove(path.c_str());
    rmdir(directory);
    f.microseconds = m.now - m.run.startTime;
    f.flashIsImage = m.flash == image;
    for (const SimTraceEntry& e : m.trace) {
        bool ecPort = SimEcDecodes(e.port);
        if (e.kind == SimTraceWrite && ecPort) {
            f.ecBytes++;
        } else if (e.kind == SimTraceRead && ecPort) {
            bool status = e.port == kAcpiEcCommandPort;
            if (!status) {
                f.ecBytes += e.count;
            } else if (e.count == kEcPollLimit) {
                f.timeOuts++;
            }
        } else if (e.kind == SimTraceHost && e.event == SimHostDelay) {
            f.stalls += e.value;
        }
    }
    return f;
}

} // namespace

int main() {
    SimMachine defaults;
    const SimConfig& c = defaults.config;
    uint64_t port = c.portAccessMicroseconds;
    std::printf("bench-uefi: tarvik64's flash operations, ready simulated EC (%llu us per port "
                "access, no erase or programming busy time)\n",
                (unsigned long long)port);

    std::vector<uint8_t> image = MakeImage(kPartBytes);
    bool within = true;
    for (int loop = 0; loop < kLoops; loop++) {
        Cost cost = LoopCost((Loop)loop, image);
        double perByte =
            cost.payloadBytes == 0 ? 0.0 : (double)cost.payloadAccesses / (double)cost.payloadBytes;
        bool ok = cost.payloadBytes > 0 && perByte <= kLimit;
        within = within && ok;
        std::printf("  %-12s %6llu payload bytes, %7llu accesses: %.2f per byte (limit %.2f)%s; "
                    "whole operation %7llu accesses, %.6f s\n",
                    kLoopNames[loop], (unsigned long long)cost.payloadBytes,
                    (unsigned long long)cost.payloadAccesses, perByte, kLimit,
                    ok ? "" : "  OVER THE LIMIT", (unsigned long long)cost.accesses,
                    cost.microseconds / 1e6);
    }

    for (bool update : {false, true}) {
        const char* pass = update ? "update" : "write";
        UpdateFigures f = FullUpdate(update, image, true, true);
        UpdateFigures untraced = FullUpdate(update, image, false, true);
        UpdateFigures realPart = FullUpdate(update, image, false, false);
        if (f.code != 0 || !f.flashIsImage || untraced.code != 0 || realPart.code != 0 ||
            !realPart.flashIsImage) {
            std::fprintf(stderr, "bench-uefi: the 256 KB %s run did not complete (code %d)\n", pass,
                         f.code);
            return 1;
        }
        uint64_t waits = f.stalls + f.timeOuts * (uint64_t)kEcPollLimit * port;
        uint64_t bound = 2 * f.ecBytes * port + waits;
        std::printf(
            "  tarvik64 NEW.BIN /y /p, 256 KB image and part, %s pass: virtual time %.6f s; "
            "lower bound %.6f s (2 accesses x %llu bytes + the program's stalls %.6f s + "
            "%llu waits that run out when nothing is pending, %.6f s); %.4f of the "
            "bound; host wall time %.3f s (%.3f s with the port trace kept)\n",
            pass, f.microseconds / 1e6, bound / 1e6, (unsigned long long)f.ecBytes, f.stalls / 1e6,
            (unsigned long long)f.timeOuts, f.timeOuts * (double)kEcPollLimit * port / 1e6,
            (double)f.microseconds / (double)bound, untraced.wallSeconds, f.wallSeconds);
        std::printf("    on the default part (its erase and page-programming times): virtual time "
                    "%.6f s, host wall time %.3f s\n",
                    realPart.microseconds / 1e6, realPart.wallSeconds);
    }
    return within ? 0 : 1;
}
