// The EC firmware as the two updaters see it through its host interfaces.
#include "sim/model/ec_model.h"

namespace {

// Command bytes the EC answers.
constexpr uint8_t kCmdChipErase = 0x01;
constexpr uint8_t kCmdProgram = 0x02;
constexpr uint8_t kCmdRead = 0x03;
constexpr uint8_t kCmdPartId = 0x04;
constexpr uint8_t kCmdSectorErase = 0x05;
constexpr uint8_t kCmdSignature = 0x06;
constexpr uint8_t kCmdRamRead = 0x80;  // RD_EC
constexpr uint8_t kCmdRamWrite = 0x81; // WR_EC
constexpr uint8_t kCmdProject = 0x92;
constexpr uint8_t kCmdVersion = 0x93;
constexpr uint8_t kCmdPowerOff = 0x95;
constexpr uint8_t kCmdPowerOnArm = 0x97;
constexpr uint8_t kCmdFlashModeOn = 0xDC;
constexpr uint8_t kCmdFlashPrepare = 0xDE;
constexpr uint8_t kCmdFlashQuery = 0xF0;
constexpr uint8_t kCmdWatchdog = 0xFC;
constexpr uint8_t kCmdFlashModeOff = 0xFE;
constexpr uint8_t kEraseDone = 0xF8;

// The first parameter of the DOS erase and program commands is the SPI opcode the EC passes on
// to its part; the UEFI forms send 0x00 there.
constexpr uint8_t kSpiBlockErase64K = 0xD8;
constexpr uint8_t kSpiPageProgram = 0x02;
constexpr uint8_t kUefiForm = 0x00;

// 8042 commands and device bytes.
constexpr uint8_t kKbcDisableKeyboard = 0xAD;
constexpr uint8_t kKbcEnableKeyboard = 0xAE;
constexpr uint8_t kKbcToAux = 0xD4;
constexpr uint8_t kDevDisable = 0xF5;
constexpr uint8_t kDevEnable = 0xF4;
constexpr uint8_t kDevAck = 0xFA;

// EC RAM.
constexpr uint8_t kRamPower = 0x10; // bit 0: AC adapter present
constexpr uint8_t kRamChipId = 0xDE;
constexpr uint8_t kRamSizeFlag = 0xF8;
constexpr uint8_t kRamSize = 0xF9;
constexpr uint8_t kRamStartup2 = 0xFA;
constexpr uint8_t kRamStartup3 = 0xFB;

struct StartupWrite {
    uint8_t address;
    uint8_t value;
};
constexpr StartupWrite kStartupDialogue[4] = {
    {kRamSize, 0x20}, {kRamStartup2, 0x02}, {kRamStartup3, 0x00}, {kRamSizeFlag, 0xB1}};

constexpr uint16_t kDataPorts[kSimEcInterfaces] = {0x60, 0x62, 0x68, 0x6A};
constexpr uint16_t kCommandPorts[kSimEcInterfaces] = {0x64, 0x66, 0x6C, 0x6E};

void Emit(SimEc* ec, SimEcEventKind kind, uint16_t port, uint32_t a, uint32_t b) {
    if (ec->sink != nullptr) {
        SimEcEvent event = {kind, port, a, b};
        ec->sink(ec->sinkContext, &event);
    }
}

int InterfaceOf(uint16_t port, bool* isCommand) {
    for (int i = 0; i < kSimEcInterfaces; i++) {
        if (port == kDataPorts[i]) {
            *isCommand = false;
            return i;
        }
        if (port == kCommandPorts[i]) {
            *isCommand = true;
            return i;
        }
    }
    return -1;
}

uint32_t FlashAddress(const SimEc* ec, uint32_t address) {
    // SPI parts decode only the address bits they have: higher addresses wrap.
    return ec->flashSize == 0 ? 0 : address % ec->flashSize;
}

// ---- output side -----------------------------------------------------------------------

bool ReplyPending(const SimEcInterface* p) {
    return p->queueCount > 0 || p->streamRemaining > 0;
}

void QueueReply(SimEc* ec, SimEcInterface* p, uint8_t value) {
    if (p->queueCount >= kSimEcQueueSize) {
        return;
    }
    if (!p->obf && !ReplyPending(p)) {
        p->pollsSinceFree = 0; // the output latency runs from the reply
    }
    p->queue[(p->queueHead + p->queueCount) % kSimEcQueueSize] = value;
    p->queueCount++;
    (void)ec;
}

// Moves the next reply byte into the free data register once its latency has passed.
void LoadDataRegister(SimEc* ec, SimEcInterface* p) {
    if (p->obf || p->refillHeld || !ReplyPending(p) ||
        p->pollsSinceFree < ec->config.obfLatencyPolls) {
        return;
    }
    const SimEcConfig& c = ec->config;
    // A dropped byte is skipped and the next one placed, so at most two rounds.
    for (int round = 0; round < 2 && ReplyPending(p); round++) {
        bool aux = false;
        uint8_t value;
        bool fromQueue = p->queueCount > 0;
        uint32_t address = FlashAddress(ec, p->streamAddress);
        if (fromQueue) {
            value = p->queue[p->queueHead];
            p->queueHead = (uint8_t)((p->queueHead + 1) % kSimEcQueueSize);
            p->queueCount--;
            aux = p->auxQueued;
            p->auxQueued = false;
        } else {
            value = ec->flash[address];
            p->streamAddress++;
            p->streamRemaining--;
            if (c.readFlipAddress >= 0 && (uint32_t)c.readFlipAddress == address &&
                !ec->readFlipDone) {
                ec->readFlipDone = true;
                value = (uint8_t)(value ^ 0x01);
                Emit(ec, SimEvFaultHit, p->commandPort, SimFaultReadFlip, address);
            }
        }
        uint64_t number = ++ec->replyBytesPlaced;
        if (c.dropReplyByte != 0 && number == c.dropReplyByte) {
            Emit(ec, SimEvFaultHit, p->commandPort, SimFaultDropReply, (uint32_t)number);
            continue;
        }
        if (c.dupReplyByte != 0 && number == c.dupReplyByte) {
            // The same byte comes again after this one.
            Emit(ec, SimEvFaultHit, p->commandPort, SimFaultDupReply, (uint32_t)number);
            if (fromQueue && p->queueCount < kSimEcQueueSize) {
                p->queueHead = (uint8_t)((p->queueHead + kSimEcQueueSize - 1) % kSimEcQueueSize);
                p->queue[p->queueHead] = value;
                p->queueCount++;
            } else if (!fromQueue) {
                p->streamAddress--;
                p->streamRemaining++;
            }
        }
        p->dataRegister = value;
        p->obf = true;
        p->auxByte = aux;
        return;
    }
}

void DropReplies(SimEc* ec, SimEcInterface* p) {
    uint32_t dropped = p->queueCount + p->streamRemaining + (p->obf ? 1u : 0u);
    p->queueCount = 0;
    p->queueHead = 0;
    p->auxQueued = false;
    p->streamRemaining = 0;
    p->obf = false;
    if (dropped > 0) {
        Emit(ec, SimEvRepliesDropped, p->commandPort, dropped, 0);
    }
}

// ---- flash -------------------------------------------------------------------------------

// The reset-at fault: the EC resets itself partway through a write. The flash keeps what was
// programmed, the fault counters and a pending fate go on; everything else starts again, from
// the flash (dead if it holds nothing to start).
void RestartFromFlash(SimEc* ec, SimEcDeathCause cause);

void ResetItself(SimEc* ec) {
    SimEc kept = *ec;
    SimEcPowerOn(ec, ec->flash, ec->flashSize);
    ec->flashChanged = true;
    ec->dataBytesTaken = kept.dataBytesTaken;
    ec->replyBytesPlaced = kept.replyBytesPlaced;
    ec->bytesTaken = kept.bytesTaken;
    ec->flipsDone = kept.flipsDone;
    ec->readFlipDone = kept.readFlipDone;
    ec->fate = kept.fate;
    ec->fateTime = kept.fateTime;
    ec->powerOnArmed = kept.powerOnArmed;
    ec->powerOnSeconds = kept.powerOnSeconds;
    RestartFromFlash(ec, SimDeathReset);
}

// Erases, but the stuck-sector fault keeps its sector as it is.
void EraseRange(SimEc* ec, SimEcInterface* p, uint32_t start, uint32_t count) {
    int64_t stuck = ec->config.stuckSector;
    uint32_t sector = stuck >= 0 ? FlashAddress(ec, (uint32_t)stuck) & ~(kSimFlashSector - 1u) : 0;
    if (stuck < 0 || sector + kSimFlashSector <= start || sector >= start + count) {
        SimFlashErase(ec->flash, start, count);
        return;
    }
    SimFlashErase(ec->flash, start, sector - start);
    SimFlashErase(ec->flash, sector + kSimFlashSector, start + count - sector - kSimFlashSector);
    Emit(ec, SimEvFaultHit, p->commandPort, SimFaultStuckSector, sector);
}

// The EC runs its firmware from the flash again; it dies if there is none to run.
void RestartFromFlash(SimEc* ec, SimEcDeathCause cause) {
    if (!ec->dead && ec->flashChanged && !SimFlashBootable(ec->flash, ec->flashSize)) {
        ec->dead = true;
        ec->deathCause = cause;
        ec->busyUntil = 0;
        ec->f8Pending = false;
        for (int i = 0; i < kSimEcInterfaces; i++) {
            ec->ports[i].ibf = false;
            ec->ports[i].obf = false;
        }
        Emit(ec, SimEvEcDead, 0, cause, 0);
    }
}

void EndProgramPhase(SimEc* ec, SimEcInterface* p) {
    if (p->phase == SimPhaseProgram) {
        Emit(ec, SimEvProgramClose, p->commandPort, p->programStart, p->programCount);
    }
    p->phase = SimPhaseNone;
}

void StartBusy(SimEc* ec, uint64_t now, uint32_t microseconds, SimEcBusyKind kind) {
    // Work that starts on a byte after which the EC stalls (the byte that fills a page, say)
    // does not cut the stall short: the EC takes nothing until both are over.
    uint64_t until = now + microseconds;
    ec->busyUntil = ec->busyUntil > now && ec->busyUntil > until ? ec->busyUntil : until;
    ec->eraseChipBusy = kind == SimBusyChipErase;
    ec->busyKind = kind;
}

void ProgramByte(SimEc* ec, SimEcInterface* p, uint8_t value, uint64_t now) {
    if (p->programAddress >= p->programEnd) {
        Emit(ec, SimEvDataIgnored, p->commandPort, value, SimIgnorePastEnd);
        return;
    }
    uint32_t address = FlashAddress(ec, p->programAddress);
    const SimEcConfig& c = ec->config;
    if (c.flipBitAddress >= 0 && (uint32_t)c.flipBitAddress == address &&
        (c.flipBitTimes == 0 || ec->flipsDone < c.flipBitTimes)) {
        ec->flipsDone++;
        value = (uint8_t)(value ^ c.flipBitMask);
        Emit(ec, SimEvBitFlipped, p->commandPort, address, value);
    }
    if (c.loseDataByte != 0 && ec->dataBytesTaken == c.loseDataByte) {
        Emit(ec, SimEvFaultHit, p->commandPort, SimFaultLoseData, address);
    } else {
        SimFlashProgram(ec->flash, address, value);
    }
    ec->flashChanged = true;
    p->programAddress++;
    p->programCount++;
    // The part programs a page at a time: the byte that fills one starts its program time.
    uint32_t busy = c.byteProgramMicroseconds;
    if ((address & 0xFF) == 0xFF) {
        busy += c.pageProgramMicroseconds;
    }
    if (busy > 0) {
        StartBusy(ec, now, busy, SimBusyProgram);
    }
}

// The stop-after fault: once the EC has taken that many programming data bytes it takes
// nothing at all. With a count of 0 it stops at the first data byte of a programming pass,
// which it does not take.
void StopTaking(SimEc* ec, SimEcInterface* p) {
    ec->stopped = true;
    Emit(ec, SimEvStoppedTaking, p->commandPort, (uint32_t)ec->dataBytesTaken, 0);
}

void CheckStopBeforeTaking(SimEc* ec, SimEcInterface* p) {
    if (!ec->stopped && ec->config.stopAfterDataBytes == 0 && !p->inputIsCommand &&
        p->phase == SimPhaseProgram && p->paramCount >= p->paramsNeeded) {
        StopTaking(ec, p);
    }
}

// ---- commands ------------------------------------------------------------------------------

void ArmPowerOn(SimEc* ec, SimEcInterface* p, uint8_t seconds) {
    if (ec->config.ignoreArm) {
        Emit(ec, SimEvCommandIgnored, p->commandPort, kCmdPowerOnArm, SimIgnoreFault);
        return;
    }
    ec->powerOnArmed = true;
    ec->powerOnSeconds = seconds;
    Emit(ec, SimEvPowerOnArmed, p->commandPort, seconds, p->powerFromDataPort);
}

void PowerOff(SimEc* ec, SimEcInterface* p, uint64_t now) {
    SimFate next = ec->powerOnArmed ? SimFateColdBoot : SimFateOff;
    bool ignored = ec->config.ignorePowerOff;
    Emit(ec, SimEvPowerOff, p->commandPort, next, ignored ? 1 : 0);
    if (ignored || ec->fate != SimFateRunning) {
        return;
    }
    ec->fate = next;
    ec->fateTime = now + ec->config.powerOffMicroseconds;
}

// The forms a command's parameters may take; any other is not carried out.
enum ParameterForm : uint8_t {
    AnyForm,
    ChipEraseForm, // 0xD8 bank 0x00 0x00 (DOS) or four 0x00 (UEFI)
    ProgramForm,   // 0x02 (DOS) or 0x00 (UEFI) before the block and address
};

bool FormAccepted(ParameterForm form, const uint8_t* params) {
    switch (form) {
    case ChipEraseForm:
        if (params[0] == kSpiBlockErase64K) {
            return params[2] == 0x00 && params[3] == 0x00;
        }
        return params[0] == kUefiForm && params[1] == 0x00 && params[2] == 0x00 &&
               params[3] == 0x00;
    case ProgramForm:
        return params[0] == kSpiPageProgram || params[0] == kUefiForm;
    case AnyForm:
        break;
    }
    return true;
}

void StartRamRead(SimEc*, SimEcInterface* p, uint64_t) {
    p->phase = SimPhaseRamReadAddress;
}

void StartRamWrite(SimEc*, SimEcInterface* p, uint64_t) {
    p->phase = SimPhaseRamWriteAddress;
}

void SendIdentity(SimEc* ec, SimEcInterface* p, const uint8_t* text, uint8_t length) {
    for (uint8_t i = 0; i < length && i < kSimEcReplyMax; i++) {
        QueueReply(ec, p, text[i]);
    }
    Emit(ec, SimEvIdentity, p->commandPort, p->command, length);
}

void SendProject(SimEc* ec, SimEcInterface* p, uint64_t) {
    SendIdentity(ec, p, ec->config.project, ec->config.projectLength);
}

void SendVersion(SimEc* ec, SimEcInterface* p, uint64_t) {
    SendIdentity(ec, p, ec->config.version, ec->config.versionLength);
}

void StartPowerOnArm(SimEc*, SimEcInterface* p, uint64_t) {
    p->powerFromDataPort = 0;
    p->phase = SimPhasePowerZero;
}

void PrepareFlashMode(SimEc* ec, SimEcInterface* p, uint64_t) {
    ec->flashPrepared = true;
    Emit(ec, SimEvFlashPrepare, p->commandPort, 0, 0);
}

void EnterFlashMode(SimEc* ec, SimEcInterface* p, uint64_t) {
    ec->flashMode = true;
    ec->flashInterface = (uint8_t)(p - ec->ports);
    Emit(ec, SimEvFlashModeEnter, p->commandPort, ec->flashPrepared ? 1 : 0, 0);
}

void AnswerFlashQuery(SimEc* ec, SimEcInterface* p, uint64_t) {
    bool reply = ec->config.f0Reply >= 0;
    if (reply) {
        QueueReply(ec, p, (uint8_t)ec->config.f0Reply);
    }
    Emit(ec, SimEvF0Reply, p->commandPort, reply ? (uint8_t)ec->config.f0Reply : 0, reply ? 1 : 0);
}

void LeaveFlashMode(SimEc* ec, SimEcInterface* p, uint64_t) {
    ec->flashMode = false;
    ec->flashPrepared = false;
    Emit(ec, SimEvFlashModeLeave, p->commandPort, kCmdFlashModeOff, 0);
    RestartFromFlash(ec, SimDeathFlashModeLeft);
}

void EraseChip(SimEc* ec, SimEcInterface* p, uint64_t now) {
    bool erase = !ec->config.eraseNoop;
    if (erase) {
        EraseRange(ec, p, 0, ec->flashSize);
        ec->flashChanged = true;
    }
    Emit(ec, SimEvChipErase, p->commandPort, p->params[0], erase ? 1 : 0);
    StartBusy(ec, now, ec->config.chipEraseMicroseconds, SimBusyChipErase);
    // Only the UEFI form of the erase on the large parts is confirmed; the DOS form
    // (0x01 0xD8 bank 0 0) never is.
    if (p->params[0] == kUefiForm && ec->flashSize > 2u * kSimFlashBlock && !ec->config.noF8) {
        ec->f8Pending = true;
        ec->f8Interface = (uint8_t)(p - ec->ports);
        ec->f8Polls = 0;
    }
}

void OpenProgram(SimEc* ec, SimEcInterface* p, uint64_t) {
    // DOS: 0x02 0x02 bank start 0x00; UEFI: 0x02 0x00 block addr 0x00. The second
    // parameter is the 64 KB block, the third and fourth bits 15-0 of the first address.
    uint32_t block = p->params[1];
    p->programStart = block * kSimFlashBlock + ((uint32_t)p->params[2] << 8) + p->params[3];
    p->programAddress = p->programStart;
    p->programEnd = (block + 1) * kSimFlashBlock;
    p->programCount = 0;
    p->phase = SimPhaseProgram;
    Emit(ec, SimEvProgramOpen, p->commandPort, p->programStart, p->programEnd);
}

void OpenSignature(SimEc* ec, SimEcInterface* p, uint64_t) {
    p->programStart = 0;
    p->programAddress = 0;
    p->programEnd = kSimFlashSector;
    p->programCount = 0;
    p->phase = SimPhaseProgram;
    Emit(ec, SimEvSignatureOpen, p->commandPort, 0, kSimFlashSector);
}

void OpenRead(SimEc* ec, SimEcInterface* p, uint64_t) {
    p->pollsSinceFree = 0;
    p->streamAddress = (uint32_t)p->params[0] * kSimFlashBlock;
    p->streamRemaining = kSimFlashBlock;
    Emit(ec, SimEvReadOpen, p->commandPort, p->params[0], p->streamAddress);
}

void SendPartId(SimEc* ec, SimEcInterface* p, uint64_t) {
    for (uint8_t i = 0; i < ec->config.partIdLength; i++) {
        QueueReply(ec, p, ec->config.partId[i]);
    }
    Emit(ec, SimEvPartId, p->commandPort, ec->config.partIdLength, 0);
}

void EraseSector(SimEc* ec, SimEcInterface* p, uint64_t now) {
    uint32_t address =
        ((uint32_t)p->params[0] << 16) | ((uint32_t)p->params[1] << 8) | p->params[2];
    uint32_t sector = FlashAddress(ec, address) & ~(uint32_t)(kSimFlashSector - 1);
    bool erase = !ec->config.eraseNoop;
    if (erase) {
        EraseRange(ec, p, sector, kSimFlashSector);
        ec->flashChanged = true;
    }
    Emit(ec, SimEvSectorErase, p->commandPort, sector, erase ? 1 : 0);
    StartBusy(ec, now, ec->config.sectorEraseMicroseconds, SimBusySectorErase);
}

void ArmWatchdog(SimEc* ec, SimEcInterface* p, uint64_t now) {
    if (ec->config.ignoreWatchdog) {
        Emit(ec, SimEvCommandIgnored, p->commandPort, kCmdWatchdog, SimIgnoreFault);
        return;
    }
    ec->flashMode = false;
    ec->flashPrepared = false;
    Emit(ec, SimEvFlashModeLeave, p->commandPort, kCmdWatchdog, p->params[0]);
    Emit(ec, SimEvWatchdog, p->commandPort, p->params[0], 0);
    if (ec->fate == SimFateRunning) {
        ec->fate = SimFateWatchdogReset;
        ec->fateTime =
            now + (uint64_t)p->params[0] * 1000000u + ec->config.watchdogOffsetMicroseconds;
    }
    // The watchdog is armed; until it bites the EC runs the firmware in its flash.
    RestartFromFlash(ec, SimDeathFlashModeLeft);
}

// The EC state a command is taken in. The flash commands and 0xF0 are refused outside flash
// mode, the normal-mode commands inside it; the rest are taken in either.
enum CommandMode : uint8_t {
    InAnyMode,
    InNormalMode,
    InFlashMode,
};

// The interface a command is taken on. RD_EC, WR_EC and the power requests belong to 0x62/0x66;
// in flash mode the flash protocol runs on the pair that opened it, to its end.
enum CommandPair : uint8_t {
    OnAnyPair,
    OnAcpiPair,
    OnFlashPair,
};

// One command of the EC: the parameter bytes that follow it on the command port (the command
// runs once the last one is taken), the form they must have, where and when the EC takes it,
// and what it does then.
struct EcCommand {
    uint8_t command;
    uint8_t params;
    CommandMode mode;
    CommandPair pair;
    ParameterForm form;
    void (*run)(SimEc* ec, SimEcInterface* p, uint64_t now);
};

constexpr EcCommand kCommands[] = {
    {kCmdChipErase, 4, InFlashMode, OnFlashPair, ChipEraseForm, EraseChip},
    {kCmdProgram, 4, InFlashMode, OnFlashPair, ProgramForm, OpenProgram},
    {kCmdRead, 1, InFlashMode, OnFlashPair, AnyForm, OpenRead},
    {kCmdPartId, 0, InFlashMode, OnFlashPair, AnyForm, SendPartId},
    {kCmdSectorErase, 3, InFlashMode, OnFlashPair, AnyForm, EraseSector},
    {kCmdSignature, 0, InFlashMode, OnFlashPair, AnyForm, OpenSignature},
    {kCmdRamRead, 0, InNormalMode, OnAcpiPair, AnyForm, StartRamRead},
    {kCmdRamWrite, 0, InNormalMode, OnAcpiPair, AnyForm, StartRamWrite},
    {kCmdProject, 0, InNormalMode, OnAnyPair, AnyForm, SendProject},
    {kCmdVersion, 0, InNormalMode, OnAnyPair, AnyForm, SendVersion},
    {kCmdPowerOff, 0, InNormalMode, OnAcpiPair, AnyForm, PowerOff},
    {kCmdPowerOnArm, 0, InNormalMode, OnAcpiPair, AnyForm, StartPowerOnArm},
    {kCmdFlashModeOn, 0, InAnyMode, OnAnyPair, AnyForm, EnterFlashMode},
    {kCmdFlashPrepare, 0, InAnyMode, OnAnyPair, AnyForm, PrepareFlashMode},
    {kCmdFlashQuery, 0, InFlashMode, OnFlashPair, AnyForm, AnswerFlashQuery},
    {kCmdWatchdog, 1, InAnyMode, OnFlashPair, AnyForm, ArmWatchdog},
    {kCmdFlashModeOff, 0, InAnyMode, OnFlashPair, AnyForm, LeaveFlashMode},
};

const EcCommand* FindCommand(uint8_t command) {
    for (const EcCommand& c : kCommands) {
        if (c.command == command) {
            return &c;
        }
    }
    return nullptr;
}

// Why the EC does not take this command now on this interface; 0 when it does.
uint8_t Refusal(const SimEc* ec, int index, const EcCommand& c) {
    if (c.mode == InFlashMode && !ec->flashMode) {
        return SimIgnoreNotFlashMode;
    }
    if (c.pair == OnFlashPair && ec->flashMode && index != ec->flashInterface) {
        return SimIgnoreWrongPort;
    }
    if (c.mode == InNormalMode && ec->flashMode) {
        return SimIgnoreFlashMode;
    }
    if (c.pair == OnAcpiPair && index != kSimEcAcpiInterface) {
        return SimIgnoreWrongPort;
    }
    return 0;
}

// The command with all its parameters taken.
void Execute(SimEc* ec, SimEcInterface* p, uint64_t now) {
    const EcCommand& c = *FindCommand(p->command);
    if (!FormAccepted(c.form, p->params)) {
        Emit(ec, SimEvCommandIgnored, p->commandPort, c.command, SimIgnoreBadParameter);
        return;
    }
    uint32_t packed = ((uint32_t)p->params[0] << 24) | ((uint32_t)p->params[1] << 16) |
                      ((uint32_t)p->params[2] << 8) | p->params[3];
    Emit(ec, SimEvCommand, p->commandPort, c.command, packed);
    c.run(ec, p, now);
}

// A byte on the command port: a parameter of the command taken before it, or a new command.
// Whatever the new command is, a programming pass ends there and (dropping EC) the replies
// still owed on this interface are gone.
void TakeCommand(SimEc* ec, SimEcInterface* p, uint8_t value, uint64_t now) {
    if (p->paramCount < p->paramsNeeded) {
        p->params[p->paramCount++] = value;
        if (p->paramCount == p->paramsNeeded) {
            p->paramsNeeded = 0;
            Execute(ec, p, now);
        }
        return;
    }
    EndProgramPhase(ec, p);
    int index = (int)(p - ec->ports);
    if (ec->config.dropReplies) {
        DropReplies(ec, p);
        if (ec->f8Pending && ec->f8Interface == index) {
            // A host that sends the next command has stopped waiting for the erase's 0xF8.
            ec->f8Pending = false;
        }
    }
    const EcCommand* c = FindCommand(value);
    uint8_t refusal = c == nullptr ? (uint8_t)SimIgnoreUnknown : Refusal(ec, index, *c);
    if (refusal != 0) {
        Emit(ec, SimEvCommandIgnored, p->commandPort, value, refusal);
        return;
    }
    p->command = value;
    p->params[0] = p->params[1] = p->params[2] = p->params[3] = 0;
    p->paramCount = 0;
    p->paramsNeeded = c->params;
    if (c->params == 0) {
        Execute(ec, p, now);
    }
}

void RamWrite(SimEc* ec, SimEcInterface* p, uint8_t address, uint8_t value) {
    ec->ram[address] = value;
    Emit(ec, SimEvRamWrite, p->commandPort, address, value);
    const StartupWrite& expected = kStartupDialogue[ec->startupStep];
    if (address == expected.address && value == expected.value) {
        ec->startupStep++;
    } else {
        ec->startupStep =
            (address == kStartupDialogue[0].address && value == kStartupDialogue[0].value) ? 1 : 0;
    }
    if (ec->startupStep == 4) {
        ec->startupStep = 0;
        ec->ram[kRamSize] = ec->config.sizeReport;
        Emit(ec, SimEvFlashSizeReport, p->commandPort, ec->ram[kRamSize], 0);
    }
}

uint8_t RamRead(SimEc* ec, uint8_t address) {
    if (address == kRamPower) {
        return (uint8_t)((ec->ram[kRamPower] & 0xFE) | (ec->config.acPresent ? 1 : 0));
    }
    if (address == kRamChipId) {
        return ec->config.chipId;
    }
    return ec->ram[address];
}

void TakeData(SimEc* ec, SimEcInterface* p, uint8_t value, uint64_t now) {
    uint16_t port = p->commandPort;
    if (p->paramCount < p->paramsNeeded) {
        // Parameter bytes belong on the command port: the command is not carried out.
        p->paramsNeeded = 0;
        Emit(ec, SimEvDataIgnored, port, value, SimIgnoreWrongPort);
        return;
    }
    switch (p->phase) {
    case SimPhaseRamReadAddress: {
        uint8_t reply = RamRead(ec, value);
        QueueReply(ec, p, reply);
        Emit(ec, SimEvRamRead, port, value, reply);
        p->phase = SimPhaseNone;
        return;
    }
    case SimPhaseRamWriteAddress:
        p->ramAddress = value;
        p->phase = SimPhaseRamWriteValue;
        return;
    case SimPhaseRamWriteValue:
        RamWrite(ec, p, p->ramAddress, value);
        p->phase = SimPhaseNone;
        return;
    case SimPhaseProgram:
        ec->dataBytesTaken++;
        if (ec->config.resetAtDataByte != 0 && ec->dataBytesTaken == ec->config.resetAtDataByte) {
            Emit(ec, SimEvFaultHit, p->commandPort, SimFaultReset, (uint32_t)ec->dataBytesTaken);
            ResetItself(ec);
            return;
        }
        ProgramByte(ec, p, value, now);
        if (ec->config.stopAfterDataBytes > 0 &&
            ec->dataBytesTaken >= (uint64_t)ec->config.stopAfterDataBytes) {
            StopTaking(ec, p);
        }
        return;
    case SimPhasePowerZero:
        if (value != 0x00) {
            p->phase = SimPhaseNone;
            Emit(ec, SimEvDataIgnored, port, value, SimIgnoreBadParameter);
            return;
        }
        p->phase = SimPhasePowerSeconds;
        return;
    case SimPhasePowerSeconds:
        p->phase = SimPhaseNone;
        ArmPowerOn(ec, p, value);
        return;
    case SimPhaseNone:
        break;
    }
    // The UEFI program sends the power-on request 0x97 0x00 n to the data port alone.
    if ((p - ec->ports) == kSimEcAcpiInterface && value == kCmdPowerOnArm && !ec->flashMode) {
        if (ec->config.dropReplies) {
            DropReplies(ec, p);
        }
        p->powerFromDataPort = 1;
        p->phase = SimPhasePowerZero;
        return;
    }
    Emit(ec, SimEvDataIgnored, port, value, SimIgnoreNoPhase);
    (void)now;
}

// ---- the 8042 on 0x60/0x64 ----------------------------------------------------------------

bool IsKbcCommand(uint8_t value) {
    return value == kKbcDisableKeyboard || value == kKbcEnableKeyboard || value == kKbcToAux;
}

void KbcCommand(SimEc* ec, SimEcInterface* p, uint8_t value) {
    Emit(ec, SimEvKbcCommand, p->commandPort, value, 0);
    if (value == kKbcDisableKeyboard) {
        ec->kbcKeyboardEnabled = false;
    } else if (value == kKbcEnableKeyboard) {
        ec->kbcKeyboardEnabled = true;
    } else if (value == kKbcToAux) {
        p->auxNext = true;
    }
}

void DeviceByte(SimEc* ec, SimEcInterface* p, uint8_t value) {
    if (p->auxNext) {
        p->auxNext = false;
        bool answers = ec->config.auxAnswers;
        if (value == kDevDisable || value == kDevEnable) {
            ec->auxReporting = value == kDevEnable;
        }
        Emit(ec, SimEvAuxByte, p->commandPort, value, answers ? 1 : 0);
        if (answers) {
            if (ec->config.dropReplies) {
                DropReplies(ec, p);
            }
            QueueReply(ec, p, kDevAck);
            p->auxQueued = true;
        }
        return;
    }
    // With its interface disabled (0xAD) the keyboard's clock is held and it cannot answer.
    bool answers = ec->config.keyboardAnswers && ec->kbcKeyboardEnabled;
    if (value == kDevDisable || value == kDevEnable) {
        ec->keyboardScanning = value == kDevEnable;
    }
    Emit(ec, SimEvKeyboardByte, p->commandPort, value, answers ? 1 : 0);
    if (answers) {
        if (ec->config.dropReplies) {
            DropReplies(ec, p);
        }
        QueueReply(ec, p, kDevAck);
    }
}

// ---- taking bytes ----------------------------------------------------------------------------

bool InterfaceStuck(const SimEc* ec, int index) {
    if (index == kSimEcKbcInterface) {
        return ec->config.kbcIbfStuck;
    }
    return ec->config.ibfStuck || ec->config.ecAbsent;
}

// 0x60/0x64 is the 8042's: its commands and device bytes go there unless the EC is in the
// middle of a command of its own on this interface.
bool ForTheKbc(const SimEc* ec, int index) {
    const SimEcInterface* p = &ec->ports[index];
    if (index != kSimEcKbcInterface) {
        return false;
    }
    bool ecBusyHere = p->paramCount < p->paramsNeeded || p->phase != SimPhaseNone;
    return ec->config.ecAbsent ||
           (!ecBusyHere && (p->inputIsCommand ? IsKbcCommand(p->input) : true));
}

// A keeping EC places every reply byte it owes on an interface before it reads the next
// command there: the rest of a block or a reply behind the data register, a due 0xF8.
bool OwesReplies(const SimEc* ec, int index) {
    const SimEcInterface* p = &ec->ports[index];
    return p->queueCount > 0 || p->streamRemaining > 0 ||
           (ec->f8Pending && ec->f8Interface == index);
}

bool CommandWaits(const SimEc* ec, int index) {
    const SimEcInterface* p = &ec->ports[index];
    bool newCommand = p->inputIsCommand && p->paramCount >= p->paramsNeeded;
    return !ec->config.dropReplies && newCommand && !ForTheKbc(ec, index) && OwesReplies(ec, index);
}

void Take(SimEc* ec, int index, uint64_t now) {
    SimEcInterface* p = &ec->ports[index];
    p->ibf = false;
    uint8_t value = p->input;
    uint64_t number = ++ec->bytesTaken;
    if (ec->config.stallAtByte != 0 && number == ec->config.stallAtByte) {
        // The EC goes away for a while after this byte, then carries on.
        Emit(ec, SimEvFaultHit, p->commandPort, SimFaultStall, (uint32_t)number);
        StartBusy(ec, now, ec->config.stallMicroseconds, SimBusyProgram);
    }
    if (ec->config.strayAtByte != 0 && number == ec->config.strayAtByte) {
        // A byte nobody asked for, as a key pressed at the wrong moment leaves in 0x60: it
        // waits in the data register (behind what is already there) until the host reads it.
        Emit(ec, SimEvFaultHit, p->commandPort, SimFaultStray, (uint32_t)number);
        QueueReply(ec, p, ec->config.strayValue);
    }
    if (index == kSimEcKbcInterface) {
        if (ForTheKbc(ec, index)) {
            if (p->inputIsCommand) {
                KbcCommand(ec, p, value);
            } else {
                DeviceByte(ec, p, value);
            }
            return;
        }
    }
    if (p->inputIsCommand) {
        TakeCommand(ec, p, value, now);
    } else {
        TakeData(ec, p, value, now);
    }
}

// One round of the EC's work up to `now`; true when something happened that may let more
// happen (work ended, a byte was taken or the 0xF8 placed).
bool ServiceRound(SimEc* ec, uint64_t now) {
    bool progress = false;
    if (ec->busyUntil != 0 && now >= ec->busyUntil) {
        progress = true;
        ec->busyEnded = ec->busyUntil;
        ec->busyUntil = 0;
        if (ec->busyKind != SimBusyProgram) {
            Emit(ec, SimEvEraseDone, 0, ec->eraseChipBusy ? 1 : 0, 0);
        }
    }
    if (ec->f8Pending && ec->busyUntil == 0) {
        SimEcInterface* p = &ec->ports[ec->f8Interface];
        if (ec->f8Polls >= ec->config.f8AfterPolls) {
            progress = true;
            ec->f8Pending = false;
            for (uint32_t i = 0; i < ec->config.f8Prefix && i < kSimEcQueueSize - 1; i++) {
                QueueReply(ec, p, 0x00);
            }
            QueueReply(ec, p, kEraseDone);
            Emit(ec, SimEvF8Sent, p->commandPort, kEraseDone, 0);
        }
    }
    for (int i = 0; i < kSimEcInterfaces; i++) {
        SimEcInterface* p = &ec->ports[i];
        if (p->refillHeld && now >= p->refillAt) {
            p->refillHeld = false;
        }
        if (p->ibf && !InterfaceStuck(ec, i)) {
            // The 8042 part never waits for the EC's flash work.
            bool kbcByte =
                i == kSimEcKbcInterface && p->paramsNeeded == 0 && p->phase == SimPhaseNone;
            uint64_t free = kbcByte ? 0 : ec->busyUntil != 0 ? ec->busyUntil : ec->busyEnded;
            // Taken once the latency has passed, or earlier at the n-th status read.
            uint64_t at = p->inputTime + ec->config.ibfLatencyMicroseconds;
            bool polled =
                ec->config.ibfLatencyPolls != 0 && p->pollsSinceInput >= ec->config.ibfLatencyPolls;
            if (polled && now < at) {
                at = now;
            }
            if (at < free) {
                at = free;
            }
            if (!kbcByte && at <= now && (free == 0 || free <= now)) {
                CheckStopBeforeTaking(ec, p);
            }
            // The EC places what it owes first, so the register may free up just now.
            LoadDataRegister(ec, p);
            if ((!ec->stopped || kbcByte) && at <= now && (free == 0 || free <= now) &&
                !CommandWaits(ec, i)) {
                progress = true;
                Take(ec, i, at);
            }
        }
        LoadDataRegister(ec, p);
    }
    return progress;
}

// A byte taken in the past may have started work that is already over: a few rounds catch up
// (each round takes at most one byte per interface, so three are plenty).
void Service(SimEc* ec, uint64_t now) {
    for (int round = 0; round < 3 && ServiceRound(ec, now); round++) {
    }
}

} // namespace

