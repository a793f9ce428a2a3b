// tarvik-image against the programs: each image of the table is judged by the tool and then
// run through tarvik15 (both flash modes) and tarvik64 on the simulated notebook, and what the
// programs showed, decided and flashed must be what the tool said. The read-out comparison is
// checked on a flash the program wrote.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/dos_bench.h"
#include "support/uefi_bench.h"
#include "tools/tarvik-image/image_report.h"

namespace {

std::string Hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", (unsigned)value);
    return text;
}

std::string WithoutCarriageReturns(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != '\r') {
            out += c;
        }
    }
    return out;
}

// The board is the default notebook's: EC "NB15A", chip 0x87.
std::vector<uint8_t> Marked(size_t size) {
    std::vector<uint8_t> image = BlankImage(size);
    if (size >= 0x400) {
        image[0] = 0x02; // firmware the EC can start from
        PutText(&image, 0x100, "PRJ:NB15A$");
        PutText(&image, 0x200, "VER:1.07.01$");
        PutText(&image, 0x280, "DATE:2015/04/28$");
        PutText(&image, 0x300, "IT8587");
    }
    return image;
}

// A signature both programs take: A5 A5 at 0 and 1, 0x85 at 3 (tarvik15), 0x5A at 5 (tarvik64).
void PutSignature(std::vector<uint8_t>* image, size_t at, uint8_t byte3, uint8_t byte5) {
    const uint8_t bytes[9] = {0xA5, 0xA5, 0x00, byte3, 0x00, byte5, 0x00, 0x00, 0x00};
    for (size_t i = 0; i < 9; i++) {
        (*image)[at + i] = bytes[i];
    }
}

struct ImageCase {
    std::string name;
    std::vector<uint8_t> image;
};

std::vector<ImageCase> ImageTable() {
    std::vector<ImageCase> cases;
    auto add = [&](const std::string& name, std::vector<uint8_t> image) {
        cases.push_back({name, std::move(image)});
    };
    auto good = [](size_t size) {
        std::vector<uint8_t> image = Marked(size);
        PutSignature(&image, 0x40, 0x85, 0x5A);
        return image;
    };
    add("good", good(65536));
    std::vector<uint8_t> image = good(65536);
    PutText(&image, 0x100, "XXX:NB15A$");
    add("no PRJ", image);
    image = good(65536);
    PutText(&image, 0x200, "XXX:1.07.01$");
    add("no VER", image);
    add("65,535 bytes", good(65535));
    add("65,537 bytes", good(65537));
    add("131,072 bytes", good(131072));
    add("131,073 bytes", good(131073));
    add("196,608 bytes", good(196608));
    add("no signature", Marked(65536));
    image = Marked(65536);
    PutSignature(&image, 0x40, 0x00, 0x5A);
    add("tarvik64's signature only", image);
    image = Marked(65536);
    PutSignature(&image, 0x40, 0x85, 0x00);
    add("tarvik15's signature only", image);
    image = Marked(65536);
    PutSignature(&image, 0x9000, 0x85, 0x5A);
    add("signature past the first 32 KB", image);
    image = good(65536);
    PutText(&image, 0x4000, "PRJ:ZZ99$");
    add("two projects", image);
    image = good(131072);
    PutText(&image, 0x200, "XXX:1.07.01$");
    PutText(&image, 0x12000, "VER:1.07.02$");
    add("version past the first 64 KB", image);
    add("empty", {});
    add("all 0xFF", BlankImage(65536));
    // Texts whose bytes tarvik64's console shows in its own way: a zero byte (nothing), a line
    // feed (a new line), bytes above 0x7F (one character each); tarvik15 ends its version text
    // at the zero byte.
    image = good(65536);
    PutText(&image, 0x100, std::string("PRJ:NB\x00\xE9\n15A$", 13));
    PutText(&image, 0x200,
            std::string("VER:1.0\x00"
                        "7$",
                        10));
    PutText(&image, 0x280, std::string("DATE:\n\x00\x80$", 9));
    add("odd bytes in the texts", image);
    return cases;
}

