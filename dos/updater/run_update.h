// tarvik15's main sequence: options and AC check, the screen, the EC's identity, the image's
// markers, size and identity checks, the flash run, and the exit path that every end takes.
#pragma once
#include "image/dos_image.h"
#include "dos/ec/ec_identity.h"
#include "platform/dos_file.h"
#include "platform/types.h"

namespace tarvik15 {

enum UpdateOutcome { Completed, FlashFailed, Aborted };

// What the program returns to DOS (its errorlevel).
enum ExitStatus {
    ExitCompleted = 0,   // the flash holds the image, or the read-out (/r) or erase (/e) is
                         // done; also the about box shown for a missing file argument
    ExitNotRun = 1,      // the help shown (/ah) or a parameter refused; nothing was touched
    ExitNoAcAdapter = 2, // no AC adapter, or no EC answering the question; nothing was touched
    ExitFlashFailed = 3, // every program pass failed, or the read-out could not be saved
    ExitAborted = 4,     // ended before flash mode: file, size, identity, an answer other than
                         // Y, no memory for the image buffers, or the file not read whole
};

// The run's state, kept until the program ends.
struct UpdateRun {
    int16_t imageFile; // below 0: not open
    uint32_t imageLength;
    bool specialProject; // the EC runs one of the projects whose keyboard is left as it is
    bool mouseQuieted;   // mouse reporting was switched off: the exit path switches it on
    char ecProject[kEcTextLength + 1];
    char ecVersion[kEcTextLength + 1];
    char ecChipString[7]; // "IT85" and the two chip-number characters
    ImageMarkers image;
    char imageChipString[7];
    // IRQ1 (0x21) and IRQ12 (0xA1) mask bits as the program found them; the exit path puts
    // them back.
    uint8_t keyboardIrqMaskAtStart;
    uint8_t mouseIrqMaskAtStart;
};

extern UpdateRun gUpdateRun;

// Closes the image file once, on whichever end comes first: leaving flash mode or the run.
inline void CloseImageFile() {
    if (gUpdateRun.imageFile >= 0) {
        DosFileClose(gUpdateRun.imageFile);
        gUpdateRun.imageFile = -1;
    }
}

int RunUpdate(int argc, char** argv);

// Whether a file of `length` bytes fits the flash mode: at most 64 KB in the 64 KB mode, 64 to
// 128 KB in the 128 KB mode (romSizeCode 2). The size check refuses every other length.
bool ImageLengthFits(uint32_t length, uint8_t romSizeCode);

// The EC's version, project and chip number into gUpdateRun (0x93, 0x92, EC RAM 0xDE).
void ReadEcIdentity();
// The screen of the fields: the EC's project and version, the image's version and file name.
void ShowFields();
// The questions the identity check asks for gUpdateRun.image against the EC's identity: the
// chip-id question (never with /i) and the project question (also when the image names no
// project).
bool ChipQuestionComes();
bool ProjectQuestionComes();

} // namespace tarvik15
