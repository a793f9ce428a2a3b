// How slow a part, and how long an EC pause, each update survives: for every layout of both
// programs, the largest chip erase, page program time and pause in the middle of the first
// programming pass (and for tarvik64's /g on a 192 KB part the largest sector erase) with which
// the whole run still ends with the image in the flash and the EC alive. Found by bisection in
// virtual time, each figure in a child process of its own, several side by side.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "tools/bench-report/figures.h"

namespace {

const uint32_t kBlockBytes = 65536;
const uint32_t kReserveStart = 0x2F800; // /g leaves the 192 KB part's reserved area from here
const uint32_t kPauseTargetUs = 2000000;

struct Layout {
    bool dos;
    uint32_t flashKb;
    std::vector<std::string> args; // after NEW.BIN
    const char* name;
};

const std::vector<Layout>& Layouts() {
    static const std::vector<Layout>* layouts = new std::vector<Layout>{
        {true, 64, {"/p"}, "64 KB"},
        {true, 64, {"/m", "/p"}, "64 KB /m"},
        {true, 128, {"/f2", "/p"}, "128 KB"},
        {true, 128, {"/f2", "/m", "/p"}, "128 KB /m"},
        {false, 64, {"/y", "/p"}, "64 KB"},
        {false, 128, {"/y", "/p"}, "128 KB"},
        {false, 192, {"/y", "/p"}, "192 KB"},
        {false, 256, {"/y", "/p"}, "256 KB"},
        {false, 192, {"/y", "/p", "/g"}, "192 KB /g"},
    };
    return *layouts;
}

bool IsReserveLayout(const Layout& l) {
    return l.args.back() == "/g";
}

// The notebook's flash before, the image, and what the flash must hold after a good update.
struct Notebook {
    std::vector<uint8_t> before, image, expected;
};

Notebook MakeNotebook(const Layout& l) {
    Notebook n;
    n.before = BenchImage(l.flashKb * 1024, 777);
    n.image = BenchImage(l.flashKb * 1024, 12345);
    n.expected = n.image;
    if (IsReserveLayout(l)) {
        std::copy(n.before.begin() + kReserveStart, n.before.end(),
                  n.expected.begin() + kReserveStart);
    }
    return n;
}

// One run of the layout with `setKnob` applied to the default notebook: whether the update
// survived it (success, the flash as it must be, the EC alive).
template <class SetKnob> bool Survives(const Layout& l, SetKnob setKnob, SimMachine* traced) {
    Notebook n = MakeNotebook(l);
    SimMachine local;
    SimMachine& m = traced != nullptr ? *traced : local;
    m.config.flashKb = l.flashKb;
    m.config.flashContents = n.before;
    m.config.traceCapacity = traced != nullptr ? m.config.traceCapacity : 0;
    setKnob(m.config);
    int code = l.dos ? BenchRunDos(m, n.image, l.args) : BenchRunUefi(m, n.image, l.args);
    return code == 0 && m.flash == n.expected && !m.ec.dead;
}

// The byte the EC takes in the middle of the first programming pass, counted from 1 as the
// stall fault counts them: the bytes written to the EC's ports before the pass opened, and
// half a block of its data.
uint32_t MiddleOfFirstPass(const Layout& l) {
    SimMachine m;
    if (!Survives(
            l, [](SimConfig&) {}, &m)) {
        return 0;
    }
    uint32_t written = 0;
    for (const SimTraceEntry& e : m.trace) {
        if (e.kind == SimTraceWrite && SimEcDecodes(e.port)) {
            written++;
        } else if (e.kind == SimTraceEc &&
                   (e.event == SimEvProgramOpen || e.event == SimEvSignatureOpen)) {
            return written + kBlockBytes / 2;
        }
    }
    return 0;
}

struct Job {
    const Layout* layout;
    SurvivalKnob knob;
};

void SetKnob(SimConfig& c, SurvivalKnob knob, uint32_t value, uint32_t stallAt) {
    switch (knob) {
    case SurviveChipErase:
        c.chipEraseMicroseconds = value;
        break;
    case SurviveSectorErase:
        c.sectorEraseMicroseconds = value;
        break;
    case SurvivePageProgram:
        c.pageProgramMicroseconds = value;
        break;
    case SurvivePause:
        c.faults.stallAtByte = stallAt;
        c.faults.stallMicroseconds = value;
        break;
    }
}

// The figure's reference: the parts' maximum (the chip erase by the part's size), or for a pause
// the longest an EC may be away without costing the update.
uint32_t Reference(const Layout& l, SurvivalKnob knob) {
    switch (knob) {
    case SurviveChipErase:
        return kSimPartMaximum.chipEraseMicroseconds[SimPartSizeIndex(l.flashKb)];
    case SurviveSectorErase:
        return kSimPartMaximum.sectorEraseMicroseconds;
    case SurvivePageProgram:
        return kSimPartMaximum.pageProgramMicroseconds;
    case SurvivePause:
        return kPauseTargetUs;
    }
    return 0;
}

uint32_t Typical(const Layout& l, SurvivalKnob knob) {
    switch (knob) {
    case SurviveChipErase:
        return kSimPartTypical.chipEraseMicroseconds[SimPartSizeIndex(l.flashKb)];
    case SurviveSectorErase:
        return kSimPartTypical.sectorEraseMicroseconds;
    case SurvivePageProgram:
        return kSimPartTypical.pageProgramMicroseconds;
    case SurvivePause:
        return 0;
    }
    return 0;
}

// The ladder: the typical figure, then 1/2, 1, 3/2, 2, 3, 4, 6 and 8 times the reference, up
// to the first value that fails; then bisection between the last that survived and it, to 1 %
// of the reference. So every ladder value below the figure survived as well.
SurvivalFigure Measure(const Job& job) {
    const Layout& l = *job.layout;
    SurvivalFigure f;
    f.program = l.dos ? "tarvik15" : "tarvik64";
    f.layout = l.name;
    f.knob = job.knob;
    f.referenceMicroseconds = Reference(l, job.knob);
    uint32_t stallAt = job.knob == SurvivePause ? MiddleOfFirstPass(l) : 0;
    if (job.knob == SurvivePause && stallAt == 0) {
        return f;
    }
    auto survives = [&](uint32_t value) {
        return Survives(
            l, [&](SimConfig& c) { SetKnob(c, job.knob, value, stallAt); }, nullptr);
    };
    uint32_t ref = f.referenceMicroseconds;
    uint32_t typical = Typical(l, job.knob);
    const uint32_t ladder[] = {typical, ref / 2, ref,     ref + ref / 2, 2 * ref,
                               3 * ref, 4 * ref, 6 * ref, 8 * ref};
    uint32_t good = 0, bad = 0;
    bool any = false;
    for (uint32_t value : ladder) {
        if (any && value <= good) {
            continue; // below the typical figure
        }
        if (!survives(value)) {
            bad = value;
            break;
        }
        good = value;
        any = true;
    }
    if (!any) {
        return f; // not even the typical part: the figure is missing, the report says so
    }
    f.measured = true;
    if (bad == 0) {
        f.survivedMicroseconds = good;
        f.reachedCap = true;
        return f;
    }
    while (bad - good > ref / 100) {
        uint32_t middle = good + (bad - good) / 2;
        (survives(middle) ? good : bad) = middle;
    }
    f.survivedMicroseconds = good;
    return f;
}

} // namespace

