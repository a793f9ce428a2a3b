// The emulated PC on the simulated notebook. The .COM runs as the notebook's DOS program:
// SimRunDos starts the run and calls DosProgramMain, which this file defines to run the
// emulated PC instead of the host build. The PC reaches the notebook through the board's own
// accesses (sim/board/board.h), which answer when they ended the run (a budget, the machine
// going off, a hang) instead of leaving it by the run's jump: the PC then stops, and the run is
// left from DosProgramMain, so that the jump never crosses Unicorn's frames.
#include "tools/pcemu/sim_board.h"

#include <cstdio>

#include "platform/dos_entry.h"
#include "sim/board/board.h"
#include "sim/board/calendar.h"
#include "sim/run/run.h"

namespace pcemu {

namespace {

enum : uint16_t {
    kPicMasterMask = 0x21,
    kPicSlaveMask = 0xA1,
    kPciAddress = 0xCF8,
    kPciData = 0xCFC,
};

class SimBoard : public Board {
  public:
    explicit SimBoard(SimMachine& m) : m_(m) {}

    bool PortRead(uint16_t port, int size, uint32_t* value) override {
        if (size != 1 || !(SimEcDecodes(port) || port == kPicMasterMask || port == kPicSlaveMask)) {
            return false;
        }
        uint8_t byte = 0xFF;
        if (!ended_) {
            Went(SimBoardPortRead8(m_, port, &byte));
        }
        *value = byte;
        return true;
    }

    bool PortWrite(uint16_t port, int size, uint32_t value) override {
        bool byteRegister = SimEcDecodes(port) || port == kPicMasterMask || port == kPicSlaveMask;
        if (size == 1 && byteRegister) {
            Write(port, (uint8_t)value, 8);
        } else if (size == 4 && port == kPciAddress) {
            Write(port, value, 32);
        } else if ((size == 2 || size == 4) && port == kPciData) {
            Write(port, size == 2 ? (uint16_t)value : value, size == 2 ? 16 : 32);
        } else {
            return false;
        }
        return true;
    }

    bool RunOver(std::string* why) override {
        if (ended_) {
            *why = m_.run.failure;
        }
        return ended_;
    }

    // A wait of the program, traced as the hosted platform's StallMicroseconds traces it.
    void Delay(uint32_t microseconds) override {
        if (!ended_) {
            SimHostEvent(m_, SimHostDelay, microseconds, 0);
            Went(SimBoardAdvance(m_, microseconds));
        }
    }

    DateTime Now() override {
        SimCalendar now = SimDosCalendarNow(m_);
        return {now.year, now.month, now.day, now.hour, now.minute, now.second};
    }

    bool TakeKey(uint16_t* key) override {
        uint16_t got = 0;
        if (!ended_) {
            Went(SimBoardDosKey(m_, &got));
        }
        *key = got;
        return true; // the notebook answers Escape once its script is used up
    }

    bool StandardOutput(int handle, const std::string& text) override {
        if (handle == 1) {
            m_.dosStdout += text;
            return !m_.config.dosStdoutRedirected;
        }
        return true; // standard error always reaches the screen
    }

    bool RunCommand(const std::string& commandLine) override {
        return !ended_ && SimInterpreterRuns(m_, commandLine.c_str());
    }

    bool FileFails(FileOp op) override {
        if (m_.config.volumes.empty()) {
            return false;
        }
        const SimVolumeFaults& f = m_.config.volumes[0].faults;
        switch (op) {
        case FileOp::Open:
            return f.open;
        case FileOp::Create:
            return f.create;
        case FileOp::Read:
            return f.read;
        case FileOp::Write:
            return f.write;
        case FileOp::Length:
            return f.getInfo;
        }
        return false;
    }

    // A volume with a short-read or short-write fault moves at most half of what was asked,
    // as the host build's DOS files do.
    uint16_t TransferBytes(FileOp op, uint16_t count) override {
        if (m_.config.volumes.empty()) {
            return count;
        }
        const SimVolumeFaults& f = m_.config.volumes[0].faults;
        bool shorten = (op == FileOp::Read && f.shortRead) || (op == FileOp::Write && f.shortWrite);
        return shorten ? (uint16_t)((count + 1) / 2) : count;
    }

