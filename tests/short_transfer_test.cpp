// A volume whose transfers stop part-way: each read or write moves at most half of what was
// asked. A program must read on until it has the whole image (a missing tail would be flashed
// as 0xFF and verified as such), and must not take a short write for a saved file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

// Firmware-like bytes that the default notebook's EC accepts and can start from.
std::vector<uint8_t> Image() {
    std::vector<uint8_t> image(65536);
    uint32_t x = 99;
    for (uint8_t& b : image) {
        x = x * 1103515245u + 12345u;
        b = (uint8_t)(x >> 16);
    }
    const std::string markers[] = {"PRJ:NB15A$", "VER:1.02.08$"};
    size_t at = 0x200;
    for (const std::string& text : markers) {
        std::copy(text.begin(), text.end(), image.begin() + (long)at);
        at += 0x100;
    }
    return image;
}

TEST(ShortTransfers, BothProgramsLoadTheWholeImage) {
    const std::vector<uint8_t> image = Image();
    const struct {
        const char* program;
        std::string path;
        std::vector<std::string> args;
    } cases[] = {
        {"tarvik15", "NEW.BIN", {"tarvik15", "NEW.BIN", "/p"}},
        {"tarvik64", "EFI/TOOLS/NEW.BIN", {"tarvik64", "NEW.BIN", "/y", "/p"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        SimMachine m;
        TempDir dir;
        dir.Write(c.path, image);
        m.config.volumes.push_back({dir.path, {}});
        m.config.volumes[0].faults.shortRead = true;
        m.config.cwd = "FS0:\\EFI\\TOOLS";
        bool dos = std::string(c.program) == "tarvik15";
        int rc = dos ? RunDos(m, c.args) : RunUefi(m, c.args);
        EXPECT_EQ(SimEndReturned, m.run.end) << m.run.failure;
        EXPECT_EQ(0, rc);
        EXPECT_TRUE(m.flash == image);
    }
}

TEST(ShortTransfers, ReadOutThatIsNotWrittenWholeIsAFailure) {
    {
        SimMachine m;
        TempDir dir;
        dir.Write("NEW.BIN", Image());
        m.config.volumes.push_back({dir.path, {}});
        m.config.volumes[0].faults.shortWrite = true;
        EXPECT_EQ(3, RunDos(m, {"tarvik15", "NEW.BIN", "/r", "/p"}));
        EXPECT_NE(std::string::npos,
                  DosRow(m, 13).find("Can not write ECRom.bin, the file is incomplete !"));
    }
    {
        SimMachine m;
        TempDir dir;
        m.config.volumes.push_back({dir.path, {}});
        m.config.volumes[0].faults.shortWrite = true;
        m.config.cwd = "FS0:\\";
        RunUefi(m, {"tarvik64", "X", "/r"});
        EXPECT_EQ(SimEndReturned, m.run.end) << m.run.failure;
        EXPECT_NE(std::string::npos, UefiText(m).find("Can't write data to file: "));
    }
}

} // namespace
