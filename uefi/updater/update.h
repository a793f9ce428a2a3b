// The update itself, which follows the start-up when no option chose another flow: load the
// image, show its identity, check that it belongs to the board, patch its autoload signature.
#pragma once
#include "image/uefi_image.h"
#include "platform/types.h"
#include "uefi/ecflash/ec_port.h"

namespace tarvik64 {

// Attempts of a flash run at the most.
constexpr uint32_t kFlashAttempts = 5;

// True when the board's project name and the image's agree up to and including the board's '$'
// (or in all 16 bytes when the board's name has no '$'); byte for byte, case-sensitive.
bool ProjectsMatch(const EcTextBuffer& boardProject, const ImageTextBuffer& fileProject);

// Whether the flash of gOptions.romSizeCode blocks (two for an image of exactly two blocks) can
// hold the image and the /g write; prints the red refusal when not, and for an empty image.
bool ImageFitsFlash(uint32_t imageSize);

// Runs the update with the board's project name and the image path; returns the exit code.
int RunUpdateSequence(const EcTextBuffer& boardProject, const char16_t* imagePath);

} // namespace tarvik64
