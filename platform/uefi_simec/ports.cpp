// The port functions of tarvik64-simec.efi: the same program as tarvik64.efi, with the EC model
// (sim/model) linked in and answering every port the EC decodes. Other ports are the machine's
// own. The model's knobs and flash come from the state file on the first volume at the first
// port access and go back to it when the program returns (the image's entry runs the program's
// entry and then saves) or when the EC switches the machine off or restarts it (the file is
// saved, then the machine is really powered off or reset, so the program stops as it would on a
// notebook).
#include "platform/port.h"
#include "platform/uefi_console.h"
#include "platform/uefi_file.h"
#include "platform/uefi_simec/simec_file.h"
#include "platform/uefi_system.h"

namespace {

// The real machine's ports, for everything the model does not decode and for ending the run.
uint8_t HardwareIn8(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
}
void HardwareOut8(uint16_t port, uint8_t value) {
    asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}
void HardwareOut16(uint16_t port, uint16_t value) {
    asm volatile("outw %w0, %w1" : : "a"(value), "Nd"(port));
}
void HardwareOut32(uint16_t port, uint32_t value) {
    asm volatile("outl %0, %w1" : : "a"(value), "Nd"(port));
}

// How a QEMU q35 machine is switched off (ACPI PM1a control: sleep type S5 with SLP_EN) and
// hard-reset (the reset control register).
constexpr uint16_t kAcpiPm1aControl = 0x604;
constexpr uint16_t kSleepS5Enable = 0x2000;
constexpr uint16_t kResetControl = 0xCF9;
constexpr uint8_t kHardReset = 0x06;
constexpr uint64_t kPowerOffGraceMicroseconds = 200000;

constexpr uint32_t kMaxFileBytes =
    sizeof(SimecFileHeader) + sizeof(SimEcConfig) + kSimFlashMax + kSimecLogCapacity;

// The model's clock is the program's own, as on the simulated notebook: each access to an EC
// port adds the port cost, each wait the program asks for adds its length. It does not follow
// the host: a guest that a loaded host runs slowly sees the EC answer at the same points of
// the program as the host build does.
struct SimecState {
    bool loaded;  // the first access happened (whether or not a usable file was there)
    bool present; // a usable state file: the model answers
    uint64_t accessMicroseconds;
    uint64_t now; // model time in microseconds
    SimEc ec;
};

SimecState state;
// The file's image in memory: header, knobs, flash, log.
alignas(8) uint8_t fileImage[kMaxFileBytes];

SimecFileHeader* Header() {
    return reinterpret_cast<SimecFileHeader*>(fileImage);
}
SimEcConfig* StoredConfig() {
    return reinterpret_cast<SimEcConfig*>(fileImage + sizeof(SimecFileHeader));
}
uint8_t* Flash() {
    return fileImage + sizeof(SimecFileHeader) + sizeof(SimEcConfig);
}
uint8_t* Log() {
    return Flash() + Header()->flashBytes;
}

UefiFile* OpenStateFile(uint64_t mode) {
    UefiFileSystem* fileSystem = nullptr;
    UefiFile* root = nullptr;
    UefiFile* file = nullptr;
    if (UefiLocateFileSystem(&fileSystem) != EFI_SUCCESS ||
        UefiOpenVolume(fileSystem, &root) != EFI_SUCCESS) {
        return nullptr;
    }
    if (UefiFileOpen(root, &file, TARVIK_SIMEC_FILE_NAME, mode, 0) != EFI_SUCCESS) {
        file = nullptr;
    }
    UefiFileClose(root);
    return file;
}

bool Valid(const SimecFileHeader& h, uint64_t size) {
    return size >= sizeof h && SimecMagicMatches(h.magic) && h.version == kSimecVersion &&
           h.headerBytes == sizeof(SimecFileHeader) && h.configBytes == sizeof(SimEcConfig) &&
           (h.flashBytes == 1 * kSimFlashBlock || h.flashBytes == 2 * kSimFlashBlock ||
            h.flashBytes == 3 * kSimFlashBlock || h.flashBytes == 4 * kSimFlashBlock) &&
           size >= (uint64_t)h.headerBytes + h.configBytes + h.flashBytes;
}

void StallTick(uint64_t microseconds);
void Save();

void Load() {
    state.loaded = true;
    UefiFile* file = OpenStateFile(EFI_FILE_MODE_READ);
    if (file == nullptr) {
        return; // no model: the EC's ports read as nothing answers (0xFF)
    }
    uint64_t size = sizeof fileImage;
    UefiStatus status = UefiFileRead(file, &size, fileImage);
    UefiFileClose(file);
    if (status != EFI_SUCCESS || !Valid(*Header(), size)) {
        return;
    }
    SimecFileHeader* h = Header();
    if (h->logBytes > kSimecLogCapacity ||
        size < (uint64_t)h->headerBytes + h->configBytes + h->flashBytes + h->logBytes) {
        h->logBytes = 0;
    }
    // After the EC switched the machine off or restarted it this is a new start, from the
    // flash; otherwise the machine runs on as the last program left it.
    bool restarted = h->fate != SimFateRunning;
    h->boots++;
    h->fate = SimFateRunning;
    h->fateReached = 0;
    state.ec.config = *StoredConfig();
    state.ec.sink = nullptr;
    state.ec.sinkContext = nullptr;
    SimEcPowerOn(&state.ec, Flash(), h->flashBytes);
    state.ec.flashChanged = (h->ecFlags & kSimecFlashChanged) != 0;
    state.ec.dead = (h->ecFlags & kSimecEcDead) != 0;
    if (restarted && !state.ec.dead) {
        SimEcBoot(&state.ec, Flash(), h->flashBytes);
    }
    state.now = h->microseconds;
    state.accessMicroseconds = h->portAccessMicroseconds > 0 ? h->portAccessMicroseconds : 1;
    state.present = true;
    UefiSetStallTick(StallTick);
    if (state.ec.dead && restarted) {
        // Without its EC the notebook does not switch on: the state is saved and the machine
        // goes off again before the program can do anything.
        h->ecFlags |= kSimecEcDead | kSimecBricked;
        h->fate = SimFateOff;
        h->fateReached = 1;
        Save();
        HardwareOut16(kAcpiPm1aControl, kSleepS5Enable);
        for (;;) {
            asm volatile("hlt");
        }
    }
}

void Save() {
    if (!state.present) {
        return;
    }
    SimecFileHeader* h = Header();
    if ((h->ecFlags & kSimecBricked) == 0) {
        h->fate = state.ec.fate;
    }
    h->powerOnSeconds = state.ec.powerOnSeconds;
    h->ecFlags = (uint8_t)((h->ecFlags & kSimecBricked) | (state.ec.dead ? kSimecEcDead : 0) |
                           (state.ec.flashChanged ? kSimecFlashChanged : 0));
    h->microseconds = state.now;
    UefiFile* file = OpenStateFile(EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
    if (file == nullptr) {
        UefiConOutputString(u"tarvik64-simec: cannot write \\SIMEC.BIN\r\n");
        return;
    }
    uint64_t size = (uint64_t)h->headerBytes + h->configBytes + h->flashBytes + h->logBytes;
    if (UefiFileSetPosition(file, 0) != EFI_SUCCESS ||
        UefiFileWrite(file, &size, fileImage) != EFI_SUCCESS) {
        UefiConOutputString(u"tarvik64-simec: cannot write \\SIMEC.BIN\r\n");
    }
    UefiFileClose(file);
}

// An access to an EC port: the model's clock moves on by the port cost.
uint64_t Tick() {
    state.now += state.accessMicroseconds;
    return state.now;
}

void LogWrite(uint16_t port, uint8_t value) {
    static const uint16_t kData[kSimEcInterfaces] = {0x60, 0x62, 0x68, 0x6A};
    static const uint16_t kCommand[kSimEcInterfaces] = {0x64, 0x66, 0x6C, 0x6E};
    SimecFileHeader* h = Header();
    for (int i = 0; i < kSimEcInterfaces; i++) {
        if (port == kData[i] || port == kCommand[i]) {
            if (h->logBytes + 2 > kSimecLogCapacity) {
                h->logDropped++;
                return;
            }
            Log()[h->logBytes] = (uint8_t)((i << 1) | (port == kCommand[i] ? 1 : 0));
            Log()[h->logBytes + 1] = value;
            h->logBytes += 2;
            return;
        }
    }
}

// The machine goes off, or restarts, when the EC's power request falls due: the state is saved
// first, then the machine itself is switched off or reset.
void TakeFateIfDue() {
    if (state.ec.fate == SimFateRunning || state.now < state.ec.fateTime) {
        return;
    }
    Header()->fateReached = 1;
    Save();
    if (state.ec.fate == SimFateOff) {
        // QEMU acts on the sleep request between instructions; a reset requested right after
        // it would be taken for the reason the machine stopped. The reset follows only when
        // the machine is still on a while later (a wait of the firmware's, past the model).
        HardwareOut16(kAcpiPm1aControl, kSleepS5Enable);
        UefiSetStallTick(nullptr);
        UefiStall(kPowerOffGraceMicroseconds);
    }
    HardwareOut8(kResetControl, kHardReset);
    for (;;) {
        asm volatile("hlt");
    }
}

// A piece of one of the program's waits: the model's clock moves on by it, and the EC works on
// meanwhile; a power request that falls due during the countdown's waits takes the machine off
// then, not at the program's next port access.
void StallTick(uint64_t microseconds) {
    if (!state.present) {
        return;
    }
    state.now += microseconds;
    SimEcAdvance(&state.ec, state.now);
    TakeFateIfDue();
}

bool Modelled(uint16_t port) {
    if (!state.loaded) {
        Load();
    }
    return SimEcDecodes(port);
}

} // namespace

uint8_t PortRead8(uint16_t port) {
    if (!Modelled(port)) {
        return HardwareIn8(port);
    }
    if (!state.present) {
        return 0xFF;
    }
    uint8_t value = SimEcRead(&state.ec, port, Tick());
    TakeFateIfDue();
    return value;
}

void PortWrite8(uint16_t port, uint8_t value) {
    if (!Modelled(port)) {
        HardwareOut8(port, value);
        return;
    }
    if (!state.present) {
        return;
    }
    LogWrite(port, value);
    SimEcWrite(&state.ec, port, value, Tick());
    TakeFateIfDue();
}

// The EC takes bytes only; wider accesses are the machine's (the PCI configuration ports).
void PortWrite16(uint16_t port, uint16_t value) {
    HardwareOut16(port, value);
}

void PortWrite32(uint16_t port, uint32_t value) {
    HardwareOut32(port, value);
}

// The image's entry in this build: the ordinary entry, then the state back to its file.
extern "C" uint64_t efi_main(void* imageHandle, void* systemTable);

extern "C" uint64_t SimecEntry(void* imageHandle, void* systemTable) {
    uint64_t status = efi_main(imageHandle, systemTable);
    if (state.present) {
        // The EC takes the last byte the program wrote as it would a moment later on the
        // notebook (a final 0x95 included); a power request that the program outlived is saved
        // as pending (fateReached 0).
        SimEcAdvance(&state.ec, state.now + kSimEcAfterReturnMicroseconds);
        Save();
    }
    return status;
}
