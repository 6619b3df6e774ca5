// The service accessors: each reaches the current editor's instance.
#include "Host/Editor/Editor.h"
#include "Host/Python/PythonScript.h"

namespace host {

// Each accessor goes through editor(), so calling one with no current editor aborts, and the
// reference it returns is valid only while that editor lives.
MainLoop& main_loop() { return editor().main_loop; }
CoreTicker& core_ticker() { return editor().core_ticker; }
ConfigCache& config() { return editor().config_cache; }
Project& project() { return editor().project; }
ModuleManager& modules() { return editor().module_manager; }
PluginManager& plugin_manager() { return editor().plugin_manager; }
ModularFeatures& modular_features() { return editor().modular_features; }
ClassDefaults& class_defaults() { return editor().class_defaults; }
SettingsViewer& settings_viewer() { return editor().settings_viewer; }
ConsoleManager& console() { return editor().console_manager; }
TransactionBuffer& transactions() { return editor().transaction_buffer; }
// Read from the options the editor was constructed with; it does not change during a run.
bool is_running_commandlet() { return editor().options().commandlet; }

namespace http {
// The HTTP server member is built on the main loop's io and the config cache.
HttpServerModule& http_server() { return editor().http_server; }
}  // namespace http

namespace assets {
AssetRegistry& asset_registry() { return editor().asset_registry; }
AssetTools& asset_tools() { return editor().asset_tools; }
}  // namespace assets

namespace interchange {
InterchangeManager& interchange_manager() { return editor().interchange_manager; }
}  // namespace interchange

namespace python {
// A null module gives false without asking the module; Python counts as available only when the
// loaded module says so.
bool python_available() {
    const auto* module = modules().get_module_as<PythonScriptModule>("PythonScriptPlugin");
    return module != nullptr && module->IsPythonAvailable();
}
}  // namespace python

namespace sequencer {
Sequencer& sequencer() { return editor().sequencer; }
}  // namespace sequencer

namespace world {
World& world() { return editor().world; }
}  // namespace world

namespace ui {
NotificationManager& notifications() { return editor().notification_manager; }
Platform& platform() { return editor().platform; }
Dialogs& dialogs() { return editor().dialogs; }
StyleRegistry& styles() { return editor().style_registry; }
MenuRegistry& menus() { return editor().menus; }
TabManager& tab_manager() { return editor().tab_manager; }
// The HTML view is built on the HTTP server and the tab manager, the members declared before it.
HtmlView& html_view() { return editor().html_view; }
}  // namespace ui

}  // namespace host
