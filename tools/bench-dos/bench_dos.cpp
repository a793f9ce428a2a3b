// bench-dos: what tarvik15's flash run costs against a ready simulated EC. It runs the whole
// program on a 128 KB image ("tarvik15 NEW.BIN /f2 /p": erase, one program and verify attempt,
// no power action) and prints, from the port trace, the port accesses per payload byte of the
// program and verify passes (the protocol needs two: a status read and a data access) and the
// run's virtual time against the protocol's lower bound: the program's fixed waits plus two
// accesses for every byte exchanged with the EC.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dos/ec/ec_commands.h"
#include "sim/machine.h"

namespace {

using namespace tarvik15;

const uint32_t kImageBytes = 131072;
const double kLimit = 2.00;

void Put(std::vector<uint8_t>* image, size_t at, const char* text) {
    for (size_t i = 0; text[i] != '\0'; i++) {
        (*image)[at + i] = (uint8_t)text[i];
    }
}

// Bytes that vary from byte to byte, with the markers the default notebook accepts.
std::vector<uint8_t> MakeImage() {
    std::vector<uint8_t> image(kImageBytes);
    uint32_t x = 12345;
    for (uint8_t& b : image) {
        x = x * 1103515245u + 12345u;
        b = (uint8_t)(x >> 16);
    }
    Put(&image, 0x100, "PRJ:NB15A$");
    Put(&image, 0x200, "VER:1.07.01$");
    Put(&image, 0x300, "IT8587");
    return image;
}

// A scratch directory as the DOS current directory, removed afterwards.
struct Scratch {
    Scratch() {
        char pattern[] = "/tmp/bench-dos-XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            path = pattern;
        }
    }
    ~Scratch() {
        if (path.empty()) {
            return;
        }
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string name = e->d_name;
                if (name != "." && name != "..") {
                    unlink((path + "/" + name).c_str());
                }
            }
            closedir(d);
        }
        rmdir(path.c_str());
    }
    std::string path;
};

struct Figures {
    uint64_t programBytes = 0;
    uint64_t programAccesses = 0;
    uint64_t verifyBytes = 0;
    uint64_t verifyAccesses = 0;
    uint64_t ecBytes = 0;    // bytes written to 0x62/0x66 and read from 0x62
    uint64_t fixedWaits = 0; // microseconds of the program's own delays
};

// Every status read counts towards the byte access that follows it; a pass is a program
// pass from the EC's "program open" to its "read open", a verify pass from there on.
Figures Measure(const SimMachine& m) {
    enum { None, Program, Verify } phase = None;
    Figures f;
    uint64_t statusReads = 0;
    for (const SimTraceEntry& e : m.trace) {
        if (e.kind == SimTraceEc) {
            if (e.event == SimEvProgramOpen || e.event == SimEvSignatureOpen) {
                phase = Program;
            } else if (e.event == SimEvReadOpen) {
                phase = Verify;
            } else if (e.event == SimEvFlashModeLeave || e.event == SimEvChipErase) {
                phase = None;
            }
        } else if (e.kind == SimTraceHost && e.event == SimHostDelay) {
            f.fixedWaits += e.value;
        } else if (e.kind == SimTraceRead && e.port == kEcCommandPort) {
            statusReads += e.count;
        } else if (e.kind == SimTraceWrite && e.port == kEcCommandPort) {
            f.ecBytes++;
            statusReads = 0;
        } else if (e.kind == SimTraceWrite && e.port == kEcDataPort) {
            f.ecBytes++;
            if (phase == Program) {
                f.programBytes++;
                f.programAccesses += statusReads + 1;
            }
            statusReads = 0;
        } else if (e.kind == SimTraceRead && e.port == kEcDataPort) {
            f.ecBytes += e.count;
            if (phase == Verify) {
                f.verifyBytes += e.count;
                f.verifyAccesses += statusReads + e.count;
            }
            statusReads = 0;
        }
    }
    return f;
}

bool PrintPass(const char* name, uint64_t bytes, uint64_t accesses) {
    double perByte = bytes == 0 ? 0.0 : (double)accesses / (double)bytes;
    bool within = bytes > 0 && perByte <= kLimit;
    std::printf("  %-13s %7llu payload bytes, %7llu port accesses: %.2f per byte (limit %.2f)%s\n",
                name, (unsigned long long)bytes, (unsigned long long)accesses, perByte, kLimit,
                within ? "" : "  OVER THE LIMIT");
    return within;
}

} // namespace

int main() {
    Scratch scratch;
    std::vector<uint8_t> image = MakeImage();
    SimMachine m;
    m.config.flashKb = 128;
    // A ready EC: its flash programs as fast as the bytes come.
    m.config.pageProgramMicroseconds = 0;
    m.config.volumes.push_back({scratch.path, {}});
    m.config.dosStdoutRedirected = true;
    if (scratch.path.empty() || !SimSaveFile(scratch.path + "/NEW.BIN", image)) {
        std::fprintf(stderr, "bench-dos: no scratch directory for the image\n");
        return 1;
    }
    int rc = SimRunDos(m, {"tarvik15", "NEW.BIN", "/f2", "/p"});
    if (rc != 0 || m.flash != image) {
        std::fprintf(stderr, "bench-dos: the update did not complete (%d, %s)\n", rc,
                     m.run.failure.c_str());
        return 1;
    }
    Figures f = Measure(m);
    uint64_t port = m.config.portAccessMicroseconds;
    uint64_t elapsed = m.now - m.run.startTime;
    uint64_t bound = f.fixedWaits + 2 * f.ecBytes * port;
    std::printf("bench-dos: tarvik15 NEW.BIN /f2 /p (128 KB), ready simulated EC, %llu us per "
                "port access\n",
                (unsigned long long)port);
    bool within = PrintPass("program pass", f.programBytes, f.programAccesses);
    within = PrintPass("verify pass", f.verifyBytes, f.verifyAccesses) && within;
    std::printf("  virtual time  %.6f s; lower bound %.6f s (fixed waits %.6f s + 2 accesses x "
                "%llu EC bytes); %.4f of the bound\n",
                elapsed / 1e6, bound / 1e6, f.fixedWaits / 1e6, (unsigned long long)f.ecBytes,
                bound == 0 ? 0.0 : (double)elapsed / (double)bound);
    return within ? 0 : 1;
}
