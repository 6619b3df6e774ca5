/*
 * Keeps the editor's named menus and turns one into the form a user sees when it opens. Modules
 * add sections and entries while an OwnerScope names them; each new section and entry records the
 * registry's current owner, and unregister_owner later removes them by that name. show and
 * generate_menu walk a menu's sections in order, expand dynamic entries by running their builders
 * on a throwaway section, evaluate labels and enabled states, and bind actions to the context.
 * Submenus are reached by dotted names and built fresh on each request. Startup callbacks wait in
 * a queue until set_ready, then run in registration order.
 */
#include "Host/Ui/Menus.h"

#include "Host/Core/Strings.h"

#include <algorithm>
#include <utility>

namespace host::ui {
namespace {

// Leaves owner, submenu and dynamic empty; put stamps the owner afterwards.
MenuEntry make_entry(std::string name, MenuEntryKind kind, Attribute<Text> label, Attribute<Text> tooltip,
                     SlateIcon icon, MenuAction action) {
    MenuEntry entry;
    entry.name = std::move(name);
    entry.kind = kind;
    entry.label = std::move(label);
    entry.tooltip = std::move(tooltip);
    entry.icon = std::move(icon);
    entry.action = std::move(action);
    return entry;
}

// An action with no can_execute counts as enabled, so an entry with no action at all shows as
// enabled too.
bool can_run(const MenuAction& action, const MenuContext& context) {
    return !action.can_execute || action.can_execute(context);
}

// Copies one entry with its label and tooltip read now, so the result holds plain strings rather
// than attributes.
ShownEntry show_entry(const MenuEntry& entry, const MenuContext& context) {
    ShownEntry shown;
    shown.name = entry.name;
    shown.kind = entry.kind;
    shown.label = entry.label.get().to_string();
    shown.tooltip = entry.tooltip.get().to_string();
    shown.icon = entry.icon;
    shown.enabled = can_run(entry.action, context);
    // Only copied here; the builder runs when generate_menu is asked for this submenu's dotted
    // name.
    shown.submenu = entry.submenu;
    if (entry.action.execute) {
        // Both the execute function and the context are captured by value, so run stays usable
        // after the caller's context is gone. Without execute, run stays empty.
        shown.run = [execute = entry.action.execute, context] { execute(context); };
    }
    return shown;
}

// Entries of a section, a dynamic entry replaced by what it adds.
void show_entries(const MenuSection& section, const MenuContext& context, const MenuRegistry& registry,
                  std::vector<ShownEntry>& out) {
    for (const MenuEntry& entry : section.entries()) {
        if (!entry.dynamic) {
            out.push_back(show_entry(entry, context));
            continue;
        }
        // The temporary section has the real one's name and heading, and anything it holds is
        // discarded once expanded, so dynamic content never persists in the menu.
        MenuSection built(section.name(), section.heading(), registry);
        entry.dynamic(built, context);
        // Recursing means a dynamic entry added by a dynamic builder is expanded as well.
        show_entries(built, context, registry, out);
    }
}

}  // namespace

MenuAction MenuAction::simple(std::function<void()> execute, std::function<bool()> can_execute) {
    MenuAction action;
    // Each wrapper is made only when its function is set, so an empty can_execute stays empty and
    // keeps the enabled-by-default rule in can_run.
    if (execute) action.execute = [execute = std::move(execute)](const MenuContext&) { execute(); };
    if (can_execute) action.can_execute = [can = std::move(can_execute)](const MenuContext&) { return can(); };
    return action;
}

// The owner is fixed at construction, taken from whatever OwnerScope is active when the section is
// created.
MenuSection::MenuSection(std::string name, Text heading, const MenuRegistry& registry)
    : name_(std::move(name)), heading_(std::move(heading)), registry_(&registry), owner_(registry.current_owner()) {}

// Any owner already set on the entry is overwritten with the current one, even when it replaces
// another owner's entry. Entries live in a std::list, so the returned reference stays valid while
// others are added or erased.
MenuEntry& MenuSection::put(MenuEntry entry) {
    entry.owner = registry_->current_owner();
    const auto existing =
        std::find_if(entries_.begin(), entries_.end(), [&](const MenuEntry& e) { return e.name == entry.name; });
    if (existing != entries_.end()) {
        *existing = std::move(entry);
        return *existing;
    }
    return entries_.emplace_back(std::move(entry));
}

MenuEntry& MenuSection::add_menu_entry(std::string name, Attribute<Text> label, Attribute<Text> tooltip, SlateIcon icon,
                                       MenuAction action) {
    return put(make_entry(std::move(name), MenuEntryKind::Button, std::move(label), std::move(tooltip), std::move(icon),
                          std::move(action)));
}

MenuEntry& MenuSection::add_toolbar_button(std::string name, Attribute<Text> label, Attribute<Text> tooltip,
                                           SlateIcon icon, MenuAction action) {
    return put(make_entry(std::move(name), MenuEntryKind::ToolBarButton, std::move(label), std::move(tooltip),
                          std::move(icon), std::move(action)));
}

MenuEntry& MenuSection::add_sub_menu(std::string name, Attribute<Text> label, Attribute<Text> tooltip,
                                     MenuBuilder content) {
    // No icon and no action, so a submenu shows as enabled with an empty run.
    MenuEntry entry = make_entry(std::move(name), MenuEntryKind::SubMenu, std::move(label), std::move(tooltip), {}, {});
    entry.submenu = std::move(content);
    return put(std::move(entry));
}

// Its kind, label and action stay at their defaults; the entry itself is never shown, only what
// its builder adds.
MenuEntry& MenuSection::add_dynamic_entry(std::string name, SectionBuilder builder) {
    MenuEntry entry;
    entry.name = std::move(name);
    entry.dynamic = std::move(builder);
    return put(std::move(entry));
}

// Matches the stored name exactly, so a dynamic entry is found by its own name, never by the
// entries it adds when shown.
const MenuEntry* MenuSection::find_entry(const std::string& name) const {
    const auto found =
        std::find_if(entries_.begin(), entries_.end(), [&](const MenuEntry& e) { return e.name == name; });
    return found == entries_.end() ? nullptr : &*found;
}

// Only entries are removed; whether the section itself goes is decided by
// MenuRegistry::unregister_owner.
bool MenuSection::remove_owned(const std::string& owner) {
    std::erase_if(entries_, [&](const MenuEntry& entry) { return entry.owner == owner; });
    return entries_.empty();
}

// The heading applies only when the section is created; an existing section keeps its own.
MenuSection& Menu::find_or_add_section(const std::string& name, const Text& heading) {
    if (MenuSection* found = find_section(name)) return *found;
    return sections_.emplace_back(name, heading, *registry_);
}

MenuSection* Menu::find_section(const std::string& name) {
    const auto found =
        std::find_if(sections_.begin(), sections_.end(), [&](const MenuSection& s) { return s.name() == name; });
    return found == sections_.end() ? nullptr : &*found;
}

// Any name match, case-insensitive, wins over every label match. Example: with entry "Save"
// labelled "Export" before entry "Export", looking up "export" returns the second. Among label
// matches, the first one in order wins.
const ShownEntry* ShownMenu::find_entry(const std::string& name_or_label) const {
    const ShownEntry* by_label = nullptr;
    for (const auto& section : sections) {
        for (const auto& entry : section.entries) {
            if (equals_ignoring_case(entry.name, name_or_label)) return &entry;
            if (by_label == nullptr && equals_ignoring_case(entry.label, name_or_label)) by_label = &entry;
        }
    }
    return by_label;
}

// An empty name is refused, which keeps "" out of the map. menus_ is a std::map, so menu_names
// comes back sorted.
Menu* MenuRegistry::extend_menu(const std::string& name) {
    if (name.empty()) return nullptr;
    auto& menu = menus_[name];
    if (!menu) menu = std::make_unique<Menu>(name, *this);
    return menu.get();
}

Menu* MenuRegistry::find_menu(const std::string& name) {
    const auto found = menus_.find(name);
    return found == menus_.end() ? nullptr : found->second.get();
}

std::vector<std::string> MenuRegistry::menu_names() const {
    std::vector<std::string> names;
    for (const auto& [name, menu] : menus_) names.push_back(name);
    return names;
}

// The previous owner is saved and restored on destruction, so nested scopes unwind back to the
// outer owner.
MenuRegistry::OwnerScope::OwnerScope(MenuRegistry& menus, std::string owner)
    : menus_(menus), previous_(std::exchange(menus.current_owner_, std::move(owner))) {}

MenuRegistry::OwnerScope::~OwnerScope() { menus_.current_owner_ = std::move(previous_); }

void MenuRegistry::unregister_owner(const std::string& owner) {
    // Refusing an empty owner keeps this from sweeping away everything added outside any scope.
    if (owner.empty()) return;
    for (auto& [name, menu] : menus_) {
        // remove_owned runs on every section because it is evaluated first. A section is erased
        // only when it is then empty and was created by this owner. Another owner's section stays
        // even when empty, and this owner's section stays while others' entries remain.
        std::erase_if(menu->sections_, [&](MenuSection& section) {
            const bool empty = section.remove_owned(owner);
            return empty && section.owner() == owner;
        });
    }
}

void MenuRegistry::register_startup_callback(const std::string& owner, std::function<void()> callback) {
    if (!callback) return;
    // Before set_ready the callback is queued; afterwards it runs at once in its owner's scope.
    if (!ready_) {
        waiting_.push_back({owner, std::move(callback)});
        return;
    }
    OwnerScope scope(*this, owner);
    callback();
}

void MenuRegistry::unregister_startup_callback(const std::string& owner) {
    std::erase_if(waiting_, [&](const StartupCallback& waiting) { return waiting.owner == owner; });
}

void MenuRegistry::set_ready() {
    if (ready_) return;
    ready_ = true;
    // A callback may register another one, which then runs at once.
    for (auto& waiting : std::exchange(waiting_, {})) {
        OwnerScope scope(*this, waiting.owner);
        waiting.callback();
    }
}

ShownMenu MenuRegistry::show(const Menu& menu, const MenuContext& context) const {
    ShownMenu shown{menu.name(), {}};
    for (const MenuSection& section : menu.sections()) {
        ShownSection shown_section{section.name(), section.heading().to_string(), {}};
        show_entries(section, context, *this, shown_section.entries);
        // An empty section shows nothing, not even its heading.
        if (!shown_section.entries.empty()) shown.sections.push_back(std::move(shown_section));
    }
    return shown;
}

// A registered menu wins over the dotted form. Otherwise the name splits at its last dot and the
// parent resolves recursively: for "A.B.C" with only "A" registered, "A.B" becomes A's submenu B,
// and C is looked up in that. The entry matches by name or label, as in ShownMenu::find_entry.
std::optional<ShownMenu> MenuRegistry::generate_menu(const std::string& name, const MenuContext& context) {
    if (const Menu* menu = find_menu(name)) return show(*menu, context);
    // A submenu: its parent's name, a dot, then the entry's name.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    const auto parent = generate_menu(name.substr(0, dot), context);
    if (!parent) return std::nullopt;
    const ShownEntry* entry = parent->find_entry(name.substr(dot + 1));
    if (entry == nullptr || entry->kind != MenuEntryKind::SubMenu || !entry->submenu) return std::nullopt;
    // The content menu is built fresh on each call and discarded on return, so whatever the
    // builder adds never persists in the registry.
    Menu content(name, *this);
    entry->submenu(content, context);
    return show(content, context);
}

void print_menu(const ShownMenu& menu, std::ostream& out) {
    out << menu.name << "\n";
    for (const auto& section : menu.sections) {
        // An empty heading falls back to the section's name in brackets, so headingless sections
        // stay distinguishable.
        out << "  " << (section.heading.empty() ? "[" + section.name + "]" : section.heading) << "\n";
        for (const auto& entry : section.entries) {
            out << "    " << entry.name << ": " << entry.label;
            if (entry.kind == MenuEntryKind::SubMenu) out << "  >";
            if (entry.kind == MenuEntryKind::ToolBarButton) out << "  (toolbar)";
            if (!entry.enabled) out << " (disabled)";
            if (entry.icon.is_set()) out << "  {" << entry.icon.style_name << "}";
            out << "\n";
            // The tooltip goes on its own line, indented deeper than the entry, and only when it
            // is non-empty.
            if (!entry.tooltip.empty()) out << "        " << entry.tooltip << "\n";
        }
    }
}

}  // namespace host::ui
