// The decisions come from the programs themselves: the image format's marker scans, checksums
// and autoload patches of both programs, called directly on the file's bytes, and the programs'
// size rules and option parsers. Only what a program prints or asks of its own (its parser's
// help, tarvik64's image lines and size refusals, the board's identity) runs on a simulated
// notebook.
#include "tools/tarvik-image/image_report.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dos/updater/image_messages.h"
#include "dos/updater/options.h"
#include "dos/updater/run_update.h"
#include "image/dos_image.h"
#include "image/dos_image_rules.h"
#include "image/uefi_image.h"
#include "platform/dos_memory.h"
#include "sim/run/run.h"
#include "uefi/ecflash/ec_port.h"
#include "uefi/updater/ec_display.h"
#include "uefi/updater/image_messages.h"
#include "uefi/updater/options.h"
#include "uefi/updater/update.h"

namespace {

// One block of this size is the most that ToolBlockRead can reach, since its 16-bit offset ends at
// 65535. It also equals two program buffers, the span the 64 KB mode reads.
const uint32_t kDosScanBytes = 65536;
const uint32_t kDosBufferBytes = 32768;
// Bytes 0 to 8 of the signature. The patch touches bytes 2 and 8, so offset + 9 is the first
// position behind the last patched byte.
const uint32_t kSignatureBytes = 9;

// Formats into a fixed buffer; vsnprintf cuts the result at 511 characters plus the terminator, so
// a longer line comes out shortened rather than overrunning the buffer.
std::string Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// 65536 -> "65,536"
std::string Grouped(uint64_t value) {
    std::string digits = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); i++) {
        // A comma goes in front of a digit when the number of digits still to come, this one
        // included, is a multiple of three. For "65536" that holds at i = 2 (5 - 2 = 3), which
        // gives "65,536"; the test for i > 0 keeps "536" from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += ',';
        }
        out += digits[i];
    }
    return out;
}

// Runs `body` as a program on a fresh simulated notebook, so that what the programs print and
// ask has somewhere to go.
template <typename Body> void OnNotebook(SimMachine& m, Body& body) {
    // The lambda captures nothing, so it can serve as a plain function pointer; the real body
    // travels as the context pointer. Bodies hand their results back through captured references,
    // and callers read what was printed from `m` after the run.
    SimRunCustom(
        m,
        [](void* context) -> int {
            (*static_cast<Body*>(context))();
            return 0;
        },
        &body);
}

// CR is dropped wherever it stands, so LF and CR LF both end a line. Blank lines inside the text
// are kept, but a final LF adds no empty line: "a\r\n\r\nb\r\n" gives "a", "", "b". Empty text
// gives an empty vector, on which back() must not be called.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\r') {
            continue;
        }
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
            continue;
        }
        line += c;
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

// Only trailing spaces go; leading ones stay, and a text of nothing but spaces becomes empty.
std::string Trimmed(const std::string& text) {
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Text from the image shown byte for byte; bytes outside printable ASCII as \xNN.
std::string Printable(const std::string& text) {
    // The loop variable is unsigned so that a byte such as 0xE2 prints as \xE2 and is not
    // sign-extended to eight digits. A backslash is itself printable and passes unchanged, so the
    // result cannot always be turned back into the original bytes.
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += (char)c;
        } else {
            out += Format("\\x%02X", c);
        }
    }
    return out;
}

// ---- tarvik15 --------------------------------------------------------------------------------

// tarvik15's image rules read DOS memory blocks. The tool's blocks are its own: segment n is
// toolBlocks[n - 1], read by ToolBlockRead and written by ToolBlockWrite. The report never holds
// more than one at a time.
std::vector<uint8_t> toolBlocks[2];

// Segments count from 1, so 0 is no valid block here. The block must be loaded: after FreeDosBlock
// its vector is empty and there is nothing to index. This function and ToolBlockWrite are handed
// to tarvik15's templates in place of far memory access.
uint8_t ToolBlockRead(FarSegment segment, uint16_t offset) {
    return toolBlocks[segment - 1][offset];
}

// Writes land in the tool's own copy of the image; whoever wants a patched file has to carry the
// bytes back, as PatchAsDos does.
void ToolBlockWrite(FarSegment segment, uint16_t offset, uint8_t value) {
    toolBlocks[segment - 1][offset] = value;
}

// A block of `blockBytes` holding the image from `from` on, 0xFF behind its end, as the program
// fills its buffers.
FarSegment LoadDosBlock(const std::vector<uint8_t>& image, uint32_t from, uint32_t blockBytes) {
    // An empty vector marks a free block, so `blockBytes` must not be zero. The second block is
    // handed out only while the first is held; with both held, the second would be overwritten.
    FarSegment block = toolBlocks[0].empty() ? 1 : 2;
    std::vector<uint8_t>& bytes = toolBlocks[block - 1];
    bytes.assign(blockBytes, 0xFF);
    // When `from` lies at or past the end of the image, the loop does not run at all and the block
    // stays entirely 0xFF.
    for (uint32_t i = 0; i < blockBytes && from + i < image.size(); i++) {
        bytes[i] = image[from + i];
    }
    return block;
}

void FreeDosBlock(FarSegment block) {
    // Clearing the vector is what makes the block free again for LoadDosBlock, so each load needs
    // a matching call or the next load takes the other block.
    toolBlocks[block - 1].clear();
}

// tarvik15's markers in the file's first 64 KB, as the program reads them.
tarvik15::ImageMarkers ScanDosMarkers(const std::vector<uint8_t>& image, uint32_t bytesScanned) {
    // The block is 64 KB even for a short file, with 0xFF behind the file's end; `bytesScanned`
    // tells the scan how much of it really came from the file.
    FarSegment scan = LoadDosBlock(image, 0, kDosScanBytes);
    tarvik15::ImageMarkers markers;
    tarvik15::ScanImageMarkersWith<ToolBlockRead>(scan, bytesScanned, &markers);
    FreeDosBlock(scan);
    return markers;
}

