// The knobs of the simulated notebook (sim/board/knobs.h): the descriptors of sim/board/knobs.def
// and the EC model's copy of them. Their names and parser are sim/board/knob_words.cpp's, their
// docs' rows sim/board/knobs_docs.cpp's, so that a board that only copies the knobs carries
// neither.
#include "sim/board/knobs.h"

const SimKnob kSimKnobs[] = {
#define SIM_KNOB(name, kind, field, ec, most, takes, form, middle, last, usage)                    \
    {kind, SimFieldTypeOf(field), SimFieldTypeOf(ec), most, field, ec},
#include "sim/board/knobs.def"
#undef SIM_KNOB
};
const size_t kSimKnobCount = sizeof kSimKnobs / sizeof kSimKnobs[0];

void SimCopyKnobsToEc(const SimConfig& config, SimEcConfig& ec) {
    const SimFaults& f = config.faults;
    for (const SimKnob& k : kSimKnobs) {
        switch (k.ecType) {
        case SimFieldFlag:
            ec.*k.ec.flag = f.*k.field.flag;
            break;
        case SimFieldByte:
            ec.*k.ec.byte = f.*k.field.byte;
            break;
        case SimFieldCount:
            ec.*k.ec.count =
                k.fieldType == SimFieldCount ? f.*k.field.count : config.*k.field.config;
            break;
        case SimFieldAddress:
            ec.*k.ec.address = f.*k.field.address;
            break;
        default:
            break;
        }
    }
}
