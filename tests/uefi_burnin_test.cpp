// tarvik64's burn-in test: the four files /bi writes, byte for byte, for the command lines and
// directories that shape them; its countdown and the EC's power requests; the failures that
// stop it; and the flash counter of /br with its decimal rules.
#include <gtest/gtest.h>
#include <strings.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/uefi_bench.h"
#include "uefi/updater/burn_in.h"
#include "uefi/updater/power.h"

namespace {

using namespace tarvik64;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string FileText(const UefiBench& bench, const std::string& name) {
    std::vector<uint8_t> bytes = bench.volume.Read(name);
    return std::string(bytes.begin(), bytes.end());
}

// The start-up's EC RAM dialogue; the set-up's power requests follow it.
const char kStartupOnly[] = "C:81 D:f9 D:20 C:81 D:fa D:02 C:81 D:fb D:00 C:81 D:f8 D:b1 "
                            "C:80 D:f9";

// The first volume as a boot stick: \EFI\BOOT exists, the program and images in \EFI\TOOLS.
void PrepareStick(UefiBench& bench) {
    bench.volume.Write("EFI/BOOT/BOOTX64.EFI", std::string("shell"));
    bench.volume.Write("EFI/TOOLS/tarvik64.efi", std::string("program"));
}

// The third line of each script: it makes the other script the next start-up script.
const char kFirstCopy[] = "cp -q ecBurnIn2ND.NSH StartUp.NSH\n";
const char kSecondCopy[] = "cp -q ecBurnIn1ST.NSH StartUp.NSH\n";

// One script, filled in from the formats of its five lines; the last line ends in a blank, a
// carriage return and a line feed.
std::string Script(const std::string& drive, const char* copy, const std::string& dir,
                   const std::string& image) {
    char line[5][512];
    std::snprintf(line[0], sizeof line[0], "%s\n", drive.c_str());
    std::snprintf(line[1], sizeof line[1], "cd \\EFI\\BOOT\n");
    std::snprintf(line[2], sizeof line[2], "%s", copy);
    std::snprintf(line[3], sizeof line[3], "cd %s\n", dir.c_str());
    std::snprintf(line[4], sizeof line[4], "tarvik64 %s /ad /c5 /v /br %c%c", image.c_str(), 13,
                  10);
    return std::string(line[0]) + line[1] + line[2] + line[3] + line[4];
}

TEST(UefiBurnIn, SetUpWritesTheFourFilesByteForByte) {
    struct Case {
        const char* title;
        const char* cwd;
        std::vector<std::string> args;
        const char* drive;
        const char* dir;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"one image",
         "FS0:\\EFI\\TOOLS",
         {"A.BIN", "/bi"},
         "FS0:",
         "\\EFI\\TOOLS",
         "A.BIN",
         "A.BIN"},
        {"two images",
         "FS0:\\EFI\\TOOLS",
         {"A.BIN", "/bi", "B.BIN"},
         "FS0:",
         "\\EFI\\TOOLS",
         "A.BIN",
         "B.BIN"},
        {"second argument an option",
         "FS0:\\EFI\\TOOLS",
         {"A.BIN", "/bi", "/k"},
         "FS0:",
         "\\EFI\\TOOLS",
         "A.BIN",
         "A.BIN"},
        // argv[3] is the option itself here, so the second script runs the first image too.
        {"word before the option",
         "FS0:\\EFI\\TOOLS",
         {"A.BIN", "B.BIN", "/bi", "C.BIN"},
         "FS0:",
         "\\EFI\\TOOLS",
         "A.BIN",
         "A.BIN"},
        {"volume root", "FS0:\\", {"a.bin", "/BI", "b.bin"}, "FS0:", "\\", "a.bin", "b.bin"},
        // The drive line names the volume with its colon, however many digits its number has.
        {"two-digit volume",
         "FS10:\\TOOLS",
         {"A.BIN", "/bi", "B.BIN"},
         "FS10:",
         "\\TOOLS",
         "A.BIN",
         "B.BIN"},
        {"deep directory, names as typed",
         "FS3:\\Q\\R\\S",
         {"sub\\x.rom", "/bi", "Y.ROM", "/k"},
         "FS3:",
         "\\Q\\R\\S",
         "sub\\x.rom",
         "Y.ROM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        UefiBench bench;
        PrepareStick(bench);
        bench.m.config.cwd = c.cwd;
        EXPECT_EQ(bench.Run(c.args), 1);
        const std::string first = Script(c.drive, kFirstCopy, c.dir, c.first);
        const std::string second = Script(c.drive, kSecondCopy, c.dir, c.second);
        EXPECT_EQ(FileText(bench, "EFI/BOOT/ecBurnIn1st.NSH"), first);
        EXPECT_EQ(FileText(bench, "EFI/BOOT/StartUp.NSH"), first);
        EXPECT_EQ(FileText(bench, "EFI/BOOT/ecBurnIn2nd.NSH"), second);
        EXPECT_EQ(FileText(bench, "EFI/BOOT/FlashTimes.TXT"), "0");
        EXPECT_EQ(bench.m.run.filesLeftOpen, 0u);
        EXPECT_EQ(bench.m.run.blocksLeftAllocated, 0u);
    }
}

// Two images the default board takes without a question, told apart by their first kilobyte
// and their version; their first kilobyte is not erased, so the EC starts from either.
std::vector<uint8_t> PassImage(uint8_t step, const std::string& version) {
    std::vector<uint8_t> image = UefiBlankImage(65536);
    for (size_t i = 0; i < 1024; i++) {
        image[i] = (uint8_t)(i * step + 1);
    }
    UefiPut(&image, 0x100, "PRJ:NB15A$");
    UefiPut(&image, 0x120, "VER:" + version + "$");
    UefiPut(&image, 0x140, "DATE:2015/04/28$");
    return image;
}

// What the UEFI Shell does with a start-up script at boot, for the commands the scripts use:
// select the volume, change directory, copy quietly, start tarvik64 from the directory.
// Answers the program's arguments of the script's tarvik64 line.
std::vector<std::string> RunStartUpScript(UefiBench& bench) {
    std::string script = FileText(bench, "EFI/BOOT/StartUp.NSH");
    std::istringstream lines(script);
    std::string line, directory = "\\", volume;
    std::vector<std::string> program;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) {
            w.push_back(word);
        }
        if (w.size() == 1 && w[0].back() == ':') {
            volume = w[0];
        } else if (w.size() == 2 && w[0] == "cd") {
            directory = w[1];
        } else if (w.size() == 4 && w[0] == "cp" && w[1] == "-q") {
            // The volume matches names without regard to case: ecBurnIn2ND.NSH is ecBurnIn2nd.NSH.
            std::string from = directory.substr(1) + "/" + w[2];
            for (const std::string& name : bench.volume.List(directory.substr(1))) {
                if (strcasecmp(name.c_str(), w[2].c_str()) == 0) {
                    from = directory.substr(1) + "/" + name;
                }
            }
            bench.volume.Write(directory.substr(1) + "/" + w[3], bench.volume.Read(from));
        } else if (!w.empty() && w[0] == "tarvik64") {
            EXPECT_EQ(volume, "FS0:");
            bench.m.config.cwd = volume + directory;
            program.assign(w.begin() + 1, w.end());
            bench.Run(program);
        } else {
            ADD_FAILURE() << "the shell would not know the line '" << line << "'";
        }
    }
    return program;
}

