#pragma once
// The console command "sequencer", for what a user does in Sequencer:
//   sequencer                     the open sequence, playhead, play state, speed, selected sections
//   sequencer open PATH           opens a Level Sequence (package or object path)
//   sequencer close
//   sequencer select LABEL [ROW]  selects the Animation sections bound to that actor (one row, or all)
//   sequencer time SECONDS        moves the playhead
//   sequencer play | pause
//   sequencer speed X
#include "Host/Assets/AssetRegistry.h"
#include "Host/Core/Console.h"
#include "Host/Sequencer/Sequencer.h"

namespace host::sequencer {

void register_console_commands(ConsoleManager& console, Sequencer& sequencer, const assets::AssetRegistry& registry);

}  // namespace host::sequencer