// tarvik15 with /an, answering Y to any question, so that only the size and the markers can stop
// it: an accepted image is flashed, a refused one ends with its message.
TEST(TarvikImage, Tarvik15ShowsDecidesAndFlashesWhatInfoAndAutoloadSay) {
    for (const ImageCase& c : ImageTable()) {
        ImageReport report = MakeImageReport(c.image, c.image.size());
        for (uint8_t code = 1; code <= 2; code++) {
            SCOPED_TRACE(c.name + (code == 2 ? " with /f2" : " without /f2"));
            const DosModeReport& mode = code == 2 ? report.dos.mode128 : report.dos.mode64;
            PatchResult patch = PatchAsDos(c.image, ToolAutoloadOn, code);
            DosBench bench;
            bench.WriteFile("NEW.BIN", c.image);
            bench.m.config.keys = "yy";
            std::vector<std::string> args = {"NEW.BIN", "/an", "/p"};
            if (code == 2) {
                bench.m.config.flashKb = 128;
                args.push_back("/f2");
            }
            int status = bench.Run(args);
            ASSERT_EQ(SimEndReturned, bench.m.run.end) << bench.m.run.failure;
            EXPECT_EQ(mode.accepted, status == 0) << "status " << status << ": " << bench.Message();
            EXPECT_EQ(mode.accepted, patch.imageAccepted);
            if (!mode.accepted) {
                EXPECT_EQ(4, status);
                EXPECT_EQ(mode.refusal, bench.Message());
                continue;
            }
            EXPECT_EQ("Flash Completely !", bench.Message());
            EXPECT_EQ(report.dos.version, bench.TextAt(56, 6));
            EXPECT_EQ(Hex4(mode.checksum), bench.TextAt(16, 5).substr(0, 4));
            // The flash holds the image exactly as the tool patched it.
            ASSERT_LE(patch.image.size(), bench.m.flash.size());
            EXPECT_TRUE(std::equal(patch.image.begin(), patch.image.end(), bench.m.flash.begin()));
            EXPECT_EQ(report.dos.signature.found, patch.patched);
            if (patch.patched) {
                EXPECT_EQ(report.dos.signature.offset, patch.offset);
                EXPECT_EQ(patch.message, DosTextAt(bench.m, 16, 6, (int)patch.message.size()));
                EXPECT_NE(c.image, patch.image);
            } else {
                EXPECT_EQ(c.image, patch.image);
                EXPECT_NE("AutoLoad On", DosTextAt(bench.m, 16, 6, 11));
            }
        }
    }
}

// tarvik64 with /an /p, answering Y to the project question: the identity lines the tool quotes
// are the lines the program prints, it refuses the image exactly where the tool says so and with
// the same line, and an accepted image ends in the flash as the tool patched it.
TEST(TarvikImage, Tarvik64ShowsDecidesAndFlashesWhatInfoAndAutoloadSay) {
    for (const ImageCase& c : ImageTable()) {
        ImageReport report = MakeImageReport(c.image, c.image.size());
        for (uint32_t kb : {64u, 256u}) {
            SCOPED_TRACE(c.name + " with a part that reports " + std::to_string(kb) + " KB");
            uint8_t code = (uint8_t)(kb / 64);
            const UefiPartReport& part = report.uefi.parts[code - 1];
            PatchResult patch = PatchAsUefi(c.image, ToolAutoloadOn, code);
            EXPECT_EQ(part.accepted, patch.imageAccepted);
            UefiBench bench;
            // A part that reports 64 KB may be a 128 KB one, and tarvik64 takes it as such for
            // an image of exactly two blocks; a real 64 KB part would fail every attempt.
            bool twoBlocks = c.image.size() > 65536 && c.image.size() <= 131072;
            bench.m.config.flashKb = kb == 64 && twoBlocks ? 128 : kb;
            bench.m.config.keys = "y";
            bench.WriteImage("NEW.BIN", c.image);
            int code64 = bench.Run({"NEW.BIN", "/an", "/p"});
            ASSERT_EQ(SimEndReturned, bench.m.run.end) << bench.m.run.failure;
            std::string text = WithoutCarriageReturns(bench.Text());
            std::string lines;
            for (const std::string& line : report.uefi.lines) {
                lines += line + "\n";
            }
            EXPECT_NE(std::string::npos, text.find(lines)) << lines << "---\n" << text;
            if (!part.accepted) {
                EXPECT_EQ(7, code64);
                EXPECT_NE(std::string::npos, text.find(part.refusal + "\n")) << text;
                EXPECT_EQ(std::string::npos, text.find("Entry Flash")) << text;
                continue;
            }
            EXPECT_EQ(0, code64) << text;
            EXPECT_EQ(report.uefi.signature.found, patch.patched);
            EXPECT_EQ(patch.patched, text.find("AutoLoad On") != std::string::npos) << text;
            if (patch.patched) {
                EXPECT_EQ(report.uefi.signature.offset, patch.offset);
                EXPECT_NE(std::string::npos, text.find(patch.message)) << text;
            }
            ASSERT_LE(patch.image.size(), bench.m.flash.size());
            EXPECT_TRUE(std::equal(patch.image.begin(), patch.image.end(), bench.m.flash.begin()));
        }
    }
}