std::vector<SurvivalFigure> SurvivalFigures(int parallel) {
    std::vector<Job> jobs;
    for (const Layout& l : Layouts()) {
        if (IsReserveLayout(l)) {
            jobs.push_back({&l, SurviveSectorErase});
            continue;
        }
        for (SurvivalKnob knob : {SurviveChipErase, SurvivePageProgram, SurvivePause}) {
            jobs.push_back({&l, knob});
        }
    }
    // Each figure in a child process: the programs keep program-wide state, and the runs of
    // one figure are many.
    std::vector<SurvivalFigure> figures(jobs.size());
    std::map<pid_t, std::pair<size_t, int>> running; // pid: figure, pipe
    size_t next = 0;
    while (next < jobs.size() || !running.empty()) {
        while ((int)running.size() < parallel && next < jobs.size()) {
            int fds[2];
            if (pipe(fds) != 0) {
                return {};
            }
            std::fflush(nullptr);
            pid_t pid = fork();
            if (pid == 0) {
                close(fds[0]);
                SurvivalFigure f = Measure(jobs[next]);
                uint32_t words[3] = {f.measured, f.reachedCap, f.survivedMicroseconds};
                ssize_t n = write(fds[1], words, sizeof words);
                _exit(n == (ssize_t)sizeof words ? 0 : 1);
            }
            close(fds[1]);
            figures[next].program = jobs[next].layout->dos ? "tarvik15" : "tarvik64";
            figures[next].layout = jobs[next].layout->name;
            figures[next].knob = jobs[next].knob;
            figures[next].referenceMicroseconds = Reference(*jobs[next].layout, jobs[next].knob);
            running[pid] = {next, fds[0]};
            next++;
        }
        // Only this function's children: the report's emulated PC runs go on meanwhile.
        int status = 0;
        auto it = running.begin();
        while (it != running.end() && waitpid(it->first, &status, WNOHANG) != it->first) {
            ++it;
        }
        if (it == running.end()) {
            usleep(5000);
            continue;
        }
        uint32_t words[3] = {0, 0, 0};
        SurvivalFigure& f = figures[it->second.first];
        if (read(it->second.second, words, sizeof words) == (ssize_t)sizeof words &&
            WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            f.measured = words[0] != 0;
            f.reachedCap = words[1] != 0;
            f.survivedMicroseconds = words[2];
        }
        close(it->second.second);
        running.erase(it);
    }
    return figures;
}
