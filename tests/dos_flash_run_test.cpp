// tarvik15's flash run on the simulated notebook: the buffers and the checksum, the keyboard
// controller around flash mode, the external tool, the read-out, the erase, the program and
// verify passes with their retries, the end sequence with each power action, and what the run
// does when the EC or the machine fails it: whole screens, exact EC byte streams, the flash
// and ECRom.bin afterwards, the exit status and the virtual time.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "support/dos_bench.h"

namespace {

const uint8_t kFrame = 0x1F;      // white on blue
const uint8_t kValue = 0x1E;      // yellow on blue
const uint8_t kError = 0x1C;      // light red on blue
const uint8_t kRedCell = 0x14;    // red on blue: a verify cell with a mismatch
const uint8_t kNotice = 0x0E;     // yellow on black, below the frame
const uint8_t kFailNotice = 0x1C; // the countdown after "Flash Error !" keeps light red on blue

const uint32_t kSecond = 1000000;

// The key flows hold whether the EC keeps unread reply bytes or drops them at the next command.
const SimEcReplies kReplySettings[] = {SimRepliesKeep, SimRepliesDrop};

std::string ReplyName(SimEcReplies replies) {
    return replies == SimRepliesKeep ? "replies kept" : "replies dropped";
}

// The notebook's timing as these tests count it; the defaults may change.
void PinTiming(SimMachine& m) {
    m.config.ibfLatencyPolls = 1;
    m.config.ibfLatencyMicroseconds = 2;
    m.config.obfLatencyPolls = 0;
    m.config.obfRefillMicroseconds = 2;
    m.config.chipEraseMicroseconds = 20000;
    m.config.sectorEraseMicroseconds = 200;
    m.config.powerOffMicroseconds = 2 * kSecond;
    m.config.pageProgramMicroseconds = 0; // the flash programs as fast as the bytes come
    m.config.byteProgramMicroseconds = 0;
    m.config.portAccessMicroseconds = 1;
}

// An image the default notebook accepts, with bytes that differ from their neighbours all
// through it, so that a byte lost, doubled or misplaced shows in the flash. It never holds the
// autoload signature (two equal bytes in a row) nor a marker beyond the first kilobyte.
std::vector<uint8_t> FlashImage(size_t size = 65536) {
    std::vector<uint8_t> image = MatchingImage(size);
    for (size_t i = 0x400; i < size; i++) {
        image[i] = (uint8_t)(i * 7 + (i >> 8));
    }
    return image;
}

uint16_t Checksum(const std::vector<uint8_t>& bytes) {
    uint16_t sum = 0;
    for (uint8_t b : bytes) {
        sum = (uint16_t)(sum + b);
    }
    return sum;
}

std::string Hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// "D:xx" tokens for bytes [from, to) of `bytes`, each followed by a blank.
std::string DataTokens(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
    std::string out;
    char token[8];
    for (size_t i = from; i < to; i++) {
        std::snprintf(token, sizeof token, "D:%02x ", i < bytes.size() ? bytes[i] : 0xFF);
        out += token;
    }
    return out;
}

const char kIdentity[] = "C:80 D:10 C:93 C:92 C:80 D:de ";
const char kEnterAndErase[] = "C:dc C:01 C:d8 C:00 C:00 C:00 ";

// One program-and-verify attempt as the EC receives it.
std::string AttemptStream(const std::vector<uint8_t>& image, bool mode128K, bool signatureLast) {
    std::string s = signatureLast ? "C:02 C:02 C:00 C:04 C:00 " : "C:02 C:02 C:00 C:00 C:00 ";
    s += DataTokens(image, signatureLast ? 1024 : 0, 65536);
    if (mode128K) {
        s += "C:02 C:02 C:01 C:00 C:00 " + DataTokens(image, 65536, 131072);
    }
    if (signatureLast) {
        s += "C:06 " + DataTokens(image, 0, 1024);
    }
    s += "C:03 C:00 ";
    if (mode128K) {
        s += "C:03 C:01 ";
    }
    return s;
}

std::string WithoutLastBlank(std::string s) {
    if (!s.empty() && s.back() == ' ') {
        s.pop_back();
    }
    return s;
}

size_t CountEvents(const SimMachine& m, SimEcEventKind kind) {
    return SimEcEvents(m, kind).size();
}

// The fields screen of the default notebook and image after a run that reached flash mode:
// the checksum shown, the erase and program marks, rows 15 and below still blank.
std::vector<ScreenRow> FlashScreen(const std::vector<uint8_t>& file, const char* name = "NEW.BIN") {
    std::vector<ScreenRow> s =
        DosFramedScreen(DosFieldsRows({name, "NB15A", "1.02.07", "1.07.01", Hex4(Checksum(file))}));
    Put(&s[6], 17, "*", kValue);
    Put(&s[7], 17, "*", kValue);
    return s;
}

// Row 11 after a whole pass: the bar redrawn in white, every cell a full block in `cell` except
// the red one at `redColumn` (0: none).
void PutVerifiedBar(std::vector<ScreenRow>* s, int redColumn = 0) {
    Put(&(*s)[10], 1, "║ │" + RepeatText("█", 74) + "│ ║", kFrame);
    if (redColumn != 0) {
        Put(&(*s)[10], redColumn, "█", kRedCell);
    }
}

// ---- good runs ------------------------------------------------------------------------------

// The four layouts, end to end: every byte the EC receives on 0x62/0x66, and the flash.
TEST(DosFlashRun, FourLayoutsEndToEnd) {
    const struct {
        const char* name;
        bool mode128K;
        bool signatureLast;
    } cases[] = {
        {"64 KB", false, false},
        {"64 KB /m", false, true},
        {"128 KB", true, false},
        {"128 KB /m", true, true},
    };
    for (SimEcReplies replies : kReplySettings) {
        for (const auto& c : cases) {
            std::string name = std::string(c.name) + ", " + ReplyName(replies);
            DosBench bench;
            PinTiming(bench.m);
            bench.m.config.ecReplies = replies;
            std::vector<uint8_t> image = FlashImage(c.mode128K ? 131072 : 65536);
            bench.WriteFile("NEW.BIN", image);
            std::vector<std::string> args = {"NEW.BIN", "/p"};
            if (c.mode128K) {
                bench.m.config.flashKb = 128;
                args.push_back("/f2");
            }
            if (c.signatureLast) {
                args.push_back("/m");
            }
            EXPECT_EQ(0, bench.Run(args)) << name << ": " << bench.m.run.failure;
            EXPECT_EQ(
                std::string(kIdentity) + kEnterAndErase +
                    WithoutLastBlank(AttemptStream(image, c.mode128K, c.signatureLast) + "C:fe"),
                EcStream(bench.m, 0x66))
                << name;
            EXPECT_TRUE(bench.m.flash == image) << name;
            EXPECT_EQ("Flash Completely !", bench.Message()) << name;
            EXPECT_EQ(SimFateRunning, bench.m.ec.fate) << name;
        }
    }
}

// Each power action's end screen, and what the EC is asked to do after the countdown.
TEST(DosFlashRun, EndScreensOfThePowerActions) {
    const std::string kLast = "In current system, Please kindly Waitting for 3 seconds to shutdown";
    const struct {
        std::vector<std::string> options;
        std::string notice;
        int countdown; // seconds counted down; 0: none
        std::string powerStream;
        SimFate fate;
    } cases[] = {
        {{}, "System will auto shutdown......", 5, "C:95", SimFateOff},
        {{"/h0"}, "System will auto shutdown......", 5, "C:95", SimFateOff},
        {{"/h2"}, "System will auto shutdown......", 2, "C:95", SimFateOff},
        {{"/c3"}, "System will auto cold boot......", 3, "C:97 D:00 D:03 C:95", SimFateColdBoot},
        {{"/c"}, "System will auto cold boot......", 5, "C:97 D:00 D:03 C:95", SimFateColdBoot},
        {{"/c5", "/p"}, "Please Turn Off Your System by yourslef!", 0, "", SimFateRunning},
    };
    for (SimEcReplies replies : kReplySettings) {
        for (const auto& c : cases) {
            DosBench bench;
            PinTiming(bench.m);
            bench.m.config.ecReplies = replies;
            std::vector<uint8_t> image = FlashImage();
            bench.WriteFile("NEW.BIN", image);
            std::vector<std::string> args = {"NEW.BIN"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            std::string name =
                (c.options.empty() ? "(none)" : c.options[0]) + ", " + ReplyName(replies);
            EXPECT_EQ(0, bench.Run(args)) << name << ": " << bench.m.run.failure;
            EXPECT_EQ(c.fate, bench.m.ec.fate) << name;

            std::vector<ScreenRow> expected = FlashScreen(image);
            Put(&expected[8], 17, "*", kValue);
            Put(&expected[8], 57, "65536   ", kValue);
            PutVerifiedBar(&expected);
            Put(&expected[12], 4, RepeatText(" ", 20), kValue);
            Put(&expected[12], 4, "Flash Completely !", kValue);
            Put(&expected[14], 1, c.notice, kNotice);
            if (c.countdown != 0) {
                Put(&expected[15], 1, kLast, kNotice);
            }
            ExpectScreen(bench.m, expected);

            // After 0xFE: 0xAE to the 8042, the countdown's seconds, then the power request.
            std::string stream = EcStream(bench.m, 0x66);
            std::string tail = c.powerStream.empty() ? "C:fe" : "C:fe " + c.powerStream;
            EXPECT_EQ(tail, stream.substr(stream.size() - tail.size())) << name;
            std::vector<SimTraceEntry> countdown;
            for (const SimTraceEntry& e : bench.m.trace) {
                if (e.kind == SimTraceHost && e.event == SimHostDelay && e.value == kSecond) {
                    countdown.push_back(e);
                }
            }
            // The second before the first pass, the countdown's, the second after 0x95.
            size_t expectedSeconds = 1 + (size_t)c.countdown + (c.countdown != 0 ? 1 : 0);
            EXPECT_EQ(expectedSeconds, countdown.size()) << name;
        }
    }
}

// The countdown text as it stands during each second.
TEST(DosFlashRun, CountdownShowsEachSecond) {
    DosBench bench;
    PinTiming(bench.m);
    bench.WriteFile("NEW.BIN", FlashImage());
    bench.Run({"NEW.BIN", "/c3"});
    // The countdown's delays begin after 0xAE; find the time of each.
    std::vector<uint64_t> seconds;
    bool afterAe = false;
    for (const SimTraceEntry& e : bench.m.trace) {
        if (e.kind == SimTraceWrite && e.port == 0x64 && e.value == 0xAE) {
            afterAe = true;
        }
        if (afterAe && e.kind == SimTraceHost && e.event == SimHostDelay && e.value == kSecond) {
            seconds.push_back(e.time - bench.m.run.startTime);
        }
    }
    ASSERT_EQ(4u, seconds.size()); // 3, 2, 1 and the second after 0x95
    const char* shown[] = {"3", "2", "1"};
    for (int i = 0; i < 3; i++) {
        DosBench again;
        PinTiming(again.m);
        again.WriteFile("NEW.BIN", FlashImage());
        again.m.config.maxVirtualMicroseconds = seconds[i] + kSecond / 2;
        again.Run({"NEW.BIN", "/c3"});
        EXPECT_EQ(SimEndTimeBudget, again.m.run.end);
        EXPECT_EQ(std::string("Down count to shutdown,  Waitting (") + shown[i] +
                      ") second(s) .....",
                  again.TextAt(1, 16));
        EXPECT_EQ(kNotice, SimDosAttributeAt(again.m, 1, 16));
    }
}

// A file shorter than the buffers: 0xFF behind its end, the checksum of its bytes only, the
// Flash Bytes count stopping at its length.
TEST(DosFlashRun, ShortFileIsPaddedAndCountedByItsLength) {
    DosBench bench;
    PinTiming(bench.m);
    std::vector<uint8_t> file = FlashImage(40000);
    bench.WriteFile("NEW.BIN", file);
    EXPECT_EQ(0, bench.Run({"NEW.BIN", "/p"}));
    std::vector<uint8_t> padded = file;
    padded.resize(65536, 0xFF);
    EXPECT_TRUE(bench.m.flash == padded);
    EXPECT_EQ(Hex4(Checksum(file)), bench.TextAt(16, 5).substr(0, 4));
    EXPECT_EQ("40000", bench.TextAt(57, 9));
    std::string stream = EcStream(bench.m, 0x66);
    EXPECT_NE(std::string::npos, stream.find(AttemptStream(padded, false, false)));
}

// The checksum is taken before the autoload patch, and the patch reaches the flash.
TEST(DosFlashRun, AutoloadPatchIsFlashedAfterTheChecksum) {
    DosBench bench;
    PinTiming(bench.m);
    std::vector<uint8_t> file = FlashImage();
    const uint8_t signature[] = {0xA5, 0xA5, 0x00, 0x85, 0x00, 0x00, 0x00, 0x00, 0x00};
    for (size_t i = 0; i < sizeof signature; i++) {
        file[0x2000 + i] = signature[i];
    }
    bench.WriteFile("NEW.BIN", file);
    EXPECT_EQ(0, bench.Run({"NEW.BIN", "/p", "/an"}));
    EXPECT_EQ(Hex4(Checksum(file)), bench.TextAt(16, 5).substr(0, 4));
    EXPECT_EQ("AutoLoad On", bench.TextAt(16, 6).substr(0, 11));
    std::vector<uint8_t> patched = file;
    patched[0x2002] = 0x94;
    patched[0x2008] = 0x3F;
    EXPECT_TRUE(bench.m.flash == patched);
}

// The 8042 around flash mode: keyboard scanning and mouse reporting off, the keyboard
// interface off before 0xDC and on again after 0xFE, scanning and mouse reporting on at the
// exit; for the two special projects the keyboard and mouse are left alone.
TEST(DosFlashRun, KeyboardControllerAroundFlashMode) {
    const struct {
        const char* ecProject;
        std::string kbc; // what the 8042 interface receives, in order
    } cases[] = {
        {"NB15A$", "D:f5 C:d4 D:f5 C:ad C:ae D:f4 C:d4 D:f4"},
        {"KX27M$", "C:ad C:ae D:f4"},
        {"RB604$", "C:ad C:ae D:f4"},
    };
    for (const auto& c : cases) {
        DosBench bench;
        PinTiming(bench.m);
        bench.m.config.ecProject = c.ecProject;
        std::vector<uint8_t> image = FlashImage();
        std::string project = std::string(c.ecProject);
        PutText(&image, 0x100, "PRJ:" + project);
        bench.WriteFile("NEW.BIN", image);
        EXPECT_EQ(0, bench.Run({"NEW.BIN", "/p"})) << c.ecProject;
        EXPECT_EQ(c.kbc, EcStream(bench.m, 0x64)) << c.ecProject;
        // 0xAD before 0xDC and 0xAE after 0xFE.
        std::string all = EcStream(bench.m);
        EXPECT_LT(all.find("C:ad"), all.find("C:dc")) << c.ecProject;
        EXPECT_LT(all.find("C:fe"), all.find("C:ae")) << c.ecProject;
        EXPECT_TRUE(bench.m.ec.kbcKeyboardEnabled);
        EXPECT_TRUE(bench.m.ec.keyboardScanning);
        EXPECT_TRUE(bench.m.ec.auxReporting) << c.ecProject;
    }

    // The same EC with an image that has no project marker is asked about the project and
    // is treated as any other.
    DosBench bench;
    PinTiming(bench.m);
    bench.m.config.ecProject = "KX27M$";
    bench.m.config.keys = "y";
    std::vector<uint8_t> image = FlashImage();
    PutText(&image, 0x100, "XXXXXXXXXX");
    bench.WriteFile("NEW.BIN", image);
    EXPECT_EQ(0, bench.Run({"NEW.BIN", "/p"}));
    // The flash now holds firmware without its project marker, which the EC cannot start
    // from: after 0xFE it is dead, 0xAE is written after its wait and 0xF4 never is.
    EXPECT_EQ("D:f5 C:d4 D:f5 C:ad C:ae", EcStream(bench.m, 0x64));
    EXPECT_TRUE(bench.m.ec.dead);
}

// The reads of 0x60 and 0x62 and the waits between the keyboard controller and flash mode.
TEST(DosFlashRun, FlushAndWaitsBeforeFlashMode) {
    DosBench bench;
    PinTiming(bench.m);
    bench.WriteFile("NEW.BIN", FlashImage());
    EXPECT_EQ(0, bench.Run({"NEW.BIN", "/p"}));
    // From the 0xAD command to 0xDC: reads of 0x60/0x62 and delays, in order, with the status
    // polls of the handshakes left out.
    std::string seen;
    bool on = false;
    for (const SimTraceEntry& e : bench.m.trace) {
        if (e.kind == SimTraceWrite && e.port == 0x64 && e.value == 0xAD) {
            on = true;
            continue;
        }
        if (!on) {
            continue;
        }
        if (e.kind == SimTraceWrite && e.port == 0x66) {
            seen += "dc";
            break;
        }
        if (e.kind == SimTraceRead && (e.port == 0x60 || e.port == 0x62)) {
            for (uint32_t i = 0; i < e.count; i++) {
                seen += e.port == 0x60 ? "k" : "e";
            }
        } else if (e.kind == SimTraceHost && e.event == SimHostDelay) {
            seen += "(" + std::to_string(e.value / 1000) + ")";
        }
    }
    EXPECT_EQ(RepeatText("k(1)e(1)", 10) + "(200)dc", seen);
    // Before 0xAD: the two reads of 0x60, 100 ms apart.
    std::string before;
    for (const SimTraceEntry& e : bench.m.trace) {
        if (e.kind == SimTraceWrite && e.port == 0x64 && e.value == 0xAD) {
            break;
        }
        if (e.kind == SimTraceRead && e.port == 0x60) {
            before += "k";
        } else if (e.kind == SimTraceHost && e.event == SimHostDelay) {
            before += "(" + std::to_string(e.value / 1000) + ")";
        } else if (e.kind == SimTraceWrite) {
            before.clear(); // only what follows the last write counts
        }
    }
    EXPECT_EQ("k(100)k", before.substr(before.size() - 7));
}

// The external tool runs through the command interpreter with the keyboard interface off,
// after the image is loaded and before flash mode; what it returns changes nothing.
TEST(DosFlashRun, ExternalTool) {
    const struct {
        std::vector<std::string> args;
        bool execFails;
        std::string command;
        std::string notice; // the message line while it runs
    } cases[] = {
        {{"NEW.BIN", "/u", "/p"}, false, "HUSHPT21.EXE", "Run HUSHPT21.EXE"},
        {{"NEW.BIN", "TOOL.EXE", "/u", "/p"}, false, "TOOL.EXE", "Run TOOL.EXE"},
        {{"NEW.BIN", "/u", "/p"}, true, "HUSHPT21.EXE", "Run HUSHPT21.EXE"},
        {{"NEW.BIN", "TOOL.EXE", "/p"}, false, "", ""},
    };
    for (const auto& c : cases) {
        DosBench bench;
        PinTiming(bench.m);
        bench.m.config.faults.execFails = c.execFails;
        std::vector<uint8_t> image = FlashImage();
        bench.WriteFile("NEW.BIN", image);
        EXPECT_EQ(0, bench.Run(c.args)) << c.command;
        EXPECT_TRUE(bench.m.flash == image) << c.command;
        if (c.command.empty()) {
            EXPECT_TRUE(bench.m.commandsRun.empty());
            continue;
        }
        EXPECT_EQ(std::vector<std::string>{c.command}, bench.m.commandsRun);
        // Where it ran: after 0xAD, after the checksum, before 0xDC, after the notice's 500 ms.
        size_t ad = 0, run = 0, dc = 0, notice = 0;
        for (size_t i = 0; i < bench.m.trace.size(); i++) {
            const SimTraceEntry& e = bench.m.trace[i];
            if (e.kind == SimTraceWrite && e.port == 0x64 && e.value == 0xAD) {
                ad = i;
            } else if (e.kind == SimTraceHost && e.event == SimHostCommandRun) {
                run = i;
            } else if (e.kind == SimTraceWrite && e.port == 0x66 && e.value == 0xDC) {
                dc = i;
            } else if (e.kind == SimTraceHost && e.event == SimHostDelay && e.value == 500000) {
                notice = i;
            }
        }
        EXPECT_LT(ad, notice);
        EXPECT_LT(notice, run);
        EXPECT_LT(run, dc);

        // The notice as it stands while the tool runs: stop the run inside the 500 ms.
        DosBench during;
        PinTiming(during.m);
        during.WriteFile("NEW.BIN", image);
        during.m.config.maxVirtualMicroseconds =
            bench.m.trace[notice].time - bench.m.run.startTime + 250000;
        during.Run(c.args);
        EXPECT_EQ(c.notice, during.Message());
        EXPECT_EQ(kValue, SimDosAttributeAt(during.m, 4, 13));
    }
}

// The bar mid-pass: stopped right after the 20,000th byte of the program pass. Cells come at
// the first byte and after every further 65,536 / 74 + 1 = 886 bytes, so 23 cells stand, and
// the count shows the bytes sent when the last of them was drawn.
TEST(DosFlashRun, BarMidPass) {
    DosBench first;
    PinTiming(first.m);
    std::vector<uint8_t> image = FlashImage();
    first.WriteFile("NEW.BIN", image);
    EXPECT_EQ(0, first.Run({"NEW.BIN", "/p"}));
    // The port accesses up to and with the 20,000th byte written to 0x62 after 0x02.
    uint64_t accesses = 0;
    size_t dataBytes = 0;
    bool programming = false;
    for (const SimTraceEntry& e : first.m.trace) {
        if (e.kind == SimTraceRead) {
            accesses += e.count;
        } else if (e.kind == SimTraceWrite) {
            accesses++;
            if (e.port == 0x66 && e.value == 0x02) {
                programming = true;
            } else if (programming && e.port == 0x62 && ++dataBytes == 20000) {
                break;
            }
        }
    }
    ASSERT_EQ(20000u, dataBytes);

    DosBench bench;
    PinTiming(bench.m);
    bench.WriteFile("NEW.BIN", image);
    bench.m.config.maxPortAccesses = accesses;
    bench.Run({"NEW.BIN", "/p"});
    EXPECT_EQ(SimEndPortBudget, bench.m.run.end);
    std::vector<ScreenRow> expected = FlashScreen(image);
    Put(&expected[8], 57, "19493", kValue);
    Put(&expected[10], 4, RepeatText("█", 23), kValue);
    Put(&expected[12], 4, RepeatText(" ", 20), kValue);
    Put(&expected[12], 4, "Program....  ", kError);
    ExpectScreen(bench.m, expected);
}

// ---- read-out and erase only ----------------------------------------------------------------

TEST(DosFlashRun, ReadOutWritesTheFirst64KAndShutsDown) {
    for (SimEcReplies replies : kReplySettings) {
        SCOPED_TRACE(ReplyName(replies));
        DosBench bench;
        PinTiming(bench.m);
        bench.m.config.ecReplies = replies;
        bench.m.config.flashKb = 128;
        std::vector<uint8_t> flash = FlashImage(131072);
        for (size_t i = 65536; i < flash.size(); i++) {
            flash[i] = (uint8_t)~flash[i];
        }
        bench.m.config.flashContents = flash;
        bench.WriteFile("NEW.BIN", FlashImage());
        bench.Run({"NEW.BIN", "/r"});
        ASSERT_TRUE(bench.directory.Exists("ECRom.bin"));
        EXPECT_TRUE(bench.directory.Read("ECRom.bin") ==
                    std::vector<uint8_t>(flash.begin(), flash.begin() + 65536));
        EXPECT_TRUE(bench.m.flash == flash); // nothing erased or programmed
        EXPECT_EQ(SimFateOff, bench.m.ec.fate);
        // Read twice: the file is saved once a second read agrees with the first.
        EXPECT_EQ(std::string(kIdentity) + "C:dc C:03 C:00 C:03 C:00 C:fe C:95",
                  EcStream(bench.m, 0x66));

        std::vector<ScreenRow> expected = FlashScreen(FlashImage());
        expected[6] = DosFieldsRows({})[3]; // no erase mark
        expected[7] = DosFieldsRows({})[4]; // no program mark
        Put(&expected[10], 4, RepeatText("█", 74), kFrame);
        Put(&expected[12], 4, "Reading finish now ..... Will be Save to file(\"ECRom.bin\")",
            kValue);
        Put(&expected[14], 1, "System will auto shutdown......", kNotice);
        Put(&expected[15], 1, "In current system, Please kindly Waitting for 3 seconds to shutdown",
            kNotice);
        ExpectScreen(bench.m, expected);
    }
}

TEST(DosFlashRun, EraseOnly) {
    for (SimEcReplies replies : kReplySettings) {
        SCOPED_TRACE(ReplyName(replies));
        DosBench bench;
        PinTiming(bench.m);
        bench.m.config.ecReplies = replies;
        bench.m.config.flashContents = FlashImage();
        std::vector<uint8_t> image = FlashImage();
        bench.WriteFile("NEW.BIN", image);
        EXPECT_EQ(0, bench.Run({"NEW.BIN", "/e", "/p"}));
        // The erase is read back before the run says it is done.
        EXPECT_EQ(std::string(kIdentity) + kEnterAndErase + "C:03 C:00 C:fe",
                  EcStream(bench.m, 0x66));
        EXPECT_TRUE(bench.m.flash == std::vector<uint8_t>(65536, 0xFF));

        // The read-back draws nothing: the bar stays shaded, "Verify  Data" without a mark.
        std::vector<ScreenRow> expected = FlashScreen(image);
        expected[7] = DosFieldsRows({})[4]; // no program mark
        Put(&expected[12], 4, RepeatText(" ", 20), kValue);
        Put(&expected[12], 4, "Flash Completely !", kValue);
        Put(&expected[14], 1, "Please Turn Off Your System by yourslef!", kNotice);
        ExpectScreen(bench.m, expected);
    }
}

// The erase of /e with the part's own erase time, and with an erase that leaves bytes behind:
// "Flash Completely !" and status 0 only when the flash reads back erased, and only once the EC
// has finished erasing and taken 0xFE; an erase that did not erase ends as "Flash Error !".
TEST(DosFlashRun, EraseOnlyIsDoneOnlyWhenTheFlashReadsBackErased) {
    const struct {
        const char* name;
        std::function<void(SimConfig&)> setUp;
        int status;
        const char* message;
        bool ecDead; // after 0xFE, with nothing in the first kilobyte to start from
    } cases[] = {
        {"a part's erase time", [](SimConfig& c) { c.chipEraseMicroseconds = 400000; }, 0,
         "Flash Completely !", true},
        {"a 128 KB part", [](SimConfig& c) { c.chipEraseMicroseconds = 600000; }, 0,
         "Flash Completely !", true},
        {"an erase that does nothing", [](SimConfig& c) { c.faults.eraseNoop = true; }, 3,
         "Flash Error !", false},
        {"a sector that does not erase", [](SimConfig& c) { c.faults.stuckSector = 0x14000; }, 3,
         "Flash Error !", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DosBench bench;
        PinTiming(bench.m);
        bool part128 = std::string(c.name) == "a 128 KB part" ||
                       std::string(c.name) == "a sector that does not erase";
        bench.m.config.flashKb = part128 ? 128 : 64;
        bench.m.config.flashContents = FlashImage(part128 ? 131072 : 65536);
        c.setUp(bench.m.config);
        bench.WriteFile("NEW.BIN", FlashImage(part128 ? 131072 : 65536));
        std::vector<std::string> args = {"NEW.BIN", "/e", "/p"};
        if (part128) {
            args.push_back("/f2");
        }
        EXPECT_EQ(c.status, bench.Run(args)) << bench.m.run.failure;
        EXPECT_EQ(c.message, bench.Message());
        std::string stream = EcStream(bench.m, 0x66);
        std::string readBack = part128 ? "C:03 C:00 C:03 C:01 C:fe" : "C:03 C:00 C:fe";
        EXPECT_EQ(readBack, stream.substr(stream.size() - readBack.size()));
        EXPECT_EQ(c.status == 0,
                  bench.m.flash == std::vector<uint8_t>(part128 ? 131072 : 65536, 0xFF));
        // 0xFE was taken: the EC left flash mode, and with nothing in its flash to start from
        // it is dead; a flash that kept its firmware starts again.
        EXPECT_FALSE(bench.m.ec.flashMode);
        EXPECT_EQ(c.ecDead, bench.m.ec.dead);
    }
}

// ---- failed passes --------------------------------------------------------------------------

// A byte whose bit will not program: eleven passes, each followed by an erase, then
// "Flash Error !"; with /p the machine stays and DOS receives status 3.
TEST(DosFlashRun, BitThatWillNotProgram) {
    for (SimEcReplies replies : kReplySettings) {
        SCOPED_TRACE(ReplyName(replies));
        DosBench bench;
        PinTiming(bench.m);
        bench.m.config.ecReplies = replies;
        std::vector<uint8_t> image = FlashImage();
        bench.m.config.faults.flipBitAddress = 0x5000; // verify cell 24 of buffer 1: column 28
        bench.WriteFile("NEW.BIN", image);
        EXPECT_EQ(3, bench.Run({"NEW.BIN", "/p"}));
        EXPECT_EQ(11u, CountEvents(bench.m, SimEvProgramOpen));
        EXPECT_EQ(12u, CountEvents(bench.m, SimEvChipErase));
        EXPECT_TRUE(bench.m.flash == std::vector<uint8_t>(65536, 0xFF)); // the last erase
        EXPECT_EQ(SimFateRunning, bench.m.ec.fate);

        std::string attempt = AttemptStream(image, false, false);
        std::string passes;
        for (int i = 0; i < 11; i++) {
            passes += attempt + "C:01 C:d8 C:00 C:00 C:00 ";
        }
        EXPECT_EQ(std::string(kIdentity) + kEnterAndErase + passes + "C:fe",
                  EcStream(bench.m, 0x66));

        std::vector<ScreenRow> expected = FlashScreen(image);
        Put(&expected[8], 17, "*", kError);
        Put(&expected[8], 57, "65536   ", kValue);
        PutVerifiedBar(&expected, 28);
        Put(&expected[12], 4, RepeatText(" ", 20), kError);
        Put(&expected[12], 4, "Flash Error !", kError);
        ExpectScreen(bench.m, expected);
    }
}

// With the default power action a failed run still shuts down after its countdown, which keeps
// light red on blue.
TEST(DosFlashRun, FlashErrorThenShutdown) {
    DosBench bench;
    PinTiming(bench.m);
    std::vector<uint8_t> image = FlashImage();
    bench.m.config.faults.flipBitAddress = 0x5000;
    bench.WriteFile("NEW.BIN", image);
    bench.Run({"NEW.BIN"});
    // The last failed pass was followed by an erase: after 0xFE the EC has nothing to start
    // and is dead, so the power-off request is not taken.
    EXPECT_TRUE(bench.m.ec.dead);
    EXPECT_EQ(SimFateRunning, bench.m.ec.fate);
    EXPECT_EQ("Flash Error !", bench.Message());
    EXPECT_EQ("", bench.TextAt(1, 15));
    EXPECT_EQ("In current system, Please kindly Waitting for 3 seconds to shutdown",
              bench.TextAt(1, 16));
    EXPECT_EQ(kFailNotice, SimDosAttributeAt(bench.m, 1, 16));
    EXPECT_EQ(kFailNotice, SimDosAttributeAt(bench.m, 67, 16));
}

// A bit that fails twice, then programs: completed on the third pass.
TEST(DosFlashRun, FailsTwiceThenCompletesOnTheThirdPass) {
    for (SimEcReplies replies : kReplySettings) {
        SCOPED_TRACE(ReplyName(replies));
        DosBench bench;
        PinTiming(bench.m);
        bench.m.config.ecReplies = replies;
        std::vector<uint8_t> image = FlashImage();
        bench.m.config.faults.flipBitAddress = 0x5000;
        bench.m.config.faults.flipBitTimes = 2;
        bench.WriteFile("NEW.BIN", image);
        EXPECT_EQ(0, bench.Run({"NEW.BIN", "/p"}));
        EXPECT_EQ(3u, CountEvents(bench.m, SimEvProgramOpen));
        EXPECT_EQ(3u, CountEvents(bench.m, SimEvChipErase));
        EXPECT_TRUE(bench.m.flash == image);
        EXPECT_EQ("Flash Completely !", bench.Message());
        EXPECT_EQ("*", bench.TextAt(17, 9).substr(0, 1));
        EXPECT_EQ(kValue, SimDosAttributeAt(bench.m, 17, 9));
    }
}

// What real parts and real ECs do within their datasheets and a hiccup beyond: a chip erase of
// twice a small part's 4 s maximum or more, a page program of twice its 5 ms or more, an EC
// that goes away for 4 s at a command byte, a byte in its output nobody asked for, one reply
// byte doubled. The update completes, in no more passes than the fault itself spoils (the
// doubled byte falls into the first verify). Bytes are counted as the EC takes them: 1-6 the
// AC question and the identity, 7-10 the 8042's, 11 0xDC, 12-16 the erase, 17-21 the program
// command, 22-65,557 the data, 65,558 0x03; the erase before a second pass starts at 65,560.
TEST(DosFlashRun, SlowPartsAndHiccupsNeverFailTheUpdate) {
    const struct {
        const char* name;
        std::function<void(SimConfig&)> setUp;
        bool mode128K;
        size_t passes;
    } cases[] = {
        {"8 s chip erase", [](SimConfig& c) { c.chipEraseMicroseconds = 8 * kSecond; }, false, 1},
        {"8 s chip erase, 128 KB /m", [](SimConfig& c) { c.chipEraseMicroseconds = 8 * kSecond; },
         true, 1},
        {"16 s chip erase", [](SimConfig& c) { c.chipEraseMicroseconds = 16 * kSecond; }, false, 1},
        {"10 ms page program, 128 KB /m", [](SimConfig& c) { c.pageProgramMicroseconds = 10000; },
         true, 1},
        {"100 ms page program", [](SimConfig& c) { c.pageProgramMicroseconds = 100000; }, false, 1},
        {"away 4 s after the erase's first byte",
         [](SimConfig& c) {
             c.faults.stallAtByte = 12;
             c.faults.stallMicroseconds = 4 * kSecond;
         },
         false, 1},
        {"away 4 s after the program command's first byte",
         [](SimConfig& c) {
             c.faults.stallAtByte = 17;
             c.faults.stallMicroseconds = 4 * kSecond;
         },
         false, 1},
        {"away 4 s after the first byte of the erase before a new pass",
         [](SimConfig& c) {
             c.faults.flipBitAddress = 0x5000;
             c.faults.flipBitTimes = 1;
             c.faults.stallAtByte = 65560;
             c.faults.stallMicroseconds = 4 * kSecond;
         },
         false, 2},
        {"an unasked byte while programming", [](SimConfig& c) { c.faults.strayAtByte = 100; },
         false, 1},
        {"an unasked byte while programming, 128 KB /m",
         [](SimConfig& c) { c.faults.strayAtByte = 70000; }, true, 1},
        {"a doubled byte in the verify", [](SimConfig& c) { c.faults.dupReplyByte = 100; }, false,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DosBench bench;
        PinTiming(bench.m);
        bench.m.config.flashKb = c.mode128K ? 128 : 64;
        bench.m.config.flashContents = FlashImage(c.mode128K ? 131072 : 65536);
        c.setUp(bench.m.config);
        std::vector<uint8_t> image = FlashImage(c.mode128K ? 131072 : 65536);
        for (size_t i = 0x400; i < image.size(); i++) {
            image[i] = (uint8_t)~image[i]; // every byte differs from the flash it replaces
        }
        bench.WriteFile("NEW.BIN", image);
        std::vector<std::string> args = {"NEW.BIN", "/p"};
        if (c.mode128K) {
            args.insert(args.end(), {"/f2", "/m"});
        }
        EXPECT_EQ(0, bench.Run(args)) << bench.m.run.failure;
        EXPECT_TRUE(bench.m.flash == image);
        EXPECT_EQ("Flash Completely !", bench.Message());
        EXPECT_EQ(c.passes * (c.mode128K ? 2 : 1), CountEvents(bench.m, SimEvProgramOpen));
    }
}

// The screen as "ReFlash...." stands after the first failed pass: stopped inside the second
// that follows it.
TEST(DosFlashRun, ReFlashScreen) {
    DosBench first;
    PinTiming(first.m);
    std::vector<uint8_t> image = FlashImage();
    first.m.config.faults.flipBitAddress = 0x5000;
    first.m.config.faults.flipBitTimes = 2;
    first.WriteFile("NEW.BIN", image);
    EXPECT_EQ(0, first.Run({"NEW.BIN", "/p"}));

    // The second that follows "ReFlash....": the first one-second delay after the second erase.
    std::vector<SimTraceEntry> erases = SimEcEvents(first.m, SimEvChipErase);
    ASSERT_EQ(3u, erases.size());
    uint64_t pause = 0;
    for (const SimTraceEntry& e : first.m.trace) {
        if (e.time >= erases[1].time && e.kind == SimTraceHost && e.event == SimHostDelay &&
            e.value == kSecond) {
            pause = e.time;
            break;
        }
    }
    ASSERT_NE(0u, pause);
    DosBench bench;
    PinTiming(bench.m);
    bench.m.config.faults.flipBitAddress = 0x5000;
    bench.m.config.faults.flipBitTimes = 2;
    bench.WriteFile("NEW.BIN", image);
    bench.m.config.maxVirtualMicroseconds = pause - first.m.run.startTime + kSecond / 2;
    bench.Run({"NEW.BIN", "/p"});
    EXPECT_EQ(SimEndTimeBudget, bench.m.run.end);

    std::vector<ScreenRow> expected = FlashScreen(image);
    Put(&expected[8], 17, "*", kError);
    Put(&expected[8], 57, "65536   ", kValue);
    PutVerifiedBar(&expected, 28);
    Put(&expected[12], 4, RepeatText(" ", 20), kError);
    Put(&expected[12], 4, "ReFlash....", kError);
    ExpectScreen(bench.m, expected);
}

// ---- failures before flash mode and of the read-out -----------------------------------------

// Any of the image or read-back buffers refused: the run says so and ends before flash mode,
// with nothing sent to the EC or the 8042 beyond the identity, and no power action.
TEST(DosFlashRun, FailedBufferAllocation) {
    const struct {
        bool mode128K;
        uint32_t failAt; // the scan buffer is allocation 1
    } cases[] = {
        {false, 2}, {false, 3}, {false, 4}, {false, 5}, {true, 2}, {true, 6}, {true, 9},
    };
    for (const auto& c : cases) {
        DosBench bench;
        PinTiming(bench.m);
        bench.m.config.failAllocationAt = c.failAt;
        std::vector<uint8_t> image = FlashImage(c.mode128K ? 131072 : 65536);
        bench.WriteFile("NEW.BIN", image);
        std::vector<std::string> args = {"NEW.BIN"}; // the default power action: shutdown
        if (c.mode128K) {
            bench.m.config.flashKb = 128;
            args.push_back("/f2");
        }
        EXPECT_EQ(4, bench.Run(args)) << c.failAt << ": " << bench.m.run.failure;
        EXPECT_EQ("Not enough memory for the image buffers, nothing was written !", bench.Message())
            << c.failAt;
        EXPECT_EQ(kError, SimDosAttributeAt(bench.m, 4, 13));
        EXPECT_EQ(WithoutLastBlank(kIdentity), EcStream(bench.m, 0x66)) << c.failAt;
        EXPECT_EQ("D:f4", EcStream(bench.m, 0x64)) << c.failAt; // the exit path only
        EXPECT_EQ(SimFateRunning, bench.m.ec.fate);
        EXPECT_FALSE(bench.m.ec.flashMode);
        EXPECT_EQ("", bench.TextAt(1, 15));
        EXPECT_EQ(0u, bench.m.run.blocksLeftAllocated) << c.failAt;
        EXPECT_EQ(0u, bench.m.run.filesLeftOpen);
    }
}

// Each run of the program starts from empty records, as a .COM loaded anew does (its start-up
// zeroes .bss): a run cut off while it held its buffers leaves no segments behind for the next
// run of the same program to free, here one that cannot open its image.
TEST(DosFlashRun, NextRunAfterOneCutOffHoldsNoBuffersOfIt) {
    DosBench cut;
    PinTiming(cut.m);
    cut.WriteFile("NEW.BIN", FlashImage());
    cut.m.config.maxVirtualMicroseconds = 1500000; // inside the second before the first pass
    cut.Run({"NEW.BIN", "/p"});
    ASSERT_EQ(SimEndTimeBudget, cut.m.run.end);

    DosBench next;
    EXPECT_EQ(4, next.Run({"MISSING.BIN"})) << next.m.run.failure;
    EXPECT_EQ("Can not open file !", next.Message());
    EXPECT_EQ(0u, next.m.run.blocksLeftAllocated);
}

// The read-out is read a second time and saved only when both reads agree: a byte read wrong
// once, or a reply byte the EC doubled (which shifts everything behind it and leaves a byte
// waiting), takes a third read; reads that never agree leave no ECRom.bin and status 3.
TEST(DosFlashRun, ReadOutIsSavedOnlyWhenTwoReadsAgree) {
    const struct {
        const char* name;
        std::function<void(SimFaults&)> fault;
        int status;
        int reads; // 0x03 commands sent
    } cases[] = {
        {"a ready EC", [](SimFaults&) {}, 0, 2},
        {"a bit read wrong once", [](SimFaults& f) { f.readFlipAddress = 0x5000; }, 0, 3},
        {"the first byte read wrong once", [](SimFaults& f) { f.readFlipAddress = 0; }, 0, 3},
        {"a doubled reply byte", [](SimFaults& f) { f.dupReplyByte = 100; }, 0, 3},
        // The first read has a wrong bit, an unasked byte shifts the second (the second read's
        // bank byte is the 15th byte the EC takes, the 8042's four counted): no two agree.
        {"no two reads agree",
         [](SimFaults& f) {
             f.readFlipAddress = 0x5000;
             f.strayAtByte = 15;
         },
         3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DosBench bench;
        PinTiming(bench.m);
        std::vector<uint8_t> flash = FlashImage();
        bench.m.config.flashContents = flash;
        c.fault(bench.m.config.faults);
        bench.WriteFile("NEW.BIN", FlashImage());
        EXPECT_EQ(c.status, bench.Run({"NEW.BIN", "/r", "/p"})) << bench.m.run.failure;
        EXPECT_EQ((size_t)c.reads, SimEcEvents(bench.m, SimEvReadOpen).size());
        if (c.status == 0) {
            ASSERT_TRUE(bench.directory.Exists("ECRom.bin"));
            EXPECT_TRUE(bench.directory.Read("ECRom.bin") == flash);
        } else {
            EXPECT_FALSE(bench.directory.Exists("ECRom.bin"));
            EXPECT_EQ("The flash read back differently each time, ECRom.bin was not written !",
                      bench.Message());
        }
        EXPECT_TRUE(bench.m.flash == flash);
    }
}

// ECRom.bin that cannot be created or written: the flash is untouched, the EC leaves flash
// mode, the machine stays on so that the message can be read, and DOS receives status 3.
TEST(DosFlashRun, ReadOutThatCannotBeSaved) {
    const char* const messages[] = {"Can not create ECRom.bin !",
                                    "Can not write ECRom.bin, the file is incomplete !"};
    for (int fault = 0; fault < 2; fault++) {
        DosBench bench;
        PinTiming(bench.m);
        bench.m.config.flashContents = FlashImage();
        bench.m.config.volumes[0].faults.create = fault == 0;
        bench.m.config.volumes[0].faults.write = fault == 1;
        bench.WriteFile("NEW.BIN", FlashImage());
        EXPECT_EQ(3, bench.Run({"NEW.BIN", "/r"})) << fault << ": " << bench.m.run.failure;
        EXPECT_EQ(messages[fault], bench.Message());
        EXPECT_EQ(kError, SimDosAttributeAt(bench.m, 4, 13));
        EXPECT_EQ(' ', SimDosCharAt(bench.m, 74, 13));
        EXPECT_EQ(std::string(kIdentity) + "C:dc C:03 C:00 C:03 C:00 C:fe",
                  EcStream(bench.m, 0x66));
        EXPECT_TRUE(bench.m.flash == FlashImage());
        EXPECT_EQ(SimFateRunning, bench.m.ec.fate);
        EXPECT_EQ("", bench.TextAt(1, 15));
        EXPECT_TRUE(bench.m.ec.kbcKeyboardEnabled);
    }
}

// Without a length from the file system the file is measured by reading it: a file one byte
// over the flash mode's limit is refused, one that fits is flashed whole.
TEST(DosFlashRun, LengthWithoutTheFileSystem) {
    const struct {
        size_t size;
        bool mode128K;
        int status;
        std::string message;
    } cases[] = {
        {65537, false, 4, "The ROM file size is over 64K."},
        {65536, false, 0, "Flash Completely !"},
        {40000, false, 0, "Flash Completely !"},
        {131073, true, 4, "The ROM file size is 131073,it's wrong,check your file, please."},
        {131072, true, 0, "Flash Completely !"},
    };
    for (const auto& c : cases) {
        DosBench bench;
        PinTiming(bench.m);
        bench.m.config.volumes[0].faults.getInfo = true;
        std::vector<uint8_t> image = FlashImage(c.size);
        bench.WriteFile("NEW.BIN", image);
        std::vector<std::string> args = {"NEW.BIN", "/p"};
        if (c.mode128K) {
            bench.m.config.flashKb = 128;
            args.push_back("/f2");
        }
        EXPECT_EQ(c.status, bench.Run(args)) << c.size;
        EXPECT_EQ(c.message, bench.Message()) << c.size;
        if (c.status == 0) {
            image.resize(c.mode128K ? 131072 : 65536, 0xFF);
            EXPECT_TRUE(bench.m.flash == image) << c.size;
            EXPECT_EQ(std::to_string(c.size), bench.TextAt(57, 9)) << c.size;
        } else {
            EXPECT_TRUE(SimEcEvents(bench.m, SimEvFlashModeEnter).empty()) << c.size;
        }
    }
}

// An EC that does not answer the AC question is no AC adapter, whichever handshake it fails;
// /k still goes on without asking.
TEST(DosFlashRun, SilentEcIsNoAcAdapter) {
    const struct {
        const char* name;
        std::function<void(SimFaults&)> fault;
    } cases[] = {
        {"absent", [](SimFaults& f) { f.ecAbsent = true; }},
        {"IBF stuck", [](SimFaults& f) { f.ibfStuck = true; }},
        {"OBF never", [](SimFaults& f) { f.obfNever = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DosBench bench;
        PinTiming(bench.m);
        c.fault(bench.m.config.faults);
        bench.m.config.keys = "yy";
        bench.WriteFile("NEW.BIN", FlashImage());
        EXPECT_EQ(2, bench.Run({"NEW.BIN"}));
        EXPECT_EQ("Not found the AC adapter,insert the AC adapter please. Then try again.",
                  bench.TextAt(1, 24));
        EXPECT_EQ(0u, bench.m.keysUsed);
        EXPECT_TRUE(SimBytesWritten(bench.m, 0x21).empty());
    }

    // With /k the absent EC's identity reads as 0xFF bytes: both questions come, and the run
    // goes on to flash mode, where nothing answers.
    DosBench bench;
    PinTiming(bench.m);
    bench.m.config.portAccessMicroseconds = 200; // the clock waits take few polls
    bench.m.config.faults.ecAbsent = true;
    bench.m.config.keys = "yy";
    bench.WriteFile("NEW.BIN", FlashImage());
    EXPECT_EQ(3, bench.Run({"NEW.BIN", "/k", "/p"}));
    EXPECT_EQ(2u, bench.m.keysUsed);
    EXPECT_EQ("Flash Error !", bench.Message());
}

// The exit path puts IRQ1 and IRQ12 back as they were found and keeps every other mask bit.
TEST(DosFlashRun, InterruptMasksAsFound) {
    const struct {
        uint8_t master, slave;
    } cases[] = {{0xB8, 0x8F}, {0x02, 0x10}, {0xFD, 0xEF}, {0x00, 0x00}, {0xFF, 0xFF}};
    for (const auto& c : cases) {
        DosBench bench;
        PinTiming(bench.m);
        bench.m.config.picMasterMask = c.master;
        bench.m.config.picSlaveMask = c.slave;
        bench.WriteFile("NEW.BIN", FlashImage());
        EXPECT_EQ(0, bench.Run({"NEW.BIN", "/p"}));
        EXPECT_EQ(c.master, bench.m.picMaster) << (int)c.master;
        EXPECT_EQ(c.slave, bench.m.picSlave) << (int)c.slave;
    }
}

} // namespace

// ---- bounded time -----------------------------------------------------------------------------

// Every run ends within its computed worst case, whatever the EC does. Each bound is the sum
// of the parts of docs/tarvik15.md's table: W accesses for every handshake that times out (an
// absent EC's replies look ready: its 0xFF shows OBF; a stuck one's identity waits out 36), the
// accesses of the passes the EC does answer, the seconds-clock wait of a programming byte the
// EC does not take (at most 16 s), the 1 ms steps of the slow waits and the run's own delays
// (12.62 s for eleven failed passes with /p: 100 + 20 + 200 + 200 + 1,000 + 11 x 1,000 +
// 100 ms). S covers the few accesses and 1 ms steps of a ready EC's identity and the 8042.
TEST(DosFlashRun, EveryRunEndsWithinItsWorstCase) {
    const uint64_t c = 200; // microseconds per port access: the clock waits take few polls
    const uint64_t W = 30002;
    const uint64_t ms = 1000;
    const uint64_t s = 1000 * ms;
    const uint64_t S = 1000 * c + 20 * ms;
    const uint64_t delays = 12620 * ms;
    const uint64_t erases = 12 * 20 * ms; // each erase's busy time, waited out by the next command
    const uint64_t attempt64 = 262158;    // accesses of a ready 64 KB attempt
    const uint64_t attempt128 = 524318;   // ... 128 KB /m
    const uint64_t clockWaits = 11 * 16 * s;
    const uint64_t slowChipRead = 20001 * (ms + c); // the chip number's 1 ms-paced address
    const uint64_t kbcReplyPoll = ms + c;           // one 1 ms-paced poll of the 8042
    // A run that leaves the flash without startable firmware leaves a dead EC after 0xFE: its
    // 8042 takes nothing, so 0xAE waits out 20,001 polls; the three tries to start the keyboard
    // then poll once each, and 0x95 waits its W.
    const uint64_t deadEc = 20001 * kbcReplyPoll + 3 * c + W * c;
    // The first flash command byte that an EC gone for good does not take waits 15,000 polls
    // 1 ms apart beyond its W; the later ones do not.
    const uint64_t workWait = 15000 * (ms + c);
    // An absent EC's 0xFF shows OBF: before each identity command 64 bytes are read away, before
    // the first erase a bank's worth and 64 (two accesses each).
    const uint64_t absentDrains = (3 * 2 * 64 + 2 * 65600) * c;
    const struct {
        const char* name;
        std::function<void(SimConfig&)> fault;
        std::vector<std::string> args;
        int status;
        uint64_t bound; // virtual microseconds
    } cases[] = {
        {"bit that will not program, 64 KB",
         [](SimConfig& f) { f.faults.flipBitAddress = 0x5000; },
         {"/p"},
         3,
         S + (2 + 12 * 10 + 11 * attempt64 + 2) * c + erases + delays + deadEc},
        {"bit that will not program, 128 KB /m",
         [](SimConfig& f) {
             f.faults.flipBitAddress = 0x5000;
             f.flashKb = 128;
         },
         {"/p", "/f2", "/m"},
         3,
         S + (2 + 12 * 10 + 11 * attempt128 + 2) * c + erases + delays + deadEc},
        {"erase that does nothing over an old flash",
         [](SimConfig& f) {
             f.faults.eraseNoop = true;
             f.flashContents.assign(65536, 0x00);
         },
         {"/p"},
         3,
         S + (2 + 12 * 10 + 11 * attempt64 + 2) * c + erases + delays + deadEc},
        // The countdown's five seconds and the second after 0x95 come on top; the EC ignores
        // 0x95, so the program returns its status.
        {"bit that will not program, no power-off",
         [](SimConfig& f) {
             f.faults.flipBitAddress = 0x5000;
             f.faults.ignorePowerOff = true;
         },
         {},
         3,
         S + (2 + 12 * 10 + 11 * attempt64 + 2 + 2) * c + erases + delays + 6 * s + deadEc},
        {"EC absent, /k",
         [](SimConfig& f) { f.faults.ecAbsent = true; },
         {"/k", "/p"},
         3,
         S + (3 * W + W + 12 * 5 * W + 11 * 5 * W + W) * c + slowChipRead + clockWaits + delays +
             workWait + absentDrains},
        {"EC absent, /k, 128 KB /m",
         [](SimConfig& f) {
             f.faults.ecAbsent = true;
             f.flashKb = 128;
         },
         {"/k", "/p", "/f2", "/m"},
         3,
         S + (3 * W + W + 12 * 5 * W + 11 * 5 * W + W) * c + slowChipRead + clockWaits + delays +
             workWait + absentDrains},
        {"IBF stuck, /k",
         [](SimConfig& f) { f.faults.ibfStuck = true; },
         {"/k", "/p"},
         3,
         S + (36 * W + W + 12 * 5 * W + 11 * 5 * W + W) * c + slowChipRead + clockWaits + delays +
             workWait},
        // OBF never shows at 0x66 nor at 0x64: the identity's 33 replies and at most 7 x 10,000
        // reply polls of the keyboard and mouse wait out their bounds; every verify gives up
        // after its first byte.
        {"OBF never, /k",
         [](SimConfig& f) { f.faults.obfNever = true; },
         {"/k", "/p"},
         3,
         S + (33 * W + 2 + 12 * 10 + 11 * (attempt64 + W) + 2) * c + 70000 * kbcReplyPoll + erases +
             delays + deadEc},
        // It takes the first 1,000 bytes, then nothing: every later handshake times out.
        {"EC that stops taking bytes",
         [](SimConfig& f) { f.faults.stopAfterDataBytes = 1000; },
         {"/p"},
         3,
         S + (2 + 10 + 131080 + 10 * 5 * W + 11 * 5 * W + W) * c + clockWaits + delays + workWait},
        // The keyboard and mouse that never answer cost three 10 s waits each for 0xF5 and one
        // each for 0xF4.
        {"silent keyboard and mouse",
         [](SimConfig& f) {
             f.faults.keyboardSilent = true;
             f.faults.auxSilent = true;
         },
         {"/p"},
         0,
         S + (2 + 10 + attempt64 + 2) * c + 80000 * kbcReplyPoll + 2020 * ms},
        // Ends before flash mode, with the default power action: nothing but the first half.
        {"image buffer refused", [](SimConfig& f) { f.failAllocationAt = 3; }, {}, 4, S},
        // The read-out read twice with a status read between, 0xFE and 0xAE; no countdown. The
        // waits: 100 + 20 + 400 + 100 ms.
        {"ECRom.bin that cannot be created",
         [](SimConfig& f) { f.volumes[0].faults.create = true; },
         {"/r"},
         3,
         S + (2 + 2 * 131076 + 1 + 2) * c + 620 * ms},
        // The 8042 inside the EC never empties its input buffer: the first wait for it runs
        // out, 15 x 10,000 polls 1 ms apart; every later one (the other tries to stop the
        // keyboard, the mouse's, 0xAD, 0xAE, the tries to start the keyboard) polls once.
        {"keyboard controller that takes nothing",
         [](SimConfig& f) { f.faults.kbcIbfStuck = true; },
         {"/p"},
         0,
         S + (2 + 10 + attempt64 + 2 + 20) * c + 150000 * kbcReplyPoll + 2020 * ms},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        DosBench bench;
        PinTiming(bench.m);
        bench.m.config.portAccessMicroseconds = (uint32_t)c;
        bench.m.config.traceCapacity = 0; // only the time counts here
        bench.m.config.keys = "yy";       // a silent EC's identity brings both questions
        k.fault(bench.m.config);
        bench.WriteFile("NEW.BIN", FlashImage(bench.m.config.flashKb * 1024));
        std::vector<std::string> args = {"NEW.BIN"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        EXPECT_EQ(k.status, bench.Run(args)) << bench.m.run.failure;
        uint64_t took = bench.m.now - bench.m.run.startTime;
        EXPECT_LE(took, k.bound);
        std::printf("    %-45s %10.3f s (bound %10.3f s)\n", k.name, took / 1e6, k.bound / 1e6);
    }
}
