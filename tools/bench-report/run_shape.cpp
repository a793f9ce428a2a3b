#include "tools/bench-report/run_shape.h"

#include <string>

#include "dos/ec/ec_commands.h"
#include "uefi/ecflash/ec_commands.h"

namespace {

const uint16_t kKbcData = 0x60;
const uint16_t kKbcStatus = 0x64;

// A data access ends the status reads of its pair before it (`pending`): the first is the
// byte's handshake, a whole poll limit of them a wait that ran out; any other read of the
// status counts as a plain access, as does a data access that no status read prepared (a drain
// of what a port holds).
void DataAccess(RunShape* s, uint64_t* pending, uint32_t pollLimit, uint64_t count) {
    for (uint64_t i = 0; i < count; i++) {
        if (*pending == 0) {
            s->plainAccesses++;
            continue;
        }
        s->handshakeBytes++;
        if (*pending == pollLimit) {
            s->runOutWaits++;
        } else {
            s->plainAccesses += *pending - 1;
        }
        *pending = 0;
    }
}

} // namespace

RunShape MeasureShape(const SimMachine& m, const PortPlan& plan) {
    RunShape s;
    uint64_t ecPending = 0, kbcPending = 0; // status reads since the pair's last data access
    for (const SimTraceEntry& e : m.trace) {
        bool write = e.kind == SimTraceWrite;
        if (e.kind == SimTraceHost && e.event == SimHostDelay) {
            s.stallMicroseconds += e.value;
        } else if (e.kind == SimTraceWrite16 || e.kind == SimTraceWrite32) {
            s.plainAccesses++;
        } else if (e.kind != SimTraceRead && !write) {
            continue;
        } else if (e.port == plan.ecCommand && !write) {
            ecPending += e.count;
        } else if (e.port == kKbcStatus && !write) {
            kbcPending += e.count;
        } else if (e.port == plan.ecData || e.port == plan.ecCommand) {
            DataAccess(&s, &ecPending, plan.pollLimit, write ? 1 : e.count);
        } else if (e.port == kKbcData || e.port == kKbcStatus) {
            DataAccess(&s, &kbcPending, plan.pollLimit, write ? 1 : e.count);
        } else {
            s.plainAccesses += write ? 1 : e.count;
        }
    }
    // Status reads that no data access followed.
    s.plainAccesses += ecPending + kbcPending;
    return s;
}

bool SameShape(const RunShape& a, const RunShape& b) {
    return a.handshakeBytes == b.handshakeBytes && a.plainAccesses == b.plainAccesses &&
           a.runOutWaits == b.runOutWaits && a.stallMicroseconds == b.stallMicroseconds;
}

uint64_t ShapeMicroseconds(const RunShape& s, const PortPlan& plan, uint64_t accessMicroseconds) {
    uint64_t accesses =
        2 * s.handshakeBytes + s.plainAccesses + (uint64_t)(plan.pollLimit - 1) * s.runOutWaits;
    return accesses * accessMicroseconds + s.stallMicroseconds + s.busyMicroseconds;
}

PortPlan UefiPlan() {
    return {tarvik64::kAcpiEcDataPort, tarvik64::kAcpiEcCommandPort, tarvik64::kEcPollLimit};
}

PortPlan DosPlan() {
    // A DOS wait polls once and then its named number of times more.
    return {tarvik15::kEcDataPort, tarvik15::kEcCommandPort, tarvik15::kEcReplyPolls + 1u};
}

namespace {

const uint64_t kBlockBytes = 65536;
const uint64_t kFirstKbBytes = 1024;
const uint64_t kPageBytes = 256;
const uint64_t kMaxTextReply = 16; // an identity text, its '$' included

// The bytes the EC answers to an identity query: up to its '$', at most 16.
uint64_t TextReplyBytes(const std::string& text) {
    size_t end = text.find('$');
    uint64_t n = end == std::string::npos ? text.size() : end + 1;
    return n < kMaxTextReply ? n : kMaxTextReply;
}

uint32_t ChipEraseMicroseconds(const SimConfig& c, uint32_t partKb) {
    return c.chipEraseMicroseconds == kSimChipEraseBySize ? SimDefaultChipEraseMicroseconds(partKb)
                                                          : c.chipEraseMicroseconds;
}

// A page's program time runs from the byte that fills it; at best it hides the status read and
// the write of the next byte.
uint64_t PagesBusy(uint64_t pages, const SimConfig& c) {
    uint64_t hidden = 2 * c.portAccessMicroseconds;
    return c.pageProgramMicroseconds > hidden ? pages * (c.pageProgramMicroseconds - hidden) : 0;
}

// The part of an erase that a fixed wait after it does not cover.
uint64_t EraseBeyond(uint64_t erase, uint64_t wait) {
    return erase > wait ? erase - wait : 0;
}

} // namespace