// The settings of each program and the bytes 2 and 8 they write, taken by patching a bare
// signature with each.
struct PatchValue {
    // Counted as the programs count their modes; SignatureMeaning looks for the values 1 to 3 and
    // ModeOption names them.
    uint8_t mode;
    // For tarvik64 the part size in units of 64 KB, 1 to 4; for tarvik15 the code of its 64 KB or
    // 128 KB mode.
    uint8_t romSizeCode;
    uint8_t byte2;
    uint8_t byte8;
};

// Builds the table by running tarvik15's own patch for each size and mode, so that
// SignatureMeaning follows the program's rules without a second copy of them here. Both loops rely
// on the enum values being consecutive.
std::vector<PatchValue> DosPatchValues() {
    std::vector<PatchValue> values;
    for (uint8_t code = tarvik15::RomSize64K; code <= tarvik15::RomSize128K; code++) {
        for (uint8_t mode = tarvik15::AutoloadDisable; mode <= tarvik15::AutoloadOff; mode++) {
            // The smallest input the patch accepts: A5 A5 at the start and 85 at index 3, the
            // pattern "A5 A5 .. 85" of the report. The signature therefore sits at offset 0, and
            // bytes 2 and 8 can be read at those offsets.
            const std::vector<uint8_t> bare = {0xA5, 0xA5, 0, 0x85, 0, 0, 0, 0, 0};
            FarSegment block = LoadDosBlock(bare, 0, kDosBufferBytes);
            tarvik15::PatchAutoloadSignatureWith<ToolBlockRead, ToolBlockWrite>(block, mode, code);
            values.push_back({mode, code, ToolBlockRead(block, 2), ToolBlockRead(block, 8)});
            FreeDosBlock(block);
        }
    }
    return values;
}

std::vector<PatchValue> UefiPatchValues() {
    std::vector<PatchValue> values;
    for (uint8_t code = 1; code <= 4; code++) {
        for (uint8_t mode = tarvik64::AutoloadDisable; mode <= tarvik64::AutoloadOff; mode++) {
            // tarvik64 looks for another pattern than tarvik15: 5A at index 5 instead of 85 at
            // index 3. The array is set up anew on each pass, so no byte of an earlier patch
            // carries over into the next entry.
            uint8_t bare[kSignatureBytes] = {0xA5, 0xA5, 0, 0, 0, 0x5A, 0, 0, 0};
            tarvik64::PatchAutoloadSignature(bare, kSignatureBytes, mode, code);
            values.push_back({mode, code, bare[2], bare[8]});
        }
    }
    return values;
}

const char* ModeOption(uint8_t mode) {
    switch (mode) {
    case 1:
        return "/ad (disable)";
    case 2:
        return "/an (on)";
    default:
        return "/af (off)";
    }
}

// Puts into words for which part sizes one mode writes the same two bytes. `codes` must hold at
// least one entry, because the first one is read without a check; SignatureMeaning calls this only
// for a non-empty list.
std::string SizesText(const std::vector<uint8_t>& codes, bool dos) {
    if (dos) {
        // Two entries mean that both tarvik15 sizes write these bytes, so the bytes do not tell
        // which mode was used.
        if (codes.size() == 2) {
            return "either mode";
        }
        return codes[0] == 2 ? "with /f2" : "without /f2";
    }
    if (codes.size() == 4) {
        return "any part";
    }
    std::string out;
    for (size_t i = 0; i < codes.size(); i++) {
        // Codes 1, 3 and 4 become "64, 192 or 256 KB part": nothing before the first, " or "
        // before the last, ", " before those between. With two codes only " or " is used.
        out += (i == 0                  ? ""
                : i + 1 == codes.size() ? " or "
                                        : ", ") +
               std::to_string(codes[i] * 64);
    }
    return out + " KB part";
}

// Works backwards from the two bytes in an image to the options that would write them. Both bytes
// must match the same table entry, and several modes may match; their texts are joined with "; ".
std::string SignatureMeaning(const std::vector<PatchValue>& values, uint8_t byte2, uint8_t byte8,
                             bool dos) {
    std::string out;
    for (uint8_t mode = 1; mode <= 3; mode++) {
        std::vector<uint8_t> codes;
        for (const PatchValue& v : values) {
            if (v.mode == mode && v.byte2 == byte2 && v.byte8 == byte8) {
                codes.push_back(v.romSizeCode);
            }
        }
        if (!codes.empty()) {
            out += (out.empty() ? "" : "; ") + std::string(ModeOption(mode)) + ", " +
                   SizesText(codes, dos);
        }
    }
    // Bytes that match no table entry are a normal outcome, for instance when an image carries
    // values of its own in the signature.
    if (out.empty()) {
        out = "no autoload option of this program writes these bytes";
    }
    return out;
}

std::string DosSizeRefusal(uint64_t length, uint8_t romSizeCode) {
    if (romSizeCode == tarvik15::RomSize128K) {
        return Format("The ROM file size is %ld,it's wrong,check your file, please.", (long)length);
    }
    return "The ROM file size is over 64K.";
}

// Applies tarvik15's checks in order, size first and then the "VER:" marker, so an image that
// fails both reports only the size refusal. Needs the length and the marker flags in `dos` to be
// filled in already.
void JudgeDosMode(const DosReport& dos, uint8_t romSizeCode, DosModeReport* mode) {
    // ReportDos stores the checksum before it calls this, so it has to be saved across the reset
    // of the whole struct.
    uint16_t checksum = mode->checksum;
    *mode = DosModeReport{};
    mode->checksum = checksum;
    // The range is tested before the cast: a length of 0x100010000 would otherwise shrink to
    // 0x10000 and be judged as 64 KB.
    mode->sizeFits =
        dos.length <= 0xFFFFFFFFu && tarvik15::ImageLengthFits((uint32_t)dos.length, romSizeCode);
    mode->accepted = mode->sizeFits && dos.versionFound;
    if (!mode->sizeFits) {
        mode->refusal = DosSizeRefusal(dos.length, romSizeCode);
    } else if (!dos.versionFound) {
        mode->refusal = "ROM file is not correct !";
        // An image with a chip marker but no version marker can still bring up the chip question
        // before it is refused; DosDecision adds that to its text.
        mode->chipPromptBeforeRefusal = dos.chipFound;
    }
}

