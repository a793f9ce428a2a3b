// tarvik64's start-up on the simulated notebook: the EC RAM dialogue and the size it reports,
// the option flows, the AC check, the image path, the banners and the board's identity.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/uefi_bench.h"
#include "uefi/ecflash/ec_port.h"
#include "uefi/updater/options.h"

namespace {

using tarvik64::gEcPortPair;
using tarvik64::gOptions;

const char kReject[] = "Please kindly to check your parameter.";
const char kNoAc[] = "Not found the AC adapter,insert the AC adapter please. Then try again.\r\n";
// An accepted image is flashed; with no power option the EC then switches the notebook off
// under the program, which therefore returns no code.
const int kFlashedAndOff = kSimNoExitCode;
const char kFlashRunStarts[] = "Entry Flash ...... Get Flash Part ID=========>";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The start-up's EC traffic: the four start-up bytes, the size read, the two AC reads.
const char kStartupStream[] = "C:81 D:f9 D:20 C:81 D:fa D:02 C:81 D:fb D:00 C:81 D:f8 D:b1 "
                              "C:80 D:f9 C:80 D:10 C:80 D:10";

TEST(UefiStartup, FileNameAloneRunsTheDefaultsAfterTheEcDialogue) {
    UefiBench bench;
    bench.WriteImage("NEW.BIN", UefiMatchingImage());
    EXPECT_EQ(bench.Run({"NEW.BIN"}), kFlashedAndOff);
    EXPECT_EQ(bench.m.ec.fate, SimFateOff);
    std::string stream = EcStream(bench.m);
    EXPECT_EQ(stream.substr(0, stream.find(" C:de")), std::string(kStartupStream) + " C:92 C:93");
    EXPECT_EQ(gEcPortPair.dataPort, 0x62);
    EXPECT_EQ(gEcPortPair.commandPort, 0x66);
    EXPECT_EQ(gOptions.autoloadMode, tarvik64::AutoloadLeave);
    EXPECT_EQ(gOptions.powerAction, tarvik64::Shutdown);
    EXPECT_EQ(gOptions.countdownSeconds, 0);
    EXPECT_EQ(gOptions.romSizeCode, 1);
    // Data reads before flash access: three EC RAM replies, the stale byte before the AC check,
    // and for each identity query one drained byte and the reply up to its '$' ("NB15A$",
    // "02.07$").
    uint64_t reads = 0;
    for (const SimTraceEntry& e : bench.m.trace) {
        if (e.kind == SimTraceWrite && e.port == 0x66 && e.value == 0xDE) {
            break;
        }
        if (e.kind == SimTraceRead && e.port == 0x62) {
            reads += e.count;
        }
    }
    EXPECT_EQ(reads, 3u + 1u + 7u + 7u);
}

TEST(UefiStartup, FlashSizeComesFromTheUpperBitsOfF9) {
    struct Case {
        int report;
        int romSizeCode;
    };
    const Case cases[] = {{0x4A, 3}, {0x40, 3}, {0x8F, 4}, {0x80, 4}, {0x20, 1},
                          {0x10, 1}, {0x00, 1}, {0xC4, 1}, {0xFF, 1}, {0x48, 3}};
    for (const Case& c : cases) {
        UefiBench bench;
        bench.m.config.sizeReport = c.report;
        bench.Run({"MISSING.BIN"});
        EXPECT_EQ(gOptions.romSizeCode, c.romSizeCode) << "0xF9 reads " << std::hex << c.report;
    }
}

TEST(UefiStartup, OptionsRejectedOrHelpEndWithCodeOneBeforeTheBanner) {
    struct Case {
        std::vector<std::string> args;
        bool help;
    };
    const Case cases[] = {
        {{"NEW.BIN", "/z"}, false},
        {{"NEW.BIN", "/c5", "other.bin"}, false},
        {{"NEW.BIN", "/ah"}, true},
        {{"NEW.BIN", "/k", "/AH"}, true},
        // Without an image file name there is nothing to update.
        {{}, true},
        {{""}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.back());
        UefiBench bench;
        EXPECT_EQ(bench.Run(c.args), 1);
        std::string text = bench.Text();
        EXPECT_EQ(Contains(text, "        /k  -> sKip check the AC adapter.        \r\n"), c.help);
        EXPECT_TRUE(text.size() >= sizeof kReject - 1 &&
                    text.compare(text.size() - (sizeof kReject - 1), std::string::npos, kReject) ==
                        0)
            << text;
        EXPECT_FALSE(Contains(text, "EC Flash Utility"));
    }
}

TEST(UefiStartup, NoFileNameLeavesTheEcAlone) {
    UefiBench bench;
    EXPECT_EQ(bench.Run({}), 1);
    EXPECT_EQ(EcStream(bench.m), "");
}

// The read-out (/r) and the burn-in set-up (/bi) take over right after the command line, /r
// first, and end with code 1 before the AC check: the image is never opened and the EC sees
// only the flow's own bytes after the start-up.
TEST(UefiStartup, ReadOutOrBurnInTakeOverBeforeTheAcCheck) {
    const char kReadOut[] = "<0F>It get data to buufer, then write to file\r\n";
    const char kBurnIn[] = "<0F>Create Burn in File : ecBurnIn1st.NSH \r\n";
    const char kStartupOnly[] = "C:81 D:f9 D:20 C:81 D:fa D:02 C:81 D:fb D:00 C:81 D:f8 D:b1 "
                                "C:80 D:f9";
    const std::string readOutBytes =
        std::string(kStartupOnly) + " C:de C:dc C:03 C:00 C:03 C:00 C:fe";
    const std::string burnInBytes = std::string(kStartupOnly) + " D:97 D:00 D:05 C:95";
    struct Case {
        std::vector<std::string> args;
        const char* begins;
        const std::string& bytes;
    };
    const Case cases[] = {
        {{"NEW.BIN", "/r"}, kReadOut, readOutBytes},
        {{"NEW.BIN", "/R", "/y"}, kReadOut, readOutBytes},
        {{"NEW.BIN", "/c5", "xr", "/k"}, kReadOut, readOutBytes},
        // Both on one line: the read-out is asked about first.
        {{"NEW.BIN", "/r", "/bi"}, kReadOut, readOutBytes},
        {{"NEW.BIN", "/bi"}, kBurnIn, burnInBytes},
        {{"NEW.BIN", "/bi", "OTHER.BIN"}, kBurnIn, burnInBytes},
        {{"NEW.BIN", "/br", "/BI"}, kBurnIn, burnInBytes},
        // /bi ends the parse: the /r after it is never read.
        {{"NEW.BIN", "/bi", "/r"}, kBurnIn, burnInBytes},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) {
            line += " " + a;
        }
        SCOPED_TRACE("tarvik64" + line);
        UefiBench bench;
        bench.m.config.acPresent = false; // not looked at: the flows come before the AC check
        bench.WriteImage("NEW.BIN", UefiMatchingImage());
        bench.volume.Write("EFI/BOOT/BOOTX64.EFI", std::string("shell"));
        EXPECT_EQ(bench.Run(c.args), 1);
        EXPECT_EQ(bench.Styled().substr(0, std::string(c.begins).size()), c.begins);
        EXPECT_FALSE(Contains(bench.Text(), "EC Flash Utility"));
        EXPECT_EQ(EcStream(bench.m), c.bytes);
        EXPECT_EQ(bench.m.run.blocksLeftAllocated, 0u);
        EXPECT_EQ(bench.m.run.filesLeftOpen, 0u);
    }
}

