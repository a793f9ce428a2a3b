// fault-campaign [--table FILE] [--program dos|uefi] [--runner host|pcemu|qemu] [--only TEXT]
//                [--except TEXT] [--sample | --rest] [--part K/N] [--list] [-j N]
//                [--dump DIR]
//
// Runs every case of the campaign table on the runners asked for (default: host), each in a
// child process of its own so that one case's program-wide state, crash or sanitizer report
// cannot touch the next; prints one row per run and the figure line. Exit status 0 only when
// every run passed every check. --part K/N runs the K-th of N interleaved shares of the runs
// (K from 1), so that several CTest entries can share one table side by side. --sample runs only
// the cases that, in table order, bring a flow or a fault knob (by its name) that no case before
// them on the runner had: every flow and every class of fault once. --rest runs all the others,
// so that the two together run every case once. --dump DIR also writes what each run left into
// a directory per case (tools/fault-campaign/dump.h), for tools/same-output; the table and the
// status stay as they are without it.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/fault-campaign/campaign.h"
#include "tools/fault-campaign/dump.h"

namespace {

// Empty fields in the middle are kept, but std::getline yields nothing after a final separator, so
// "a,b," gives two parts and an empty text gives none. Decode depends on this when the last field
// is empty.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        parts.push_back(part);
    }
    return parts;
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

bool ReadTable(const std::string& path, std::vector<CampaignCase>* cases) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "fault-campaign: cannot read %s\n", path.c_str());
        return false;
    }
    std::map<std::string, int> seen;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        size_t hash = line.find('#');
        if (hash != std::string::npos) {
            line.erase(hash);
        }
        std::vector<std::string> words = Words(line);
        if (words.empty()) {
            continue;
        }
        if (words.size() < 3 || (words[0] != "dos" && words[0] != "uefi")) {
            std::fprintf(stderr, "fault-campaign: %s:%d: expected PROGRAM FLOWS FAULTS [RUNNERS]\n",
                         path.c_str(), number);
            return false;
        }
        std::vector<std::string> runners;
        bool mustUpdate = false;
        for (size_t w = 3; w < words.size(); w++) {
            if (words[w] == "survives") {
                mustUpdate = true;
            } else {
                runners.push_back(words[w]);
            }
        }
        if (runners.empty()) {
            runners.push_back("host");
            if (words[0] == "dos") {
                runners.push_back("pcemu");
            }
        }
        for (const std::string& flow : Split(words[1], ',')) {
            for (const std::string& alternative : Split(words[2], ',')) {
                CampaignCase c;
                c.program = words[0];
                c.flow = flow;
                if (alternative != "none") {
                    c.faults = Split(alternative, '+');
                }
                c.runners = runners;
                c.mustUpdate = mustUpdate;
                c.name = c.program + " " + flow + " " + alternative;
                c.line = number;
                if (seen.count(c.name)) {
                    std::fprintf(stderr, "fault-campaign: %s:%d: case \"%s\" also on line %d\n",
                                 path.c_str(), number, c.name.c_str(), seen[c.name]);
                    return false;
                }
                seen[c.name] = number;
                cases->push_back(c);
            }
        }
    }
    return true;
}

// The outcome crosses from the child as one line of tab-separated fields.
std::string Clean(std::string text) {
    for (char& ch : text) {
        if (ch == '\t' || ch == '\n' || ch == '\r') {
            ch = ' ';
        }
    }
    return text;
}

std::string Encode(const CampaignOutcome& o) {
    std::ostringstream out;
    out << Clean(o.runner) << '\t' << Clean(o.ending) << '\t' << Clean(o.ecState) << '\t'
        << o.claimedSuccess << '\t' << o.imageHeld << '\t' << o.falseSuccess << '\t' << o.hung
        << '\t' << o.overTime << '\t' << o.leaks << '\t' << o.stateStated << '\t'
        << o.virtualSeconds << '\t' << o.boundSeconds << '\t' << o.updateFailed << '\t' << o.ecDead
        << '\t' << Clean(o.problem) << '\n';
    return out.str();
}

