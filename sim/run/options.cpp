// The machine options of the simulated notebook and the outputs of a run, as tarvik-sim reads
// and writes them (docs/tarvik-sim.md).
#include "sim/run/options.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "sim/board/knobs.h"
#include "sim/run/picture.h"
#include "sim/run/render.h"

// Turns a command line into a machine config plus a list of output files, and after the run turns
// the finished machine into those files, a summary and an exit status. SimParseOptions walks the
// words up to "--", passing an option's value through the knob table and then four groups of
// options until one takes it; CompleteOptions then settles what depends on several options at
// once. OptionsRead carries the shared state between these steps. SimFinishRun works from the
// finished machine and the same outputs, and relies on moment pictures and screen moments having
// been stored in the same order.
const char kSimOptionsUsage[] =
    "  --volume DIR          a volume (FS0:, FS1:, ... in order; DOS: the first is the\n"
    "                        current directory); default: the current directory\n"
    "  --cwd PATH            the UEFI shell's current directory (default FS0:\\, the\n"
    "                        first volume's top; \"\" for none)\n"
    "  --ec-project TEXT     the EC's project name (answered as TEXT$)\n"
    "  --ec-version TEXT     the EC's version as the screens show it, 1.02.07, or as the\n"
    "                        EC answers it, 02.07 (answered as 02.07$ either way)\n"
    "  --ec-project-raw TEXT / --ec-version-raw TEXT   exact reply bytes (\\xHH escapes)\n"
    "  --chip-id HEX         EC RAM 0xDE (default 87)\n"
    "  --flash-size KB       64, 128, 192 or 256 (default 64)\n"
    "  --ac on|off           AC adapter (default on)\n"
    "  --f0-reply N|none     reply to 0xF0 (default 0)\n"
    "  --ec-replies keep|drop   unread reply bytes kept until read (default), or dropped\n"
    "                        by the next command\n"
    "  --part-id HEX...      reply to 0x04, e.g. 1f,44,04,01\n"
    "  --flash-in FILE       initial flash contents (default erased)\n"
    "  --flash-out FILE      flash contents after the run\n"
    "  --keys TEXT           keys typed at prompts (\\r Enter, \\e Escape, \\xHH)\n"
    "  --fault NAME[=VALUE]  a fault knob (repeatable; see docs/tarvik-sim.md)\n"
    "  --date YYYY-MM-DDTHH:MM:SS   the clock at the start\n"
    "  --port-cost US        virtual microseconds per port access (default 1)\n"
    "  --part-timing P       the part's erase and page program times: typical (the\n"
    "                        default), max or 2max (twice the maximum); the knobs below\n"
    "                        given after it override it\n"
// The timing options' lines, from the knobs' table.
#define SIM_KNOB(name, kind, field, ec, most, takes, form, middle, last, usage) usage
#include "sim/board/knobs.def"
#undef SIM_KNOB
    "  --max-ports N         port access budget of the run\n"
    "  --max-seconds S       virtual time budget of the run\n"
    "  --trace FILE          every port access as 'R|W PORT VALUE' in hex\n"
    "  --trace-events        also EC and host events, as '# ...' lines\n"
    "  --screen FILE         DOS: 25 rows of text then 25 rows of attributes in hex;\n"
    "                        UEFI: the console transcript\n"
    "  --show-screen         draw the final DOS screen or the UEFI console (with what\n"
    "                        scrolled off) in colour on standard error\n"
    "  --state FILE          the machine after the run as 'name value' lines\n"
    "  --picture FILE        the final DOS screen or UEFI console as an SVG picture\n"
    "  --picture-at MOMENT FILE   the screen as an SVG at a moment of the run (repeatable):\n"
    "                        ports=N after the N-th port access, time=S at S virtual\n"
    "                        seconds, text=TEXT when a row first shows TEXT\n"
    "exit status: the program's exit code; 0 when the machine went off, cold-booted or was\n"
    "  reset under it; 123 when the program ended well but the EC cannot start from the\n"
    "  flash it was left with (the notebook would not come back on); 125 when the run ended\n"
    "  without an exit code (budget, a wait that never ends, a misused service); 64 for the\n"
    "  tool's own errors (a wrong option, an output it cannot write)\n";

