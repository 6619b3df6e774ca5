/*
 * Builds the one current editor, wires its services together and runs the startup of a project.
 * The constructor sets the global current editor, then registers engine plug-ins and their module
 * factories, world services, the Sequencer tick, console commands, the undo dirty marker, the
 * delete and replace dialogs, frame pacing and the UI services. open_project then opens or creates
 * the project folder, the log file, config, assets, the startup level and the autosave offer.
 * load_modules comes after it and loads the enabled plug-ins' modules. shutdown runs at most once,
 * explicitly or from the destructor, before the current editor is cleared.
 */
#include "Host/Editor/Editor.h"

#include "Host/Assets/AssetConsole.h"
#include "Host/Core/Files.h"
#include "Host/Core/Log.h"
#include "Host/Core/Text.h"
#include "Host/Editor/DefaultProject.h"
#include "Host/Editor/EditorPerformance.h"
#include "Host/LiveLink/LiveLinkModule.h"
#include "Host/Python/PythonScript.h"
#include "Host/Sequencer/SequencerCommands.h"
#include "Host/TakeRecorder/TakeRecorder.h"
#include "Host/Ui/UiConsole.h"
#include "Host/World/Level.h"
#include "Host/World/WorldCommands.h"

#include <cstdio>
#include <cstdlib>

