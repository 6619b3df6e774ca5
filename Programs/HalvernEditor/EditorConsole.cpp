/*
 * Console commands of the headless editor, each writing to the output stream it is given and
 * registered by name with the console manager. quit weighs the dirty-package count, a
 * yes/no/cancel dialog and the save report to decide whether the main loop is asked to exit, and
 * records a No answer in the ExitState. After the loop ends, keep_unsaved_work reads that state
 * and writes an autosave of the dirty packages unless the user chose to discard them.
 * register_bridge_plugin adds the plug-in folder and passes the module initializer declared here.
 */
#include "EditorConsole.h"

#include "Host/Core/Log.h"
#include "Host/Core/Text.h"

#include <cstdint>
#include <iomanip>

DECLARE_MODULE_INITIALIZER(HalvernBridgeEditor);

namespace halvern_editor {
namespace {

using Args = std::vector<std::string>;

void print_help(const Args&, std::ostream& out) {
    // std::left with setw(24) pads each name to 24 columns; setw never truncates, so a longer name
    // runs straight into its help text.
    for (const auto* entry : host::console().list())
        out << "  " << std::left << std::setw(24) << entry->name << entry->help << "\n";
}

void run_settings_command(const Args& args, std::ostream& out) {
    auto& viewer = host::settings_viewer();
    if (args.empty() || args[0] == "show") {
        for (auto* page : viewer.all()) host::SettingsViewer::print_page(*page, out);
        return;
    }
    // Example: "settings set Port 80" gives args {"set", "Port", "80"}, so values is {"80"};
    // "settings set" alone prints this usage line.
    if (args[0] != "set" || args.size() < 2) {
        out << "Usage: settings [show] | settings set NAME VALUE...\n";
        return;
    }
    const Args values(args.begin() + 2, args.end());
    // Only the first page that has the property is changed; later pages with the same name are not
    // touched.
    for (auto* page : viewer.all()) {
        if (!page->FindProperty(args[1])) continue;
        std::string error;
        if (!page->SetFromText(args[1], values, error)) {
            out << error << "\n";
            return;
        }
        // The value was already set on the page, so it stays in effect for this run even when the
        // file write fails.
        if (!page->SaveConfig()) {
            out << "Could not save " << args[1] << ": its settings file could not be written (the new value holds "
                << "until the editor closes)\n";
            return;
        }
        // The value is read back after the set, so it can differ from what was typed: the
        // end-to-end test sets Port 80 and sees Port = 1024.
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

const host::LogCategory LogHalvernEditor{"LogHalvernEditor"};

host::Text package_count_text(const host::Text& pattern, std::size_t count) {
    return host::format_text(pattern, {static_cast<std::int64_t>(count)});
}

// Saves everything and quits only when every save succeeded.
void save_then_quit(host::Editor& editor, std::ostream& out) {
    const auto report = editor.asset_registry.save_dirty_packages();
    for (const auto& package : report.saved) out << "Saved " << package << "\n";
    for (const auto& package : report.failed) out << "Could not save " << package << "\n";
    // Packages that did save stay saved; any single failure keeps the loop running so the user can
    // act on it.
    if (!report.failed.empty()) {
        // Example: one failed package prints "1 package was not saved."
        out << "The editor stays open: " << report.failed.size()
            << (report.failed.size() == 1 ? " package was" : " packages were") << " not saved.\n";
        return;
    }
    editor.main_loop.request_exit();
}

void quit(host::Editor& editor, ExitState& exit_state, std::ostream& out) {
    // With nothing dirty the editor exits without asking anything.
    const auto dirty = editor.asset_registry.dirty_packages();
    if (dirty.empty()) {
        editor.main_loop.request_exit();
        return;
    }
    const host::Text question("HalvernEditor", "QuitQuestion",
                              "Save changes to {0} {0}|plural(one=asset,other=assets) before quitting?");
    const auto answer = editor.dialogs.ask_yes_no_cancel(package_count_text(question, dirty.size()).to_string());
    // An empty answer comes from a dialog asker that could not get one, for example end of input
    // on a question that can be cancelled.
    if (!answer) {
        // Nobody can answer: the work is autosaved once the loop ends.
        editor.main_loop.request_exit();
    } else if (*answer == host::ui::Answer::Yes) {
        save_then_quit(editor, out);
    } else if (*answer == host::ui::Answer::No) {
        // The flag makes keep_unsaved_work skip the autosave after the loop ends.
        exit_state.discard_unsaved = true;
        editor.main_loop.request_exit();
    } else {
        out << "Quit cancelled.\n";
    }
}

}  // namespace

void keep_unsaved_work(host::Editor& editor, const ExitState& exit_state) {
    // Nothing is written when the user chose to discard or when no package is dirty.
    if (exit_state.discard_unsaved || editor.asset_registry.dirty_packages().empty()) return;
    const auto result = editor.autosaves.write();
    // Each package that could not be autosaved is logged on its own, and the remaining ones are
    // still reported.
    for (const auto& package : result.failed) {
        host::logf(LogHalvernEditor, host::Verbosity::Error, "Could not autosave %s: its unsaved changes are lost",
                   package.c_str());
    }
    if (result.dir.empty()) return;
    const host::Text kept("HalvernEditor", "AutosaveKept",
                          "Nobody answered whether to save: {0} unsaved {0}|plural(one=asset is,other=assets are) "
                          "kept in Saved/Autosaves/{1}. At the next start, autosave restore brings them back.");
    const auto text =
        host::format_text(kept, {static_cast<std::int64_t>(result.saved.size()), result.dir.filename().string()});
    host::logf(LogHalvernEditor, host::Verbosity::Warning, "%s", text.to_string().c_str());
}

void register_bridge_plugin(host::Editor& editor) {
    editor.plugin_manager.add_plugin(HALVERN_PLUGIN_DIR, "HalvernBridge");
    editor.module_manager.register_module("HalvernBridgeEditor", &InitializeModule_HalvernBridgeEditor);
}

void register_editor_commands(host::Editor& editor, ExitState& exit_state) {
    auto& console = editor.console_manager;
    console.register_command("help", "List the console commands", print_help);
    console.register_command("quit", "Shut the editor down (asking first whether to save unsaved changes)",
                             [&editor, &exit_state](const Args&, std::ostream& out) { quit(editor, exit_state, out); });
    console.register_command("settings", "Show the settings pages, or: settings set NAME VALUE...",
                             run_settings_command);
    console.register_command("assets", "List the project's assets", list_assets);
    console.register_command("notifications", "List the notifications shown so far", list_notifications);
    console.register_command("urls", "List the URLs the editor was asked to open", list_urls);
}

}  // namespace halvern_editor
