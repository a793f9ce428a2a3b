// tarvik15's command line as DOS hands it over: the input is the command tail, cut into
// arguments as the start-up code cuts it, then parsed. The option record must stay within its
// value ranges and its two texts within their fields.
#include <cstring>

#include "dos/updater/options.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Case {
    std::vector<std::string> args;
    tarvik15::ParseResult result;
};

int Body(void* context) {
    Case& c = *static_cast<Case*>(context);
    std::vector<std::vector<char>> storage;
    std::vector<char*> argv;
    for (const std::string& a : c.args) {
        storage.emplace_back(a.begin(), a.end());
        storage.back().push_back('\0');
    }
    for (auto& s : storage) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    c.result = tarvik15::ParseOptions((int)c.args.size(), argv.data());
    return 0;
}

bool Terminated(const char* field, size_t capacity) {
    return std::memchr(field, '\0', capacity) != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Case c;
    c.args = FuzzDosArguments(std::string((const char*)data, size));
    SimMachine m;
    FuzzRun(m, Body, &c);

    const tarvik15::UpdateOptions& o = tarvik15::gOptions;
    FuzzCheck(c.result == tarvik15::OptionsBad || c.result == tarvik15::OptionsValid ||
                  c.result == tarvik15::OptionsHelpShown,
              "parse result");
    FuzzCheck(c.args.size() >= 2 || c.result == tarvik15::OptionsBad, "no file, yet accepted");
    FuzzCheck(Terminated(o.imageFileName, sizeof o.imageFileName), "file name unterminated");
    FuzzCheck(Terminated(o.toolCommand, sizeof o.toolCommand), "tool command unterminated");
    FuzzCheck(o.powerAction <= tarvik15::Stay, "power action");
    FuzzCheck(o.countdownSeconds <= 9, "countdown");
    FuzzCheck(o.autoloadMode <= tarvik15::AutoloadOff, "autoload mode");
    FuzzCheck(o.romSizeCode == tarvik15::RomSize64K || o.romSizeCode == tarvik15::RomSize128K,
              "rom size code");
    if (c.args.size() >= 2) {
        FuzzCheck(std::strncmp(o.imageFileName, c.args[1].c_str(), tarvik15::kOptionTextLength) ==
                      0,
                  "the file name shown is not the start of argument 1");
    }
    // A tool command is kept only whole: a cut one would run another program.
    if (o.toolCommand[0] != '\0') {
        FuzzCheck(c.args.size() >= 3 && c.args[2] == o.toolCommand, "the tool command was cut");
    }
    return 0;
}
