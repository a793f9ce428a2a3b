// The console lines of the EC's answers and work: the board's identity, and each flash
// operation's heading, block lines with their marks, and result.
#include "uefi/updater/ec_display.h"

#include "platform/uefi_console.h"
#include "uefi/ecflash/ec_commands.h"
#include "uefi/ecflash/flash_progress.h"
#include "uefi/updater/console.h"

namespace tarvik64 {

// ---- The board's identity -------------------------------------------------------------------

void ShowEcProject(EcTextBuffer& buffer) {
    EcReadProjectName(buffer);
    UefiPrint(u"M/B  EC Project: ");
    UefiConSetAttribute(kAttrWhiteOnCyan);
    PrintDollarText(buffer, kEcTextMax);
    UefiPrint(u"\n");
    UefiConSetAttribute(kAttrWhiteOnBlack);
}

void ShowEcVersion(EcTextBuffer& buffer) {
    EcReadVersion(buffer);
    UefiPrint(u"M/B  EC Version: ");
    UefiConSetAttribute(kAttrWhiteOnMagenta);
    UefiPrint(u"1.");
    PrintDollarText(buffer, kEcTextMax);
    UefiPrint(u"\n");
    UefiConSetAttribute(kAttrWhiteOnBlack);
}

// ---- The flash operations' progress ---------------------------------------------------------

// A '+' opens each group of four pages in the blank check; the backspace lets the '*' of a
// clean group replace it.
constexpr char16_t kBackspace = 8;

void ShowFlashStart(FlashStep step) {
    switch (step) {
    case FlashStepIdentify:
        UefiPrint(u"Get Flash Part ID=========>    ");
        break;
    case FlashStepChipErase:
        UefiPrint(u"Erase ====================>\n");
        break;
    case FlashStepSectorErase:
        UefiPrint(u"Erase ====================>");
        break;
    case FlashStepBlankCheck:
        UefiPrint(u"Blank Check ==============>");
        break;
    case FlashStepWrite:
        UefiPrint(u"Write data ===============>");
        break;
    case FlashStepUpdate:
        UefiPrint(u"Update data ==============>");
        break;
    case FlashStepVerify:
        UefiPrint(u"Verify Check =============>");
        break;
    }
}

void ShowFlashPartId(uint8_t b) {
    UefiPrint(u"0x%02x ", (unsigned)b);
}

void ShowFlashRomSize(RomSizeCode romSizeCode) {
    UefiPrint(u"     Rom Size(%d)K", (int)romSizeCode * 64);
    UefiPrint(u"\n");
}

void ShowFlashErasing() {
    UefiPrint(u"Erasing:");
}

void ShowFlashEraseConfirmed() {
    UefiPrint(u"Erasing:****************************************************************"
              u"   Fine\n");
}

void ShowFlashBlock(uint32_t block) {
    UefiPrint(u"\nBlock%d: ", (int)block);
}

void ShowFlashMark(FlashMark mark) {
    switch (mark) {
    case FlashMarkDone:
        UefiPrint(u"*");
        break;
    case FlashMarkFailed:
        UefiPrint(u"-");
        break;
    case FlashMarkUnused:
        UefiPrint(u" ");
        break;
    case FlashMarkGroupOpen:
        UefiPrint(u"+");
        break;
    case FlashMarkGroupClean:
        UefiPrint(u"%c*", kBackspace);
        break;
    }
}

void ShowFlashBlockEnd(bool good) {
    UefiPrint(good ? u"   Fine" : u"   Bad");
}

void ShowFlashEnd(FlashStep step, bool ok) {
    switch (step) {
    case FlashStepIdentify:
        break; // its end is the size line
    case FlashStepChipErase:
        UefiPrint(ok ? u"   Fine\n" : u"\nErase failure\n");
        break;
    case FlashStepSectorErase:
        UefiPrint(u"     Fine\n");
        break;
    case FlashStepBlankCheck:
        UefiPrint(ok ? u"\n Blank Check success\n" : u"\n Blank Check fail\n");
        break;
    case FlashStepWrite:
    case FlashStepUpdate:
        UefiPrint(u"\n write success\n");
        break;
    case FlashStepVerify:
        UefiPrint(ok ? u"\n Verfied success\n" : u"\n Verfied fail\n");
        break;
    }
}

// ---- The read-out's blocks ------------------------------------------------------------------

void ShowRomReadBlock(uint8_t block) {
    UefiPrint(u"Block %d:", (int)block);
}

void ShowRomReadBlockEnd() {
    UefiPrint(u"\n");
}

} // namespace tarvik64
