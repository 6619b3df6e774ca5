/*
 * Ties the Live Link client to the host while the module runs: StartupModule registers the client
 * as a feature, the LiveLinkInstance factory and the console command, and ShutdownModule withdraws
 * them in reverse order before dropping every source.
 */
#include "Host/LiveLink/LiveLinkModule.h"

#include "Host/LiveLink/LiveLinkConsole.h"
#include "Host/LiveLink/LiveLinkInstance.h"

namespace host::livelink {

LiveLinkModule::LiveLinkModule(ModularFeatures& features, world::World& world, ConsoleManager& console)
    : features_(features), world_(world), console_(console) {}

void LiveLinkModule::StartupModule() {
    features_.register_feature(kClientFeatureName, client_);
    world_.anim_instance_classes.register_class(
        kLiveLinkInstanceClass, [&features = features_] { return std::make_unique<LiveLinkInstance>(features); });
    command_ = console_.register_command(
        "livelink", kLiveLinkCommandHelp,
        [this](const std::vector<std::string>& args, std::ostream& out) { run_livelink_command(client_, args, out); });
}

void LiveLinkModule::ShutdownModule() {
    console_.unregister_command(command_);
    world_.anim_instance_classes.unregister_class(kLiveLinkInstanceClass);
    features_.unregister_feature(kClientFeatureName, client_);
    client_.remove_all_sources();
}

}  // namespace host::livelink
