// The simulated notebook around the EC model: the machine, its power-on and boots, the EC's
// knobs copied into the model, and the machine the hosted platform acts on.
#include "sim/board/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/board/board_private.h"
#include "sim/board/board.h"
#include "sim/board/knobs.h"

namespace {

SimMachine* current = nullptr;

void CopyReply(const std::string& text, uint8_t* out, uint8_t* length) {
    size_t n = text.size() < (size_t)kSimEcReplyMax ? text.size() : (size_t)kSimEcReplyMax;
    std::memcpy(out, text.data(), n);
    *length = (uint8_t)n;
}

uint8_t SizeNibble(uint32_t flashKb) {
    switch (flashKb) {
    case 128:
        return 0x2;
    case 192:
        return 0x4;
    case 256:
        return 0x8;
    default:
        return 0x1;
    }
}

// Copies the knobs into the model; done at each run start so that changes between runs hold.
void SyncEcConfig(SimMachine& m) {
    const SimConfig& c = m.config;
    SimEcConfig& e = m.ec.config;
    CopyReply(c.ecProject, e.project, &e.projectLength);
    CopyReply(c.ecVersion, e.version, &e.versionLength);
    e.chipId = c.chipId;
    e.acPresent = c.acPresent && !c.faults.acAbsent;
    e.f0Reply = (int16_t)(c.f0Reply < 0 ? -1 : (c.f0Reply & 0xFF));
    std::vector<uint8_t> part = c.partId.empty() ? SimDefaultPartId(c.flashKb) : c.partId;
    e.partIdLength =
        (uint8_t)(part.size() < (size_t)kSimEcPartIdMax ? part.size() : (size_t)kSimEcPartIdMax);
    std::copy(part.begin(), part.begin() + e.partIdLength, e.partId);
    e.sizeReport = (uint8_t)(c.sizeReport >= 0 ? c.sizeReport : SizeNibble(c.flashKb) << 4);
    e.chipEraseMicroseconds = SimChipEraseMicroseconds(c);
    e.dropReplies = c.ecReplies == SimRepliesDrop;
    e.keyboardAnswers = !c.faults.keyboardSilent;
    e.auxAnswers = !c.faults.auxSilent;
    e.absentPair = (int16_t)(c.faults.absentPair >= 0 && c.faults.absentPair < kSimEcInterfaces
                                 ? c.faults.absentPair
                                 : -1);
    // Every other fault and timing knob, as it is (sim/board/knobs.def).
    SimCopyKnobsToEc(c, e);
}

void ClearScreens(SimMachine& m) {
    std::memset(m.dosChars, ' ', sizeof m.dosChars);
    std::memset(m.dosAttributes, 0x07, sizeof m.dosAttributes);
    m.dosCursorColumn = m.config.dosCursorColumn;
    m.dosCursorRow = m.config.dosCursorRow;
    m.dosCursorStart = 0x06;
    m.dosCursorEnd = 0x07;
    m.uefiChars.assign((size_t)m.config.uefiColumns * m.config.uefiRows, u' ');
    m.uefiAttributes.assign((size_t)m.config.uefiColumns * m.config.uefiRows, 0x07);
    m.uefiAttribute = 0x07;
    m.uefiCursorColumn = 0;
    m.uefiCursorRow = 0;
    m.uefiCursorVisible = true;
}

// The first power-on finds the firmware the notebook came with running, whatever the flash
// holds; every later one starts the EC from its flash.
void StartMachine(SimMachine& m, bool first) {
    m.ec.sink = SimRecordEcEvent;
    m.ec.sinkContext = &m;
    SyncEcConfig(m);
    if (first) {
        SimEcPowerOn(&m.ec, m.flash.data(), (uint32_t)m.flash.size());
    } else {
        SimEcBoot(&m.ec, m.flash.data(), (uint32_t)m.flash.size());
    }
    if (m.ec.dead) {
        // Without its EC the notebook does not switch on: it stays off for good.
        m.bricked = true;
        m.ec.fate = SimFateOff;
        m.fateReached = true;
        return;
    }
    m.boots++;
    m.powered = true;
    m.fateReached = false;
    m.picMaster = m.config.picMasterMask;
    m.picSlave = m.config.picSlaveMask;
    m.pciAddress = 0;
    ClearScreens(m);
    SimHostEvent(m, SimHostBoot, m.boots, 0);
}

} // namespace

