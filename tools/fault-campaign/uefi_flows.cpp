// tarvik64's flows in the fault campaign. Each is one command line on one notebook; the
// campaign table (campaign.txt) crosses them with the faults. The flash flows carry /k and /y,
// so that an EC whose AC report or project reply a fault spoils still reaches flash access,
// where the faults matter; "off" is the command line without any option.
#include "tools/fault-campaign/uefi_flows.h"

namespace {

const UefiFlow kFlows[] = {
    // name, kind, part KB, image bytes, 0xF0 reply, flags, power, n, µs per access, options
    {"write-64k", UefiFlowFlash, 64, 65536, 0, 0, UefiPowerStay, 0, 1, "/k /y /p"},
    // A 128 KB part reports 64 KB: an image of two blocks takes it as 128 KB.
    {"write-128k", UefiFlowFlash, 128, 131072, 0, 0, UefiPowerStay, 0, 1, "/k /y /p"},
    {"write-192k", UefiFlowFlash, 192, 196608, 0, 0, UefiPowerStay, 0, 1, "/k /y /p"},
    {"write-256k", UefiFlowFlash, 256, 262144, 0, 0, UefiPowerStay, 0, 1, "/k /y /p"},
    // Two blocks on a 256 KB part: the small erase, whose 0xF8 the EC sends unasked.
    {"write-2blocks-256k", UefiFlowFlash, 256, 100000, 0, 0, UefiPowerStay, 0, 1, "/k /y /p"},
    {"update-64k", UefiFlowFlash, 64, 40000, 1, 0, UefiPowerStay, 0, 1, "/k /y /p"},
    {"update-256k", UefiFlowFlash, 256, 262144, 1, 0, UefiPowerStay, 0, 1, "/k /y /p"},
    // /g is taken on a 192 KB part only (the others are refused before flash access). The /g
    // flows run at 10 µs per access: the 190 sector erases of 40 ms each then wait 39,000 status
    // reads less
    // each, and every other wait keeps its count of reads.
    {"g-192k", UefiFlowFlash, 192, 196608, 0, kFlowReserve, UefiPowerStay, 0, 10, "/k /y /p /g"},
    {"g-update-192k", UefiFlowFlash, 192, 196608, 1, kFlowReserve, UefiPowerStay, 0, 10,
     "/k /y /p /g"},
    {"readout-64k", UefiFlowReadout, 64, 0, 0, 0, UefiPowerStay, 0, 1, "/r"},
    {"readout-256k", UefiFlowReadout, 256, 0, 0, 0, UefiPowerStay, 0, 1, "/r"},
    {"bi", UefiFlowBurnInSetup, 64, 0, 0, 0, UefiPowerStay, 0, 1, "/bi B.BIN"},
    // One pass of the burn-in loop, as its scripts run it.
    {"br", UefiFlowFlash, 64, 65536, 0, kFlowCounter | kFlowVpro, UefiPowerColdBoot, 5, 1,
     "/ad /c5 /v /br"},
    // The power actions, after a write of one block.
    {"off", UefiFlowFlash, 64, 65536, 0, 0, UefiPowerShutdown, 0, 1, ""},
    {"h3", UefiFlowFlash, 64, 65536, 0, 0, UefiPowerShutdown, 3, 1, "/k /y /h3"},
    {"c5", UefiFlowFlash, 64, 65536, 0, 0, UefiPowerColdBoot, 5, 1, "/k /y /c5"},
    {"v9", UefiFlowFlash, 64, 65536, 0, kFlowVpro, UefiPowerShutdown, 9, 1, "/k /y /v /h9"},
    {"w3", UefiFlowFlash, 64, 65536, 0, 0, UefiPowerWatchdog, 3, 1, "/k /y /w3"},
};

} // namespace

const UefiFlow* FindUefiFlow(const std::string& name) {
    for (const UefiFlow& f : kFlows) {
        if (name == f.name) {
            return &f;
        }
    }
    return nullptr;
}
