// The simulated notebook around the EC: virtual time and the run's end, the keyboard script,
// the DOS screen, files, memory and the UEFI volumes of the hosted platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/delay.h"
#include "platform/dos_clock.h"
#include "platform/dos_console.h"
#include "platform/dos_exec.h"
#include "platform/dos_file.h"
#include "platform/dos_memory.h"
#include "platform/port.h"
#include "platform/uefi_console.h"
#include "platform/uefi_file.h"
#include "platform/uefi_system.h"
#include "sim/run/options.h"
#include "support/run_program.h"

namespace {

// Runs a lambda as the program of one run.
template <typename F> int RunAs(SimMachine& m, F f) {
    // The captureless wrapper converts to a plain function pointer, and the callable travels
    // beside it as the void* context. It is passed as the address of the parameter f, so f has to
    // stay alive until SimRunCustom returns, which it does on this frame. The result is the
    // callable's own return value, or kSimNoExitCode when the machine ended the run before the
    // callable returned.
    return SimRunCustom(
        m, [](void* context) { return (*static_cast<F*>(context))(); }, &f);
}

// ---- virtual time and the end of a run -------------------------------------------------------

TEST(SimMachine, PortAccessesAndDelaysAdvanceTheClock) {
    SimMachine m;
    // An odd price per access keeps the port share visible in the total: one read and one write
    // make 6 microseconds.
    m.config.portAccessMicroseconds = 3;
    m.config.startDate = {2016, 2, 28, 23, 59, 59};
    DosDateTime dos = {};
    UefiTime uefi = {};
    EXPECT_EQ(0, RunAs(m, [&] {
                  PortRead8(0x66);
                  PortWrite8(0x80, 0x12);
                  DelayMilliseconds(2);
                  StallMicroseconds(5);
                  UefiStall(1000000);
                  // Both clocks are read after the last delay and must show the same moment.
                  // Reading them costs no virtual time, or the sum checked below would be larger.
                  DosGetDateTime(&dos);
                  UefiGetTime(&uefi);
                  return 0;
              }));
    // In order: two port accesses at 3, 2 ms, 5 microseconds and 1 s, together 1002011
    // microseconds. That passes the one second left before midnight.
    EXPECT_EQ(m.now, 6u + 2000 + 5 + 1000000);
    // 2016 is a leap year: one second past midnight on the 29th.
    EXPECT_EQ(dos.year, 2016);
    EXPECT_EQ(dos.month, 2);
    EXPECT_EQ(dos.day, 29);
    EXPECT_EQ(dos.hour, 0);
    EXPECT_EQ(dos.minute, 0);
    EXPECT_EQ(dos.second, 0);
    EXPECT_EQ(uefi.day, 29);
    EXPECT_EQ(uefi.second, 0);
    // The fault is switched on between two runs of one machine, so the configuration may change
    // after a run has already used it. The failure comes back as a status to the program and does
    // not end the run.
    m.config.faults.getTimeFails = true;
    UefiStatus status = EFI_SUCCESS;
    RunAs(m, [&] {
        status = UefiGetTime(&uefi);
        return 0;
    });
    EXPECT_EQ(status, EFI_DEVICE_ERROR);
}

TEST(SimMachine, CalendarCarriesAcrossEveryBoundary) {
    // Each row crosses one more carry: minute, hour, day, a 30-day month, a 31-day month, February
    // in common and leap years, and the year. 2000 is there because it is divisible by 100 and
    // still a leap year. The last row adds 366 days, 3 hours and 61 seconds; the span contains 29
    // February 2016, so the date comes out exactly one year later, at 13:01:01.
    const struct {
        SimDate start;
        uint64_t seconds;
        SimDate expected;
    } cases[] = {
        {{2015, 4, 28, 10, 0, 59}, 1, {2015, 4, 28, 10, 1, 0}},
        {{2015, 4, 28, 10, 59, 59}, 1, {2015, 4, 28, 11, 0, 0}},
        {{2015, 4, 28, 23, 59, 59}, 1, {2015, 4, 29, 0, 0, 0}},
        {{2015, 4, 30, 23, 59, 59}, 1, {2015, 5, 1, 0, 0, 0}},
        {{2015, 1, 31, 23, 59, 59}, 1, {2015, 2, 1, 0, 0, 0}},
        {{2015, 2, 28, 23, 59, 59}, 1, {2015, 3, 1, 0, 0, 0}},
        {{2016, 2, 28, 23, 59, 59}, 1, {2016, 2, 29, 0, 0, 0}},
        {{2000, 2, 28, 23, 59, 59}, 1, {2000, 2, 29, 0, 0, 0}},
        {{2015, 12, 31, 23, 59, 59}, 1, {2016, 1, 1, 0, 0, 0}},
        {{2015, 4, 28, 10, 0, 0}, 366ull * 86400 + 3 * 3600 + 61, {2016, 4, 28, 13, 1, 1}},
    };
    for (const auto& c : cases) {
        SimMachine m;
        m.config.startDate = c.start;
        // With free port accesses, only the two stalls move the clock, and the boundary can be hit
        // to the microsecond.
        m.config.portAccessMicroseconds = 0;
        // The longest row lasts a little over 366 days, so the time budget has to be raised above
        // that or the run would end before its second clock reading.
        m.config.maxVirtualMicroseconds = 400ull * 86400 * 1000000;
        DosDateTime dos = {};
        UefiTime uefi = {};
        RunAs(m, [&] {
            // The stall is split so that the clock can be read on both sides of the boundary, one
            // microsecond before it and exactly on it.
            UefiStall(c.seconds * 1000000 - 1);
            DosGetDateTime(&dos);
            UefiGetTime(&uefi);
            // Whole seconds: the last microsecond before the boundary still shows the old one.
            if (dos.second == c.expected.second) {
                // This test works because the expected second differs from the one just before it
                // in each row: 59 turns to 0, or in the last row 0 turns to 1. The code 1 then
                // fails the exit code check after the run.
                return 1;
            }
            UefiStall(1);
            DosGetDateTime(&dos);
            UefiGetTime(&uefi);
            return 0;
        });
        const SimDate& e = c.expected;
        EXPECT_EQ(m.run.exitCode, 0);
        // Comparing whole vectors prints the complete date on a mismatch, not just the field that
        // differs.
        EXPECT_EQ(
            (std::vector<int>{dos.year, dos.month, dos.day, dos.hour, dos.minute, dos.second}),
            (std::vector<int>{e.year, e.month, e.day, e.hour, e.minute, e.second}))
            << c.start.year << "-" << (int)c.start.month << "-" << (int)c.start.day << " +"
            << c.seconds;
        EXPECT_EQ((std::vector<int>{uefi.year, uefi.month, uefi.day, uefi.hour, uefi.minute,
                                    uefi.second}),
                  (std::vector<int>{e.year, e.month, e.day, e.hour, e.minute, e.second}));
    }
}

TEST(SimMachine, StartDateIsACalendarDateTheDosClockCanShow) {
    // The refused rows cover a 29 February in a common year, a 31 April, hour 24, the years just
    // outside 1980 to 2099, a space in place of the T, and a trailing character after a complete
    // date.
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"2015-04-28T10:00:00", true},   {"2016-02-29T23:59:59", true},
        {"2015-02-29T00:00:00", false},  {"2015-04-31T00:00:00", false},
        {"2015-12-31T24:00:00", false},  {"1979-12-31T23:59:59", false},
        {"2100-01-01T00:00:00", false},  {"2015-04-28 10:00:00", false},
        {"2015-04-28T10:00:00Z", false},
    };
    for (const auto& c : cases) {
        SimDate date;
        EXPECT_EQ(SimParseDate(c.text, &date), c.valid) << c.text;
    }
    // The six fields of this date all have different values, so two fields stored in each other's
    // place would show.
    SimDate date;
    ASSERT_TRUE(SimParseDate("2016-02-29T23:58:07", &date));
    EXPECT_EQ(
        (std::vector<int>{date.year, date.month, date.day, date.hour, date.minute, date.second}),
        (std::vector<int>{2016, 2, 29, 23, 58, 7}));
}