void ReportDos(const std::vector<uint8_t>& image, DosReport* dos) {
    // ReadToolFile leaves the bytes empty but sets the length for an oversized file, and this
    // mismatch is how the report recognises it. No marker, checksum or signature is filled in
    // then.
    if (image.size() != dos->length) {
        // Too large to read: only the size rule can judge it.
        JudgeDosMode(*dos, tarvik15::RomSize64K, &dos->mode64);
        JudgeDosMode(*dos, tarvik15::RomSize128K, &dos->mode128);
        return;
    }
    std::vector<PatchValue> values = DosPatchValues();
    {
        // The scan sees the file's first 64 KB, as the program reads it.
        dos->bytesScanned = image.size() < kDosScanBytes ? (uint32_t)image.size() : kDosScanBytes;
        // The marker strings and flags are taken over into the report here, before JudgeDosMode at
        // the end, which depends on them.
        tarvik15::ImageMarkers markers = ScanDosMarkers(image, dos->bytesScanned);
        dos->versionFound = markers.versionFound;
        dos->projectFound = markers.projectFound;
        dos->chipFound = markers.chipFound;
        dos->version = markers.version;
        dos->project = markers.project;
        // The chip id is taken as exactly two characters, by count and not by a terminator.
        dos->chipString = std::string("IT85") + std::string(markers.chipId, 2);

        // The program buffers: two of 32 KB, four with /f2; the checksum covers the bytes read.
        for (int mode = 0; mode < 2; mode++) {
            // The checksum is worked out for both modes even if one of them will refuse the image.
            // For 70,000 bytes the 64 KB mode sums 65,536 bytes; with /f2 the third buffer adds
            // the other 4,464 and the fourth adds none.
            uint32_t buffers = mode == 0 ? 2 : 4;
            uint16_t checksum = 0;
            for (uint32_t i = 0; i < buffers; i++) {
                uint32_t from = i * kDosBufferBytes;
                uint32_t got = 0;
                // Without this test the unsigned subtraction below would wrap for a buffer that
                // starts behind the image's end, and 0xFF filler would be summed as if it were
                // file content.
                if (from < image.size()) {
                    got = image.size() - from < kDosBufferBytes ? (uint32_t)(image.size() - from)
                                                                : kDosBufferBytes;
                }
                FarSegment block = LoadDosBlock(image, from, kDosBufferBytes);
                if (got > 0) {
                    // The running sum goes in and comes back out, so one 16-bit checksum spans all
                    // buffers of the mode.
                    checksum = tarvik15::AddImageChecksumWith<ToolBlockRead>(checksum, block, got);
                }
                FreeDosBlock(block);
            }
            (mode == 0 ? dos->mode64 : dos->mode128).checksum = checksum;
        }

        // Only the first 32 KB buffer is searched for the signature, so one further back in the
        // image counts as absent for tarvik15. A negative result means that none was found.
        FarSegment first = LoadDosBlock(image, 0, kDosBufferBytes);
        int32_t at = tarvik15::FindAutoloadSignatureWith<ToolBlockRead>(first);
        if (at >= 0) {
            dos->signature.found = true;
            dos->signature.offset = (uint32_t)at;
            dos->signature.byte2 = ToolBlockRead(first, (uint16_t)(at + 2));
            dos->signature.byte8 = ToolBlockRead(first, (uint16_t)(at + 8));
        }
        FreeDosBlock(first);
    }
    // Judged last, because the verdicts use the marker flags set above and keep the checksums
    // stored by the loop.
    JudgeDosMode(*dos, tarvik15::RomSize64K, &dos->mode64);
    JudgeDosMode(*dos, tarvik15::RomSize128K, &dos->mode128);
    if (dos->signature.found) {
        dos->signature.meaning =
            SignatureMeaning(values, dos->signature.byte2, dos->signature.byte8, true);
    }
}

// tarvik15 reading the board's identity and checking the image against it, as its run does
// before anything is written.
void ReportDosBoard(const std::vector<uint8_t>& image, const BoardIdentity& board, DosReport* dos) {
    // The report keeps only texts and flags of the markers, while the program's checks want the
    // marker struct itself, so it is scanned again. ReportDos must have run before, since it sets
    // `bytesScanned`.
    tarvik15::ImageMarkers markers = ScanDosMarkers(image, dos->bytesScanned);
    SimMachine m;
    SetBoard(m.config, board);
    auto body = [&]() {
        // The program's state is global and outlives a notebook, so it is reset before each use.
        // The order matters: the reset comes first, then the EC's identity and the image's markers
        // go in, and only then can the two questions be decided.
        tarvik15::gUpdateRun = tarvik15::UpdateRun{};
        tarvik15::gOptions = tarvik15::UpdateOptions{};
        tarvik15::ReadEcIdentity();
        tarvik15::gUpdateRun.image = markers;
        tarvik15::ShowFields();
        dos->chipQuestion = tarvik15::ChipQuestionComes();
        dos->projectQuestion = tarvik15::ProjectQuestionComes();
    };
    OnNotebook(m, body);
    // The version is read off the simulated screen, so the report shows what the program itself
    // would display. The row is found by its label rather than by number.
    for (int row = 0; row < 25; row++) {
        std::string text = SimDosRowText(m, row);
        size_t at = text.find("Old ITE Ver  :");
        // The field ends at the frame of the screen: a plain '|', or 0xE2, the first byte of a
        // box-drawing character in UTF-8. If neither follows, the rest of the row is taken.
        size_t end = at == std::string::npos ? at : text.find_first_of("\xE2|", at);
        if (at != std::string::npos) {
            std::string field = Trimmed(text.substr(at, end == std::string::npos ? end : end - at));
            // The label "Old ITE Ver  :" is 14 characters long. A trimmed field no longer than
            // that has nothing after the label and is stored as empty, which FormatDos shows as
            // "(empty)".
            dos->boardVersionLine = field.size() > 14 ? field : "";
        }
    }
}

