// tarvik15's first half on arbitrary image files: the file is read and scanned, its size
// checked against the flash mode, its chip and project compared with the running EC's, and the
// user answers the questions. The flash run itself is replaced at link time by a stand-in that
// records that the image was accepted, so every input ends within microseconds; the decision is
// checked against a plain restatement of the rules (size by mode, a version marker in the first
// 64 KB, each mismatch answered with Y).
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "dos/updater/flash_run.h"
#include "dos/updater/run_update.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool accepted = false;
uint32_t acceptedLength = 0;

// The last complete occurrence of each marker in the first `length` bytes (-1: none), in one
// pass that compares only where the first letter matches: three plain scans of 64 KB per input
// cost a tenth of the run.
struct Markers {
    long version = -1;
    long project = -1;
    long chip = -1;
};

Markers FindMarkers(const std::vector<uint8_t>& file, size_t length) {
    Markers found;
    for (size_t at = 0; at + 4 <= length; at++) {
        const uint8_t* p = file.data() + at;
        if (p[0] == 'V' && SameBytes(p, "VER:", 4)) {
            found.version = (long)at;
        } else if (p[0] == 'P' && SameBytes(p, "PRJ:", 4)) {
            found.project = (long)at;
        } else if (p[0] == 'I' && SameBytes(p, "IT85", 4)) {
            found.chip = (long)at;
        }
    }
    return found;
}

// The marker text as the program keeps it: up to '$' or a zero byte, at most `limit` bytes.
std::string TextAt(const std::vector<uint8_t>& file, size_t length, size_t from, size_t limit) {
    std::string text;
    for (size_t at = from; at < length && text.size() < limit; at++) {
        if (file[at] == '$' || file[at] == 0) {
            break;
        }
        text.push_back((char)file[at]);
    }
    return text;
}

const std::string& Directory() {
    static std::string dir = FuzzScratchDirectory();
    return dir;
}

} // namespace

namespace tarvik15 {

UpdateOutcome RunFlash() {
    accepted = true;
    acceptedLength = gUpdateRun.imageLength;
    return Completed;
}

void ReleaseFlashBuffers() {}

} // namespace tarvik15

// Byte 0: bit 0 /f2, bit 1 /i, bits 2 and 3 the answers to the first and second question (Y or
// N), bit 4 a long file; bytes 1-3 the file's length (long files from 60 KB to 136 KB, others
// up to 8 KB); byte 4 the filler byte; bytes 5-6 where the rest of the input lies in the file;
// byte 7 the EC's chip id; byte 8 bit 7 a start in the minute before midnight; byte 9 the length of
// the EC's project name, then that many bytes of it (the EC ends it with '$'); the rest lies in the
// file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in(data, size);
    uint8_t flags = in.Byte();
    uint32_t lengthBits = in.Byte();
    lengthBits |= (uint32_t)in.Byte() << 8;
    lengthBits |= (uint32_t)in.Byte() << 16;
    size_t length = (flags & 0x10) ? 61440 + lengthBits % 77825 : lengthBits % 8193;
    uint8_t filler = in.Byte();
    size_t offset = in.Word();
    SimMachine m;
    m.config.chipId = in.Byte();
    // The clock at the start: 10:00 or the last minute before midnight, which the run may cross.
    uint8_t clock = in.Byte();
    if (clock & 0x80) {
        m.config.startDate.hour = 23;
        m.config.startDate.minute = 59;
        m.config.startDate.second = (uint8_t)(clock % 60);
    }
    uint8_t projectLength = (uint8_t)(in.Byte() % 12);
    m.config.ecProject.clear();
    for (uint8_t i = 0; i < projectLength; i++) {
        char c = (char)in.Byte();
        m.config.ecProject.push_back(c == '$' ? '_' : c);
    }
    // An EC that answers its name in full: a silent one only makes every input wait out the
    // program's time-outs.
    m.config.ecProject.push_back('$');
    std::vector<uint8_t> file(length, filler);
    std::vector<uint8_t> rest = in.Rest();
    if (length != 0) {
        offset %= length;
        for (size_t i = 0; i < rest.size() && offset + i < length; i++) {
            file[offset + i] = rest[i];
        }
    }
    {
        std::ofstream out(Directory() + "/NEW.BIN", std::ios::binary | std::ios::trunc);
        out.write((const char*)file.data(), (std::streamsize)file.size());
    }
    m.config.volumes.push_back({Directory(), {}});
    m.config.keys = std::string((flags & 0x04) ? "y" : "n") + ((flags & 0x08) ? "y" : "n");
    std::vector<std::string> args = {"tarvik15", "NEW.BIN", "/p"};
    if (flags & 0x01) {
        args.push_back("/f2");
    }
    if (flags & 0x02) {
        args.push_back("/i");
    }
    accepted = false;
    int code = SimRunDos(m, args);
    FuzzCheck(m.run.end == SimEndReturned, m.run.failure.c_str());

    // The rules, restated.
    bool f2 = (flags & 0x01) != 0;
    bool sizeFits = f2 ? length >= 65536 && length <= 131072 : length <= 65536;
    size_t scanned = length < 65536 ? length : 65536;
    Markers markers = FindMarkers(file, scanned);
    long version = markers.version;
    long project = markers.project;
    long chip = markers.chip;
    const tarvik15::UpdateRun& run = tarvik15::gUpdateRun;
    std::vector<bool> questions;
    if (chip >= 0 && !(flags & 0x02)) {
        std::string imageChip = "IT85";
        for (size_t i = 0; i < 2; i++) {
            size_t at = (size_t)chip + 4 + i;
            imageChip.push_back(at < scanned ? (char)file[at] : '\0');
        }
        imageChip = imageChip.c_str();
        questions.push_back(imageChip != run.ecChipString);
    }
    bool projectSame =
        project >= 0 && TextAt(file, scanned, (size_t)project + 4, 16) == run.ecProject;
    if (version >= 0) {
        questions.push_back(!projectSame);
    }
    // Each mismatch asks; the answers come in order, and the first N ends the run.
    bool answeredYes = true;
    size_t asked = 0;
    for (bool mismatch : questions) {
        if (mismatch && answeredYes) {
            answeredYes = m.config.keys[asked++] == 'y';
        }
    }
    bool expected = sizeFits && answeredYes && version >= 0;
    if (!sizeFits) {
        FuzzCheck(!accepted, "an image of the wrong size was accepted");
    }
    FuzzCheck(accepted == expected, accepted ? "an image accepted against the rules"
                                             : "an image refused against the rules");
    FuzzCheck(code == (accepted ? 0 : 4), "exit status");
    if (accepted) {
        FuzzCheck(acceptedLength == length, "the flash run got another length than the file's");
    }
    return 0;
}
