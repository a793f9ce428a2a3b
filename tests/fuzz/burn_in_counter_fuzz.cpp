// tarvik64's burn-in counter on arbitrary counter files, with the file faults the volume can
// have: a count of at most ten decimal digits goes up by one with its leading zeros kept, and
// anything else is left exactly as it was and not counted. Whatever happens, the file holds the
// old or the new count, and nothing stays open or allocated.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "tests/fuzz/fuzz_support.h"
#include "uefi/updater/burn_in.h"
#include "uefi/updater/power.h"

namespace {

const std::string& Directory() {
    static std::string dir = [] {
        std::string made = FuzzScratchDirectory();
        std::string boot = made + "/EFI";
        mkdir(boot.c_str(), 0700);
        boot += "/BOOT";
        mkdir(boot.c_str(), 0700);
        return made;
    }();
    return dir;
}

std::string CounterPath() {
    return Directory() + "/EFI/BOOT/FlashTimes.TXT";
}

int Body(void*) {
    tarvik64::gFlashCount = 0;
    tarvik64::CountFlashTimes();
    return 0;
}

// The count after this one, or "" when the text is no count of at most ten digits or the next
// one would need eleven.
std::string Next(const std::string& text) {
    if (text.size() > tarvik64::kFlashCountDigits) {
        return "";
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return "";
        }
    }
    std::string next = text;
    size_t i = next.size();
    while (i > 0 && next[i - 1] == '9') {
        next[--i] = '0';
    }
    if (i > 0) {
        next[i - 1]++;
    } else {
        next.insert(next.begin(), '1');
    }
    return next.size() > tarvik64::kFlashCountDigits ? "" : next;
}

uint64_t Value(const std::string& count) {
    uint64_t value = 0;
    for (char c : count) {
        value = value * 10 + (uint64_t)(c - '0');
    }
    return value;
}

} // namespace

// Byte 0: bit 0 no counter file, bits 1-4 the volume's read, write, info and close faults;
// the rest is the file's text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in(data, size);
    uint8_t flags = in.Byte();
    std::vector<uint8_t> rest = in.Rest();
    std::string text(rest.begin(), rest.end());
    unlink(CounterPath().c_str());
    bool present = (flags & 0x01) == 0;
    if (present) {
        std::ofstream out(CounterPath(), std::ios::binary | std::ios::trunc);
        out.write(text.data(), (std::streamsize)text.size());
    }

    static SimMachine m;
    m.uefiOutput.clear();
    m.trace.clear();
    m.config.volumes.clear();
    SimVolume volume{Directory(), {}};
    volume.faults.read = (flags & 0x02) != 0;
    volume.faults.write = (flags & 0x04) != 0;
    volume.faults.getInfo = (flags & 0x08) != 0;
    volume.faults.close = (flags & 0x10) != 0;
    m.config.volumes.push_back(volume);
    FuzzRun(m, Body, nullptr);
    FuzzCheck(m.run.filesLeftOpen == 0 && m.run.blocksLeftAllocated == 0,
              "a file or a pool left behind");

    std::ifstream back(CounterPath(), std::ios::binary);
    std::string after((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
    std::string next = present ? Next(text) : "";
    if (!present) {
        FuzzCheck(!back.is_open(), "a counter file made up");
        FuzzCheck(tarvik64::gFlashCount == 0, "a run counted without a file");
    } else if (next.empty()) {
        FuzzCheck(after == text, "a text that is no count was changed");
        FuzzCheck(tarvik64::gFlashCount == 0, "a text that is no count was counted");
    } else {
        FuzzCheck(after == text || after == next, "the counter file holds neither count");
        FuzzCheck(tarvik64::gFlashCount == 0 || tarvik64::gFlashCount == Value(next),
                  "the count is not the file's plus one");
        if (flags == 0) {
            FuzzCheck(after == next && tarvik64::gFlashCount == Value(next),
                      "a sound volume, yet not counted");
        }
    }
    return 0;
}
