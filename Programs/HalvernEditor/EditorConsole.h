#pragma once
// The headless editor's own console commands, and the registration of the
// Halvern Bridge plug-in that this program ships with.
#include "Host/Editor/Editor.h"

namespace halvern_editor {

// Makes the plug-in's folder and its HalvernBridgeEditor module known to the
// editor, before the project's modules load.
void register_bridge_plugin(host::Editor& editor);

// help, quit, settings, assets, notifications, urls. The plug-in's module
// registers its own commands ("bridge") when it starts.
void register_editor_commands(host::Editor& editor);

}  // namespace halvern_editor
