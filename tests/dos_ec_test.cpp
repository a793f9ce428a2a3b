// tarvik15's port-level link to the EC and the keyboard controller, measured against the
// simulated notebook: the polls each wait makes, the 1 ms steps it paces itself with, the
// virtual time its clock bound allows, and what goes out when a wait runs out.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "dos/ec/ec_identity.h"
#include "dos/ec/ec_port.h"
#include "dos/updater/options.h"
#include "platform/port.h"
#include "platform/text_cells.h"
#include "sim/board/machine.h"

namespace {

using namespace tarvik15;

// The routines called directly on a powered notebook, outside a program run.
class DosEcLink : public ::testing::Test {
  protected:
    void SetUp() override {
        SimSetCurrent(&m);
        SimPowerOn(m);
        TextConsoleRestart();
        gOptions = UpdateOptions{};
    }
    void TearDown() override { SimSetCurrent(nullptr); }

    // The model takes its knobs when the notebook boots.
    void Boot() { SimBoot(m); }

    // Clears the trace and the clock reference before a measured call.
    // Each measured call is the first of its run: the 8042 has not failed yet.
    void StartMeasure() {
        gKbcLink = KbcLink{};
        m.trace.clear();
        start = m.now;
    }
    uint64_t Elapsed() const { return m.now - start; }
    uint64_t Delays() const {
        uint64_t n = 0;
        for (const SimTraceEntry& e : m.trace) {
            if (e.kind == SimTraceHost && e.event == SimHostDelay) {
                EXPECT_EQ(1000u, e.value) << "every pacing step is 1 ms";
                n++;
            }
        }
        return n;
    }

