// tarvik-image info|autoload|compare: what tarvik15 and tarvik64 would make of an EC image file,
// the image as each would patch it, and a read-out checked against the image that was flashed.
// See docs/tarvik-image.md.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/run/options.h"
#include "tools/tarvik-image/image_report.h"

namespace {

// Printed to stdout by the help commands and to stderr by Usage after a reason. The exit status
// lines at its end repeat the values of ToolExit, so the two have to change together.
const char kUsage[] =
    "usage: tarvik-image info FILE [--dos|--uefi] [--flash KB] [--ec-project TEXT]\n"
    "                         [--ec-version TEXT] [--chip-id HEX]\n"
    "       tarvik-image autoload FILE --ad|--an|--af|--ah [--dos|--uefi] [--flash KB] [-o OUT]\n"
    "       tarvik-image compare IMAGE READOUT\n"
    "  info      what tarvik15 and tarvik64 would show and decide for FILE\n"
    "  autoload  FILE as each program patches it with /ad, /an or /af (--ah: what /ah does)\n"
    "  compare   a read-out (ECRom.bin, ECRomMMDDHHMM.bin) against the image that was flashed\n"
    "  --dos, --uefi  only tarvik15 / only tarvik64 (the exit status judges only that one)\n"
    "  --flash KB     the board's flash part: 64, 128, 192 or 256 (tarvik15: 64, or 128 = /f2)\n"
    "  --ec-project TEXT, --ec-version TEXT, --chip-id HEX   the board's identity, as for\n"
    "                 tarvik-sim (a version as the screens show it, 1.02.07, or as the EC\n"
    "                 answers it, 02.07): what each program shows of it and asks\n"
    "exit status: 0 accepted / patched / equal, 1 refused / not patched / differs, 2 usage,\n"
    "             3 a file unreadable, empty or larger than 256 KB,\n"
    "             4 (compare) equal as far as the read-out goes, but it ends before the image,\n"
    "             5 (info) accepted, but the EC cannot start from the image once flashed\n";

// Returns the status as well as printing, so a caller can end with "return Usage(...)" on a bad
// command line.
int Usage(const std::string& why) {
    std::fprintf(stderr, "tarvik-image: %s\n%s", why.c_str(), kUsage);
    return kToolUsage;
}

// Flushes stdout first so that a report already printed comes before the error line when both
// streams go to the same place. Autoload also uses it when an output file cannot be written, so
// status 3 covers that case too.
int FileError(const std::string& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "tarvik-image: %s\n", error.c_str());
    return kToolBadFile;
}

// Replaces an existing file. False means that opening, writing or closing failed; after a failed
// write the file stays behind, possibly incomplete.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    // The empty case is settled before fwrite because data() of an empty vector may be null.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands on the left of the && so that it runs even after a short write. Its own result
    // counts because buffered bytes may reach the disk only here.
    return std::fclose(f) == 0 && ok;
}

// "OUT.BIN" -> "OUT-tarvik15.BIN"
std::string Suffixed(const std::string& path, const std::string& program) {
    // A dot counts as the start of an extension only when it lies in the last path component and
    // is not that component's first character. So "a.b/OUT" becomes "a.b/OUT-tarvik15" and
    // "dir/.bin" becomes "dir/.bin-tarvik15", while "dir/OUT.BIN" becomes "dir/OUT-tarvik15.BIN".
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0 ||
        (slash != std::string::npos && dot == slash + 1)) {
        return path + "-" + program;
    }
    return path.substr(0, dot) + "-" + program + path.substr(dot);
}

// Only these four exact spellings pass, so "064" or "64KB" is refused and std::stoi cannot throw.
// On failure *kb keeps its value; the callers start it at 0, which stands for no --flash given.
bool ParseFlashKb(const std::string& text, int* kb) {
    if (text != "64" && text != "128" && text != "192" && text != "256") {
        return false;
    }
    *kb = std::stoi(text);
    return true;
}