// The reported texts themselves, where the two programs read the same image differently.
TEST(TarvikImage, InfoTellsTheProgramsRulesApart) {
    std::vector<ImageCase> table = ImageTable();
    auto find = [&](const std::string& name) {
        for (const ImageCase& c : table) {
            if (c.name == name) {
                return MakeImageReport(c.image, c.image.size());
            }
        }
        ADD_FAILURE() << name;
        return ImageReport{};
    };
    ImageReport good = find("good");
    EXPECT_EQ("1.07.01", good.dos.version);
    EXPECT_EQ("1.07.01", good.uefi.version);
    EXPECT_EQ("NB15A$", good.uefi.projectBuffer);
    EXPECT_EQ("IT8587", good.dos.chipString);
    EXPECT_EQ("2015/04/28", good.uefi.date);
    EXPECT_EQ(good.dos.mode64.checksum, good.uefi.checksum);
    EXPECT_TRUE(good.dos.mode64.accepted && good.dos.mode128.accepted);
    // What the signature's bytes mean, after each program's own patch.
    std::vector<uint8_t> goodImage = table[0].image;
    EXPECT_EQ("/an (on), 64 or 128 KB part",
              MakeImageReport(PatchAsUefi(goodImage, ToolAutoloadOn, 1).image, 65536)
                  .uefi.signature.meaning);
    EXPECT_EQ("/an (on), without /f2",
              MakeImageReport(PatchAsDos(goodImage, ToolAutoloadOn, 1).image, 65536)
                  .dos.signature.meaning);
    EXPECT_EQ("/ad (disable), either mode",
              MakeImageReport(PatchAsDos(goodImage, ToolAutoloadDisable, 2).image, 65536)
                  .dos.signature.meaning);

    ImageReport two = find("two projects");
    EXPECT_EQ("ZZ99", two.dos.project);
    EXPECT_EQ("NB15A$", two.uefi.projectBuffer);

    ImageReport late = find("version past the first 64 KB");
    EXPECT_FALSE(late.dos.versionFound);
    EXPECT_EQ("1.07.02", late.uefi.version);

    ImageReport small = find("65,535 bytes");
    EXPECT_TRUE(small.dos.mode64.accepted);
    EXPECT_EQ("The ROM file size is 65535,it's wrong,check your file, please.",
              small.dos.mode128.refusal);

    ImageReport only64 = find("tarvik64's signature only");
    EXPECT_FALSE(only64.dos.signature.found);
    EXPECT_TRUE(only64.uefi.signature.found);
    ImageReport past = find("signature past the first 32 KB");
    EXPECT_FALSE(past.dos.signature.found);
    EXPECT_EQ(0x9000u, past.uefi.signature.offset);

    // An oversized file is judged by the size rules alone.
    ImageReport huge = MakeImageReport({}, 300000);
    EXPECT_EQ("The ROM file size is over 64K.", huge.dos.mode64.refusal);
    EXPECT_EQ("The ROM file size is 300000,it's wrong,check your file, please.",
              huge.dos.mode128.refusal);
}