RunShape UefiUpdateShape(uint32_t blocks, uint32_t partKb, bool updatePass, const SimConfig& c) {
    const uint64_t ramWrite = 3, ramRead = 3; // command, address, value or reply
    bool bigPart = partKb > 128;
    uint64_t partIdBytes = c.partId.empty() ? SimDefaultPartId(partKb).size() : c.partId.size();
    RunShape s;
    uint64_t b = 0;
    b += 4 * ramWrite + ramRead; // the four start-up bytes, then the size at 0xF9
    b += 2 * ramRead;            // the AC status, whose first read may carry an older answer
    // The project and the version: a read of what the EC may still hold, the query, the text.
    b += 2 * 2 + TextReplyBytes(c.ecProject) + TextReplyBytes(c.ecVersion);
    b += 3 + 1;                 // 0xDE, 0xDC, 0xF0 and its answer
    b += 1 + partIdBytes;       // 0x04 and the part's identification
    b += 5 + (bigPart ? 1 : 0); // 0x01 with four arguments; 0xF8 from a 192 or 256 KB part
    b += 1 + blocks * (2 + kBlockBytes) + 1; // blank check: what is pending, 0x03 n and the
                                             // block, the drain
    b += blocks * (5 + kBlockBytes);         // 0x02 with four arguments and the block
    if (updatePass) {
        b += 1; // 0x06; its kilobyte is the one block 0 left out
    }
    b += blocks * (2 + kBlockBytes) + 1; // verify: 0x03 n and the block, the drain
    b += 1;                              // 0xFE
    s.handshakeBytes = b;
    // The two reads before the identity queries, the blank check's read of what is pending and
    // the two drains find nothing on an EC that owes nothing, and wait their whole limit.
    s.runOutWaits = 5;
    // The flush of both ports before the AC question: a data read, a status read.
    s.plainAccesses = 2;
    // A 64 or 128 KB part sends no 0xF8: the program waits a fixed 64 x 15 ms instead.
    const uint64_t kSmallPartEraseWait = 64 * 15000;
    s.stallMicroseconds = bigPart ? 0 : kSmallPartEraseWait;
    uint64_t erase = ChipEraseMicroseconds(c, partKb);
    s.busyMicroseconds = (bigPart ? erase : EraseBeyond(erase, kSmallPartEraseWait)) +
                         PagesBusy(blocks * kBlockBytes / kPageBytes, c);
    return s;
}

RunShape DosUpdateShape(uint32_t banks, bool signatureLast, const SimConfig& c) {
    const uint64_t ramRead = 3; // 0x80, the address, the reply
    const uint64_t kFlushRounds = 10;
    RunShape s;
    uint64_t b = 0;
    b += ramRead;                                                       // the AC status at 0x10
    b += 2 + TextReplyBytes(c.ecVersion) + TextReplyBytes(c.ecProject); // 0x93, 0x92, the texts
    b += ramRead;                                                       // the chip number at 0xDE
    b += 2;                         // keyboard: 0xF5 on 0x60, its 0xFA
    b += 3;                         // mouse: 0xD4 on 0x64, 0xF5 on 0x60, its 0xFA
    b += 1;                         // 0xAD: the keyboard interface off
    b += 1;                         // 0xDC
    b += 5;                         // 0x01 0xD8, the bank, 0, 0
    b += banks * (5 + kBlockBytes); // 0x02 0x02 bank offset 0 and the bank's bytes
    if (signatureLast) {
        b += 1; // 0x06; its kilobyte is the one bank 0 left out
    }
    b += banks * (2 + kBlockBytes); // 0x03 bank and the bank read back
    b += 1;                         // 0xFE
    b += 3;                         // 0xAE; 0xF4 on 0x60 and its 0xFA
    b += 3;                         // mouse: 0xD4 on 0x64, 0xF4 on 0x60, its 0xFA
    s.handshakeBytes = b;
    // The interrupt masks: IRQ1 and IRQ12 read as found and masked (six accesses), IRQ1 read
    // and written again before the flash run, and both put back at the end.
    s.plainAccesses = 6 + 2 + 4;
    // What the keyboard and mouse may still send is read away twice, and both output buffers in
    // ten rounds before 0xDC.
    s.plainAccesses += 2 + 2 * kFlushRounds;
    // 100 ms between the two reads of 0x60, 1 ms after each flush read, 200 ms before and after
    // 0xDC, 1 s before the first pass, 100 ms after 0xFE.
    s.stallMicroseconds = 100000 + 2 * kFlushRounds * 1000 + 2 * 200000 + 1000000 + 100000;
    uint64_t erase = ChipEraseMicroseconds(c, banks * 64);
    s.busyMicroseconds =
        EraseBeyond(erase, 1000000) + PagesBusy(banks * kBlockBytes / kPageBytes, c);
    return s;
}