TEST(SimMachine, RunsEndWithinTheirBudgets) {
    SimMachine m;
    // The loop below never leaves by itself, so only the machine can end the run. The unreachable
    // return is there to give the lambda an int result.
    m.config.maxPortAccesses = 5000;
    EXPECT_EQ(kSimNoExitCode, RunAs(m, [] {
                  while (true) {
                      PortRead8(0x66);
                  }
                  return 0;
              }));
    EXPECT_EQ(m.run.end, SimEndPortBudget);
    // The access that breaks the budget is counted before the run is stopped, hence one more than
    // the 5000 allowed.
    EXPECT_EQ(m.run.portAccesses, 5001u);

    // This is a second run on the same machine, and the port budget is still in force. Delays use
    // no port budget here, so the time budget is what ends it.
    m.config.maxVirtualMicroseconds = 10000000;
    EXPECT_EQ(kSimNoExitCode, RunAs(m, [] {
                  while (true) {
                      DelayMilliseconds(1000);
                  }
                  return 0;
              }));
    EXPECT_EQ(m.run.end, SimEndTimeBudget);
    // The budget is measured from the start of the run, not from the machine's first moment, and
    // the clock stops exactly at the limit.
    EXPECT_EQ(m.now - m.run.startTime, 10000000u);
    // A run that returns answers its code.
    EXPECT_EQ(7, RunAs(m, [] { return 7; }));
    EXPECT_EQ(m.run.end, SimEndReturned);
}

// The shutdown request on the ACPI EC ports, as both updaters send it.
void PowerOffRequest() {
    // Waits for bit 1 of the status port, the ACPI EC's input buffer full flag, to clear before a
    // command is written. The wait is bounded at 100 reads, and the command goes out even if the
    // flag is still set then.
    for (int i = 0; i < 100 && (PortRead8(0x66) & 2) != 0; i++) {
    }
    PortWrite8(0x66, 0x95);
}

TEST(SimMachine, MachineGoesOffUnderTheProgram) {
    SimMachine m;
    m.config.flashContents = {0x12, 0x34};
    // The counter lives outside the lambda because the run is cut off in the middle of the loop
    // and has no return value to report with.
    int after = 0;
    EXPECT_EQ(kSimNoExitCode, RunAs(m, [&] {
                  // The request itself returns at once. The machine dies later, while the program
                  // is waiting, so the loop gives it up to 10 s to do so.
                  PowerOffRequest();
                  for (after = 0; after < 10; after++) {
                      UefiStall(1000000);
                  }
                  return 0;
              }));
    EXPECT_EQ(m.run.end, SimEndMachineOff);
    EXPECT_EQ(m.ec.fate, SimFateOff);
    EXPECT_TRUE(m.fateReached);
    EXPECT_EQ(after, 2); // off 2 s after the request, during the third stall
    // The clock stops at the moment of the fate and not at the end of the stall that was under
    // way.
    EXPECT_EQ(m.now, m.ec.fateTime);

    // The next run boots the machine again; the flash survives.
    uint64_t off = m.now;
    // An empty program is enough to show the restart: the boot count goes up, the EC is running
    // again, and virtual time goes on from where it stood instead of starting over.
    EXPECT_EQ(0, RunAs(m, [] { return 0; }));
    EXPECT_EQ(m.boots, 2u);
    EXPECT_EQ(m.ec.fate, SimFateRunning);
    EXPECT_GE(m.now, off);
    EXPECT_EQ(m.flash[0], 0x12);
}

// Here the program returns before the delayed power off is due. Its exit code and SimEndReturned
// must stand, yet the machine is carried on to the fate, so a caller sees the EC off afterwards.
TEST(SimMachine, FateAfterTheProgramReturnedStillTakesEffect) {
    SimMachine m;
    EXPECT_EQ(3, RunAs(m, [] {
                  PowerOffRequest();
                  return 3;
              }));
    EXPECT_EQ(m.run.end, SimEndReturned);
    EXPECT_TRUE(m.fateReached);
    EXPECT_EQ(m.ec.fate, SimFateOff);
    // The same machine is used again, now with the request ignored. The 10 s stall is well past
    // the 2 s a power off takes in the test above, so returning 0 proves that nothing was pending.
    m.config.faults.ignorePowerOff = true;
    EXPECT_EQ(0, RunAs(m, [] {
                  PowerOffRequest();
                  UefiStall(10000000);
                  return 0;
              }));
    EXPECT_EQ(m.ec.fate, SimFateRunning);
}

// ---- keyboard script ----------------------------------------------------------------------------

TEST(SimMachine, DosKeysCarryTheirScanCodes) {
    // A DOS key is a word with the keyboard scan code in the high byte and the character in the
    // low byte. The three forms of Y show the split: 0x1579, 0x1559 and 0x1519 share scan code
    // 0x15 and differ only in the character, the last being Ctrl+Y.
    const struct {
        char typed;
        uint16_t key;
    } cases[] = {{'y', 0x1579},  {'Y', 0x1559},    {'\x19', 0x1519}, {'n', 0x316E},
                 {'\r', 0x1C0D}, {'\x1b', 0x011B}, {'1', 0x0231},    {'m', 0x326D}};
    for (const auto& c : cases) {
        EXPECT_EQ(SimDosKeyFor(c.typed), c.key) << (int)c.typed;
    }
    SimMachine m;
    // Two keys for three reads: the third read finds the script empty, gets Escape (0x011B) and
    // sets keysRanDry.
    m.config.keys = "yN";
    std::vector<uint16_t> keys;
    EXPECT_EQ(0, RunAs(m, [&] {
                  for (int i = 0; i < 3; i++) {
                      keys.push_back(DosReadKey());
                  }
                  return 0;
              }));
    EXPECT_EQ(keys, (std::vector<uint16_t>{0x1579, 0x314E, 0x011B}));
    EXPECT_TRUE(m.keysRanDry);
}

TEST(SimMachine, ReadingKeysPastTheScriptEndsTheRun) {
    SimMachine m;
    // No keys are scripted, so the first read is already dry. Three dry reads are answered with
    // Escape and the fourth ends the run. A program that keeps asking until it gets another key is
    // stopped this way instead of looping on.
    m.config.maxDryKeyReads = 3;
    int reads = 0;
    EXPECT_EQ(kSimNoExitCode, RunAs(m, [&] {
                  while (DosReadKey() == 0x011B) {
                      reads++;
                  }
                  return 0;
              }));
    EXPECT_EQ(m.run.end, SimEndKeysDry);
    EXPECT_EQ(reads, 3);
}

