// tarvik64's command line as the UEFI Shell hands it over: the input is the line after the
// program name, cut into arguments as the shell cuts it, then parsed. The option record and the
// port pair must stay within their value ranges.
#include "tests/fuzz/fuzz_support.h"
#include "uefi/ecflash/ec_port.h"
#include "uefi/updater/options.h"

namespace {

struct Case {
    std::vector<std::u16string> args;
    int result;
};

int Body(void* context) {
    Case& c = *static_cast<Case*>(context);
    std::vector<std::u16string> storage = c.args;
    std::vector<char16_t*> argv;
    for (auto& s : storage) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    // As the start-up leaves them before the options are read.
    tarvik64::gOptions = tarvik64::UpdateOptions{};
    tarvik64::SelectPortPair(1);
    tarvik64::gOptions.romSizeCode = 1;
    c.result = tarvik64::ParseOptions((uint64_t)c.args.size(), argv.data());
    return 0;
}

} // namespace

// The input is the line as UTF-16LE (an odd last byte stands for a character of its own).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string line;
    for (size_t i = 0; i < size; i += 2) {
        uint16_t c = data[i];
        if (i + 1 < size) {
            c = (uint16_t)(c | data[i + 1] << 8);
        }
        line.push_back((char16_t)c);
    }
    Case c;
    c.args = FuzzShellArguments(line);
    SimMachine m;
    FuzzRun(m, Body, &c);

    const tarvik64::UpdateOptions& o = tarvik64::gOptions;
    FuzzCheck(c.result == 0 || c.result == 1, "parse result");
    FuzzCheck(o.powerAction <= tarvik64::WatchdogReset, "power action");
    FuzzCheck(o.autoloadMode <= tarvik64::AutoloadOff, "autoload mode");
    FuzzCheck(o.countdownSeconds <= 9, "countdown");
    FuzzCheck(o.romSizeCode >= 1 && o.romSizeCode <= 4, "rom size code");
    const tarvik64::EcPortPair& p = tarvik64::gEcPortPair;
    FuzzCheck((p.commandPort == 0x64 && p.dataPort == 0x60) ||
                  (p.commandPort == 0x66 && p.dataPort == 0x62) ||
                  (p.commandPort == 0x6C && p.dataPort == 0x68) ||
                  (p.commandPort == 0x6E && p.dataPort == 0x6A),
              "port pair");
    return 0;
}
