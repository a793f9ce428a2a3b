// pcemu: runs a DOS .COM (the shipped tarvik15.com) on an emulated PC whose EC, 8042, 8259 and
// PCI ports are the simulated notebook's. The machine options, the outputs after the run and
// the exit status are those of `tarvik-sim dos` (sim/run/options.h): only the program differs, and
// the messages and the summary line begin with "pcemu:".
//
//   pcemu [--time-limit SECONDS] [--trace-services] [tarvik-sim dos options] -- FILE.COM ARGS...
//
// A run is bounded by the notebook's budgets (virtual time, port accesses, key reads) and by the
// translation blocks the program may run without touching the notebook; --time-limit adds a
// bound in wall-clock time.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/run/run.h"
#include "sim/run/options.h"
#include "tools/pcemu/sim_board.h"

namespace {

const char kUsage[] =
    "usage: pcemu [--time-limit SECONDS] [--trace-services] [tarvik-sim dos options] -- "
    "FILE.COM ARGS...\n"
    "  --time-limit S     a wall-clock bound of the emulated run as well (default none)\n"
    "  --trace-services   every DOS and BIOS call on standard error\n"
    "The other options describe the notebook and the outputs, as for tarvik-sim dos.\n"
    "exit status: the program's exit code; 0 when the machine went off, cold-booted or was\n"
    "  reset under it; 123 when the program ended well but the EC cannot start from the\n"
    "  flash it was left with (the notebook would not come back on); 125 when the run ended\n"
    "  without an exit code (budget, --time-limit, a .COM it cannot load, a service or\n"
    "  instruction the PC does not have); 64 for pcemu's own errors (a wrong option, an\n"
    "  output it cannot write)\n";

} // namespace

int main(int argc, char** argv) {
    pcemu::PcOptions options;
    std::vector<std::string> simArgs;
    int i = 1;
    for (; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--") {
            i++;
            break;
        }
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--time-limit" && i + 1 < argc) {
            options.wallSeconds = std::atof(argv[++i]);
            if (options.wallSeconds <= 0) {
                std::fprintf(stderr, "pcemu: --time-limit takes seconds\n");
                return kSimExitToolError;
            }
            continue;
        }
        if (arg == "--trace-services") {
            options.traceServices = true;
            continue;
        }
        simArgs.push_back(arg);
    }
    if (i >= argc) {
        std::fprintf(stderr, "pcemu: no .COM file after --\n%s", kUsage);
        return kSimExitToolError;
    }
    pcemu::SetComToRun(argv[i++], options);
    simArgs.push_back("--");
    for (; i < argc; i++) {
        simArgs.push_back(argv[i]);
    }
    SimMachine m;
    SimRunOutputs outputs;
    outputs.tool = "pcemu";
    std::vector<std::string> args = {"tarvik15"};
    std::string error;
    if (SimParseOptions(simArgs, m.config, outputs, &args, &error) != SimOptionsOk) {
        SimToolError(error, "pcemu"); // --help never gets here: it is this tool's own
        return kSimExitToolError;
    }
    int code = SimRunDos(m, args);
    return SimFinishRun(m, true, code, outputs);
}
