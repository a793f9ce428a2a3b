// bench-dos: what tarvik15's flash run costs against a ready simulated EC. It programs and
// verifies a 128 KB image the way the main sequence does (flash mode, the erase, the wait
// before the first pass, one attempt, the end of flash mode) and prints, from the port trace,
// the port accesses per payload byte of the program and verify passes (the protocol needs
// two: a status read and a data access) and the virtual time against the protocol's lower
// bound: the fixed waits plus two accesses for every byte exchanged with the EC.
#include <cstdio>
#include <vector>

#include "dos/ec/ec_commands.h"
#include "dos/ec/ec_flash.h"
#include "dos/updater/options.h"
#include "dos/updater/screen.h"
#include "dos/ec/ec_port.h"
#include "platform/delay.h"
#include "platform/dos_memory.h"
#include "sim/machine.h"

namespace {

using namespace tarvik15;

const uint32_t kImageBytes = 131072;
const double kLimit = 2.00;

std::vector<uint8_t> MakeImage() {
    std::vector<uint8_t> image(kImageBytes);
    uint32_t x = 12345;
    for (uint8_t& b : image) {
        x = x * 1103515245u + 12345u;
        b = (uint8_t)(x >> 16);
    }
    const char marker[] = "PRJ:NB15A$";
    for (size_t i = 0; marker[i] != '\0'; i++) {
        image[0x100 + i] = (uint8_t)marker[i];
    }
    return image;
}

// The flash part of a 128 KB update, with the main sequence's waits around it.
int UpdateByCommands(void* context) {
    const std::vector<uint8_t>& image = *static_cast<const std::vector<uint8_t>*>(context);
    updateOptions = UpdateOptions{};
    updateOptions.romSizeCode = RomSize128K;
    for (uint8_t i = 0; i < kFlashBuffersMax; i++) {
        flashBuffers.image[i] = DosAllocateBlock(kFlashBufferBytes);
        flashBuffers.readBack[i] = DosAllocateBlock(kFlashBufferBytes);
        if (flashBuffers.image[i] == 0 || flashBuffers.readBack[i] == 0) {
            return 2;
        }
        FarFill(flashBuffers.readBack[i], 0, 0xFF, kFlashBufferBytes);
        for (uint32_t k = 0; k < kFlashBufferBytes; k++) {
            FarWrite8(flashBuffers.image[i], (uint16_t)k, image[i * kFlashBufferBytes + k]);
        }
    }
    ResetFlashProgress(kImageBytes);
    DrawScreen(Fields);
    DelayMilliseconds(200);
    EcSendCommand(kEcEnterFlashMode);
    DelayMilliseconds(200);
    FlashErase(0);
    DelayMilliseconds(1000);
    uint8_t good = FlashProgramImage();
    EcSendCommand(kEcLeaveFlashMode);
    DelayMilliseconds(100);
    for (uint8_t i = 0; i < kFlashBuffersMax; i++) {
        DosFreeBlock(flashBuffers.image[i]);
        DosFreeBlock(flashBuffers.readBack[i]);
    }
    flashBuffers = FlashBuffers{};
    return good ? 0 : 1;
}

struct Figures {
    uint64_t programBytes = 0;
    uint64_t programAccesses = 0;
    uint64_t verifyBytes = 0;
    uint64_t verifyAccesses = 0;
    uint64_t ecBytes = 0;    // bytes written to 0x62/0x66 and read from 0x62
    uint64_t fixedWaits = 0; // microseconds of the program's own delays
};

// Every status read counts towards the byte access that follows it; a pass is a program
// pass from the EC's "program open" to its "read open", a verify pass from there on.
Figures Measure(const SimMachine& m) {
    enum { None, Program, Verify } phase = None;
    Figures f;
    uint64_t statusReads = 0;
    for (const SimTraceEntry& e : m.trace) {
        if (e.kind == SimTraceEc) {
            if (e.event == SimEvProgramOpen || e.event == SimEvSignatureOpen) {
                phase = Program;
            } else if (e.event == SimEvReadOpen) {
                phase = Verify;
            } else if (e.event == SimEvFlashModeLeave || e.event == SimEvChipErase) {
                phase = None;
            }
        } else if (e.kind == SimTraceHost && e.event == SimHostDelay) {
            f.fixedWaits += e.value;
        } else if (e.kind == SimTraceRead && e.port == kEcCommandPort) {
            statusReads += e.count;
        } else if (e.kind == SimTraceWrite && e.port == kEcCommandPort) {
            f.ecBytes++;
            statusReads = 0;
        } else if (e.kind == SimTraceWrite && e.port == kEcDataPort) {
            f.ecBytes++;
            if (phase == Program) {
                f.programBytes++;
                f.programAccesses += statusReads + 1;
            }
            statusReads = 0;
        } else if (e.kind == SimTraceRead && e.port == kEcDataPort) {
            f.ecBytes += e.count;
            if (phase == Verify) {
                f.verifyBytes += e.count;
                f.verifyAccesses += statusReads + e.count;
            }
            statusReads = 0;
        }
    }
    return f;
}

bool PrintPass(const char* name, uint64_t bytes, uint64_t accesses) {
    double perByte = bytes == 0 ? 0.0 : (double)accesses / (double)bytes;
    bool within = bytes > 0 && perByte <= kLimit;
    std::printf("  %-13s %7llu payload bytes, %7llu port accesses: %.2f per byte (limit %.2f)%s\n",
                name, (unsigned long long)bytes, (unsigned long long)accesses, perByte, kLimit,
                within ? "" : "  OVER THE LIMIT");
    return within;
}

} // namespace

int main() {
    SimMachine m;
    m.config.flashKb = 128;
    std::vector<uint8_t> image = MakeImage();
    int rc = SimRunCustom(m, UpdateByCommands, &image);
    if (rc != 0 || m.flash != image) {
        std::fprintf(stderr, "bench-dos: the update did not complete (%d, %s)\n", rc,
                     m.run.failure.c_str());
        return 1;
    }
    Figures f = Measure(m);
    uint64_t port = m.config.portAccessMicroseconds;
    uint64_t elapsed = m.now - m.run.startTime;
    uint64_t bound = f.fixedWaits + 2 * f.ecBytes * port;
    std::printf("bench-dos: tarvik15's 128 KB update by its flash commands, ready simulated EC, "
                "%llu us per port access\n",
                (unsigned long long)port);
    bool within = PrintPass("program pass", f.programBytes, f.programAccesses);
    within = PrintPass("verify pass", f.verifyBytes, f.verifyAccesses) && within;
    std::printf("  virtual time  %.6f s; lower bound %.6f s (fixed waits %.6f s + 2 accesses x "
                "%llu bytes); %.4f of the bound\n",
                elapsed / 1e6, bound / 1e6, f.fixedWaits / 1e6, (unsigned long long)f.ecBytes,
                bound == 0 ? 0.0 : (double)elapsed / (double)bound);
    return within ? 0 : 1;
}
