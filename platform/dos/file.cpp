// DOS files through INT 21h handles.
#include "platform/dos/real_mode.h"
#include "platform/dos_file.h"

namespace {

const uint8_t kDosCreate = 0x3C; // CX attributes, DS:DX name; AX handle
const uint8_t kDosOpen = 0x3D;   // AL mode, DS:DX name; AX handle
const uint8_t kDosClose = 0x3E;  // BX handle
const uint8_t kDosRead = 0x3F;   // BX handle, CX count, DS:DX buffer; AX bytes read
const uint8_t kDosWrite = 0x40;  // BX handle, CX count, DS:DX data; AX bytes written
const uint8_t kDosSeek = 0x42;   // AL origin, BX handle, CX:DX distance; DX:AX position
const uint8_t kOpenReadOnly = 0x00;
const uint8_t kSeekFromStart = 0;
const uint8_t kSeekFromCurrent = 1;
const uint8_t kSeekFromEnd = 2;
const uint16_t kNormalFile = 0;

uint16_t Service(uint8_t function, uint8_t al) {
    return (uint16_t)((function << 8) | al);
}

uint16_t NearOffset(const void* p) {
    return (uint16_t)(uint32_t)p;
}

int16_t OpenWith(uint8_t function, uint8_t al, uint16_t cx, const char* name) {
    dos::ServiceRegs regs = {Service(function, al), 0, cx, NearOffset(name)};
    if (dos::CallDos(&regs)) {
        return -1;
    }
    return (int16_t)regs.ax;
}

// Read or write with DS:DX in another segment. DS is switched for the call alone; nothing in
// between touches near memory.
int32_t FarTransfer(uint8_t function, int16_t handle, FarSegment segment, uint16_t offset,
                    uint16_t count) {
    uint32_t ax = (uint32_t)function << 8;
    bool carry;
    asm volatile("pushl %%ebp\n\t"
                 "pushw %%ds\n\t"
                 "movw %w[seg], %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds\n\t"
                 "popl %%ebp"
                 : "+a"(ax), "=@ccc"(carry)
                 : "b"((uint32_t)(uint16_t)handle), "c"((uint32_t)count),
                   "d"((uint32_t)offset), [seg] "S"((uint32_t)segment)
                 : "edi", "memory");
    return carry ? -1 : (int32_t)(uint16_t)ax;
}

bool Seek(int16_t handle, uint8_t origin, uint32_t distance, uint32_t* position) {
    dos::ServiceRegs regs = {Service(kDosSeek, origin), (uint16_t)handle,
                             (uint16_t)(distance >> 16), (uint16_t)distance};
    if (dos::CallDos(&regs)) {
        return false;
    }
    *position = ((uint32_t)regs.dx << 16) | regs.ax;
    return true;
}

} // namespace

int16_t DosFileOpenRead(const char* name) {
    return OpenWith(kDosOpen, kOpenReadOnly, 0, name);
}

int16_t DosFileCreate(const char* name) {
    return OpenWith(kDosCreate, 0, kNormalFile, name);
}

int32_t DosFileRead(int16_t handle, void* buffer, uint16_t count) {
    if (handle < 0) {
        return -1;
    }
    dos::ServiceRegs regs = {Service(kDosRead, 0), (uint16_t)handle, count, NearOffset(buffer)};
    if (dos::CallDos(&regs)) {
        return -1;
    }
    return regs.ax;
}

int32_t DosFileReadFar(int16_t handle, FarSegment segment, uint16_t offset, uint16_t count) {
    if (handle < 0) {
        return -1;
    }
    return FarTransfer(kDosRead, handle, segment, offset, count);
}

int32_t DosFileWriteFar(int16_t handle, FarSegment segment, uint16_t offset, uint16_t count) {
    if (handle < 0) {
        return -1;
    }
    // A write of no bytes would cut the file off at the current position.
    if (count == 0) {
        return 0;
    }
    return FarTransfer(kDosWrite, handle, segment, offset, count);
}

bool DosFileRewind(int16_t handle) {
    uint32_t position;
    return handle >= 0 && Seek(handle, kSeekFromStart, 0, &position);
}

bool DosFileLength(int16_t handle, uint32_t* length) {
    // The length is where the end lies; the file position is put back where it was.
    uint32_t position, end, back;
    if (handle < 0 || !Seek(handle, kSeekFromCurrent, 0, &position) ||
        !Seek(handle, kSeekFromEnd, 0, &end) || !Seek(handle, kSeekFromStart, position, &back)) {
        return false;
    }
    *length = end;
    return true;
}

void DosFileClose(int16_t handle) {
    if (handle < 0) {
        return;
    }
    dos::ServiceRegs regs = {Service(kDosClose, 0), (uint16_t)handle, 0, 0};
    dos::CallDos(&regs);
}
