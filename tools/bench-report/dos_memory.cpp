// tarvik15.com's conventional memory, measured on the emulated PC: pcemu logs every DOS call
// (--trace-services), and the log says how far the program shrank its own block (AH=4Ah on its
// PSP) and which blocks it held (AH=48h and the block given, AH=49h). A block costs a paragraph
// more for its arena header. The modes run side by side, each in a scratch directory.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>

#include "tools/bench-report/figures.h"

namespace {

const uint32_t kPspSegment = 0x1000; // where pcemu loads the program

struct Mode {
    const char* name;
    uint32_t flashKb;
    const char* options;
};

const Mode kModes[] = {
    {"64 KB", 64, "/p"},
    {"64 KB /m", 64, "/m /p"},
    {"128 KB (/f2)", 128, "/f2 /p"},
    {"128 KB /f2 /m", 128, "/f2 /m /p"},
    {"/r read-out", 64, "/r /p"},
};
const size_t kModeCount = sizeof(kModes) / sizeof(kModes[0]);

// Reads `name=HEX` from a trace line; false when absent.
bool Field(const std::string& line, const char* name, uint32_t* value) {
    size_t at = line.find(std::string(" ") + name + "=");
    if (at == std::string::npos) {
        return false;
    }
    *value = (uint32_t)std::strtoul(line.c_str() + at + 2 + std::string(name).size(), nullptr, 16);
    return true;
}

MemoryFigure ParseLog(const Mode& mode, const std::string& path) {
    MemoryFigure f;
    f.mode = mode.name;
    std::ifstream log(path);
    std::string line;
    std::map<uint32_t, uint64_t> held; // segment -> bytes with the arena header
    uint64_t holding = 0;
    bool shrunk = false;
    while (std::getline(log, line)) {
        uint32_t ax = 0, bx = 0, es = 0;
        if (line.find("INT 21h") != std::string::npos && Field(line, "AX", &ax)) {
            uint8_t function = (uint8_t)(ax >> 8);
            if (function == 0x4A && Field(line, "BX", &bx) && Field(line, "ES", &es) &&
                es == kPspSegment) {
                f.programBytes = (uint64_t)bx * 16;
                shrunk = true;
            } else if (function == 0x49 && Field(line, "ES", &es) && held.count(es) != 0) {
                holding -= held[es];
                held.erase(es);
            }
            continue;
        }
        unsigned segment = 0, paragraphs = 0;
        size_t at = line.find("block ");
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "block %x, %u paragraphs", &segment, &paragraphs) == 2) {
            held[segment] = ((uint64_t)paragraphs + 1) * 16;
            holding += held[segment];
            f.peakBlockBytes = std::max(f.peakBlockBytes, holding);
        }
    }
    f.measured = shrunk && f.peakBlockBytes > 0;
    return f;
}

} // namespace

struct MemoryRuns {
    ScratchDir dirs[kModeCount];
    FILE* processes[kModeCount] = {};
};

MemoryRuns* StartMemoryRuns(const std::string& outDir) {
    MemoryRuns* runs = new MemoryRuns;
    for (size_t i = 0; i < kModeCount; i++) {
        const Mode& mode = kModes[i];
        const std::string& dir = runs->dirs[i].path;
        if (dir.empty() || !SimSaveFile(dir + "/NEW.BIN", BenchImage(mode.flashKb * 1024, 12345))) {
            continue;
        }
        std::string command = "'" + outDir + "/pcemu' --trace-services --flash-size " +
                              std::to_string(mode.flashKb) + " --volume '" + dir + "' -- '" +
                              outDir + "/tarvik15.com' NEW.BIN " + mode.options +
                              " >/dev/null 2>'" + dir + "/services.log'";
        runs->processes[i] = popen(command.c_str(), "r");
    }
    return runs;
}

std::vector<MemoryFigure> FinishMemoryRuns(MemoryRuns* runs) {
    std::vector<MemoryFigure> figures;
    for (size_t i = 0; i < kModeCount; i++) {
        MemoryFigure f;
        f.mode = kModes[i].name;
        if (runs->processes[i] != nullptr) {
            int status = pclose(runs->processes[i]);
            // Only a run that ended as the program meant it tells what the program needs.
            if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                f = ParseLog(kModes[i], runs->dirs[i].path + "/services.log");
            }
        }
        figures.push_back(f);
    }
    delete runs;
    return figures;
}