// tarvik64's lines of the board's identity and its project check.
void ReportUefiBoard(const std::vector<uint8_t>& image, const BoardIdentity& board,
                     UefiReport* uefi) {
    tarvik64::ImageTextBuffer fileProject = {};
    // An empty image leaves the project buffer all zero, and the comparison below then runs
    // against an empty name.
    if (!image.empty()) {
        tarvik64::TakeImageProject(fileProject, image.data(), (uint32_t)image.size());
    }
    SimMachine m;
    SetBoard(m.config, board);
    auto body = [&]() {
        // The options are reset first because they are global and an earlier run in this process
        // may have changed them; the port pair has to be chosen before the EC is asked for its
        // texts.
        tarvik64::gOptions = tarvik64::UpdateOptions{};
        tarvik64::SelectPortPair(1); // the ACPI EC ports, as the start-up reads the identity
        tarvik64::EcTextBuffer project = {};
        tarvik64::EcTextBuffer version = {};
        tarvik64::ShowEcProject(project);
        tarvik64::ShowEcVersion(version);
        uefi->projectQuestion = !tarvik64::ProjectsMatch(project, fileProject);
    };
    OnNotebook(m, body);
    for (const std::string& line : Lines(SimUefiText(m))) {
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test.
        if (line.rfind("M/B  ", 0) == 0) {
            uefi->boardLines.push_back(line);
        }
    }
}

// A line as the program printed it, with control characters from the image as \xNN, so that
// they do not act on the terminal.
std::string Quoted(const std::string& line) {
    // Unlike Printable, this lets bytes from 0x80 up pass unchanged, so that multi-byte characters
    // in the console text stay whole.
    std::string out;
    for (unsigned char c : line) {
        if (c < 0x20 || c == 0x7F) {
            out += Format("\\x%02X", c);
        } else {
            out += (char)c;
        }
    }
    return out;
}

// ---- tarvik64 --------------------------------------------------------------------------------

// tarvik64's size check before flash access, for the romSizeCode it works with: what the EC
// reports (a 128 KB part reports 64 KB), or /f.
void JudgeUefiParts(uint64_t length, UefiReport* uefi) {
    for (uint32_t i = 0; i < 4; i++) {
        UefiPartReport& part = uefi->parts[i];
        part.kilobytes = (i + 1) * 64;
        // A fresh notebook for each part, so that the last printed line can only belong to this
        // part's check.
        SimMachine m;
        auto body = [&]() {
            tarvik64::gOptions = tarvik64::UpdateOptions{};
            tarvik64::gOptions.romSizeCode = (tarvik64::RomSizeCode)(i + 1);
            part.accepted = tarvik64::ImageFitsFlash((uint32_t)length);
        };
        OnNotebook(m, body);
        std::vector<std::string> lines = Lines(SimUefiText(m));
        // The refusal is whatever the program printed last. The test for an empty list comes
        // before back(), which needs at least one line.
        part.refusal = part.accepted || lines.empty() ? std::string() : lines.back();
    }
}

// The lines tarvik64's ShowImageProject and ShowImageVersion print of the image, as its console
// shows them; `project` holds the project text it compares with the board's.
std::vector<std::string> UefiImageLines(tarvik64::ImageTextBuffer& project, const uint8_t* data,
                                        uint32_t size) {
    SimMachine m;
    auto body = [&]() {
        tarvik64::ImageTextBuffer version = {};
        tarvik64::ShowImageProject(project, data, size);
        tarvik64::ShowImageVersion(version, data, size);
    };
    OnNotebook(m, body);
    return Lines(SimUefiText(m));
}

// Returns an empty string when the label is missing, which cannot be told apart from a label with
// nothing behind it.
std::string After(const std::string& line, const char* label) {
    size_t at = line.find(label);
    return at == std::string::npos ? std::string() : line.substr(at + std::strlen(label));
}

void ReportUefi(const std::vector<uint8_t>& image, UefiReport* uefi) {
    // The size check takes 32 bits. A longer length is held at 0xFFFFFFFF, since cutting off the
    // high bits could turn a huge file into one that seems to fit. This part needs no file
    // content, so it runs before the test below.
    JudgeUefiParts(uefi->length > 0xFFFFFFFFu ? 0xFFFFFFFFu : uefi->length, uefi);
    if (image.size() != uefi->length) {
        return;
    }
    std::vector<PatchValue> values = UefiPatchValues();
    tarvik64::ImageTextBuffer project = {};
    const uint8_t* data = image.data();
    uint32_t size = (uint32_t)image.size();
    uefi->lines = UefiImageLines(project, data, size);
    uefi->checksum = tarvik64::ImageChecksum(data, size);
    int64_t at = tarvik64::FindAutoloadSignature(data, size);
    // Which fields exist is learned from the lines tarvik64 printed and not from a separate
    // search, so the labels here must match the program's output to the character.
    for (const std::string& line : uefi->lines) {
        if (line.rfind("File EC Project: ", 0) == 0) {
            uefi->projectShown = true;
        } else if (line.rfind("File EC Version: ", 0) == 0) {
            uefi->versionShown = true;
            uefi->version = After(line, "File EC Version: ");
        } else if (line.rfind("File EC Build Date: ", 0) == 0) {
            std::string rest = After(line, "File EC Build Date: ");
            // The checksum shares the line with the date, so the date ends where the spaces before
            // "Check Sum: " begin. If that text is missing, find returns npos and the whole rest
            // is kept.
            uefi->date = rest.substr(0, rest.find("        Check Sum: "));
        }
    }
    // Copies up to the first zero byte; a buffer filled to its end has no terminator, and the loop
    // then stops with the buffer.
    for (uint8_t b : project) {
        if (b == 0) {
            break;
        }
        uefi->projectBuffer += (char)b;
    }
    if (at >= 0) {
        uefi->signature.found = true;
        uefi->signature.offset = (uint32_t)at;
        uefi->signature.byte2 = image[(size_t)at + 2];
        uefi->signature.byte8 = image[(size_t)at + 8];
        uefi->signature.meaning =
            SignatureMeaning(values, uefi->signature.byte2, uefi->signature.byte8, false);
    }
}

// `pattern` and `range` are only words for the reader. They differ because tarvik15 searches the
// first 32 KB and tarvik64 the whole image, each for its own byte pattern.
std::string SignatureLine(const SignatureReport& s, const char* pattern, const char* range) {
    if (!s.found) {
        return Format("autoload signature %s: none in %s (no option patches anything)", pattern,
                      range);
    }
    return Format("autoload signature %s: at 0x%05X, byte 2 = 0x%02X, byte 8 = 0x%02X: %s", pattern,
                  s.offset, s.byte2, s.byte8, s.meaning.c_str());
}

} // namespace