    SimMachine m;
    uint64_t start = 0;
};

struct OutputRoutine {
    const char* name;
    std::function<uint8_t(uint8_t)> send;
    uint16_t port;
    uint8_t result;
};

const std::vector<OutputRoutine>& EcOutputRoutines() {
    static const std::vector<OutputRoutine> routines = {
        {"EcSendCommand", EcSendCommand, 0x66, 1},
        {"EcSendData", EcSendData, 0x62, 0},
        {"EcSendDataTimed", EcSendDataTimed, 0x62, EcByteWritten},
        {"EcSendDataSlow", EcSendDataSlow, 0x62, 1},
    };
    return routines;
}

TEST_F(DosEcLink, AReadyEcTakesEachByteAfterOnePoll) {
    for (const OutputRoutine& r : EcOutputRoutines()) {
        StartMeasure();
        EXPECT_EQ(r.result, r.send(0x5A)) << r.name;
        EXPECT_EQ(1u, SimReadCount(m, 0x66)) << r.name;
        EXPECT_EQ(std::vector<uint8_t>{0x5A}, SimBytesWritten(m, r.port)) << r.name;
        EXPECT_EQ(0u, Delays()) << r.name;
    }
}

// Whole images pass through these routines a byte at a time: with an EC that keeps up, each
// byte costs one status read and one data-port access, nothing more.
TEST_F(DosEcLink, EachByteOfAReadyEcCostsOneStatusReadAndOneDataAccess) {
    const auto accesses = [this] {
        uint64_t n = 0;
        for (const SimTraceEntry& e : m.trace) {
            n += e.kind == SimTraceRead ? e.count : e.kind == SimTraceWrite ? 1 : 0;
        }
        return n;
    };
    StartMeasure();
    for (uint8_t b = 0; b < 100; b++) {
        ASSERT_EQ(EcByteWritten, EcSendDataTimed(b));
    }
    EXPECT_EQ(100u, SimReadCount(m, 0x66));
    EXPECT_EQ(100u, SimBytesWritten(m, 0x62).size());
    EXPECT_EQ(200u, accesses());

    m.config.ecProject = "0123456789ABCDEF";
    Boot();
    EcSendCommand(0x92);
    StartMeasure();
    for (char expected : std::string("0123456789ABCDEF")) {
        EXPECT_EQ((uint8_t)expected, EcReadData());
    }
    EXPECT_EQ(16u, SimReadCount(m, 0x66));
    EXPECT_EQ(16u, SimReadCount(m, 0x62));
    EXPECT_EQ(32u, accesses());
}

struct StuckCase {
    const char* name;
    std::function<void()> call;
    uint16_t statusPort;
    uint64_t polls;
    uint64_t delays;
    uint16_t writtenPort; // 0: nothing may be written
};

// Input buffers that never empty: every output routine gives up after its own bound and
// (all but the timed one) writes the byte anyway.
TEST_F(DosEcLink, StuckInputBufferBoundsEachWait) {
    m.config.faults.ibfStuck = true;
    m.config.faults.kbcIbfStuck = true;
    Boot();
    const StuckCase cases[] = {
        {"EcSendCommand", [] { EcSendCommand(0x92); }, 0x66, 30001, 0, 0x66},
        {"EcSendData", [] { EcSendData(0x10); }, 0x66, 30001, 0, 0x62},
        {"EcSendDataSlow", [] { EcSendDataSlow(0xDE); }, 0x66, 20001, 20001, 0x62},
        {"KbcSendCommand", [] { KbcSendCommand(0xAD); }, 0x64, 20001, 20001, 0x64},
        {"KbcWaitInputEmpty", [] { EXPECT_EQ(0, KbcWaitInputEmpty()); }, 0x64, 150000, 150000, 0},
    };
    for (const StuckCase& c : cases) {
        StartMeasure();
        c.call();
        EXPECT_EQ(c.polls, SimReadCount(m, c.statusPort)) << c.name;
        EXPECT_EQ(c.delays, Delays()) << c.name;
        for (uint16_t port : {0x60, 0x62, 0x64, 0x66}) {
            EXPECT_EQ(port == c.writtenPort ? 1u : 0u, SimBytesWritten(m, port).size())
                << c.name << " port " << port;
        }
    }
}

// The byte of a programming pass waits on the seconds clock: once it has advanced by 16, the
// byte is dropped. Whole seconds make that between 15 and 16 s of real waiting.
TEST_F(DosEcLink, TimedDataGivesUpOnTheSecondsClock) {
    m.config.faults.ibfStuck = true;
    m.config.portAccessMicroseconds = 50;
    Boot();
    for (uint64_t fraction : {0u, 250000u, 999000u}) {
        m.now = (m.now / 1000000u + 1) * 1000000u + fraction;
        StartMeasure();
        EXPECT_EQ(EcByteTimedOut, EcSendDataTimed(0x33)) << fraction;
        EXPECT_TRUE(SimBytesWritten(m, 0x62).empty());
        EXPECT_GT(Elapsed(), 15000000u) << fraction;
        EXPECT_LE(Elapsed(), 16000100u) << fraction;
        EXPECT_EQ(0u, Delays());
    }
}

// A DOS clock that stops would hold that byte for ever: the wait also ends after its poll
// bound, with nothing written.
TEST_F(DosEcLink, TimedDataGivesUpOnItsPollBoundWhenTheClockStops) {
    m.config.faults.ibfStuck = true;
    m.config.faults.dosClockStops = true;
    Boot();
    StartMeasure();
    EXPECT_EQ(EcByteTimedOut, EcSendDataTimed(0x33));
    EXPECT_EQ(20000001u, SimReadCount(m, 0x66));
    EXPECT_TRUE(SimBytesWritten(m, 0x62).empty());
    EXPECT_GT(Elapsed(), 16000000u); // the running clock's bound would have ended it before
}

TEST_F(DosEcLink, ReadWithoutOutputFlagPollsThenReadsTheDataPortAnyway) {
    m.config.faults.obfNever = true;
    Boot();
    StartMeasure();
    uint8_t value = EcReadData();
    EXPECT_EQ(30001u, SimReadCount(m, 0x66));
    ASSERT_EQ(1u, SimReadCount(m, 0x62));
    EXPECT_EQ(m.trace.back().value, value);
    EXPECT_EQ(0x62, m.trace.back().port);

    m.config.faults.obfNever = false;
    m.config.faults.ecAbsent = true;
    Boot();
    StartMeasure();
    EXPECT_EQ(0xFF, EcReadData()); // an absent EC reads 0xFF, OBF included
}

struct KbcCase {
    const char* name;
    std::function<void()> call;
    std::function<void(SimConfig&)> fault;
    std::vector<uint8_t> toKeyboard;   // port 0x60
    std::vector<uint8_t> toController; // port 0x64
    uint64_t delays;
};

// Quieting and waking the keyboard and the mouse: how often each byte goes out when the
// device answers, when it stays silent, and when the controller never takes a byte (its first
// wait runs out, every later one polls once).
TEST_F(DosEcLink, KeyboardAndMouseAttempts) {
    const KbcCase cases[] = {
        {"disable scan", KbcDisableKeyboardScan, [](SimConfig&) {}, {0xF5}, {}, 0},
        {"disable scan, silent keyboard",
         KbcDisableKeyboardScan,
         [](SimConfig& c) { c.faults.keyboardSilent = true; },
         {0xF5, 0xF5, 0xF5},
         {},
         30000},
        {"disable scan, stuck controller",
         KbcDisableKeyboardScan,
         [](SimConfig& c) { c.faults.kbcIbfStuck = true; },
         {},
         {},
         150000},
        {"enable scan, silent keyboard",
         KbcEnableKeyboardScan,
         [](SimConfig& c) { c.faults.keyboardSilent = true; },
         {0xF4},
         {},
         10000},
        {"enable scan, stuck controller",
         KbcEnableKeyboardScan,
         [](SimConfig& c) { c.faults.kbcIbfStuck = true; },
         {},
         {},
         150000},
        {"disable mouse", KbcDisableMouse, [](SimConfig&) {}, {0xF5}, {0xD4}, 0},
        {"disable mouse, silent mouse",
         KbcDisableMouse,
         [](SimConfig& c) { c.faults.auxSilent = true; },
         {0xF5, 0xF5, 0xF5},
         {0xD4, 0xD4, 0xD4},
         30000},
        {"disable mouse, stuck controller",
         KbcDisableMouse,
         [](SimConfig& c) { c.faults.kbcIbfStuck = true; },
         {},
         {},
         150000},
        {"enable mouse", KbcEnableMouse, [](SimConfig&) {}, {0xF4}, {0xD4}, 0},
        {"enable mouse, silent mouse",
         KbcEnableMouse,
         [](SimConfig& c) { c.faults.auxSilent = true; },
         {0xF4},
         {0xD4},
         10000},
        {"enable mouse, stuck controller",
         KbcEnableMouse,
         [](SimConfig& c) { c.faults.kbcIbfStuck = true; },
         {},
         {},
         150000},
    };
    for (const KbcCase& c : cases) {
        m.config.faults = SimFaults{};
        c.fault(m.config);
        Boot();
        StartMeasure();
        c.call();
        EXPECT_EQ(c.toKeyboard, SimBytesWritten(m, 0x60)) << c.name;
        EXPECT_EQ(c.toController, SimBytesWritten(m, 0x64)) << c.name;
        EXPECT_EQ(c.delays, Delays()) << c.name;
    }
}

// A controller that frees its input buffer only after the first wait gave up: from then on
// each wait on it polls once, so the mouse's second wait and its further attempts cost a poll
// each and write nothing; once the controller is back, those single polls find it ready. A
// silent keyboard behind a working controller is no failure of the controller.
TEST_F(DosEcLink, OnceTheControllerFailedAWaitEveryLaterOnePollsOnce) {
    m.config.ibfLatencyPolls = 0;                  // status reads do not hurry the controller
    m.config.ibfLatencyMicroseconds = 150'500'000; // just past one wait of 150,000 1 ms steps
    Boot();
    PortWrite8(0x60, 0xF4); // a byte the controller has not yet taken
    StartMeasure();
    KbcDisableMouse();
    EXPECT_TRUE(SimBytesWritten(m, 0x60).empty());
    EXPECT_TRUE(SimBytesWritten(m, 0x64).empty());
    EXPECT_EQ(150000u, Delays());
    EXPECT_EQ(150000u + 5, SimReadCount(m, 0x64));
    EXPECT_TRUE(gKbcLink.gone);

    m.now += 1'000'000; // the controller has taken its byte, and takes the next ones at once
    m.ec.config.ibfLatencyPolls = 1;
    m.ec.config.ibfLatencyMicroseconds = 2;
    m.trace.clear();
    KbcDisableMouse();
    EXPECT_EQ(std::vector<uint8_t>{0xD4}, SimBytesWritten(m, 0x64));
    EXPECT_EQ(std::vector<uint8_t>{0xF5}, SimBytesWritten(m, 0x60));
    EXPECT_EQ(0u, Delays());

    m.config = SimConfig{};
    m.config.faults.keyboardSilent = true;
    Boot();
    StartMeasure();
    KbcDisableKeyboardScan();
    EXPECT_EQ(30000u, Delays());
    EXPECT_FALSE(gKbcLink.gone);
}

TEST_F(DosEcLink, QuietedDevicesReallyStopAndTheKeyboardWakes) {
    KbcDisableKeyboardScan();
    KbcDisableMouse();
    EXPECT_FALSE(m.ec.keyboardScanning);
    EXPECT_FALSE(m.ec.auxReporting);
    KbcEnableKeyboardScan();
    EXPECT_TRUE(m.ec.keyboardScanning);
    KbcEnableMouse();
    EXPECT_TRUE(m.ec.auxReporting);
    // Each acknowledgement was read, so nothing is left waiting in 0x60.
    EXPECT_EQ(0, PortRead8(0x64) & 0x01);
}

TEST_F(DosEcLink, InterruptMasksKeepTheOtherBits) {
    for (uint8_t before : {0x00, 0xB8, 0x5D, 0xFF}) {
        m.picMaster = before;
        m.picSlave = before;
        StartMeasure();
        MaskKeyboardIrq();
        EXPECT_EQ(before | 0x02, m.picMaster);
        MaskMouseIrq();
        EXPECT_EQ(before | 0x10, m.picSlave);
        UnmaskKeyboardIrq();
        EXPECT_EQ(before & ~0x02, m.picMaster);
        EXPECT_EQ(before | 0x10, m.picSlave); // nothing unmasks the mouse
        EXPECT_EQ(2u, SimReadCount(m, 0x21));
        EXPECT_EQ(1u, SimReadCount(m, 0xA1));
    }
}

TEST_F(DosEcLink, LpcDecodeOnlyWithOptionS) {
    StartMeasure();
    EnableLpcDecode(gOptions.specialRom);
    EXPECT_TRUE(m.trace.empty());

    gOptions.specialRom = true;
    StartMeasure();
    EnableLpcDecode(gOptions.specialRom);
    ASSERT_EQ(4u, m.trace.size());
    const struct {
        SimTraceKind kind;
        uint16_t port;
        uint32_t value;
    } expected[] = {{SimTraceWrite32, 0xCF8, 0x8000F880},
                    {SimTraceWrite32, 0xCFC, 0xFFFF0000},
                    {SimTraceWrite32, 0xCF8, 0x8000F884},
                    {SimTraceWrite16, 0xCFC, 0x3321}};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(expected[i].kind, m.trace[i].kind) << i;
        EXPECT_EQ(expected[i].port, m.trace[i].port) << i;
        EXPECT_EQ(expected[i].value, m.trace[i].value) << i;
    }
}

