// The knobs' table (sim/board/knobs.def): the docs' tables are its rows, every descriptor names one
// field of its own, and the parser's answers come from it.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sim/board/knobs.h"
#include "sim/run/options.h"

namespace {

std::string ReadDocs() {
    std::ifstream in(TARVIK_SOURCE_DIR "/docs/tarvik-sim.md");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The table that follows `heading` in `docs`: its rows up to the first line that is not one.
std::string TableAfter(const std::string& docs, const std::string& heading) {
    size_t at = docs.find("\n" + heading + "\n");
    if (at == std::string::npos) {
        return "";
    }
    at = docs.find("\n|", at) + 1;
    size_t end = at;
    while (end < docs.size() && docs[end] == '|') {
        end = docs.find('\n', end) + 1;
    }
    return docs.substr(at, end - at);
}

// docs/tarvik-sim.md holds the fault table and the timing options' rows as the knobs give them, so
// a knob added, renamed or described anew in one place only fails here.
TEST(SimKnobs, DocsTablesAreTheKnobsRows) {
    std::string docs = ReadDocs();
    ASSERT_FALSE(docs.empty());
    EXPECT_EQ(TableAfter(docs, "## Faults"), SimFaultTable())
        << "docs/tarvik-sim.md's fault table should read:\n"
        << SimFaultTable();
    EXPECT_NE(TableAfter(docs, "## Options").find(SimTimingRows()), std::string::npos)
        << "docs/tarvik-sim.md's options table should hold these rows together:\n"
        << SimTimingRows();
}

// Each knob lands in a field of the type its kind takes, and the EC model's copy in one of the same
// type; no two knobs share a name, a field or a copy.
TEST(SimKnobs, EachKnobHasAFieldOfItsOwn) {
    std::set<std::string> names, fields;
    for (size_t i = 0; i < kSimKnobCount; i++) {
        const SimKnob& k = kSimKnobs[i];
        const char* name = SimKnobName(k);
        SimKnobFieldType type = k.fieldType;
        bool typeFits = k.kind == SimKnobFlag      ? type == SimFieldFlag
                        : k.kind == SimKnobVolume  ? type == SimFieldVolume
                        : k.kind == SimKnobTiming  ? type == SimFieldConfig
                        : k.kind == SimKnobProfile ? type == SimFieldNone
                                                   : type >= SimFieldByte && type <= SimFieldConfig;
        EXPECT_TRUE(typeFits) << name;
        EXPECT_EQ(std::string(name).compare(0, 2, "--") == 0, k.kind == SimKnobTiming) << name;
        EXPECT_TRUE(names.insert(name).second) << name;
        bool copyFits = k.ecType == SimFieldNone || k.ecType == type ||
                        (k.ecType == SimFieldCount && type == SimFieldConfig);
        EXPECT_TRUE(copyFits) << name;
        // The field's and the copy's places in their records, told apart from every other's.
        SimConfig c;
        SimFaults& f = c.faults;
        SimVolumeFaults volume;
        const SimKnobField& at = k.field;
        const char* where = type == SimFieldFlag      ? (const char*)&(f.*at.flag)
                            : type == SimFieldByte    ? (const char*)&(f.*at.byte)
                            : type == SimFieldCount   ? (const char*)&(f.*at.count)
                            : type == SimFieldAddress ? (const char*)&(f.*at.address)
                            : type == SimFieldIndex   ? (const char*)&(f.*at.index)
                            : type == SimFieldConfig  ? (const char*)&(c.*at.config)
                            : type == SimFieldVolume  ? (const char*)&(volume.*at.volume)
                                                      : nullptr;
        if (where != nullptr) {
            const char* base = type == SimFieldVolume ? (const char*)&volume : (const char*)&c;
            std::string place = std::string(type == SimFieldVolume ? "volume " : "config ") +
                                std::to_string(where - base);
            EXPECT_TRUE(fields.insert(place).second) << name << " shares " << place;
        }
        SimEcConfig ec{};
        const SimKnobEcField& to = k.ec;
        const char* copy = k.ecType == SimFieldFlag      ? (const char*)&(ec.*to.flag)
                           : k.ecType == SimFieldByte    ? (const char*)&(ec.*to.byte)
                           : k.ecType == SimFieldCount   ? (const char*)&(ec.*to.count)
                           : k.ecType == SimFieldAddress ? (const char*)&(ec.*to.address)
                                                         : nullptr;
        if (copy != nullptr) {
            std::string place = "ec " + std::to_string(copy - (const char*)&ec);
            EXPECT_TRUE(fields.insert(place).second) << name << " shares " << place;
        }
    }
}

// What the parser says to each kind of knob and value, and what it sets.
TEST(SimKnobs, FaultWordsAndTimingOptionsAnswerByTheirKind) {
    const struct {
        std::vector<std::string> words;
        const char* error; // "" when taken
    } cases[] = {
        {{"--fault", "ec-absent=1"}, "fault ec-absent takes no value"},
        {{"--fault", "drop-reply"}, "fault drop-reply needs a number: drop-reply"},
        {{"--fault", "stuck-sector=-1"}, "fault stuck-sector needs a number: stuck-sector=-1"},
        {{"--fault", "pair-absent=4"}, "fault pair-absent takes a pair 0 to 3"},
        {{"--fault", "stray-value=256"}, "fault stray-value takes a byte"},
        {{"--fault", "open=1"}, "fault open=1: no such volume (give --volume first)"},
        {{"--fault", "part-timing=fast"}, "part timing takes typical, max or 2max: fast"},
        {{"--fault", "bogus"}, "unknown fault: bogus"},
        {{"--fault", "--chip-erase-us=5"}, "unknown fault: --chip-erase-us"},
        {{"--stall-us", "5"}, "unknown option --stall-us"},
        {{"--chip-erase-us", "4294967295"},
         "--chip-erase-us takes a whole number below 4294967295"},
        {{"--obf-refill-us", "2.5"}, "--obf-refill-us takes a whole number below 4294967295"},
        {{"--fault", "flip-mask=0x1ff", "--fault", "pair-absent=3", "--fault", "stall-us=077",
          "--fault", "short-write=0", "--fault", "kbd-silent", "--fault", "alloc-fail=0x10",
          "--obf-refill-us", "4294967294"},
         ""},
    };
    for (const auto& c : cases) {
        SimConfig config;
        SimRunOutputs outputs;
        std::vector<std::string> words = c.words, args;
        words.push_back("--");
        std::string error;
        SimOptionsResult result = SimParseOptions(words, config, outputs, &args, &error);
        EXPECT_EQ(result, *c.error ? SimOptionsBad : SimOptionsOk) << c.words[1];
        EXPECT_EQ(error, c.error) << c.words[1];
        if (result == SimOptionsOk) {
            EXPECT_EQ(config.faults.flipBitMask, 0xFF); // cut to the byte
            EXPECT_EQ(config.faults.absentPair, 3);
            EXPECT_EQ(config.faults.stallMicroseconds, 077u);
            EXPECT_TRUE(config.volumes[0].faults.shortWrite);
            EXPECT_TRUE(config.faults.keyboardSilent);
            EXPECT_EQ(config.failAllocationAt, 0x10u);
            EXPECT_EQ(config.obfRefillMicroseconds, 4294967294u);
        }
    }
}

} // namespace
