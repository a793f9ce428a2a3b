// What tarvik15 and tarvik64 would make of an image file before they touch the EC, taken from
// the programs' own scan, checksum, size and patch functions (the image format's called
// directly; a simulated notebook only where a program prints or asks), and a read-out compared
// with the image it should hold.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/board/machine.h"

enum : uint32_t {
    kToolBlockBytes = 65536,
    kToolLargestFlashBytes = 262144, // the largest part either program handles: 256 KB
};

// The exit statuses of tarvik-image.
enum ToolExit {
    kToolOk = 0,            // accepted / patched / equal
    kToolRefused = 1,       // refused or not patched / the read-out differs
    kToolUsage = 2,         // the command line is wrong
    kToolBadFile = 3,       // a file that cannot be read, is empty, or is larger than any flash
    kToolPartlyEqual = 4,   // compare: equal as far as the read-out goes, but it ends first
    kToolEcCannotStart = 5, // info: accepted, but the EC cannot start from the flashed image
};

enum ToolFileState { FileOk, FileUnreadable, FileEmpty, FileOversized };

// Reads a whole file of at most 256 KB. A larger one is not read beyond its length, which
// *length still tells. *error names the file and the reason when the state is not FileOk.
ToolFileState ReadToolFile(const std::string& path, std::vector<uint8_t>* bytes, uint64_t* length,
                           std::string* error);

// The board an image is meant for, as tarvik-sim's --ec-project, --ec-version and --chip-id
// give it (the EC's answers to 0x92 and 0x93 without their '$', and EC RAM 0xDE).
struct BoardIdentity {
    std::string project = "NB15A";
    std::string version = "02.07";
    uint8_t chipId = 0x87;
};

// The notebook's configuration answering as that board does.
void SetBoard(SimConfig& config, const BoardIdentity& board);

struct SignatureReport {
    bool found = false;
    uint32_t offset = 0;
    uint8_t byte2 = 0;
    uint8_t byte8 = 0;
    std::string meaning; // the program's settings that write these two bytes, or why none
};

struct DosModeReport {
    bool sizeFits = false;
    bool accepted = false; // the size fits and the version marker is there
    std::string refusal;   // the message line of the refusal, exactly as shown
    uint16_t checksum = 0; // the sum of the bytes this mode reads for programming
    bool chipPromptBeforeRefusal = false;
};

struct DosReport {
    uint64_t length = 0;
    uint32_t bytesScanned = 0;
    bool versionFound = false;
    bool projectFound = false;
    bool chipFound = false;
    std::string version; // as the version field shows it: the text as stored
    std::string project;
    std::string chipString; // "IT85" and the two characters behind the marker
    SignatureReport signature;
    DosModeReport mode64;  // without /f2
    DosModeReport mode128; // with /f2
    // With a board: its version as the program shows it, and the questions it asks.
    std::string boardVersionLine; // "Old ITE Ver  : 1.02.07", or "" when the field stays empty
    bool chipQuestion = false;    // without /i
    bool projectQuestion = false;
};

struct UefiPartReport {
    uint32_t kilobytes = 0;
    bool accepted = false;
    std::string refusal; // the program's line, as printed
};

struct UefiReport {
    uint64_t length = 0;
    std::vector<std::string> lines; // what ShowImageProject and ShowImageVersion print
    bool projectShown = false;
    std::string projectBuffer; // the bytes compared with the board's name, '$' included
    bool versionShown = false;
    std::string version; // as shown, "1." included
    std::string date;
    uint16_t checksum = 0;
    SignatureReport signature;
    UefiPartReport parts[4]; // 64, 128, 192 and 256 KB parts
    // With a board: the lines the program prints of it, and its question (without /y).
    std::vector<std::string> boardLines;
    bool projectQuestion = false;
};

struct ImageReport {
    bool boardGiven = false;
    BoardIdentity board;
    DosReport dos;
    UefiReport uefi;
    // Whether the EC starts from the flash once it holds the image (and erased bytes past it):
    // it needs a first kilobyte that is not all 0xFF and a "PRJ:" marker.
    bool ecStarts = true;
    std::string ecStartProblem; // why not
};

// The report of an image of `length` bytes; `image` holds them all (FileOk, FileEmpty) or
// none (FileOversized: only the size rules are judged). With `board`, also what each program
// shows of that board and which questions it asks.
ImageReport MakeImageReport(const std::vector<uint8_t>& image, uint64_t length,
                            const BoardIdentity* board = nullptr);

// tarvik15's decision in one mode, as one line.
std::string DosDecision(const DosModeReport& mode);
// The human-readable report that `tarvik-image info` prints, of both programs or one.
std::string FormatImageReport(const std::string& name, const ImageReport& report, bool dos = true,
                              bool uefi = true);

// ---- Autoload --------------------------------------------------------------------------------

enum ToolAutoload {
    ToolAutoloadDisable = 1,
    ToolAutoloadOn = 2,
    ToolAutoloadOff = 3,
    ToolAutoloadHelp = 4
};

struct PatchResult {
    std::string program;         // "tarvik15" or "tarvik64"
    std::string setting;         // the mode and size this result stands for
    bool optionAccepted = false; // false: the program's parser took the option as help
    bool imageAccepted = false;  // the program would go on to patch (size and markers)
    std::string refusal;
    bool patched = false;
    uint32_t offset = 0;
    uint8_t before2 = 0, before8 = 0, after2 = 0, after8 = 0;
    std::string message; // the notice the program shows
    std::vector<uint8_t> image;
    std::string help; // with --ah: what the program printed
};

// tarvik15 with /ad /an /af /ah and, for romSizeCode 2, /f2.
PatchResult PatchAsDos(const std::vector<uint8_t>& image, ToolAutoload mode, uint8_t romSizeCode);
// tarvik64 on a part of romSizeCode 64 KB blocks (as the EC reports it or /f sets it).
PatchResult PatchAsUefi(const std::vector<uint8_t>& image, ToolAutoload mode, uint8_t romSizeCode);

// ---- Compare ---------------------------------------------------------------------------------

struct BlockCompare {
    uint32_t block = 0;
    uint32_t imageBytes = 0;   // bytes of the image in this block
    uint32_t readoutBytes = 0; // bytes of the read-out in this block
    uint32_t differing = 0;    // image bytes that the read-out holds otherwise
    int64_t firstDiffering = -1;
    uint32_t notErased = 0; // read-out bytes past the image that are not 0xFF
    int64_t firstNotErased = -1;
    uint32_t notCovered = 0; // image bytes past the read-out's end
};

struct CompareReport {
    std::vector<BlockCompare> blocks;
    uint64_t differing = 0;
    uint64_t notErased = 0;
    uint64_t notCovered = 0;
    bool onlySignatureBytes = false; // every difference is byte 2 or 8 of an autoload signature
    int exitCode = kToolOk;
};

CompareReport CompareReadout(const std::vector<uint8_t>& image,
                             const std::vector<uint8_t>& readout);
std::string FormatCompare(const std::string& imageName, const std::string& readoutName,
                          const CompareReport& report);
