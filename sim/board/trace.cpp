// The simulated notebook's trace: every port access, EC event and host event in order.
#include "sim/board/board_private.h"

// Builds the machine's trace from entries stamped with the current virtual time. EC and host
// events both pass through SimRecord, where a read that repeats the newest entry's port and value
// only raises its count. Once traceCapacity entries are held, new ones are just counted in
// traceDropped.
void SimRecord(SimMachine& m, const SimTraceEntry& entry) {
    if (entry.kind == SimTraceRead && !m.trace.empty()) {
        SimTraceEntry& last = m.trace.back();
        if (last.kind == SimTraceRead && last.port == entry.port && last.value == entry.value) {
            last.count++;
            return;
        }
    }
    if (m.trace.size() >= m.config.traceCapacity) {
        m.traceDropped++;
        return;
    }
    m.trace.push_back(entry);
}

void SimRecordEcEvent(void* context, const SimEcEvent* event) {
    SimMachine& m = *static_cast<SimMachine*>(context);
    SimTraceEntry entry = {m.now, event->a, event->b, 1, event->port, SimTraceEc, event->kind};
    SimRecord(m, entry);
}

void SimHostEvent(SimMachine& m, SimHostEventKind kind, uint32_t value, uint32_t arg) {
    SimTraceEntry entry = {m.now, value, arg, 1, 0, SimTraceHost, (uint8_t)kind};
    SimRecord(m, entry);
}
