// tarvik-sim uefi|dos [options] -- ARGS...
// Runs tarvik64 or tarvik15 (host build) on the simulated notebook and exits with the
// program's exit code. See docs/tarvik-sim.md; the options are sim/run/options.h's.
#include <cstdio>
#include <string>
#include <vector>

#include "sim/run/run.h"
#include "sim/run/options.h"

namespace {

void ShowUsage(std::FILE* to) {
    std::fputs("usage: tarvik-sim uefi|dos [options] -- ARGS...\n", to);
    std::fputs(kSimOptionsUsage, to);
}

} // namespace

int main(int argc, char** argv) {
    std::string program = argc >= 2 ? argv[1] : "";
    if (program == "--help" || program == "-h") {
        ShowUsage(stdout);
        return 0;
    }
    if (program != "uefi" && program != "dos") {
        ShowUsage(stderr);
        return kSimExitToolError;
    }
    bool dos = program == "dos";
    SimMachine m;
    SimRunOutputs outputs;
    std::vector<std::string> args = {dos ? "tarvik15" : "tarvik64"};
    std::string error;
    switch (SimParseOptions(std::vector<std::string>(argv + 2, argv + argc), m.config, outputs,
                            &args, &error)) {
    case SimOptionsOk:
        break;
    case SimOptionsHelp:
        ShowUsage(stdout);
        return 0;
    case SimOptionsBad:
        SimToolError(error);
        return kSimExitToolError;
    }
    int code = dos ? SimRunDos(m, args) : SimRunUefi(m, args);
    return SimFinishRun(m, dos, code, outputs);
}