void SimFlashErase(uint8_t* flash, uint32_t start, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        flash[start + i] = 0xFF;
    }
}

void SimFlashProgram(uint8_t* flash, uint32_t address, uint8_t value) {
    // NOR flash: programming can only clear bits.
    flash[address] = (uint8_t)(flash[address] & value);
}

bool SimFlashBootable(const uint8_t* flash, uint32_t flashSize) {
    if (flash == nullptr || flashSize == 0) {
        return false;
    }
    bool firstKilobyteErased = true;
    for (uint32_t i = 0; i < flashSize && i < kSimFlashSector; i++) {
        firstKilobyteErased = firstKilobyteErased && flash[i] == 0xFF;
    }
    if (firstKilobyteErased) {
        return false;
    }
    for (uint32_t i = 0; i + 4 <= flashSize; i++) {
        if (flash[i] == 'P' && flash[i + 1] == 'R' && flash[i + 2] == 'J' && flash[i + 3] == ':') {
            return true;
        }
    }
    return false;
}

void SimEcBoot(SimEc* ec, uint8_t* flash, uint32_t flashSize) {
    bool changed = ec->flashChanged;
    SimEcPowerOn(ec, flash, flashSize);
    ec->flashChanged = changed;
    RestartFromFlash(ec, SimDeathBoot);
}

