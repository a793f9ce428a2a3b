// From the DOS command tail to DosProgramMain's argument vector.
#include "platform/dos_entry.h"
#include "platform/types.h"

namespace {

// The command tail in the PSP, which shares the program's segment: a length byte at 80h and
// the text behind it, ended by a carriage return.
const uint16_t kCommandTailOffset = 0x80;
const uint16_t kCommandTailCapacity = 127;
// Every argument needs at least one character and one blank.
const int kMaxArguments = 1 + (kCommandTailCapacity + 1) / 2;

char programName[] = "tarvik15";
char tailText[kCommandTailCapacity + 1];
char* argumentVector[kMaxArguments + 1];

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

int SplitCommandTail() {
    const volatile uint8_t* tail = (const volatile uint8_t*)kCommandTailOffset;
    uint16_t length = tail[0];
    if (length > kCommandTailCapacity) {
        length = kCommandTailCapacity;
    }
    for (uint16_t i = 0; i < length; i++) {
        char c = (char)tail[1 + i];
        if (c == '\r') {
            length = i;
            break;
        }
        tailText[i] = c;
    }
    tailText[length] = '\0';

    int argc = 0;
    argumentVector[argc++] = programName;
    char* p = tailText;
    while (argc < kMaxArguments) {
        while (IsBlank(*p)) {
            *p++ = '\0';
        }
        if (*p == '\0') {
            break;
        }
        argumentVector[argc++] = p;
        while (*p != '\0' && !IsBlank(*p)) {
            p++;
        }
    }
    argumentVector[argc] = nullptr;
    return argc;
}

} // namespace

// Called by the start-up code once the segments, the stack and .bss are set up; its result is
// the exit status.
extern "C" int TarvikDosStart() {
    int argc = SplitCommandTail();
    return DosProgramMain(argc, argumentVector);
}