// The whole loop on the simulated notebook: after the set-up, each boot runs StartUp.NSH as the
// shell would; every pass swaps the scripts, counts itself, flashes its image and ends in the
// vPro cold boot with the count in its countdown line. Passes alternate A, B, A.
TEST(UefiBurnIn, LoopAlternatesTheImagesAndCountsEachPass) {
    UefiBench bench;
    PrepareStick(bench);
    const std::vector<uint8_t> a = PassImage(7, "1.07.01");
    const std::vector<uint8_t> b = PassImage(13, "1.07.02");
    bench.WriteImage("A.BIN", a);
    bench.WriteImage("B.BIN", b);
    // The notebook's firmware before the test: the EC starts from it at the set-up's restart.
    bench.m.config.flashContents = PassImage(3, "1.06.00");
    EXPECT_EQ(bench.Run({"A.BIN", "/bi", "B.BIN"}), 1);
    EXPECT_EQ(bench.m.ec.fate, SimFateColdBoot);

    const char* expected[] = {"A.BIN", "B.BIN", "A.BIN", "B.BIN"};
    for (int pass = 1; pass <= 4; pass++) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        std::vector<std::string> args = RunStartUpScript(bench);
        ASSERT_EQ(args.size(), 5u);
        EXPECT_EQ(args[0], expected[pass - 1]);
        EXPECT_EQ(bench.m.run.end, SimEndMachineOff) << bench.m.run.failure << bench.Text();
        EXPECT_EQ(bench.m.ec.fate, SimFateColdBoot);
        EXPECT_EQ(gFlashCount, (uint64_t)pass);
        EXPECT_TRUE(
            Contains(bench.Text(), "Down count to shutdown,  Waitting (5) second(s) ..... (" +
                                       std::to_string(pass) + ")"))
            << bench.Text();
        EXPECT_EQ(FileText(bench, "EFI/BOOT/FlashTimes.TXT"), std::to_string(pass));
        EXPECT_TRUE(bench.m.flash == (pass % 2 == 1 ? a : b));
    }
}

