// The knobs' names and the parser of their values (sim/board/knobs.h).
#include <cstdlib>
#include <cstring>

#include "sim/board/knobs.h"
#include "sim/board/part_timing.h"

namespace {

// The names and the texts of the ranges, each list in the table's order with a NUL after each text.
const char kKnobNames[] =
#define SIM_KNOB(name, ...) name "\0"
#include "sim/board/knobs.def"
#undef SIM_KNOB
    ;
const char kKnobTakes[] =
#define SIM_KNOB(name, kind, field, ec, most, takes, ...) takes "\0"
#include "sim/board/knobs.def"
#undef SIM_KNOB
    ;

// The text of knob `knob` in `list`.
const char* TextOf(const char* list, const SimKnob& knob) {
    for (const SimKnob* k = kSimKnobs; k != &knob; k++) {
        list += std::strlen(list) + 1;
    }
    return list;
}

// The error of a value not taken: the texts one after the other.
bool Refuse(std::string* error, const char* a, const char* b, const char* c = "",
            const char* d = "") {
    error->assign(a).append(b).append(c).append(d);
    return false;
}

// NAME=N, or NAME=V for a volume's fault: a whole number from 0 by strtoll's rules (base 0: 0x and
// 0 prefixes); a field narrower than the number takes its low bits.
bool SetValued(SimConfig& config, const SimKnob& knob, const std::string& nameValue,
               const char* text, std::string* error) {
    char* end = nullptr;
    int64_t value = std::strtoll(text, &end, 0);
    if (*text == '\0' || *end != '\0' || value < 0) {
        return Refuse(error, "fault ", SimKnobName(knob), " needs a number: ", nameValue.c_str());
    }
    if (knob.kind == SimKnobVolume) {
        if ((size_t)value >= config.volumes.size()) {
            return Refuse(error, "fault ", nameValue.c_str(),
                          ": no such volume (give --volume first)");
        }
        config.volumes[(size_t)value].faults.*knob.field.volume = true;
        return true;
    }
    if (knob.most != 0 && value > (int64_t)knob.most) {
        return Refuse(error, "fault ", SimKnobName(knob), " takes ", SimKnobTakes(knob));
    }
    SimFaults& f = config.faults;
    const SimKnobField& to = knob.field;
    switch (knob.fieldType) {
    case SimFieldByte:
        f.*to.byte = (uint8_t)value;
        break;
    case SimFieldCount:
        f.*to.count = (uint32_t)value;
        break;
    case SimFieldAddress:
        f.*to.address = value;
        break;
    case SimFieldIndex:
        f.*to.index = (int)value;
        break;
    default:
        config.*to.config = (uint32_t)value;
        break;
    }
    return true;
}

// --NAME US: by strtoull's rules in base 10; the largest value stands for "the part's own time" in
// --chip-erase-us, so it is not taken.
bool SetTiming(SimConfig& config, const SimKnob& knob, const std::string& value,
               std::string* error) {
    char* end = nullptr;
    unsigned long long n = std::strtoull(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || n >= 0xFFFFFFFFu) {
        return Refuse(error, SimKnobName(knob), " takes a whole number below 4294967295");
    }
    config.*knob.field.config = (uint32_t)n;
    return true;
}

} // namespace

const char* SimKnobName(const SimKnob& knob) {
    return TextOf(kKnobNames, knob);
}

const char* SimKnobTakes(const SimKnob& knob) {
    return TextOf(kKnobTakes, knob);
}

const SimKnob* SimFindKnob(const std::string& name, bool option) {
    const char* text = kKnobNames;
    for (size_t k = 0; k < kSimKnobCount; k++) {
        if ((kSimKnobs[k].kind == SimKnobTiming) == option && name == text) {
            return &kSimKnobs[k];
        }
        text += std::strlen(text) + 1;
    }
    return nullptr;
}

bool SimSetPartTimingNamed(SimConfig& config, const std::string& name, std::string* error) {
    SimPartTiming profile;
    if (!SimParsePartTiming(name, &profile)) {
        return Refuse(error, "part timing takes typical, max or 2max: ", name.c_str());
    }
    SimSetPartTiming(config, profile);
    return true;
}

bool SimSetKnob(SimConfig& config, const SimKnob& knob, const std::string& nameValue,
                std::string* error) {
    if (knob.kind == SimKnobTiming) {
        return SetTiming(config, knob, nameValue, error);
    }
    size_t eq = nameValue.find('=');
    const char* text = eq == std::string::npos ? "" : nameValue.c_str() + eq + 1;
    switch (knob.kind) {
    case SimKnobFlag:
        if (eq != std::string::npos) {
            return Refuse(error, "fault ", SimKnobName(knob), " takes no value");
        }
        config.faults.*knob.field.flag = true;
        return true;
    case SimKnobProfile:
        return SimSetPartTimingNamed(config, text, error);
    default:
        return SetValued(config, knob, nameValue, text, error);
    }
}
