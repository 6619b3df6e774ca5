#pragma once
// Hooks the world into the editor: its animation update on the core ticker,
// every frame, and its console commands:
//   actors                  the actors with their skeletal mesh components
//   select [LABEL...]       the level selection becomes these actors (none without labels)
//   pose LABEL              the current pose of the actor's skeletal mesh components
//   browser [select PATH...|folder PATH]   the Content Browser's selection and folder
//   editors [open PATH|close PATH]         the open asset editors
//   viewport [...]          the level viewport's camera, size and lock (Viewport.h)
#include "Host/Core/Console.h"
#include "Host/Core/Ticker.h"
#include "Host/World/World.h"

namespace host::world {

void install_world_services(World& world, CoreTicker& ticker, ConsoleManager& console);

}  // namespace host::world
