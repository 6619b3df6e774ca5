#include "Host/LiveLink/LiveLinkModule.h"

#include "Host/LiveLink/LiveLinkConsole.h"
#include "Host/LiveLink/LiveLinkInstance.h"
#include "Host/World/World.h"

namespace host::livelink {
namespace {

// find_client casts the feature back from exactly this pointer type.
void* as_feature(LiveLinkClientImpl& client) { return static_cast<LiveLinkClient*>(&client); }

}  // namespace

void LiveLinkModule::StartupModule() {
    modular_features().register_feature(kClientFeatureName, as_feature(client_));
    world::world().anim_instance_classes.register_class(kLiveLinkInstanceClass,
                                                       [] { return std::make_unique<LiveLinkInstance>(); });
    command_ = console().register_command("livelink", kLiveLinkCommandHelp,
                                          [this](const std::vector<std::string>& args, std::ostream& out) {
                                              run_livelink_command(client_, args, out);
                                          });
}

void LiveLinkModule::ShutdownModule() {
    console().unregister_command(command_);
    world::world().anim_instance_classes.unregister_class(kLiveLinkInstanceClass);
    modular_features().unregister_feature(kClientFeatureName, as_feature(client_));
    client_.remove_all_sources();
}

}  // namespace host::livelink