// Each of --dos and --uefi clears the other program's member. Giving both therefore leaves neither
// set, which is how Info and Autoload recognise the contradiction.
struct Selection {
    bool dos = true;
    bool uefi = true;
};

// ---- info ------------------------------------------------------------------------------------

int Info(const std::vector<std::string>& args) {
    std::string file;
    Selection only;
    int flashKb = 0;
    BoardIdentity board;
    bool boardGiven = false;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& a = args[i];
        // The three board options share the value handling. A single one is enough to set
        // boardGiven; the fields not named keep the defaults of BoardIdentity.
        if (a == "--ec-project" || a == "--ec-version" || a == "--chip-id") {
            if (i + 1 >= args.size()) {
                return Usage(a + " needs a value");
            }
            // `a` was bound to the option before i moves on, so it still names the option while v
            // is its value. A value may therefore begin with '-'.
            const std::string& v = args[++i];
            char* end = nullptr;
            unsigned long chip = a == "--chip-id" ? std::strtoul(v.c_str(), &end, 16) : 0;
            // The empty text needs its own test: strtoul then stops at the terminating zero and
            // would pass as 0. With base 16 both "87" and "0x87" give 0x87, while "8G" stops at
            // the 'G' and "100" exceeds 0xFF.
            if (a == "--chip-id" && (v.empty() || *end != '\0' || chip > 0xFF)) {
                return Usage("--chip-id takes a hex byte");
            }
            if (a == "--ec-project") {
                board.project = v;
            } else if (a == "--ec-version") {
                board.version = SimEcVersionReply(v);
            } else {
                board.chipId = (uint8_t)chip;
            }
            boardGiven = true;
        } else if (a == "--dos") {
            only.uefi = false;
        } else if (a == "--uefi") {
            only.dos = false;
        } else if (a == "--flash") {
            if (i + 1 >= args.size() || !ParseFlashKb(args[i + 1], &flashKb)) {
                return Usage("--flash takes 64, 128, 192 or 256");
            }
            // Steps over the value, which the condition above has already checked through args[i +
            // 1].
            i++;
        } else if (!a.empty() && a[0] == '-') {
            return Usage("info: unknown option " + a);
        } else if (file.empty()) {
            file = a;
        } else {
            return Usage("info takes one file");
        }
    }
    if (file.empty() || (!only.dos && !only.uefi)) {
        return Usage(file.empty() ? "info needs a file" : "--dos and --uefi exclude each other");
    }
    std::vector<uint8_t> image;
    uint64_t length = 0;
    std::string error;
    ToolFileState state = ReadToolFile(file, &image, &length, &error);
    // Only an unreadable file ends the run here. An empty or oversized one still gets its report
    // and verdict, since the size rules can be judged from its length alone.
    if (state == FileUnreadable) {
        return FileError(error);
    }
    ImageReport report = MakeImageReport(image, length, boardGiven ? &board : nullptr);
    std::fputs(FormatImageReport(file, report, only.dos, only.uefi).c_str(), stdout);

    // Without --flash: in either mode, on some part. tarvik15 has no mode for 192 or 256 KB.
    bool dosAccepts = flashKb == 64    ? report.dos.mode64.accepted
                      : flashKb == 128 ? report.dos.mode128.accepted
                      : flashKb == 0   ? report.dos.mode64.accepted || report.dos.mode128.accepted
                                       : false;
    // Without --flash one accepting part is enough; with it only the part of that size is looked
    // at.
    bool uefiAccepts = false;
    for (const UefiPartReport& part : report.uefi.parts) {
        if (flashKb == 0 || (int)part.kilobytes == flashKb) {
            uefiAccepts = uefiAccepts || part.accepted;
        }
    }
    // A real 64 KB part reports what a 128 KB one does: tarvik64 takes a two-block image for a
    // 128 KB part, and every attempt fails.
    uint64_t blocks = (length + kToolBlockBytes - 1) / kToolBlockBytes;
    // The block count rounds up: 100,000 bytes give (100,000 + 65,535) / 65,536 = 2 blocks, so
    // with --flash 64 such an image counts as failing if a part of that size accepts it.
    bool uefiFails = flashKb == 64 && blocks == 2 && uefiAccepts;
    // A run that is taken but fails must not count as acceptance, or the exit status would be 0.
    // uefiFails stays set so that the verdict can tell this case from a plain refusal.
    uefiAccepts = uefiAccepts && !uefiFails;
    std::string where = flashKb == 0 ? "" : " with a " + std::to_string(flashKb) + " KB flash";
    std::string verdict;
    if (only.dos) {
        verdict += std::string("tarvik15 ") + (dosAccepts ? "accepts it" : "refuses it") + where;
    }
    if (only.uefi) {
        verdict += std::string(verdict.empty() ? "" : ", ") + "tarvik64 " +
                   (uefiFails     ? "takes it, and every attempt fails"
                    : uefiAccepts ? "accepts it"
                                  : "refuses it") +
                   where;
    }
    // A program that was not selected cannot spoil the result. With both selected, both have to
    // accept, although the verdict line names each one's decision separately.
    bool accepted = (!only.dos || dosAccepts) && (!only.uefi || uefiAccepts);
    // The remark appears as soon as one selected program would flash the image, even if the other
    // refuses it and the exit status is therefore kToolRefused.
    if (!report.ecStarts && ((only.dos && dosAccepts) || (only.uefi && uefiAccepts))) {
        verdict += "; once flashed, the EC cannot start from it";
    }
    std::printf("\nverdict: %s\n", verdict.c_str());
    // Comes before the test of `accepted`, so an empty or oversized file ends with status 3 and
    // not with the refusal's 1.
    if (state != FileOk) {
        return FileError(error);
    }
    if (!accepted) {
        return kToolRefused;
    }
    // kToolEcCannotStart is reached only after acceptance; a refused image returns 1 whether or
    // not the EC could start from it.
    return report.ecStarts ? kToolOk : kToolEcCannotStart;
}

