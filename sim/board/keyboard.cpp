// The simulated notebook's keyboard as the BIOS reads it (INT 16h): the script's next key, a
// wait that can never end while the keyboard cannot deliver one, and Escape once the script
// ran out.
#include "sim/board/board_private.h"

namespace {

enum : uint8_t {
    kIrq1Bit = 0x02,
};

} // namespace

bool SimBoardDosKey(SimMachine& m, uint16_t* key) {
    if (!SimBoardAdvance(m, m.config.keyMicroseconds)) {
        return false;
    }
    if (m.config.strictKeyboard) {
        const char* why = nullptr;
        if ((m.picMaster & kIrq1Bit) != 0) {
            why = "INT 16h waits for a key with IRQ1 masked: no key can arrive";
        } else if (!m.ec.kbcKeyboardEnabled) {
            why = "INT 16h waits for a key with the keyboard interface disabled (0xAD)";
        } else if (!m.ec.keyboardScanning) {
            why = "INT 16h waits for a key with keyboard scanning disabled (0xF5)";
        }
        if (why != nullptr) {
            return SimRunOver(m, SimEndHang, why);
        }
    }
    uint16_t typed;
    if (m.keysUsed < m.config.keys.size()) {
        typed = SimDosKeyFor(m.config.keys[m.keysUsed++]);
    } else {
        m.keysRanDry = true;
        m.dryKeyReads++;
        SimHostEvent(m, SimHostKeysDry, m.dryKeyReads, 0);
        if (m.dryKeyReads > m.config.maxDryKeyReads) {
            return SimRunOver(m, SimEndKeysDry,
                              "the program keeps reading keys after the script ran out");
        }
        typed = 0x011B; // Escape
    }
    SimHostEvent(m, SimHostKeyRead, typed, 0);
    *key = typed;
    return true;
}
