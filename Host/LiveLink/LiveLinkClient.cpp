/*
 * Looks up the client by kClientFeatureName, either in given modular features or in the editor's
 * current ones.
 */
#include "Host/LiveLink/LiveLinkClient.h"

#include "Host/Core/Modules.h"

namespace host::livelink {

LiveLinkClient* find_client(const ModularFeatures& features) {
    return features.get_as<LiveLinkClient>(kClientFeatureName);
}

LiveLinkClient* find_client() { return find_client(modular_features()); }

}  // namespace host::livelink
