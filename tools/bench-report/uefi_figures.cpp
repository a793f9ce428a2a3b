// tarvik64's figures. The bulk loops run as the flash operations themselves, called on a flash
// that already holds what they read; the payload is the image data sent and the block bytes
// read (not the command bytes, not the drains). The updates run the whole program,
// "tarvik64 NEW.BIN /y /p".
#include <algorithm>
#include <chrono>
#include <functional>

#include "tools/bench-report/figures.h"
#include "sim/run/run.h"
#include "tools/bench-report/run_shape.h"
#include "uefi/ecflash/ec_commands.h"
#include "uefi/ecflash/ec_port.h"
#include "uefi/ecflash/flash_ops.h"
#include "uefi/updater/options.h"

namespace {

using namespace tarvik64;

const uint32_t kPartBytes = 4 * kFlashBlockBytes;

// The payload of a trace: every data write (unless only the reads count), and the first 65,536
// data reads after a block's read command (0x03 and its block number); the rest are the
// drains'.
LoopFigure CountPayload(const SimMachine& m, size_t from, const char* name,
                        bool readsOnly = false) {
    LoopFigure f;
    f.name = name;
    uint64_t statusReads = 0;
    bool blockNumberNext = false;
    uint32_t blockReads = 0;
    for (size_t i = from; i < m.trace.size(); i++) {
        const SimTraceEntry& e = m.trace[i];
        if (e.kind == SimTraceRead && e.port == kAcpiEcCommandPort) {
            statusReads += e.count;
        } else if (e.kind == SimTraceWrite && e.port == kAcpiEcCommandPort) {
            if (blockNumberNext) {
                blockReads = kFlashBlockBytes; // the block's bytes follow its number
                blockNumberNext = false;
            } else {
                blockNumberNext = e.value == kEcCommandReadBlock;
            }
            statusReads = 0;
        } else if (e.kind == SimTraceWrite && e.port == kAcpiEcDataPort && !readsOnly) {
            f.payloadBytes++;
            f.accesses += statusReads + 1;
            statusReads = 0;
        } else if (e.kind == SimTraceRead && e.port == kAcpiEcDataPort) {
            for (uint32_t k = 0; k < e.count; k++) {
                if (blockReads > 0) {
                    blockReads--;
                    f.payloadBytes++;
                    f.accesses += statusReads + 1;
                }
                statusReads = 0;
            }
        }
    }
    return f;
}

struct Body {
    std::function<void()> operation;
    size_t traceStart = 0;
};

// The operation runs as a program run, after flash access was opened on the ACPI pair.
int RunBody(void* context) {
    Body* body = static_cast<Body*>(context);
    gOptions = UpdateOptions();
    gOptions.romSizeCode = 4;
    SelectPortPair(1);
    EcWriteCommand(kEcCommandFlashEntry1);
    EcWriteCommand(kEcCommandFlashEntry2);
    body->traceStart = SimCurrent()->trace.size();
    body->operation();
    return 0;
}

enum Loop { kWrite, kUpdate, kBlankCheck, kVerify };

LoopFigure OperationCost(Loop loop, const char* name, const std::vector<uint8_t>& image) {
    SimMachine m;
    m.config.flashKb = kPartBytes / 1024;
    m.config.flashContents =
        loop == kVerify ? image : std::vector<uint8_t>(kPartBytes, kFlashErasedByte);
    MakeReadyEc(&m.config);
    Body body;
    body.operation = [&] {
        switch (loop) {
        case kWrite:
            FlashWrite(image.data(), kPartBytes, kPartBytes);
            break;
        case kUpdate:
            FlashUpdate(image.data(), kPartBytes, kPartBytes);
            break;
        case kBlankCheck:
            FlashBlankCheck(gOptions.romSizeCode, false);
            break;
        case kVerify:
            FlashVerify(image.data(), kPartBytes, kPartBytes);
            break;
        }
    };
    SimRunCustom(m, RunBody, &body);
    return CountPayload(m, body.traceStart, name);
}

} // namespace

