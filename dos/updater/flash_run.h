// The second half of tarvik15's main sequence: the image and read-back buffers, the keyboard
// controller quieted, the external tool, flash mode with its read-out, erase or program passes,
// and the end sequence with its notice, countdown and power request.
#pragma once
#include "dos/ec/ec_flash.h"
#include "dos/updater/options.h"
#include "dos/updater/run_update.h"

namespace tarvik15 {

// A pass that fails is followed by an erase and another pass, eleven passes at most.
constexpr uint16_t kRetriesAllowed = 10;
constexpr uint8_t kCountdownDefault = 5; // what a countdown of 0 stands for
constexpr uint16_t kFlushRounds = 10;    // reads of 0x60 and 0x62 before flash mode

// The delays around flash mode, in milliseconds.
constexpr uint32_t kKbcSettleMs = 100;       // between the two reads of 0x60
constexpr uint32_t kToolNoticeMs = 500;      // the tool notice stays this long before the tool runs
constexpr uint32_t kFlushStepMs = 1;         // after each read of the flush rounds
constexpr uint32_t kFlashModeSettleMs = 200; // before and after 0xDC
constexpr uint32_t kPassPauseMs = 1000;      // before the first pass and after each "ReFlash...."
constexpr uint32_t kLeaveFlashModeMs = 100;  // after 0xFE
constexpr uint32_t kCountdownStepMs = 1000;
constexpr uint32_t kPowerOffWaitMs = 1000; // after 0x95

// Runs the flash run for the image that the first half accepted (gUpdateRun's open file,
// imageLength and specialProject). The buffers stay allocated until ReleaseFlashBuffers.
UpdateOutcome RunFlash();
void ReleaseFlashBuffers();

// The flash commands' settings for a run with `options`: its layout, and the framed screen as
// the display of their progress.
FlashSettings FlashSettingsFor(const UpdateOptions& options);
// The flash commands' progress on the framed screen: the bar and its cells in row 11, the byte
// count and the verify mark in row 9, the phase in the message line.
void ShowFlashProgress(FlashEvent event, uint16_t column);
// Reads `bank` into readBack[0] and [1] and writes them to "ECRom.bin" in the current
// directory; true when the file was created and fully written. False when the EC did not
// answer the read or no two reads agreed (no file is written), or the file could not be
// created or fully written; the message line says which.
bool ReadRomToFile(uint8_t bank, const FlashSettings& settings);

} // namespace tarvik15