    // The request counted as the host build's DosAllocateBlock counts it: by its bytes.
    bool AllocationFails(uint32_t bytes) override { return !SimAllocationAllowed(m_, bytes); }

    uint32_t FreeMemoryBytes() override { return m_.config.dosFreeMemoryBytes; }

    bool Ended() const { return ended_; }

  private:
    void Write(uint16_t port, uint32_t value, uint8_t width) {
        if (!ended_) {
            Went(SimBoardPortWrite(m_, port, value, width));
        }
    }

    // After an access of the board: once one ended the run, the PC stops (RunOver) and the
    // notebook is not touched again.
    void Went(bool runGoesOn) { ended_ = ended_ || !runGoesOn; }

    SimMachine& m_;
    bool ended_ = false;
};

struct Request {
    std::string comPath;
    PcOptions options;
};

Request request;

// Why the emulated run ended, kept outside every frame that the final jump leaves.
char endReason[512];

// The screen and cursor carry over between runs as on a real notebook.
void CopyScreenIn(const SimMachine& m, std::vector<Cell>* cells) {
    cells->resize(kScreenCells);
    for (int i = 0; i < kScreenCells; i++) {
        (*cells)[i] = {m.dosChars[i], m.dosAttributes[i]};
    }
}

// The emulated PC's screen copied into the machine's cells while the .COM runs, for the
// moments that are told by what the screen shows.
struct ScreenRefresh {
    SimMachine* m;
    Pc* pc;
};

void RefreshScreen(void* context) {
    ScreenRefresh& r = *static_cast<ScreenRefresh*>(context);
    std::vector<Cell> screen = r.pc->Screen();
    bool changed = false;
    for (int i = 0; i < kScreenCells; i++) {
        changed = changed || r.m->dosChars[i] != screen[i].character ||
                  r.m->dosAttributes[i] != screen[i].attribute;
        r.m->dosChars[i] = screen[i].character;
        r.m->dosAttributes[i] = screen[i].attribute;
    }
    if (changed) {
        r.m->screenChanges++;
    }
}

// Runs the PC; every object with a destructor lives here and is gone before a jump.
int RunPc(SimMachine& m, int argc, char** argv, SimRunEnd* end) {
    *end = SimEndReturned;
    std::vector<std::string> args(argv + 1, argv + argc);
    SimBoard board(m);
    PcOptions options = request.options;
    // DOS's current directory is the notebook's first volume, as for the host build.
    if (!m.config.volumes.empty()) {
        options.directory = m.config.volumes[0].hostDirectory;
    }
    Pc pc(&board, options);
    std::vector<Cell> screen;
    CopyScreenIn(m, &screen);
    pc.SetScreen(screen, m.dosCursorColumn, m.dosCursorRow, m.dosCursorStart, m.dosCursorEnd);
    ScreenRefresh refresh = {&m, &pc};
    m.refreshDosScreen = RefreshScreen;
    m.refreshContext = &refresh;
    RunResult result = pc.Run(request.comPath, args);
    m.refreshDosScreen = nullptr;
    m.refreshContext = nullptr;

    RefreshScreen(&refresh);
    pc.Cursor(&m.dosCursorColumn, &m.dosCursorRow);
    pc.CursorShape(&m.dosCursorStart, &m.dosCursorEnd);

    if (result.ending == Ending::Exited) {
        return result.exitStatus;
    }
    if (result.ending == Ending::BoardEnded) {
        *end = m.run.end; // the board set it, with its reason
        std::snprintf(endReason, sizeof endReason, "%s", m.run.failure.c_str());
    } else {
        *end = result.ending == Ending::TimedOut ? SimEndHang : SimEndFault;
        std::snprintf(endReason, sizeof endReason, "pcemu: %s", result.message.c_str());
    }
    return kSimNoExitCode;
}

} // namespace

void SetComToRun(const std::string& comPath, const PcOptions& options) {
    request.comPath = comPath;
    request.options = options;
}

} // namespace pcemu

// The DOS program of the simulated notebook, as far as this tool is concerned: the emulated PC.
int DosProgramMain(int argc, char** argv) {
    SimMachine& m = SimNeed();
    SimRunEnd end = SimEndReturned;
    int status = pcemu::RunPc(m, argc, argv, &end);
    if (end != SimEndReturned) {
        SimEndRun(m, end, pcemu::endReason);
    }
    return status;
}