int BenchRunUefi(SimMachine& m, const std::vector<uint8_t>& image,
                 const std::vector<std::string>& args, double* wallSeconds) {
    ScratchDir dir;
    if (dir.path.empty() || !SimSaveFile(dir.path + "/NEW.BIN", image)) {
        return -1;
    }
    m.config.volumes.push_back({dir.path, {}});
    m.config.cwd = "FS0:\\";
    std::vector<std::string> argv = {"tarvik64", "NEW.BIN"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto start = std::chrono::steady_clock::now();
    int code = SimRunUefi(m, argv);
    if (wallSeconds != nullptr) {
        *wallSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return code;
}

std::vector<LoopFigure> UefiLoopFigures() {
    std::vector<uint8_t> image = BenchImage(kPartBytes, 12345);
    std::vector<LoopFigure> figures = {
        OperationCost(kWrite, "write", image),
        OperationCost(kUpdate, "update", image),
        OperationCost(kBlankCheck, "blank check", image),
        OperationCost(kVerify, "verify", image),
    };
    // The read-out is a run of its own: "tarvik64 NEW.BIN /r" reads the whole part into a file;
    // its data writes are the start-up's EC RAM bytes.
    SimMachine m;
    m.config.flashKb = kPartBytes / 1024;
    m.config.flashContents = image;
    MakeReadyEc(&m.config);
    if (BenchRunUefi(m, image, {"/r"}) >= 0) {
        figures.push_back(CountPayload(m, 0, "/r read-out", true));
    }
    return figures;
}

std::vector<UpdateFigure> UefiUpdateFigures(bool readyEc) {
    std::vector<UpdateFigure> figures;
    for (uint32_t blocks = 1; blocks <= 4; blocks++) {
        for (bool updatePass : {false, true}) {
            SimMachine m;
            m.config.flashKb = blocks * 64;
            m.config.flashContents = BenchImage(blocks * kFlashBlockBytes, 777); // older firmware
            m.config.f0Reply = updatePass ? 1 : 0;
            if (readyEc) {
                MakeReadyEc(&m.config);
            }
            std::vector<uint8_t> image = BenchImage(blocks * kFlashBlockBytes, 12345);
            int code = BenchRunUefi(m, image, {"/y", "/p"});
            RunShape bound = UefiUpdateShape(blocks, blocks * 64, updatePass, m.config);
            UpdateFigure f;
            f.layout = std::to_string(blocks * 64) + " KB, " + std::to_string(blocks) +
                       (blocks == 1 ? " block, " : " blocks, ") + (updatePass ? "update" : "write");
            f.readyEc = readyEc;
            f.flashHoldsImage = code == 0 && m.flash == image;
            f.virtualMicroseconds = m.now - m.run.startTime;
            f.boundMicroseconds =
                ShapeMicroseconds(bound, UefiPlan(), m.config.portAccessMicroseconds);
            // A real part's busy polls are no part of the protocol's shape: that run is held to
            // the bound alone.
            f.shapeAsComputed = !readyEc || SameShape(MeasureShape(m, UefiPlan()), bound);
            figures.push_back(f);
        }
    }
    return figures;
}

double UefiUpdateWallSeconds(int runs) {
    std::vector<uint8_t> image = BenchImage(kPartBytes, 12345);
    std::vector<double> seconds;
    for (int i = 0; i < runs; i++) {
        SimMachine m;
        m.config.flashKb = kPartBytes / 1024;
        m.config.flashContents = BenchImage(kPartBytes, 777);
        m.config.traceCapacity = 0;
        double wall = 0;
        int code = BenchRunUefi(m, image, {"/y", "/p"}, &wall);
        seconds.push_back(wall);
        if (code != 0 || m.flash != image) {
            return -1;
        }
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}
