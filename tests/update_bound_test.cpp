// A whole update costs what its layout's protocol needs and no more: on a ready EC each run
// exchanges exactly the bytes, waits and stalls computed for its layout (tools/bench-report),
// and its virtual time is their cost; on the default part the computed bound stays below the
// run. bench-report prints the same comparison for every layout.
#include <gtest/gtest.h>

#include "support/dos_bench.h"
#include "support/uefi_bench.h"
#include "tools/bench-report/run_shape.h"

namespace {

// Bytes that differ from an erased flash, with the markers the default notebook accepts.
std::vector<uint8_t> Firmware(std::vector<uint8_t> image) {
    for (size_t i = 0x400; i < image.size(); i++) {
        image[i] = (uint8_t)(i * 7 + (i >> 8));
    }
    return image;
}

void MakeReady(SimConfig* c) {
    c->chipEraseMicroseconds = 0;
    c->pageProgramMicroseconds = 0;
}

std::string Describe(const RunShape& s) {
    return std::to_string(s.handshakeBytes) + " bytes, " + std::to_string(s.plainAccesses) +
           " plain, " + std::to_string(s.runOutWaits) + " run-out waits, " +
           std::to_string(s.stallMicroseconds) + " us stalls";
}

struct UefiLayout {
    uint32_t blocks;
    bool updatePass;
    bool ready;
};

TEST(UpdateLowerBound, Tarvik64EveryLayoutCostsItsComputedShape) {
    const UefiLayout layouts[] = {
        {1, false, true}, {1, true, true},  {2, false, true}, {2, true, true},   {3, false, true},
        {3, true, true},  {4, false, true}, {4, true, true},  {2, false, false}, {4, true, false},
    };
    for (const UefiLayout& l : layouts) {
        SCOPED_TRACE(std::to_string(l.blocks) + " blocks" + (l.updatePass ? ", update" : "") +
                     (l.ready ? ", ready EC" : ", default part"));
        UefiBench bench;
        bench.m.config.flashKb = l.blocks * 64;
        bench.m.config.f0Reply = l.updatePass ? 1 : 0;
        if (l.ready) {
            MakeReady(&bench.m.config);
        }
        std::vector<uint8_t> image = Firmware(UefiMatchingImage(l.blocks * 65536));
        bench.WriteImage("NEW.BIN", image);
        ASSERT_EQ(bench.Run({"NEW.BIN", "/y", "/p"}), 0);
        EXPECT_EQ(bench.m.flash, image);
        RunShape computed = UefiUpdateShape(l.blocks, l.blocks * 64, l.updatePass, bench.m.config);
        uint64_t elapsed = bench.m.now - bench.m.run.startTime;
        uint64_t bound = ShapeMicroseconds(computed, UefiPlan(), 1);
        if (l.ready) {
            RunShape measured = MeasureShape(bench.m, UefiPlan());
            EXPECT_TRUE(SameShape(measured, computed))
                << "ran " << Describe(measured) << "; computed " << Describe(computed);
            EXPECT_EQ(elapsed, bound);
        } else {
            EXPECT_GE(elapsed, bound);
            EXPECT_LE(elapsed, bound + bound / 1000);
        }
    }
}

struct DosLayout {
    uint32_t banks;
    bool signatureLast;
    bool ready;
};

TEST(UpdateLowerBound, Tarvik15EveryLayoutCostsItsComputedShape) {
    const DosLayout layouts[] = {
        {1, false, true}, {1, true, true}, {2, false, true}, {2, true, true}, {2, true, false},
    };
    for (const DosLayout& l : layouts) {
        SCOPED_TRACE(std::to_string(l.banks) + " banks" + (l.signatureLast ? ", /m" : "") +
                     (l.ready ? ", ready EC" : ", default part"));
        DosBench bench;
        bench.m.config.flashKb = l.banks * 64;
        if (l.ready) {
            MakeReady(&bench.m.config);
        }
        std::vector<uint8_t> image = Firmware(MatchingImage(l.banks * 65536));
        bench.WriteFile("NEW.BIN", image);
        std::vector<std::string> args = {"NEW.BIN"};
        if (l.banks == 2) {
            args.push_back("/f2");
        }
        if (l.signatureLast) {
            args.push_back("/m");
        }
        args.push_back("/p");
        ASSERT_EQ(bench.Run(args), 0);
        EXPECT_EQ(bench.m.flash, image);
        RunShape computed = DosUpdateShape(l.banks, l.signatureLast, bench.m.config);
        uint64_t elapsed = bench.m.now - bench.m.run.startTime;
        uint64_t bound = ShapeMicroseconds(computed, DosPlan(), 1);
        if (l.ready) {
            RunShape measured = MeasureShape(bench.m, DosPlan());
            EXPECT_TRUE(SameShape(measured, computed))
                << "ran " << Describe(measured) << "; computed " << Describe(computed);
            EXPECT_EQ(elapsed, bound);
        } else {
            EXPECT_GE(elapsed, bound);
            EXPECT_LE(elapsed, bound + bound / 1000);
        }
    }
}

// An EC that takes each byte only at the second status read costs a poll more per byte: the
// run leaves its computed shape, and its time the bound.
TEST(UpdateLowerBound, ASlowerHandshakeIsOffTheShape) {
    UefiBench bench;
    MakeReady(&bench.m.config);
    bench.m.config.ibfLatencyPolls = 2;
    bench.m.config.ibfLatencyMicroseconds = 1000;
    std::vector<uint8_t> image = Firmware(UefiMatchingImage(65536));
    bench.WriteImage("NEW.BIN", image);
    ASSERT_EQ(bench.Run({"NEW.BIN", "/y", "/p"}), 0);
    RunShape computed = UefiUpdateShape(1, 64, false, bench.m.config);
    RunShape measured = MeasureShape(bench.m, UefiPlan());
    EXPECT_EQ(measured.handshakeBytes, computed.handshakeBytes);
    EXPECT_GE(measured.plainAccesses, computed.plainAccesses + 65536);
    EXPECT_FALSE(SameShape(measured, computed));
    EXPECT_GT(bench.m.now - bench.m.run.startTime, ShapeMicroseconds(computed, UefiPlan(), 1));
}

} // namespace
