// What tarvik64 shows of the image it loaded: its project, version, build date and checksum
// lines, and the autoload patch's notice.
#pragma once
#include "image/uefi_image.h"
#include "platform/types.h"
#include "uefi/updater/options.h"

namespace tarvik64 {

// Takes the text after the first "PRJ:" into `text` and prints "File EC Project: ..." or the
// red "This file is not EC file, Check it, Please." line.
void ShowImageProject(ImageTextBuffer& text, const uint8_t* image, uint32_t size);

// Takes the version after the first "VER:" (past its first "1.") into `text` and prints two
// lines: "File EC Version: 1...." (or the red warning), then the build date and the checksum.
void ShowImageVersion(ImageTextBuffer& text, const uint8_t* image, uint32_t size);

// The line an autoload mode prints once it has patched the signature (fifteen blanks,
// "AutoLoad On", a line end), or nullptr for a mode that patches nothing.
const char16_t* AutoloadMessage(AutoloadMode mode);

// Patches bytes 2 and 8 of the first autoload signature (A5 A5 .. .. .. 5A) by gOptions'
// autoloadMode and romSizeCode, and says so in yellow. Nothing happens without a signature or
// with autoloadMode 0.
void ApplyAutoload(uint8_t* image, uint32_t size);

} // namespace tarvik64
