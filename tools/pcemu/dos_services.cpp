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
    case 0x02: // character to standard output
        fputc((int)(dx & 0xFF), out);
        return;
    case 0x09: { // '$'-ended string to standard output
        std::string text = ReadString(ds, (uint16_t)dx, '$', 0x10000);
        fwrite(text.data(), 1, text.size(), out);
        return;
    }
    case 0x19: // current drive: C:
        SetReg(UC_X86_REG_AX, (Reg(UC_X86_REG_AX) & 0xFF00) | 2);
        return;
    case 0x25: // set vector: kept in the table, though nothing here dispatches through it
        Write16((uint32_t)AL() * 4, (uint16_t)dx);
        Write16((uint32_t)AL() * 4 + 2, ds);
        return;
    case 0x35:
        SetReg(UC_X86_REG_BX, Read16((uint32_t)AL() * 4));
        SetReg(UC_X86_REG_ES, Read16((uint32_t)AL() * 4 + 2));
        return;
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
    case 0x30: // DOS 5.0
        SetReg(UC_X86_REG_AX, 0x0005);
        SetReg(UC_X86_REG_BX, 0);
        SetReg(UC_X86_REG_CX, 0);
        return;
    case 0x3C:   // create or truncate
    case 0x3D: { // open
        std::string name = ReadString(ds, (uint16_t)dx, '\0', 128);
        std::string host;
        uint16_t error = HostPath(options.directory, name, function == 0x3D, &host);
        if (error != 0) {
            Trace("  %s: DOS error %u", name.c_str(), error);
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
        int flags = function == 0x3C ? (O_RDWR | O_CREAT | O_TRUNC)
                                     : ((AL() & 3) == 0   ? O_RDONLY
                                        : (AL() & 3) == 1 ? O_WRONLY
                                                          : O_RDWR);
        if (function == 0x3D && (AL() & 3) == 3) {
            fail(kErrorFunction);
            return;
        }
        struct stat info;
        if (stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            fail(kErrorAccessDenied);
            return;
        }
        int fd = open(host.c_str(), flags, 0644);
        if (fd < 0) {
            fail(errno == ENOENT ? kErrorFileNotFound : kErrorAccessDenied);
            return;
        }
        handles[handle] = fd;
        Trace("  %s -> handle %d", host.c_str(), handle);
        succeed((uint32_t)handle);
        return;
    }
    case 0x3E: {
        int fd = fileHandle(bx);
        if (fd < 0) {
            if (bx < kFirstFileHandle) {
                succeed(Reg(UC_X86_REG_AX));
                return;
            }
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
            if (bx == 0) {
                Refuse("INT 21h AH=3Fh from standard input");
                return;
            }
            fail(kErrorBadHandle);
            return;
        }
        std::vector<uint8_t> bytes(cx);
        ssize_t got = read(fd, bytes.data(), cx);
        if (got < 0) {
            fail(kErrorAccessDenied);
            return;
        }
        for (ssize_t i = 0; i < got; i++) { // the offset wraps inside the segment as on a CPU
            Write8(Linear(ds, (uint16_t)(dx + i)), bytes[i]);
        }
        succeed((uint32_t)got);
        return;
    }
    case 0x40: { // write from DS:DX; a count of 0 sets the file's length
        std::vector<uint8_t> bytes(cx);
        for (uint32_t i = 0; i < cx; i++) {
            bytes[i] = Read8(Linear(ds, (uint16_t)(dx + i)));
        }
        if (bx == 1 || bx == 2) {
            fwrite(bytes.data(), 1, bytes.size(), out);
            succeed(cx);
            return;
        }
        int fd = fileHandle(bx);
        if (fd < 0) {
            if (bx < kFirstFileHandle) {
                Refuse("INT 21h AH=40h to handle " + std::to_string(bx));
                return;
            }
            fail(kErrorBadHandle);
            return;
        }
        if (cx == 0) {
            off_t at = lseek(fd, 0, SEEK_CUR);
            if (at < 0 || ftruncate(fd, at) != 0) {
                fail(kErrorAccessDenied);
                return;
            }
            succeed(0);
            return;
        }
        ssize_t put = write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            fail(kErrorAccessDenied);
            return;
        }
        succeed((uint32_t)put);
        return;
    }
    case 0x41: {
        std::string name = ReadString(ds, (uint16_t)dx, '\0', 128);
        std::string host;
        uint16_t error = HostPath(options.directory, name, true, &host);
        if (error != 0) {
            fail(error);
            return;
        }
        if (unlink(host.c_str()) != 0) {
            fail(kErrorAccessDenied);
            return;
        }
        succeed(Reg(UC_X86_REG_AX));
        return;
    }
    case 0x42: { // seek: AL 0 start, 1 current, 2 end; CX:DX offset; DX:AX new position
        int fd = fileHandle(bx);
        if (fd < 0) {
            fail(kErrorBadHandle);
            return;
        }
        if (AL() > 2) {
            fail(kErrorFunction);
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
    case 0x44: // IOCTL: only "get device information"
        if (AL() != 0x00) {
            Refuse("INT 21h AX=44" + Hex(AL(), 2) + "h");
            return;
        }
        if (bx < kFirstFileHandle) {
            SetReg(UC_X86_REG_DX, 0x80D3); // the console device
            succeed(Reg(UC_X86_REG_AX));
        } else if (fileHandle(bx) >= 0) {
            SetReg(UC_X86_REG_DX, 0x0002); // a disk file on C:
            succeed(Reg(UC_X86_REG_AX));
        } else {
            fail(kErrorBadHandle);
        }
        return;
    case 0x48: { // allocate BX paragraphs: first fit below 640 KB
        uint32_t want = bx;
        uint32_t at = kPspSegment, largest = 0;
        for (size_t i = 0; i <= blocks.size(); i++) {
            uint32_t end =
                i < blocks.size() ? (uint32_t)blocks[i].segment : (uint32_t)kMemoryTopSegment;
            // One paragraph between blocks stands for the DOS arena header.
            uint32_t start = at + 1;
            uint32_t room = end > start ? end - start : 0;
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
        uint32_t limit =
            (i + 1 < blocks.size() ? blocks[i + 1].segment - 1u : (uint32_t)kMemoryTopSegment) - es;
        if (bx > limit) {
            SetReg(UC_X86_REG_BX, limit);
            fail(kErrorNoMemory);
            return;
        }
        if (es == kPspSegment && bx < 0x1000) {
            // The stack sits at the top of the program's 64 KB; a smaller block would hand it
            // to the next allocation.
            uint32_t sp = Reg(UC_X86_REG_SP);
            if (((uint32_t)bx << 4) < sp) {
                Refuse("INT 21h AH=4Ah shrinking the program's block below its stack (SP=" +
                       std::to_string(sp) + ")");
                return;
            }
        }
        blocks[i].paragraphs = (uint16_t)bx;
        succeed(Reg(UC_X86_REG_AX));
        return;
    }
    case 0x4B: { // EXEC: the board runs the command line
        if (AL() != 0x00) {
            Refuse("INT 21h AX=4B" + Hex(AL(), 2) + "h");
            return;
        }
        std::string program = ReadString(ds, (uint16_t)dx, '\0', 128);
        uint16_t tailOffset = Read16(Linear(es, (uint16_t)(bx + 2)));
        uint16_t tailSegment = Read16(Linear(es, (uint16_t)(bx + 4)));
        uint8_t tailLength = Read8(Linear(tailSegment, tailOffset));
        std::string tail = ReadString(tailSegment, (uint16_t)(tailOffset + 1), '\r', tailLength);
        std::string command = tail;
        size_t first = command.find_first_not_of(' ');
        command = first == std::string::npos ? "" : command.substr(first);
        if (command.size() >= 2 && command[0] == '/' && (command[1] == 'C' || command[1] == 'c')) {
            command = command.substr(2);
            first = command.find_first_not_of(' ');
            command = first == std::string::npos ? "" : command.substr(first);
        } else {
            command = program + tail;
        }
        Trace("  EXEC %s [%s] -> %s", program.c_str(), tail.c_str(), command.c_str());
        lastChildStatus = board->RunCommand(command) & 0xFF;
        succeed(0);
        return;
    }
    case 0x4C:
        Trace("  exit %u", AL());
        Stop(Ending::Exited, "", AL());
        return;
    case 0x4D:
        succeed((uint32_t)lastChildStatus);
        lastChildStatus = 0;
        return;
    case 0x51:
    case 0x62:
        SetReg(UC_X86_REG_BX, kPspSegment);
        return;
    default:
        Refuse("INT 21h AH=" + Hex(function, 2) + "h");
        return;
    }
}

} // namespace pcemu