// The notebook's EC texts end with '$', while a BoardIdentity holds them without it; callers must
// not add one themselves.
void SetBoard(SimConfig& config, const BoardIdentity& board) {
    config.ecProject = board.project + "$";
    config.ecVersion = board.version + "$";
    config.chipId = board.chipId;
}

// The outputs depend on the result. An oversized file gives its length but no bytes, a pairing
// MakeImageReport relies on to judge such a file by size alone. Any result but FileOk comes with a
// message in `error`.
ToolFileState ReadToolFile(const std::string& path, std::vector<uint8_t>* bytes, uint64_t* length,
                           std::string* error) {
    bytes->clear();
    *length = 0;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        *error = path + ": cannot be read: " + std::strerror(errno);
        return FileUnreadable;
    }
    // Tested before the open, because opening a pipe could block and a directory or device has no
    // meaningful size.
    if (!S_ISREG(info.st_mode)) {
        *error = path + ": cannot be read: not a regular file";
        return FileUnreadable;
    }
    *length = (uint64_t)info.st_size;
    // The limit is checked before memory is reserved, so a huge file costs neither memory nor
    // reading time.
    if (*length > kToolLargestFlashBytes) {
        *error = path + ": " + Grouped(*length) + " bytes, more than the largest EC flash (" +
                 Grouped(kToolLargestFlashBytes) + " bytes, 256 KB)";
        return FileOversized;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *error = path + ": cannot be read: " + std::strerror(errno);
        return FileUnreadable;
    }
    bytes->resize((size_t)*length);
    size_t got = *length > 0 ? std::fread(bytes->data(), 1, bytes->size(), f) : 0;
    // Fewer bytes than stat announced count as a failure even without a stream error, for instance
    // when the file shrank in between. ferror has to be asked before fclose ends the stream.
    bool failed = std::ferror(f) != 0 || got != bytes->size();
    std::fclose(f);
    if (failed) {
        *error = path + ": cannot be read: the read stopped after " + Grouped(got) + " of " +
                 Grouped(*length) + " bytes";
        // A partial read is thrown away so that no caller can judge half an image as a whole one.
        bytes->clear();
        return FileUnreadable;
    }
    if (*length == 0) {
        *error = path + ": the file is empty";
        return FileEmpty;
    }
    return FileOk;
}

ImageReport MakeImageReport(const std::vector<uint8_t>& image, uint64_t length,
                            const BoardIdentity* board) {
    ImageReport report;
    report.dos.length = length;
    report.uefi.length = length;
    // These two fill in the parts that need no board, and must run first: ReportDosBoard uses the
    // scan length stored here. The board's questions are worked out only if a board was given and
    // the file was really read.
    ReportDos(image, &report.dos);
    ReportUefi(image, &report.uefi);
    bool read = image.size() == length;
    if (board != nullptr && read) {
        report.boardGiven = true;
        report.board = *board;
        ReportDosBoard(image, *board, &report.dos);
        ReportUefiBoard(image, *board, &report.uefi);
    }
    // The flash after a good run: the image, erased bytes past it.
    std::vector<uint8_t> flash(image);
    // A file under one kilobyte is filled up with 0xFF, as erased flash would read. The loop over
    // the first 1024 bytes below depends on this minimum size.
    if (flash.size() < 1024) {
        flash.resize(1024, 0xFF);
    }
    if (read && length > 0 && !SimFlashBootable(flash.data(), (uint32_t)flash.size())) {
        report.ecStarts = false;
        // Tells the two reported causes apart: a first kilobyte with nothing in it, or one with
        // content but without the marker.
        bool erased = true;
        for (size_t i = 0; i < 1024; i++) {
            erased = erased && flash[i] == 0xFF;
        }
        report.ecStartProblem =
            erased ? "its first kilobyte is all 0xFF" : "it holds no \"PRJ:\" marker";
    }
    return report;
}

std::string DosDecision(const DosModeReport& mode) {
    if (mode.accepted) {
        return "accepts it";
    }
    std::string out = "refuses it: \"" + mode.refusal + "\"";
    if (mode.chipPromptBeforeRefusal) {
        out += " (after the chip-id prompt when the EC's chip differs and /i is not given)";
    }
    return out;
}

namespace {

// The texts must come in the order in which the program asks; two of them become "asks A, then B".
std::string QuestionsText(const std::vector<std::string>& asked) {
    if (asked.empty()) {
        return "asks nothing";
    }
    std::string out;
    for (const std::string& a : asked) {
        out += (out.empty() ? "asks " : ", then ") + a;
    }
    return out;
}

std::string FormatDos(const ImageReport& report);
std::string FormatUefi(const ImageReport& report);

} // namespace

std::string FormatImageReport(const std::string& name, const ImageReport& report, bool dos,
                              bool uefi) {
    uint64_t length = report.dos.length;
    // Rounds up to whole blocks: 65,536 bytes are 1 block, 65,537 are 2, and an empty file has 0.
    uint64_t blocks = (length + kToolBlockBytes - 1) / kToolBlockBytes;
    std::string out =
        Format("%s: %s bytes, %s block%s of 64 KB\n", name.c_str(), Grouped(length).c_str(),
               Grouped(blocks).c_str(), blocks == 1 ? "" : "s");
    if (report.boardGiven) {
        out += Format("the board: project %s, version %s (the EC answers %s), chip id %02X\n",
                      Printable(report.board.project).c_str(),
                      ("1." + Printable(report.board.version)).c_str(),
                      Printable(report.board.version).c_str(), report.board.chipId);
    }
    if (!report.ecStarts) {
        out += "EC start: once flashed, the EC cannot start from this image (" +
               report.ecStartProblem + "): the notebook would not come back on after the update\n";
    }
    if (dos) {
        out += FormatDos(report);
    }
    if (uefi) {
        out += FormatUefi(report);
    }
    return out;
}