namespace {

// Returns false so that a failed output can be reported and recorded in one statement, as in `ok =
// Fail(...)`.
bool Fail(const char* tool, const std::string& message) {
    SimToolError(message, tool);
    return false;
}

// Stores the message and yields the result to return, so a caller can refuse in a single return
// statement; Refused does the same for the option groups.
SimOptionsResult Bad(std::string* error, const std::string& message) {
    *error = message;
    return SimOptionsBad;
}

// Gives 0 to 15, or -1 for anything that is not a hex digit, so callers test for a negative result
// before using it: 'f' gives 5 + 10 = 15.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// C-like escapes: \r \n \t \e \\ \xHH.
bool Unescape(const std::string& in, std::string* out) {
    // The output is built up as the input is read, so after a false return it holds whatever came
    // before the bad escape.
    out->clear();
    for (size_t i = 0; i < in.size(); i++) {
        // A backslash that is the last character has nothing to escape and is kept as it stands.
        if (in[i] != '\\' || i + 1 >= in.size()) {
            out->push_back(in[i]);
            continue;
        }
        char c = in[++i];
        switch (c) {
        case 'r':
            out->push_back('\r');
            break;
        case 'n':
            out->push_back('\n');
            break;
        case 't':
            out->push_back('\t');
            break;
        case 'e':
            out->push_back('\x1b');
            break;
        case '\\':
            out->push_back('\\');
            break;
        case 'x': {
            // Both digits must be present: the bounds checks turn a missing one into -1, so "\x4"
            // at the end of the text is refused rather than read as a short value.
            int hi = i + 1 < in.size() ? HexDigit(in[i + 1]) : -1;
            int lo = i + 2 < in.size() ? HexDigit(in[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                return false;
            }
            // "\x1b" gives 1 * 16 + 11 = 27, the same byte as \e. The index then skips the two
            // digits, and the loop's own step moves past them.
            out->push_back((char)(hi * 16 + lo));
            i += 2;
            break;
        }
        default:
            // An unknown escape is an error, so a mistyped one is reported instead of being passed
            // on as text.
            return false;
        }
    }
    return true;
}

// Reads hex bytes with or without separators: "1f,44" and "1f44" both give 0x1F, 0x44. A single
// digit between separators is a byte of its own, so "1,2" gives 0x01, 0x02. Text without any digit
// is refused, as the result would be empty.
bool ParseHexBytes(const std::string& text, std::vector<uint8_t>* out) {
    out->clear();
    // The first digit of a byte waiting for its second, or -1 when none is waiting.
    int pending = -1;
    for (char c : text) {
        if (c == ',' || c == ' ' || c == ':') {
            // A separator closes a one-digit byte; after a full byte nothing is pending, so
            // repeated separators add nothing.
            if (pending >= 0) {
                out->push_back((uint8_t)pending);
                pending = -1;
            }
            continue;
        }
        int d = HexDigit(c);
        if (d < 0) {
            return false;
        }
        if (pending < 0) {
            pending = d;
        } else if (pending < 16 && out->size() < 255) {
            // Two digits make a byte; a third starts the next.
            out->push_back((uint8_t)(pending * 16 + d));
            pending = -1;
        }
    }
    // The text may end on a single digit, which no separator has closed.
    if (pending >= 0) {
        out->push_back((uint8_t)pending);
    }
    return !out->empty();
}

// The whole of `text` as a number, by strtoull's or strtoll's rules (base 0: 0x and 0 prefixes).
template <class T, class Convert>
bool ParseWhole(const std::string& text, Convert convert, int base, T* value) {
    // The conversion accepts an empty string as 0 and leaves `end` on the terminator, so the check
    // below would let it through.
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    T v = (T)convert(text.c_str(), &end, base);
    // Anything left after the number refuses the whole text: "12k" stops at the 'k'. The caller's
    // value is written only on success.
    if (*end != '\0') {
        return false;
    }
    *value = v;
    return true;
}

// With the default base 0, "0x10" is 16 and "010" is 8. Callers that want plain decimal pass 10,
// which reads "010" as 10 and refuses "0x10"; --chip-id passes 16, so its "87" means 0x87.
bool ParseUnsigned(const std::string& text, uint64_t* value, int base = 0) {
    return ParseWhole(text, std::strtoull, base, value);
}

// What the options have read so far, beyond the config and the outputs.
struct OptionsRead {
    SimConfig& config;
    SimRunOutputs& outputs;
    // A reference to the caller's list, like the two members above, so this struct must not
    // outlive the SimParseOptions call that makes it.
    const std::vector<std::string>& words;
    // ReadOption sets it and copies it back into its own index afterwards, which is how an option
    // that takes a second value moves the reading on.
    size_t at; // the option's value among `words`
    // Only the name is kept while reading: CompleteOptions loads the file once --flash-size is
    // final, whichever of the two came first.
    std::string flashIn;
    // Tells an explicit empty --cwd, which means no directory, from an absent one, which gets the
    // default.
    bool cwdGiven;
    std::vector<std::string> faults; // applied once every volume is known
};

// What each group of options below makes of an option: taken, refused (*error says why), or
// not one of the group's.
enum OptionRead { OptionTaken, OptionRefused, OptionNotOurs };

OptionRead Refused(std::string* error, const std::string& message) {
    *error = message;
    return OptionRefused;
}

// The EC's identity and replies.
OptionRead ReadEcOption(SimConfig& config, const std::string& opt, const std::string& v,
                        std::string* error) {
    // Shared by the numeric options below; each parses into it and checks the range before
    // narrowing it to the config's field.
    uint64_t n = 0;
    if (opt == "--ec-project") {
        // The "$" that ends the reply is added here, so the user leaves it out. The raw forms
        // below add nothing and must spell it out if it is wanted.
        config.ecProject = v + "$";
    } else if (opt == "--ec-version") {
        config.ecVersion = SimEcVersionReply(v) + "$";
    } else if (opt == "--ec-project-raw" || opt == "--ec-version-raw") {
        // Unescaped into a local first, so a bad escape leaves the config's reply as it was.
        std::string text;
        if (!Unescape(v, &text)) {
            return Refused(error, "bad escape in " + v);
        }
        (opt == "--ec-project-raw" ? config.ecProject : config.ecVersion) = text;
    } else if (opt == "--chip-id") {
        if (!ParseUnsigned(v, &n, 16) || n > 0xFF) {
            return Refused(error, "--chip-id takes a hex byte");
        }
        config.chipId = (uint8_t)n;
    } else if (opt == "--ec-replies") {
        if (v != "keep" && v != "drop") {
            return Refused(error, "--ec-replies takes keep or drop");
        }
        config.ecReplies = v == "keep" ? SimRepliesKeep : SimRepliesDrop;
    } else if (opt == "--f0-reply") {
        if (v == "none") {
            // -1 lies outside the 0 to 255 a byte can take, so "none" cannot be mistaken for a
            // reply.
            config.f0Reply = -1;
        } else if (ParseUnsigned(v, &n) && n <= 0xFF) {
            config.f0Reply = (int)n;
        } else {
            return Refused(error, "--f0-reply takes a byte or none");
        }
    } else if (opt == "--part-id") {
        if (!ParseHexBytes(v, &config.partId) || config.partId.size() > kSimEcPartIdMax) {
            return Refused(error, "--part-id takes up to 8 hex bytes");
        }
    } else {
        // Not an error yet: ReadValueOption goes on to the next group, and only when the last one
        // declines is the option unknown.
        return OptionNotOurs;
    }
    return OptionTaken;
}

// The notebook around the EC: volumes, flash, AC, keys, faults, clock and the part's timing
// profile (the timing knobs are sim/board/knobs.h's).
OptionRead ReadMachineOption(OptionsRead& r, const std::string& opt, const std::string& v,
                             std::string* error) {
    SimConfig& config = r.config;
    uint64_t n = 0;
    if (opt == "--volume") {
        // The order of the pushes is the order of the options, and that is what numbers the
        // volumes.
        config.volumes.push_back({v, {}});
    } else if (opt == "--cwd") {
        config.cwd = v;
        r.cwdGiven = true;
    } else if (opt == "--flash-size") {
        if (!ParseUnsigned(v, &n, 10) || (n != 64 && n != 128 && n != 192 && n != 256)) {
            return Refused(error, "--flash-size takes 64, 128, 192 or 256");
        }
        config.flashKb = (uint32_t)n;
    } else if (opt == "--ac") {
        if (v != "on" && v != "off") {
            return Refused(error, "--ac takes on or off");
        }
        config.acPresent = v == "on";
    } else if (opt == "--flash-in") {
        r.flashIn = v;
    } else if (opt == "--keys") {
        if (!Unescape(v, &config.keys)) {
            return Refused(error, "bad escape in --keys " + v);
        }
    } else if (opt == "--fault") {
        // Held back rather than applied, since a fault may name a volume that a later --volume
        // adds.
        r.faults.push_back(v);
    } else if (opt == "--date") {
        if (!SimParseDate(v, &config.startDate)) {
            return Refused(error, "--date takes YYYY-MM-DDTHH:MM:SS");
        }
    } else if (opt == "--part-timing") {
        // Applied at once, as the timing knobs are, so of a profile and a knob that touch the same
        // time the later word on the command line wins.
        return SimSetPartTimingNamed(config, v, error) ? OptionTaken : OptionRefused;
    } else {
        return OptionNotOurs;
    }
    return OptionTaken;
}

// The run's pace and budgets.
OptionRead ReadBudgetOption(SimConfig& config, const std::string& opt, const std::string& v,
                            std::string* error) {
    uint64_t n = 0;
    // Parsed before the option is known, so an option of another group, such as --screen with a
    // file name, comes through here with `number` false. That matters only inside the branches
    // that ask for a number.
    bool number = ParseUnsigned(v, &n, 10);
    if (opt == "--port-cost") {
        if (!number) {
            return Refused(error, "--port-cost takes microseconds");
        }
        config.portAccessMicroseconds = (uint32_t)n;
    } else if (opt == "--max-ports") {
        if (!number) {
            return Refused(error, "--max-ports takes a count");
        }
        config.maxPortAccesses = n;
    } else if (opt == "--max-seconds") {
        if (!number) {
            return Refused(error, "--max-seconds takes seconds");
        }
        // The budget is kept in microseconds: 5 seconds become 5000000.
        config.maxVirtualMicroseconds = n * 1000000u;
    } else {
        return OptionNotOurs;
    }
    return OptionTaken;
}

// The files the run writes; --picture-at takes two values, the moment and the file.
OptionRead ReadOutputOption(OptionsRead& r, const std::string& opt, const std::string& v,
                            std::string* error) {
    SimRunOutputs& outputs = r.outputs;
    if (opt == "--flash-out") {
        outputs.flashOut = v;
    } else if (opt == "--trace") {
        outputs.trace = v;
    } else if (opt == "--screen") {
        outputs.screen = v;
    } else if (opt == "--state") {
        outputs.state = v;
    } else if (opt == "--picture") {
        outputs.picture = v;
    } else if (opt == "--picture-at") {
        SimScreenMoment moment;
        if (!SimParseMoment(v, &moment)) {
            return Refused(error, "--picture-at takes ports=N, time=SECONDS or text=TEXT: " + v);
        }
        // The file must come before the "--" that starts the program's own arguments; without the
        // second check the separator would be taken as a file name.
        if (r.at + 1 >= r.words.size() || r.words[r.at + 1] == "--") {
            return Refused(error, "--picture-at " + v + " needs a file after it");
        }
        // Both lists grow together, and only after both values have been checked, so entry i of
        // one belongs to entry i of the other. SimFinishRun pairs them by that index.
        r.config.screenMoments.push_back(moment);
        // Moving `at` on to the file name makes ReadOption resume after it; otherwise the file
        // would be read as the next option.
        outputs.momentPictures.push_back(r.words[++r.at]);
    } else {
        return OptionNotOurs;
    }
    return OptionTaken;
}

// An option with a value: the timing knobs', then each group's.
OptionRead ReadValueOption(OptionsRead& r, const std::string& opt, const std::string& v,
                           std::string* error) {
    // The knob table is asked first, so an option found there never reaches the groups below.
    if (const SimKnob* knob = SimFindKnob(opt, true)) {
        return SimSetKnob(r.config, *knob, v, error) ? OptionTaken : OptionRefused;
    }
    // Each group is tried only while the ones before it answered OptionNotOurs. A refusal stops
    // the search and keeps its own message.
    OptionRead read = ReadEcOption(r.config, opt, v, error);
    if (read == OptionNotOurs) {
        read = ReadMachineOption(r, opt, v, error);
    }
    if (read == OptionNotOurs) {
        read = ReadBudgetOption(r.config, opt, v, error);
    }
    if (read == OptionNotOurs) {
        read = ReadOutputOption(r, opt, v, error);
    }
    // No group claimed the option. Its value was already required by ReadOption, so an unknown
    // word at the very end is reported as needing a value instead.
    return read == OptionNotOurs ? Refused(error, "unknown option " + opt) : read;
}

// The option at words[*i] and its value, if it takes one (*i then moves on to it).
SimOptionsResult ReadOption(OptionsRead& r, size_t* i, std::string* error) {
    const std::string& opt = r.words[*i];
    // The options without a value have to be handled before the check below, or they would swallow
    // the next word.
    if (opt == "--trace-events" || opt == "--show-screen") {
        (opt == "--trace-events" ? r.outputs.traceEvents : r.outputs.showScreen) = true;
        return SimOptionsOk;
    }
    if (opt == "--help" || opt == "-h") {
        // Ends the parsing at once: later words are not looked at, and CompleteOptions does not
        // run.
        return SimOptionsHelp;
    }
    if (*i + 1 >= r.words.size()) {
        return Bad(error, "option " + opt + " needs a value");
    }
    // Steps on to the value, so the caller's loop then continues with the word after it.
    r.at = ++*i;
    OptionRead read = ReadValueOption(r, opt, r.words[r.at], error);
    *i = r.at;
    return read == OptionTaken ? SimOptionsOk : SimOptionsBad;
}

// What the options leave to the run: a volume and the shell's directory, the faults, the
// flash contents, the trace.
SimOptionsResult CompleteOptions(OptionsRead& r, std::string* error) {
    SimConfig& config = r.config;
    // This comes before the faults are applied, so that a fault naming the first volume finds one
    // even when no --volume was given.
    if (config.volumes.empty()) {
        config.volumes.push_back({".", {}});
    }
    // One default whatever the volumes: the image is looked up at the top of the first one.
    if (!r.cwdGiven) {
        config.cwd = "FS0:\\";
    }
    // Volume faults name a volume, so they are applied after all volumes are known.
    for (const std::string& f : r.faults) {
        if (!SimApplyFault(config, f, error)) {
            return SimOptionsBad;
        }
    }
    // Without --flash-in the contents stay as the config had them, and the size check below still
    // looks at them.
    if (!r.flashIn.empty() && !SimLoadFile(r.flashIn, &config.flashContents)) {
        return Bad(error, "cannot read " + r.flashIn);
    }
    // A larger file would be cut to the part without a word: a rehearsal on the wrong size.
    if (config.flashContents.size() > (size_t)config.flashKb * 1024) {
        // For the 64 KB part the limit is 64 * 1024 = 65536 bytes: a file of exactly that size
        // passes and one byte more is refused. A shorter file is accepted.
        return Bad(error, r.flashIn + " holds " + std::to_string(config.flashContents.size()) +
                              " bytes, more than the " + std::to_string(config.flashKb) +
                              " KB part (--flash-size)");
    }
    // --state counts as well as --trace, because SimRunState reports the dropped entries and the
    // streams sent to two ports.
    if (r.outputs.trace.empty() && r.outputs.state.empty()) {
        config.traceCapacity = 0; // nothing asks for it: keep memory flat
    }
    return SimOptionsOk;
}

} // namespace

// Config and outputs are changed in place as the words are read, so after a bad result they may be
// partly filled in and should not be run. Program arguments are appended to what the list already
// holds.
SimOptionsResult SimParseOptions(const std::vector<std::string>& words, SimConfig& config,
                                 SimRunOutputs& outputs, std::vector<std::string>* programArgs,
                                 std::string* error) {
    OptionsRead r{config, outputs, words, 0, std::string(), false, {}};
    size_t i = 0;
    // ReadOption leaves `i` on the last word it used, so the loop's own step reaches the next
    // option.
    for (; i < words.size() && words[i] != "--"; i++) {
        SimOptionsResult result = ReadOption(r, &i, error);
        if (result != SimOptionsOk) {
            return result;
        }
    }
    // Without a "--" this equals the size of the list, and the range inserted below is empty.
    size_t first = i < words.size() ? i + 1 : i; // after the "--"
    programArgs->insert(programArgs->end(), words.begin() + (std::ptrdiff_t)first, words.end());
    return CompleteOptions(r, error);
}

// Both programs show the EC's version with "1." in front of what the EC answers (02.07 is shown
// as 1.02.07), so the form read off a screen is taken back to the EC's.
std::string SimEcVersionReply(const std::string& v) {
    // The search starts after the leading "1.", so "1.02.07" finds the dot at 4, passes the checks
    // and comes back as "02.07". For "02.07" the dot is at 2, leaving no digits before it, and the
    // text is returned unchanged. So is anything else that does not fit, "1.02" for one.
    size_t second = v.find('.', 2);
    bool digits = second != std::string::npos && second > 2 && second + 1 < v.size();
    for (size_t i = 2; digits && i < v.size(); i++) {
        // Only the dot found above may be something other than a digit, so a third dot or a letter
        // leaves the text as given.
        digits = i == second || (v[i] >= '0' && v[i] <= '9');
    }
    return v.compare(0, 2, "1.") == 0 && digits ? v.substr(2) : v;
}

bool SimParseDate(const std::string& text, SimDate* date) {
    unsigned y, mo, d, h, mi, s;
    char tail;
    // The seventh conversion is there to fail: it succeeds only when text follows the seconds,
    // making the count 7 and refusing the date. The widths are upper limits, so one-digit fields
    // also pass. The day waits until the length of its month is known.
    if (std::sscanf(text.c_str(), "%4u-%2u-%2uT%2u:%2u:%2u%c", &y, &mo, &d, &h, &mi, &s, &tail) !=
            6 ||
        y < 1980 || y > 2099 || mo < 1 || mo > 12 || h > 23 || mi > 59 || s > 59) {
        return false;
    }
    static const uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The Gregorian rule: 2000 is a leap year through the 400 test, while 2024 passes by the 4
    // test alone.
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    unsigned days = kDays[mo - 1] + (mo == 2 && leap ? 1 : 0);
    // For February 2024 `days` is 28 + 1 = 29, so the 29th is accepted there and refused in 2023.
    if (d < 1 || d > days) {
        return false;
    }
    *date = {(uint16_t)y, (uint8_t)mo, (uint8_t)d, (uint8_t)h, (uint8_t)mi, (uint8_t)s};
    return true;
}

bool SimParseMoment(const std::string& text, SimScreenMoment* moment) {
    // Only the first '=' splits, so "text=A=B" waits for "A=B". Without any '=' the value is
    // empty, which every kind below refuses.
    size_t eq = text.find('=');
    std::string kind = text.substr(0, eq == std::string::npos ? text.size() : eq);
    std::string value = eq == std::string::npos ? std::string() : text.substr(eq + 1);
    uint64_t n = 0;
    // Accesses count from 1, so ports=0 is refused; time=0 is accepted.
    if (kind == "ports" && ParseUnsigned(value, &n, 10) && n > 0) {
        *moment = {SimMomentPorts, n, std::string()};
        return true;
    }
    if (kind == "time") {
        // Whole seconds and up to six decimals, as microseconds.
        size_t dot = value.find('.');
        // With no dot this takes the whole value, since npos as a length means up to the end.
        std::string whole = value.substr(0, dot);
        std::string fraction = dot == std::string::npos ? std::string() : value.substr(dot + 1);
        uint64_t seconds = 0;
        uint64_t part = 0;
        // The whole part is required, so ".5" is refused while "3." passes with a fraction of 0.
        // The limit on the seconds keeps the product below at no more than 10^15, well within 64
        // bits.
        if (whole.empty() || !ParseUnsigned(whole, &seconds, 10) || fraction.size() > 6 ||
            seconds > 1000000000u || (!fraction.empty() && !ParseUnsigned(fraction, &part, 10))) {
            return false;
        }
        // Scales the fraction to millionths by its number of digits: "2.5" has one digit, so 5 is
        // multiplied by ten five times to 500000, and the moment is 2500000. "2.05" also reads as
        // 5 but has two digits, and gives 50000.
        for (size_t digits = fraction.size(); digits < 6; digits++) {
            part *= 10;
        }
        *moment = {SimMomentTime, seconds * 1000000u + part, std::string()};
        return true;
    }
    if (kind == "text" && !value.empty()) {
        *moment = {SimMomentText, 0, value};
        return true;
    }
    return false;
}

bool SimApplyFault(SimConfig& config, const std::string& nameValue, std::string* error) {
    // A fault given without '=' is its own name, as the search then returns npos and the whole
    // text is taken.
    std::string name = nameValue.substr(0, nameValue.find('='));
    const SimKnob* knob = SimFindKnob(name, false);
    if (knob == nullptr) {
        error->assign("unknown fault: ").append(name);
        return false;
    }
    // The setter gets the full NAME=VALUE text, not just the value.
    return SimSetKnob(config, *knob, nameValue, error);
}

void SimToolError(const std::string& message, const char* tool) {
    // Standard error keeps the tool's words out of the simulated program's output, which
    // SimFinishRun writes to standard output.
    std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
}

// A list of pairs rather than a map, so SimFinishRun writes the lines in the order they are added
// here and two state files can be compared line by line.
std::vector<std::pair<std::string, std::string>> SimRunState(const SimMachine& m) {
    std::vector<std::pair<std::string, std::string>> s;
    auto add = [&s](const char* name, uint64_t value) {
        s.emplace_back(name, std::to_string(value));
    };
    s.emplace_back("end", SimRunEndName(m.run.end));
    // A returned code is cut to its low byte, so -1 shows as 255. A run that did not return gets
    // 999, which no byte can equal.
    add("exit-code", m.run.end == SimEndReturned ? (uint64_t)(m.run.exitCode & 0xFF) : 999);
    s.emplace_back("fate", SimFateName(m.ec.fate));
    add("ec-dead", m.ec.dead || m.bricked);
    add("flash-mode", m.ec.flashMode);
    add("flash-changed", m.ec.flashChanged);
    add("files-left-open", m.run.filesLeftOpen);
    add("blocks-left-allocated", m.run.blocksLeftAllocated);
    add("allocations", m.run.allocations);
    add("cursor-start", m.dosCursorStart);
    add("cursor-end", m.dosCursorEnd);
    add("cursor-column", m.dosCursorColumn);
    add("cursor-row", m.dosCursorRow);
    add("pic-master", m.picMaster);
    add("pic-slave", m.picSlave);
    add("kbc-keyboard-enabled", m.ec.kbcKeyboardEnabled);
    add("keyboard-scanning", m.ec.keyboardScanning);
    add("aux-reporting", m.ec.auxReporting);
    add("keys-used", m.keysUsed);
    add("keys-ran-dry", m.keysRanDry);
    add("commands-run", m.commandsRun.size());
    // Counted from the start of the run, whereas the summary line of SimFinishRun prints the
    // machine's clock itself.
    add("run-microseconds", m.now - m.run.startTime);
    add("port-accesses", m.run.portAccesses);
    add("trace-dropped", m.traceDropped);
    std::string kbc = SimEcStream(m, 0x64);
    // The "-" keeps a value on the line when nothing was sent.
    s.emplace_back("kbc-stream", kbc.empty() ? "-" : kbc);
    // FNV-1a: equal digests say two runs sent the EC the same bytes in the same order.
    std::string ec = SimEcStream(m, 0x66);
    uint64_t digest = 14695981039346656037ull;
    for (char ch : ec) {
        // The cast keeps a byte of 0x80 or more from being sign-extended, which would change the
        // upper bits of the digest where char is signed. The product wraps at 64 bits, as the hash
        // intends.
        digest = (digest ^ (uint8_t)ch) * 1099511628211ull;
    }
    add("ec-stream-length", ec.size());
    add("ec-stream-digest", digest);
    return s;
}

// Writes everything a run leaves behind and returns the tool's exit status. A failed output is
// reported and remembered, but the others are still written, so one bad path does not cost the
// user the rest.
int SimFinishRun(const SimMachine& m, bool dos, int code, const SimRunOutputs& outputs) {
    // DOS: what the program wrote to standard output. UEFI: the console, as a serial console
    // would show it.
    std::string shown = dos ? m.dosStdout : SimUefiText(m);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    // Flushed before anything goes to standard error, so that the program's output comes first
    // when both streams end up in the same place.
    std::fflush(stdout);

    // Only ever goes from true to false; once an output has failed, the status at the end is the
    // tool's own error.
    bool ok = true;
    if (!outputs.flashOut.empty() && !SimSaveFile(outputs.flashOut, m.flash)) {
        ok = Fail(outputs.tool, "cannot write " + outputs.flashOut);
    }
    if (!outputs.screen.empty()) {
        std::string screen = dos ? SimDosScreenDump(m) : SimUefiText(m);
        if (!SimSaveFile(outputs.screen, std::vector<uint8_t>(screen.begin(), screen.end()))) {
            ok = Fail(outputs.tool, "cannot write " + outputs.screen);
        }
    }
    if (!outputs.trace.empty()) {
        std::FILE* f = std::fopen(outputs.trace.c_str(), "w");
        if (f == nullptr) {
            ok = Fail(outputs.tool, "cannot write " + outputs.trace);
        } else {
            SimWriteTrace(m, f, outputs.traceEvents);
            // Closing writes out what is still buffered, so an error such as a full disk may show
            // only here. fclose stands first in the expression so the file is closed even when an
            // earlier output has failed.
            ok = std::fclose(f) == 0 && ok;
        }
    }

    if (!outputs.picture.empty()) {
        std::string svg = SimScreenSvg(dos ? SimDosCells(m) : SimUefiCells(m));
        if (!SimSaveFile(outputs.picture, std::vector<uint8_t>(svg.begin(), svg.end()))) {
            ok = Fail(outputs.tool, "cannot write " + outputs.picture);
        }
    }
    for (size_t i = 0; i < outputs.momentPictures.size(); i++) {
        const std::string& file = outputs.momentPictures[i];
        // A moment that never came has no screen to draw. It counts as a failed output, since a
        // picture that was asked for does not exist.
        if (i >= m.momentScreens.size() || !m.momentScreens[i].taken) {
            // The moment at the same index as the file, as --picture-at stored them, so the
            // message can say what was being waited for.
            const SimScreenMoment& wanted = m.config.screenMoments[i];
            ok = Fail(outputs.tool, "the run ended before " +
                                        (wanted.kind == SimMomentText
                                             ? "the screen showed \"" + wanted.text + "\""
                                         : wanted.kind == SimMomentPorts
                                             ? "port access " + std::to_string(wanted.value)
                                             : std::to_string(wanted.value) + " microseconds") +
                                        ": " + file + " not written");
            continue;
        }
        std::string svg = SimScreenSvg(m.momentScreens[i].cells);
        if (!SimSaveFile(file, std::vector<uint8_t>(svg.begin(), svg.end()))) {
            ok = Fail(outputs.tool, "cannot write " + file);
        }
    }

    // Said in words, before the screen and the summary line, which stay the last lines.
    bool notBootable =
        m.ec.flashChanged && !SimFlashBootable(m.flash.data(), (uint32_t)m.flash.size());
    // Flash that cannot boot counts only if the run changed it, so a run that started on such
    // contents and left them alone is not blamed for them. A dead or bricked machine counts either
    // way.
    bool cannotStart = m.ec.dead || m.bricked || notBootable;
    if (cannotStart) {
        SimToolError(std::string("the EC cannot start from the flash this run left (its first "
                                 "kilobyte is erased or it holds no \"PRJ:\"): ") +
                         (m.ec.dead || m.bricked ? "the notebook does not come back on"
                                                 : "the notebook will not come back on once "
                                                   "it is switched off"),
                     outputs.tool);
    }

    // For a person at a terminal, not for a script: standard output keeps the program's own
    // output, and the screen comes just before the summary that says how the run ended.
    if (outputs.showScreen) {
        std::string drawn = dos ? SimDosScreenAnsi(m) : SimUefiConsoleAnsi(m);
        std::fwrite(drawn.data(), 1, drawn.size(), stderr);
    }
    // Written whatever the outcome, so a run without an exit code can still be examined from its
    // state file.
    if (!outputs.state.empty()) {
        std::string text;
        for (const auto& field : SimRunState(m)) {
            text += field.first + " " + field.second + "\n";
        }
        if (!SimSaveFile(outputs.state, std::vector<uint8_t>(text.begin(), text.end()))) {
            ok = Fail(outputs.tool, "cannot write " + outputs.state);
        }
    }

    // The summary is one line put together by several prints; the newline comes only after the
    // optional parts.
    std::fprintf(stderr, "%s: %s: ", outputs.tool, dos ? "tarvik15" : "tarvik64");
    if (m.run.end == SimEndReturned) {
        std::fprintf(stderr, "exit code %d", code);
    } else {
        std::fprintf(stderr, "no exit code (%s: %s)", SimRunEndName(m.run.end).c_str(),
                     m.run.failure.c_str());
    }
    std::fprintf(stderr, ", fate %s", SimFateName(m.ec.fate).c_str());
    if (m.ec.fate == SimFateColdBoot) {
        std::fprintf(stderr, " (on again after %u s)", m.ec.powerOnSeconds);
    }
    // What a campaign counts: an EC that did not start, and one that will not at its next start.
    if (m.ec.dead || m.bricked) {
        std::fprintf(stderr, ", ec dead%s", m.bricked ? " (the notebook does not switch on)" : "");
    } else if (notBootable) {
        std::fprintf(stderr, ", flash not bootable");
    }
    // The microseconds are split into seconds and a remainder padded to six digits: 2500000 prints
    // as 2.500000 and 42 as 0.000042.
    std::fprintf(stderr, ", virtual time %llu.%06llu s, %llu port accesses",
                 (unsigned long long)(m.now / 1000000u), (unsigned long long)(m.now % 1000000u),
                 (unsigned long long)m.run.portAccesses);
    if (m.keysRanDry) {
        std::fprintf(stderr, ", keyboard script ran dry");
    }
    // Mentioned only when a trace file was asked for, as only that file would be incomplete for
    // its reader; the state file has the count on a line of its own.
    if (m.traceDropped > 0 && !outputs.trace.empty()) {
        std::fprintf(stderr, ", %llu trace entries dropped", (unsigned long long)m.traceDropped);
    }
    std::fprintf(stderr, "\n");
    // Takes precedence over the program's own exit code, so a script does not go on with files
    // that are missing or incomplete.
    if (!ok) {
        return kSimExitToolError;
    }
    // A returned code is cut to a byte, a machine that went off counts as success, and any other
    // end gets the status for having no code.
    int status = m.run.end == SimEndReturned     ? code & 0xFF
                 : m.run.end == SimEndMachineOff ? 0
                                                 : kSimExitNoCode;
    // Only a 0 is replaced: a program that returned 3 and left flash that cannot start still gives
    // 3, and the message above tells the rest.
    return status == 0 && cannotStart ? kSimExitEcCannotStart : status;
}
