// tarvik64's power actions: the bytes that end flash access and ask for the power-off, on the
// ports they must go to and at the seconds they must come, the countdown line at its place and
// in its colours, and what the notebook then does.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/uefi_console.h"
#include "support/uefi_bench.h"
#include "uefi/ecflash/ec_port.h"
#include "uefi/updater/options.h"
#include "uefi/updater/power.h"

namespace {

using namespace tarvik64;

struct PowerRun {
    size_t firstTrace = 0; // the trace entry where the power action began
    uint64_t start = 0;    // virtual time when it began
    uint64_t end = 0;      // ... and when it returned or the machine went off
    bool returned = false;
    uint8_t attribute = 0; // the console attribute afterwards
};

// Every byte written to an EC port by the power action as "C:fe@0" (command port) / "D:97@0"
// (data port), with the milliseconds since it began, and the port it went to when not
// 0x62/0x66.
std::string TimedStream(const SimMachine& m, const PowerRun& r) {
    std::string out;
    for (size_t i = r.firstTrace; i < m.trace.size(); i++) {
        const SimTraceEntry& e = m.trace[i];
        uint64_t from = r.start;
        if (e.kind != SimTraceWrite) {
            continue;
        }
        bool command = e.port == 0x64 || e.port == 0x66 || e.port == 0x6C || e.port == 0x6E;
        bool data = e.port == 0x60 || e.port == 0x62 || e.port == 0x68 || e.port == 0x6A;
        if (!command && !data) {
            continue;
        }
        char token[40];
        std::snprintf(token, sizeof token, "%s%s:%02x@%llu", out.empty() ? "" : " ",
                      command ? "C" : "D", e.value, (unsigned long long)((e.time - from) / 1000));
        out += token;
        if (e.port != 0x62 && e.port != 0x66) {
            std::snprintf(token, sizeof token, "/%02x", e.port);
            out += token;
        }
    }
    return out;
}

// The console output of the power action: each text with the cursor position it started at
// and its attribute, "(18,24)<02>Down count...".
std::string Placed(const SimMachine& m) {
    std::string out;
    for (const SimUefiOutput& o : m.uefiOutput) {
        char head[24];
        std::snprintf(head, sizeof head, "(%u,%u)<%02X>", o.column, o.row, o.attribute);
        out += head + SimUtf8(o.text) + "\n";
    }
    return out;
}

// Opens flash access on the selected pair, as the update leaves it, and runs the power action
// with the options set from `args` (parsed as the program would).
PowerRun RunPower(UefiBench& bench, const std::vector<std::string>& args, uint64_t flashCount = 0) {
    PowerRun r;
    std::vector<std::u16string> words = {u"tarvik64", u"X.BIN"};
    for (const std::string& a : args) {
        words.push_back(SimUtf16(a));
    }
    // Built out here: a machine that goes off ends the run by a jump past the body's locals.
    std::vector<char16_t*> argv;
    for (std::u16string& w : words) {
        argv.push_back(&w[0]);
    }
    bench.Inside([&] {
        gOptions = UpdateOptions{};
        SelectPortPair(1);
        ASSERT_NE(ParseOptions(argv.size(), argv.data()), 0);
        EcWriteCommand(0xDE);
        EcWriteCommand(0xDC);
        gFlashCount = flashCount;
        bench.m.uefiOutput.clear();
        UefiConSetAttribute(0x0F);
        r.start = bench.m.now;
        r.firstTrace = bench.m.trace.size();
        RunPowerAction();
        r.returned = true;
        r.end = bench.m.now;
        r.attribute = bench.m.uefiAttribute;
    });
    if (!r.returned) {
        r.end = bench.m.now;
    }
    gFlashCount = 0;
    return r;
}

const char kLine[] = "Down count to shutdown,  Waitting (%d) second(s) .....";

std::string Line(int seconds) {
    char text[80];
    std::snprintf(text, sizeof text, kLine, seconds);
    return text;
}

// The EC takes the requests but the machine stays on long enough for the whole sequence to run.
void SlowPowerOff(SimMachine& m) {
    m.config.powerOffMicroseconds = 60000000;
}

TEST(UefiPower, EachActionSendsItsBytesAtItsSecondsAndShowsItsCountdown) {
    auto green = [](int seconds) { return "(18,24)<02>" + Line(seconds) + "\n"; };
    auto digits = [](int from) {
        std::string out;
        for (int k = from; k >= 1; k--) {
            out += "(53,24)<04>" + std::to_string(k) + "\n";
        }
        return out;
    };
    // The vPro note goes to row 25, below a 25-row console: the cursor stays after the digit.
    const std::string vproNote =
        "(54,24)<06>In current system, Please kindly Waitting for 1~4 seconds to shutdown\n";
    struct Case {
        std::vector<std::string> args;
        const char* stream;
        std::string console;
        uint64_t endMs; // when RunPowerAction returned
    };
    const Case cases[] = {
        // No power option: a shutdown without a countdown, three requests a second apart.
        {{}, "C:fe@0 C:95@0 C:95@1000 C:95@2000", green(0), 4000},
        {{"/h3"}, "C:fe@0 C:95@3000 C:95@4000 C:95@5000", green(3) + digits(3), 7000},
        // The cold boot arms the power-on with the countdown's seconds, on the data port.
        {{"/c3"},
         "C:fe@0 D:97@0 D:00@0 D:03@0 C:95@3000 C:95@4000 C:95@5000",
         green(3) + digits(3),
         7000},
        // /v with a countdown that never reaches 4: one more second, then the brown note.
        {{"/v", "/h3"},
         "C:fe@0 C:95@4000 C:95@5000 C:95@6000",
         green(3) + digits(3) + vproNote,
         8000},
        // ... and with one that does: a request when four seconds are left.
        {{"/v", "/h5"},
         "C:fe@0 C:95@1000 C:95@6000 C:95@7000 C:95@8000",
         green(5) + digits(5) + vproNote,
         10000},
        // Without a countdown the note follows the line.
        {{"/v"},
         "C:fe@0 C:95@1000 C:95@2000 C:95@3000",
         green(0) + "(71,24)" + vproNote.substr(7),
         5000},
        // Another pair carries the flash protocol; the power requests stay on 0x62/0x66.
        {{"/o3", "/h2"}, "C:fe@0/6e C:95@2000 C:95@3000 C:95@4000", green(2) + digits(2), 6000},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& a : c.args) {
            name += a + " ";
        }
        SCOPED_TRACE(name);
        UefiBench bench;
        SlowPowerOff(bench.m);
        PowerRun r = RunPower(bench, c.args);
        ASSERT_TRUE(r.returned) << bench.m.run.failure;
        EXPECT_EQ(TimedStream(bench.m, r), c.stream);
        EXPECT_EQ((r.end - r.start) / 1000, c.endMs);
        EXPECT_EQ(r.attribute, 0x0F);
        EXPECT_EQ(Placed(bench.m), c.console);
    }
    // What the row shows at the end: the line with the last digit written over the seconds.
    UefiBench bench;
    SlowPowerOff(bench.m);
    RunPower(bench, {"/h3"});
    EXPECT_EQ(UefiRow(bench.m, 24).substr(18, Line(1).size()), Line(1));
}

