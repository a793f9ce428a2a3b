// The two programs' entries as runs on the simulated notebook: their arguments as the DOS
// program and the UEFI shell hand them over.
#include <string>
#include <vector>

#include "platform/dos_entry.h"
#include "platform/uefi_entry.h"
#include "sim/run/run.h"
#include "sim/run/run_private.h"

namespace {

struct ArgsDos {
    std::vector<std::vector<char>> storage;
    std::vector<char*> argv;
};

int RunDosBody(void* context) {
    ArgsDos* a = static_cast<ArgsDos*>(context);
    return DosProgramMain((int)a->storage.size(), a->argv.data());
}

struct ArgsUefi {
    std::vector<std::u16string> storage;
    std::vector<char16_t*> argv;
};

int RunUefiBody(void* context) {
    ArgsUefi* a = static_cast<ArgsUefi*>(context);
    return ShellAppMain((uint64_t)a->storage.size(), a->argv.data());
}

} // namespace

int SimRunDos(SimMachine& m, const std::vector<std::string>& args) {
    ArgsDos a;
    for (const std::string& s : args) {
        a.storage.emplace_back(s.begin(), s.end());
        a.storage.back().push_back('\0');
    }
    for (auto& s : a.storage) {
        a.argv.push_back(s.data());
    }
    a.argv.push_back(nullptr);
    return SimRunProgram(m, RunDosBody, &a, true);
}

int SimRunUefi(SimMachine& m, const std::vector<std::string>& args) {
    ArgsUefi a;
    for (const std::string& s : args) {
        a.storage.push_back(SimUtf16(s));
    }
    for (auto& s : a.storage) {
        a.argv.push_back(s.data());
    }
    a.argv.push_back(nullptr);
    return SimRunProgram(m, RunUefiBody, &a, false);
}