TEST(SimMachine, DosKeyReadThatCouldNeverEndIsAHang) {
    // Three ways to cut the keyboard off: 0xBA on the interrupt mask port has bit 1 set, which
    // masks IRQ1; 0xAD is the keyboard controller's command to disable the keyboard interface;
    // 0xF5 tells the keyboard itself to stop scanning.
    const struct {
        const char* name;
        uint8_t port;
        uint8_t value;
    } cases[] = {
        {"IRQ1 masked", 0x21, 0xBA}, {"interface off", 0x64, 0xAD}, {"scan off", 0x60, 0xF5}};
    for (const auto& c : cases) {
        SimMachine m;
        // A key is scripted on purpose: the run must end because the key cannot arrive, not
        // because the script is empty.
        m.config.keys = "y";
        EXPECT_EQ(kSimNoExitCode, RunAs(m,
                                        [&] {
                                            PortWrite8(c.port, c.value);
                                            // Gives the write time to take effect. The read of
                                            // 0x60 after it takes whatever byte is waiting in the
                                            // data port, such as the keyboard's acknowledgement of
                                            // 0xF5, so that it is not there when the key is asked
                                            // for.
                                            UefiStall(100);
                                            PortRead8(0x60);
                                            return (int)DosReadKey();
                                        }))
            << c.name;
        // The run is ended with its own reason, so a blocked key read can be told from a run that
        // merely used up its time or its keys.
        EXPECT_EQ(m.run.end, SimEndHang) << c.name;
    }
}

TEST(SimMachine, UefiKeysAreUnicode) {
    SimMachine m;
    // Printable keys and Enter arrive as a character with scan code 0. Escape is the reverse:
    // character 0 and UEFI scan code 0x17. The fourth read runs past the script and gets the same
    // Escape as the third.
    m.config.keys = "y\r\x1b";
    std::vector<std::pair<char16_t, uint16_t>> keys;
    EXPECT_EQ(0, RunAs(m, [&] {
                  for (int i = 0; i < 4; i++) {
                      char16_t c;
                      uint16_t scan;
                      UefiConReadKey(&c, &scan);
                      keys.push_back({c, scan});
                  }
                  return 0;
              }));
    std::vector<std::pair<char16_t, uint16_t>> expected = {
        {u'y', 0}, {u'\r', 0}, {0, 0x17}, {0, 0x17}};
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(m.keysRanDry);
}

// ---- screens
// ----------------------------------------------------------------------------------------

TEST(SimMachine, DosScreenWrapsScrollsAndKeepsAttributes) {
    SimMachine m;
    EXPECT_EQ(0, RunAs(m, [] {
                  // Screen positions count from 1. The text attribute packs the background into
                  // the high four bits and the colour into the low four: 1 and 14 give the 0x1E
                  // checked below.
                  DosConsoleSetBackground(1);
                  DosConsoleSetTextColor(14);
                  DosConsoleGotoXY(1, 24);
                  // Exactly 80 characters fill row 24 from its first column, so the cursor must
                  // already stand at column 1 of row 25 without a further character being written.
                  DosConsoleWrite(std::string(80, 'A').c_str());
                  return DosConsoleRow() == 25 && DosConsoleColumn() == 1 ? 0 : 1;
              }));
    EXPECT_EQ(DosRow(m, 24), std::string(80, 'A'));
    EXPECT_EQ(DosAttributeAt(m, 80, 24), 0x1E);
    EXPECT_EQ(0, RunAs(m, [] {
                  // A new run finds the screen of the previous one. The two box characters take
                  // columns 79 and 80 of the last row; the '!' has no place left there, so the
                  // screen moves up one row: the A's go from 24 to 23, the box characters from 25
                  // to 24, and '!' lands in column 1 of row 25.
                  DosConsoleGotoXY(79, 25);
                  DosConsoleWrite("\xC9\xBB!"); // the third character wraps and scrolls
                  DosSetCursorType(0x2B, 0x0C);
                  return 0;
              }));
    EXPECT_EQ(DosRow(m, 23), std::string(80, 'A'));
    EXPECT_EQ(DosTextAt(m, 79, 24, 2), "\xC9\xBB");
    // The row text is UTF-8 while the screen holds code page 437 bytes. Each of the two box
    // characters takes three bytes in UTF-8, so the last six bytes of the row are exactly these
    // two.
    EXPECT_EQ(SimDosRowText(m, 24).substr(SimDosRowText(m, 24).size() - 6), "╔╗");
    EXPECT_EQ(DosTextAt(m, 1, 25, 2), "! ");
    EXPECT_EQ(m.dosCursorStart, 0x2B);
    // A line feed moves one row down and keeps the column; on row 25 it scrolls.
    EXPECT_EQ(0, RunAs(m, [] {
                  // "ab" ends at column 11, so after the line feed "cd" starts at column 12 of row
                  // 6. In the same way 'x' at column 3 of the last row leaves 'y' at column 4, and
                  // the cursor ends at column 5.
                  DosConsoleGotoXY(10, 5);
                  DosConsoleWrite("ab\ncd");
                  DosConsoleGotoXY(3, 25);
                  DosConsoleWrite("x\ny");
                  return DosConsoleColumn() == 5 && DosConsoleRow() == 25 ? 0 : 1;
              }));
    EXPECT_EQ(DosTextAt(m, 10, 4, 2), "ab"); // rows 5 and 6 before the scroll
    EXPECT_EQ(DosTextAt(m, 12, 5, 2), "cd");
    EXPECT_EQ(DosTextAt(m, 3, 24, 2), "x ");
    // The row that scrolled in is blank up to the 'y'; the '!' of the previous run has moved up
    // with its row.
    EXPECT_EQ(DosTextAt(m, 1, 25, 5), "   y ");
}

TEST(SimMachine, DosStandardOutputIsCapturedAndShown) {
    SimMachine m;
    EXPECT_EQ(0, RunAs(m, [] {
                  // Unlike a bare line feed, the carriage return takes the cursor back to column
                  // 1, which is why the second line is looked for at column 1 of row 2.
                  DosStdoutWrite("Usage\r\n  line");
                  return 0;
              }));
    EXPECT_EQ(m.dosStdout, "Usage\r\n  line");
    EXPECT_EQ(DosTextAt(m, 1, 1, 5), "Usage");
    EXPECT_EQ(DosTextAt(m, 1, 2, 6), "  line");
    m.config.dosStdoutRedirected = true;
    EXPECT_EQ(0, RunAs(m, [] {
                  DosStdoutWrite("hidden");
                  return 0;
              }));
    // Column 7 of row 2 is where the text would have gone on after "  line". It must still be
    // blank, because redirected output does not reach the screen.
    EXPECT_EQ(DosTextAt(m, 7, 2, 6), "      ");
}

TEST(SimMachine, UefiConsoleKeepsTranscriptAttributesAndPositions) {
    // UEFI positions count from 0, unlike those of the DOS screen. Two records are kept side by
    // side: the transcript, with output in the order it was written, and the screen, with
    // characters and attributes by position.
    SimMachine m;
    EXPECT_EQ(0, RunAs(m, [] {
                  UefiConClearScreen();
                  UefiConSetAttribute(0x3F);
                  UefiConOutputString(u"KX27M");
                  UefiConSetAttribute(0x0F);
                  UefiConOutputString(u"\r\nnext");
                  UefiConSetCursorPosition(17, 23);
                  UefiPrint(u"Down %d", 5);
                  // With column numbers from 0 to 79, column 80 is the first one outside. The
                  // cursor stays behind "Down 5", so the '!' is found at row 23, column 23.
                  UefiConSetCursorPosition(80, 0); // off the screen: ignored
                  UefiConOutputString(u"!");
                  return 0;
              }));
    // The transcript ignores cursor moves, so text from rows 1 and 23 stands together without a
    // break.
    EXPECT_EQ(UefiText(m), "KX27M\r\nnextDown 5!");
    EXPECT_EQ(UefiRow(m, 0).substr(0, 5), "KX27M");
    EXPECT_EQ(UefiRow(m, 1).substr(0, 4), "next");
    EXPECT_EQ(UefiRow(m, 23).substr(17, 7), "Down 5!");
    // The clear and the four writes make one entry each; setting the attribute or the cursor adds
    // none. An entry carries the attribute and the position that were in force when it was
    // written.
    ASSERT_EQ(m.uefiOutput.size(), 5u);
    EXPECT_TRUE(m.uefiOutput[0].cleared);
    EXPECT_EQ(m.uefiOutput[1].attribute, 0x3F);
    EXPECT_EQ(m.uefiOutput[3].column, 17u);
    EXPECT_EQ(m.uefiOutput[3].row, 23u);
    EXPECT_EQ(m.uefiAttributes[0], 0x3F);
}

