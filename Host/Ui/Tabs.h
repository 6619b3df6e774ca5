#pragma once
// The global tab manager: nomad tab spawners by tab id, each listed in the
// Window menu under its group, and the tabs they opened. Invoking a tab opens
// it, or brings it to the front when it is open.
#include "Host/Core/Text.h"
#include "Host/Ui/Menus.h"
#include "Host/Ui/Widgets.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace host::ui {

// An open tab holding a widget tree.
class DockTab {
public:
    explicit DockTab(WidgetPtr content) : content_(std::move(content)) {}

    const std::string& id() const { return id_; }
    const Text& label() const { return label_; }
    const WidgetPtr& content() const { return content_; }
    // Ticks the content with the seconds since its last tick (0 the first time).
    void tick();

private:
    friend class TabManager;
    std::string id_;
    Text label_;
    WidgetPtr content_;
    double last_tick_ = -1;
};

struct SpawnTabArgs {
    std::string tab_id;
};
using TabSpawner = std::function<std::shared_ptr<DockTab>(const SpawnTabArgs&)>;

struct TabSpawnerEntry {
    std::string tab_id;
    TabSpawner spawn;
    Text display_name;
    Text tooltip;
    // The Window menu's section it is listed in: "Tools" or "Log".
    std::string group = "Tools";
    SlateIcon icon;

    TabSpawnerEntry& set_display_name(Text text) {
        display_name = std::move(text);
        return *this;
    }
    TabSpawnerEntry& set_tooltip_text(Text text) {
        tooltip = std::move(text);
        return *this;
    }
    TabSpawnerEntry& set_group(std::string name) {
        group = std::move(name);
        return *this;
    }
    TabSpawnerEntry& set_icon(SlateIcon value) {
        icon = std::move(value);
        return *this;
    }
};

class TabManager {
public:
    TabManager() = default;
    TabManager(const TabManager&) = delete;
    TabManager& operator=(const TabManager&) = delete;

    // nullptr when a spawner of that id is registered already.
    TabSpawnerEntry* register_nomad_tab_spawner(const std::string& tab_id, TabSpawner spawn);
    // Closes the tab when it is open (its content may call into whoever goes
    // away with the spawner). False when there was none.
    bool unregister_nomad_tab_spawner(const std::string& tab_id);
    bool has_tab_spawner(const std::string& tab_id) const;
    const TabSpawnerEntry* find_spawner(const std::string& tab_id) const;
    // In registration order.
    const std::vector<std::unique_ptr<TabSpawnerEntry>>& spawners() const { return spawners_; }

    // Opens the tab, or brings it to the front; nullptr when no spawner has
    // that id or it made no tab.
    std::shared_ptr<DockTab> try_invoke_tab(const std::string& tab_id);
    std::shared_ptr<DockTab> find_existing_live_tab(const std::string& tab_id) const;
    bool close_tab(const std::string& tab_id);
    // The front one first.
    const std::vector<std::shared_ptr<DockTab>>& open_tabs() const { return open_; }
    // The front-most open tab that is not the Output Log: the one the console
    // and the browser view show and click in. nullptr when none is open.
    std::shared_ptr<DockTab> current_tab() const;

private:
    std::vector<std::unique_ptr<TabSpawnerEntry>> spawners_;
    std::vector<std::shared_ptr<DockTab>> open_;
};

// The Window menu ("LevelEditor.MainMenu.Window"): a section per group
// ("Tools", "Log") listing its spawners as entries named after the tab id,
// which invoke the tab.
inline constexpr const char* kWindowMenu = "LevelEditor.MainMenu.Window";
inline constexpr const char* kOutputLogTab = "OutputLog";
void add_window_menu(MenuRegistry& menus, TabManager& tabs);

TabManager& tab_manager();

}  // namespace host::ui
