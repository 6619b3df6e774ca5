/*
 * Five console commands are bound to one shared UiCommands object, which reaches the menus, tabs,
 * editor view and platform through the references in UiServices. menu and tab drive the menu
 * registry and the tab manager directly. panel acts on the current tab: it ticks the tab first,
 * then renders it as text or clicks and toggles its widgets by label. Every failure is written to
 * the command's stream as a line of text.
 */
#include "Host/Ui/UiConsole.h"

#include "Host/Core/Strings.h"
#include "Host/Ui/WidgetRender.h"

#include <charconv>
#include <memory>

namespace host::ui {
namespace {

using Args = std::vector<std::string>;

// Menus whose names start with this prefix get the Content Browser selection in their context.
constexpr std::string_view kContentBrowserMenus = "ContentBrowser.AssetContextMenu.";

// Rejoins the words of a label or entry name with single spaces: {"Save","All"} gives "Save All".
std::string join_words(Args::const_iterator first, Args::const_iterator last) {
    std::string joined;
    for (auto word = first; word != last; ++word) {
        if (!joined.empty()) joined += ' ';
        joined += *word;
    }
    return joined;
}

class UiCommands {
public:
    explicit UiCommands(UiServices services) : s_(std::move(services)) {}

    void menu(const Args& args, std::ostream& out) {
        // With no arguments, every menu name is listed.
        if (args.empty()) return list_menus(out);
        // The context is built before the menu is generated so that Content Browser menus see the
        // current selection.
        const MenuContext context = context_for(args[0]);
        const auto shown = s_.menus.generate_menu(args[0], context);
        if (!shown) {
            out << "No menu named " << args[0] << "\n";
            return;
        }
        // With only a name, the menu is printed; any further words form a single entry name.
        if (args.size() == 1) return print_menu(*shown, out);
        choose(*shown, join_words(args.begin() + 1, args.end()), context, out);
    }

    void tab(const Args& args, std::ostream& out) {
        if (args.empty()) return list_tabs(out);
        // Invoking a tab that is already open brings it to the front rather than opening a second
        // copy.
        const auto opened = s_.tabs.try_invoke_tab(args[0]);
        if (!opened) {
            out << "No tab named " << args[0] << "\n";
            return;
        }
        out << "Opened tab " << opened->label().to_string() << " (" << opened->id() << ")\n";
    }

    void panel(const Args& args, std::ostream& out) {
        const auto current = s_.tabs.current_tab();
        if (!current) {
            out << "No tab is open; open one with: tab NAME\n";
            return;
        }
        // The tab is ticked before printing or clicking so that content which updates on tick is
        // current.
        current->tick();
        if (args.empty()) return print_tab(*current, out);
        const std::string& action = args[0];
        // panel tab takes exactly one number, while panel click takes all remaining words as the
        // label.
        if (action == "tab" && args.size() == 2) return switch_tab(*current, args[1], out);
        if (action == "click" && args.size() >= 2) {
            const std::string label = join_words(args.begin() + 1, args.end());
            return report(click_button(current->content(), label), "button", label, out);
        }
        // The last word must be on or off, and the words between form the label: "panel check Show
        // Grid on" sets Show Grid.
        if (action == "check" && args.size() >= 3 && (args.back() == "on" || args.back() == "off")) {
            const std::string label = join_words(args.begin() + 1, args.end() - 1);
            return report(set_check_box(current->content(), label, args.back() == "on"), "check box", label, out);
        }
        out << "Usage: panel | panel tab N | panel click LABEL | panel check LABEL on|off\n";
    }

    // The address goes to this console's output only: it holds the token,
    // which must never reach the log file.
    void ui(const Args&, std::ostream& out) {
        // start() is called on every ui command, and the address is printed only when it succeeds.
        if (!s_.view.start()) {
            out << "The editor view could not start; see the log.\n";
            return;
        }
        out << "Editor view: " << s_.view.address() << "\n";
    }

    void clipboard(const Args&, std::ostream& out) {
        const std::string& text = s_.platform.clipboard();
        if (text.empty()) {
            out << "The clipboard is empty.\n";
            return;
        }
        // A line feed is added only when the text lacks one, so the output always ends with
        // exactly one.
        out << text << (text.back() == '\n' ? "" : "\n");
    }

private:
    MenuContext context_for(const std::string& menu) const {
        MenuContext context;
        // Other menus, or a missing selection callback, get an empty context.
        if (menu.starts_with(kContentBrowserMenus) && s_.browser_selection) {
            context.content_browser = ContentBrowserMenuContext{s_.browser_selection()};
        }
        return context;
    }

