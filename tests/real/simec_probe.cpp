// SIMEC-PROBE.EFI: the simulated-EC UEFI build without the program, run by simec_probe.sh in
// QEMU. It changes the EC's flash through the port functions (flash mode, a sector erase, the
// first kilobyte programmed with a pattern that carries the project marker, so that the EC
// starts from it again, flash mode left) and then either returns, or, with
// the argument "off", arms a power-on in 3 seconds and switches the machine off under itself.
// The harness then finds in the state file what each ending must have saved.
#include "platform/port.h"
#include "platform/uefi_console.h"
#include "platform/uefi_entry.h"
#include "platform/uefi_system.h"

namespace {

enum : uint16_t { kData = 0x62, kCommand = 0x66 };
enum : uint8_t {
    kStatusIbf = 0x02,
    kFlashPrepare = 0xDE,
    kFlashModeOn = 0xDC,
    kSectorErase = 0x05,
    kWriteFirstKb = 0x06,
    kFlashModeOff = 0xFE,
    kPowerOnTimer = 0x97,
    kPowerOff = 0x95,
};
const uint32_t kInputPolls = 1000000;
const uint32_t kPowerOffWaitMs = 10000;

void WaitInputEmpty() {
    for (uint32_t i = 0; i < kInputPolls && (PortRead8(kCommand) & kStatusIbf) != 0; i++) {
    }
}

void Command(uint8_t value) {
    WaitInputEmpty();
    PortWrite8(kCommand, value);
}

void Data(uint8_t value) {
    WaitInputEmpty();
    PortWrite8(kData, value);
}

} // namespace

int ShellAppMain(uint64_t argc, char16_t** argv) {
    Command(kFlashPrepare);
    Command(kFlashModeOn);
    Command(kSectorErase);
    Command(0x00);
    Command(0x00);
    Command(0x00);
    Command(kWriteFirstKb);
    static const char kMarker[] = "PRJ:";
    for (uint32_t i = 0; i < 1024; i++) {
        Data(i >= 16 && i < 20 ? (uint8_t)kMarker[i - 16] : (uint8_t)(i * 7 + 1));
    }
    Command(kFlashModeOff);
    WaitInputEmpty();
    if (argc > 1 && argv[1][0] == u'o') {
        Data(kPowerOnTimer);
        Data(0x00);
        Data(0x03);
        Command(kPowerOff);
        for (uint32_t ms = 0; ms < kPowerOffWaitMs; ms++) {
            PortRead8(kCommand);
            UefiStall(1000);
        }
        UefiPrint(u"probe: the machine is still on\r\n");
        return 1;
    }
    UefiPrint(u"probe: flash written\r\n");
    return 0;
}