SimMachine::SimMachine() {
    std::memset(dosChars, ' ', sizeof dosChars);
    std::memset(dosAttributes, 0x07, sizeof dosAttributes);
}

SimMachine::~SimMachine() {
    if (releasePlatform != nullptr) {
        releasePlatform(*this);
    }
    if (current == this) {
        current = nullptr;
    }
}

void SimSyncConfig(SimMachine& m) {
    SyncEcConfig(m);
}

SimMachine* SimCurrent() {
    return current;
}
void SimSetCurrent(SimMachine* m) {
    current = m;
}

SimMachine& SimNeed() {
    if (current == nullptr) {
        std::fprintf(stderr, "tarvik sim: a platform service was called with no machine\n");
        std::abort();
    }
    if (!current->powered) {
        SimPowerOn(*current);
    }
    return *current;
}

void SimPowerOn(SimMachine& m) {
    if (m.powered) {
        return;
    }
    uint32_t kb = m.config.flashKb;
    if (kb != 64 && kb != 128 && kb != 192 && kb != 256) {
        kb = 64;
    }
    m.flash.assign((size_t)kb * 1024, 0xFF);
    size_t n = m.config.flashContents.size() < m.flash.size() ? m.config.flashContents.size()
                                                              : m.flash.size();
    std::copy(m.config.flashContents.begin(), m.config.flashContents.begin() + (long)n,
              m.flash.begin());
    StartMachine(m, true);
}

void SimBoot(SimMachine& m) {
    if (!m.powered) {
        SimPowerOn(m);
        return;
    }
    if (m.ec.fate != SimFateRunning && !m.fateReached) {
        SimTakeFate(m);
    }
    if (m.bricked) {
        return;
    }
    if (m.ec.fate == SimFateColdBoot) {
        m.now += (uint64_t)m.ec.powerOnSeconds * 1000000u;
    }
    StartMachine(m, false);
}

bool SimAllocationAllowed(SimMachine& m, uint64_t bytes) {
    m.allocations++;
    m.run.allocations++;
    uint32_t n = m.run.allocations;
    bool refused = m.config.failAllocationAt != 0 && n >= m.config.failAllocationAt &&
                   n < m.config.failAllocationAt + m.config.failAllocationCount;
    SimHostEvent(m, SimHostAllocation, (uint32_t)bytes, refused ? 0 : 1);
    return !refused;
}

void SimBoardRunStarts(SimMachine& m) {
    if (!m.powered) {
        SimPowerOn(m);
    } else if (m.ec.fate != SimFateRunning && !m.bricked) {
        SimBoot(m);
    }
    SyncEcConfig(m);
    m.run = SimRunInfo();
    m.run.startTime = m.now;
    m.momentScreens.assign(m.config.screenMoments.size(), SimMomentScreen());
    m.momentsPending = m.config.screenMoments.size();
    m.screenChangesSeen = m.screenChanges - 1; // the first look reads the screen
    m.dryKeyReads = 0;
}

void SimBoardRunEnds(SimMachine& m) {
    // What the program drew last, after its last port access or wait.
    SimCheckMoments(m, m.now);
    // The machine runs on after the program: the EC takes what it was last sent, and a
    // power request that the program outlived still takes effect.
    if (m.run.end == SimEndReturned) {
        SimEcAdvance(&m.ec, m.now + kSimEcAfterReturnMicroseconds);
    }
    if (m.ec.fate != SimFateRunning && !m.fateReached) {
        SimTakeFate(m);
    }
}
