// The EC model fed arbitrary host traffic: the input sets the knobs the machine sets (within
// the ranges the machine passes), then is read as a sequence of port accesses with the time
// between them. The model is linked into a shipped test binary, so it must never step outside
// its own state or the flash it is given: the flash lies between two guard zones that
// AddressSanitizer is told to watch, and the guards and the model's own indices are checked
// after every access.
#include <sanitizer/asan_interface.h>

#include <cstring>

#include "sim/model/ec_model.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

const uint16_t kPorts[8] = {0x60, 0x64, 0x62, 0x66, 0x68, 0x6C, 0x6A, 0x6E};
const uint32_t kSizes[4] = {64 * 1024, 128 * 1024, 192 * 1024, 256 * 1024};
const uint32_t kGuard = 4096;
const uint8_t kGuardByte = 0x5C;

// Guard, the largest flash, guard; the bytes past a smaller flash count as guard too.
uint8_t region[kGuard + kSimFlashMax + kGuard];

void Poison(uint8_t* from, size_t bytes) {
    ASAN_POISON_MEMORY_REGION(from, bytes);
}
void Unpoison(uint8_t* from, size_t bytes) {
    ASAN_UNPOISON_MEMORY_REGION(from, bytes);
}

// Events only have to arrive; the sink looks at what it is given so that a garbage event shows.
void Sink(void* context, const SimEcEvent* event) {
    uint32_t* count = static_cast<uint32_t*>(context);
    FuzzCheck(event->kind != SimEvNone, "an event without a kind");
    ++*count;
}

void Configure(FuzzReader& in, SimEcConfig& c, uint32_t* flashSize, bool* patterned) {
    uint8_t b = in.Byte();
    *flashSize = kSizes[b & 3];
    c.dropReplies = (b & 0x04) != 0;
    c.keyboardAnswers = (b & 0x08) == 0;
    c.auxAnswers = (b & 0x10) == 0;
    c.acPresent = (b & 0x20) == 0;
    *patterned = (b & 0x40) != 0;
    b = in.Byte();
    c.ecAbsent = (b & 0x01) != 0 && (b & 0x02) != 0; // rare: it silences everything
    c.ibfStuck = (b & 0x04) != 0 && (b & 0x08) != 0;
    c.kbcIbfStuck = (b & 0x10) != 0 && (b & 0x08) != 0;
    c.obfNever = (b & 0x20) != 0 && (b & 0x08) != 0;
    c.eraseNoop = (b & 0x40) != 0;
    c.noF8 = (b & 0x80) != 0;
    b = in.Byte();
    c.ignorePowerOff = (b & 0x01) != 0;
    c.ibfLatencyPolls = (b >> 1) & 3;
    c.obfLatencyPolls = (b >> 3) & 3;
    c.f8AfterPolls = (b >> 5) & 7;
    c.ibfLatencyMicroseconds = in.Byte();
    c.obfRefillMicroseconds = in.Byte() & 7;
    c.chipEraseMicroseconds = (uint32_t)in.Byte() * 1000;
    c.sectorEraseMicroseconds = (uint32_t)in.Byte() * 10;
    c.powerOffMicroseconds = (uint32_t)in.Byte() * 10000;
    b = in.Byte();
    c.stopAfterDataBytes = b == 0xFF ? -1 : (int64_t)b * 64;
    uint16_t w = in.Word();
    c.flipBitAddress = w == 0xFFFF ? -1 : (int64_t)w * 4;
    c.flipBitMask = in.Byte();
    c.flipBitTimes = in.Byte() & 3;
    b = in.Byte();
    c.f0Reply = b == 0xFF ? -1 : b;
    c.sizeReport = in.Byte();
    c.chipId = in.Byte();
    c.projectLength = (uint8_t)(in.Byte() % (kSimEcReplyMax + 1));
    c.versionLength = (uint8_t)(in.Byte() % (kSimEcReplyMax + 1));
    for (uint8_t i = 0; i < kSimEcReplyMax; i++) {
        c.project[i] = (uint8_t)('A' + i);
        c.version[i] = (uint8_t)('0' + i % 10);
    }
    c.partIdLength = (uint8_t)(in.Byte() % (kSimEcPartIdMax + 1));
    for (uint8_t i = 0; i < kSimEcPartIdMax; i++) {
        c.partId[i] = in.Byte();
    }
}