    void choose(const ShownMenu& shown, const std::string& entry_name, const MenuContext& context, std::ostream& out) {
        const ShownEntry* entry = shown.find_entry(entry_name);
        if (entry == nullptr) {
            out << "No entry " << entry_name << " in " << shown.name << "\n";
            return;
        }
        // Disabled entries are reported and not run.
        if (!entry->enabled) {
            out << entry->label << " is disabled\n";
            return;
        }
        if (entry->kind == MenuEntryKind::SubMenu) {
            // A submenu is not run. Its own menu, named parent.entry, is generated with the same
            // context and printed; nothing is printed if it cannot be generated.
            if (const auto sub = s_.menus.generate_menu(shown.name + "." + entry->name, context)) print_menu(*sub, out);
            return;
        }
        out << "Chose " << entry->label << "\n";
        // Entries without an action are still reported as chosen.
        if (entry->run) entry->run();
    }

    void list_menus(std::ostream& out) const {
        for (const auto& name : s_.menus.menu_names()) out << "  " << name << "\n";
    }

    void list_tabs(std::ostream& out) const {
        for (const auto& spawner : s_.tabs.spawners()) {
            out << "  " << spawner->tab_id << ": " << spawner->display_name.to_string()
                << (s_.tabs.find_existing_live_tab(spawner->tab_id) ? " (open)" : "") << "\n";
        }
    }

    static void print_tab(const DockTab& tab, std::ostream& out) {
        out << tab.label().to_string() << " (" << tab.id() << ")\n" << render_text(tab.content());
    }

    static void switch_tab(DockTab& tab, const std::string& number, std::ostream& out) {
        std::size_t index = 0;
        // from_chars rejects signs and non-digits, and end must reach the end of the string, so
        // "2x" is refused.
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), index);
        if (error != std::errc() || end != number.data() + number.size()) {
            out << "Usage: panel tab N (N from 0)\n";
            return;
        }
        // Any result other than Done is reported as there being no such tab.
        if (click_tab(tab.content(), index) != ClickResult::Done) {
            out << "No tab " << number << " on " << tab.label().to_string() << "\n";
            return;
        }
        // The tab is ticked again after switching so the printed tree shows the newly selected
        // tab.
        tab.tick();
        print_tab(tab, out);
    }

    static void report(ClickResult result, const char* what, const std::string& label, std::ostream& out) {
        switch (result) {
            case ClickResult::Done: out << "Clicked " << label << "\n"; return;
            // Unchanged means the widget was already in the requested state.
            case ClickResult::Unchanged: out << label << " is already so\n"; return;
            case ClickResult::Disabled: out << label << " is disabled\n"; return;
            case ClickResult::NotFound: out << "No " << what << " " << label << " on this tab\n"; return;
        }
    }

    UiServices s_;
};

}  // namespace

void register_console_commands(ConsoleManager& console, UiServices services) {
    // Shared ownership keeps the commands alive as long as any registered handler holds them.
    auto commands = std::make_shared<UiCommands>(std::move(services));
    // bind turns a member function into a handler that captures the shared pointer and the member
    // pointer.
    const auto bind = [commands](void (UiCommands::*member)(const Args&, std::ostream&)) {
        return [commands, member](const Args& args, std::ostream& out) { ((*commands).*member)(args, out); };
    };
    console.register_command("menu", "Show a menu as it opens, or choose its entry: menu [NAME [ENTRY]]",
                             bind(&UiCommands::menu));
    console.register_command("tab", "Open a tab (or list them): tab [NAME]", bind(&UiCommands::tab));
    console.register_command("panel",
                             "Show the current tab, or act on it: panel [tab N | click LABEL | check LABEL on|off]",
                             bind(&UiCommands::panel));
    console.register_command("ui", "Print the address of the editor's view for a browser", bind(&UiCommands::ui));
    console.register_command("clipboard", "Show what the clipboard holds", bind(&UiCommands::clipboard));
}

}  // namespace host::ui