namespace {

std::string FormatDos(const ImageReport& report) {
    const DosReport& dos = report.dos;
    std::string out;
    // The report does not carry the image, so the length decides whether there was content to
    // describe. For an oversized file only the size verdicts are printed.
    bool read = dos.length <= kToolLargestFlashBytes;

    out += "\ntarvik15 (DOS): markers by their last occurrence in the first 64 KB\n";
    if (read) {
        out += "  version field (column 56, row 6): " +
               (dos.versionFound ? Printable(dos.version) : std::string("(none: no \"VER:\")")) +
               "\n";
        out += "  project, compared with the EC's: " +
               (dos.projectFound ? Printable(dos.project)
                                 : std::string("none: the project prompt comes whatever the "
                                               "board (when \"VER:\" is there)")) +
               "\n";
        out += "  chip marker: " +
               (dos.chipFound
                    ? Printable(dos.chipString) + ", compared with the EC's chip id unless /i"
                    : std::string("none: no chip-id check")) +
               "\n";
        if (dos.mode64.accepted || dos.mode128.accepted) {
            // When both modes accept the image, either sum would do: up to 64 KB, the two extra
            // buffers of /f2 add nothing.
            const DosModeReport& shown = dos.mode64.accepted ? dos.mode64 : dos.mode128;
            out += Format("  checksum (column 16, row 5): %04X\n", (unsigned)shown.checksum);
        } else {
            out += "  checksum: not shown (the image is refused before it is read for "
                   "programming)\n";
        }
        out += "  " + SignatureLine(dos.signature, "A5 A5 .. 85", "the first 32 KB") + "\n";
    }
    out += "  64 KB mode (without /f2): " + DosDecision(dos.mode64) + "\n";
    out += "  128 KB mode (/f2): " + DosDecision(dos.mode128) + "\n";
    if (dos.mode64.accepted) {
        out += std::string("  size mode needed: 64 KB") +
               (dos.mode128.accepted ? " (or /f2)" : "") + "\n";
    } else if (dos.mode128.accepted) {
        out += "  size mode needed: /f2 (128 KB)\n";
    } else {
        out += "  size mode needed: none, tarvik15 refuses it\n";
    }
    // The questions matter only if at least one mode accepts the image. A prompt that comes before
    // a refusal is already mentioned by DosDecision.
    if (report.boardGiven && (dos.mode64.accepted || dos.mode128.accepted)) {
        std::vector<std::string> asked;
        if (dos.chipQuestion) {
            asked.push_back("\"The Chip id of ROM file is different with system. Continue(Y/N)? "
                            "n\" (not with /i)");
        }
        if (dos.projectQuestion) {
            asked.push_back("\"The project name of ROM file is different with system. "
                            "Continue(Y/N)? n\"");
        }
        out += "  with this board: " +
               (dos.boardVersionLine.empty() ? std::string("Old ITE Ver  : (empty)")
                                             : Printable(dos.boardVersionLine)) +
               "; " + QuestionsText(asked) + (asked.empty() ? "" : " (Y goes on)") + "\n";
    }
    return out;
}

std::string FormatUefi(const ImageReport& report) {
    const DosReport& dos = report.dos;
    const UefiReport& uefi = report.uefi;
    uint64_t blocks = (dos.length + kToolBlockBytes - 1) / kToolBlockBytes;
    std::string out;
    bool read = dos.length <= kToolLargestFlashBytes;

    out += "\ntarvik64 (UEFI): markers by their first occurrence in the whole image\n";
    if (read) {
        for (const std::string& line : uefi.lines) {
            out += "  | " + Quoted(line) + "\n";
        }
        out += "  project, compared with the EC's: " +
               (uefi.projectShown
                    ? "\"" + Printable(uefi.projectBuffer) + "\""
                    : std::string("none: the different-project prompt comes unless /y")) +
               "\n";
        out += "  " + SignatureLine(uefi.signature, "A5 A5 .. .. .. 5A", "the image") + "\n";
    }
    // The order must match `uefi.parts`, where index i stands for a part of (i + 1) x 64 KB.
    const char* parts[4] = {"a 64 KB part (as the EC reports it; a 128 KB part reports 64 KB)",
                            "128 KB (/f2)", "a 192 KB part", "a 256 KB part"};
    for (int i = 0; i < 4; i++) {
        const UefiPartReport& part = uefi.parts[i];
        std::string verdict = part.accepted ? "accepts it" : "refuses it: \"" + part.refusal + "\"";
        // Size code 1 covers two different chips, because a 128 KB part also reports 64 KB. An
        // accepted image of two blocks, from 65,537 to 131,072 bytes, therefore gets the added
        // warning.
        if (i == 0 && part.accepted && blocks == 2) {
            verdict += " as a 128 KB part, since the image spans exactly two blocks; a real "
                       "64 KB part cannot hold it and every attempt would fail";
        }
        out += Format("  with %s: %s\n", parts[i], verdict.c_str());
    }
    if (report.boardGiven) {
        for (const std::string& line : uefi.boardLines) {
            out += "  | " + Quoted(line) + "\n";
        }
        out += std::string("  with this board: ") +
               (uefi.projectQuestion ? "asks \"It's difference project, this file can't use on "
                                       "this machine\" and \"Press 'Y' key to continue update, "
                                       "the others key to quit(Y/N)?\" (not with /y; Y goes on)"
                                     : "asks nothing") +
               "\n";
    }
    return out;
}

} // namespace

// ---- Autoload --------------------------------------------------------------------------------

