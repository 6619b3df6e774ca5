/*
 * Spawners are kept in registration order and open tabs are kept front-first. Invoking an open tab
 * moves it to the front; otherwise its spawner builds a new tab, which is inserted at the front.
 * The Window menu lists spawners through a callback per group section that reads the spawner list
 * and filters it by group.
 */
#include "Host/Ui/Tabs.h"

#include "Host/Core/Clock.h"

#include <algorithm>

namespace host::ui {

void DockTab::tick() {
    const double now = now_seconds();
    // last_tick_ starts at -1, so the first tick passes 0 seconds. Later ticks pass the host clock
    // time elapsed since the previous tick.
    const double delta = last_tick_ < 0 ? 0.0 : now - last_tick_;
    last_tick_ = now;
    if (content_) content_->tick(delta);
}

TabSpawnerEntry* TabManager::register_nomad_tab_spawner(const std::string& tab_id, TabSpawner spawn) {
    // Empty ids, empty spawn functions and duplicate ids are all refused with nullptr.
    if (tab_id.empty() || !spawn || has_tab_spawner(tab_id)) return nullptr;
    auto entry = std::make_unique<TabSpawnerEntry>();
    entry->tab_id = tab_id;
    entry->spawn = std::move(spawn);
    // The menu name defaults to the id until set_display_name replaces it.
    entry->display_name = Text::from_string(tab_id);
    // Each entry is held by unique_ptr, so the returned pointer stays stable while spawners_ grows
    // and remains valid until the spawner is unregistered.
    return spawners_.emplace_back(std::move(entry)).get();
}

bool TabManager::unregister_nomad_tab_spawner(const std::string& tab_id) {
    close_tab(tab_id);
    return std::erase_if(spawners_, [&](const auto& entry) { return entry->tab_id == tab_id; }) > 0;
}

bool TabManager::has_tab_spawner(const std::string& tab_id) const { return find_spawner(tab_id) != nullptr; }

const TabSpawnerEntry* TabManager::find_spawner(const std::string& tab_id) const {
    const auto found =
        std::find_if(spawners_.begin(), spawners_.end(), [&](const auto& entry) { return entry->tab_id == tab_id; });
    return found == spawners_.end() ? nullptr : found->get();
}

std::shared_ptr<DockTab> TabManager::try_invoke_tab(const std::string& tab_id) {
    if (auto open = find_existing_live_tab(tab_id)) {
        // The tab is removed and reinserted at index 0 to bring it to the front.
        std::erase(open_, open);
        open_.insert(open_.begin(), open);
        return open;
    }
    const TabSpawnerEntry* spawner = find_spawner(tab_id);
    if (spawner == nullptr) return nullptr;
    auto tab = spawner->spawn(SpawnTabArgs{tab_id});
    if (!tab) return nullptr;
    // The manager sets the id itself so that later lookups by id find this tab.
    tab->id_ = tab_id;
    // Only an empty label is filled in from the spawner's display name.
    if (tab->label_.empty()) tab->label_ = spawner->display_name;
    open_.insert(open_.begin(), tab);
    return tab;
}

std::shared_ptr<DockTab> TabManager::find_existing_live_tab(const std::string& tab_id) const {
    const auto found = std::find_if(open_.begin(), open_.end(), [&](const auto& tab) { return tab->id() == tab_id; });
    return found == open_.end() ? nullptr : *found;
}

bool TabManager::close_tab(const std::string& tab_id) {
    return std::erase_if(open_, [&](const auto& tab) { return tab->id() == tab_id; }) > 0;
}

std::shared_ptr<DockTab> TabManager::current_tab() const {
    // The Output Log is skipped, so opening it does not change which tab the console's panel
    // command acts on.
    const auto found =
        std::find_if(open_.begin(), open_.end(), [](const auto& tab) { return tab->id() != kOutputLogTab; });
    return found == open_.end() ? nullptr : *found;
}

void add_window_menu(MenuRegistry& menus, TabManager& tabs) {
    Menu* window = menus.extend_menu(kWindowMenu);
    // Only these two groups get sections; a spawner with any other group appears in neither.
    for (const char* group : {"Tools", "Log"}) {
        MenuSection& section = window->find_or_add_section(group, Text::from_string(group));
        section.add_dynamic_entry(
            "TabSpawners", [&tabs, group = std::string(group)](MenuSection& out, const MenuContext&) {
                for (const auto& spawner : tabs.spawners()) {
                    if (spawner->group != group) continue;
                    out.add_menu_entry(spawner->tab_id, spawner->display_name, spawner->tooltip, spawner->icon,
                                       MenuAction::simple([&tabs, id = spawner->tab_id] { tabs.try_invoke_tab(id); }));
                }
            });
    }
}

}  // namespace host::ui
