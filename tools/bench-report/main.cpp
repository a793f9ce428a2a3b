// bench-report: the figures a user or reviewer asks for, each measured in this run, as one table
// on standard output and as Markdown (docs/bench.md describes each row).
//
//   bench-report [--out DIR] [--markdown FILE] [--test-duration FILE] [--no-survival]
//
// DIR holds the binaries (default build/out); FILE the Markdown copy (default build/bench.md);
// the test duration is the line `./dev test` records after a run in which every test passed.
// --no-survival leaves out the bisections of how slow a part an update survives (a minute of
// several processes), as the test run does: the fault campaign's rows hold their verdicts.
// The status is 1 when a figure is over its limit or a run did not end as it should.
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/bench-report/figures.h"

namespace {

const double kAccessLimit = 2.00;
const int kWallRuns = 5;
const int kSurvivalParallel = 4; // figures measured side by side

// Cells are kept as finished text, so both tables print the same digits. A section row uses
// `figure` alone.
struct Row {
    std::string figure, measured, reference, mark;
    bool section = false;
};

// Rows stand in the order of the report. TextTable and MarkdownTable both read this list, so it
// must be complete before either is called.
std::vector<Row> gRows;
// Starts true and is only ever lowered, so one bad row anywhere decides the exit status.
bool gAllWithin = true;

void Section(const std::string& title) {
    Row r;
    r.figure = title;
    r.section = true;
    gRows.push_back(r);
}

// The two leading blanks indent a figure under its section in the text table; MarkdownTable cuts
// them off again with substr(2), so the two must change together.
void Add(const std::string& figure, const std::string& measured, const std::string& reference,
         const std::string& mark) {
    gRows.push_back({"  " + figure, measured, reference, mark, false});
}

// `format` must take exactly one double; a result longer than 63 characters is cut.
std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// 1234567 as "1,234,567".
std::string Grouped(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); i++) {
        // A comma goes in wherever the digits still to come are a multiple of three: in 1234567
        // before index 1 (six left) and index 4 (three left). Without i > 0, 123456 would start
        // with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += ',';
        }
        out += digits[i];
    }
    return out;
}

void LoopRows(const char* program, const std::vector<LoopFigure>& loops) {
    for (const LoopFigure& f : loops) {
        double perByte = f.payloadBytes == 0 ? 0 : (double)f.accesses / (double)f.payloadBytes;
        // A loop without payload has perByte 0, which would pass the limit, so the payload is
        // tested too. The tolerance only absorbs rounding: one access too many over 262,144 bytes
        // gives 2.0000038, which prints as 2.00 and is still marked OVER.
        bool within = f.payloadBytes > 0 && perByte <= kAccessLimit + 1e-9;
        gAllWithin = gAllWithin && within;
        Add(std::string(program) + " " + f.name + ", " + Grouped(f.payloadBytes) + " bytes",
            f.payloadBytes == 0 ? "no run" : Format("%.2f", perByte), Format("%.2f", kAccessLimit),
            within ? "ok" : "OVER");
    }
}

void UpdateRows(const char* program, const std::vector<UpdateFigure>& updates) {
    for (const UpdateFigure& f : updates) {
        // The bound is the least time possible, so a run below it means that the bound or the
        // simulation is wrong. There is no upper limit: a slower run passes and shows its ratio.
        bool ok =
            f.flashHoldsImage && f.shapeAsComputed && f.virtualMicroseconds >= f.boundMicroseconds;
        gAllWithin = gAllWithin && ok;
        // The ratio is shown only for a run that passed; 1.0000 means the run took exactly the
        // bound.
        std::string mark =
            !f.flashHoldsImage ? "FAILED"
            : !ok              ? "OFF BOUND"
                  : Format("%.4f", (double)f.virtualMicroseconds / (double)f.boundMicroseconds);
        Add(std::string(program) + " " + f.layout, Format("%.6f", f.virtualMicroseconds / 1e6),
            Format("%.6f", f.boundMicroseconds / 1e6), mark);
    }
}

std::string Duration(uint32_t microseconds) {
    return microseconds >= 1000000 ? Format("%.3f s", microseconds / 1e6)
                                   : Format("%.2f ms", microseconds / 1e3);
}