PatchResult PatchAsDos(const std::vector<uint8_t>& image, ToolAutoload mode, uint8_t romSizeCode) {
    // Lets tarvik15's own code decide at each step: its size and marker rules, its option parser,
    // then its patch. `optionAccepted`, `imageAccepted` and `patched` show how far it got, and the
    // returned image is an unchanged copy unless `patched` is set.
    PatchResult result;
    result.program = "tarvik15";
    ImageReport report = MakeImageReport(image, image.size());
    const DosModeReport& verdict =
        romSizeCode == tarvik15::RomSize128K ? report.dos.mode128 : report.dos.mode64;
    result.image = image;
    // Indexed by ToolAutoload. Whether an option is valid is left to the program's parser; if it
    // refuses, the help it printed becomes the result.
    const char* options[] = {"", "/ad", "/an", "/af", "/ah"};
    result.setting =
        std::string(options[mode]) +
        (romSizeCode == tarvik15::RomSize128K ? " /f2 (128 KB mode)" : " (64 KB mode)");
    // The program's parser, on the notebook for the help it prints.
    SimMachine m;
    tarvik15::AutoloadMode parsedMode = tarvik15::AutoloadUnchanged;
    uint8_t parsedSize = 0;
    auto body = [&]() {
        // The parser takes writable strings, hence local arrays instead of literals. `option` has
        // room for three characters and the terminator.
        char program[] = "tarvik15";
        char file[] = "NEW.BIN";
        char option[4];
        std::strcpy(option, options[mode]);
        char size[] = "/f2";
        char* argv[] = {program, file, option, size, nullptr};
        // "/f2" is in the array in both cases; the count alone decides whether the parser sees it.
        int argc = romSizeCode == tarvik15::RomSize128K ? 4 : 3;
        tarvik15::ParseResult parsed = tarvik15::ParseOptions(argc, argv);
        result.optionAccepted = parsed == tarvik15::OptionsValid;
        // Copied out of the global options during the run, since the patch below happens after the
        // notebook is gone.
        parsedMode = tarvik15::gOptions.autoloadMode;
        parsedSize = tarvik15::gOptions.romSizeCode;
    };
    OnNotebook(m, body);
    result.imageAccepted = verdict.accepted;
    result.refusal = verdict.refusal;
    if (!result.optionAccepted) {
        result.help = m.dosStdout;
        return result;
    }
    if (!verdict.accepted) {
        return result;
    }
    // Both early returns lie before this load, so no block is left held. The signature's old bytes
    // are read now because the patch overwrites them in the block.
    FarSegment first = LoadDosBlock(image, 0, kDosBufferBytes);
    int32_t at = tarvik15::FindAutoloadSignatureWith<ToolBlockRead>(first);
    if (at >= 0) {
        result.offset = (uint32_t)at;
        result.before2 = ToolBlockRead(first, (uint16_t)(at + 2));
        result.before8 = ToolBlockRead(first, (uint16_t)(at + 8));
    }
    if (tarvik15::PatchAutoloadSignatureWith<ToolBlockRead, ToolBlockWrite>(first, parsedMode,
                                                                            parsedSize) >= 0) {
        result.patched = true;
        result.after2 = ToolBlockRead(first, (uint16_t)(at + 2));
        result.after8 = ToolBlockRead(first, (uint16_t)(at + 8));
        // The buffer behind a short file is 0xFF: a byte 8 patched there is programmed too.
        uint32_t end = result.offset + kSignatureBytes;
        // With a signature at 4090 in a file of 4,096 bytes, byte 8 belongs at 4098. The image
        // grows to 4,099 bytes, the gap filled with 0xFF, before the two bytes are stored.
        if (result.image.size() < end) {
            result.image.resize(end, 0xFF);
        }
        // Only the two patched bytes are carried over; the block holds just the first 32 KB and
        // filler, so it could not replace the image.
        result.image[result.offset + 2] = result.after2;
        result.image[result.offset + 8] = result.after8;
        // The notices start with mode 1, hence the minus one.
        result.message = tarvik15::kAutoloadNotices[parsedMode - 1];
    }
    FreeDosBlock(first);
    return result;
}

PatchResult PatchAsUefi(const std::vector<uint8_t>& image, ToolAutoload mode, uint8_t romSizeCode) {
    PatchResult result;
    result.program = "tarvik64";
    const char* options[] = {"", "/ad", "/an", "/af", "/ah"};
    result.setting =
        std::string(options[mode]) + " on a " + std::to_string(romSizeCode * 64) + " KB part";
    result.image = image;
    // The program's parser and size check, on the notebook for what they print.
    SimMachine m;
    tarvik64::AutoloadMode parsedMode = tarvik64::AutoloadLeave;
    uint8_t parsedSize = 0;
    auto body = [&]() {
        tarvik64::gOptions = tarvik64::UpdateOptions{};
        // The part size is set before parsing, as the value the program starts from, and read back
        // afterwards, so a change by the parser counts in the size check and the patch.
        tarvik64::gOptions.romSizeCode = (tarvik64::RomSizeCode)romSizeCode;
        std::u16string program = u"tarvik64", file = u"NEW.BIN";
        // Widens the option from char to char16_t, which works for plain ASCII. It takes exactly
        // three characters, so `mode` must be one of the four real options and not the empty entry
        // at index 0.
        std::u16string option(options[mode], options[mode] + 3);
        char16_t* argv[] = {&program[0], &file[0], &option[0], nullptr};
        result.optionAccepted = tarvik64::ParseOptions(3, argv) != 0;
        // Leaves only the body; the refusal itself is handled after the run, where the printed
        // help can be read.
        if (!result.optionAccepted) {
            return;
        }
        parsedMode = tarvik64::gOptions.autoloadMode;
        parsedSize = (uint8_t)tarvik64::gOptions.romSizeCode;
        result.imageAccepted = tarvik64::ImageFitsFlash((uint32_t)image.size());
    };
    OnNotebook(m, body);
    if (!result.optionAccepted) {
        result.help = SimUefiText(m);
        return result;
    }
    if (!result.imageAccepted) {
        result.refusal = Lines(SimUefiText(m)).back();
        return result;
    }
    // Searched in the untouched image, and the patch then works on the copy in `result`. Both look
    // at the same bytes, so `at` is also the place where the patch is made.
    int64_t at = tarvik64::FindAutoloadSignature(image.data(), (uint32_t)image.size());
    if (at >= 0) {
        result.offset = (uint32_t)at;
        result.before2 = image[(size_t)at + 2];
        result.before8 = image[(size_t)at + 8];
    }
    // Patches the copy in place over the whole image. Unlike PatchAsDos there is no padded buffer,
    // so the file keeps its length.
    if (tarvik64::PatchAutoloadSignature(result.image.data(), (uint32_t)result.image.size(),
                                         parsedMode, parsedSize) >= 0) {
        result.patched = true;
        result.after2 = result.image[(size_t)at + 2];
        result.after8 = result.image[(size_t)at + 8];
        // The program's message may span several lines and is UTF-16; the last line, converted and
        // without trailing spaces, is kept.
        result.message = Trimmed(Lines(SimUtf8(tarvik64::AutoloadMessage(parsedMode))).back());
    }
    return result;
}

