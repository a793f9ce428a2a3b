// The moments of a run at which the simulated notebook keeps its screen (SimScreenMoment).
#include "sim/board/board_private.h"

namespace {

// Finds the text only when it lies inside one row; text wrapped over two rows is not matched. DOS
// rows count from 1, UEFI rows from 0.
bool ScreenShows(const SimMachine& m, const std::string& text) {
    if (m.run.dos) {
        for (int row = 1; row <= 25; row++) {
            if (SimDosRowText(m, row).find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    for (uint32_t row = 0; row < m.config.uefiRows; row++) {
        if (SimUefiRowText(m, (int)row).find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

void SimCheckMoments(SimMachine& m, uint64_t now) {
    if (m.momentsPending == 0) {
        return;
    }
    // Must come before the counter comparison, so that changes the refresh brings in count as
    // drawn in this same check.
    if (m.refreshDosScreen != nullptr) {
        m.refreshDosScreen(m.refreshContext);
    }
    // Taken once before the loop, so one change serves each waiting text moment of this check.
    // Without a change the row search is skipped, as the last check already saw this screen.
    bool drawn = m.screenChanges != m.screenChangesSeen;
    m.screenChangesSeen = m.screenChanges;
    for (size_t i = 0; i < m.momentScreens.size() && i < m.config.screenMoments.size(); i++) {
        const SimScreenMoment& wanted = m.config.screenMoments[i];
        SimMomentScreen& screen = m.momentScreens[i];
        if (screen.taken) {
            continue;
        }
        bool due = false;
        switch (wanted.kind) {
        case SimMomentPorts:
            due = m.run.portAccesses >= wanted.value;
            break;
        case SimMomentTime:
            due = now - m.run.startTime >= wanted.value;
            break;
        case SimMomentText:
            due = drawn && ScreenShows(m, wanted.text);
            break;
        }
        if (due) {
            // A moment is kept once; momentsPending then falls by one, and at zero later calls
            // return at the top.
            screen.taken = true;
            screen.portAccesses = m.run.portAccesses;
            screen.microseconds = now - m.run.startTime;
            screen.cells = m.run.dos ? SimDosCells(m) : SimUefiCells(m);
            m.momentsPending--;
        }
    }
}
