// A command line run through the command interpreter named by COMSPEC: INT 21h AH=4Bh AL=00h
// with "<COMSPEC> /C <command>".
#include "platform/dos/real_mode.h"
#include "platform/dos_exec.h"

extern "C" int TarvikDosExec(const char* program, const void* parameterBlock);

namespace {

// Words of the program's own PSP, which shares its segment.
const uint16_t kPspEnvironmentSegment = 0x2C;
const uint16_t kPspFirstFcb = 0x5C;
const uint16_t kPspSecondFcb = 0x6C;

// An environment block is at most 32 KB of NAME=value strings, ended by an empty one.
const uint16_t kEnvironmentLimit = 0x8000;
const uint16_t kPathCapacity = 128;
// A command tail holds at most 126 characters between its length byte and the carriage return.
const uint16_t kTailTextCapacity = 126;

struct __attribute__((packed)) ExecParameterBlock {
    uint16_t environment; // 0: the child gets a copy of ours
    uint16_t tailOffset;
    uint16_t tailSegment;
    uint16_t firstFcbOffset;
    uint16_t firstFcbSegment;
    uint16_t secondFcbOffset;
    uint16_t secondFcbSegment;
};

struct __attribute__((packed)) CommandTail {
    uint8_t length;
    char text[kTailTextCapacity + 1]; // the text and its carriage return
};

// Copies the value of COMSPEC into `path`; false when there is none or it does not fit.
bool FindInterpreterPath(char* path) {
    static const char kName[] = "COMSPEC=";
    uint16_t environment = *(const volatile uint16_t*)kPspEnvironmentSegment;
    if (environment == 0) {
        return false;
    }
    uint16_t offset = 0;
    while (offset < kEnvironmentLimit && dos::FarLoad8(environment, offset) != 0) {
        uint16_t i = 0;
        while (kName[i] != '\0' && dos::FarLoad8(environment, (uint16_t)(offset + i)) == kName[i]) {
            i++;
        }
        if (kName[i] == '\0') {
            uint16_t from = (uint16_t)(offset + i);
            uint16_t n = 0;
            for (; n < kPathCapacity; n++) {
                char c = (char)dos::FarLoad8(environment, (uint16_t)(from + n));
                path[n] = c;
                if (c == '\0') {
                    return n != 0;
                }
            }
            return false;
        }
        while (offset < kEnvironmentLimit && dos::FarLoad8(environment, offset) != 0) {
            offset++;
        }
        offset++;
    }
    return false;
}

// " /C " and the command, or false when the tail cannot hold them.
bool BuildTail(CommandTail* tail, const char* commandLine) {
    static const char kRunAndReturn[] = " /C ";
    uint16_t n = 0;
    for (const char* p = kRunAndReturn; *p != '\0'; p++) {
        tail->text[n++] = *p;
    }
    for (const char* p = commandLine; *p != '\0'; p++) {
        if (n == kTailTextCapacity) {
            return false;
        }
        tail->text[n++] = *p;
    }
    tail->length = (uint8_t)n;
    tail->text[n] = '\r';
    return true;
}

} // namespace

int DosRunCommand(const char* commandLine) {
    char interpreter[kPathCapacity];
    CommandTail tail;
    if (!FindInterpreterPath(interpreter) || !BuildTail(&tail, commandLine)) {
        return 1;
    }
    uint16_t segment = dos::DataSegment();
    ExecParameterBlock block = {
        0, (uint16_t)(uint32_t)&tail, segment, kPspFirstFcb, segment, kPspSecondFcb, segment};
    return TarvikDosExec(interpreter, &block);
}