// ---- ports around the EC
// ---------------------------------------------------------------------------

TEST(SimMachine, PciInterruptMasksAndUnconnectedPorts) {
    SimMachine m;
    uint8_t masks[2] = {};
    uint8_t unconnected = 0;
    EXPECT_EQ(0, RunAs(m, [&] {
                  // PCI configuration access takes two steps: the address goes to 0xCF8, then the
                  // data to 0xCFC. Only the data writes become entries in pciWrites, each with the
                  // address selected last, so four port writes give two entries.
                  PortWrite32(0xCF8, 0x8000F880);
                  PortWrite32(0xCFC, 0xFFFF0000);
                  PortWrite32(0xCF8, 0x8000F884);
                  // A 16-bit data write after a 32-bit one, so that the recorded width is checked
                  // as well as the value.
                  PortWrite16(0xCFC, 0x3321);
                  // Sets bit 1, the keyboard's IRQ1, and leaves the other mask bits as they were.
                  // The value read back must be the value written.
                  PortWrite8(0x21, (uint8_t)(PortRead8(0x21) | 0x02));
                  masks[0] = PortRead8(0x21);
                  masks[1] = PortRead8(0xA1);
                  // Nothing answers at this port, and a read gives all ones, as on an open bus.
                  unconnected = PortRead8(0x2E);
                  for (int i = 0; i < 1000; i++) {
                      PortRead8(0x66);
                  }
                  return 0;
              }));
    ASSERT_EQ(m.pciWrites.size(), 2u);
    EXPECT_EQ(m.pciWrites[0].address, 0x8000F880u);
    EXPECT_EQ(m.pciWrites[0].value, 0xFFFF0000u);
    EXPECT_EQ(m.pciWrites[1].address, 0x8000F884u);
    EXPECT_EQ(m.pciWrites[1].value, 0x3321u);
    EXPECT_EQ(m.pciWrites[1].width, 16);
    EXPECT_EQ(masks[0], 0xBA);
    EXPECT_EQ(masks[1], 0x8F);
    EXPECT_EQ(unconnected, 0xFF);
    // A thousand identical status reads are one trace entry.
    EXPECT_EQ(SimReadCount(m, 0x66), 1000u);
    // SimReadCount adds up accesses, not entries, so both figures are 1000 although the trace grew
    // by a single entry.
    EXPECT_EQ(m.trace.back().count, 1000u);
}

// ---- DOS files and memory
// ------------------------------------------------------------------------------

TEST(SimMachine, DosFilesInTheCurrentDirectory) {
    TempDir dir;
    // The first configured volume serves as the program's current directory, so the names below
    // need no drive or path.
    dir.Write("new.bin", std::vector<uint8_t>{1, 2, 3, 4, 5});
    SimMachine m;
    m.config.volumes.push_back({dir.path, {}});
    std::vector<uint8_t> got;
    uint32_t length = 0;
    EXPECT_EQ(0, RunAs(m, [&] {
                  int16_t in = DosFileOpenRead("NEW.BIN"); // FAT names ignore case
                  FarSegment seg = DosAllocateBlock(65536);
                  if (in < 0 || seg == 0 || !DosFileLength(in, &length)) {
                      return 1;
                  }
                  // Asks for 16 bytes at offset 0xFFF0, which ends exactly at the 64 KB limit of
                  // the block: 0xFFF0 + 16 = 0x10000. The file is shorter, so n is 5, and a read
                  // at the end of a file reports only what it got.
                  int32_t n = DosFileReadFar(in, seg, 0xFFF0, 16);
                  for (int i = 0; i < n; i++) {
                      got.push_back(FarRead8(seg, (uint16_t)(0xFFF0 + i)));
                  }
                  DosFileClose(in);
                  int16_t out = DosFileCreate("ECRom.bin");
                  FarFill(seg, 0, 0xAB, 65536);
                  // 32768 is one more than a signed 16-bit number can hold, so this also checks
                  // that the count written does not come back negative.
                  if (out < 0 || DosFileWriteFar(out, seg, 0, 32768) != 32768) {
                      return 2;
                  }
                  DosFileClose(out);
                  out = DosFileCreate("ECROM.BIN"); // truncates the same file
                  DosFileWriteFar(out, seg, 0, 10);
                  DosFileClose(out);
                  DosFreeBlock(seg);
                  // The codes 1 to 3 tell which stage failed. A failed open is a negative handle,
                  // not the end of the run.
                  return DosFileOpenRead("MISSING.BIN") < 0 ? 0 : 3;
              }));
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    // Ten bytes, not 32768: the second create, spelled in capitals, emptied the file that the
    // first had made instead of overwriting its start or adding another file.
    EXPECT_EQ(dir.Read("ECRom.bin"), std::vector<uint8_t>(10, 0xAB));
    EXPECT_EQ(m.run.filesLeftOpen, 0u);
    EXPECT_EQ(m.run.blocksLeftAllocated, 0u);
}

// As on DOS, an open takes the lowest handle free: a program that opens and closes a file
// many times, or a machine kept for many runs, never runs out of 16-bit handles.
TEST(SimMachine, DosHandlesAreTakenLowestFirst) {
    TempDir dir;
    dir.Write("A.BIN", std::string("a"));
    SimMachine m;
    m.config.volumes.push_back({dir.path, {}});
    std::vector<int16_t> handles;
    int16_t last = -1;
    EXPECT_EQ(0, RunAs(m, [&] {
                  // DOS keeps handles 0 to 4 for its standard devices, so a program's first file
                  // gets 5. The create takes 6, and closing 5 makes it the lowest free handle for
                  // the next open.
                  handles.push_back(DosFileOpenRead("A.BIN"));
                  handles.push_back(DosFileCreate("B.BIN"));
                  DosFileClose(handles[0]);
                  handles.push_back(DosFileOpenRead("A.BIN"));
                  // 33000 rounds are more than the 32767 handles a signed 16-bit number can count.
                  // With 5 and 6 still in use each round gets 7 again, and a handle counter that
                  // only went up would have overflowed.
                  for (int i = 0; i < 33000; i++) {
                      last = DosFileOpenRead("A.BIN");
                      DosFileClose(last);
                  }
                  return 0; // two files left open, which the machine closes
              }));
    EXPECT_EQ(handles, (std::vector<int16_t>{5, 6, 5}));
    EXPECT_EQ(last, 7);
    EXPECT_EQ(m.run.filesLeftOpen, 2u);
    // The next run starts from the lowest handle again.
    EXPECT_EQ(5, RunAs(m, []() -> int { return DosFileOpenRead("A.BIN"); }));
}