// The largest value survived beside the reference: at least twice the parts' maximum, or for
// a pause at least the 2 s an EC may be away.
void SurvivalRows(const std::vector<SurvivalFigure>& figures) {
    static const char* const kKnobNames[] = {"chip erase", "sector erase", "page program",
                                             "EC pause"};
    for (const SurvivalFigure& f : figures) {
        bool pause = f.knob == SurvivePause;
        uint64_t needed = pause ? f.referenceMicroseconds : 2ull * f.referenceMicroseconds;
        bool ok = f.measured && f.survivedMicroseconds >= needed;
        gAllWithin = gAllWithin && ok;
        std::string measured = !f.measured    ? "none"
                               : f.reachedCap ? ">= " + Duration(f.survivedMicroseconds)
                                              : Duration(f.survivedMicroseconds);
        Add(f.program + " " + f.layout + " " + kKnobNames[f.knob], measured,
            (pause ? "" : "max ") + Duration(f.referenceMicroseconds),
            !f.measured ? "FAILED"
            : ok        ? Format("ok %.1fx",
                                 (double)f.survivedMicroseconds / (double)f.referenceMicroseconds)
                        : "SHORT");
    }
}

// The size has no limit, but a binary that stat cannot find fails the report.
void SizeRow(const std::string& outDir, const char* name) {
    struct stat st;
    bool there = stat((outDir + "/" + name).c_str(), &st) == 0;
    gAllWithin = gAllWithin && there;
    Add(name, there ? Grouped((uint64_t)st.st_size) + " B" : "absent",
        there ? Format("%.1f KB", st.st_size / 1024.0) : "", "");
}

void MemoryRows(const std::vector<MemoryFigure>& figures) {
    for (const MemoryFigure& f : figures) {
        // An unmeasured mode still holds its initial zeros, which would read as a real result.
        if (!f.measured) {
            gAllWithin = false;
            Add(f.mode, "not measured", "", "FAILED");
            continue;
        }
        uint64_t total = f.programBytes + f.peakBlockBytes;
        Add(f.mode + ": " + Grouped(f.programBytes) + " + " + Grouped(f.peakBlockBytes),
            Grouped(total) + " B", Format("%.1f KB", total / 1024.0), "");
    }
}

// "2026-12-22T09:50:12Z 312 asan=301 host=330 fuzz=12", as ./dev test writes it (with "--full"
// before the counts after ./dev test --full).
void TestDurationRows(const std::string& path) {
    std::ifstream in(path);
    std::string when, counts, word, command = "./dev test";
    long seconds = -1;
    if (!(in >> when >> seconds) || seconds < 0) {
        Add("not measured yet: run ./dev test", "", "", "");
        return;
    }
    while (in >> word) {
        if (word == "--full") {
            command += " --full";
            continue;
        }
        counts += (counts.empty() ? "" : ", ") + word;
    }
    Add(command + " on " + when, std::to_string(seconds) + " s", Format("%.1f min", seconds / 60.0),
        "");
    if (!counts.empty()) {
        Add("tests: " + counts, "", "", "");
    }
}

// Text wider than its column is returned whole, so a long figure pushes the later columns right
// instead of losing characters.
std::string Pad(const std::string& text, size_t width, bool right) {
    if (text.size() >= width) {
        return text;
    }
    std::string fill(width - text.size(), ' ');
    return right ? fill + text : text + fill;
}

// Figure 40 columns, measured and reference 13 each, mark 11: 80 with the separating blanks.
std::string TextTable(const std::string& title) {
    std::ostringstream out;
    out << title << "\n";
    out << Pad("figure", 40, false) << " " << Pad("measured", 13, true) << " "
        << Pad("reference", 13, true) << " " << Pad("mark", 11, true) << "\n";
    out << std::string(80, '-') << "\n";
    for (const Row& r : gRows) {
        if (r.section) {
            out << r.figure << "\n";
            continue;
        }
        std::string line = Pad(r.figure, 40, false) + " " + Pad(r.measured, 13, true) + " " +
                           Pad(r.reference, 13, true) + " " + Pad(r.mark, 11, true);
        // An empty mark is padded to 11 blanks, which would otherwise end the line.
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        out << line << "\n";
    }
    return out.str();
}

