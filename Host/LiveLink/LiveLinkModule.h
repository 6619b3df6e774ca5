#pragma once
// The Live Link plug-in's module. While it runs it offers its client as the
// modular feature kClientFeatureName, the anim instance class
// "LiveLinkInstance" to the world, and the console command "livelink".
#include "Host/Core/Console.h"
#include "Host/Core/Modules.h"
#include "Host/LiveLink/LiveLinkClientImpl.h"
#include "Host/World/World.h"

namespace host::livelink {

class LiveLinkModule : public ModuleInterface {
public:
    // What the module offers its client, class and command to.
    LiveLinkModule(ModularFeatures& features, world::World& world, ConsoleManager& console);

    void StartupModule() override;
    // Withdraws what StartupModule offered, then removes every source (each is
    // asked to shut down).
    void ShutdownModule() override;

    LiveLinkClientImpl& client() { return client_; }

private:
    ModularFeatures& features_;
    world::World& world_;
    ConsoleManager& console_;
    LiveLinkClientImpl client_;
    ConsoleCommandHandle command_;
};

}  // namespace host::livelink