TEST(SimMachine, DosMemoryLimitsAndFaults) {
    SimMachine m;
    // Room for exactly three blocks of 32 KB. The refused second request takes nothing from it, so
    // the first, third and fourth succeed and the fifth finds no memory.
    m.config.dosFreeMemoryBytes = 3 * 32768;
    m.config.failAllocationAt = 2;
    std::vector<FarSegment> segments;
    EXPECT_EQ(0, RunAs(m, [&] {
                  for (int i = 0; i < 5; i++) {
                      segments.push_back(DosAllocateBlock(32768));
                  }
                  return 0;
              }));
    // The second is refused by the knob, the fifth by the memory left; blocks do not overlap.
    ASSERT_EQ(segments.size(), 5u);
    EXPECT_NE(segments[0], 0);
    EXPECT_EQ(segments[1], 0);
    EXPECT_NE(segments[2], 0);
    EXPECT_NE(segments[3], 0);
    EXPECT_EQ(segments[4], 0);
    // Segments count in units of 16 bytes, so 0x800 segments are the 32768 bytes of one block.
    // Anything closer would let the first block run into the third.
    EXPECT_GE(segments[2], segments[0] + 0x800);
    EXPECT_EQ(m.run.blocksLeftAllocated, 3u);
    // Reaching past a block ends the run as the program's fault.
    EXPECT_EQ(kSimNoExitCode, RunAs(m, [] {
                  FarSegment seg = DosAllocateBlock(32768);
                  // The block covers offsets 0 to 0x7FFF, so 0x8000 is the first byte outside it.
                  FarWrite8(seg, 0x8000, 1);
                  return 0;
              }));
    EXPECT_EQ(m.run.end, SimEndFault);
}