// The text is stored as 8-bit characters: a character past 0xFF keeps its low eight bits.
TEST(UefiBurnIn, ScriptTextKeepsTheLowEightBitsOfEachCharacter) {
    UefiBench bench;
    PrepareStick(bench);
    bench.Run({"\xC3\xA9\xE2\x82\xAC.BIN", "/bi"}); // U+00E9, U+20AC
    EXPECT_TRUE(Contains(FileText(bench, "EFI/BOOT/StartUp.NSH"), "tarvik64 \xE9\xAC.BIN /ad"));
}

// Files that are already there are replaced: a shorter new script must not leave the tail of
// an older, longer one behind its last line, and an old count starts again from "0".
TEST(UefiBurnIn, SetUpReplacesOlderLongerFiles) {
    UefiBench bench;
    PrepareStick(bench);
    const std::string old =
        Script("FS0:", kFirstCopy, "\\EFI\\TOOLS\\LONGER\\PATH", "A-MUCH-LONGER-NAME.BIN") +
        "format fs0:\r\n";
    for (const char* name :
         {"EFI/BOOT/StartUp.NSH", "EFI/BOOT/ecBurnIn1st.NSH", "EFI/BOOT/ecBurnIn2nd.NSH"}) {
        bench.volume.Write(name, old);
    }
    bench.volume.Write("EFI/BOOT/FlashTimes.TXT", std::string("1234"));
    EXPECT_EQ(bench.Run({"A.BIN", "/bi", "B.BIN"}), 1);
    EXPECT_EQ(FileText(bench, "EFI/BOOT/StartUp.NSH"),
              Script("FS0:", kFirstCopy, "\\EFI\\TOOLS", "A.BIN"));
    EXPECT_EQ(FileText(bench, "EFI/BOOT/ecBurnIn2nd.NSH"),
              Script("FS0:", kSecondCopy, "\\EFI\\TOOLS", "B.BIN"));
    EXPECT_EQ(FileText(bench, "EFI/BOOT/FlashTimes.TXT"), "0");
}

