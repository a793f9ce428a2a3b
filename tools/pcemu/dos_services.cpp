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
enum : uint16_t {
    kErrorFunction = 1,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorTooManyFiles = 4,
    kErrorAccessDenied = 5,
    kErrorBadHandle = 6,
    kErrorMcbDestroyed = 7,
    kErrorNoMemory = 8,
    kErrorBadBlock = 9,
};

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

void Pc::Impl::Int21() {
    uint8_t function = AH();
    uint32_t bx = Reg(UC_X86_REG_BX), cx = Reg(UC_X86_REG_CX), dx = Reg(UC_X86_REG_DX);
    uint16_t ds = (uint16_t)Reg(UC_X86_REG_DS), es = (uint16_t)Reg(UC_X86_REG_ES);
    Trace("INT 21h AX=%04X BX=%04X CX=%04X DX=%04X DS=%04X ES=%04X", Reg(UC_X86_REG_AX), bx, cx, dx,
          ds, es);
    auto fail = [this](uint16_t error) {
        Trace("  DOS error %u", error);
        SetReg(UC_X86_REG_AX, error);
        SetCarry(true);
    };
    auto succeed = [this](uint32_t ax) {
        SetReg(UC_X86_REG_AX, ax);
        SetCarry(false);
    };
    auto fileHandle = [this](uint32_t handle) -> int {
        return handle < handles.size() && handle >= kFirstFileHandle ? handles[handle] : -1;
    };

    switch (function) {
    case 0x2A: { // date from the board's clock
        DateTime now = board->Now();
        SetReg(UC_X86_REG_CX, now.year);
        SetReg(UC_X86_REG_DX, (uint32_t)(now.month << 8 | now.day));
        SetReg(UC_X86_REG_AX,
               (Reg(UC_X86_REG_AX) & 0xFF00) | DayOfWeek(now.year, now.month, now.day));
        return;
    }
    case 0x2C: { // time from the board's clock, whole seconds
        DateTime now = board->Now();
        SetReg(UC_X86_REG_CX, (uint32_t)(now.hour << 8 | now.minute));
        SetReg(UC_X86_REG_DX, (uint32_t)(now.second << 8));
        return;
    }
    case 0x3C:   // create or truncate
    case 0x3D: { // open for reading
        if (function == 0x3D && AL() != 0x00) {
            Refuse("INT 21h AH=3Dh with access mode " + Hex(AL(), 2) + "h");
            return;
        }
        std::string name = ReadString(ds, (uint16_t)dx, '\0', 128);
        std::string host;
        uint16_t error = HostPath(options.directory, name, function == 0x3D, &host);
        Trace("  %s -> %s", name.c_str(), host.c_str());
        if (error != 0) {
            fail(error);
            return;
        }
        int handle = -1;
        for (size_t i = kFirstFileHandle; i < handles.size(); i++) {
            if (handles[i] < 0) {
                handle = (int)i;
                break;
            }
        }
        if (handle < 0) {
            fail(kErrorTooManyFiles);
            return;
        }
        struct stat info;
        bool exists = stat(host.c_str(), &info) == 0;
        if (exists && S_ISDIR(info.st_mode)) {
            fail(kErrorAccessDenied);
            return;
        }
        if (function == 0x3D ? board->FileFails(FileOp::Open)
                             : !exists && board->FileFails(FileOp::Create)) {
            fail(kErrorAccessDenied);
            return;
        }
        int fd =
            open(host.c_str(), function == 0x3C ? (O_RDWR | O_CREAT | O_TRUNC) : O_RDONLY, 0644);
        if (fd < 0) {
            fail(errno == ENOENT ? kErrorFileNotFound : kErrorAccessDenied);
            return;
        }
        handles[handle] = fd;
        Trace("  handle %d", handle);
        succeed((uint32_t)handle);
        return;
    }
    case 0x3E: {
        int fd = fileHandle(bx);
        if (fd < 0) {
            fail(kErrorBadHandle);
            return;
        }
        close(fd);
        handles[bx] = -1;
        succeed(Reg(UC_X86_REG_AX));
        return;
    }
    case 0x3F: { // read into DS:DX
        int fd = fileHandle(bx);
        if (fd < 0) {
            fail(kErrorBadHandle);
            return;
        }
        if ((uint32_t)dx + cx > 0x10000) {
            Refuse("INT 21h AH=3Fh past the end of segment " + Hex(ds, 4) + "h");
            return;
        }
        if (board->FileFails(FileOp::Read)) {
            fail(kErrorAccessDenied);
            return;
        }
        std::vector<uint8_t> bytes(cx);
        ssize_t got = read(fd, bytes.data(), board->TransferBytes(FileOp::Read, cx));
        if (got < 0) {
            fail(kErrorAccessDenied);
            return;
        }
        WriteBytes(Linear(ds, (uint16_t)dx), bytes.data(), (size_t)got);
        succeed((uint32_t)got);
        return;
    }
    case 0x40: { // write from DS:DX
        if ((uint32_t)dx + cx > 0x10000) {
            Refuse("INT 21h AH=40h past the end of segment " + Hex(ds, 4) + "h");
            return;
        }
        if (cx == 0) {
            Refuse("INT 21h AH=40h with a count of 0 (which sets a file's length)");
            return;
        }
        std::vector<uint8_t> bytes(cx);
        ReadBytes(Linear(ds, (uint16_t)dx), bytes.data(), cx);
        if (bx == 1 || bx == 2) {
            std::string text(bytes.begin(), bytes.end());
            if (board->StandardOutput((int)bx, text)) {
                ConsoleWrite(text);
            }
            succeed(cx);
            return;
        }
        int fd = fileHandle(bx);
        if (fd < 0) {
            fail(kErrorBadHandle);
            return;
        }
        if (board->FileFails(FileOp::Write)) {
            fail(kErrorAccessDenied);
            return;
        }
        ssize_t put =
            write(fd, bytes.data(), board->TransferBytes(FileOp::Write, (uint16_t)bytes.size()));
        if (put < 0) {
            fail(kErrorAccessDenied);
            return;
        }
        succeed((uint32_t)put);
        return;
    }
    case 0x42: { // seek: AL 0 start, 1 current, 2 end; CX:DX offset; DX:AX new position
        int fd = fileHandle(bx);
        if (fd < 0) {
            fail(kErrorBadHandle);
            return;
        }
        if (AL() > 2) {
            Refuse("INT 21h AH=42h with origin " + Hex(AL(), 2) + "h");
            return;
        }
        if (AL() == 2 && board->FileFails(FileOp::Length)) {
            fail(kErrorAccessDenied);
            return;
        }
        int32_t offset = (int32_t)(cx << 16 | dx);
        off_t at = lseek(fd, offset, AL() == 0 ? SEEK_SET : AL() == 1 ? SEEK_CUR : SEEK_END);
        if (at < 0) {
            fail(kErrorFunction);
            return;
        }
        SetReg(UC_X86_REG_DX, (uint32_t)(at >> 16) & 0xFFFF);
        succeed((uint32_t)at & 0xFFFF);
        return;
    }
    case 0x48: { // allocate BX paragraphs: first fit below 640 KB
        uint32_t want = bx;
        uint32_t taken = 0;
        for (size_t i = 1; i < blocks.size(); i++) {
            taken += blocks[i].paragraphs;
        }
        uint32_t budget = board->FreeMemoryBytes() / 16;
        uint32_t budgetLeft = budget > taken ? budget - taken : 0;
        if (board->AllocationFails(want * 16)) {
            SetReg(UC_X86_REG_BX, 0);
            fail(kErrorNoMemory);
            return;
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
                Trace("  block %04X, %u paragraphs", start, want);
                succeed(start);
                return;
            }
            largest = room > largest ? room : largest;
            if (i < blocks.size()) {
                at = blocks[i].segment + blocks[i].paragraphs;
            }
        }
        SetReg(UC_X86_REG_BX, largest);
        fail(kErrorNoMemory);
        return;
    }
    case 0x49:
    case 0x4A: {
        size_t i = 0;
        while (i < blocks.size() && blocks[i].segment != es) {
            i++;
        }
        if (i == blocks.size()) {
            fail(kErrorBadBlock);
            return;
        }
        if (function == 0x49) {
            if (es == kPspSegment) {
                Refuse("INT 21h AH=49h on the program's own block");
                return;
            }
            blocks.erase(blocks.begin() + i);
            succeed(Reg(UC_X86_REG_AX));
            return;
        }
        if (es != kPspSegment) {
            Refuse("INT 21h AH=4Ah on a block other than the program's");
            return;
        }
        uint32_t limit =
            (i + 1 < blocks.size() ? blocks[i + 1].segment - 1u : (uint32_t)kMemoryTopSegment) - es;
        if (bx > limit) {
            SetReg(UC_X86_REG_BX, limit);
            fail(kErrorNoMemory);
            return;
        }
        // The stack sits at the top of the program's memory; a smaller block would hand it to
        // the next allocation.
        uint32_t sp = Reg(UC_X86_REG_SP);
        if (bx < 0x1000 && ((uint32_t)bx << 4) < sp) {
            Stop(Ending::CpuFault, "INT 21h AH=4Ah shrinks the program's block to " + Hex(bx, 4) +
                                       "h paragraphs, below its stack (SP=" + Hex(sp, 4) + "h)");
            return;
        }
        blocks[i].paragraphs = (uint16_t)bx;
        succeed(Reg(UC_X86_REG_AX));
        return;
    }
    case 0x4B: { // EXEC of the command interpreter: the board runs the command line
        if (AL() != 0x00) {
            Refuse("INT 21h AX=4B" + Hex(AL(), 2) + "h");
            return;
        }
        std::string program = ReadString(ds, (uint16_t)dx, '\0', 128);
        uint16_t tailOffset = Read16(Linear(es, (uint16_t)(bx + 2)));
        uint16_t tailSegment = Read16(Linear(es, (uint16_t)(bx + 4)));
        uint8_t tailLength = Read8(Linear(tailSegment, tailOffset));
        std::string tail = ReadString(tailSegment, (uint16_t)(tailOffset + 1), '\r', tailLength);
        const std::string slashC = " /C ";
        if (tail.compare(0, slashC.size(), slashC) != 0 && tail.compare(0, 4, " /c ") != 0) {
            Refuse("INT 21h AH=4Bh with the tail \"" + tail + "\" (only \" /C command\")");
            return;
        }
        std::string command = tail.substr(slashC.size());
        Trace("  EXEC %s [%s]", program.c_str(), tail.c_str());
        if (!board->RunCommand(command)) {
            fail(kErrorFileNotFound);
            return;
        }
        succeed(0);
        return;
    }
    case 0x4C:
        Trace("  exit %u", AL());
        Stop(Ending::Exited, "", AL());
        return;
    default:
        Refuse("INT 21h AH=" + Hex(function, 2) + "h");
        return;
    }
}

} // namespace pcemu
