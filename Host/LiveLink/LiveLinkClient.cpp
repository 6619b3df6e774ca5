#include "Host/LiveLink/LiveLinkClient.h"

#include "Host/Core/Modules.h"

namespace host::livelink {

LiveLinkClient* find_client() {
    // The Live Link module registers the client as a LiveLinkClient pointer.
    return static_cast<LiveLinkClient*>(modular_features().get(kClientFeatureName));
}

}  // namespace host::livelink
