#pragma once
// The editor's menus by name: sections of entries (buttons, toolbar buttons,
// submenus) that modules add under their owner's name and take away all at
// once, dynamic entries built each time the menu opens, and context menus
// that carry the assets they were opened on.
#include "Host/Core/Text.h"
#include "Host/Ui/Widgets.h"

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace host::ui {

// A Content Browser context menu's subject: the selected assets' object paths.
struct ContentBrowserMenuContext {
    std::vector<std::string> selected_objects;
};

// What a menu was opened on; empty for the main menus and the toolbar.
struct MenuContext {
    std::optional<ContentBrowserMenuContext> content_browser;
};

// An icon by style set and style names ("Halvern.Icon", small "Halvern.Icon.Small").
struct SlateIcon {
    std::string style_set;
    std::string style_name;
    std::string small_style_name;
    bool is_set() const { return !style_set.empty() && !style_name.empty(); }
};

// What an entry does, and whether it may now (always when can_execute is empty).
struct MenuAction {
    std::function<void(const MenuContext&)> execute;
    std::function<bool(const MenuContext&)> can_execute;

    // An action that needs no context.
    static MenuAction simple(std::function<void()> execute, std::function<bool()> can_execute = {});
};

enum class MenuEntryKind { Button, ToolBarButton, SubMenu };

class MenuSection;
class Menu;
// Fills a section as the menu opens (a dynamic entry), or a submenu's menu.
using SectionBuilder = std::function<void(MenuSection&, const MenuContext&)>;
using MenuBuilder = std::function<void(Menu&, const MenuContext&)>;

struct MenuEntry {
    std::string name;
    MenuEntryKind kind = MenuEntryKind::Button;
    Attribute<Text> label;
    Attribute<Text> tooltip;
    SlateIcon icon;
    MenuAction action;
    MenuBuilder submenu;     // for SubMenu: its content, built each time it opens
    SectionBuilder dynamic;  // set for a dynamic entry, which shows the entries it adds
    std::string owner;
};

class MenuRegistry;

class MenuSection {
public:
    // Entries added take the registry's current owner.
    MenuSection(std::string name, Text heading, const MenuRegistry& registry);

    const std::string& name() const { return name_; }
    const Text& heading() const { return heading_; }
    const std::string& owner() const { return owner_; }

    // Each returns the entry added, for further settings; an entry of an
    // existing name replaces it where it stands.
    MenuEntry& add_menu_entry(std::string name, Attribute<Text> label, Attribute<Text> tooltip, SlateIcon icon,
                              MenuAction action);
    MenuEntry& add_toolbar_button(std::string name, Attribute<Text> label, Attribute<Text> tooltip, SlateIcon icon,
                                  MenuAction action);
    MenuEntry& add_sub_menu(std::string name, Attribute<Text> label, Attribute<Text> tooltip, MenuBuilder content);
    MenuEntry& add_dynamic_entry(std::string name, SectionBuilder builder);

    // Entries keep their place in memory while others come and go.
    const std::list<MenuEntry>& entries() const { return entries_; }
    const MenuEntry* find_entry(const std::string& name) const;
    // Removes the owner's entries; true when the section is then empty.
    bool remove_owned(const std::string& owner);

private:
    friend class MenuRegistry;
    MenuEntry& put(MenuEntry entry);
    std::string name_;
    Text heading_;
    const MenuRegistry* registry_;
    std::string owner_;
    std::list<MenuEntry> entries_;
};

class Menu {
public:
    Menu(std::string name, const MenuRegistry& registry) : name_(std::move(name)), registry_(&registry) {}

    const std::string& name() const { return name_; }
    // The section of that name, added at the end (with heading) when missing.
    MenuSection& find_or_add_section(const std::string& name, const Text& heading = {});
    MenuSection* find_section(const std::string& name);
    const std::list<MenuSection>& sections() const { return sections_; }

private:
    friend class MenuRegistry;
    std::string name_;
    const MenuRegistry* registry_;
    std::list<MenuSection> sections_;
};

// A menu as the user sees it open: dynamic entries expanded, every label,
// tooltip and enabled state evaluated, actions bound to the menu's context.
struct ShownEntry {
    std::string name;
    MenuEntryKind kind;
    std::string label;
    std::string tooltip;
    SlateIcon icon;
    bool enabled = true;
    std::function<void()> run;  // the action, with the menu's context
    MenuBuilder submenu;        // a submenu's content
};

struct ShownSection {
    std::string name;
    std::string heading;
    std::vector<ShownEntry> entries;
};

struct ShownMenu {
    std::string name;
    std::vector<ShownSection> sections;
    const ShownEntry* find_entry(const std::string& name_or_label) const;
};

class MenuRegistry {
public:
    MenuRegistry() = default;
    MenuRegistry(const MenuRegistry&) = delete;
    MenuRegistry& operator=(const MenuRegistry&) = delete;

    // The menu of that name, made empty when nobody has made it yet.
    Menu* extend_menu(const std::string& name);
    Menu* find_menu(const std::string& name);
    // The registered menus' names, sorted.
    std::vector<std::string> menu_names() const;

    // Sections and entries added while a scope lives belong to its owner.
    class OwnerScope {
    public:
        OwnerScope(MenuRegistry& menus, std::string owner);
        ~OwnerScope();
        OwnerScope(const OwnerScope&) = delete;
        OwnerScope& operator=(const OwnerScope&) = delete;

    private:
        MenuRegistry& menus_;
        std::string previous_;
    };
    const std::string& current_owner() const { return current_owner_; }
    // Takes every entry of the owner away, and its sections that are left empty.
    void unregister_owner(const std::string& owner);

    // Runs callback once the menus are ready (now, when they are), inside an
    // owner scope of owner.
    void register_startup_callback(const std::string& owner, std::function<void()> callback);
    // Withdraws the owner's callbacks that have not run yet.
    void unregister_startup_callback(const std::string& owner);
    // The editor is up: runs the waiting callbacks in registration order.
    void set_ready();
    bool is_ready() const { return ready_; }

    // The menu named name as it opens with context: a registered menu, or a
    // submenu written as its parent's name, ".", and the submenu entry's
    // name. nullopt when there is no such menu.
    std::optional<ShownMenu> generate_menu(const std::string& name, const MenuContext& context = {});

private:
    ShownMenu show(const Menu& menu, const MenuContext& context) const;

    std::map<std::string, std::unique_ptr<Menu>> menus_;
    std::string current_owner_;
    struct StartupCallback {
        std::string owner;
        std::function<void()> callback;
    };
    std::vector<StartupCallback> waiting_;
    bool ready_ = false;
};

// The opened menu for the console: its name, each section's heading (or its
// name in brackets), and each entry as "Name: Label" with "  >" after a
// submenu, " (disabled)" after a disabled entry, the icon's style name, and
// the tooltip on the next line.
void print_menu(const ShownMenu& menu, std::ostream& out);

MenuRegistry& menus();

}  // namespace host::ui
