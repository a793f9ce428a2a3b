// The simulated notebook on a command line: the machine options of docs/tarvik-sim.md (--volume,
// --ec-project, --flash-size, --fault, ...) read into a SimConfig, and the files a run is to
// leave behind (--flash-out, --trace, --screen). tarvik-sim, pcemu and simec-state all describe
// the notebook this way, so a rehearsal, an emulated run of the shipped tarvik15.com and a QEMU
// run of tarvik64-simec.efi start from the same machine.
//
//     SimMachine m;
//     SimRunOutputs outputs;
//     std::vector<std::string> args = {"tarvik64"};
//     std::string error;
//     if (SimParseOptions(words, m.config, outputs, &args, &error) != SimOptionsOk) ...
//     int code = SimRunUefi(m, args);
//     return SimFinishRun(m, false, code, outputs);
//
// The messages and the summary line name the tool that prints them (SimRunOutputs::tool).
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "sim/board/machine.h"

// The files a run writes after the program, as the options named them ("" for none).
struct SimRunOutputs {
    std::string flashOut;     // --flash-out: the flash contents after the run
    std::string trace;        // --trace: every port access, one line each
    bool traceEvents = false; // --trace-events: the EC's and the machine's events as well
    std::string screen;       // --screen: the DOS screen dump, or the UEFI console transcript
    bool showScreen = false;  // --show-screen: the final screen in colour on standard error
    std::string state;        // --state: the machine's state after the run (SimRunState)
    std::string picture;      // --picture: the final screen as an SVG (sim/run/picture.h)
    // --picture-at MOMENT FILE: the screen at config.screenMoments[i] goes to momentPictures[i].
    std::vector<std::string> momentPictures;
    const char* tool = "tarvik-sim"; // the name the messages and the summary line begin with
};

// The exit statuses a run tool adds to the programs' own (which are all below 8).
enum : int {
    kSimExitToolError = 64,      // a wrong option, an input or output file the tool cannot use
    kSimExitEcCannotStart = 123, // the program ended well, but the EC cannot start from the flash
    kSimExitNoCode = 125,        // the run ended without an exit code
};

enum SimOptionsResult {
    SimOptionsOk,
    SimOptionsHelp, // --help or -h among the options: the caller shows its usage, status 0
    SimOptionsBad,  // *error says why (status kSimExitToolError)
};

// The option lines of tarvik-sim's usage, one or two lines per option.
extern const char kSimOptionsUsage[];

// Reads the machine options in `words` up to "--" into `config` (already holding the defaults)
// and `outputs`, and appends the words after "--" to `programArgs`. Then completes the
// configuration as tarvik-sim runs it: the current directory as the only volume (and FS0:\ as
// the shell's directory) when no --volume came, the faults applied once every volume is known,
// the --flash-in contents loaded (a file larger than the part is refused), and no trace kept
// when no --trace asks for one.
SimOptionsResult SimParseOptions(const std::vector<std::string>& words, SimConfig& config,
                                 SimRunOutputs& outputs, std::vector<std::string>* programArgs,
                                 std::string* error);

// The bytes the EC answers to 0x93 (without the '$') for a version given as --ec-version takes
// it: as both programs show it ("1.02.07", "1." before the EC's answer) or as the EC answers it
// ("02.07").
std::string SimEcVersionReply(const std::string& version);

// Parses YYYY-MM-DDTHH:MM:SS, a real date from 1980 to 2099 (what the DOS clock can show).
bool SimParseDate(const std::string& text, SimDate* date);
// Parses a --picture-at moment: ports=N, time=SECONDS (virtual, from the run's start; a
// decimal fraction allowed) or text=TEXT.
bool SimParseMoment(const std::string& text, SimScreenMoment* moment);
// Parses one --fault NAME[=VALUE] knob into the config; false (and *error) if it is not one.
bool SimApplyFault(SimConfig& config, const std::string& nameValue, std::string* error);

// The machine after a run as "name value" pairs, one per line in the --state file: how the run
// ended, the EC's fate and state (flash mode, dead), what was left open or allocated, the BIOS
// cursor, the 8259 masks, the 8042's interface, keyboard and mouse, the time taken, the bytes
// written to the 8042 ("kbc-stream", SimEcStream of 0x64) and a digest of those written to
// 0x62/0x66. A run of the shipped binary on the emulated PC and one of the host build are
// judged and compared by these lines.
std::vector<std::pair<std::string, std::string>> SimRunState(const SimMachine& m);

// "<tool>: <message>" on standard error.
void SimToolError(const std::string& message, const char* tool = "tarvik-sim");

// After the run of tarvik15 (dos) or tarvik64 whose result was `code`: what the program showed
// on standard output (DOS: its standard output; UEFI: the console, as a serial console would
// show it), the files of `outputs`, with --show-screen the final DOS screen or the UEFI console
// in colour (sim/run/render.h) on standard error, then the summary line on standard error; before
// them a line of its own when the EC cannot start from the flash the run left. Answers the tool's
// exit status: the program's exit code (low 8 bits); 0 when the machine went off, cold-booted or
// was reset under it; kSimExitNoCode when the run ended otherwise; kSimExitEcCannotStart in place
// of a 0 when the EC is dead or will not start from its flash; kSimExitToolError when an output
// could not be written.
int SimFinishRun(const SimMachine& m, bool dos, int code, const SimRunOutputs& outputs);
