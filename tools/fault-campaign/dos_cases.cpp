// The dos program's flows and their checks in the fault campaign.
#include "tools/fault-campaign/campaign.h"

bool RunDosCase(const CampaignCase& c, const std::string& runner, CampaignOutcome* out) {
    (void)c;
    out->runner = runner;
    out->problem = "no flow of the dos program is in the campaign yet";
    return true;
}
