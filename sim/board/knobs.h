// The fault and timing knobs of the simulated notebook, one descriptor each in one table
// (sim/board/knobs.def): the word that names it (a --fault word of docs/tarvik-sim.md or a
// command-line option), where its value lands in SimConfig and in the EC model's copy
// (SimEcConfig), what it takes, its row of the docs and its lines of tarvik-sim's usage. The fault
// parser (SimApplyFault), the timing options, their lines of kSimOptionsUsage
// (sim/run/options.cpp), the EC model's copy of the knobs (SyncEcConfig) and the docs' tables all
// come from it; tests/sim_knobs_test.cpp holds the docs to it.
//
//     const SimKnob* knob = SimFindKnob("stall-us", false);
//     SimSetKnob(config, *knob, "stall-us=2000000", &error);
//
// The texts are kept apart from the descriptors here (names in one string, the docs' rows in
// sim/board/knobs_docs.cpp), so that the tools carry no table of pointers and no docs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/board/machine.h"

enum SimKnobKind : uint8_t {
    SimKnobFlag,    // a fault word without a value: sets a flag of SimFaults
    SimKnobNumber,  // NAME=N: a number from 0, up to `most` when it is not 0
    SimKnobVolume,  // NAME=V: sets a flag of volume V's faults
    SimKnobProfile, // part-timing=P: the part's timing profile, as --part-timing sets it
    SimKnobTiming,  // --NAME US: a whole number below 4294967295
};

// The type of the member a knob's value lands in (and of the EC model's copy).
enum SimKnobFieldType : uint8_t {
    SimFieldNone,
    SimFieldFlag,    // bool SimFaults::*, bool SimEcConfig::*
    SimFieldByte,    // uint8_t SimFaults::*, uint8_t SimEcConfig::*
    SimFieldCount,   // uint32_t SimFaults::*, uint32_t SimEcConfig::*
    SimFieldAddress, // int64_t SimFaults::*, int64_t SimEcConfig::* (-1 off)
    SimFieldIndex,   // int SimFaults::* (-1 off)
    SimFieldConfig,  // uint32_t SimConfig::*
    SimFieldVolume,  // bool SimVolumeFaults::*
};

struct SimNoField {};
constexpr SimNoField kSimNoField;

// Where a knob's value lands: the member its SimKnobFieldType names.
union SimKnobField {
    bool SimFaults::*flag;
    uint8_t SimFaults::*byte;
    uint32_t SimFaults::*count;
    int64_t SimFaults::*address;
    int SimFaults::*index;
    uint32_t SimConfig::*config;
    bool SimVolumeFaults::*volume;

    constexpr SimKnobField(SimNoField) : flag(nullptr) {}
    constexpr SimKnobField(bool SimFaults::*f) : flag(f) {}
    constexpr SimKnobField(uint8_t SimFaults::*f) : byte(f) {}
    constexpr SimKnobField(uint32_t SimFaults::*f) : count(f) {}
    constexpr SimKnobField(int64_t SimFaults::*f) : address(f) {}
    constexpr SimKnobField(int SimFaults::*f) : index(f) {}
    constexpr SimKnobField(uint32_t SimConfig::*f) : config(f) {}
    constexpr SimKnobField(bool SimVolumeFaults::*f) : volume(f) {}
};

// The EC model's copy of a knob's value, of the same type.
union SimKnobEcField {
    bool SimEcConfig::*flag;
    uint8_t SimEcConfig::*byte;
    uint32_t SimEcConfig::*count;
    int64_t SimEcConfig::*address;

    constexpr SimKnobEcField(SimNoField) : flag(nullptr) {}
    constexpr SimKnobEcField(bool SimEcConfig::*f) : flag(f) {}
    constexpr SimKnobEcField(uint8_t SimEcConfig::*f) : byte(f) {}
    constexpr SimKnobEcField(uint32_t SimEcConfig::*f) : count(f) {}
    constexpr SimKnobEcField(int64_t SimEcConfig::*f) : address(f) {}
};

constexpr SimKnobFieldType SimFieldTypeOf(SimNoField) {
    return SimFieldNone;
}
constexpr SimKnobFieldType SimFieldTypeOf(bool SimFaults::*) {
    return SimFieldFlag;
}
constexpr SimKnobFieldType SimFieldTypeOf(uint8_t SimFaults::*) {
    return SimFieldByte;
}
constexpr SimKnobFieldType SimFieldTypeOf(uint32_t SimFaults::*) {
    return SimFieldCount;
}
constexpr SimKnobFieldType SimFieldTypeOf(int64_t SimFaults::*) {
    return SimFieldAddress;
}
constexpr SimKnobFieldType SimFieldTypeOf(int SimFaults::*) {
    return SimFieldIndex;
}
constexpr SimKnobFieldType SimFieldTypeOf(uint32_t SimConfig::*) {
    return SimFieldConfig;
}
constexpr SimKnobFieldType SimFieldTypeOf(bool SimVolumeFaults::*) {
    return SimFieldVolume;
}
constexpr SimKnobFieldType SimFieldTypeOf(bool SimEcConfig::*) {
    return SimFieldFlag;
}
constexpr SimKnobFieldType SimFieldTypeOf(uint8_t SimEcConfig::*) {
    return SimFieldByte;
}
constexpr SimKnobFieldType SimFieldTypeOf(uint32_t SimEcConfig::*) {
    return SimFieldCount;
}
constexpr SimKnobFieldType SimFieldTypeOf(int64_t SimEcConfig::*) {
    return SimFieldAddress;
}

// One knob: sim/board/knobs.def's NAME, KIND, FIELD, EC and MOST columns (the texts by its place in
// the table: SimKnobName, SimKnobTakes).
struct SimKnob {
    SimKnobKind kind;
    SimKnobFieldType fieldType;
    SimKnobFieldType ecType;
    uint32_t most;
    SimKnobField field;
    SimKnobEcField ec;
};

extern const SimKnob kSimKnobs[];
extern const size_t kSimKnobCount;

const char* SimKnobName(const SimKnob& knob);
const char* SimKnobTakes(const SimKnob& knob);
// The fault word (`option` false) or the timing option named `name`, or null.
const SimKnob* SimFindKnob(const std::string& name, bool option);

// --part-timing NAME, and the fault word part-timing=NAME.
bool SimSetPartTimingNamed(SimConfig& config, const std::string& name, std::string* error);

// Sets `knob` from the text after its name: for a fault word the whole NAME[=VALUE] in `nameValue`,
// for an option its value. False (and *error) when the value is not one it takes.
bool SimSetKnob(SimConfig& config, const SimKnob& knob, const std::string& nameValue,
                std::string* error);

// Copies every knob that the EC model takes as it is into its configuration.
void SimCopyKnobsToEc(const SimConfig& config, SimEcConfig& ec);

// docs/tarvik-sim.md's fault table, its header rows included, and the rows of its options table
// that the timing options give (sim/board/knobs_docs.cpp).
std::string SimFaultTable();
std::string SimTimingRows();
