// The QEMU runner of tarvik64's cases: not yet.
#include "tools/fault-campaign/uefi_flows.h"

bool RunUefiCaseInQemu(const CampaignCase& c, const UefiFlow& flow, CampaignOutcome* out) {
    (void)c;
    (void)flow;
    (void)out;
    return false;
}