// With the file name alone the options are not read: "tarvik64 /r" is an update whose image
// file is named /r.
TEST(UefiStartup, ReadOutOptionAloneIsAFileName) {
    UefiBench bench;
    EXPECT_EQ(bench.Run({"/r"}), 4);
    EXPECT_TRUE(Contains(bench.Text(), "Can not open the input file:\\EFI\\TOOLS\\/r\n\r"))
        << bench.Text();
}

TEST(UefiStartup, MissingAcAdapterEndsWithCodeTwoUnlessSkipped) {
    UefiBench bench;
    bench.m.config.acPresent = false;
    bench.WriteImage("NEW.BIN", UefiMatchingImage());
    EXPECT_EQ(bench.Run({"NEW.BIN"}), 2);
    EXPECT_EQ(bench.Styled(), std::string("<0F>") + kNoAc);
    EXPECT_EQ(EcStream(bench.m), kStartupStream);

    EXPECT_EQ(bench.Run({"NEW.BIN", "/c3"}), 2);
    EXPECT_EQ(bench.Text(), kNoAc);

    EXPECT_EQ(bench.Run({"NEW.BIN", "/k"}), kFlashedAndOff);
    EXPECT_FALSE(Contains(bench.Text(), "Not found the AC adapter"));
    EXPECT_TRUE(Contains(bench.Text(), "EC Flash Utility for UEFI Ver 1.15.06.09"));
    EXPECT_TRUE(Contains(bench.Text(), kFlashRunStarts));
}