void CheckState(const SimEc& ec, uint8_t* flash, uint32_t flashSize) {
    FuzzCheck(ec.flash == flash && ec.flashSize == flashSize, "the model changed its flash");
    FuzzCheck(ec.flashInterface < kSimEcInterfaces && ec.f8Interface < kSimEcInterfaces,
              "an interface index out of range");
    for (const SimEcInterface& p : ec.ports) {
        FuzzCheck(p.queueHead < kSimEcQueueSize && p.queueCount <= kSimEcQueueSize,
                  "a reply queue index out of range");
        FuzzCheck(p.paramCount <= sizeof p.params, "a parameter count out of range");
    }
}

// The guard bytes right before and after the flash; a write further away lands in memory
// AddressSanitizer watches anyway.
void CheckGuards(uint32_t flashSize) {
    uint8_t* end = region + kGuard + flashSize;
    Unpoison(region, kGuard);
    Unpoison(end, kGuard);
    static uint8_t guard[kGuard];
    if (guard[0] != kGuardByte) {
        std::memset(guard, kGuardByte, sizeof guard);
    }
    FuzzCheck(std::memcmp(region, guard, kGuard) == 0, "a write before the flash");
    FuzzCheck(std::memcmp(end, guard, kGuard) == 0, "a write past the flash");
}

} // namespace

// Knob bytes first (Configure), then three bytes per access: bits 0-2 the port, bit 3 a write,
// bit 4 only time passing (SimEcAdvance), both bits a power-on of the EC, bits 5-7 and the third
// byte the time before it (third byte << 3 * bits 5-7 microseconds); the second byte is the value
// written.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in(data, size);
    static SimEc ec;
    ec = SimEc{};
    uint32_t flashSize = 0;
    bool patterned = false;
    Configure(in, ec.config, &flashSize, &patterned);

    static uint8_t pattern[kSimFlashMax];
    if (pattern[1] == 0) {
        for (uint32_t i = 0; i < kSimFlashMax; i++) {
            pattern[i] = (uint8_t)(i * 7 + (i >> 8) + 1);
        }
    }
    uint8_t* flash = region + kGuard;
    Unpoison(region, sizeof region);
    std::memset(region, kGuardByte, kGuard);
    if (patterned) {
        std::memcpy(flash, pattern, flashSize);
    } else {
        std::memset(flash, 0xFF, flashSize);
    }
    std::memset(flash + flashSize, kGuardByte, kGuard);
    Poison(region, kGuard);
    Poison(flash + flashSize, sizeof region - kGuard - flashSize);

    uint32_t events = 0;
    SimEcConfig config = ec.config;
    SimEcPowerOn(&ec, flash, flashSize);
    ec.config = config;
    ec.sink = Sink;
    ec.sinkContext = &events;

    uint64_t now = 0;
    while (in.size - in.at >= 3) {
        uint8_t op = in.Byte();
        uint8_t value = in.Byte();
        uint8_t step = in.Byte();
        now += (uint64_t)step << (3 * (op >> 5));
        uint16_t port = kPorts[op & 7];
        if ((op & 0x18) == 0x18) {
            // The machine starts the EC again (a boot after its fate), over the same flash.
            SimEcPowerOn(&ec, flash, flashSize);
        } else if (op & 0x10) {
            SimEcAdvance(&ec, now);
        } else if (op & 0x08) {
            SimEcWrite(&ec, port, value, now);
        } else {
            SimEcRead(&ec, port, now);
        }
        CheckState(ec, flash, flashSize);
    }
    CheckGuards(flashSize);
    return 0;
}
