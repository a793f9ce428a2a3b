// tarvik64's port layer: the port pairs, the bounded handshakes, EC RAM on the fixed ACPI EC
// ports, and the identity replies as they are kept and printed.
#include <gtest/gtest.h>

#include <string>

#include "sim/board/machine.h"
#include "platform/uefi_console.h"
#include "support/uefi_bench.h"
#include "uefi/ecflash/ec_port.h"
#include "uefi/updater/ec_display.h"

namespace {

using namespace tarvik64;

// SelectPortPair keeps the number it was given even when it has no ports of its own: 9 leaves
// portPairIndex at 9 but selects 0x62/0x66, the ports of pair 1. So the index alone does not tell
// pair 1 from a number that fell back to it.
TEST(UefiEcPort, PairNumbersSelectTheirPorts) {
    struct Case {
        uint8_t number, data, command;
    };
    const Case cases[] = {{0, 0x60, 0x64}, {1, 0x62, 0x66}, {2, 0x68, 0x6C}, {3, 0x6A, 0x6E},
                          {4, 0x62, 0x66}, {7, 0x62, 0x66}, {9, 0x62, 0x66}, {255, 0x62, 0x66}};
    for (const Case& c : cases) {
        SelectPortPair(c.number);
        EXPECT_EQ(gEcPortPair.portPairIndex, c.number);
        EXPECT_EQ(gEcPortPair.dataPort, c.data) << "pair " << (int)c.number;
        EXPECT_EQ(gEcPortPair.commandPort, c.command) << "pair " << (int)c.number;
    }
}

// Pair 0 is selected on purpose, as its ports differ from the ACPI pair; with pair 1 a write that
// wrongly followed the selection would pass unnoticed.
TEST(UefiEcPort, EcRamUsesTheAcpiPortsWhateverPairIsSelected) {
    UefiBench bench;
    uint8_t value = 0;
    bench.Inside([&] {
        SelectPortPair(0);
        EcRamWrite(0x20, 0x5C);
        value = EcRamRead(0x20);
    });
    EXPECT_EQ(value, 0x5C);
    EXPECT_EQ(EcStream(bench.m), "C:81 D:20 D:5c C:80 D:20");
    // The stream above names no port, so these two counts show that neither a status poll nor a
    // data read went to the selected pair.
    EXPECT_EQ(SimReadCount(bench.m, 0x64), 0u);
    EXPECT_EQ(SimReadCount(bench.m, 0x60), 0u);
}

TEST(UefiEcPort, CommandsAndRepliesTravelOnTheSelectedPair) {
    UefiBench bench;
    EcTextBuffer project = {};
    bench.Inside([&] {
        SelectPortPair(2);
        ShowEcProject(project);
    });
    EXPECT_EQ(EcStream(bench.m), "C:92");
    // The same stream limited to port 0x6C: equal to the unfiltered one, it proves that the
    // command went to pair 2 and nothing went elsewhere.
    EXPECT_EQ(EcStream(bench.m, 0x6C), "C:92");
    EXPECT_EQ(std::string((const char*)project), "NB15A$");
}

struct TextCase {
    const char* reply; // what the EC answers, exactly
    const char* kept;  // the buffer up to its zero byte
    // Counts the '$' when one was kept, but not the zero byte: "ABC$" gives 4, and the zero is
    // expected at index 4.
    size_t keptLength;
    const char* printed; // the line, with attribute marks
};

TEST(UefiEcPort, ProjectReplyIsKeptWithItsEndAndPrintedWithout) {
    const TextCase cases[] = {
        {"ABC$", "ABC$", 4, "<0F>M/B  EC Project: <3F>ABC\r\n"},
        {"$", "$", 1, "<0F>M/B  EC Project: <3F>\r\n"},
        // Sixteen bytes without '$' are kept whole; what follows is not read.
        {"0123456789ABCDEFGH$", "0123456789ABCDEF", 16,
         "<0F>M/B  EC Project: <3F>0123456789ABCDEF\r\n"},
        {"0123456789ABCDE$", "0123456789ABCDE$", 16,
         "<0F>M/B  EC Project: <3F>0123456789ABCDE\r\n"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.reply);
        UefiBench bench;
        bench.m.config.ecProject = c.reply;
        EcTextBuffer buffer;
        // With the buffer filled beforehand, the zero checked at keptLength can only come from
        // ShowEcProject. For a reply of sixteen kept bytes that is index 16, so the buffer needs a
        // seventeenth byte.
        memset(buffer, 0xAA, sizeof buffer);
        uint8_t attributeAfter = 0;
        bench.Inside([&] {
            SelectPortPair(1);
            UefiConSetAttribute(0x0F);
            ShowEcProject(buffer);
            attributeAfter = bench.m.uefiAttribute;
        });
        EXPECT_EQ(std::string((const char*)buffer, c.keptLength), c.kept);
        EXPECT_EQ(buffer[c.keptLength], 0);
        EXPECT_EQ(bench.Styled(), c.printed);
        EXPECT_EQ(attributeAfter, 0x0F);
    }
}

// The leading "1." is added in printing and is not part of the reply: "02.07$" is kept as it came
// and shown as 1.02.07, and an empty version still prints "1.".
TEST(UefiEcPort, VersionLineShowsOneDotBeforeTheReply) {
    const TextCase cases[] = {
        {"02.07$", "02.07$", 6, "<0F>M/B  EC Version: <5F>1.02.07\r\n"},
        {"$", "$", 1, "<0F>M/B  EC Version: <5F>1.\r\n"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.reply);
        UefiBench bench;
        bench.m.config.ecVersion = c.reply;
        EcTextBuffer buffer;
        bench.Inside([&] {
            SelectPortPair(1);
            UefiConSetAttribute(0x0F);
            ShowEcVersion(buffer);
        });
        EXPECT_EQ(std::string((const char*)buffer), c.kept);
        EXPECT_EQ(bench.Styled(), c.printed);
        EXPECT_EQ(bench.m.uefiAttribute, 0x0F);
    }
}

// What the EC still owes from a reply longer than 16 bytes is read away before the next
// query, so the version line shows the version. With nothing owed the dialogue is the plain
// one: the one read before each command waits out its limit and finds nothing.
TEST(UefiEcPort, ReplyTailIsReadAwayBeforeTheNextQuery) {
    for (bool longProject : {true, false}) {
        SCOPED_TRACE(longProject ? "20-byte project" : "plain project");
        UefiBench bench;
        bench.m.config.ecProject = longProject ? "0123456789ABCDEFWXYZ" : "NB15A$";
        bench.m.config.ecVersion = "02.07$";
        EcTextBuffer project;
        EcTextBuffer version;
        bench.Inside([&] {
            SelectPortPair(1);
            UefiConSetAttribute(0x0F);
            ShowEcProject(project);
            ShowEcVersion(version);
        });
        EXPECT_EQ(std::string((const char*)version), "02.07$");
        EXPECT_EQ(bench.Styled(), std::string("<0F>M/B  EC Project: <3F>") +
                                      (longProject ? "0123456789ABCDEF" : "NB15A") +
                                      "\r\n<0F>M/B  EC Version: <5F>1.02.07\r\n");
        // 0x62 reads: the drain's read that finds nothing before each query, the reply bytes,
        // and the four bytes of the long project's tail.
        EXPECT_EQ(SimReadCount(bench.m, 0x62), 2u + (longProject ? 16u + 4u : 6u) + 6u);
    }
}

TEST(UefiEcPort, ReadGivesUpAfterTheFullPollLimitAndStillTakesTheByte) {
    UefiBench bench;
    bench.m.config.faults.obfNever = true;
    bool ready = true;
    uint8_t b = 0;
    uint64_t statusReads = 0;
    bench.Inside([&] {
        SelectPortPair(1);
        EcWriteCommand(0x92); // the EC puts 'N' into its data register but never says so
        // Taken after the command, whose own handshake polls the same status port, so that the
        // difference counts the polls of EcReadData alone.
        uint64_t before = SimReadCount(bench.m, 0x66);
        ready = EcReadData(&b);
        statusReads = SimReadCount(bench.m, 0x66) - before;
    });
    EXPECT_FALSE(ready);
    EXPECT_EQ(statusReads, 100000u);
    EXPECT_EQ(b, 'N');
    EXPECT_EQ(SimReadCount(bench.m, 0x62), 1u);
}

TEST(UefiEcPort, WritesGiveUpAfterTheFullPollLimitAndStillSendTheByte) {
    UefiBench bench;
    bench.m.config.faults.ibfStuck = true;
    bool taken = true;
    bench.Inside([&] {
        SelectPortPair(1);
        taken = EcWriteCommand(0xDE);
        EcWriteData(0x11);
        EcRamWrite(0xF9, 0x20);
    });
    EXPECT_FALSE(taken);
    EXPECT_EQ(EcStream(bench.m), "C:de D:11 C:81 D:f9 D:20");
    // Five bytes are sent, each after its own full wait: the command, the data byte, and the three
    // of EcRamWrite (0x81, address, value). They add up on one port because pair 1 and the EC RAM
    // access share 0x66.
    EXPECT_EQ(SimReadCount(bench.m, 0x66), 5 * 100000u);
}

} // namespace
