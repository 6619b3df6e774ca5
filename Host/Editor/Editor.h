#pragma once
// The headless editor: owns every host service for one editor run. Exactly one
// Editor is current at a time; the service accessors (core_ticker(), config(),
// http::http_server(), ...) reach the current one.
#include "Host/Assets/Assets.h"
#include "Host/Core/Config.h"
#include "Host/Core/Console.h"
#include "Host/Core/MainLoop.h"
#include "Host/Core/Modules.h"
#include "Host/Core/Project.h"
#include "Host/Core/RunMode.h"
#include "Host/Core/Settings.h"
#include "Host/Core/Ticker.h"
#include "Host/Core/Transactions.h"
#include "Host/Editor/Autosave.h"
#include "Host/Http/HttpServer.h"
#include "Host/Interchange/InterchangeManager.h"
#include "Host/Sequencer/Sequencer.h"
#include "Host/Ui/Dialogs.h"
#include "Host/Ui/HtmlView.h"
#include "Host/Ui/Menus.h"
#include "Host/Ui/Notifications.h"
#include "Host/Ui/OutputLog.h"
#include "Host/Ui/Platform.h"
#include "Host/Ui/Style.h"
#include "Host/Ui/Tabs.h"
#include "Host/World/World.h"

#include <filesystem>
#include <memory>
#include <string>

namespace host {

struct EditorOptions {
    std::filesystem::path project_dir;
    bool commandlet = false;  // a commandlet run starts no interactive services
    bool echo_log = true;     // print log lines to standard output
    double fps = 60.0;
};

class Editor {
public:
    explicit Editor(EditorOptions options);
    ~Editor();
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    // Opens the project (creating the default project first when the folder
    // is missing or empty), its config and log file, its assets and the
    // level it starts with.
    bool open_project(std::string& error);
    // Loads the modules of the engine plug-ins the project enables, then of
    // its own plug-ins, in descriptor order; then the menus are ready (not in
    // a commandlet).
    void load_modules();
    // Shuts every module down (the last loaded first) and flushes config.
    void shutdown();

    const EditorOptions& options() const { return options_; }

    CoreTicker core_ticker;
    MainLoop main_loop{core_ticker};
    ConfigCache config_cache;
    Project project;
    ModuleManager module_manager;
    PluginManager plugin_manager;
    ModularFeatures modular_features;
    SettingsViewer settings_viewer;
    ClassDefaults class_defaults{config_cache, settings_viewer};
    ConsoleManager console_manager;
    TransactionBuffer transaction_buffer;
    http::HttpServerModule http_server{main_loop.io(), config_cache};
    assets::AssetRegistry asset_registry;
    world::World world;
    sequencer::Sequencer sequencer{world};
    ui::NotificationManager notification_manager;
    ui::Platform platform;
    ui::Dialogs dialogs;
    ui::StyleRegistry style_registry;
    ui::MenuRegistry menus;
    ui::TabManager tab_manager;
    ui::OutputLog output_log;
    ui::HtmlView html_view{http_server, tab_manager};
    assets::AssetTools asset_tools{asset_registry};
    Autosaves autosaves{project, asset_registry};
    // Last, so that its worker stops before the services it posts to go.
    interchange::InterchangeManager interchange_manager{main_loop, asset_registry};

private:
    void register_engine_plugins();
    void install_ui_services();
    void open_startup_level();
    void offer_autosaves() const;
    bool reload_level(const std::filesystem::path& file, std::string& error);
    void remove_write_leftovers();
    EditorOptions options_;
    bool shut_down_ = false;
};

// The current editor; aborts when there is none (a programming error).
Editor& editor();
// Whether an editor is current (a test client outside any editor run asks).
bool has_editor();

}  // namespace host