// /p (here after a /c5 that it overrides): only the end of flash access, nothing printed, the
// colours left as they were.
TEST(UefiPower, StayEndsFlashAccessAndNothingElse) {
    UefiBench bench;
    SlowPowerOff(bench.m);
    PowerRun r = RunPower(bench, {"/c5", "/p"});
    ASSERT_TRUE(r.returned);
    EXPECT_EQ(TimedStream(bench.m, r), "C:fe@0");
    EXPECT_EQ(Placed(bench.m), "");
    EXPECT_LT(r.end - r.start, 1000u);
    EXPECT_EQ(bench.m.ec.fate, SimFateRunning);
    EXPECT_FALSE(bench.m.ec.flashMode);
}

TEST(UefiPower, FlashCountShowsInTheCountdownLineWithBr) {
    UefiBench bench;
    SlowPowerOff(bench.m);
    PowerRun r = RunPower(bench, {"/br", "/h2"}, 12345678901ull);
    ASSERT_TRUE(r.returned);
    EXPECT_EQ(Placed(bench.m),
              "(18,24)<02>" + Line(2) + " (12345678901)\n(53,24)<04>2\n(53,24)<04>1\n");
    EXPECT_EQ(TimedStream(bench.m, r), "C:fe@0 C:95@2000 C:95@3000 C:95@4000");
}