// Cells are written unescaped, so no figure may contain a '|'.
std::string MarkdownTable(const std::string& title) {
    std::ostringstream out;
    out << "# " << title << "\n\n";
    out << "| figure | measured | reference | mark |\n|---|---:|---:|---:|\n";
    for (const Row& r : gRows) {
        if (r.section) {
            out << "| **" << r.figure << "** | | | |\n";
        } else {
            out << "| " << r.figure.substr(2) << " | " << r.measured << " | " << r.reference
                << " | " << r.mark << " |\n";
        }
    }
    return out.str();
}

} // namespace

int main(int argc, char** argv) {
    std::string outDir = "build/out", markdown = "build/bench.md",
                testDuration = "build/test-duration.txt";
    bool survival = true;
    for (int i = 1; i < argc; i++) {
        std::string option = argv[i];
        bool more = i + 1 < argc;
        if (option == "--no-survival") {
            survival = false;
        } else if (option == "--out" && more) {
            outDir = argv[++i];
        } else if (option == "--markdown" && more) {
            markdown = argv[++i];
        } else if (option == "--test-duration" && more) {
            testDuration = argv[++i];
        } else {
            std::fprintf(stderr, "usage: bench-report [--out DIR] [--markdown FILE] "
                                 "[--test-duration FILE] [--no-survival]\n");
            return 2;
        }
    }
    // The emulated PC's runs go on beside the virtual-time figures, and end before the host
    // wall time is taken, so that nothing competes with it.
    MemoryRuns* memory = StartMemoryRuns(outDir);

    SimMachine defaults;
    uint64_t access = defaults.config.portAccessMicroseconds;
    Section("Port accesses per payload byte, ready EC (limit 2.00)");
    LoopRows("tarvik64", UefiLoopFigures());
    LoopRows("tarvik15", DosLoopFigures());

    Section("Full update /p: virtual s, lower bound s, run/bound; ready EC");
    UpdateRows("tarvik64", UefiUpdateFigures(true));
    UpdateRows("tarvik15", DosUpdateFigures(true));
    Section("The same on the default EC (the part's erase and page times)");
    UpdateRows("tarvik64", UefiUpdateFigures(false));
    UpdateRows("tarvik15", DosUpdateFigures(false));

    if (survival) {
        Section("Longest part time and EC pause an update survives; ok from 2x max");
        SurvivalRows(SurvivalFigures(kSurvivalParallel));
    }

    Section("tarvik15.com conventional memory on pcemu: program + blocks");
    MemoryRows(FinishMemoryRuns(memory));

    Section("Host wall time per simulated update, median of 5, default EC");
    double uefiWall = UefiUpdateWallSeconds(kWallRuns);
    double dosWall = DosUpdateWallSeconds(kWallRuns);
    gAllWithin = gAllWithin && uefiWall >= 0 && dosWall >= 0;
    Add("tarvik64 NEW.BIN /y /p, 256 KB", uefiWall < 0 ? "FAILED" : Format("%.3f s", uefiWall), "",
        "");
    Add("tarvik15 NEW.BIN /f2 /p, 128 KB", dosWall < 0 ? "FAILED" : Format("%.3f s", dosWall), "",
        "");

    Section("Sizes in " + outDir);
    SizeRow(outDir, "tarvik15.com");
    SizeRow(outDir, "tarvik64.efi");
    SizeRow(outDir, "tarvik64-simec.efi");

    Section("How long ./dev test takes (as it recorded itself)");
    TestDurationRows(testDuration);

    char when[32];
    std::time_t now = std::time(nullptr);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    std::string title = std::string("tarvik bench report, ") + when + ", " +
                        std::to_string(access) + " us per port access";
    std::string text = TextTable(title);
    std::fputs(text.c_str(), stdout);
    std::ofstream md(markdown);
    md << MarkdownTable(title);
    if (!md) {
        std::fprintf(stderr, "bench-report: cannot write %s\n", markdown.c_str());
        return 1;
    }
    std::printf("(also in %s)\n", markdown.c_str());
    return gAllWithin ? 0 : 1;
}
