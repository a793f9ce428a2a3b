// The emulated PC's CPU, memory map, program loader and I/O ports.
#include "tools/pcemu/pc_impl.h"

#include <chrono>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <iterator>

namespace pcemu {

// The digit count is a minimum width: 0x21 with 4 digits gives 0021, and 0x1234 with 2 digits
// still gives 1234. The buffer has room for the 8 digits of any 32-bit value.
std::string Hex(uint32_t value, int digits) {
    char text[16];
    snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

namespace {

// DOS's .COM limit: the PSP, the image and a minimal stack inside one 64 KB segment.
constexpr size_t kMaxComBytes = 0xFF00 - 0x100;

// Unicorn calls this for INT instructions and for CPU exceptions alike, and only the number tells
// them apart. An INT 0 in the program therefore also ends the run as a divide error. The user
// pointer is the Impl that Run gave to uc_hook_add.
void OnInterrupt(uc_engine*, uint32_t number, void* user) {
    auto* pc = static_cast<Pc::Impl*>(user);
    // A hook can still fire after Stop has asked the CPU to halt. Serving it would change the
    // machine after its ending was recorded.
    if (pc->stopped) {
        return;
    }
    switch (number) {
    case 0x10:
        pc->Int10();
        return;
    case 0x15:
        pc->Int15();
        return;
    case 0x16:
        pc->Int16();
        return;
    case 0x21:
        pc->Int21();
        return;
    case 0x00:
        pc->Stop(Ending::CpuFault, "divide error before " + pc->Where());
        return;
    case 0x06:
        pc->Stop(Ending::CpuFault, "invalid opcode before " + pc->Where());
        return;
    case 0x0D:
        pc->Stop(Ending::CpuFault, "general protection fault before " + pc->Where());
        return;
    default:
        pc->Refuse("INT " + Hex(number, 2) + "h (AX=" + Hex(pc->Reg(UC_X86_REG_AX), 4) + ")");
        return;
    }
}

uint32_t OnPortIn(uc_engine*, uint32_t port, int size, void* user) {
    auto* pc = static_cast<Pc::Impl*>(user);
    // All ones is the answer for a read that nothing serves, whether the run is already stopped or
    // the board refuses the port.
    uint32_t value = 0xFFFFFFFF;
    if (pc->stopped) {
        return value;
    }
    if (!pc->board->PortRead((uint16_t)port, size, &value)) {
        // The size is in bytes, so 2 is reported as a 16-bit read.
        pc->Refuse(std::to_string(size * 8) + "-bit read of port 0x" + Hex(port, 2));
        return 0xFFFFFFFF;
    }
    // Checked after the access, because the access itself may be what ends the board's run.
    pc->CheckBoard();
    return value;
}

void OnPortOut(uc_engine*, uint32_t port, int size, uint32_t value, void* user) {
    auto* pc = static_cast<Pc::Impl*>(user);
    if (pc->stopped) {
        return;
    }
    if (!pc->board->PortWrite((uint16_t)port, size, value)) {
        pc->Refuse(std::to_string(size * 8) + "-bit write of 0x" + Hex(value, size * 2) +
                   " to port 0x" + Hex(port, 2));
        return;
    }
    pc->CheckBoard();
}

// Every translation block as it starts: a program that runs too long without touching the board
// is stopped.
void OnBlock(uc_engine*, uint64_t, uint32_t, void* user) {
    auto* pc = static_cast<Pc::Impl*>(user);
    // The bound itself is still allowed: with a bound of 1000, the 1001st block in a row stops the
    // run. CheckBoard sets the count back to 0 after a port access.
    if (++pc->quietBlocks > pc->options.quietBlocks && !pc->stopped) {
        pc->Stop(Ending::TimedOut, "the program ran " + std::to_string(pc->options.quietBlocks) +
                                       " blocks without a port access, a wait or a key read (at " +
                                       pc->Where() + ")");
    }
}

bool OnBadMemory(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* user) {
    auto* pc = static_cast<Pc::Impl*>(user);
    const char* what = type == UC_MEM_FETCH_UNMAPPED   ? "fetch from"
                       : type == UC_MEM_WRITE_UNMAPPED ? "write to"
                                                       : "read from";
    pc->Stop(Ending::CpuFault, std::string(what) + " unmapped memory at linear 0x" +
                                   Hex((uint32_t)address, 5) + " (" + std::to_string(size) +
                                   " bytes) near " + pc->Where());
    // False tells Unicorn that the access was not repaired, so uc_emu_start returns with an error.
    // Run finds stopped already set and keeps the message given here.
    return false;
}

} // namespace

const char* EndingName(Ending ending) {
    switch (ending) {
    case Ending::Exited:
        return "exited";
    case Ending::Refused:
        return "refused";
    case Ending::OutOfKeys:
        return "out of keys";
    case Ending::TimedOut:
        return "timed out";
    case Ending::CpuFault:
        return "CPU fault";
    case Ending::LoadFailed:
        return "load failed";
    case Ending::BoardEnded:
        return "ended by the board";
    }
    // Reached only by a value outside the cases above. Without a default case, a compiler can warn
    // when a new Ending has no name here.
    return "?";
}

// Unicorn fills only as many bytes as the register has, so value starts at zero. The masks then
// limit the result to the register's width, and registers not listed, such as EFLAGS, come back as
// 32 bits.
uint32_t Pc::Impl::Reg(int reg) const {
    uint64_t value = 0;
    uc_reg_read(uc, reg, &value);
    switch (reg) {
    case UC_X86_REG_AX:
    case UC_X86_REG_BX:
    case UC_X86_REG_CX:
    case UC_X86_REG_DX:
    case UC_X86_REG_SI:
    case UC_X86_REG_DI:
    case UC_X86_REG_BP:
    case UC_X86_REG_SP:
    case UC_X86_REG_IP:
    case UC_X86_REG_CS:
    case UC_X86_REG_DS:
    case UC_X86_REG_ES:
    case UC_X86_REG_SS:
    case UC_X86_REG_FS:
    case UC_X86_REG_GS:
        return (uint32_t)(value & 0xFFFF);
    case UC_X86_REG_AL:
    case UC_X86_REG_BL:
    case UC_X86_REG_CL:
    case UC_X86_REG_DL:
    case UC_X86_REG_AH:
    case UC_X86_REG_BH:
    case UC_X86_REG_CH:
    case UC_X86_REG_DH:
        return (uint32_t)(value & 0xFF);
    default:
        return (uint32_t)value;
    }
}

// The 64-bit copy gives uc_reg_write enough bytes to read, whatever the width of the register.
void Pc::Impl::SetReg(int reg, uint32_t value) {
    uint64_t wide = value;
    uc_reg_write(uc, reg, &wide);
}

// Carry is bit 0 of EFLAGS, the flag by which DOS calls report failure. The other flags are kept,
// so 0x0202 becomes 0x0203.
void Pc::Impl::SetCarry(bool carry) {
    uint32_t flags = Reg(UC_X86_REG_EFLAGS);
    flags = carry ? (flags | 1u) : (flags & ~1u);
    SetReg(UC_X86_REG_EFLAGS, flags);
}

// Zero is bit 6, so setting it turns 0x0202 into 0x0242.
void Pc::Impl::SetZero(bool zero) {
    uint32_t flags = Reg(UC_X86_REG_EFLAGS);
    flags = zero ? (flags | 0x40u) : (flags & ~0x40u);
    SetReg(UC_X86_REG_EFLAGS, flags);
}

// A failed read leaves the 0xFF in place, the same filler that ReadBytes uses.
uint8_t Pc::Impl::Read8(uint32_t linear) const {
    uint8_t value = 0xFF;
    uc_mem_read(uc, linear, &value, 1);
    return value;
}

void Pc::Impl::Write8(uint32_t linear, uint8_t value) {
    uc_mem_write(uc, linear, &value, 1);
}

// Low byte first, as on the x86: the bytes 34 12 read as 0x1234. Going through Read8 means the
// address needs no alignment.
uint16_t Pc::Impl::Read16(uint32_t linear) const {
    return (uint16_t)(Read8(linear) | (Read8(linear + 1) << 8));
}

void Pc::Impl::Write16(uint32_t linear, uint16_t value) {
    Write8(linear, (uint8_t)value);
    Write8(linear + 1, (uint8_t)(value >> 8));
}

void Pc::Impl::ReadBytes(uint32_t linear, void* bytes, size_t count) const {
    // If any part of the range is unmapped, the whole buffer becomes 0xFF, so the caller never
    // sees a half-filled one.
    if (count != 0 && uc_mem_read(uc, linear, bytes, count) != UC_ERR_OK) {
        memset(bytes, 0xFF, count);
    }
}

void Pc::Impl::WriteBytes(uint32_t linear, const void* bytes, size_t count) {
    if (count != 0) {
        uc_mem_write(uc, linear, bytes, count);
    }
}

// Reads up to the terminator, which is left out of the result, or up to limit characters when none
// is found. The limit keeps a missing terminator from running on through memory.
std::string Pc::Impl::ReadString(uint16_t segment, uint16_t offset, char terminator,
                                 size_t limit) const {
    std::string text;
    for (size_t i = 0; i < limit; i++) {
        // The cast wraps the offset inside the segment as a 16-bit pointer does: after 0xFFFF
        // comes 0x0000 of the same segment.
        char c = (char)Read8(Linear(segment, (uint16_t)(offset + i)));
        if (c == terminator) {
            break;
        }
        text += c;
    }
    return text;
}

std::string Pc::Impl::Where() const {
    return Hex(Reg(UC_X86_REG_CS), 4) + ":" + Hex(Reg(UC_X86_REG_IP), 4);
}

void Pc::Impl::Stop(Ending ending, const std::string& message, int exitStatus) {
    // The first ending wins. A later cause, such as a fault reported while the CPU is still
    // halting, must not replace the real reason.
    if (stopped) {
        return;
    }
    stopped = true;
    result.ending = ending;
    result.exitStatus = exitStatus;
    result.message = message;
    // This only asks Unicorn to stop, so the flag and the result are set beforehand, for hooks
    // that still run and for Run to read.
    uc_emu_stop(uc);
}

void Pc::Impl::Refuse(const std::string& what) {
    Stop(Ending::Refused, what + " is not modelled by this PC (at " + Where() + ")");
}

// Touching the board counts as progress, so the quiet count starts again. Then the board is asked
// whether its own run is over, and its reason becomes the message.
void Pc::Impl::CheckBoard() {
    quietBlocks = 0;
    std::string why;
    if (!stopped && board->RunOver(&why)) {
        Stop(Ending::BoardEnded, why);
    }
}

void Pc::Impl::Trace(const char* format, ...) const {
    if (!options.traceServices) {
        return;
    }
    va_list args;
    va_start(args, format);
    fprintf(stderr, "pcemu: ");
    vfprintf(stderr, format, args);
    fprintf(stderr, "\n");
    va_end(args);
}

// Only stores the settings. The CPU is opened in Run, and until then uc is null and the screen and
// cursor queries answer from the start values.
Pc::Pc(Board* board, const PcOptions& options) : impl_(new Impl) {
    impl_->board = board;
    impl_->options = options;
}

Pc::~Pc() {
    impl_->CloseAllFiles();
    // uc is still null when Run was not called or gave up before opening the CPU.
    if (impl_->uc != nullptr) {
        uc_close(impl_->uc);
    }
    delete impl_;
}

// Checks the image and the arguments before opening the CPU, then lays out memory, sets the
// registers, adds the hooks and emulates. Failures up to uc_open return the local result, while
// later endings go through Stop into pc.result.
RunResult Pc::Run(const std::string& comPath, const std::vector<std::string>& args) {
    Impl& pc = *impl_;
    RunResult failed;
    failed.ending = Ending::LoadFailed;

    std::ifstream file(comPath, std::ios::binary);
    if (!file) {
        failed.message = "cannot read " + comPath;
        return failed;
    }
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    // The limit is 0xFE00, or 65024 bytes. Loaded at offset 0x100, the largest image ends at
    // 0xFEFF and leaves the last 256 bytes of the segment for the stack.
    if (image.empty() || image.size() > kMaxComBytes) {
        failed.message = comPath + " is " + std::to_string(image.size()) +
                         " bytes; a .COM holds 1 to " + std::to_string(kMaxComBytes);
        return failed;
    }
    std::string tail;
    for (const std::string& arg : args) {
        // Each argument gets a leading space, so /a and b give a tail of 5 characters that begins
        // with a space.
        tail += " " + arg;
    }
    // The tail area of the PSP is the 128 bytes from 0x80: one for the length, up to 126 for the
    // text and one for the carriage return. A longer tail would overrun the psp array below.
    if (tail.size() > 126) {
        failed.message = "the command tail is longer than DOS's 126 characters";
        return failed;
    }

    if (uc_open(UC_ARCH_X86, UC_MODE_16, &pc.uc) != UC_ERR_OK) {
        failed.message = "Unicorn cannot start a 16-bit x86";
        return failed;
    }
    // Conventional memory and the colour text buffer; everything else is unmapped so that a
    // stray access stops the run instead of reading zeros.
    uc_mem_map(pc.uc, 0, kMemoryTopSegment << 4, UC_PROT_ALL);
    // The text buffer is mapped without execute permission, so jumping into it is a fault.
    uc_mem_map(pc.uc, kVideoLinear, kVideoBytes, UC_PROT_READ | UC_PROT_WRITE);

    pc.InitBios();
    // A start screen of any other size is ignored. Each cell takes two bytes, the character and
    // its colour attribute.
    if (pc.startScreen.size() == kScreenCells) {
        pc.WriteBytes(kVideoLinear, pc.startScreen.data(), kScreenCells * 2);
    }
    // SetScreen counts from 1 and the BIOS data area from 0, so column 1 is stored as 0. The
    // column comes first and the row in the next byte. These writes follow InitBios so that they
    // have the last word.
    pc.Write8(kBiosData + kBdaCursor, (uint8_t)(pc.startColumn - 1));
    pc.Write8(kBiosData + kBdaCursor + 1, (uint8_t)(pc.startRow - 1));
    // The end line goes in the low byte and the start line in the high one. CursorShape reads them
    // back in the same order.
    pc.Write8(kBiosData + kBdaCursorShape, pc.startCursorEnd);
    pc.Write8(kBiosData + kBdaCursorShape + 1, pc.startCursorStart);

    // Environment: COMSPEC, then the program's own path as DOS 3+ appends it.
    std::string environment = std::string("COMSPEC=C:\\COMMAND.COM") + '\0' + "PATH=C:\\" + '\0' +
                              '\0' + '\x01' + '\0' + "C:\\TARVIK15.COM" + '\0';
    pc.WriteBytes(Impl::Linear(kEnvironmentSegment, 0), environment.data(), environment.size());

    // The PSP.
    uint8_t psp[0x100] = {};
    psp[0x00] = 0xCD; // INT 20h, which this PC refuses like any service the program does not use
    psp[0x01] = 0x20;
    psp[0x02] = (uint8_t)kMemoryTopSegment;
    psp[0x03] = (uint8_t)(kMemoryTopSegment >> 8);
    psp[0x2C] = (uint8_t)kEnvironmentSegment;
    psp[0x2D] = (uint8_t)(kEnvironmentSegment >> 8);
    psp[0x32] = kHandleCount;
    psp[0x50] = 0xCD; // INT 21h, RETF
    psp[0x51] = 0x21;
    psp[0x52] = 0xCB;
    memset(psp + 0x5D, ' ', 11); // the two FCBs, blank
    memset(psp + 0x6D, ' ', 11);
    // The length leaves out the carriage return that follows the text. With 126 characters that
    // return lands at 0xFF, the last byte of the PSP.
    psp[0x80] = (uint8_t)tail.size();
    memcpy(psp + 0x81, tail.data(), tail.size());
    psp[0x81 + tail.size()] = 0x0D;
    pc.WriteBytes(Impl::Linear(kPspSegment, 0), psp, sizeof psp);
    pc.WriteBytes(Impl::Linear(kPspSegment, 0x100), image.data(), image.size());
    pc.Write16(Impl::Linear(kPspSegment, 0xFFFE), 0x0000); // a RET lands on PSP:0000h
    // The program starts out owning one block, from its PSP to the top of memory, with the size in
    // 16-byte paragraphs.
    pc.blocks = {{(uint16_t)kPspSegment, (uint16_t)(kMemoryTopSegment - kPspSegment)}};
    pc.handles.assign(kHandleCount, -1);

    // A .COM lives in one segment: code, data and stack share the PSP's, so offset 0x100 is the
    // first byte of the image through any of the four registers.
    for (int reg : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) {
        pc.SetReg(reg, kPspSegment);
    }
    pc.SetReg(UC_X86_REG_FS, 0);
    pc.SetReg(UC_X86_REG_GS, 0);
    // Points at the zero word written above, so a plain RET at the end of the program pops it.
    pc.SetReg(UC_X86_REG_ESP, 0xFFFE);
    pc.SetReg(UC_X86_REG_EAX, 0);
    pc.SetReg(UC_X86_REG_EBX, 0);
    pc.SetReg(UC_X86_REG_ECX, 0x00FF);
    pc.SetReg(UC_X86_REG_EDX, kPspSegment);
    pc.SetReg(UC_X86_REG_ESI, 0x0100);
    pc.SetReg(UC_X86_REG_EDI, 0xFFFE);
    pc.SetReg(UC_X86_REG_EBP, 0x091C);
    // Interrupts enabled (0x200) plus bit 1, which is set on every x86.
    pc.SetReg(UC_X86_REG_EFLAGS, 0x0202);

    uc_hook hooks[5];
    // A begin of 1 above an end of 0 is how Unicorn is told to hook every address. The pointer to
    // pc comes back to each callback as user.
    uc_hook_add(pc.uc, &hooks[0], UC_HOOK_INTR, (void*)OnInterrupt, &pc, 1, 0);
    uc_hook_add(pc.uc, &hooks[1], UC_HOOK_INSN, (void*)OnPortIn, &pc, 1, 0, UC_X86_INS_IN);
    uc_hook_add(pc.uc, &hooks[2], UC_HOOK_INSN, (void*)OnPortOut, &pc, 1, 0, UC_X86_INS_OUT);
    uc_hook_add(pc.uc, &hooks[3], UC_HOOK_MEM_INVALID, (void*)OnBadMemory, &pc, 1, 0);
    uc_hook_add(pc.uc, &hooks[4], UC_HOOK_BLOCK, (void*)OnBlock, &pc, 1, 0);

    pc.stopped = false;
    pc.quietBlocks = 0;
    auto start = std::chrono::steady_clock::now();
    // Unicorn's own wall-clock bound watches the run from a thread that wakes every few
    // microseconds: only when asked for.
    uint64_t microseconds = (uint64_t)(pc.options.wallSeconds * 1e6);
    // The start is a linear address. The end lies beyond what 16-bit code can reach, so only a
    // hook, a fault, a halt or the time limit ends the run. A time of 0 means no limit, as does
    // the final 0 for the instruction count.
    uc_err error =
        uc_emu_start(pc.uc, Impl::Linear(kPspSegment, 0x100), 0xFFFFFFFF, microseconds, 0);
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // No hook ended the run, so the cause is worked out here. An error code comes first, then the
    // time limit, which Unicorn reports as success, and what remains is a CPU that halted by
    // itself.
    if (!pc.stopped) {
        if (error != UC_ERR_OK) {
            // Unicorn's timer and this clock may differ slightly, hence the 5 percent margin: with
            // a limit of 10 seconds, 9.5 elapsed seconds already count as timed out.
            pc.Stop(Ending::CpuFault, std::string(uc_strerror(error)) + " near " + pc.Where());
        } else if (pc.options.wallSeconds > 0 && elapsed >= pc.options.wallSeconds * 0.95) {
            pc.Stop(Ending::TimedOut, "the program ran past the bound of " +
                                          std::to_string((int)pc.options.wallSeconds) +
                                          " seconds (at " + pc.Where() + ")");
        } else {
            pc.Stop(Ending::CpuFault,
                    "the CPU stopped without an exit call (HLT?) at " + pc.Where());
        }
    }
    // Files are closed here so their contents are complete when the caller looks. The CPU stays
    // open until the destructor, because Screen, Cursor and CursorShape read its memory after the
    // run.
    pc.CloseAllFiles();
    return pc.result;
}

// Takes effect only when Run copies these values into memory, so it must be called before Run.
// Column and row count from 1, and one outside 80 by 25 falls back to 1. The number of cells is
// checked later, where they are used.
void Pc::SetScreen(const std::vector<Cell>& cells, uint8_t column, uint8_t row, uint8_t cursorStart,
                   uint8_t cursorEnd) {
    impl_->startScreen = cells;
    impl_->startColumn = column >= 1 && column <= 80 ? column : 1;
    impl_->startRow = row >= 1 && row <= 25 ? row : 1;
    impl_->startCursorStart = cursorStart;
    impl_->startCursorEnd = cursorEnd;
}

std::vector<Cell> Pc::Screen() const {
    // Before the CPU exists, the answer is the start screen if it has the right size, else blanks
    // in grey on black (0x07).
    if (impl_->uc == nullptr) {
        std::vector<Cell> blank(kScreenCells, Cell{' ', 0x07});
        return impl_->startScreen.size() == kScreenCells ? impl_->startScreen : blank;
    }
    std::vector<Cell> cells(kScreenCells);
    impl_->ReadBytes(kVideoLinear, cells.data(), kScreenCells * 2);
    return cells;
}

// Adds back the 1 that Run took off: stored bytes 4 and 9 mean column 5, row 10.
void Pc::Cursor(uint8_t* column, uint8_t* row) const {
    if (impl_->uc == nullptr) {
        *column = impl_->startColumn;
        *row = impl_->startRow;
        return;
    }
    *column = (uint8_t)(impl_->Read8(kBiosData + kBdaCursor) + 1);
    *row = (uint8_t)(impl_->Read8(kBiosData + kBdaCursor + 1) + 1);
}

void Pc::CursorShape(uint8_t* startLine, uint8_t* endLine) const {
    if (impl_->uc == nullptr) {
        *startLine = impl_->startCursorStart;
        *endLine = impl_->startCursorEnd;
        return;
    }
    *endLine = impl_->Read8(kBiosData + kBdaCursorShape);
    *startLine = impl_->Read8(kBiosData + kBdaCursorShape + 1);
}

} // namespace pcemu
