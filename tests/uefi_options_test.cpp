// tarvik64's command line: what each option sets, what it rejects, and the /ah help list.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/board/machine.h"
#include "support/uefi_bench.h"
#include "uefi/ecflash/ec_port.h"
#include "uefi/updater/options.h"

namespace {

using tarvik64::gEcPortPair;
using tarvik64::gOptions;

// The record as one line: the power action with its countdown, the autoload mode, the ROM size,
// the port pair, then the flags that are set.
std::string Describe() {
    static const char* const kPower[] = {"Shutdown", "ColdBoot", "Stay", "WatchdogReset"};
    char text[160];
    std::snprintf(text, sizeof text, "%s %ds autoload=%d rom=%d pair=%d(%02X/%02X)",
                  gOptions.powerAction < 4 ? kPower[gOptions.powerAction] : "?",
                  gOptions.countdownSeconds, gOptions.autoloadMode, gOptions.romSizeCode,
                  gEcPortPair.portPairIndex, gEcPortPair.dataPort, gEcPortPair.commandPort);
    std::string out = text;
    if (gOptions.vproWait)
        out += " vpro";
    if (gOptions.dumpRom)
        out += " dumpRom";
    if (gOptions.forceProject)
        out += " force";
    if (gOptions.burnInSetup)
        out += " burnIn";
    if (gOptions.countFlashes)
        out += " count";
    if (gOptions.reserveGsensor)
        out += " gsensor";
    if (gOptions.skipAcCheck)
        out += " skipAc";
    return out;
}

// Parses "tarvik64 IMAGE.BIN ARGS..." from the state the start-up leaves: all zero, pair 1, and
// a detected ROM size of 3 (so that /f visibly changes it).
int Parse(UefiBench& bench, const std::vector<std::string>& args) {
    std::vector<std::u16string> storage = {u"tarvik64", u"IMAGE.BIN"};
    for (const std::string& a : args) {
        storage.push_back(SimUtf16(a));
    }
    std::vector<char16_t*> argv;
    for (std::u16string& s : storage) {
        argv.push_back(s.data());
    }
    int result = -1;
    bench.Inside([&] {
        gOptions = tarvik64::UpdateOptions{};
        tarvik64::SelectPortPair(1);
        gOptions.romSizeCode = 3;
        result = tarvik64::ParseOptions(argv.size(), argv.data());
    });
    return result;
}

struct OptionCase {
    std::vector<std::string> args;
    bool accepted;
    const char* record; // Describe() after parsing
};

const OptionCase kOptionCases[] = {
    // Letters and the modifiers of /a and /b are read without regard to case.
    {{"/AD", "/c5"}, true, "ColdBoot 5s autoload=1 rom=3 pair=1(62/66)"},
    {{"/an"}, true, "Shutdown 0s autoload=2 rom=3 pair=1(62/66)"},
    {{"/aF"}, true, "Shutdown 0s autoload=3 rom=3 pair=1(62/66)"},
    {{"/ax"}, false, "Shutdown 0s autoload=0 rom=3 pair=1(62/66)"},
    {{"/a"}, false, "Shutdown 0s autoload=0 rom=3 pair=1(62/66)"},
    // Argument 2 without '/' is skipped; later arguments are options by their second character.
    {{"other.bin", "/c3"}, true, "ColdBoot 3s autoload=0 rom=3 pair=1(62/66)"},
    {{"/c3", "other.bin"}, false, "ColdBoot 3s autoload=0 rom=3 pair=1(62/66)"},
    {{"/c3", "xk"}, true, "ColdBoot 3s autoload=0 rom=3 pair=1(62/66) skipAc"},
    {{"/c3", "-Y"}, true, "ColdBoot 3s autoload=0 rom=3 pair=1(62/66) force"},
    {{"/yes", "/kx"}, true, "Shutdown 0s autoload=0 rom=3 pair=1(62/66) force skipAc"},
    // The countdown digit of /c, /h and /w; anything else keeps the countdown as it was.
    {{"/c"}, true, "ColdBoot 0s autoload=0 rom=3 pair=1(62/66)"},
    {{"/c7", "/h"}, true, "Shutdown 7s autoload=0 rom=3 pair=1(62/66)"},
    {{"/h9", "/cx"}, true, "ColdBoot 9s autoload=0 rom=3 pair=1(62/66)"},
    {{"/W5"}, true, "WatchdogReset 5s autoload=0 rom=3 pair=1(62/66)"},
    {{"/c4", "/p"}, true, "Stay 4s autoload=0 rom=3 pair=1(62/66)"},
    // /bi ends the parse at once; /br only counts.
    {{"/bi", "/r"}, true, "Shutdown 0s autoload=0 rom=3 pair=1(62/66) burnIn"},
    {{"/bi", "/z"}, true, "Shutdown 0s autoload=0 rom=3 pair=1(62/66) burnIn"},
    {{"/r", "/BI"}, true, "Shutdown 0s autoload=0 rom=3 pair=1(62/66) dumpRom burnIn"},
    {{"/bR", "/r"}, true, "Shutdown 0s autoload=0 rom=3 pair=1(62/66) dumpRom count"},
    {{"/bx"}, false, "Shutdown 0s autoload=0 rom=3 pair=1(62/66)"},
    // /f: 2, 4 and 8 name 128, 192 and 256 KB; anything else is 64 KB.
    {{"/f2"}, true, "Shutdown 0s autoload=0 rom=2 pair=1(62/66)"},
    {{"/f4"}, true, "Shutdown 0s autoload=0 rom=3 pair=1(62/66)"},
    {{"/f8"}, true, "Shutdown 0s autoload=0 rom=4 pair=1(62/66)"},
    {{"/f0"}, true, "Shutdown 0s autoload=0 rom=1 pair=1(62/66)"},
    {{"/f1"}, true, "Shutdown 0s autoload=0 rom=1 pair=1(62/66)"},
    {{"/f9"}, true, "Shutdown 0s autoload=0 rom=1 pair=1(62/66)"},
    {{"/fx"}, true, "Shutdown 0s autoload=0 rom=1 pair=1(62/66)"},
    {{"/f"}, true, "Shutdown 0s autoload=0 rom=1 pair=1(62/66)"},
    // /o selects its pair at once; a character that is no digit selects pair 0.
    {{"/o0"}, true, "Shutdown 0s autoload=0 rom=3 pair=0(60/64)"},
    {{"/o2"}, true, "Shutdown 0s autoload=0 rom=3 pair=2(68/6C)"},
    {{"/O3"}, true, "Shutdown 0s autoload=0 rom=3 pair=3(6A/6E)"},
    {{"/o7"}, true, "Shutdown 0s autoload=0 rom=3 pair=7(62/66)"},
    {{"/ox"}, true, "Shutdown 0s autoload=0 rom=3 pair=0(60/64)"},
    {{"/o"}, true, "Shutdown 0s autoload=0 rom=3 pair=0(60/64)"},
    // The rest of the table.
    {{"/g", "/v", "/K", "/y"},
     true,
     "Shutdown 0s autoload=0 rom=3 pair=1(62/66) vpro force gsensor skipAc"},
    {{"/i", "/s", "/u"}, true, "Shutdown 0s autoload=0 rom=3 pair=1(62/66)"},
    // Anything else stops the parse; what came before stays recorded.
    {{"/k", "/z", "/y"}, false, "Shutdown 0s autoload=0 rom=3 pair=1(62/66) skipAc"},
    {{"/1"}, false, "Shutdown 0s autoload=0 rom=3 pair=1(62/66)"},
    {{"/"}, false, "Shutdown 0s autoload=0 rom=3 pair=1(62/66)"},
    {{"/c5", ""}, false, "ColdBoot 5s autoload=0 rom=3 pair=1(62/66)"},
    {{""}, true, "Shutdown 0s autoload=0 rom=3 pair=1(62/66)"},
};

TEST(UefiOptions, EachOptionSetsItsFieldOrRejectsTheLine) {
    UefiBench bench;
    for (const OptionCase& c : kOptionCases) {
        std::string line;
        for (const std::string& a : c.args) {
            line += " '" + a + "'";
        }
        SCOPED_TRACE("tarvik64 IMAGE.BIN" + line);
        int result = Parse(bench, c.args);
        EXPECT_EQ(result != 0, c.accepted);
        EXPECT_EQ(Describe(), c.record);
        EXPECT_EQ(bench.Text(), "");
    }
}

TEST(UefiOptions, HelpListIsPrintedExactlyAndRejectsTheLine) {
    UefiBench bench;
    EXPECT_EQ(Parse(bench, {"/k", "/AH", "/y"}), 0);
    EXPECT_EQ(bench.Text(),
              "\r\n"
              "        /r  -> fetch EC ROM code.                \r\n"
              "        /u  -> plugged HUSHPT tool. as HUSHPT.exe\r\n"
              "        /wx -> wait x(0~9) second(s) to do EC reset by watch-dog timeout only "
              "support IT8380\r\n"
              "        /cx -> wait x(0~9) second(s) to do Coldboot.  \r\n"
              "        /hx -> wait x(0~9) second(s) to do sHutdown.  \r\n"
              "        /s  -> update Special ROM type, as MXIC  \r\n"
              "        /i  -> don't check EC ID code.           \r\n"
              "        /ad -> Autoload Disable                  \r\n"
              "        /an -> Autoload oN                       \r\n"
              "        /af -> Autoload oFF                      \r\n"
              "        /p  -> stay in DOS                       \r\n"
              "        /g  -> flash will reserv Gsensor Data ROM for IT8380 \r\n"
              "        /v  -> for VPRO system (PS: time >= 4 Second) \r\n"
              "        /o  -> flash i/O port 0:60/64, 1:62/66, 2:68/6C, 3:6A/6E\r\n"
              "        /f  -> assign update Flash size 0:64K, 2: 128K, 4:192K, 8:256K\r\n"
              "        /y  -> force to update EC ROM, it's non check project name \r\n"
              "        /fx -> assign ROM size to write, 1: 64K, 2: 128K, 4: 192K, 8: 256K\r\n"
              "        /bi -> flash burn in test, syntax: tarvik64 filename1 /b filename2\r\n"
              "        /br -> flash burn in test, It count the file FlashTimes.NSH \r\n"
              "        /k  -> sKip check the AC adapter.        \r\n"
              "\r\n");
    // Options before /ah are recorded, those after it are not read.
    EXPECT_EQ(Describe(), "Shutdown 0s autoload=0 rom=3 pair=1(62/66) skipAc");
}

} // namespace