TEST(DosClock, SecondsSince1970) {
    const struct {
        DosDateTime when;
        uint32_t seconds;
    } cases[] = {
        {{1970, 1, 1, 0, 0, 0}, 0},
        {{1980, 1, 1, 0, 0, 0}, 315532800},
        {{2000, 2, 29, 23, 59, 59}, 951868799},
        {{2000, 3, 1, 0, 0, 0}, 951868800},
        {{2015, 4, 28, 10, 0, 0}, 1430215200},
        {{2099, 12, 31, 23, 59, 59}, 4102444799u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.seconds, SecondsSince1970(c.when)) << c.when.year << "-" << (int)c.when.month;
    }
}

// ---- Identity and RAM reads ---------------------------------------------------------------

TEST_F(DosEcLink, ChipIdCharactersAreNibblesAboveTheDigitZero) {
    const struct {
        uint8_t number;
        const char* characters;
    } cases[] = {{0x87, "87"}, {0x5A, "5:"}, {0x00, "00"}, {0xFF, "??"}};
    for (const auto& c : cases) {
        m.config.chipId = c.number;
        Boot();
        StartMeasure();
        char chipId[3] = {0, 0, 0};
        ReadEcChipId(chipId);
        EXPECT_STREQ(c.characters, chipId);
        EXPECT_EQ("C:80 D:de", SimEcStream(m));
    }
}

