// The emulated PC on small hand-assembled .COM programs: what DOS hands a program (PSP, command
// tail, memory, files), what the BIOS keeps (screen, cursor, keys), and that every run ends:
// with the program's exit status, or with a refusal, a time-out or a lack of keys.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/pcemu/pc.h"

namespace {

class FakeBoard : public pcemu::Board {
  public:
    bool PortRead(uint16_t port, int, uint32_t* value) override {
        if (port != 0x62 && port != 0x66) {
            return false;
        }
        *value = port == 0x62 ? 0x5A : 0x00;
        return true;
    }
    bool PortWrite(uint16_t port, int, uint32_t value) override {
        writes.push_back({port, value});
        return port == 0x62 || port == 0x66;
    }
    bool RunOver(std::string*) override { return false; }
    void Delay(uint32_t microseconds) override { delayed += microseconds; }
    pcemu::DateTime Now() override { return {2026, 12, 22, 10, 30, 5}; }
    bool TakeKey(uint16_t* key) override {
        if (keys.empty()) {
            return false;
        }
        *key = keys.front();
        keys.erase(keys.begin());
        return true;
    }
    bool StandardOutput(int, const std::string& text) override {
        output += text;
        return true;
    }
    bool RunCommand(const std::string& commandLine) override {
        commands.push_back(commandLine);
        return true;
    }
    bool FileFails(pcemu::FileOp) override { return false; }
    bool AllocationFails(uint32_t bytes) override {
        allocations.push_back(bytes);
        return false;
    }
    uint32_t FreeMemoryBytes() override { return 640 * 1024; }

    std::vector<std::pair<uint16_t, uint32_t>> writes;
    std::vector<uint16_t> keys;
    std::vector<std::string> commands;
    std::vector<uint32_t> allocations; // bytes of each request
    std::string output;
    uint64_t delayed = 0;
};

class PcemuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/pcemu_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        options.directory = dir;
    }
    void TearDown() override { system(("rm -rf " + dir).c_str()); }

    pcemu::RunResult Run(const std::vector<uint8_t>& code,
                         const std::vector<std::string>& args = {}) {
        std::string path = dir + "/TEST.COM";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(code.data()), (std::streamsize)code.size());
        pc.reset(new pcemu::Pc(&board, options));
        return pc->Run(path, args);
    }
    std::string HostFile(const std::string& name) {
        std::ifstream file(dir + "/" + name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    }

    std::string dir;
    pcemu::PcOptions options;
    FakeBoard board;
    std::unique_ptr<pcemu::Pc> pc;
};