namespace host {
namespace {

// The editor that editor() and every service accessor reach; only the constructor sets it and only
// the destructor clears it, so at most one editor is current.
Editor* g_current = nullptr;
const LogCategory LogInit{"LogInit"};

// A path whose existence cannot be checked counts as missing, because exists() returns false on
// error; a plain file at the path gives false and goes on to project.open.
bool is_missing_or_empty(const std::filesystem::path& dir) {
    std::error_code error;
    if (!std::filesystem::exists(dir, error)) return true;
    return std::filesystem::is_directory(dir, error) && std::filesystem::is_empty(dir, error);
}

// "Delete 2 assets?" with the assets' paths, as the editor's dialog lists them.
std::string deletion_question(const std::vector<std::string>& paths) {
    // One path gives "Delete 1 asset?"; each path then follows on its own indented line.
    std::string question = "Delete " + std::to_string(paths.size()) + (paths.size() == 1 ? " asset?" : " assets?");
    for (const auto& path : paths) question += "\n  " + path;
    return question;
}

}  // namespace

Editor::Editor(EditorOptions options) : options_(std::move(options)) {
    // Overwriting g_current would point every accessor at the new editor while the first one still
    // runs, so the process stops instead.
    if (g_current != nullptr) {
        std::fprintf(stderr, "host: a second Editor was created while one is current\n");
        std::abort();
    }
    g_current = this;
    set_log_echo(options_.echo_log);
    main_loop.set_fps(options_.fps);
    register_engine_plugins();
    world::install_world_services(world, core_ticker, console_manager);
    // After the world's animation update, so that Sequencer's poses win.
    core_ticker.add([this](float delta_seconds) {
        sequencer.tick(delta_seconds);
        return true;
    });
    sequencer::register_console_commands(console_manager, sequencer, asset_registry);
    assets::register_console_commands(console_manager, asset_registry, asset_tools);
    register_undo_commands(console_manager, transaction_buffer);
    // Each package the transaction buffer reports is marked dirty in the asset registry, so
    // changes made by undo and redo count as unsaved.
    transaction_buffer.set_dirty_marker(
        [this](const std::string& package_name) { asset_registry.mark_package_dirty(package_name); });
    ui::register_dialog_commands(console_manager, dialogs);
    register_autosave_commands(console_manager, autosaves);
    asset_tools.set_delete_confirmation(
        [this](const std::vector<std::string>& paths) { return dialogs.confirm(deletion_question(paths), true); });
    // A file the editor could not read may still be the user's work: it goes only on their word.
    asset_registry.set_replace_confirmation([this](const std::filesystem::path& file) {
        return dialogs.confirm("Replace the unreadable package " + file.string() + "?", false);
    });
    // Frame pacing reads the background throttle flag through class_defaults, so it is installed
    // after every service it needs.
    install_frame_pacing(main_loop, class_defaults, console_manager);
    install_ui_services();
}

void Editor::install_ui_services() {
    output_log.install(core_ticker, tab_manager);
    ui::add_window_menu(menus, tab_manager);
    // The lambda reads the content browser's selection each time a command runs, not once here.
    ui::register_console_commands(console_manager, {menus, tab_manager, html_view, platform,
                                                    [this] { return world.content_browser.selected_paths; }});
}

Editor::~Editor() {
    // Modules shut down while g_current still points here, so they can still reach the editor
    // through the accessors.
    shutdown();
    set_log_file({});
    g_current = nullptr;
}

void Editor::register_engine_plugins() {
    // Each engine plug-in here lists one module of its own name; load_modules looks the names up
    // in the factories registered below.
    plugin_manager.add_engine_plugin("LiveLink", {"LiveLink"});
    plugin_manager.add_engine_plugin("PythonScriptPlugin", {"PythonScriptPlugin"});
    plugin_manager.add_engine_plugin("TakeRecorder", {"TakeRecorder"});
    // A factory only runs when load_module asks for its module, so nothing is built at
    // construction.
    module_manager.register_module("LiveLink", [this] {
        return std::make_unique<livelink::LiveLinkModule>(modular_features, world, console_manager);
    });
    module_manager.register_module("PythonScriptPlugin", [] { return std::make_unique<python::PythonScriptModule>(); });
    module_manager.register_module(
        "TakeRecorder", [this] { return std::make_unique<takes::TakeRecorderModule>(project, console_manager); });
}

bool Editor::open_project(std::string& error) {
    const auto& dir = options_.project_dir;
    // The default project is created only for a missing or empty folder; if that fails, its error
    // is returned without opening anything.
    if (is_missing_or_empty(dir) && !create_default_project(dir, error)) return false;
    if (!project.open(dir, error)) return false;
    // The logs folder is made first so that the log file has a folder to be created in.
    make_directories(project.logs_dir());
    set_log_file(project.logs_dir() / "HalvernEditor.log");
    // Runs before load_all, so the registry loads a content folder that no longer holds
    // half-written files.
    remove_write_leftovers();
    config_cache.open(project.config_dir());
    // A failed asset load ends the opening here, before any level is loaded.
    if (!asset_registry.load_all(project.content_dir())) {
        error = "could not load the project's assets from " + project.content_dir().string();
        return false;
    }
    // The level loads after the assets because load_level resolves its references through the
    // asset registry.
    open_startup_level();
    logf(LogInit, Verbosity::Log, "Project %s opened from %s", project.name().c_str(), dir.c_str());
    // Incomplete autosaves are removed before the offer counts the packages that are kept.
    autosaves.remove_incomplete();
    offer_autosaves();
    return true;
}

void Editor::offer_autosaves() const {
    // Nothing is restored here; the kept packages are only counted and offered in the log.
    const auto kept = autosaves.kept_packages();
    if (kept.empty()) return;
    // {0} is the kept count, and the plural form turns 1 into "1 asset" and 3 into "3 assets".
    const Text offer("HalvernEditor", "AutosaveOffer",
                     "Unsaved changes from the last run are kept in Saved/Autosaves ({0} "
                     "{0}|plural(one=asset,other=assets)): autosave restore brings them back, autosave discard "
                     "drops them.");
    logf(LogInit, Verbosity::Warning, "%s",
         format_text(offer, {static_cast<std::int64_t>(kept.size())}).to_string().c_str());
}

// A process killed in the middle of a write leaves its temporary file
// beside the target, which stays as it was; only those files go.
void Editor::remove_write_leftovers() {
    for (const auto& folder : {project.content_dir(), project.saved_dir()}) {
        for (const auto& file : remove_atomic_write_leftovers(folder)) {
            logf(LogInit, Verbosity::Display, "Removed %s, left half written by an earlier run", file.c_str());
        }
    }
}

// A level that cannot be opened leaves the editor with an empty one, as the
// rest of the project is still worth working on; it is then no package of
// the editor's, so that no save writes over the file it could not read.
void Editor::open_startup_level() {
    const std::string& level = project.startup_level();
    if (level.empty()) return;
    const auto file = world::level_file(project.content_dir(), level);
    // When level_file gives an empty path, load_level is not called and this preset message is the
    // one logged.
    std::string error = "not a valid package name";
    if (file.empty() || !world::load_level(world, file, asset_registry, error)) {
        logf(LogInit, Verbosity::Warning, "The startup level %s was not opened: %s", level.c_str(), error.c_str());
        return;
    }
    world.set_level_package(level);
    // file_in maps a folder to the level's file, text writes the live world with the save's
    // substitutions, and load goes through reload_level.
    asset_registry.set_level_package({
        .package_name = level,
        .file_in = [level](const std::filesystem::path& dir) { return world::level_file(dir, level); },
        .text =
            [this](const assets::SaveSubstitutions& substitutions) { return world::level_text(world, substitutions); },
        .load = [this](const std::filesystem::path& from, std::string& why) { return reload_level(from, why); },
    });
}

// The file is read into a world of its own first, so that one the editor
// cannot read leaves the open level as it was.
bool Editor::reload_level(const std::filesystem::path& file, std::string& error) {
    // The check world is thrown away; it only proves that the file loads.
    world::World check;
    if (!world::load_level(check, file, asset_registry, error)) return false;
    // The open level is cleared only after the check load has succeeded.
    world::clear_level(world);
    return world::load_level(world, file, asset_registry, error);
}

void Editor::load_modules() {
    // Plug-ins are taken in the project's order; one that is not installed is warned about and
    // skipped, and the rest still load.
    for (const auto& plugin_name : project.enabled_plugins()) {
        const PluginInfo* plugin = plugin_manager.find(plugin_name);
        if (plugin == nullptr) {
            logf(LogInit, Verbosity::Warning, "Plug-in %s is enabled but not installed", plugin_name.c_str());
            continue;
        }
        for (const auto& module_name : plugin->modules) {
            // A module that fails is logged, and the loop goes on to the plug-in's other modules.
            if (module_manager.load_module(module_name) == nullptr) {
                logf(LogInit, Verbosity::Error, "Module %s of plug-in %s could not be loaded", module_name.c_str(),
                     plugin_name.c_str());
            }
        }
    }
    // The menus become ready only after every enabled module has had its chance to load.
    if (!options_.commandlet) menus.set_ready();
}

void Editor::shutdown() {
    // The flag makes a second call do nothing, as when the destructor follows an explicit
    // shutdown.
    if (shut_down_) return;
    shut_down_ = true;
    module_manager.shutdown_all();
    config_cache.flush_all();
}

Editor& editor() {
    if (g_current == nullptr) {
        std::fprintf(stderr, "host: no editor is running\n");
        std::abort();
    }
    return *g_current;
}

// Lets code outside an editor run check before calling editor(), which would abort.
bool has_editor() { return g_current != nullptr; }

}  // namespace host