// ---- autoload --------------------------------------------------------------------------------

std::string Hex(uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

// The order of the tests matters: a refusal means the program never gets as far as patching, so
// imageAccepted is looked at before `patched`, and the offset and the byte pairs are printed only
// for a real patch.
void PrintPatch(const PatchResult& r) {
    std::printf("%s %s: ", r.program.c_str(), r.setting.c_str());
    if (!r.imageAccepted) {
        std::printf("refuses the image (\"%s\"), nothing is patched\n", r.refusal.c_str());
    } else if (!r.patched) {
        std::printf("no autoload signature it recognises: the image is flashed unchanged\n");
    } else {
        char offset[16];
        std::snprintf(offset, sizeof offset, "0x%05X", r.offset);
        std::printf("signature at %s, byte 2 %s -> %s, byte 8 %s -> %s, shows \"%s\"\n", offset,
                    Hex(r.before2).c_str(), Hex(r.after2).c_str(), Hex(r.before8).c_str(),
                    Hex(r.after8).c_str(), r.message.c_str());
    }
}

// The help lines of the autoload options, as the program printed them.
void PrintHelpLines(const std::string& program, const std::string& help) {
    std::printf("%s /ah prints its option list and ends the run before the image is read:\n",
                program.c_str());
    size_t start = 0;
    while (start < help.size()) {
        size_t end = help.find('\n', start);
        // The last line may lack its newline. Setting end to the text's length lets it be printed,
        // and start = end + 1 then lies past the end and stops the loop.
        if (end == std::string::npos) {
            end = help.size();
        }
        std::string line = help.substr(start, end - start);
        if (line.find("/a") != std::string::npos) {
            std::printf("  |%s\n", line.c_str());
        }
        start = end + 1;
    }
}

// Runs the chosen setting through each selected program, prints what each did and, with -o, writes
// the resulting image or images. The status is kToolOk only if every program that was run patched
// the image.
int Autoload(const std::vector<std::string>& args) {
    std::string file;
    std::string out;
    Selection only;
    int mode = 0;
    int flashKb = 0;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& a = args[i];
        int m = a == "--ad"   ? ToolAutoloadDisable
                : a == "--an" ? ToolAutoloadOn
                : a == "--af" ? ToolAutoloadOff
                : a == "--ah" ? ToolAutoloadHelp
                              : 0;
        // m is 0 for anything that is not a setting. A second setting is refused even when it
        // repeats the first.
        if (m != 0) {
            if (mode != 0) {
                return Usage("autoload takes one of --ad, --an, --af, --ah");
            }
            mode = m;
        } else if (a == "--dos") {
            only.uefi = false;
        } else if (a == "--uefi") {
            only.dos = false;
        } else if (a == "-o" || a == "--flash") {
            if (i + 1 >= args.size()) {
                return Usage(a + " needs a value");
            }
            const std::string& v = args[++i];
            if (a == "-o") {
                out = v;
            } else if (!ParseFlashKb(v, &flashKb)) {
                return Usage("--flash takes 64, 128, 192 or 256, not " + v);
            }
        } else if (!a.empty() && a[0] == '-') {
            return Usage("autoload: unknown option " + a);
        } else if (file.empty()) {
            file = a;
        } else {
            return Usage("autoload takes one file");
        }
    }
    if (file.empty() || mode == 0) {
        return Usage(file.empty() ? "autoload needs a file"
                                  : "autoload needs --ad, --an, --af or --ah");
    }
    if (!only.dos && !only.uefi) {
        return Usage("--dos and --uefi exclude each other");
    }
    // Refused as a usage error only when tarvik15 is the sole program, because nothing would be
    // left to run. With both selected, tarvik15 is passed over further down with a line saying so,
    // and tarvik64 goes on alone.
    if (only.dos && !only.uefi && (flashKb == 192 || flashKb == 256)) {
        return Usage("tarvik15 knows only the 64 and 128 KB modes");
    }
    std::vector<uint8_t> image;
    uint64_t length = 0;
    std::string error;
    // Unlike Info, this needs the bytes themselves, so an empty or oversized file ends the run
    // too.
    if (ReadToolFile(file, &image, &length, &error) != FileOk) {
        return FileError(error);
    }
    ToolAutoload setting = (ToolAutoload)mode;

    // Without --flash: tarvik15 in the mode the image needs, tarvik64 on the smallest part
    // that holds it.
    ImageReport report = MakeImageReport(image, length);
    // The code counts 64 KB blocks: 1 is the plain mode, 2 is /f2. If neither mode accepts the
    // image, 1 is used, so the refusal shown is that of the plain mode.
    uint8_t dosCode = flashKb == 128                ? 2
                      : flashKb == 64               ? 1
                      : report.dos.mode64.accepted  ? 1
                      : report.dos.mode128.accepted ? 2
                                                    : 1;
    // Rounds up, so 65,537 bytes already need 2 blocks. ReadToolFile has let through only 1 to
    // 262,144 bytes, which gives 1 to 4.
    uint32_t blocks = (uint32_t)((length + kToolBlockBytes - 1) / kToolBlockBytes);
    uint8_t uefiCode = flashKb != 0 ? (uint8_t)(flashKb / 64) : (uint8_t)(blocks > 4 ? 4 : blocks);
    bool dosShown = only.dos && flashKb != 192 && flashKb != 256;
    if (only.dos && !dosShown) {
        std::printf("tarvik15: no %d KB mode (it knows 64 KB and /f2, 128 KB)\n", flashKb);
    }

    std::vector<PatchResult> results;
    if (dosShown) {
        results.push_back(PatchAsDos(image, setting, dosCode));
    }
    if (only.uefi) {
        results.push_back(PatchAsUefi(image, setting, uefiCode));
    }
    // Returns before any file is written, even with -o, and always with kToolRefused, since /ah
    // patches nothing.
    if (setting == ToolAutoloadHelp) {
        for (const PatchResult& r : results) {
            PrintHelpLines(r.program, r.help);
        }
        std::printf("/ah is no autoload setting: nothing is patched%s\n",
                    out.empty() ? "" : ", no file written");
        return kToolRefused;
    }
    // Never judged on an empty list: the usage checks above leave at least one program to run. A
    // tarvik15 passed over for its flash size has no result and so does not count against the
    // status.
    bool allPatched = true;
    for (const PatchResult& r : results) {
        PrintPatch(r);
        allPatched = allPatched && r.imageAccepted && r.patched;
    }
    // Images are compared only when both programs accept. If one refuses, `differ` is false and
    // the other's image goes out under the plain name.
    bool differ = results.size() == 2 && results[0].imageAccepted && results[1].imageAccepted &&
                  results[0].image != results[1].image;
    if (results.size() == 2 && results[0].imageAccepted && results[1].imageAccepted) {
        std::printf(differ ? "the two programs patch this image differently\n"
                           : "both programs give the same image\n");
    }
    if (!out.empty()) {
        // The pointers refer to elements of `results`, which must not grow or be reordered until
        // the writes are done.
        std::vector<std::pair<std::string, const PatchResult*>> writes;
        for (const PatchResult& r : results) {
            // The test is acceptance, not patching: a program that finds no signature still
            // flashes the image, so its result is written although the exit status will be 1.
            if (!r.imageAccepted) {
                continue;
            }
            if (differ) {
                writes.push_back({Suffixed(out, r.program), &r});
            } else if (writes.empty()) {
                // Reached when there is one image to write: the first accepted result takes the
                // name as given, and a second, identical one is dropped.
                writes.push_back({out, &r});
            }
        }
        for (const auto& w : writes) {
            // The first failure ends the run with status 3; a file written before it stays.
            if (!WriteFile(w.first, w.second->image)) {
                return FileError(w.first + ": cannot be written: " + std::strerror(errno));
            }
            std::printf("wrote %s (%zu bytes, as %s it)\n", w.first.c_str(), w.second->image.size(),
                        differ || results.size() == 1 ? (w.second->program + " patches").c_str()
                                                      : "both programs patch");
        }
        if (writes.empty()) {
            std::printf("no file written: no program accepts the image\n");
        }
    }
    return allPatched ? kToolOk : kToolRefused;
}