// The messages, then the restart: the green line at column 8 of row 12, the red seconds 5 to 0
// at column 62, one second each, and only then the power-on request 0x97 0x00 0x05 on the data
// port and one power-off request; then the line is cleared and the green note stays.
TEST(UefiBurnIn, SetUpCountsDownSixSecondsThenArmsThePowerOnAndSwitchesOff) {
    UefiBench bench;
    PrepareStick(bench);
    EXPECT_EQ(bench.Run({"A.BIN", "/bi", "B.BIN"}), 1);
    EXPECT_EQ(bench.Styled(),
              "<0F>Create Burn in File : ecBurnIn1st.NSH \r\n"
              "Create Burn in File : ecBurnIn2nd.NSH \r\n"
              "Create AutoRun File : StartUp.NSH \r\n"
              "<02>Down count to shutdown then auto power on,  Waitting (5) second(s) ....."
              "<04>543210" +
                  std::string(75, ' ') + "<02>Wait a moment again about 0~4 seconds.");
    // Where each piece went.
    std::vector<SimUefiOutput> placed;
    for (const SimUefiOutput& o : bench.m.uefiOutput) {
        if (!o.cleared && o.column != 0) {
            placed.push_back(o);
        }
    }
    ASSERT_EQ(placed.size(), 9u);
    EXPECT_EQ(placed[0].column, 8u);
    for (int k = 0; k < 6; k++) {
        EXPECT_EQ(placed[1 + k].column, 62u);
        EXPECT_EQ(SimUtf8(placed[1 + k].text), std::to_string(5 - k));
    }
    EXPECT_EQ(placed[7].column, 8u);
    EXPECT_EQ(placed[8].column, 18u);
    for (const SimUefiOutput& o : placed) {
        EXPECT_EQ(o.row, 12u);
    }
    EXPECT_EQ(bench.m.uefiAttribute, 0x02); // the set-up leaves the console green
    EXPECT_TRUE(bench.m.uefiCursorVisible);

    EXPECT_EQ(EcStream(bench.m), std::string(kStartupOnly) + " D:97 D:00 D:05 C:95");
    std::vector<SimTraceEntry> armed = SimEcEvents(bench.m, SimEvPowerOnArmed);
    ASSERT_EQ(armed.size(), 1u);
    EXPECT_GE(armed[0].time - bench.m.run.startTime, 6000000u);
    EXPECT_LT(armed[0].time - bench.m.run.startTime, 6100000u);
    EXPECT_EQ(bench.m.ec.fate, SimFateColdBoot);
    EXPECT_EQ(bench.m.ec.powerOnSeconds, 5);
}

