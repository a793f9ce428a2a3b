// tarvik64's file names built from the shell's current directory: the image path and the dated
// name of the read-out. Whatever the directory, a name that fits is the one expected, and one
// that does not is refused instead of cut.
#include <cstdio>

#include "tests/fuzz/fuzz_support.h"
#include "uefi/updater/rom_dump.h"
#include "uefi/updater/startup.h"

namespace {

// The directory from its first backslash on; the volume root without one.
std::u16string FromRoot(const std::u16string* directory) {
    if (directory != nullptr) {
        size_t at = directory->find(u'\\');
        if (at != std::u16string::npos) {
            return directory->substr(at);
        }
    }
    return u"\\";
}

std::u16string Joined(const std::u16string& directory, const std::u16string& name) {
    return directory == u"\\" ? directory + name : directory + u"\\" + name;
}

void CheckBuilt(bool built, const char16_t* result, const std::u16string& expected,
                const char* what) {
    if (expected.size() < tarvik64::kImagePathChars) {
        FuzzCheck(built, what);
        FuzzCheck(std::u16string(result) == expected, what);
    } else {
        FuzzCheck(!built, what);
    }
}

} // namespace

// Byte 0: bit 0 set for no current directory, bits 1-7 where the directory ends and the image
// file name begins (times 16 characters); bytes 1-4 the month, day, hour and minute (taken into
// their ranges); the rest is UTF-16LE text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in(data, size);
    uint8_t flags = in.Byte();
    UefiTime now = {};
    now.year = 2026;
    now.month = (uint8_t)(1 + in.Byte() % 12);
    now.day = (uint8_t)(1 + in.Byte() % 31);
    now.hour = (uint8_t)(in.Byte() % 24);
    now.minute = (uint8_t)(in.Byte() % 60);
    std::u16string text;
    while (!in.Done()) {
        char16_t c = (char16_t)in.Word();
        if (c != 0) {
            text.push_back(c);
        }
    }
    size_t split = (size_t)(flags >> 1) * 16;
    if (split > text.size()) {
        split = text.size();
    }
    std::u16string directory = text.substr(0, split);
    std::u16string fileName = text.substr(split);
    const std::u16string* cwd = (flags & 1) ? nullptr : &directory;

    static char16_t path[tarvik64::kImagePathChars];
    bool built = tarvik64::BuildImagePath(path, cwd ? cwd->c_str() : nullptr, fileName.c_str());
    CheckBuilt(built, path, Joined(FromRoot(cwd), fileName), "the image path");

    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d%02d%02d%02d", now.month, now.day, now.hour,
                  now.minute);
    std::u16string dumpName = u"ECRom";
    for (const char* p = digits; *p != '\0'; p++) {
        dumpName.push_back((char16_t)*p);
    }
    dumpName += u".bin";
    static char16_t name[tarvik64::kImagePathChars];
    built = tarvik64::BuildRomDumpName(name, cwd ? cwd->c_str() : nullptr, now);
    CheckBuilt(built, name, Joined(FromRoot(cwd), dumpName), "the read-out's name");
    return 0;
}