// ---- compare ---------------------------------------------------------------------------------

int Compare(const std::vector<std::string>& args) {
    // Compare has no options, so a leading '-' is taken for a mistaken one. A file really named so
    // can be given as "./-name".
    if (args.size() != 2 || args[0].empty() || args[1].empty() || args[0][0] == '-' ||
        args[1][0] == '-') {
        return Usage("compare takes an image and a read-out");
    }
    std::vector<uint8_t> image;
    std::vector<uint8_t> readout;
    uint64_t length = 0;
    std::string error;
    // The || stops at the first file that fails, so `error` speaks of that one. The second read
    // reuses `length`, which is not needed here because the vectors carry their own sizes.
    if (ReadToolFile(args[0], &image, &length, &error) != FileOk ||
        ReadToolFile(args[1], &readout, &length, &error) != FileOk) {
        return FileError(error);
    }
    CompareReport report = CompareReadout(image, readout);
    std::fputs(FormatCompare(args[0], args[1], report).c_str(), stdout);
    return report.exitCode;
}

} // namespace

int main(int argc, char** argv) {
    std::string command = argc >= 2 ? argv[1] : "";
    // With no command the range starts at argv + 1, which equals argv + argc and gives an empty
    // list; argv + 2 would lie past the end.
    std::vector<std::string> args(argv + (argc >= 2 ? 2 : 1), argv + argc);
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return kToolOk;
    }
    if (command == "info") {
        return Info(args);
    }
    if (command == "autoload") {
        return Autoload(args);
    }
    if (command == "compare") {
        return Compare(args);
    }
    // Reached for a missing command as well as an unknown one; both end with kToolUsage.
    return Usage(command.empty() ? "no command" : "unknown command " + command);
}
