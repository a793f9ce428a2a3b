// The EC firmware image as tarvik64 reads and patches it: the text markers (first occurrence in
// the whole image), the version's "1." rule, the 16-bit checksum and the autoload signature.
// The DOS program has its own rules in dos_image.h; the two programs share no code.
#pragma once
#include "platform/types.h"

namespace tarvik64 {

// An identification text taken from the image: at most 16 bytes, '$' included when it came
// within them. No zero byte is added; bytes past the copied ones are zero.
constexpr uint8_t kImageTextMax = 16;
typedef uint8_t ImageTextBuffer[kImageTextMax];
// The byte that ends a text in the image; it is copied, never shown.
constexpr uint8_t kImageTextEnd = '$';

// Takes the text after the first "PRJ:" into `text` (cleared first). Returns the number of
// bytes copied, or -1 when the image holds no "PRJ:".
int32_t TakeImageProject(ImageTextBuffer& text, const uint8_t* image, uint32_t size);

// Takes the version after the first "VER:", past its first "1.", into `text` (cleared first).
// Returns the number of bytes copied, or -1 when the image holds no "VER:".
int32_t TakeImageVersion(ImageTextBuffer& text, const uint8_t* image, uint32_t size);

// Takes the build date after the first "DATE:" into `text` (cleared first). Returns the number
// of bytes copied, or -1 when the image holds no "DATE:".
int32_t TakeImageDate(ImageTextBuffer& text, const uint8_t* image, uint32_t size);

// The byte sum of the image modulo 65,536, as the program shows it.
uint16_t ImageChecksum(const uint8_t* image, uint32_t size);

// The offset of the first autoload signature (A5 A5 .. .. .. 5A) whose nine bytes all lie in
// the image, or -1 when it holds none.
int64_t FindAutoloadSignature(const uint8_t* image, uint32_t size);

// Patches bytes 2 and 8 of the first autoload signature for an autoload mode as the options
// number it (1 disable, 2 on, 3 off) and the part's romSizeCode. Returns the signature's offset,
// or -1 when nothing was patched: no signature, or a mode that patches nothing (0, or above 3),
// which is not searched for.
int64_t PatchAutoloadSignature(uint8_t* image, uint32_t size, uint8_t autoloadMode,
                               uint8_t romSizeCode);

} // namespace tarvik64
