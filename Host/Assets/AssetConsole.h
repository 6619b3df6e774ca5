#pragma once
// The console commands of the assets service: "asset <object path>" shows
// one asset, "save" saves every dirty package.
#include "Host/Core/Console.h"

namespace host::assets {

void register_console_commands(ConsoleManager& console);

}  // namespace host::assets