bool Decode(std::string line, CampaignOutcome* o) {
    while (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    std::vector<std::string> f = Split(line, '\t');
    if (f.size() < 14) {
        return false;
    }
    o->runner = f[0];
    o->ending = f[1];
    o->ecState = f[2];
    o->claimedSuccess = f[3] == "1";
    o->imageHeld = f[4] == "1";
    o->falseSuccess = f[5] == "1";
    o->hung = f[6] == "1";
    o->overTime = f[7] == "1";
    o->leaks = std::atoi(f[8].c_str());
    o->stateStated = f[9] == "1";
    o->virtualSeconds = std::atof(f[10].c_str());
    o->boundSeconds = std::atof(f[11].c_str());
    o->updateFailed = f[12] == "1";
    o->ecDead = f[13] == "1";
    o->problem = f.size() > 14 ? f[14] : "";
    return true;
}

// One run of one case on one runner. The case is only pointed to, so the vector that holds it must
// neither grow nor go away while jobs exist.
struct Job {
    const CampaignCase* c;
    std::string runner;
    pid_t pid = 0;
    int pipe = -1;
    std::string output;
    // Turned off only when the child reports "not run"; such a job gets no row and counts in no
    // figure.
    bool ran = true;
    CampaignOutcome outcome;
};

void StartJob(Job* job) {
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("fault-campaign: pipe");
        std::exit(2);
    }
    // Anything still buffered at the fork would be copied into the child and printed a second time
    // by its own flush.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("fault-campaign: fork");
        std::exit(2);
    }
    if (pid == 0) {
        close(fds[0]);
        CampaignOutcome o;
        o.runner = job->runner;
        bool ran = job->c->program == "dos" ? RunDosCase(*job->c, job->runner, &o)
                                            : RunUefiCase(*job->c, job->runner, &o);
        // This text has no tabs, so it cannot be mistaken for an encoded outcome. FinishJob
        // compares it whole, newline included.
        std::string line = ran ? Encode(o) : std::string("not run\n");
        size_t done = 0;
        // write may take only part of the line, so the loop goes on from where it stopped. Nothing
        // reads the pipe until the child has ended, so the line has to fit in the pipe's buffer.
        while (done < line.size()) {
            ssize_t n = write(fds[1], line.data() + done, line.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        close(fds[1]);
        std::fflush(nullptr);
        // _exit skips the exit handlers and static destructors copied from the parent, which is
        // why stdio is flushed by hand just before.
        _exit(0);
    }
    // The parent's copy of the write end must be closed before the next fork. Otherwise
    // FinishJob's read would never see the end of the data, or a later child would inherit the
    // descriptor and hold it open.
    close(fds[1]);
    job->pid = pid;
    job->pipe = fds[0];
}

// Whether case `c` brings a flow or a fault knob name not in `seen`; adds its own to `seen`.
bool BringsSomethingNew(const CampaignCase& c, std::set<std::string>* seen) {
    bool fresh = seen->insert(c.program + " flow " + c.flow).second;
    for (const std::string& fault : c.faults) {
        fresh =
            seen->insert(c.program + " fault " + fault.substr(0, fault.find('='))).second || fresh;
    }
    return fresh;
}

// Called once wait has reaped the child, so its output is already complete in the pipe and the
// loop reads up to end of file.
void FinishJob(Job* job, int status) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(job->pipe, buffer, sizeof buffer)) > 0) {
        job->output.append(buffer, static_cast<size_t>(n));
    }
    close(job->pipe);
    // Set before decoding, so that the row of a child that crashed still names its runner.
    job->outcome.runner = job->runner;
    if (job->output == "not run\n") {
        job->ran = false;
        return;
    }
    // A bad status wins over whatever was written: Decode is then not called. The message shows
    // the raw wait status, in which an exit code of 1 appears as 256 on Linux.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !Decode(job->output, &job->outcome)) {
        job->outcome.problem =
            "the case's process ended without an outcome (status " + std::to_string(status) + ")";
    }
}

const char* kUsage =
    "usage: fault-campaign [--table FILE] [--program dos|uefi] [--runner host|pcemu|qemu]\n"
    "                      [--only TEXT] [--except TEXT] [--sample | --rest] [--part K/N]\n"
    "                      [--list] [-j N] [--dump DIR]\n";

} // namespace

