// The hosted platform's state on a simulated notebook: made when a service first needs it,
// freed (with whatever is still open) when the machine goes.
#include "platform/hosted/hosted_state.h"

namespace {

void Release(SimMachine& m) {
    SimHostedCloseAll(m);
    delete static_cast<SimHostState*>(m.platform);
    m.platform = nullptr;
    m.releasePlatform = nullptr;
}

} // namespace

SimHostState& SimHosted(SimMachine& m) {
    if (m.platform == nullptr) {
        m.platform = new SimHostState();
        m.releasePlatform = Release;
    }
    return *static_cast<SimHostState*>(m.platform);
}