// A file that cannot be made stops the set-up at once with its message; what was made stays
// empty, nothing is left open, and the machine is not restarted. So does a write or close that
// fails, and then no script is left: the shell would run a part of one at the next boot. The
// counter stays. An old file that cannot be deleted is not written over.
TEST(UefiBurnIn, AFileFaultStopsTheSetUpWithoutRestartAndLeavesNoPartOfAScript) {
    struct Case {
        const char* title;
        void (*set)(UefiBench&);
        std::string text;
        const char* startUp;    // StartUp.NSH afterwards; null: absent
        const char* flashTimes; // FlashTimes.TXT afterwards; null: absent
    };
    const std::string made = "Create Burn in File : ecBurnIn1st.NSH \r\n"
                             "Create Burn in File : ecBurnIn2nd.NSH \r\n"
                             "Create AutoRun File : StartUp.NSH \r\n";
    const std::string scripts[] = {"\\EFI\\BOOT\\StartUp.NSH", "\\EFI\\BOOT\\ecBurnIn1st.NSH",
                                   "\\EFI\\BOOT\\ecBurnIn2nd.NSH"};
    std::string notWritten, notClosed, notDeleted;
    for (const std::string& path : scripts) {
        notWritten += "Can't write data to file: " + path + ", (Err. No. :1)\r\n";
        notClosed += "Can not close the input file: " + path + ", (Err. No.: 1)\r\n";
        notDeleted += "Can't delete file: " + path + ", (Err. No. :1)\r\n";
    }
    const std::string removed = "The burn in test is not set up: its scripts were removed\r\n";
    const Case cases[] = {
        {"no volume", [](UefiBench& b) { b.m.config.volumes.clear(); },
         "Can't create file protocal (Err. No. : 1)\r\n", nullptr, nullptr},
        {"volume does not open",
         [](UefiBench& b) { b.m.config.volumes[0].faults.openVolume = true; },
         "Can't OpenVolume (Err. No. : 1)\r\n", nullptr, nullptr},
        {"no \\EFI\\BOOT", [](UefiBench& b) { b.volume.Write("EFI/TOOLS/x", std::string()); },
         "Can't create file: \\EFI\\BOOT\\ecBurnIn1st.NSH, (Err. No. :1)\r\n", nullptr, nullptr},
        {"create fails",
         [](UefiBench& b) {
             PrepareStick(b);
             b.m.config.volumes[0].faults.create = true;
         },
         "Can't create file: \\EFI\\BOOT\\ecBurnIn1st.NSH, (Err. No. :1)\r\n", nullptr, nullptr},
        // Replacing a file deletes it first; the new first script before it stays, empty.
        {"old start-up script cannot be deleted",
         [](UefiBench& b) {
             PrepareStick(b);
             b.volume.Write("EFI/BOOT/StartUp.NSH", std::string("old"));
             b.m.config.volumes[0].faults.remove = true;
         },
         "Can't create file: \\EFI\\BOOT\\StartUp.NSH, (Err. No. :1)\r\n", "old", nullptr},
        {"write fails",
         [](UefiBench& b) {
             PrepareStick(b);
             b.m.config.volumes[0].faults.write = true;
         },
         made + notWritten +
             "Can't write data to file: \\EFI\\BOOT\\FlashTimes.TXT, (Err. No. :1)\r\n" + removed,
         nullptr, ""},
        // Half of each line arrives; the one-byte count arrives whole.
        {"writes fall short",
         [](UefiBench& b) {
             PrepareStick(b);
             b.m.config.volumes[0].faults.shortWrite = true;
         },
         made + notWritten + removed, nullptr, "0"},
        {"close fails",
         [](UefiBench& b) {
             PrepareStick(b);
             b.m.config.volumes[0].faults.close = true;
         },
         made + notClosed +
             "Can not close the input file: \\EFI\\BOOT\\FlashTimes.TXT, (Err. No.: 1)\r\n" +
             removed,
         nullptr, "0"},
        // What cannot be removed is named, and the console says to remove it: the first half of
        // each line stays.
        {"writes fall short and nothing can be deleted",
         [](UefiBench& b) {
             PrepareStick(b);
             b.m.config.volumes[0].faults.shortWrite = true;
             b.m.config.volumes[0].faults.remove = true;
         },
         made + notWritten + notDeleted +
             "The burn in test is not set up: remove the files above before the next boot\r\n",
         "FS0cd \\EFIcp -q ecBurnIn2NDcd \\EFItarvik64 A.BIN /", "0"},
        // Without a current directory the scripts could name no volume to run on.
        {"no current directory",
         [](UefiBench& b) {
             PrepareStick(b);
             b.m.config.cwd = "";
         },
         "Can't set up the burn in test: the current directory is on no volume\r\n", nullptr,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        UefiBench bench;
        c.set(bench);
        EXPECT_EQ(bench.Run({"A.BIN", "/bi", "B.BIN"}), 1);
        EXPECT_EQ(bench.Text(), c.text);
        EXPECT_EQ(EcStream(bench.m), kStartupOnly);
        EXPECT_EQ(bench.m.ec.fate, SimFateRunning);
        EXPECT_EQ(bench.m.run.filesLeftOpen, 0u);
        const std::pair<const char*, const char*> left[] = {
            {"EFI/BOOT/StartUp.NSH", c.startUp}, {"EFI/BOOT/FlashTimes.TXT", c.flashTimes}};
        for (const auto& [name, text] : left) {
            SCOPED_TRACE(name);
            if (text == nullptr) {
                EXPECT_FALSE(bench.volume.Exists(name));
            } else {
                EXPECT_EQ(FileText(bench, name), text);
            }
        }
    }
}

// A volume that cannot delete still takes new files: only a file that is there is deleted, so a
// first set-up on it writes its four files and restarts the machine.
TEST(UefiBurnIn, SetUpOnAVolumeThatCannotDeleteMakesNewFiles) {
    UefiBench bench;
    PrepareStick(bench);
    bench.m.config.volumes[0].faults.remove = true;
    EXPECT_EQ(bench.Run({"A.BIN", "/bi", "B.BIN"}), 1);
    EXPECT_EQ(FileText(bench, "EFI/BOOT/StartUp.NSH"),
              Script("FS0:", kFirstCopy, "\\EFI\\TOOLS", "A.BIN"));
    EXPECT_EQ(FileText(bench, "EFI/BOOT/ecBurnIn2nd.NSH"),
              Script("FS0:", kSecondCopy, "\\EFI\\TOOLS", "B.BIN"));
    EXPECT_EQ(FileText(bench, "EFI/BOOT/FlashTimes.TXT"), "0");
    EXPECT_EQ(bench.m.ec.fate, SimFateColdBoot);
}

// /br adds one to the decimal count, keeping its width ('009' -> '010') and growing it by one
// digit when it carries out of the first ('9' -> '10'); the count is this run's number. A text
// that is no count of at most ten decimal digits is left as it is, the run goes on uncounted,
// and the console says so.
TEST(UefiBurnIn, CounterAddsOneByTheDecimalRules) {
    const char kNotACount[] = "Can't count this run: \\EFI\\BOOT\\FlashTimes.TXT holds no count "
                              "of at most 10 decimal digits\r\n";
    struct Case {
        std::string before;
        std::string after;
        uint64_t count;
        const char* message;
    };
    const Case cases[] = {
        {"0", "1", 1, ""},
        {"9", "10", 10, ""},
        {"41", "42", 42, ""},
        {"009", "010", 10, ""},
        {"0099", "0100", 100, ""},
        {"", "1", 1, ""},
        {"999999999", "1000000000", 1000000000, ""},
        {"9999999998", "9999999999", 9999999999ull, ""},
        // An eleventh digit would be needed.
        {"9999999999", "9999999999", 0, kNotACount},
        {"12345678901", "12345678901", 0, kNotACount},
        {std::string(5000, '7'), std::string(5000, '7'), 0, kNotACount},
        {"12a", "12a", 0, kNotACount},
        {"3\r\n", "3\r\n", 0, kNotACount},
        {" 12", " 12", 0, kNotACount},
        {"-1", "-1", 0, kNotACount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("FlashTimes.TXT \"" + c.before.substr(0, 20) + "\"");
        UefiBench bench;
        PrepareStick(bench);
        bench.volume.Write("EFI/BOOT/FlashTimes.TXT", c.before);
        bench.Run({"MISSING.BIN", "/br"});
        EXPECT_EQ(FileText(bench, "EFI/BOOT/FlashTimes.TXT"), c.after);
        EXPECT_EQ(gFlashCount, c.count);
        // Any message comes before the banner; the update follows either way.
        EXPECT_EQ(bench.Text().substr(0, bench.Text().find("EC Flash Utility")), c.message);
        EXPECT_TRUE(
            Contains(bench.Text(), "Can not open the input file:\\EFI\\TOOLS\\MISSING.BIN"));
        EXPECT_EQ(bench.m.run.filesLeftOpen, 0u);
        EXPECT_EQ(bench.m.run.blocksLeftAllocated, 0u);
    }
}

// A counter that cannot be reached leaves the count at 0 with its message; one that cannot be
// written keeps the count of this run and says the file did not take it.
TEST(UefiBurnIn, CounterFaultsAreReportedAndTheRunGoesOn) {
    const std::string path = "\\EFI\\BOOT\\FlashTimes.TXT";
    struct Case {
        const char* title;
        void (*set)(UefiBench&);
        std::string message;
        uint64_t count;
        const char* after; // the file afterwards; null: absent
    };
    const Case cases[] = {
        {"missing", [](UefiBench& b) { b.volume.Write("EFI/BOOT/x", std::string()); },
         "Can't create file: " + path + ", (Err. No. :1)\r\n", 0, nullptr},
        {"no volume", [](UefiBench& b) { b.m.config.volumes.resize(0); },
         "Can't create file protocal (Err. No. : 1)\r\n", 0, nullptr},
        {"open fails", [](UefiBench& b) { b.m.config.volumes[0].faults.open = true; },
         "Can't create file: " + path + ", (Err. No. :1)\r\n", 0, "5"},
        {"size unknown", [](UefiBench& b) { b.m.config.volumes[0].faults.getInfo = true; },
         "Can't read file: " + path + ", (Err. No. :1)\r\n", 0, "5"},
        {"read fails", [](UefiBench& b) { b.m.config.volumes[0].faults.read = true; },
         "Can't read file: " + path + ", (Err. No. :1)\r\n", 0, "5"},
        {"no memory", [](UefiBench& b) { b.m.config.failAllocationAt = 1; },
         "Can't read file: " + path + ", (Err. No. :1)\r\n", 0, "5"},
        {"write fails", [](UefiBench& b) { b.m.config.volumes[0].faults.write = true; },
         "Can't write data to file: " + path + ", (Err. No. :1)\r\n", 6, "5"},
        {"close fails", [](UefiBench& b) { b.m.config.volumes[0].faults.close = true; },
         "Can not close the input file: " + path + ", (Err. No.: 1)\r\n", 6, "6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        UefiBench bench;
        bench.volume.Write("EFI/TOOLS/MISSING.TXT", std::string());
        if (c.after != nullptr) {
            bench.volume.Write("EFI/BOOT/FlashTimes.TXT", std::string("5"));
        }
        c.set(bench);
        bench.Run({"MISSING.BIN", "/br"});
        std::string text = bench.Text();
        EXPECT_EQ(text.substr(0, text.find("EC Flash Utility")), c.message);
        EXPECT_EQ(gFlashCount, c.count);
        if (c.after == nullptr) {
            EXPECT_FALSE(bench.volume.Exists("EFI/BOOT/FlashTimes.TXT"));
        } else {
            EXPECT_EQ(FileText(bench, "EFI/BOOT/FlashTimes.TXT"), c.after);
        }
        EXPECT_EQ(bench.m.run.filesLeftOpen, 0u);
        EXPECT_EQ(bench.m.run.blocksLeftAllocated, 0u);
    }
}

// /br counts only an update: with /r or /bi on the same line the other flow runs uncounted.
TEST(UefiBurnIn, CounterCountsOnlyAnUpdate) {
    const std::vector<std::string> lines[] = {
        {"X", "/r", "/br"},
        {"X", "/br", "/r"},
        {"X", "/br", "/bi"},
    };
    for (const std::vector<std::string>& args : lines) {
        SCOPED_TRACE(args[1] + " " + args[2]);
        UefiBench bench;
        PrepareStick(bench);
        bench.volume.Write("EFI/BOOT/FlashTimes.TXT", std::string("5"));
        EXPECT_EQ(bench.Run(args), 1);
        EXPECT_EQ(gFlashCount, 0u);
        EXPECT_EQ(FileText(bench, "EFI/BOOT/FlashTimes.TXT"), args[2] == "/bi" ? "0" : "5");
    }
}

} // namespace
