// The EC firmware image as tarvik64 reads and patches it: the text markers (first occurrence in
// the whole image), the version's "1." rule, the 16-bit checksum and the autoload signature.
// The DOS program has its own rules in dos_image.h; the two programs share no code.
#pragma once
#include "platform/types.h"

namespace tarvik64 {

// An identification text taken from the image: at most 16 bytes, '$' included when it came
// within them. No zero byte is added; bytes past the copied ones are zero.
enum : uint8_t { kImageTextMax = 16 };
typedef uint8_t ImageTextBuffer[kImageTextMax];

// Takes the text after the first "PRJ:" into `text` and prints "File EC Project: ..." or the
// red "This file is not EC file, Check it, Please." line.
void ShowImageProject(ImageTextBuffer& text, const uint8_t* image, uint32_t size);

// Takes the version after the first "VER:" (past its first "1.") into `text` and prints two
// lines: "File EC Version: 1...." (or the red warning), then the build date and the checksum.
void ShowImageVersion(ImageTextBuffer& text, const uint8_t* image, uint32_t size);

// The byte sum of the image modulo 65,536, as the program shows it.
uint16_t ImageChecksum(const uint8_t* image, uint32_t size);

// The offset of the first autoload signature (A5 A5 .. .. .. 5A) whose nine bytes all lie in
// the image, or -1 when it holds none.
int64_t FindAutoloadSignature(const uint8_t* image, uint32_t size);

// Patches bytes 2 and 8 of the first autoload signature (A5 A5 .. .. .. 5A) by gOptions'
// autoloadMode and romSizeCode, and says so in yellow. Nothing happens without a signature or
// with autoloadMode 0.
void ApplyAutoload(uint8_t* image, uint32_t size);

} // namespace tarvik64