// ---- Compare ---------------------------------------------------------------------------------

CompareReport CompareReadout(const std::vector<uint8_t>& image,
                             const std::vector<uint8_t>& readout) {
    CompareReport report;
    // The walk covers the longer of the two, so that both an image that goes on past the read-out
    // and flash content behind the image are seen.
    size_t span = image.size() > readout.size() ? image.size() : readout.size();
    std::vector<size_t> differing;
    for (size_t start = 0; start < span; start += kToolBlockBytes) {
        BlockCompare block;
        block.block = (uint32_t)(start / kToolBlockBytes);
        size_t end = start + kToolBlockBytes < span ? start + kToolBlockBytes : span;
        for (size_t a = start; a < end; a++) {
            bool inImage = a < image.size();
            bool inReadout = a < readout.size();
            block.imageBytes += inImage;
            block.readoutBytes += inReadout;
            // Three cases for each address: only in the image counts as not covered, in both is
            // compared, and only in the read-out must be erased, that is 0xFF. Since `a` stays
            // below the longer length, one of the two has a byte there, and the last branch can
            // index the read-out.
            if (inImage && !inReadout) {
                block.notCovered++;
            } else if (inImage && image[a] != readout[a]) {
                // A negative value means no difference so far, because offset 0 is a valid first
                // difference.
                if (block.firstDiffering < 0) {
                    block.firstDiffering = (int64_t)a;
                }
                block.differing++;
                differing.push_back(a);
            } else if (!inImage && readout[a] != 0xFF) {
                if (block.firstNotErased < 0) {
                    block.firstNotErased = (int64_t)a;
                }
                block.notErased++;
            }
        }
        report.differing += block.differing;
        report.notErased += block.notErased;
        report.notCovered += block.notCovered;
        report.blocks.push_back(block);
    }
    // An autoload option changes no more than bytes 2 and 8, so three or more differences, or
    // content behind the image, rule that explanation out.
    if (!differing.empty() && differing.size() <= 2 && report.notErased == 0) {
        FarSegment first = LoadDosBlock(image, 0, kDosBufferBytes);
        // The two programs search for different patterns in different ranges, so an image may have
        // a signature for one, both or neither. Either one is enough to explain the differences.
        int64_t signatures[2] = {
            tarvik64::FindAutoloadSignature(image.data(), (uint32_t)image.size()),
            tarvik15::FindAutoloadSignatureWith<ToolBlockRead>(first)};
        FreeDosBlock(first);
        for (int64_t at : signatures) {
            // With a signature at 0x80, differences at 0x82 and 0x88 pass, while 0x82 and 0x90 do
            // not. A missing signature (negative offset) fails at once.
            bool all = at >= 0;
            for (size_t a : differing) {
                all = all && (a == (size_t)at + 2 || a == (size_t)at + 8);
            }
            report.onlySignatureBytes = report.onlySignatureBytes || all;
        }
    }
    // A real difference outranks a short read-out: kToolPartlyEqual is given only if all compared
    // bytes agree and just the end of the image was not covered.
    if (report.differing > 0 || report.notErased > 0) {
        report.exitCode = kToolRefused;
    } else if (report.notCovered > 0) {
        report.exitCode = kToolPartlyEqual;
    }
    return report;
}

std::string FormatCompare(const std::string& imageName, const std::string& readoutName,
                          const CompareReport& report) {
    std::string out;
    for (const BlockCompare& b : report.blocks) {
        // Prints the full address range of the block, even if both files end inside it; the counts
        // that follow tell how much was there.
        out += Format("block %u (0x%05X-0x%05X): ", b.block, b.block * kToolBlockBytes,
                      b.block * kToolBlockBytes + kToolBlockBytes - 1);
        std::string parts;
        if (b.imageBytes > 0 && b.readoutBytes > 0) {
            // The bytes present on both sides: with 65,536 image bytes and a read-out of 32,768,
            // the other 32,768 are not covered and 32,768 were compared.
            uint32_t compared = b.imageBytes - b.notCovered;
            parts += b.differing == 0
                         ? Format("%s image bytes equal", Grouped(compared).c_str())
                         : Format("%s of %s image bytes differ, the first at 0x%05X",
                                  Grouped(b.differing).c_str(), Grouped(compared).c_str(),
                                  (unsigned)b.firstDiffering);
        }
        if (b.notCovered > 0) {
            parts += (parts.empty() ? "" : "; ") + Format("%s image bytes past the read-out's end",
                                                          Grouped(b.notCovered).c_str());
        }
        // Compares before subtracting, as the counts are unsigned. An image that ends after 40,000
        // bytes of a fully read 65,536-byte block leaves 25,536 bytes that should be erased.
        uint32_t past = b.readoutBytes > b.imageBytes ? b.readoutBytes - b.imageBytes : 0;
        if (past > 0) {
            parts +=
                (parts.empty() ? "" : "; ") +
                (b.notErased == 0
                     ? Format("%s bytes past the image, all 0xFF", Grouped(past).c_str())
                     : Format("%s of %s bytes past the image are not 0xFF, the first at 0x%05X",
                              Grouped(b.notErased).c_str(), Grouped(past).c_str(),
                              (unsigned)b.firstNotErased));
        }
        out += parts + "\n";
    }
    if (report.exitCode == kToolOk) {
        out += readoutName + " holds " + imageName + " (and erased bytes past it)\n";
    } else if (report.exitCode == kToolPartlyEqual) {
        out += readoutName + " equals " + imageName + " as far as it goes, but ends " +
               Grouped(report.notCovered) +
               " bytes before the image does (a DOS read-out holds the "
               "first 64 KB only)\n";
    } else {
        out += readoutName + " differs from " + imageName + ": " + Grouped(report.differing) +
               " image bytes differ, " + Grouped(report.notErased) +
               " bytes past the image are not 0xFF\n";
        if (report.onlySignatureBytes) {
            out += "only bytes 2 and 8 of the autoload signature differ: was the image flashed "
                   "with /ad, /an or /af? Compare with the output of tarvik-image autoload\n";
        }
    }
    return out;
}