// An EC that does not answer cannot report an adapter, even where its ports read the AC bit
// set (0xFF): the run ends with code 2 before the banner, unless /k skips the check.
TEST(UefiStartup, SilentEcCountsAsNoAcAdapter) {
    struct Case {
        const char* name;
        void (*set)(SimConfig&);
    };
    const Case cases[] = {
        {"absent", [](SimConfig& c) { c.faults.ecAbsent = true; }},
        {"ibf stuck", [](SimConfig& c) { c.faults.ibfStuck = true; }},
        {"obf never", [](SimConfig& c) { c.faults.obfNever = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UefiBench bench;
        c.set(bench.m.config);
        bench.WriteImage("NEW.BIN", UefiMatchingImage());
        EXPECT_EQ(bench.Run({"NEW.BIN"}), 2);
        EXPECT_EQ(bench.Text(), kNoAc);
        EXPECT_EQ(EcStream(bench.m), kStartupStream);
        EXPECT_NE(bench.Run({"NEW.BIN", "/k"}), 2);
        EXPECT_TRUE(Contains(bench.Text(), "M/B  EC Version: 1.")) << bench.Text();
    }
}

TEST(UefiStartup, BannerNamesTheSecondUtilityOnlyForPairTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* banner;
    };
    const char kFirst[] = "EC Flash Utility for UEFI Ver 1.15.06.09       Start time ";
    const char kSecond[] = "2nd EC Flash Utility for UEFI Ver 1.01       Start time ";
    const Case cases[] = {
        {{"MISSING.BIN"}, kFirst},        {{"MISSING.BIN", "/o2"}, kSecond},
        {{"MISSING.BIN", "/o0"}, kFirst}, {{"MISSING.BIN", "/o3"}, kFirst},
        {{"MISSING.BIN", "/o7"}, kFirst}, {{"MISSING.BIN", "/o2", "/o1"}, kFirst},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        UefiBench bench;
        bench.m.config.startDate.hour = 9;
        bench.m.config.startDate.minute = 5;
        bench.m.config.startDate.second = 7;
        bench.Run(c.args);
        std::string text = bench.Text();
        // The start time is the notebook's clock when the banner is printed: a few milliseconds
        // of port traffic after 09:05:07.
        EXPECT_TRUE(std::regex_search(
            text, std::regex(std::string("^") + c.banner + "09:05:0[78]\r\nM/B  EC Project: ")))
            << text;
    }
}

TEST(UefiStartup, BoardIdentityFollowsTheBanner) {
    UefiBench bench;
    bench.m.config.ecProject = "KX27M$";
    bench.m.config.ecVersion = "03.11$";
    bench.Run({"MISSING.BIN"});
    std::string styled = bench.Styled();
    size_t at = styled.find("M/B  EC Project: ");
    ASSERT_NE(at, std::string::npos) << styled;
    const std::string identity =
        "M/B  EC Project: <3F>KX27M\r\n<0F>M/B  EC Version: <5F>1.03.11\r\n<0F>Can not open";
    EXPECT_EQ(styled.substr(at, identity.size()), identity);
}

TEST(UefiStartup, ImagePathIsTheCurrentDirectoryWithoutItsVolume) {
    struct Case {
        const char* cwd;
        const char* path;
    };
    const Case cases[] = {
        {"FS0:\\EFI\\TOOLS", "\\EFI\\TOOLS\\X.BIN"},
        {"FS0:\\EFI", "\\EFI\\X.BIN"},
        {"FS0:\\", "\\X.BIN"},
        {"FS1:\\A\\B\\C", "\\A\\B\\C\\X.BIN"},
        // No current directory, or one without a path: the volume root.
        {"", "\\X.BIN"},
        {"FS0:", "\\X.BIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cwd);
        UefiBench bench;
        bench.m.config.cwd = c.cwd;
        EXPECT_EQ(bench.Run({"X.BIN"}), 4);
        EXPECT_TRUE(
            Contains(bench.Text(), std::string("Can not open the input file:") + c.path + "\n\r"))
            << bench.Text();
        // And the file is found where the path points.
        bench.WriteImage(c.path, UefiMatchingImage());
        EXPECT_EQ(bench.Run({"X.BIN", "/p"}), 0);
        EXPECT_TRUE(Contains(bench.Text(), "File EC Project: NB15A\r\n")) << bench.Text();
    }
}

TEST(UefiStartup, FileNameIsUsedUnchanged) {
    UefiBench bench;
    bench.WriteImage("\\EFI\\TOOLS\\SUB\\x.bin", UefiMatchingImage());
    EXPECT_EQ(bench.Run({"SUB\\x.bin", "/p"}), 0);
    EXPECT_TRUE(Contains(bench.Text(), "File EC Project: NB15A\r\n")) << bench.Text();
}

// The path is built in a fixed buffer; a name that does not fit is refused, not cut.
TEST(UefiStartup, OverlongFileNameIsRefused) {
    UefiBench bench;
    std::string fits(511 - std::string("\\EFI\\TOOLS\\").size(), 'A');
    EXPECT_EQ(bench.Run({fits}), 4);
    EXPECT_TRUE(Contains(bench.Text(), "Can not open the input file:\\EFI\\TOOLS\\" + fits));

    EXPECT_EQ(bench.Run({fits + "A"}), 1);
    EXPECT_EQ(bench.Text(), kReject);
    EXPECT_EQ(bench.Run({std::string(5000, 'B'), "/k"}), 1);
    EXPECT_EQ(bench.Text(), kReject);
}

// Every wait of the start-up is bounded: with an EC that is absent or stuck the run still
// reaches the project question (answered 'n') or, where the bytes happen to match, the flash
// run, which fails where the EC's replies never show; its final erase leaves the EC nothing to
// start after 0xFE, so the dead EC cannot switch the notebook off and the program returns.
TEST(UefiStartup, SilentOrStuckEcNeverHoldsTheStartUp) {
    struct Case {
        const char* name;
        void (*set)(SimConfig&);
        int code;
    };
    const Case cases[] = {
        {"absent", [](SimConfig& c) { c.faults.ecAbsent = true; }, 6},
        {"ibf stuck", [](SimConfig& c) { c.faults.ibfStuck = true; }, 6},
        {"obf never", [](SimConfig& c) { c.faults.obfNever = true; }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UefiBench bench;
        c.set(bench.m.config);
        bench.m.config.keys = "n";
        bench.WriteImage("NEW.BIN", UefiMatchingImage());
        EXPECT_EQ(bench.Run({"NEW.BIN", "/k"}), c.code) << bench.m.run.failure << bench.Text();
        EXPECT_TRUE(Contains(bench.Text(), "M/B  EC Version: 1.")) << bench.Text();
    }
}

TEST(UefiStartup, AbsentEcShowsSixteenUnreadableBytes) {
    UefiBench bench;
    bench.m.config.faults.ecAbsent = true;
    bench.Run({"MISSING.BIN", "/k"});
    std::string ff16;
    for (int i = 0; i < 16; i++) {
        ff16 += "\xC3\xBF"; // U+00FF, the 0xFF every port reads
    }
    EXPECT_TRUE(Contains(bench.Text(), "M/B  EC Project: " + ff16 + "\r\n")) << bench.Text();
    EXPECT_TRUE(Contains(bench.Text(), "M/B  EC Version: 1." + ff16 + "\r\n"));
    // 0xFF has the AC bit set, and 0xF in the size bits means 64 KB.
    EXPECT_EQ(gOptions.romSizeCode, 1);
}

} // namespace
