// The knobs' rows of docs/tarvik-sim.md (sim/board/knobs.h): kept out of the tools, which print
// none of them; tests/sim_knobs_test.cpp holds the docs to them.
#include <string>

#include "sim/board/knobs.h"

namespace {

// sim/board/knobs.def's FORM, MIDDLE and LAST columns.
struct KnobRow {
    const char* form;
    const char* middle;
    const char* last;
};

const KnobRow kKnobRows[] = {
#define SIM_KNOB(name, kind, field, ec, most, takes, form, middle, last, usage)                    \
    {form, middle, last},
#include "sim/board/knobs.def"
#undef SIM_KNOB
};

// A table row: the knobs from `first` up to the one that gives the row's last cell, their forms in
// the first cell, their middle cells joined; *next the knob after them.
std::string Row(size_t first, size_t* next) {
    std::string words, middle;
    size_t k = first;
    for (;; k++) {
        words += (words.empty() ? "`" : ", `") + std::string(kKnobRows[k].form) + "`";
        if (kKnobRows[k].middle[0] != '\0') {
            middle += (middle.empty() ? "" : ", ") + std::string(kKnobRows[k].middle);
        }
        if (kKnobRows[k].last[0] != '\0') {
            break;
        }
    }
    *next = k + 1;
    return "| " + words + " | " + middle + " | " + kKnobRows[k].last + " |\n";
}

// The rows of the knobs from `first` while they are timing options (`timing`) or fault words.
std::string Rows(size_t first, bool timing) {
    std::string rows;
    size_t k = first;
    while (k < kSimKnobCount && (kSimKnobs[k].kind == SimKnobTiming) == timing) {
        rows += Row(k, &k);
    }
    return rows;
}

} // namespace

std::string SimFaultTable() {
    return "| `--fault` | `SimConfig` field | effect |\n|---|---|---|\n" + Rows(0, false);
}

std::string SimTimingRows() {
    size_t first = 0;
    while (first < kSimKnobCount && kSimKnobs[first].kind != SimKnobTiming) {
        first++;
    }
    return Rows(first, true);
}
