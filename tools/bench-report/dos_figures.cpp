// tarvik15's figures, from whole runs of the program: "tarvik15 NEW.BIN [/f2] [/m] /p" and the
// read-out "tarvik15 NEW.BIN /r /p". The passes are told apart by the EC's own events: a
// program pass runs from its "program open" to its "read open", the read-back from there on.
#include <algorithm>
#include <chrono>

#include "dos/ec/ec_commands.h"
#include "sim/run/run.h"
#include "tools/bench-report/figures.h"
#include "tools/bench-report/run_shape.h"

namespace {

using namespace tarvik15;

const uint32_t kBankBytes = 65536;

// Every status read counts towards the byte access that follows it.
void CountPasses(const SimMachine& m, LoopFigure* program, LoopFigure* readBack) {
    enum { None, Program, ReadBack } phase = None;
    uint64_t statusReads = 0;
    for (const SimTraceEntry& e : m.trace) {
        if (e.kind == SimTraceEc) {
            if (e.event == SimEvProgramOpen || e.event == SimEvSignatureOpen) {
                phase = Program;
            } else if (e.event == SimEvReadOpen) {
                phase = ReadBack;
            } else if (e.event == SimEvFlashModeLeave || e.event == SimEvChipErase) {
                phase = None;
            }
        } else if (e.kind == SimTraceRead && e.port == kEcCommandPort) {
            statusReads += e.count;
        } else if (e.kind == SimTraceWrite && e.port == kEcCommandPort) {
            // Status reads spent before a command are dropped here, so the next payload byte is
            // not charged for them.
            statusReads = 0;
        } else if (e.kind == SimTraceWrite && e.port == kEcDataPort) {
            if (phase == Program) {
                program->payloadBytes++;
                // Two status reads before one data write add 3 accesses for 1 payload byte.
                program->accesses += statusReads + 1;
            }
            statusReads = 0;
        } else if (e.kind == SimTraceRead && e.port == kEcDataPort) {
            if (phase == ReadBack) {
                readBack->payloadBytes += e.count;
                readBack->accesses += statusReads + e.count;
            }
            statusReads = 0;
        }
    }
}

} // namespace

int BenchRunDos(SimMachine& m, const std::vector<uint8_t>& image,
                const std::vector<std::string>& args, double* wallSeconds) {
    ScratchDir dir;
    if (dir.path.empty() || !SimSaveFile(dir.path + "/NEW.BIN", image)) {
        return -1;
    }
    m.config.volumes.push_back({dir.path, {}});
    m.config.dosStdoutRedirected = true;
    std::vector<std::string> argv = {"tarvik15", "NEW.BIN"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto start = std::chrono::steady_clock::now();
    int code = SimRunDos(m, argv);
    if (wallSeconds != nullptr) {
        *wallSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return code;
}

std::vector<LoopFigure> DosLoopFigures() {
    std::vector<LoopFigure> figures;
    std::vector<uint8_t> image = BenchImage(2 * kBankBytes, 12345);
    SimMachine m;
    m.config.flashKb = 128;
    MakeReadyEc(&m.config);
    LoopFigure program, verify;
    program.name = "program pass";
    verify.name = "verify";
    if (BenchRunDos(m, image, {"/f2", "/p"}) == 0 && m.flash == image) {
        CountPasses(m, &program, &verify);
    }
    figures.push_back(program);
    figures.push_back(verify);

    // The read-out takes the first 64 KB; the image named beside it must still fit the mode.
    std::vector<uint8_t> bank(image.begin(), image.begin() + kBankBytes);
    SimMachine r;
    r.config.flashContents = bank;
    MakeReadyEc(&r.config);
    LoopFigure unused, readOut;
    readOut.name = "/r read-out";
    if (BenchRunDos(r, bank, {"/r", "/p"}) == 0) {
        CountPasses(r, &unused, &readOut);
    }
    figures.push_back(readOut);
    return figures;
}

std::vector<UpdateFigure> DosUpdateFigures(bool readyEc) {
    std::vector<UpdateFigure> figures;
    for (uint32_t banks = 1; banks <= 2; banks++) {
        for (bool signatureLast : {false, true}) {
            SimMachine m;
            m.config.flashKb = banks * 64;
            m.config.flashContents = BenchImage(banks * kBankBytes, 777); // older firmware
            if (readyEc) {
                MakeReadyEc(&m.config);
            }
            std::vector<uint8_t> image = BenchImage(banks * kBankBytes, 12345);
            std::vector<std::string> args;
            if (banks == 2) {
                args.push_back("/f2");
            }
            if (signatureLast) {
                args.push_back("/m");
            }
            args.push_back("/p");
            int code = BenchRunDos(m, image, args);
            RunShape bound = DosUpdateShape(banks, signatureLast, m.config);
            UpdateFigure f;
            f.layout = std::to_string(banks * 64) + " KB" + (signatureLast ? " /m" : "");
            f.readyEc = readyEc;
            f.flashHoldsImage = code == 0 && m.flash == image;
            f.virtualMicroseconds = m.now - m.run.startTime;
            f.boundMicroseconds =
                ShapeMicroseconds(bound, DosPlan(), m.config.portAccessMicroseconds);
            f.shapeAsComputed = !readyEc || SameShape(MeasureShape(m, DosPlan()), bound);
            figures.push_back(f);
        }
    }
    return figures;
}

double DosUpdateWallSeconds(int runs) {
    std::vector<uint8_t> image = BenchImage(2 * kBankBytes, 12345);
    std::vector<double> seconds;
    for (int i = 0; i < runs; i++) {
        SimMachine m;
        m.config.flashKb = 128;
        m.config.traceCapacity = 0;
        double wall = 0;
        if (BenchRunDos(m, image, {"/f2", "/p"}, &wall) != 0 || m.flash != image) {
            return -1;
        }
        seconds.push_back(wall);
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}