// A board given to the tool: the version field, the identity lines and the questions it predicts
// are what each program shows and asks of that board; and whether the EC starts from the image
// is what becomes of the EC once a program has flashed it.
TEST(TarvikImage, InfoPredictsEachProgramsQuestionsAndTheEcsStart) {
    struct Board {
        const char* name;
        BoardIdentity identity;
    };
    const Board boards[] = {
        {"the image's board", {"NB15A", "01.04", 0x87}},
        {"another project", {"NB15B", "02.07", 0x87}},
        {"another chip", {"NB15A", "07", 0x85}},
    };
    for (const ImageCase& c : ImageTable()) {
        if (c.image.size() != 65536) {
            continue;
        }
        for (const Board& b : boards) {
            SCOPED_TRACE(c.name + " on " + b.name);
            ImageReport report = MakeImageReport(c.image, c.image.size(), &b.identity);
            ASSERT_TRUE(report.boardGiven);

            DosBench dos;
            dos.WriteFile("NEW.BIN", c.image);
            SetBoard(dos.m.config, b.identity);
            dos.m.config.keys = "yyyy";
            int status = dos.Run({"NEW.BIN", "/p"});
            if (report.dos.mode64.accepted) {
                EXPECT_EQ(0, status) << dos.Message();
                EXPECT_EQ((uint32_t)report.dos.chipQuestion + report.dos.projectQuestion,
                          dos.m.keysUsed);
                std::string shown = dos.TextAt(57, 5);
                EXPECT_EQ(report.dos.boardVersionLine,
                          "Old ITE Ver  : " + shown.substr(0, shown.find(' ')));
                EXPECT_EQ(report.ecStarts, !dos.m.ec.dead);
            }

            UefiBench uefi;
            uefi.WriteImage("NEW.BIN", c.image);
            SetBoard(uefi.m.config, b.identity);
            uefi.m.config.keys = "y";
            int code = uefi.Run({"NEW.BIN", "/p"});
            std::string text = WithoutCarriageReturns(uefi.Text());
            EXPECT_EQ(0, code) << text;
            ASSERT_EQ(2u, report.uefi.boardLines.size());
            for (const std::string& line : report.uefi.boardLines) {
                EXPECT_NE(std::string::npos, text.find(line + "\n")) << line << "\n---\n" << text;
            }
            EXPECT_EQ(report.uefi.projectQuestion,
                      text.find("It's difference project") != std::string::npos)
                << text;
            EXPECT_EQ(report.ecStarts, !uefi.m.ec.dead);
        }
    }
    // Both ways the EC cannot start, and why.
    std::vector<ImageCase> table = ImageTable();
    for (const ImageCase& c : table) {
        ImageReport report = MakeImageReport(c.image, c.image.size());
        if (c.name == "no PRJ") {
            EXPECT_EQ("it holds no \"PRJ:\" marker", report.ecStartProblem);
        } else if (c.name == "all 0xFF") {
            EXPECT_EQ("its first kilobyte is all 0xFF", report.ecStartProblem);
        } else {
            EXPECT_TRUE(report.ecStarts) << c.name;
        }
    }
}

// A flash that tarvik15 wrote, read back as the program's read-out would hold it: equal; a
// changed byte, a stray byte past the image, a short read-out and a patched signature are each
// reported with their block, first address and count.
TEST(TarvikImage, CompareFindsEachDifferenceByBlock) {
    std::vector<uint8_t> image = Marked(131072);
    PutSignature(&image, 0x40, 0x85, 0x5A);
    DosBench bench;
    bench.WriteFile("NEW.BIN", image);
    bench.m.config.flashKb = 128;
    ASSERT_EQ(0, bench.Run({"NEW.BIN", "/f2", "/p"}));
    const std::vector<uint8_t> flash = bench.m.flash;

    CompareReport same = CompareReadout(image, flash);
    EXPECT_EQ(kToolOk, same.exitCode);
    ASSERT_EQ(2u, same.blocks.size());
    EXPECT_EQ(0u, same.differing);

    std::vector<uint8_t> changed = flash;
    changed[0x10005] ^= 0x01;
    changed[0x1FFFF] = 0x00;
    CompareReport diff = CompareReadout(image, changed);
    EXPECT_EQ(kToolRefused, diff.exitCode);
    EXPECT_EQ(0u, diff.blocks[0].differing);
    EXPECT_EQ(2u, diff.blocks[1].differing);
    EXPECT_EQ(0x10005, diff.blocks[1].firstDiffering);
    EXPECT_FALSE(diff.onlySignatureBytes);

    // A 256 KB read-out of a 128 KB image: the blocks past it must be erased.
    std::vector<uint8_t> whole = flash;
    whole.resize(262144, 0xFF);
    whole[0x30010] = 0x12;
    CompareReport stray = CompareReadout(image, whole);
    EXPECT_EQ(kToolRefused, stray.exitCode);
    ASSERT_EQ(4u, stray.blocks.size());
    EXPECT_EQ(0u, stray.blocks[2].notErased);
    EXPECT_EQ(1u, stray.blocks[3].notErased);
    EXPECT_EQ(0x30010, stray.blocks[3].firstNotErased);

    // ECRom.bin holds the first 64 KB only.
    std::vector<uint8_t> dosReadout(flash.begin(), flash.begin() + 65536);
    CompareReport partly = CompareReadout(image, dosReadout);
    EXPECT_EQ(kToolPartlyEqual, partly.exitCode);
    EXPECT_EQ(65536u, partly.notCovered);

    PatchResult patched = PatchAsUefi(image, ToolAutoloadOff, 2);
    CompareReport signature = CompareReadout(image, patched.image);
    EXPECT_EQ(kToolRefused, signature.exitCode);
    EXPECT_EQ(2u, signature.differing);
    EXPECT_TRUE(signature.onlySignatureBytes);
}

} // namespace
