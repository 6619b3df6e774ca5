#pragma once
// The console commands of the assets service: "asset <object path>" shows
// one asset, "save" saves every dirty package, "delete PATH..." deletes
// assets as the Content Browser does (after the confirmation dialog).
#include "Host/Assets/AssetRegistry.h"
#include "Host/Assets/AssetTools.h"
#include "Host/Core/Console.h"

namespace host::assets {

// The commands work on registry and tools.
void register_console_commands(ConsoleManager& console, AssetRegistry& registry, AssetTools& tools);

}  // namespace host::assets
