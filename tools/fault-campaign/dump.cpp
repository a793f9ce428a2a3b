// fault-campaign --dump DIR (dump.h).
#include "tools/fault-campaign/dump.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/run/options.h"

namespace {

// Writes what a run left into a directory per case, using shell commands for directories,
// compression and copies, and SimSaveFile for plain files. The root set through SetCampaignDumpDir
// is shared state: while it is empty, CampaignCaseDumpDir returns "" and touches nothing.
// Otherwise it returns a freshly emptied directory for the Dump functions to fill. Failures are
// only printed to stderr, so callers get no status.
std::string& DumpRoot() {
    static std::string* root = new std::string;
    return *root;
}

// Inside single quotes the shell expands nothing; a quote in the word closes the string, adds an
// escaped quote and reopens it, so a'b becomes 'a'\''b'.
std::string Quote(const std::string& word) {
    std::string out = "'";
    for (char ch : word) {
        out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    }
    return out + "'";
}

void Shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "fault-campaign: --dump: failed: %s\n", command.c_str());
    }
}

// Equal lines in a row as `uniq -c` counts them, so that a wait of millions of polls stays a
// line; gzip without a name or a time in its header, so that equal traces give equal files.
const char* kCompact = "uniq -c | gzip -1 -n >";

} // namespace

void SetCampaignDumpDir(const std::string& dir) {
    DumpRoot() = dir;
}

std::string CampaignCaseDumpDir(const CampaignCase& c) {
    if (DumpRoot().empty()) {
        return "";
    }
    std::string name = c.name;
    // "dos a/b none" becomes dos_a_b_none; a slash left in would nest directories.
    for (char& ch : name) {
        if (ch == ' ' || ch == '/') {
            ch = '_';
        }
    }
    std::string dir = DumpRoot() + "/" + name;
    // Removing the old directory first keeps an earlier campaign's files out of a comparison.
    Shell("rm -rf " + Quote(dir) + " && mkdir -p " + Quote(dir));
    return dir;
}

void DumpText(const std::string& path, const std::string& text) {
    if (!SimSaveFile(path, std::vector<uint8_t>(text.begin(), text.end()))) {
        std::fprintf(stderr, "fault-campaign: --dump: cannot write %s\n", path.c_str());
    }
}

void DumpTraceFile(const std::string& dir, const std::string& trace) {
    // rm runs only after gzip succeeds, so a failed compression leaves the raw trace in place.
    Shell("uniq -c < " + Quote(trace) + " | gzip -1 -n > " + Quote(dir + "/trace.txt.gz") +
          " && rm -f " + Quote(trace));
}

void DumpVolume(const std::string& dir, const std::string& volume) {
    // The "/." copies the volume's contents, hidden files included, rather than a directory nested
    // under volume/.
    Shell("mkdir -p " + Quote(dir + "/volume") + " && cp -R " + Quote(volume) + "/. " +
          Quote(dir + "/volume"));
}

void DumpHostRun(const std::string& dir, const SimMachine& m, bool dos, const std::string& volume) {
    std::string state;
    for (const auto& field : SimRunState(m)) {
        state += field.first + " " + field.second + "\n";
    }
    DumpText(dir + "/state.txt", state);
    DumpText(dir + "/failure.txt", m.run.failure + "\n");
    if (!SimSaveFile(dir + "/flash.bin", m.flash)) {
        std::fprintf(stderr, "fault-campaign: --dump: cannot write %s/flash.bin\n", dir.c_str());
    }
    if (dos) {
        DumpText(dir + "/screen.txt", SimDosScreenDump(m));
        DumpText(dir + "/stdout.txt", m.dosStdout);
    } else {
        DumpText(dir + "/screen.txt", SimUefiText(m));
        std::string rows;
        for (uint32_t row = 0; row < m.config.uefiRows; row++) {
            rows += SimUefiRowText(m, (int)row) + "\n";
        }
        DumpText(dir + "/console.txt", rows);
    }
    // Output still buffered goes out before the child starts, ahead of anything the shell prints.
    std::fflush(nullptr);
    std::FILE* pipe =
        popen((std::string(kCompact) + " " + Quote(dir + "/trace.txt.gz")).c_str(), "w");
    if (pipe == nullptr) {
        std::fprintf(stderr, "fault-campaign: --dump: cannot write %s/trace.txt.gz\n", dir.c_str());
    } else {
        SimWriteTrace(m, pipe, true);
        // pclose waits for the pipeline to end, so the compressed trace is finished before the
        // volume is copied.
        pclose(pipe);
    }
    DumpVolume(dir, volume);
}
