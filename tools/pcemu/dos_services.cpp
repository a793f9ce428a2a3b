// The DOS of the emulated PC (INT 21h): console output, the calendar clock from the board,
// files in one host directory, memory blocks above the program, EXEC handed to the board, and
// the exit call.
#include "tools/pcemu/pc_impl.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pcemu {

namespace {

// DOS error codes in AX with the carry flag.
constexpr uint16_t kErrorFunction = 1;
constexpr uint16_t kErrorFileNotFound = 2;
constexpr uint16_t kErrorPathNotFound = 3;
constexpr uint16_t kErrorTooManyFiles = 4;
constexpr uint16_t kErrorAccessDenied = 5;
constexpr uint16_t kErrorBadHandle = 6;
constexpr uint16_t kErrorNoMemory = 8;
constexpr uint16_t kErrorBadBlock = 9;

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); i++) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

// The entry of `directory` whose name equals `name` apart from case, as DOS names match.
std::string FindEntry(const std::string& directory, const std::string& name) {
    std::string found;
    if (DIR* dir = opendir(directory.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (SameName(entry->d_name, name)) {
                found = entry->d_name;
                break;
            }
        }
        closedir(dir);
    }
    return found;
}

uint16_t DayOfWeek(unsigned year, unsigned month, unsigned day) { // 0 = Sunday
    static const unsigned offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3) {
        year--;
    }
    return (
        uint16_t)((year + year / 4 - year / 100 + year / 400 + offsets[(month - 1) % 12] + day) %
                  7);
}

} // namespace

