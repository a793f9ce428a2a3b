#include "uefi/updater/power.h"

#include "platform/uefi_console.h"
#include "platform/uefi_system.h"
#include "uefi/ecflash/ec_commands.h"
#include "uefi/ecflash/ec_port.h"
#include "uefi/updater/console.h"
#include "uefi/updater/options.h"
#include "uefi/updater/seconds.h"

namespace tarvik64 {

uint64_t gFlashCount;

// Where the countdown goes: its line on the console's last row, the seconds digit inside it,
// and the vPro note one row below.
constexpr uint32_t kCountdownColumn = 18;
constexpr uint32_t kCountdownRow = 24;
constexpr uint32_t kCountdownDigitColumn = 53; // the %d of "Waitting (%d)"
constexpr uint32_t kVproNoteRow = 25;

// The power requests go to the ACPI EC interface whatever pair carries the flash protocol. A
// busy EC delays a byte by at most the poll limit; the byte is written after it regardless.
void EcPowerOffRequest() {
    EcAcpiWriteCommand(kEcCommandPowerOff);
}

// All three bytes go to the data port: the EC reads 0x97 there as the power-on timer request.
void EcPowerCommand(uint8_t seconds) {
    const uint8_t bytes[] = {kEcCommandPowerOnTimer, 0x00, seconds};
    for (uint8_t b : bytes) {
        EcAcpiWriteData(b);
    }
}

void RunPowerAction() {
    uint8_t seconds = gOptions.countdownSeconds;
    switch (gOptions.powerAction) {
    case Stay:
        EcWriteCommand(kEcCommandFlashExit);
        return;
    case ColdBoot:
        EcWriteCommand(kEcCommandFlashExit);
        EcPowerCommand(seconds);
        break;
    case WatchdogReset:
        // The watchdog reset ends flash access itself; its argument is the wait in seconds.
        EcWriteCommand(kEcCommandWatchdogReset);
        EcWriteCommand(seconds);
        break;
    case Shutdown:
    default:
        EcWriteCommand(kEcCommandFlashExit);
        break;
    }

    UefiConSetAttribute(kAttrGreenOnBlack);
    if (gOptions.countFlashes) {
        PrintAt(kCountdownColumn, kCountdownRow,
                u"Down count to shutdown,  Waitting (%d) second(s) ..... (%lu)", (int)seconds,
                gFlashCount);
    } else {
        PrintAt(kCountdownColumn, kCountdownRow,
                u"Down count to shutdown,  Waitting (%d) second(s) .....", (int)seconds);
    }
    UefiConSetAttribute(kAttrRedOnBlack);
    for (uint8_t left = seconds; left >= 1; --left) {
        PrintAt(kCountdownDigitColumn, kCountdownRow, u"%d", (int)left);
        if (gOptions.vproWait && left == kVproEarlySeconds) {
            EcPowerOffRequest();
        }
        UefiStall(kOneSecond);
    }

    // An EC that missed a request gets more: at the end of the countdown, then one and two
    // seconds later, with a last wait for the machine to go off.
    if (gOptions.vproWait) {
        UefiStall(kOneSecond);
        EcPowerOffRequest();
        UefiConSetAttribute(kAttrBrownOnBlack);
        PrintAt(kCountdownColumn, kVproNoteRow,
                u"In current system, Please kindly Waitting for 1~4 seconds to shutdown");
    } else {
        EcPowerOffRequest();
    }
    UefiStall(kOneSecond);
    EcPowerOffRequest();
    UefiStall(kOneSecond);
    EcPowerOffRequest();
    UefiStall(2 * kOneSecond);
    if (gOptions.powerAction == WatchdogReset) {
        // The watchdog was due seconds ago: an EC still running here took 0xFC as no request
        // and is still in flash mode, where it ignores the power-off requests too. Flash access
        // is ended as for the other actions, so that the EC runs its firmware again.
        EcWriteCommand(kEcCommandFlashExit);
    }
    UefiConSetAttribute(kAttrWhiteOnBlack);
}

} // namespace tarvik64
