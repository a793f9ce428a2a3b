// tarvik64's update up to the autoload patch: loading the image from the volumes, the file's
// identity, the project check with its question, and the exit codes of these steps; and the way
// the program creates the files it writes. The flash run itself: uefi_flash_run_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/uefi_bench.h"
#include "uefi/updater/files.h"
#include "uefi/updater/update.h"

namespace {

using namespace tarvik64;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Everything a run prints after the board's identity, for a run in the default notebook
// (EC "NB15A$", version "02.07$").
std::string AfterIdentity(const UefiBench& bench) {
    std::string styled = bench.Styled();
    const std::string version = "M/B  EC Version: <5F>1.02.07\r\n";
    size_t at = styled.find(version);
    return at == std::string::npos ? "(no identity) " + styled : styled.substr(at + version.size());
}

// The end-time line: at column 24, row 26 of a 25-row console the cursor cannot go, so it
// follows the text; the time is the notebook's clock.
const char kEndTime[] = "\r\nEnd time 10:00:0";

// An accepted image goes on to flash access: the part's identification comes next, in white on
// black.
const char kFlashRunStarts[] = "<04>Entry Flash ...... <0F>Get Flash Part ID=========>";

// The image file's errors: each message, exit code 4, the end time, nothing sent to the EC
// after the identity queries, nothing left allocated or open.
TEST(UefiUpdate, EachLoadFailureIsReportedAndEndsWithCodeFour) {
    struct Case {
        const char* name;
        bool writeFile;
        void (*set)(SimMachine&);
        const char* message; // "" when the failure is silent
        UefiStatus status;   // what LoadImageFile answers
    };
    const Case cases[] = {
        {"missing", false, [](SimMachine&) {},
         "Can not open the input file:\\EFI\\TOOLS\\X.BIN\n\r", EFI_NOT_FOUND},
        {"open fails", true, [](SimMachine& m) { m.config.volumes[0].faults.open = true; },
         "Can not open the input file:\\EFI\\TOOLS\\X.BIN\n\r", EFI_NOT_FOUND},
        {"volume fails", true, [](SimMachine& m) { m.config.volumes[0].faults.openVolume = true; },
         "Can not open the input file:\\EFI\\TOOLS\\X.BIN\n\r", EFI_NOT_FOUND},
        // A failed handle search is answered with its own status.
        {"no volumes", false, [](SimMachine& m) { m.config.volumes.clear(); }, "", EFI_NOT_FOUND},
        {"handle list refused", true, [](SimMachine& m) { m.config.failAllocationAt = 1; }, "",
         EFI_OUT_OF_RESOURCES},
        {"info fails", true, [](SimMachine& m) { m.config.volumes[0].faults.getInfo = true; },
         "Can not obtain file size info for input file: \\EFI\\TOOLS\\X.BIN\n\r", EFI_DEVICE_ERROR},
        {"info buffer refused", true, [](SimMachine& m) { m.config.failAllocationAt = 2; },
         "Can not allocate enough memory for input file: \\EFI\\TOOLS\\X.BIN.\n\r",
         EFI_OUT_OF_RESOURCES},
        {"image buffer refused", true, [](SimMachine& m) { m.config.failAllocationAt = 3; },
         "Can not allocate a buffer for input file: \\EFI\\TOOLS\\X.BIN.\n\r",
         EFI_OUT_OF_RESOURCES},
        {"read fails", true, [](SimMachine& m) { m.config.volumes[0].faults.read = true; },
         "Can not read the input file: \\EFI\\TOOLS\\X.BIN.\n\r", EFI_DEVICE_ERROR},
        {"close fails", true, [](SimMachine& m) { m.config.volumes[0].faults.close = true; },
         "Can not close the file input file: \\EFI\\TOOLS\\X.BIN.\n\r", EFI_DEVICE_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UefiBench bench;
        if (c.writeFile) {
            bench.WriteImage("X.BIN", UefiMatchingImage());
        }
        c.set(bench.m);
        EXPECT_EQ(bench.Run({"X.BIN"}), 4);
        std::string after = AfterIdentity(bench);
        EXPECT_EQ(after.substr(0, after.find(kEndTime)), std::string("<0F>") + c.message);
        EXPECT_TRUE(Contains(after, kEndTime)) << after;
        EXPECT_FALSE(Contains(after, "File EC Project"));
        std::string stream = EcStream(bench.m);
        EXPECT_EQ(stream.substr(stream.size() - 9), "C:92 C:93");
        EXPECT_EQ(bench.m.run.blocksLeftAllocated, 0u);
        EXPECT_EQ(bench.m.run.filesLeftOpen, 0u);

        // The same load on its own: its status, and no buffer handed over.
        UefiStatus status = EFI_SUCCESS;
        uint32_t size = 0;
        uint8_t* data = nullptr;
        bench.Inside([&] { status = LoadImageFile(u"\\EFI\\TOOLS\\X.BIN", &size, &data); });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(bench.m.run.blocksLeftAllocated, 0u);
    }
}

// A path that names a directory opens, as it does on the FAT driver, with a size (its entry
// table) and EFI_FILE_DIRECTORY in its information; its data are entry records, not an image,
// so the load refuses it before anything reaches the EC.
TEST(UefiUpdate, DirectoryIsRefusedAsAnImage) {
    UefiBench bench;
    bench.WriteImage("SUB\\X.BIN", UefiMatchingImage());
    uint64_t size = 0;
    uint64_t attribute = 0;
    bench.Inside([&] {
        UefiFileSystem* fileSystem = nullptr;
        UefiFile* root = nullptr;
        UefiFile* directory = nullptr;
        ASSERT_EQ(UefiLocateFileSystem(&fileSystem), EFI_SUCCESS);
        ASSERT_EQ(UefiOpenVolume(fileSystem, &root), EFI_SUCCESS);
        ASSERT_EQ(UefiFileOpen(root, &directory, u"\\EFI\\TOOLS\\SUB", EFI_FILE_MODE_READ, 0),
                  EFI_SUCCESS);
        uint8_t info[512];
        uint64_t infoSize = sizeof info;
        ASSERT_EQ(UefiFileGetInfo(directory, &infoSize, info), EFI_SUCCESS);
        size = UefiFileInfoFileSize(info);
        attribute = UefiFileInfoAttribute(info);
        UefiFileClose(directory);
        UefiFileClose(root);
    });
    EXPECT_EQ(size, 2048u);
    EXPECT_EQ(attribute & EFI_FILE_DIRECTORY, EFI_FILE_DIRECTORY);

    for (const char* force : {"/y", "/k"}) {
        SCOPED_TRACE(force);
        EXPECT_EQ(bench.Run({"SUB", force}), 4);
        std::string after = AfterIdentity(bench);
        EXPECT_EQ(after.substr(0, after.find(kEndTime)),
                  "<0F>The input file is a directory, not an image: \\EFI\\TOOLS\\SUB.\n\r");
        EXPECT_TRUE(Contains(after, kEndTime)) << after;
        std::string stream = EcStream(bench.m);
        EXPECT_EQ(stream.substr(stream.size() - 9), "C:92 C:93");
        EXPECT_EQ(bench.m.run.blocksLeftAllocated, 0u);
        EXPECT_EQ(bench.m.run.filesLeftOpen, 0u);
    }
}

TEST(UefiUpdate, ImageComesFromTheFirstVolumeThatHoldsIt) {
    TempDir second;
    std::vector<uint8_t> other = UefiMatchingImage();
    UefiPut(&other, 0x100, "PRJ:OTHER$");
    second.Write("EFI\\TOOLS\\X.BIN", other);

    struct Case {
        const char* name;
        bool firstHoldsIt;
        bool firstFails;
        const char* project;
    };
    const Case cases[] = {
        {"both hold it", true, false, "NB15A"},
        {"only the second", false, false, "OTHER"},
        {"the first cannot be opened", true, true, "OTHER"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UefiBench bench;
        bench.m.config.volumes.push_back({second.path, {}});
        if (c.firstHoldsIt) {
            bench.WriteImage("X.BIN", UefiMatchingImage());
        }
        bench.m.config.volumes[0].faults.openVolume = c.firstFails;
        bench.m.config.keys = "n";
        bench.Run({"X.BIN"});
        EXPECT_TRUE(Contains(bench.Text(), std::string("File EC Project: ") + c.project + "\r\n"))
            << bench.Text();
    }
}

// An empty file loads, shows as no EC image, and is refused before the project question.
TEST(UefiUpdate, EmptyImageLoadsAndIsRefusedBeforeTheQuestion) {
    UefiBench bench;
    bench.WriteImage("X.BIN", {});
    bench.m.config.keys = "n";
    EXPECT_EQ(bench.Run({"X.BIN"}), 7);
    std::string after = AfterIdentity(bench);
    EXPECT_EQ(after.substr(0, after.find(kEndTime)),
              "<4F>This file is not EC file, Check it, Please.\n\r"
              "This file can not get EC version, Check it, Please.\n\r"
              "<0F>File EC Build Date:         Check Sum: <6F>0000\r\n"
              "<4F>The image file is empty; the EC flash was not touched.\r\n<0F>");
    EXPECT_EQ(bench.m.keysUsed, 0u);
}

TEST(UefiUpdate, ProjectsMatchOnlyWithTheBoardsTerminator) {
    struct Case {
        std::string board; // the EC's buffer up to its zero byte
        std::string file;  // the image's 16-byte buffer, zeros after the text
        bool match;
    };
    const Case cases[] = {
        {"ABC$", "ABC$", true},
        {"ABC$", "ABCD$", false},
        {"ABC$", "AB$", false},
        {"ABC$", "ABC", false},
        {"ABC$", "abc$", false},
        {"$", "$", true},
        {"$", "", false},
        {"0123456789ABCDEF", "0123456789ABCDEF", true},
        {"0123456789ABCDEF", "0123456789ABCDEX", false},
        {"0123456789ABCDE$", "0123456789ABCDE$", true},
    };
    for (const Case& c : cases) {
        EcTextBuffer board = {};
        ImageTextBuffer file = {};
        memcpy(board, c.board.data(), c.board.size());
        memcpy(file, c.file.data(), c.file.size());
        EXPECT_EQ(ProjectsMatch(board, file), c.match) << c.board << " / " << c.file;
    }
}

TEST(UefiUpdate, EveryKeyButYesQuitsAtTheProjectQuestion) {
    struct Case {
        const char* keys;
        int code;
    };
    // 'Y' goes on to the flash run, which stays at the prompt here (/p) and returns 0; every
    // other key quits (6).
    const Case cases[] = {{"Y", 0},    {"y", 0}, {"N", 6}, {"n", 6}, {"\r", 6},
                          {"\x1b", 6}, {" ", 6}, {"x", 6}, {"1", 6}};
    const char kQuestion[] = "<4F>It's difference project, this file can't use on this machine\r\n"
                             "Press 'Y' key to continue update, the others key to quit(Y/N)?<0F>";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << (int)c.keys[0]);
        UefiBench bench;
        bench.m.config.ecProject = "KX27M$";
        bench.m.config.keys = c.keys;
        bench.WriteImage("X.BIN", UefiMatchingImage());
        EXPECT_EQ(bench.Run({"X.BIN", "/ad", "/p"}), c.code);
        std::string styled = bench.Styled();
        size_t at = styled.find(kQuestion);
        ASSERT_NE(at, std::string::npos) << styled;
        std::string answer = styled.substr(at + sizeof kQuestion - 1);
        if (c.code == 0) {
            EXPECT_EQ(answer.substr(0, answer.find("Get Flash Part ID") + 27),
                      std::string("\r\nSelectd to continue this update\r\n") + kFlashRunStarts);
        } else {
            EXPECT_EQ(answer, "\r\nSelectd to quit this update\r\n");
        }
        EXPECT_EQ(bench.m.keysUsed, 1u);
        EXPECT_TRUE(bench.m.uefiCursorVisible);
        EXPECT_EQ(bench.m.run.blocksLeftAllocated, 0u);
    }
}

TEST(UefiUpdate, ForcedOrMatchingProjectAsksNothing) {
    struct Case {
        const char* board;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"KX27M$", {"X.BIN", "/y", "/p"}},
        {"NB15A$", {"X.BIN", "/p"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        UefiBench bench;
        bench.m.config.ecProject = c.board;
        bench.WriteImage("X.BIN", UefiMatchingImage());
        EXPECT_EQ(bench.Run(c.args), 0);
        EXPECT_FALSE(Contains(bench.Text(), "It's difference project"));
        EXPECT_TRUE(Contains(bench.Styled(), kFlashRunStarts)) << bench.Styled();
        EXPECT_EQ(bench.m.keysUsed, 0u);
    }
}

TEST(UefiUpdate, ImageWithoutProjectIsAnotherProjectEvenForAnEmptyBoardName) {
    UefiBench bench;
    bench.m.config.ecProject = "$";
    std::vector<uint8_t> image = UefiBlankImage(4096);
    UefiPut(&image, 0, "VER:1.00$");
    bench.WriteImage("X.BIN", image);
    bench.m.config.keys = "q";
    EXPECT_EQ(bench.Run({"X.BIN"}), 6);
    EXPECT_TRUE(Contains(bench.Text(), "This file is not EC file, Check it, Please.\n\r"));
}

// ---- Files the program writes ---------------------------------------------------------------

TEST(UefiFiles, CreatedFileReplacesAnExistingOne) {
    UefiBench bench;
    bench.volume.Write("EFI\\OUT.TXT", "an older and longer text");
    bool closed = false;
    bench.Inside([&] {
        UefiFile* file = CreateFileForWriting(u"\\EFI\\OUT.TXT");
        ASSERT_NE(file, nullptr);
        uint64_t size = 3;
        UefiFileWrite(file, &size, "new");
        closed = CloseWrittenFile(file, u"\\EFI\\OUT.TXT");
    });
    EXPECT_TRUE(closed);
    std::vector<uint8_t> content = bench.volume.Read("EFI/OUT.TXT");
    EXPECT_EQ(std::string(content.begin(), content.end()), "new");
    EXPECT_EQ(bench.Text(), "");
    EXPECT_EQ(bench.m.run.filesLeftOpen, 0u);
}

TEST(UefiFiles, CreateGoesToTheFirstVolumeAndReportsEachFailure) {
    struct Case {
        const char* name;
        void (*set)(SimMachine&);
        bool directory; // \EFI exists on the first volume
        bool existing;  // \EFI\OUT.TXT exists
        const char* message;
    };
    const char kCannotCreate[] = "Can't create file: \\EFI\\OUT.TXT, (Err. No. :1)\r\n";
    const Case cases[] = {
        {"no volume", [](SimMachine& m) { m.config.volumes.clear(); }, true, false,
         "Can't create file protocal (Err. No. : 1)\r\n"},
        {"volume fails", [](SimMachine& m) { m.config.volumes[0].faults.openVolume = true; }, true,
         false, "Can't OpenVolume (Err. No. : 1)\r\n"},
        {"create fails", [](SimMachine& m) { m.config.volumes[0].faults.create = true; }, true,
         false, kCannotCreate},
        {"no directory", [](SimMachine&) {}, false, false, kCannotCreate},
        // An old file that cannot be deleted would keep its tail: refused as well.
        {"delete refused", [](SimMachine& m) { m.config.volumes[0].faults.remove = true; }, true,
         true, kCannotCreate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UefiBench bench;
        if (c.directory) {
            bench.volume.Write("EFI\\KEEP", "x");
        }
        if (c.existing) {
            bench.volume.Write("EFI\\OUT.TXT", "old");
        }
        c.set(bench.m);
        UefiFile* file = reinterpret_cast<UefiFile*>(1);
        bench.Inside([&] { file = CreateFileForWriting(u"\\EFI\\OUT.TXT"); });
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(bench.Text(), c.message);
        EXPECT_EQ(bench.m.run.filesLeftOpen, 0u);
    }
}

// Unlike the image search, what the program writes goes to the first volume only, even when the
// directory exists on a later one.
TEST(UefiFiles, CreateUsesOnlyTheFirstVolume) {
    struct Case {
        const char* name;
        bool firstHasDirectory;
        const char* message;
    };
    const Case cases[] = {
        {"directory on both", true, ""},
        {"directory only on the second", false,
         "Can't create file: \\EFI\\OUT.TXT, (Err. No. :1)\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UefiBench bench;
        TempDir second;
        second.Write("EFI\\KEEP", "x");
        bench.m.config.volumes.push_back({second.path, {}});
        if (c.firstHasDirectory) {
            bench.volume.Write("EFI\\KEEP", "x");
        }
        bench.Inside([&] {
            UefiFile* file = CreateFileForWriting(u"\\EFI\\OUT.TXT");
            if (file != nullptr) {
                CloseWrittenFile(file, u"\\EFI\\OUT.TXT");
            }
        });
        EXPECT_EQ(bench.Text(), c.message);
        EXPECT_EQ(bench.volume.Exists("EFI/OUT.TXT"), c.firstHasDirectory);
        EXPECT_FALSE(second.Exists("EFI/OUT.TXT"));
    }
}

TEST(UefiFiles, FailedCloseIsReported) {
    UefiBench bench;
    bench.volume.Write("EFI\\KEEP", "x");
    bench.m.config.volumes[0].faults.close = true;
    bool closed = true;
    bench.Inside([&] {
        UefiFile* file = CreateFileForWriting(u"\\EFI\\OUT.TXT");
        if (file != nullptr) {
            closed = CloseWrittenFile(file, u"\\EFI\\OUT.TXT");
        }
    });
    EXPECT_FALSE(closed);
    EXPECT_EQ(bench.Text(), "Can not close the input file: \\EFI\\OUT.TXT, (Err. No.: 1)\r\n");
}

} // namespace
