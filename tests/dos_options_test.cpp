// tarvik15's command line: each option by its second and third characters, the tool command
// in second place, the limits of the two text fields, and the help on standard output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>

#include "dos/updater/options.h"
#include "support/dos_bench.h"

namespace {

using tarvik15::UpdateOptions;

// Turning the record into one labelled line lets a failed comparison show which field differs. A
// field left out here is not checked by the option table, so a new option needs its entry. The
// casts matter because a byte-sized field streamed as it is would print as a character.
std::string Describe(const UpdateOptions& o) {
    std::ostringstream s;
    s << "image=" << o.imageFileName << " tool=" << o.toolCommand << " runTool=" << o.runTool
      << " power=" << (int)o.powerAction << " countdown=" << (int)o.countdownSeconds
      << " specialRom=" << o.specialRom << " skipChip=" << o.skipChipIdCheck
      << " autoload=" << (int)o.autoloadMode << " dump=" << o.dumpRom
      << " eraseOnly=" << o.eraseOnly << " signatureLast=" << o.signatureLast
      << " romSize=" << (int)o.romSizeCode << " skipAc=" << o.skipAcCheck;
    return s.str();
}

// Zeroing the record first makes the flags false, the countdown 0 and the tool command empty; the
// two values set by name are the remaining defaults. snprintf cuts a long image name to the field
// and still terminates it.
UpdateOptions Defaults(const char* image) {
    UpdateOptions o = {};
    std::snprintf(o.imageFileName, sizeof o.imageFileName, "%s", image);
    o.powerAction = tarvik15::Shutdown;
    o.romSizeCode = tarvik15::RomSize64K;
    return o;
}

// A case states its expectation as a difference from the defaults, so a field that its change
// function does not mention is expected to stay at its default.
struct OptionCase {
    std::vector<std::string> args; // from the image file on
    tarvik15::ParseResult result;
    std::function<void(UpdateOptions*)> change; // from the defaults
};

const std::vector<OptionCase>& Cases() {
    using namespace tarvik15;
    // Later arguments override earlier ones: /f2 followed by /f0 ends at the default size again. A
    // size digit such as 4 or 8 is accepted and leaves the default. A countdown letter without a
    // digit changes the action but not the seconds, so /c5 then /h is a shutdown after 5.
    static const std::vector<OptionCase> cases = {
        {{"A.BIN"}, OptionsValid, [](UpdateOptions*) {}},
        {{"A.BIN", "/F2"}, OptionsValid, [](UpdateOptions* o) { o->romSizeCode = 2; }},
        {{"A.BIN", "/f2"}, OptionsValid, [](UpdateOptions* o) { o->romSizeCode = 2; }},
        {{"A.BIN", "/f"}, OptionsValid, [](UpdateOptions*) {}},
        {{"A.BIN", "/f2", "/f0"}, OptionsValid, [](UpdateOptions*) {}},
        {{"A.BIN", "/f4"}, OptionsValid, [](UpdateOptions*) {}},
        {{"A.BIN", "/f8"}, OptionsValid, [](UpdateOptions*) {}},
        {{"A.BIN", "/H"}, OptionsValid, [](UpdateOptions*) {}},
        {{"A.BIN", "/h7"}, OptionsValid, [](UpdateOptions* o) { o->countdownSeconds = 7; }},
        {{"A.BIN", "/c3", "/hx"}, OptionsValid, [](UpdateOptions* o) { o->countdownSeconds = 3; }},
        {{"A.BIN", "/c5", "/h"}, OptionsValid, [](UpdateOptions* o) { o->countdownSeconds = 5; }},
        {{"A.BIN", "/c5", "/p"},
         OptionsValid,
         [](UpdateOptions* o) {
             // /p replaces the action set by /c5, but the 5 seconds stay in the record.
             o->powerAction = Stay;
             o->countdownSeconds = 5;
         }},
        {{"A.BIN", "/p", "/c"}, OptionsValid, [](UpdateOptions* o) { o->powerAction = ColdBoot; }},
        {{"A.BIN", "/C0"}, OptionsValid, [](UpdateOptions* o) { o->powerAction = ColdBoot; }},
        {{"A.BIN", "/rom"}, OptionsValid, [](UpdateOptions* o) { o->dumpRom = true; }},
        {{"A.BIN", "-r"}, OptionsValid, [](UpdateOptions* o) { strcpy(o->toolCommand, "-r"); }},
        {{"A.BIN", "/k", "-r"},
         OptionsValid,
         [](UpdateOptions* o) {
             // Behind another option -r is read as an option, and dumps the ROM. Directly after
             // the image name the same text is taken as the tool command, as in the case above.
             o->skipAcCheck = true;
             o->dumpRom = true;
         }},
        {{"A.BIN", "/k", "xr"},
         OptionsValid,
         [](UpdateOptions* o) {
             // The first character of an option is not examined: xr in third place works like /r.
             o->skipAcCheck = true;
             o->dumpRom = true;
         }},
        {{"A.BIN", "TOOL.EXE"},
         OptionsValid,
         [](UpdateOptions* o) { strcpy(o->toolCommand, "TOOL.EXE"); }},
        {{"A.BIN", "TOOL.EXE", "/U"},
         OptionsValid,
         [](UpdateOptions* o) {
             // Naming a tool does not run it; runTool comes from /U alone. The reverse holds as
             // well, since /u without a tool name is accepted and leaves the command empty.
             strcpy(o->toolCommand, "TOOL.EXE");
             o->runTool = true;
         }},
        {{"A.BIN", "/u"}, OptionsValid, [](UpdateOptions* o) { o->runTool = true; }},
        {{"A.BIN", "/ad"},
         OptionsValid,
         [](UpdateOptions* o) { o->autoloadMode = AutoloadDisable; }},
        {{"A.BIN", "/AN"}, OptionsValid, [](UpdateOptions* o) { o->autoloadMode = AutoloadOn; }},
        {{"A.BIN", "/aF"}, OptionsValid, [](UpdateOptions* o) { o->autoloadMode = AutoloadOff; }},
        {{"A.BIN", "/e", "/i", "/m", "/s"},
         OptionsValid,
         [](UpdateOptions* o) {
             o->eraseOnly = true;
             o->skipChipIdCheck = true;
             o->signatureLast = true;
             o->specialRom = true;
         }},
        // Refusals: the record keeps what came before the bad argument.
        {{"A.BIN", "/ax"}, OptionsBad, [](UpdateOptions*) {}},
        {{"A.BIN", "/a"}, OptionsBad, [](UpdateOptions*) {}},
        {{"A.BIN", "/x"}, OptionsBad, [](UpdateOptions*) {}},
        {{"A.BIN", "/"}, OptionsBad, [](UpdateOptions*) {}},
        {{"A.BIN", "/k", ""}, OptionsBad, [](UpdateOptions* o) { o->skipAcCheck = true; }},
        {{"A.BIN", "/k", "/x", "/e"}, OptionsBad, [](UpdateOptions* o) { o->skipAcCheck = true; }},
        {{"A.BIN", "/x", "/ah"}, OptionsBad, [](UpdateOptions*) {}},
        // The two 15-character fields.
        {{"ABCDEFGHIJKLMNOPQRST.BIN", "/k"},
         OptionsValid,
         [](UpdateOptions* o) {
             // An image name that is too long is cut to 15 characters and accepted, and the
             // arguments after it are still read. A tool command that is too long is refused
             // instead.
             strcpy(o->imageFileName, "ABCDEFGHIJKLMNO");
             o->skipAcCheck = true;
         }},
        {{"A.BIN", "FIFTEENCHAR.EXE", "/u"},
         OptionsValid,
         [](UpdateOptions* o) {
             // FIFTEENCHAR.EXE has 15 characters and is kept whole, which puts it right at the
             // limit. SIXTEENCHARS.EXE has one more and is refused before /u is reached, so
             // runTool stays false.
             strcpy(o->toolCommand, "FIFTEENCHAR.EXE");
             o->runTool = true;
         }},
        {{"A.BIN", "SIXTEENCHARS.EXE", "/u"}, OptionsBad, [](UpdateOptions*) {}},
    };
    return cases;
}

TEST(DosOptions, EachArgumentSetsItsFieldAndNothingElse) {
    for (const OptionCase& c : Cases()) {
        std::vector<std::string> all = {"tarvik15"};
        all.insert(all.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& s : all) {
            argv.push_back(s.data());
        }
        UpdateOptions expected = Defaults(c.args[0].c_str());
        c.change(&expected);
        std::string line;
        for (const std::string& s : c.args) {
            line += s + " ";
        }
        EXPECT_EQ(c.result, tarvik15::ParseOptions((int)argv.size(), argv.data())) << line;
        EXPECT_EQ(Describe(expected), Describe(tarvik15::gOptions)) << line;
    }
}

// The output is compared byte for byte, so the uneven padding, the spelling and the CR LF line
// ends are part of the expectation. Tidying this text alone makes the test fail.
const char kHelp[] = "\r\n"
                     "        /ad -> Autoload Disable                  \r\n"
                     "        /an -> Autoload oN                       \r\n"
                     "        /af -> Autoload oFF                      \r\n"
                     "        /ah -> Help                               \r\n"
                     "        /cx -> wait x(0~9) second(s) to do Coldboot.  \r\n"
                     "        /e  -> Erase EC ROM only. \r\n"
                     "        /f  -> assign update Flash size 0:64K, 2: 128K\r\n"
                     "        /hx -> wait x(0~9) second(s) to do sHutdown.  \r\n"
                     "        /i  -> don't check EC ID code.           \r\n"
                     "        /k  -> sKip check the AC adapter.        \r\n"
                     "        /m  -> The signature(mirro code) area lastest updated.   \r\n"
                     "        /p  -> stay in DOS                       \r\n"
                     "        /r  -> fetch EC ROM code.                \r\n"
                     "        /s  -> update Special ROM type, as MXIC  \r\n"
                     "        /u  -> plugged HUSHPT tool. as HUSHPT.exe\r\n"
                     "\r\n";

TEST(DosOptions, HelpGoesToStandardOutputAndEndsWithStatusOne) {
    DosBench bench;
    // 0x2B is 0x0B with bit 0x20 set, which on VGA switches the cursor off. Starting from it
    // proves that the program brings the cursor back, rather than leaving the register as it found
    // it.
    bench.m.dosCursorStart = 0x2B;
    // /x would be refused if it were read. Since a refusal also ends with status 1, the help text
    // in the next check is what shows that /ah stopped the parsing first.
    EXPECT_EQ(1, bench.Run({"A.BIN", "/c5", "/k", "/ah", "/x"}));
    EXPECT_EQ(kHelp, bench.m.dosStdout);
    // The options before /ah are valid, yet asking for help must end the run before any hardware
    // is touched.
    EXPECT_EQ(0u, bench.m.run.portAccesses);
    for (int row = 1; row <= 24; row++) {
        // The help travels through standard output, so the text cells of these rows must be blank
        // and carry the plain attribute 0x07.
        EXPECT_EQ(std::string(80, ' '), SimDosRowText(bench.m, row)) << row;
        EXPECT_EQ(std::vector<uint8_t>(80, 0x07), SimDosRowAttributes(bench.m, row)) << row;
    }
    EXPECT_EQ(0x0B, bench.m.dosCursorStart);
}

// A refused parameter: the message on the cleared screen, nothing touched, and a status that
// a batch file cannot take for a completed update.
TEST(DosOptions, RefusedParameterEndsWithStatusOneBeforeAnyPortAccess) {
    // The three ways to be refused are an unknown letter, a known letter with a bad third
    // character after a valid option, and a tool command one character too long.
    const std::vector<std::vector<std::string>> refused = {
        {"A.BIN", "/x"}, {"A.BIN", "/k", "/az"}, {"A.BIN", "SIXTEENCHARS.EXE", "/u"}};
    for (const auto& args : refused) {
        // A new bench per case starts the port counter and the captured output afresh, so one
        // refusal cannot hide or spoil the next.
        DosBench bench;
        EXPECT_EQ(1, bench.Run(args)) << args[1];
        EXPECT_EQ("Please kindly to check your parameter.", bench.TextAt(1, 16));
        EXPECT_EQ(0x07, SimDosAttributeAt(bench.m, 1, 16));
        EXPECT_EQ(0u, bench.m.run.portAccesses);
        // Empty standard output separates a refusal from the help, which ends with the same
        // status; the message goes to the screen instead.
        EXPECT_EQ("", bench.m.dosStdout);
        EXPECT_EQ(0x0B, bench.m.dosCursorStart);
    }
}

} // namespace
