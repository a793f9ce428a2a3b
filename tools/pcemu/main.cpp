// pcemu: runs the shipped tarvik15.com on an emulated PC whose ports lead to the simulated
// notebook, with the machine options of `tarvik-sim dos`, and exits with the program's exit
// status.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "tools/pcemu/machine_options.h"
#include "tools/pcemu/sim_board.h"

namespace {

const char kUsage[] =
    "usage: pcemu [machine options] [--time-limit SECONDS] [--trace-services] -- FILE.COM "
    "ARGS...\n"
    "Runs a DOS .COM on an emulated PC (Unicorn) whose EC, 8042, 8259 and PCI ports are the\n"
    "simulated notebook's, with the machine options of tarvik-sim dos:\n";

} // namespace

int main(int argc, char** argv) {
    SimMachine m;
    pcemu::PcOptions options;
    pcemu::MachineOutputs outputs;
    std::vector<std::string> rest;
    std::string error;
    int i = 1;
    for (; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--") {
            i++;
            break;
        }
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            pcemu::PrintMachineOptions(stdout);
            return 0;
        }
        if (arg == "--time-limit" && i + 1 < argc) {
            options.wallSeconds = std::atof(argv[++i]);
            continue;
        }
        if (arg == "--trace-services") {
            options.traceServices = true;
            continue;
        }
        int used = pcemu::ParseMachineOption(argc - i, argv + i, &m.config, &outputs, &error);
        if (used <= 0) {
            std::fprintf(stderr, "pcemu: %s\n%s",
                         used < 0 ? error.c_str() : ("unknown option " + arg).c_str(), kUsage);
            return 2;
        }
        i += used - 1;
    }
    if (i >= argc) {
        std::fprintf(stderr, "pcemu: no .COM file given\n%s", kUsage);
        return 2;
    }
    std::string com = argv[i++];
    std::vector<std::string> args = {"tarvik15"};
    for (; i < argc; i++) {
        args.push_back(argv[i]);
    }
    if (m.config.volumes.empty()) {
        m.config.volumes.push_back({".", {}});
    }
    options.directory = m.config.volumes[0].hostDirectory;

    int status = pcemu::RunComOnMachine(m, com, args, options);
    if (!pcemu::WriteMachineOutputs(m, outputs, &error)) {
        std::fprintf(stderr, "pcemu: %s\n", error.c_str());
        return 2;
    }
    return pcemu::ExitStatusOf(m, status);
}