// On a notebook whose EC acts on the requests the machine goes off, restarts or resets under
// the program, at the time the EC was asked for.
TEST(UefiPower, TheNotebookGoesOffColdBootsOrResetsUnderTheProgram) {
    struct Case {
        std::vector<std::string> args;
        SimFate fate;
        uint64_t offMs;     // from the start of the power action
        const char* stream; // everything sent before the machine went
    };
    const Case cases[] = {
        // The EC switches off two seconds after the first 0x95.
        {{"/h2"}, SimFateOff, 4000, "C:fe@0 C:95@2000 C:95@3000"},
        {{"/c1"}, SimFateColdBoot, 3000, "C:fe@0 D:97@0 D:00@0 D:01@0 C:95@1000 C:95@2000"},
        // The watchdog resets the board n s and 350 ms after 0xFC n, after the countdown's
        // first power-off request (which the EC, resetting, ignores).
        {{"/w5"}, SimFateWatchdogReset, 5350, "C:fc@0 C:05@0 C:95@5000"},
        {{"/w0"}, SimFateWatchdogReset, 350, "C:fc@0 C:00@0 C:95@0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        UefiBench bench;
        bench.m.config.powerOffMicroseconds = 2000000;
        bench.m.config.watchdogOffsetMicroseconds = 350000;
        PowerRun r = RunPower(bench, c.args);
        EXPECT_FALSE(r.returned);
        EXPECT_EQ(bench.m.run.end, SimEndMachineOff);
        EXPECT_EQ(bench.m.ec.fate, c.fate);
        EXPECT_EQ((r.end - r.start) / 1000, c.offMs);
        EXPECT_EQ(TimedStream(bench.m, r), c.stream);
    }
    // The countdown of /w5 is shown to its last digit before the reset.
    UefiBench bench;
    RunPower(bench, {"/w5"});
    EXPECT_EQ(Placed(bench.m), "(18,24)<02>" + Line(5) +
                                   "\n(53,24)<04>5\n(53,24)<04>4\n(53,24)<04>3\n(53,24)<04>2\n"
                                   "(53,24)<04>1\n");
}

// An EC that never takes a byte delays each one by the poll limit and no more.
TEST(UefiPower, StuckEcDelaysEachRequestByThePollLimitOnly) {
    UefiBench bench;
    bench.m.config.faults.ibfStuck = true;
    bench.m.config.portAccessMicroseconds = 1;
    PowerRun r = RunPower(bench, {"/c2"});
    ASSERT_TRUE(r.returned);
    // 0xFE, three bytes of the power-on request and three power-off requests, each after
    // 100,000 status reads (0.1 s at one microsecond each), around 2 + 4 seconds of stalls.
    EXPECT_EQ(TimedStream(bench.m, r),
              "C:fe@100 D:97@200 D:00@300 D:02@400 C:95@2500 C:95@3600 C:95@4700");
}

// An EC that takes 0xFC n as no request stays in flash mode, where the power-off requests are
// ignored too: once the watchdog is overdue the program ends flash access as the other actions
// do, and returns with the EC running its firmware.
TEST(UefiPower, AnEcThatIgnoresTheWatchdogIsTakenOutOfFlashMode) {
    UefiBench bench;
    bench.m.config.faults.ignoreWatchdog = true;
    PowerRun r = RunPower(bench, {"/w2"});
    ASSERT_TRUE(r.returned) << bench.m.run.failure;
    EXPECT_EQ(TimedStream(bench.m, r), "C:fc@0 C:02@0 C:95@2000 C:95@3000 C:95@4000 C:fe@6000");
    EXPECT_FALSE(bench.m.ec.flashMode);
    EXPECT_EQ(bench.m.ec.fate, SimFateRunning);
}

} // namespace
