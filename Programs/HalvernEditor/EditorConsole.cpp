#include "EditorConsole.h"

#include <iomanip>

DECLARE_MODULE_INITIALIZER(HalvernBridgeEditor);

namespace halvern_editor {
namespace {

using Args = std::vector<std::string>;

void print_help(const Args&, std::ostream& out) {
    for (const auto* entry : host::console().list())
        out << "  " << std::left << std::setw(24) << entry->name << entry->help << "\n";
}

void run_settings_command(const Args& args, std::ostream& out) {
    auto& viewer = host::settings_viewer();
    if (args.empty() || args[0] == "show") {
        for (auto* page : viewer.all()) host::SettingsViewer::print_page(*page, out);
        return;
    }
    if (args[0] != "set" || args.size() < 2) {
        out << "Usage: settings [show] | settings set NAME VALUE...\n";
        return;
    }
    const Args values(args.begin() + 2, args.end());
    for (auto* page : viewer.all()) {
        if (!page->FindProperty(args[1])) continue;
        std::string error;
        if (!page->SetFromText(args[1], values, error)) {
            out << error << "\n";
            return;
        }
        if (!page->SaveConfig()) {
            out << "Could not save " << args[1] << ": its settings file could not be written (the new value holds "
                << "until the editor closes)\n";
            return;
        }
        out << args[1] << " = " << page->FindProperty(args[1])->to_text() << "\n";
        return;
    }
    out << "No setting named " << args[1] << "\n";
}

void list_assets(const Args&, std::ostream& out) {
    for (const auto& asset : host::assets::asset_registry().all_assets()) {
        out << "  " << asset.object_path() << " (" << asset.asset_class_path << ")\n";
    }
}

void list_notifications(const Args&, std::ostream& out) {
    for (const auto& shown : host::ui::notifications().all()) out << "  " << shown.info.text.to_string() << "\n";
}

void list_urls(const Args&, std::ostream& out) {
    for (const auto& url : host::ui::platform().launched_urls()) out << "  " << url << "\n";
}

}  // namespace

void register_bridge_plugin(host::Editor& editor) {
    editor.plugin_manager.add_plugin(HALVERN_PLUGIN_DIR, "HalvernBridge");
    editor.module_manager.register_module("HalvernBridgeEditor", &InitializeModule_HalvernBridgeEditor);
}

void register_editor_commands(host::Editor& editor) {
    auto& console = editor.console_manager;
    console.register_command("help", "List the console commands", print_help);
    console.register_command("quit", "Shut the editor down",
                             [&editor](const Args&, std::ostream&) { editor.main_loop.request_exit(); });
    console.register_command("settings", "Show the settings pages, or: settings set NAME VALUE...",
                             run_settings_command);
    console.register_command("assets", "List the project's assets", list_assets);
    console.register_command("notifications", "List the notifications shown so far", list_notifications);
    console.register_command("urls", "List the URLs the editor was asked to open", list_urls);
}

}  // namespace halvern_editor