// Far accesses reach only the blocks that exist now: not one just freed or one the last run
// left behind, however recently it was read, nor past the end of the block just read; and
// reads that alternate between two blocks each get their own block's bytes.
TEST(SimMachine, DosFarAccessesReachOnlyTheBlocksThatExist) {
    // Static because the lambdas are stored as plain function pointers and cannot capture. It
    // carries the segment from the earlier run to the run that must not reach it any more.
    static FarSegment left = 0;
    struct Case {
        const char* what;
        int (*before)(); // an earlier run on the same machine, or null
        int (*body)();
    };
    const Case cases[] = {
        {"a block just freed", nullptr,
         [] {
             FarSegment seg = DosAllocateBlock(32768);
             // This read succeeds and makes the block the most recently used one. The same address
             // is read again after the free, and only that second read may end the run.
             FarRead8(seg, 0x10);
             DosFreeBlock(seg);
             FarRead8(seg, 0x10);
             return 0;
         }},
        {"a block the last run left",
         [] {
             left = DosAllocateBlock(32768);
             FarRead8(left, 0x10);
             return 0;
         },
         [] {
             FarRead8(left, 0x10);
             return 0;
         }},
        {"past the end of the block just read", nullptr,
         [] {
             FarSegment seg = DosAllocateBlock(32768);
             FarRead8(seg, 0x7FF0);
             // The last 16 bytes of the block begin at 0x7FF0, so a fill of 17 bytes reaches one
             // byte too far. Its start is valid, which means the whole length has to be checked.
             FarFill(seg, 0x7FF0, 0, 17);
             return 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimMachine m;
        if (c.before != nullptr) {
            // The preparing run must succeed, or a fault in it would be taken for the one under
            // test.
            ASSERT_EQ(0, RunAs(m, c.before));
        }
        EXPECT_EQ(kSimNoExitCode, RunAs(m, c.body));
        EXPECT_EQ(m.run.end, SimEndFault);
    }

    SimMachine m;
    std::string got;
    EXPECT_EQ(0, RunAs(m, [&] {
                  // Blocks of 16 bytes are the smallest that fill a whole segment step, so reads
                  // that alternate between them go to different segments at the same offset.
                  FarSegment a = DosAllocateBlock(16);
                  FarSegment b = DosAllocateBlock(16);
                  FarFill(a, 0, 'a', 16);
                  FarFill(b, 0, 'b', 16);
                  for (uint16_t i = 0; i < 4; i++) {
                      got.push_back((char)FarRead8(a, i));
                      got.push_back((char)FarRead8(b, i));
                  }
                  // A third block is allocated after the reads of the other two, and its last byte
                  // must be found as well: a lookup remembered from a or b must not answer for c.
                  FarSegment c = DosAllocateBlock(16);
                  FarFill(c, 0, 'c', 16);
                  got.push_back((char)FarRead8(c, 15));
                  return 0;
              }));
    EXPECT_EQ(got, "ababababc");
}

TEST(SimMachine, DosCommandInterpreterRecordsTheLine) {
    SimMachine m;
    EXPECT_EQ(0, RunAs(m, [] { return DosRunCommand("HUSHPT21.EXE"); }));
    // The command fails with 1 but is still recorded: the list shows what the program asked for,
    // not what succeeded, and it grows across runs of the machine.
    m.config.faults.execFails = true;
    EXPECT_EQ(1, RunAs(m, [] { return DosRunCommand("TOOL /X"); }));
    EXPECT_EQ(m.commandsRun, (std::vector<std::string>{"HUSHPT21.EXE", "TOOL /X"}));
}

// ---- UEFI volumes
// --------------------------------------------------------------------------------------

struct UefiVolumes {
    UefiVolumes() {
        // The members exist before this body runs, so the directories are there when their paths
        // are handed to the machine. The order of the push_back calls decides the handle order:
        // fs0 is volume 0, fs1 is volume 1.
        fs0.Write("EFI/TOOLS/NEW.BIN", std::string("image"));
        fs1.Write("other.txt", std::string("x"));
        m.config.volumes.push_back({fs0.path, {}});
        m.config.volumes.push_back({fs1.path, {}});
    }
    // Members are destroyed in reverse order of declaration, so the machine goes first, while the
    // directories it uses still exist.
    TempDir fs0, fs1;
    SimMachine m;
};

// Goes the way a UEFI program does, from the handle list to the file system of one handle and on
// to its root directory. Returns null if a step fails or the volume does not exist. The caller has
// to close the root; one left open is counted in filesLeftOpen.
UefiFile* OpenRoot(size_t volume) {
    uint64_t count = 0;
    UefiHandle* handles = nullptr;
    UefiFileSystem* fs = nullptr;
    UefiFile* root = nullptr;
    // The order of the conditions matters: handles[volume] is read only after the list was
    // obtained and the index was checked against count.
    if (UefiLocateFileSystemHandles(&count, &handles) != EFI_SUCCESS || volume >= count ||
        UefiHandleFileSystem(handles[volume], &fs) != EFI_SUCCESS ||
        UefiOpenVolume(fs, &root) != EFI_SUCCESS) {
        root = nullptr;
    }
    // The handle list is freed on success and on failure alike. It is memory handed to the
    // program, and the count of leftover blocks in the misuse test below relies on its being gone.
    if (handles != nullptr) {
        UefiFreeHandleBuffer(handles);
    }
    return root;
}

TEST(SimMachine, UefiVolumesInHandleOrder) {
    UefiVolumes v;
    std::string read;
    uint64_t size = 0;
    EXPECT_EQ(0, RunAs(v.m, [&] {
                  UefiFile* root = OpenRoot(0);
                  UefiFile* tools = nullptr;
                  UefiFile* file = nullptr;
                  // The first path starts at the root, the second is relative to the directory
                  // just opened. Both are spelled in lower case against names created in capitals,
                  // so matching has to ignore case.
                  if (root == nullptr ||
                      UefiFileOpen(root, &tools, u"\\efi\\tools", EFI_FILE_MODE_READ, 0) != 0 ||
                      UefiFileOpen(tools, &file, u"new.bin", EFI_FILE_MODE_READ, 0) != 0) {
                      return 1;
                  }
                  // GetInfo says how much it needs first.
                  uint64_t infoSize = 0;
                  // Called with size 0 and no buffer, GetInfo must fail and leave the needed size
                  // in infoSize. The second call then succeeds with a buffer of just that size.
                  if (UefiFileGetInfo(file, &infoSize, nullptr) != EFI_BUFFER_TOO_SMALL) {
                      return 2;
                  }
                  std::vector<uint8_t> info(infoSize);
                  if (UefiFileGetInfo(file, &infoSize, info.data()) != EFI_SUCCESS) {
                      return 3;
                  }
                  size = UefiFileInfoFileSize(info.data());
                  char buffer[16] = {};
                  // The count goes in as the room in the buffer, 16, and comes back as the bytes
                  // read, 5.
                  uint64_t n = sizeof buffer;
                  UefiFileRead(file, &n, buffer);
                  read.assign(buffer, n);
                  UefiFileClose(file);
                  UefiFileClose(tools);
                  UefiFile* missing = nullptr;
                  // This file exists on the second volume only, so finding it here would mean the
                  // volumes were mixed up. The same name is opened through volume 1 further down.
                  if (UefiFileOpen(root, &missing, u"other.txt", EFI_FILE_MODE_READ, 0) !=
                      EFI_NOT_FOUND) {
                      return 4;
                  }
                  UefiFileClose(root);
                  UefiFile* root1 = OpenRoot(1);
                  if (UefiFileOpen(root1, &file, u"OTHER.TXT", EFI_FILE_MODE_READ, 0) != 0) {
                      return 5;
                  }
                  UefiFileClose(file);
                  UefiFileClose(root1);
                  return 0;
              }));
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(read, "image");
    // The root, the directory and the files opened on both volumes were each closed, and
    // directories count as open files too.
    EXPECT_EQ(v.m.run.filesLeftOpen, 0u);
}

// A warning, not an error: the value is not zero, but it lacks the high bit that marks UEFI
// errors. The comparison has to name it, as it is neither EFI_SUCCESS nor an error code.
const UefiStatus kWarnDeleteFailure = 2; // EFI_WARN_DELETE_FAILURE

TEST(SimMachine, UefiCreateKeepsAnExistingFileAndDeleteRemovesIt) {
    UefiVolumes v;
    v.fs0.Write("EFI/BOOT/FlashTimes.TXT", std::string("123456"));
    EXPECT_EQ(
        0, RunAs(v.m, [&] {
            UefiFile* root = OpenRoot(0);
            UefiFile* f = nullptr;
            const uint64_t create = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;
            // Opening with the create mode an existing file of six bytes keeps its contents and
            // starts at offset 0. Writing "ab" therefore gives "ab3456" and not "ab".
            if (UefiFileOpen(root, &f, u"\\EFI\\BOOT\\FlashTimes.TXT", create, 0) != 0) {
                return 1;
            }
            uint64_t n = 2;
            UefiFileWrite(f, &n, "ab");
            UefiFileClose(f);
            // The same mode on a name that does not exist makes a new file, so afterwards it holds
            // just the three bytes written.
            if (UefiFileOpen(root, &f, u"\\EFI\\BOOT\\StartUp.NSH", create, EFI_FILE_ARCHIVE) !=
                0) {
                return 2;
            }
            n = 3;
            UefiFileWrite(f, &n, "cd ");
            UefiFileClose(f);
            // As on real firmware, a file opened for reading only is not deleted; the
            // handle is closed all the same.
            if (UefiFileOpen(root, &f, u"\\EFI\\BOOT\\StartUp.NSH", EFI_FILE_MODE_READ, 0) != 0 ||
                UefiFileDelete(f) != kWarnDeleteFailure) {
                return 4;
            }
            // Deleting needs a handle opened for writing. Delete also closes the handle, so f is
            // not closed again here, and the zero count of open files at the end confirms it.
            if (UefiFileOpen(root, &f, u"\\EFI\\TOOLS\\NEW.BIN",
                             EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0) != 0 ||
                UefiFileDelete(f) != EFI_SUCCESS) {
                return 3;
            }
            UefiFileClose(root);
            return 0;
        }));
    std::vector<uint8_t> times = v.fs0.Read("EFI/BOOT/FlashTimes.TXT");
    EXPECT_EQ(std::string(times.begin(), times.end()), "ab3456");
    std::vector<uint8_t> script = v.fs0.Read("EFI/BOOT/StartUp.NSH");
    EXPECT_EQ(std::string(script.begin(), script.end()), "cd ");
    EXPECT_FALSE(v.fs0.Exists("EFI/TOOLS/NEW.BIN"));
    EXPECT_EQ(v.m.run.filesLeftOpen, 0u);
}

TEST(SimMachine, UefiVolumeFaults) {
    const struct {
        const char* name;
        // The flags are set by position: open volume, open, create, read, write, close, getinfo,
        // delete. Each row sets exactly one. failsAt is the code the program returns at the step
        // that notices it; the codes are labels and not the order of the steps, as the write (8)
        // comes before the close (6) and the delete (7).
        SimVolumeFaults faults;
        int failsAt;
    } cases[] = {
        {"open-volume", {true, false, false, false, false, false, false, false}, 1},
        {"open", {false, true, false, false, false, false, false, false}, 2},
        {"create", {false, false, true, false, false, false, false, false}, 3},
        {"read", {false, false, false, true, false, false, false, false}, 4},
        {"getinfo", {false, false, false, false, false, false, true, false}, 5},
        {"close", {false, false, false, false, false, true, false, false}, 6},
        {"delete", {false, false, false, false, false, false, false, true}, 7},
        {"write", {false, false, false, false, true, false, false, false}, 8},
    };
    for (const auto& c : cases) {
        // Fresh volumes for each case, because the program creates NEW.TXT and deletes it again,
        // and a case that stops half way leaves it behind.
        UefiVolumes v;
        // Only volume 0 gets the fault, the one the program opens through handles[0].
        v.m.config.volumes[0].faults = c.faults;
        int result = RunAs(v.m, [&] {
            uint64_t count = 0;
            UefiHandle* handles = nullptr;
            UefiFileSystem* fs = nullptr;
            UefiFile* root = nullptr;
            UefiLocateFileSystemHandles(&count, &handles);
            UefiHandleFileSystem(handles[0], &fs);
            UefiFreeHandleBuffer(handles);
            if (UefiOpenVolume(fs, &root) != EFI_SUCCESS) {
                return 1;
            }
            UefiFile* f = nullptr;
            if (UefiFileOpen(root, &f, u"EFI\\TOOLS\\NEW.BIN", EFI_FILE_MODE_READ, 0) != 0) {
                return 2;
            }
            UefiFile* g = nullptr;
            const uint64_t create = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;
            // Opening an existing file and creating a new one are separate faults: with only the
            // create fault set, the open of NEW.BIN above succeeds and the program gets as far as
            // this.
            if (UefiFileOpen(root, &g, u"NEW.TXT", create, 0) != 0) {
                return 3;
            }
            char buffer[8];
            uint64_t n = sizeof buffer;
            if (UefiFileRead(f, &n, buffer) != EFI_SUCCESS) {
                return 4;
            }
            uint64_t infoSize = 0;
            // The size query normally fails with EFI_BUFFER_TOO_SMALL, so the injected fault must
            // give a different status to be noticed.
            if (UefiFileGetInfo(f, &infoSize, nullptr) != EFI_BUFFER_TOO_SMALL) {
                return 5;
            }
            n = 1;
            if (UefiFileWrite(g, &n, "x") != EFI_SUCCESS || n != 1) {
                return 8;
            }
            if (UefiFileClose(f) != EFI_SUCCESS) {
                return 6;
            }
            if (UefiFileDelete(g) != EFI_SUCCESS) {
                return 7;
            }
            UefiFileClose(root);
            return 0;
        });
        // A result of 0 would mean that the fault had no effect. An earlier code than expected
        // would mean that it also hit a step it should leave alone.
        EXPECT_EQ(result, c.failsAt) << c.name;
        // An injected failure is for the program to handle. It must not end the run as misuse,
        // although the early returns leave files open.
        EXPECT_EQ(v.m.run.end, SimEndReturned) << c.name;
    }
}

TEST(SimMachine, UefiMisuseEndsTheRunAsAFault) {
    // One machine serves all three runs, so a run that ended in a fault must not keep the next
    // from starting properly.
    UefiVolumes v;
    EXPECT_EQ(kSimNoExitCode, RunAs(v.m, [] {
                  UefiFile* root = OpenRoot(0);
                  UefiFileClose(root);
                  // The first close ended the life of the handle, so using it again is the
                  // program's fault and not a status it could check.
                  UefiFileClose(root); // closed twice
                  return 0;
              }));
    EXPECT_EQ(v.m.run.end, SimEndFault);
    EXPECT_EQ(kSimNoExitCode, RunAs(v.m, [] {
                  void* p = nullptr;
                  UefiAllocatePool(100, &p);
                  UefiFreePool(p);
                  UefiFreePool(p);
                  return 0;
              }));
    EXPECT_EQ(v.m.run.end, SimEndFault);
    // Whatever a run leaves open is closed and counted.
    EXPECT_EQ(0, RunAs(v.m, [] {
                  void* p = nullptr;
                  UefiAllocatePool(100, &p);
                  // The returned root is deliberately dropped without closing it, and p is never
                  // freed. OpenRoot frees its own handle list, so exactly one file and one block
                  // remain to be counted.
                  return OpenRoot(0) == nullptr ? 1 : 0;
              }));
    EXPECT_EQ(v.m.run.filesLeftOpen, 1u);
    EXPECT_EQ(v.m.run.blocksLeftAllocated, 1u);
}

TEST(SimMachine, UefiPoolFailureKnob) {
    SimMachine m;
    // Requests are counted from 1, so this refuses the very first. The knob is the one used for
    // DOS blocks above and applies to the UEFI pool too.
    m.config.failAllocationAt = 1;
    UefiStatus status = 0;
    EXPECT_EQ(0, RunAs(m, [&] {
                  void* p = nullptr;
                  status = UefiAllocatePool(4096, &p);
                  // A refused request must leave the pointer null as well as report the failure.
                  return p == nullptr ? 0 : 1;
              }));
    EXPECT_EQ(status, EFI_OUT_OF_RESOURCES);
}

} // namespace

namespace {

TEST(SimMachine, TraceFileHasOneLinePerAccess) {
    SimMachine m;
    EXPECT_EQ(0, RunAs(m, [] {
                  // Two equal reads share one entry in the trace, as the port test above shows,
                  // but the file must still list them as two lines.
                  PortRead8(0x66);
                  PortRead8(0x66);
                  PortWrite8(0x66, 0xDC);
                  PortWrite32(0xCF8, 0x8000F884);
                  PortWrite16(0xCFC, 0x3321);
                  return 0;
              }));
    // A temporary file without a name, which disappears when it is closed. It has to be rewound
    // before it is read, because writing left the position at its end.
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    SimWriteTrace(m, f, false);
    std::rewind(f);
    std::string text;
    // The character is kept as an int so that EOF stays distinct from the byte 0xFF.
    for (int c; (c = std::fgetc(f)) != EOF;) {
        text.push_back((char)c);
    }
    std::fclose(f);
    // 8-bit accesses carry no width, wider ones show it after the W, and numbers are lower-case
    // hex. Only the command written to the EC appears in the EC stream below, not the reads or the
    // PCI writes.
    EXPECT_EQ(text, "R 66 00\nR 66 00\nW 66 dc\nW32 cf8 8000f884\nW16 cfc 3321\n");
    EXPECT_EQ(EcStream(m), "C:dc");
}

} // namespace

namespace {

// Builds a 64 KB image of 0xFF bytes with three text marks in it. The project mark names NB15A,
// the same project that the first two cases below have the EC report.
std::vector<uint8_t> AcceptedImage() {
    std::vector<uint8_t> image(65536, 0xFF);
    const struct {
        size_t offset;
        const char* text;
    } marks[] = {{0x100, "PRJ:NB15A$"}, {0x200, "VER:1.07.01$"}, {0x300, "IT8587"}};
    for (const auto& mark : marks) {
        std::string t = mark.text;
        // Copies the characters alone, without a terminating zero, so each mark is followed by the
        // 0xFF filling.
        std::copy(t.begin(), t.end(), image.begin() + (long)mark.offset);
    }
    return image;
}

// The programs read every reply they ask for, so the EC's choice about unread replies changes
// nothing in their first halves - until a reply is longer than they read: a keeping EC hands
// the rest to whatever the program reads next, unless the program reads it away first (both
// do before each identity query).
TEST(SimMachine, ProgramsFirstHalvesUnderBothReplySettings) {
    const struct {
        const char* name;
        bool dos;
        std::string project; // the raw 0x92 reply
        const char* keys;
        bool same;
    } cases[] = {
        {"uefi, accepted image", false, "NB15A$", "", true},
        {"dos, accepted image", true, "NB15A$", "", true},
        {"uefi, project of 20 bytes", false, "0123456789ABCDEFGHIJ", "n", true},
        // tarvik15 reads away what a long reply leaves before its next identity command: the
        // '$' behind 16 characters, or the 4 bytes beyond them, are not read as the chip
        // number, which would bring the chip question for a matching chip.
        {"dos, project of 20 bytes", true, "0123456789ABCDEFGHIJ", "n", true},
        {"dos, project of 16 characters and '$'", true, "0123456789ABCDEF$", "n", true},
    };
    for (const auto& c : cases) {
        // Indexed by the reply mode itself, so SimRepliesKeep and SimRepliesDrop have to be 0 and
        // 1.
        std::string streams[2], screens[2]; // bytes written, and what the program showed
        for (SimEcReplies mode : {SimRepliesKeep, SimRepliesDrop}) {
            // Each mode gets its own machine and directory, so the second run starts from the same
            // state as the first and the reply mode is the only difference.
            SimMachine m;
            TempDir dir;
            dir.Write("NEW.BIN", AcceptedImage());
            m.config.volumes.push_back({dir.path, {}});
            m.config.cwd = "FS0:\\";
            m.config.ecReplies = mode;
            m.config.ecProject = c.project;
            m.config.keys = c.keys;
            if (c.dos) {
                RunDos(m, {"tarvik15", "NEW.BIN"});
            } else {
                RunUefi(m, {"tarvik64", "NEW.BIN", "/p"}); // stays on: the run returns
            }
            // Both programs have to come to their own end. If a run were cut off, equal output
            // from the two modes would prove little.
            EXPECT_EQ(m.run.end, SimEndReturned) << c.name;
            streams[mode] = EcStream(m);
            screens[mode] = c.dos ? SimDosScreenDump(m) : UefiText(m);
        }
        // The bytes sent to the EC are compared only where the modes should agree, while the
        // screens are compared either way: they must be equal or different exactly as the case
        // says.
        if (c.same) {
            EXPECT_EQ(streams[SimRepliesKeep], streams[SimRepliesDrop]) << c.name;
        }
        EXPECT_EQ(screens[SimRepliesKeep] == screens[SimRepliesDrop], c.same) << c.name;
        if (!c.dos) {
            // 16 bytes are the project; the drain before 0x93 takes "GHIJ".
            EXPECT_NE(screens[SimRepliesKeep].find("M/B  EC Version: 1.02.07"), std::string::npos);
        }
    }
}

} // namespace

namespace {

// Every EC knob of the command line reaches the configuration, and a value it cannot take is
// refused.
TEST(SimMachine, MachineOptionsSetTheEcKnobs) {
    const struct {
        std::vector<std::string> words;
        // A pointer to the member the option should set, so one loop can check knobs stored in
        // different fields. ecReplies has another type and is marked by null.
        uint32_t SimConfig::*field; // null: check ecReplies
        uint32_t value;
    } cases[] = {
        {{"--chip-erase-us", "1500000"}, &SimConfig::chipEraseMicroseconds, 1500000},
        {{"--sector-erase-us", "0"}, &SimConfig::sectorEraseMicroseconds, 0},
        {{"--page-program-us", "3000"}, &SimConfig::pageProgramMicroseconds, 3000},
        {{"--byte-program-us", "30"}, &SimConfig::byteProgramMicroseconds, 30},
        {{"--power-off-us", "500000"}, &SimConfig::powerOffMicroseconds, 500000},
        {{"--watchdog-offset-us", "0"}, &SimConfig::watchdogOffsetMicroseconds, 0},
        {{"--ibf-latency-us", "40"}, &SimConfig::ibfLatencyMicroseconds, 40},
        {{"--ibf-latency-polls", "0"}, &SimConfig::ibfLatencyPolls, 0},
        {{"--obf-latency-polls", "3"}, &SimConfig::obfLatencyPolls, 3},
        {{"--obf-refill-us", "9"}, &SimConfig::obfRefillMicroseconds, 9},
        {{"--ec-replies", "drop"}, nullptr, SimRepliesDrop},
        {{"--ec-replies", "keep"}, nullptr, SimRepliesKeep},
    };
    for (const auto& c : cases) {
        SimConfig config;
        // Starts from the opposite of the expected setting where ecReplies is tested, so that
        // "keep" cannot pass merely because it was there already.
        config.ecReplies =
            c.field == nullptr && c.value == SimRepliesKeep ? SimRepliesDrop : SimRepliesKeep;
        SimRunOutputs outputs;
        std::vector<std::string> words = c.words, args;
        // The "--" ends the machine's options; what follows it would be the program's arguments,
        // and here there are none.
        words.push_back("--");
        std::string error;
        ASSERT_EQ(SimParseOptions(words, config, outputs, &args, &error), SimOptionsOk)
            << c.words[0] << ": " << error;
        // The cast gives both branches the same type, as one is a number and the other an
        // enumerator.
        EXPECT_EQ(c.field ? config.*c.field : (uint32_t)config.ecReplies, c.value) << c.words[0];
    }
    // A negative number, a fraction, the largest 32-bit value and an unknown word. 4294967295
    // would fit the field and is refused all the same.
    for (std::vector<std::string> bad : {std::vector<std::string>{"--chip-erase-us", "-1"},
                                         {"--page-program-us", "1.5"},
                                         {"--power-off-us", "4294967295"},
                                         {"--ec-replies", "some"}}) {
        SimConfig config;
        SimRunOutputs outputs;
        std::vector<std::string> args;
        std::string error;
        bad.push_back("--");
        EXPECT_EQ(SimParseOptions(bad, config, outputs, &args, &error), SimOptionsBad) << bad[0];
        // The message has to name the option at fault, so the user can find it on a long command
        // line.
        EXPECT_NE(error.find(bad[0]), std::string::npos) << error;
    }
}

// A part timing profile sets the part's three busy times, the chip erase by the part's size, as
// the EC model then takes them; the fault word is the same knob, a knob given after the option
// overrides it, and the typical profile is the notebook's default.
TEST(SimMachine, PartTimingProfilesSetThePartsBusyTimes) {
    // The columns of chipEraseUs belong to the sizes listed below, index by index. Only the
    // typical profile depends on the size; "max" has 4 s throughout, and "2max" doubles each of
    // its values.
    const struct {
        const char* profile;
        uint32_t chipEraseUs[4]; // 64, 128, 192, 256 KB
        uint32_t sectorEraseUs, pageProgramUs;
    } cases[] = {
        {"typical", {400000, 600000, 700000, 800000}, 40000, 700},
        {"max", {4000000, 4000000, 4000000, 4000000}, 400000, 5000},
        {"2max", {8000000, 8000000, 8000000, 8000000}, 800000, 10000},
    };
    const uint32_t sizes[] = {64, 128, 192, 256};
    for (const auto& c : cases) {
        for (int k = 0; k < 4; k++) {
            // Both spellings, --part-timing and --fault part-timing=, go through the same checks
            // and have to give the same times.
            for (bool asFault : {false, true}) {
                SimMachine m;
                SimRunOutputs outputs;
                // The flash size stands before the profile on the command line, because the chip
                // erase time is chosen by size.
                std::vector<std::string> words = {"--flash-size", std::to_string(sizes[k])}, args;
                std::vector<std::string> knob =
                    asFault ? std::vector<std::string>{"--fault",
                                                       std::string("part-timing=") + c.profile}
                            : std::vector<std::string>{"--part-timing", c.profile};
                words.insert(words.end(), knob.begin(), knob.end());
                words.push_back("--");
                std::string error;
                ASSERT_EQ(SimParseOptions(words, m.config, outputs, &args, &error), SimOptionsOk)
                    << error;
                // The values are checked in the EC's own configuration, which is filled from the
                // machine's at power on; without this call the options would not have reached it.
                SimPowerOn(m);
                std::string what = std::string(c.profile) + " " + std::to_string(sizes[k]);
                EXPECT_EQ(m.ec.config.chipEraseMicroseconds, c.chipEraseUs[k]) << what;
                EXPECT_EQ(m.ec.config.sectorEraseMicroseconds, c.sectorEraseUs) << what;
                EXPECT_EQ(m.ec.config.pageProgramMicroseconds, c.pageProgramUs) << what;
                // No separate time per byte is left over: programming is then timed by the page
                // value alone.
                EXPECT_EQ(m.ec.config.byteProgramMicroseconds, 0u) << what;
            }
        }
    }
    SimConfig defaults, typical;
    // Set directly and without options, the typical profile has to reproduce the values of an
    // untouched configuration at its default flash size.
    SimSetPartTiming(typical, SimPartTypical);
    EXPECT_EQ(typical.chipEraseMicroseconds, defaults.chipEraseMicroseconds);
    EXPECT_EQ(typical.sectorEraseMicroseconds, defaults.sectorEraseMicroseconds);
    EXPECT_EQ(typical.pageProgramMicroseconds, defaults.pageProgramMicroseconds);

    SimConfig config;
    SimRunOutputs outputs;
    std::vector<std::string> args;
    std::string error;
    // Options take effect from left to right: "max" sets 5000 for the page, then 900 replaces it.
    // The sector erase stays at the 400000 of the profile, so the later knob changes nothing but
    // its own field.
    ASSERT_EQ(SimParseOptions({"--part-timing", "max", "--page-program-us", "900", "--"}, config,
                              outputs, &args, &error),
              SimOptionsOk);
    EXPECT_EQ(config.pageProgramMicroseconds, 900u);
    EXPECT_EQ(config.sectorEraseMicroseconds, 400000u);
    // An unknown profile name, a number in place of a name, and a fault word without its value.
    for (std::vector<std::string> bad : {std::vector<std::string>{"--part-timing", "maximum"},
                                         {"--fault", "part-timing=3"},
                                         {"--fault", "part-timing"}}) {
        SimConfig refused;
        bad.push_back("--");
        EXPECT_EQ(SimParseOptions(bad, refused, outputs, &args, &error), SimOptionsBad) << bad[1];
    }
}

} // namespace
