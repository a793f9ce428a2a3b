// The simulated notebook's port routing: the EC's and the 8042's ports to the EC model, the
// 8259 mask registers and the PCI configuration mechanism; each access costs its time.
#include "sim/board/board_private.h"

namespace {

enum : uint16_t {
    kPicMaster = 0x21,
    kPicSlave = 0xA1,
    kPciAddress = 0xCF8,
    kPciData = 0xCFC,
};

// Counts the access against the run's budget and lets its time pass; false when that ended
// the run.
bool PortAccess(SimMachine& m) {
    m.run.portAccesses++;
    if (m.inRun && m.run.portAccesses > m.config.maxPortAccesses) {
        return SimRunOver(m, SimEndPortBudget, "the run used up its port access budget");
    }
    m.portAccesses++;
    return SimAdvanceClock(m, m.config.portAccessMicroseconds, false);
}

} // namespace

bool SimBoardPortRead8(SimMachine& m, uint16_t port, uint8_t* value) {
    if (!PortAccess(m)) {
        return false;
    }
    uint8_t byte = 0xFF;
    if (SimEcDecodes(port)) {
        byte = SimEcRead(&m.ec, port, m.now);
    } else if (port == kPicMaster) {
        byte = m.picMaster;
    } else if (port == kPicSlave) {
        byte = m.picSlave;
    }
    SimTraceEntry entry = {m.now, byte, 0, 1, port, SimTraceRead, 0};
    SimRecord(m, entry);
    SimCheckMoments(m, m.now);
    *value = byte;
    return true;
}

bool SimBoardPortWrite(SimMachine& m, uint16_t port, uint32_t value, uint8_t width) {
    if (!PortAccess(m)) {
        return false;
    }
    SimTraceKind kind = width == 8    ? SimTraceWrite
                        : width == 16 ? SimTraceWrite16
                                      : SimTraceWrite32;
    SimTraceEntry entry = {m.now, value, 0, 1, port, kind, 0};
    SimRecord(m, entry);
    if (width == 8 && SimEcDecodes(port)) {
        SimEcWrite(&m.ec, port, (uint8_t)value, m.now);
    } else if (width == 8 && port == kPicMaster) {
        m.picMaster = (uint8_t)value;
    } else if (width == 8 && port == kPicSlave) {
        m.picSlave = (uint8_t)value;
    } else if (width == 32 && port == kPciAddress) {
        m.pciAddress = value;
    } else if (port >= kPciData && port <= kPciData + 3) {
        m.pciWrites.push_back({m.pciAddress, value, width, port});
    }
    SimCheckMoments(m, m.now);
    return true;
}

uint8_t SimPortRead8(SimMachine& m, uint16_t port) {
    uint8_t value = 0xFF;
    if (!SimBoardPortRead8(m, port, &value)) {
        SimLeaveRun(m);
    }
    return value;
}

void SimPortWrite(SimMachine& m, uint16_t port, uint32_t value, uint8_t width) {
    if (!SimBoardPortWrite(m, port, value, width)) {
        SimLeaveRun(m);
    }
}
