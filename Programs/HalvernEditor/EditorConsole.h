#pragma once
// The headless editor's own console commands, and the registration of the
// Halvern Bridge plug-in that this program ships with.
#include "Host/Editor/Editor.h"

namespace halvern_editor {

// Makes the plug-in's folder and its HalvernBridgeEditor module known to the
// editor, before the project's modules load.
void register_bridge_plugin(host::Editor& editor);

// What the quit question decided about the unsaved work.
struct ExitState {
    bool discard_unsaved = false;  // the user answered no: quit without saving
};

// help, quit, settings, assets, notifications, urls. The plug-in's module
// registers its own commands ("bridge") when it starts. quit with unsaved
// packages asks whether to save them first (yes, no or cancel).
void register_editor_commands(host::Editor& editor, ExitState& exit_state);

// Once the loop has ended: unless the user said to discard them, the dirty
// packages go into an autosave, which the console and the log name.
void keep_unsaved_work(host::Editor& editor, const ExitState& exit_state);

}  // namespace halvern_editor