namespace {

// A DOS path (drive, backslashes, any case) as a host path inside the PC's directory. Fails
// with a DOS error for a path that leaves the directory or names a missing subdirectory.
uint16_t HostPath(const std::string& directory, const std::string& dosPath, bool mustExist,
                  std::string* hostPath) {
    std::string path = dosPath;
    if (path.size() >= 2 && path[1] == ':') {
        if (Lower(path[0]) != 'c') {
            return kErrorPathNotFound;
        }
        path = path.substr(2);
    }
    std::vector<std::string> parts;
    std::string part;
    for (char c : path + "\\") {
        if (c == '\\' || c == '/') {
            if (!part.empty()) {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part += c;
        }
    }
    if (parts.empty()) {
        return kErrorFileNotFound;
    }
    std::string host = directory;
    for (size_t i = 0; i < parts.size(); i++) {
        bool last = i + 1 == parts.size();
        if (parts[i] == "." || parts[i] == "..") {
            return kErrorAccessDenied;
        }
        std::string entry = FindEntry(host, parts[i]);
        if (entry.empty()) {
            if (!last) {
                return kErrorPathNotFound;
            }
            if (mustExist) {
                return kErrorFileNotFound;
            }
            entry = parts[i];
        }
        host += "/" + entry;
    }
    *hostPath = host;
    return 0;
}

} // namespace

void Pc::Impl::CloseAllFiles() {
    for (int& fd : handles) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
}

namespace {

// The registers of one INT 21h call as the program set them.
struct DosCall {
    uint8_t function; // AH
    uint32_t bx, cx, dx;
    uint16_t ds, es;
};

// What the DOS of this PC does with AX and the carry flag when a service returns.
enum DosOutcome : uint8_t {
    DosLeft,      // nothing: the service set its registers itself, or the run has stopped
    DosSucceeded, // AX = value, carry clear
    DosFailed,    // AX = value, the DOS error code, carry set
};

struct DosAnswer {
    DosOutcome outcome;
    uint32_t value;
};

constexpr DosAnswer kLeft = {DosLeft, 0};

DosAnswer Succeeded(uint32_t ax) {
    return {DosSucceeded, ax};
}

DosAnswer Failed(uint16_t error) {
    return {DosFailed, error};
}

// Stops the run at a call this PC does not model: `text`, then `value` in `digits` hex digits
// and "h".
void RefuseWithHex(Pc::Impl& pc, const char* text, uint32_t value, int digits) {
    pc.Refuse(text + Hex(value, digits) + "h");
}

// The host file behind a DOS handle; -1 for a handle not open (or one of the five standard
// handles).
int FileHandle(const Pc::Impl& pc, uint32_t handle) {
    return handle < pc.handles.size() && handle >= kFirstFileHandle ? pc.handles[handle] : -1;
}

// 2Ah: the date from the board's clock.
DosAnswer GetDate(Pc::Impl& pc, const DosCall&) {
    DateTime now = pc.board->Now();
    pc.SetReg(UC_X86_REG_CX, now.year);
    pc.SetReg(UC_X86_REG_DX, (uint32_t)(now.month << 8 | now.day));
    pc.SetReg(UC_X86_REG_AX,
              (pc.Reg(UC_X86_REG_AX) & 0xFF00) | DayOfWeek(now.year, now.month, now.day));
    return kLeft;
}

// 2Ch: the time from the board's clock, whole seconds.
DosAnswer GetTime(Pc::Impl& pc, const DosCall&) {
    DateTime now = pc.board->Now();
    pc.SetReg(UC_X86_REG_CX, (uint32_t)(now.hour << 8 | now.minute));
    pc.SetReg(UC_X86_REG_DX, (uint32_t)(now.second << 8));
    return kLeft;
}

// 3Ch creates (or truncates) the file named at DS:DX, 3Dh opens it for reading.
DosAnswer OpenOrCreate(Pc::Impl& pc, const DosCall& call) {
    bool create = call.function == 0x3C;
    if (!create && pc.AL() != 0x00) {
        RefuseWithHex(pc, "INT 21h AH=3Dh with access mode ", pc.AL(), 2);
        return kLeft;
    }
    std::string name = pc.ReadString(call.ds, (uint16_t)call.dx, '\0', 128);
    std::string host;
    uint16_t error = HostPath(pc.options.directory, name, !create, &host);
    pc.Trace("  %s -> %s", name.c_str(), host.c_str());
    if (error != 0) {
        return Failed(error);
    }
    int handle = -1;
    for (size_t i = kFirstFileHandle; i < pc.handles.size(); i++) {
        if (pc.handles[i] < 0) {
            handle = (int)i;
            break;
        }
    }
    if (handle < 0) {
        return Failed(kErrorTooManyFiles);
    }
    struct stat info;
    bool exists = stat(host.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) {
        return Failed(kErrorAccessDenied);
    }
    if (create ? !exists && pc.board->FileFails(FileOp::Create)
               : pc.board->FileFails(FileOp::Open)) {
        return Failed(kErrorAccessDenied);
    }
    int fd = open(host.c_str(), create ? (O_RDWR | O_CREAT | O_TRUNC) : O_RDONLY, 0644);
    if (fd < 0) {
        return Failed(errno == ENOENT ? kErrorFileNotFound : kErrorAccessDenied);
    }
    pc.handles[handle] = fd;
    pc.Trace("  handle %d", handle);
    return Succeeded((uint32_t)handle);
}

// 3Eh: closes handle BX.
DosAnswer CloseFile(Pc::Impl& pc, const DosCall& call) {
    int fd = FileHandle(pc, call.bx);
    if (fd < 0) {
        return Failed(kErrorBadHandle);
    }
    close(fd);
    pc.handles[call.bx] = -1;
    return Succeeded(pc.Reg(UC_X86_REG_AX));
}

// 3Fh: reads CX bytes of handle BX into DS:DX.
DosAnswer ReadFile(Pc::Impl& pc, const DosCall& call) {
    int fd = FileHandle(pc, call.bx);
    if (fd < 0) {
        return Failed(kErrorBadHandle);
    }
    if ((uint32_t)call.dx + call.cx > 0x10000) {
        RefuseWithHex(pc, "INT 21h AH=3Fh past the end of segment ", call.ds, 4);
        return kLeft;
    }
    if (pc.board->FileFails(FileOp::Read)) {
        return Failed(kErrorAccessDenied);
    }
    std::vector<uint8_t> bytes(call.cx);
    ssize_t got = read(fd, bytes.data(), pc.board->TransferBytes(FileOp::Read, call.cx));
    if (got < 0) {
        return Failed(kErrorAccessDenied);
    }
    pc.WriteBytes(Pc::Impl::Linear(call.ds, (uint16_t)call.dx), bytes.data(), (size_t)got);
    return Succeeded((uint32_t)got);
}

// 40h: writes CX bytes from DS:DX to handle BX; handles 1 and 2 are the console.
DosAnswer WriteFile(Pc::Impl& pc, const DosCall& call) {
    if ((uint32_t)call.dx + call.cx > 0x10000) {
        RefuseWithHex(pc, "INT 21h AH=40h past the end of segment ", call.ds, 4);
        return kLeft;
    }
    if (call.cx == 0) {
        pc.Refuse("INT 21h AH=40h with a count of 0 (which sets a file's length)");
        return kLeft;
    }
    std::vector<uint8_t> bytes(call.cx);
    pc.ReadBytes(Pc::Impl::Linear(call.ds, (uint16_t)call.dx), bytes.data(), call.cx);
    if (call.bx == 1 || call.bx == 2) {
        std::string text(bytes.begin(), bytes.end());
        if (pc.board->StandardOutput((int)call.bx, text)) {
            pc.ConsoleWrite(text);
        }
        return Succeeded(call.cx);
    }
    int fd = FileHandle(pc, call.bx);
    if (fd < 0) {
        return Failed(kErrorBadHandle);
    }
    if (pc.board->FileFails(FileOp::Write)) {
        return Failed(kErrorAccessDenied);
    }
    ssize_t put =
        write(fd, bytes.data(), pc.board->TransferBytes(FileOp::Write, (uint16_t)bytes.size()));
    if (put < 0) {
        return Failed(kErrorAccessDenied);
    }
    return Succeeded((uint32_t)put);
}

// 42h: moves the position of handle BX: AL 0 from the start, 1 from the current position, 2
// from the end; CX:DX the offset; DX:AX the new position.
DosAnswer SeekFile(Pc::Impl& pc, const DosCall& call) {
    int fd = FileHandle(pc, call.bx);
    if (fd < 0) {
        return Failed(kErrorBadHandle);
    }
    if (pc.AL() > 2) {
        RefuseWithHex(pc, "INT 21h AH=42h with origin ", pc.AL(), 2);
        return kLeft;
    }
    if (pc.AL() == 2 && pc.board->FileFails(FileOp::Length)) {
        return Failed(kErrorAccessDenied);
    }
    int32_t offset = (int32_t)(call.cx << 16 | call.dx);
    off_t at = lseek(fd, offset, pc.AL() == 0 ? SEEK_SET : pc.AL() == 1 ? SEEK_CUR : SEEK_END);
    if (at < 0) {
        return Failed(kErrorFunction);
    }
    pc.SetReg(UC_X86_REG_DX, (uint32_t)(at >> 16) & 0xFFFF);
    return Succeeded((uint32_t)at & 0xFFFF);
}

// 48h: allocates BX paragraphs, the first fit below 640 KB.
DosAnswer AllocateMemory(Pc::Impl& pc, const DosCall& call) {
    std::vector<MemoryBlock>& blocks = pc.blocks;
    uint32_t want = call.bx;
    uint32_t taken = 0;
    for (size_t i = 1; i < blocks.size(); i++) {
        taken += blocks[i].paragraphs;
    }
    uint32_t budget = pc.board->FreeMemoryBytes() / 16;
    uint32_t budgetLeft = budget > taken ? budget - taken : 0;
    if (pc.board->AllocationFails(want * 16)) {
        pc.SetReg(UC_X86_REG_BX, 0);
        return Failed(kErrorNoMemory);
    }
    uint32_t at = kPspSegment, largest = 0;
    for (size_t i = 0; i <= blocks.size(); i++) {
        uint32_t end =
            i < blocks.size() ? (uint32_t)blocks[i].segment : (uint32_t)kMemoryTopSegment;
        // One paragraph before each block stands for its DOS arena header.
        uint32_t start = at + 1;
        uint32_t room = end > start ? end - start : 0;
        room = room < budgetLeft ? room : budgetLeft;
        if (room >= want) {
            blocks.insert(blocks.begin() + i, MemoryBlock{(uint16_t)start, (uint16_t)want});
            pc.Trace("  block %04X, %u paragraphs", start, want);
            return Succeeded(start);
        }
        largest = room > largest ? room : largest;
        if (i < blocks.size()) {
            at = blocks[i].segment + blocks[i].paragraphs;
        }
    }
    pc.SetReg(UC_X86_REG_BX, largest);
    return Failed(kErrorNoMemory);
}

// The block that starts at segment ES, as 49h and 4Ah name it; blocks.size() if none does.
size_t BlockAt(const Pc::Impl& pc, uint16_t segment) {
    size_t i = 0;
    while (i < pc.blocks.size() && pc.blocks[i].segment != segment) {
        i++;
    }
    return i;
}

// 49h: frees the block at ES.
DosAnswer FreeMemory(Pc::Impl& pc, const DosCall& call) {
    size_t i = BlockAt(pc, call.es);
    if (i == pc.blocks.size()) {
        return Failed(kErrorBadBlock);
    }
    if (call.es == kPspSegment) {
        pc.Refuse("INT 21h AH=49h on the program's own block");
        return kLeft;
    }
    pc.blocks.erase(pc.blocks.begin() + i);
    return Succeeded(pc.Reg(UC_X86_REG_AX));
}

// 4Ah: sets the program's own block (at ES) to BX paragraphs.
DosAnswer ResizeMemory(Pc::Impl& pc, const DosCall& call) {
    std::vector<MemoryBlock>& blocks = pc.blocks;
    uint16_t es = call.es;
    uint32_t bx = call.bx;
    size_t i = BlockAt(pc, es);
    if (i == blocks.size()) {
        return Failed(kErrorBadBlock);
    }
    if (es != kPspSegment) {
        pc.Refuse("INT 21h AH=4Ah on a block other than the program's");
        return kLeft;
    }
    uint32_t limit =
        (i + 1 < blocks.size() ? blocks[i + 1].segment - 1u : (uint32_t)kMemoryTopSegment) - es;
    if (bx > limit) {
        pc.SetReg(UC_X86_REG_BX, limit);
        return Failed(kErrorNoMemory);
    }
    // The stack sits at the top of the program's memory; a smaller block would hand it to
    // the next allocation.
    uint32_t sp = pc.Reg(UC_X86_REG_SP);
    if (bx < 0x1000 && ((uint32_t)bx << 4) < sp) {
        pc.Stop(Ending::CpuFault, "INT 21h AH=4Ah shrinks the program's block to " + Hex(bx, 4) +
                                      "h paragraphs, below its stack (SP=" + Hex(sp, 4) + "h)");
        return kLeft;
    }
    blocks[i].paragraphs = (uint16_t)bx;
    return Succeeded(pc.Reg(UC_X86_REG_AX));
}

// 4Bh: EXEC of the command interpreter; the board runs the command line.
DosAnswer Exec(Pc::Impl& pc, const DosCall& call) {
    if (pc.AL() != 0x00) {
        RefuseWithHex(pc, "INT 21h AX=4B", pc.AL(), 2);
        return kLeft;
    }
    std::string program = pc.ReadString(call.ds, (uint16_t)call.dx, '\0', 128);
    uint16_t tailOffset = pc.Read16(Pc::Impl::Linear(call.es, (uint16_t)(call.bx + 2)));
    uint16_t tailSegment = pc.Read16(Pc::Impl::Linear(call.es, (uint16_t)(call.bx + 4)));
    uint8_t tailLength = pc.Read8(Pc::Impl::Linear(tailSegment, tailOffset));
    std::string tail = pc.ReadString(tailSegment, (uint16_t)(tailOffset + 1), '\r', tailLength);
    const std::string slashC = " /C ";
    if (tail.compare(0, slashC.size(), slashC) != 0 && tail.compare(0, 4, " /c ") != 0) {
        pc.Refuse("INT 21h AH=4Bh with the tail \"" + tail + "\" (only \" /C command\")");
        return kLeft;
    }
    std::string command = tail.substr(slashC.size());
    pc.Trace("  EXEC %s [%s]", program.c_str(), tail.c_str());
    if (!pc.board->RunCommand(command)) {
        return Failed(kErrorFileNotFound);
    }
    return Succeeded(0);
}

// 4Ch: the program ends with exit status AL.
DosAnswer Exit(Pc::Impl& pc, const DosCall&) {
    pc.Trace("  exit %u", pc.AL());
    pc.Stop(Ending::Exited, "", pc.AL());
    return kLeft;
}

// The DOS services this PC offers, by AH; any other stops the run.
struct DosService {
    uint8_t function;
    DosAnswer (*run)(Pc::Impl& pc, const DosCall& call);
};

constexpr DosService kDosServices[] = {
    {0x2A, GetDate},        {0x2C, GetTime},    {0x3C, OpenOrCreate}, {0x3D, OpenOrCreate},
    {0x3E, CloseFile},      {0x3F, ReadFile},   {0x40, WriteFile},    {0x42, SeekFile},
    {0x48, AllocateMemory}, {0x49, FreeMemory}, {0x4A, ResizeMemory}, {0x4B, Exec},
    {0x4C, Exit},
};

} // namespace

void Pc::Impl::Int21() {
    DosCall call = {AH(),
                    Reg(UC_X86_REG_BX),
                    Reg(UC_X86_REG_CX),
                    Reg(UC_X86_REG_DX),
                    (uint16_t)Reg(UC_X86_REG_DS),
                    (uint16_t)Reg(UC_X86_REG_ES)};
    Trace("INT 21h AX=%04X BX=%04X CX=%04X DX=%04X DS=%04X ES=%04X", Reg(UC_X86_REG_AX), call.bx,
          call.cx, call.dx, call.ds, call.es);
    for (const DosService& service : kDosServices) {
        if (service.function == call.function) {
            DosAnswer answer = service.run(*this, call);
            if (answer.outcome == DosFailed) {
                Trace("  DOS error %u", answer.value);
            }
            if (answer.outcome != DosLeft) {
                SetReg(UC_X86_REG_AX, answer.value);
                SetCarry(answer.outcome == DosFailed);
            }
            return;
        }
    }
    RefuseWithHex(*this, "INT 21h AH=", call.function, 2);
}

} // namespace pcemu
