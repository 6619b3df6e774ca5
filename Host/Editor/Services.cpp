// The service accessors: each reaches the current editor's instance.
#include "Host/Editor/Editor.h"

namespace host {

MainLoop& main_loop() { return editor().loop; }
CoreTicker& core_ticker() { return editor().ticker; }
ConfigCache& config() { return editor().config_cache; }
Project& project() { return editor().open_project_info; }
ModuleManager& modules() { return editor().module_manager; }
PluginManager& plugin_manager() { return editor().plugin_manager_; }
ModularFeatures& modular_features() { return editor().features; }
ClassDefaults& class_defaults() { return editor().defaults; }
SettingsViewer& settings_viewer() { return editor().settings; }
ConsoleManager& console() { return editor().console_manager; }

namespace http {
HttpServerModule& http_server() { return editor().http; }
}  // namespace http

namespace assets {
AssetRegistry& asset_registry() { return editor().registry; }
AssetTools& asset_tools() { return editor().asset_tools_service; }
}  // namespace assets

namespace interchange {
InterchangeManager& interchange_manager() { return editor().interchange; }
}  // namespace interchange

namespace world {
World& world() { return editor().world_state; }
}  // namespace world

namespace ui {
NotificationManager& notifications() { return editor().notification_manager; }
Platform& platform() { return editor().platform_services; }
StyleRegistry& styles() { return editor().style_registry; }
}  // namespace ui

}  // namespace host