int main(int argc, char** argv) {
    std::string table = TARVIK_CAMPAIGN_TABLE;
    std::string program, runner = "host", only, except;
    bool list = false, sample = false, rest = false;
    int jobs = 1;
    int part = 1, parts = 1;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--table" && more) {
            table = argv[++i];
        } else if (a == "--program" && more) {
            program = argv[++i];
        } else if (a == "--runner" && more) {
            runner = argv[++i];
        } else if (a == "--only" && more) {
            only = argv[++i];
        } else if (a == "--except" && more) {
            except = argv[++i];
        } else if (a == "--part" && more) {
            if (std::sscanf(argv[++i], "%d/%d", &part, &parts) != 2 || parts < 1 || part < 1 ||
                part > parts) {
                std::fputs(kUsage, stderr);
                return 2;
            }
        } else if (a == "-j" && more) {
            jobs = std::atoi(argv[++i]);
        } else if (a == "--dump" && more) {
            SetCampaignDumpDir(argv[++i]);
        } else if (a == "--list") {
            list = true;
        } else if (a == "--sample" && !rest) {
            sample = true;
        } else if (a == "--rest" && !sample) {
            rest = true;
        } else {
            std::fputs(kUsage, a == "--help" || a == "-h" ? stdout : stderr);
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }
    if (jobs < 1) {
        jobs = 1;
    }
    std::vector<CampaignCase> cases;
    if (!ReadTable(table, &cases)) {
        return 2;
    }
    std::vector<Job> work;
    size_t selected = 0;
    std::set<std::string> seen; // each program's flows and fault knobs so far, on this runner
    for (const CampaignCase& c : cases) {
        bool onRunner = false;
        for (const std::string& r : c.runners) {
            onRunner = onRunner || r == runner;
        }
        if (!onRunner) {
            continue;
        }
        // Whether a case is in the sample does not depend on the other options' choice.
        bool inSample = BringsSomethingNew(c, &seen);
        if ((!program.empty() && c.program != program) ||
            (!only.empty() && c.name.find(only) == std::string::npos) ||
            (!except.empty() && c.name.find(except) != std::string::npos) ||
            (sample && !inSample) || (rest && inSample)) {
            continue;
        }
        if (selected++ % (size_t)parts == (size_t)(part - 1)) {
            Job job;
            job.c = &c;
            job.runner = runner;
            work.push_back(job);
        }
    }
    if (list) {
        for (const Job& job : work) {
            std::printf("%s\n", job.c->name.c_str());
        }
        return 0;
    }

    size_t next = 0, running = 0;
    std::map<pid_t, Job*> byPid;
    while (next < work.size() || running > 0) {
        while (running < static_cast<size_t>(jobs) && next < work.size()) {
            StartJob(&work[next]);
            byPid[work[next].pid] = &work[next];
            next++;
            running++;
        }
        int status = 0;
        pid_t pid = wait(&status);
        if (pid < 0) {
            break;
        }
        auto it = byPid.find(pid);
        if (it == byPid.end()) {
            continue;
        }
        FinishJob(it->second, status);
        byPid.erase(it);
        running--;
    }

    int runs = 0, falseSuccesses = 0, hangs = 0, overTime = 0, leaks = 0, failed = 0;
    int mustUpdate = 0, failedUpdates = 0, bricked = 0;
    std::printf("%-52s %-6s %-14s %-26s %10s %10s %s\n", "case", "runner", "ending", "ec", "time s",
                "bound s", "result");
    for (const Job& job : work) {
        if (!job.ran) {
            continue;
        }
        const CampaignOutcome& o = job.outcome;
        runs++;
        falseSuccesses += o.falseSuccess;
        hangs += o.hung;
        overTime += o.overTime;
        leaks += o.leaks;
        failed += !o.problem.empty();
        if (job.c->mustUpdate) {
            mustUpdate++;
            failedUpdates += o.updateFailed;
            bricked += o.ecDead;
        }
        std::printf("%-52s %-6s %-14s %-26s %10.3f %10.3f %s\n", job.c->name.c_str(),
                    o.runner.c_str(), o.ending.c_str(), o.ecState.c_str(), o.virtualSeconds,
                    o.boundSeconds, o.problem.empty() ? "ok" : o.problem.c_str());
    }
    std::printf("fault-campaign: %s: runs %d, false successes %d, hangs %d, over-time runs %d, "
                "leaks %d, runs with a failed check %d\n",
                runner.c_str(), runs, falseSuccesses, hangs, overTime, leaks, failed);
    if (mustUpdate > 0) {
        std::printf("fault-campaign: %s: updates that must survive %d, failed updates %d, "
                    "bricked notebooks %d\n",
                    runner.c_str(), mustUpdate, failedUpdates, bricked);
    }
    // A choice of no case is a mistake, except for the rest of a flow whose every case is in
    // the sample.
    return (runs > 0 || rest) && failed == 0 && falseSuccesses == 0 && hangs == 0 &&
                   overTime == 0 && leaks == 0
               ? 0
               : 1;
}
