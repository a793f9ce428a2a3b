// The EC's identity and RAM reads. They run before flash mode; an EC that does not answer
// yields 0xFF bytes, which the caller shows as they are.
#include "dos/ec/ec_identity.h"

#include "dos/ec/ec_commands.h"
#include "dos/ec/ec_port.h"

namespace tarvik15 {

namespace {

constexpr char kEcTextEnd = '$';

// A reply longer than the program reads (16 characters and its '$') leaves bytes behind;
// they are read away before the next identity command, or they would be read as its reply.
void SendIdentityCommand(uint8_t command) {
    EcSendCommandAfterReplies(command, kEcOwedReplyBytes, 0);
}

void ReadEcText(uint8_t command, char* text) {
    SendIdentityCommand(command);
    uint16_t length = 0;
    for (uint16_t i = 0; i < kEcTextLength; i++) {
        char c = (char)EcReadData();
        text[length] = c;
        if (c == kEcTextEnd) {
            break;
        }
        length++;
    }
    text[length] = '\0';
}

} // namespace

uint8_t EcRamRead(uint8_t address) {
    uint8_t value;
    EcRamReadChecked(address, &value);
    return value;
}

void ReadEcProject(char* text) {
    ReadEcText(kEcReadProject, text);
}

void ReadEcVersion(char* text) {
    ReadEcText(kEcReadVersion, text);
}

void ReadEcChipId(char* chipId) {
    SendIdentityCommand(kEcReadRam);
    // The chip-number read is the one RAM read that waits in 1 ms steps for the EC to take
    // its address.
    EcSendDataSlow(kEcRamChipNumber);
    uint8_t number = EcReadData();
    chipId[0] = (char)('0' + (number >> 4));
    chipId[1] = (char)('0' + (number & 0x0F));
}

} // namespace tarvik15
