#pragma once
// The console commands of the assets service: "asset <object path>" shows
// one asset, "save" saves every dirty package.
#include "Host/Assets/AssetRegistry.h"
#include "Host/Core/Console.h"

namespace host::assets {

// The commands work on registry.
void register_console_commands(ConsoleManager& console, AssetRegistry& registry);

}  // namespace host::assets