TEST_F(PcemuTest, CommandTailIsInThePspAndTheExitStatusComesBack) {
    // Exits with the tail length from PSP:80h if the tail ends with CR, else with 0xFF.
    std::vector<uint8_t> code = {
        0x8A, 0x1E, 0x80, 0x00,       // mov bl,[0x80]
        0x30, 0xFF,                   // xor bh,bh
        0x80, 0xBF, 0x81, 0x00, 0x0D, // cmp byte [bx+0x81],0x0D
        0x75, 0x06,                   // jne bad
        0x88, 0xD8,                   // mov al,bl
        0xB4, 0x4C, 0xCD, 0x21,       // exit al
        0xB8, 0xFF, 0x4C, 0xCD, 0x21, // bad: exit 0xFF
    };
    pcemu::RunResult result = Run(code, {"NEW.BIN", "/ah"});
    EXPECT_EQ(result.ending, pcemu::Ending::Exited) << result.message;
    EXPECT_EQ(result.exitStatus, (int)std::string(" NEW.BIN /ah").size());

    result = Run(code);
    EXPECT_EQ(result.ending, pcemu::Ending::Exited);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST_F(PcemuTest, PortsReachTheBoardAndUnmodelledPortsStopTheRun) {
    std::vector<uint8_t> code = {
        0xB0, 0x80,             // mov al,0x80
        0xE6, 0x66,             // out 0x66,al
        0xE4, 0x62,             // in al,0x62
        0xB4, 0x4C, 0xCD, 0x21, // exit al
    };
    pcemu::RunResult result = Run(code);
    EXPECT_EQ(result.ending, pcemu::Ending::Exited);
    EXPECT_EQ(result.exitStatus, 0x5A);
    ASSERT_EQ(board.writes.size(), 1u);
    EXPECT_EQ(board.writes[0], (std::pair<uint16_t, uint32_t>{0x66, 0x80}));

    code[5] = 0x70; // in al,0x70: the CMOS clock is not part of this PC
    result = Run(code);
    EXPECT_EQ(result.ending, pcemu::Ending::Refused);
    EXPECT_NE(result.message.find("port 0x70"), std::string::npos) << result.message;

    // An INT service nobody models (INT 21h AH=0Eh, select drive) is refused too.
    result = Run({0xB4, 0x0E, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21});
    EXPECT_EQ(result.ending, pcemu::Ending::Refused);
    EXPECT_NE(result.message.find("INT 21h AH=0Eh"), std::string::npos) << result.message;
}

TEST_F(PcemuTest, EveryRunIsBounded) {
    // A program that never touches the board stops after its quiet blocks, however fast the
    // host runs it; one that polls a port for many more blocks than that runs to its end.
    options.quietBlocks = 10000;
    pcemu::RunResult result = Run({0xEB, 0xFE}); // jmp $
    EXPECT_EQ(result.ending, pcemu::Ending::TimedOut) << result.message;
    result = Run({
        0xB9, 0x50, 0xC3,             // mov cx,50000
        0xE4, 0x66,                   // in al,0x66
        0xE2, 0xFC,                   // loop back to the in
        0xB8, 0x07, 0x4C, 0xCD, 0x21, // exit 7
    });
    EXPECT_EQ(result.ending, pcemu::Ending::Exited) << result.message;
    EXPECT_EQ(result.exitStatus, 7);
    // The wall clock, when asked for, bounds a run as well.
    options.quietBlocks = ~0ull;
    options.wallSeconds = 0.3;
    result = Run({0xEB, 0xFE});
    EXPECT_EQ(result.ending, pcemu::Ending::TimedOut) << result.message;
    options.wallSeconds = 0;

    std::vector<uint8_t> readKey = {
        0x30, 0xE4,             // xor ah,ah
        0xCD, 0x16,             // int 16h
        0xB4, 0x4C, 0xCD, 0x21, // exit al
    };
    board.keys = {0x1C0D};
    result = Run(readKey);
    EXPECT_EQ(result.ending, pcemu::Ending::Exited);
    EXPECT_EQ(result.exitStatus, 0x0D);
    result = Run(readKey); // the script is used up
    EXPECT_EQ(result.ending, pcemu::Ending::OutOfKeys) << result.message;
}

TEST_F(PcemuTest, FilesLiveInTheHostDirectory) {
    std::vector<uint8_t> code = {
        0xB4, 0x3C, 0x31, 0xC9, 0xBA, 0x2C, 0x01, 0xCD, 0x21,       // create "Out.BIN"
        0x72, 0x1C,                                                 // jc fail
        0x89, 0xC3,                                                 // mov bx,ax
        0xB4, 0x40, 0xB9, 0x03, 0x00, 0xBA, 0x34, 0x01, 0xCD, 0x21, // write "abc"
        0xB4, 0x3E, 0xCD, 0x21,                                     // close
        0xB8, 0x00, 0x3D, 0xBA, 0x37, 0x01, 0xCD, 0x21,             // open "NONE.BIN": error 2
        0xB4, 0x4C, 0xCD, 0x21,                                     // exit al
        0xB8, 0xFF, 0x4C, 0xCD, 0x21,                               // fail: exit 0xFF
        'O',  'u',  't',  '.',  'B',  'I',  'N',  0,    'a',  'b',
        'c',  'N',  'O',  'N',  'E',  '.',  'B',  'I',  'N',  0,
    };
    pcemu::RunResult result = Run(code);
    EXPECT_EQ(result.ending, pcemu::Ending::Exited) << result.message;
    EXPECT_EQ(result.exitStatus, 2); // DOS "file not found"
    EXPECT_EQ(HostFile("Out.BIN"), "abc");

    // DOS names match without regard to case: the second run truncates the same host file.
    code[0x2C] = 'o';
    code[0x2D] = 'U';
    code[0x34] = 'x';
    result = Run(code);
    EXPECT_EQ(HostFile("Out.BIN"), "xbc");
}

TEST_F(PcemuTest, MemoryBlocksComeFromAboveTheShrunkProgram) {
    // Shrinks the program to 64 KB, takes 0x800 paragraphs, then asks for too much and exits
    // with the high byte of the largest block DOS offers instead.
    std::vector<uint8_t> code = {
        0xB4, 0x4A, 0xBB, 0x00, 0x10, 0xCD, 0x21, // resize own block to 0x1000 paragraphs
        0xB4, 0x48, 0xBB, 0x00, 0x08, 0xCD, 0x21, // allocate 0x800 paragraphs
        0x72, 0x0F,                               // jc fail
        0xB4, 0x48, 0xBB, 0xFF, 0xFF, 0xCD, 0x21, // allocate 0xFFFF paragraphs
        0x73, 0x06,                               // jnc fail
        0x88, 0xF8,                               // mov al,bh
        0xB4, 0x4C, 0xCD, 0x21,                   // exit al
        0xB8, 0xFF, 0x4C, 0xCD, 0x21,             // fail: exit 0xFF
    };
    pcemu::RunResult result = Run(code);
    EXPECT_EQ(result.ending, pcemu::Ending::Exited) << result.message;
    // Program 1000h-1FFFh, a header paragraph, the block at 2001h-2800h, a header, then free
    // paragraphs up to A000h: 77FEh.
    EXPECT_EQ(result.exitStatus, 0x77);
    // Each request reaches the board with its bytes, as the host build's trace shows them.
    EXPECT_EQ(board.allocations, (std::vector<uint32_t>{0x8000, 0xFFFF0}));
}

TEST_F(PcemuTest, TextScreenIsVideoMemoryAtB800AndStandardOutputGoesThroughTheCursor) {
    std::vector<uint8_t> code = {
        0xB4, 0x02, 0x30, 0xFF, 0xBA, 0x03, 0x02, 0xCD, 0x10, // cursor to row 2, column 3
        0xB8, 0x00, 0xB8, 0x8E, 0xC0,                         // es = B800h
        0x26, 0xC7, 0x06, 0x00, 0x00, 0x41, 0x4E,             // es:[0] = 'A' in 4Eh
        0x1E, 0x07,                                           // es = ds
        0xB4, 0x40, 0xBB, 0x01, 0x00, 0xB9, 0x04, 0x00, 0xBA, 0x30, 0x01, 0xCD, 0x21, // "XY\r\n"
        0xB4, 0x03, 0x30, 0xFF, 0xCD, 0x10, // read the cursor
        0x88, 0xF0, 0xB4, 0x4C, 0xCD, 0x21, // exit with its row
        'X',  'Y',  '\r', '\n',
    };
    pcemu::RunResult result = Run(code);
    ASSERT_EQ(result.ending, pcemu::Ending::Exited) << result.message;
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(board.output, "XY\r\n");
    std::vector<pcemu::Cell> screen = pc->Screen();
    EXPECT_EQ(screen[0].character, 'A');
    EXPECT_EQ(screen[0].attribute, 0x4E);
    EXPECT_EQ(screen[2 * 80 + 3].character, 'X');
    EXPECT_EQ(screen[2 * 80 + 4].character, 'Y');
    EXPECT_EQ(screen[2 * 80 + 4].attribute, 0x07); // the teletype keeps the cell's colours
    EXPECT_EQ(screen[2 * 80 + 5].character, ' ');
    uint8_t column = 0, row = 0;
    pc->Cursor(&column, &row);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(row, 4);
}

} // namespace