void SimEcPowerOn(SimEc* ec, uint8_t* flash, uint32_t flashSize) {
    SimEcConfig config = ec->config;
    SimEcEventSink sink = ec->sink;
    void* context = ec->sinkContext;
    uint8_t* bytes = (uint8_t*)ec;
    for (uint32_t i = 0; i < sizeof(SimEc); i++) {
        bytes[i] = 0;
    }
    ec->config = config;
    ec->sink = sink;
    ec->sinkContext = context;
    ec->flash = flash;
    ec->flashSize = flashSize;
    for (int i = 0; i < kSimEcInterfaces; i++) {
        ec->ports[i].dataPort = kDataPorts[i];
        ec->ports[i].commandPort = kCommandPorts[i];
    }
    ec->fate = SimFateRunning;
    ec->kbcKeyboardEnabled = true;
    ec->keyboardScanning = true;
    ec->auxReporting = true;
}

bool SimEcDecodes(uint16_t port) {
    bool isCommand;
    return InterfaceOf(port, &isCommand) >= 0;
}

void SimEcAdvance(SimEc* ec, uint64_t now) {
    if (!ec->dead) {
        Service(ec, now);
    }
}

uint8_t SimEcRead(SimEc* ec, uint16_t port, uint64_t now) {
    bool isCommand = false;
    int index = InterfaceOf(port, &isCommand);
    if (index < 0) {
        return 0xFF;
    }
    SimEcInterface* p = &ec->ports[index];
    bool absent =
        (ec->config.ecAbsent && index != kSimEcKbcInterface) || ec->config.absentPair == index;
    if (absent || ec->dead) {
        return 0xFF;
    }
    if (isCommand) {
        p->refillHeld = false;
        if (p->ibf) {
            p->pollsSinceInput++;
        }
        if (!p->obf) {
            p->pollsSinceFree++;
        }
        if (index == ec->f8Interface && ec->f8Pending && ec->busyUntil == 0) {
            ec->f8Polls++;
        }
        Service(ec, now);
        uint8_t status = 0;
        if (p->obf && !ec->config.obfNever) {
            status |= kSimStatusObf;
        }
        if (p->ibf || InterfaceStuck(ec, index)) {
            status |= kSimStatusIbf;
        }
        if (index == kSimEcKbcInterface) {
            status |= kSimStatusKbcSystem;
            if (p->obf && p->auxByte) {
                status |= kSimStatusKbcAux;
            }
        }
        return status;
    }
    Service(ec, now);
    uint8_t value = p->dataRegister;
    if (p->obf) {
        p->obf = false;
        p->auxByte = false;
        p->pollsSinceFree = 0;
        if (ec->config.obfRefillMicroseconds > 0) {
            p->refillHeld = true;
            p->refillAt = now + ec->config.obfRefillMicroseconds;
        }
        LoadDataRegister(ec, p);
    }
    return value;
}

void SimEcWrite(SimEc* ec, uint16_t port, uint8_t value, uint64_t now) {
    bool isCommand = false;
    int index = InterfaceOf(port, &isCommand);
    if (index < 0) {
        return;
    }
    if ((ec->config.ecAbsent && index != kSimEcKbcInterface) || ec->dead ||
        ec->config.absentPair == index) {
        return;
    }
    SimEcInterface* p = &ec->ports[index];
    Service(ec, now);
    if (p->ibf) {
        // The input register is overwritten: the byte the EC had not yet taken is lost.
        Emit(ec, SimEvOverrun, p->commandPort, p->input, value);
    }
    p->ibf = true;
    p->input = value;
    p->inputIsCommand = isCommand;
    p->inputTime = now;
    p->pollsSinceInput = 0;
    Service(ec, now);
}