TEST_F(DosEcLink, IdentityTextsEndAtTheDollarOrAfterSixteenBytes) {
    const struct {
        std::string reply;
        std::string text;
    } cases[] = {
        {"NB15A$", "NB15A"},
        {"$", ""},
        {"0123456789ABCDEF", "0123456789ABCDEF"},
        {"0123456789ABCDEFGH$", "0123456789ABCDEF"},
    };
    for (const auto& c : cases) {
        for (uint8_t command : {0x92, 0x93}) {
            std::string& reply = command == 0x92 ? m.config.ecProject : m.config.ecVersion;
            reply = c.reply;
            Boot(); // the model takes its replies at power-on
            StartMeasure();
            char text[17];
            std::memset(text, 'X', sizeof text);
            if (command == 0x92) {
                ReadEcProject(text);
            } else {
                ReadEcVersion(text);
            }
            EXPECT_EQ(c.text, std::string(text)) << c.reply;
            EXPECT_EQ(command == 0x92 ? "C:92" : "C:93", SimEcStream(m));
        }
    }
}

TEST_F(DosEcLink, AnAbsentEcAnswersSixteenBytesOfFF) {
    m.config.faults.ecAbsent = true;
    Boot();
    char text[17];
    ReadEcProject(text);
    EXPECT_EQ(std::string(16, '\xFF'), std::string(text));
}

TEST_F(DosEcLink, RamReadOfThePowerSource) {
    for (bool ac : {true, false}) {
        m.config.acPresent = ac;
        Boot();
        StartMeasure();
        EXPECT_EQ(ac, (EcRamRead(0x10) & 0x01) != 0);
        EXPECT_EQ("C:80 D:10", SimEcStream(m));
    }
}

} // namespace
