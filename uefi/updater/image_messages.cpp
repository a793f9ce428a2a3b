// The image's lines as tarvik64 prints them: the image format takes the texts, the checksum and
// the autoload patch; these put them on the console in the program's colours.
#include "uefi/updater/image_messages.h"

#include "platform/uefi_console.h"
#include "uefi/updater/console.h"
#include "uefi/updater/options.h"

namespace tarvik64 {

void ShowImageProject(ImageTextBuffer& text, const uint8_t* image, uint32_t size) {
    int32_t count = TakeImageProject(text, image, size);
    if (count >= 0 && text[0] != 0) {
        UefiPrint(u"File EC Project: ");
        UefiConSetAttribute(kAttrWhiteOnCyan);
        PrintDollarText(text, (uint32_t)count);
        UefiPrint(u"\n");
    } else {
        UefiConSetAttribute(kAttrWhiteOnRed);
        UefiConOutputString(u"This file is not EC file, Check it, Please.\n\r");
    }
    UefiConSetAttribute(kAttrWhiteOnBlack);
}

void ShowImageVersion(ImageTextBuffer& text, const uint8_t* image, uint32_t size) {
    int32_t count = TakeImageVersion(text, image, size);
    if (count >= 0 && text[0] != 0) {
        UefiPrint(u"File EC Version: ");
        UefiConSetAttribute(kAttrWhiteOnMagenta);
        UefiPrint(u"1.");
        PrintDollarText(text, (uint32_t)count);
        UefiPrint(u"\n");
    } else {
        UefiConSetAttribute(kAttrWhiteOnRed);
        UefiConOutputString(u"This file can not get EC version, Check it, Please.\n\r");
    }

    UefiConSetAttribute(kAttrWhiteOnBlack);
    UefiPrint(u"File EC Build Date: ");
    ImageTextBuffer dateText;
    int32_t dateCount = TakeImageDate(dateText, image, size);
    if (dateCount >= 0) {
        PrintDollarText(dateText, (uint32_t)dateCount);
    }

    UefiPrint(u"        Check Sum: ");
    UefiConSetAttribute(kAttrWhiteOnBrown);
    UefiPrint(u"%04X\n", (uint32_t)ImageChecksum(image, size));
    UefiConSetAttribute(kAttrWhiteOnBlack);
}

const char16_t* AutoloadMessage(AutoloadMode mode) {
    switch (mode) {
    case AutoloadDisable:
        return u"               AutoLoad Disabled\n";
    case AutoloadOn:
        return u"               AutoLoad On\n";
    case AutoloadOff:
        return u"               AutoLoad Off\n";
    default:
        return nullptr;
    }
}

void ApplyAutoload(uint8_t* image, uint32_t size) {
    if (gOptions.autoloadMode == AutoloadLeave) {
        UefiConSetAttribute(kAttrWhiteOnBlack);
        return;
    }
    if (PatchAutoloadSignature(image, size, gOptions.autoloadMode, (uint8_t)gOptions.romSizeCode) <
        0) {
        return;
    }
    UefiConSetAttribute(kAttrYellowOnBlack);
    UefiPrint(AutoloadMessage(gOptions.autoloadMode));
    UefiConSetAttribute(kAttrWhiteOnBlack);
}

} // namespace tarvik64
