/*
 * Checks the editor's menu registry. Menus are extended by dotted names with sections and entries,
 * and generate_menu builds a menu's current form each time it is asked. It runs submenu and
 * dynamic-entry builders and evaluates each action's enabled check at that moment. The fixture's
 * running, linked and chosen are the state those builders and actions read and write, so tests
 * change them between generations. The menu console command lists a menu or chooses an entry in
 * it; other tests cover owners, startup callbacks, the content browser's context and replacing
 * entries by name.
 */
#include "UiTestFixture.h"

#include "Host/Ui/Menus.h"

#include <gtest/gtest.h>

namespace {

using namespace host::ui;
using host::Text;

Text text(const std::string& value) { return Text::from_string(value); }

class Menus : public ui_test::UiTest {
protected:
    MenuRegistry& menus = editor.menus;
    bool running = false;
    bool linked = false;
    std::vector<std::string> chosen;

    // A Tools section with a submenu whose content is built as it opens: a
    // dynamic entry whose label follows the state, and an entry enabled only
    // while something is linked.
    void register_tools_menu() {
        // Registrations made while this scope lives belong to TestModule, so unregister_owner can
        // later remove them.
        MenuRegistry::OwnerScope owner(menus, "TestModule");
        MenuSection& section =
            menus.extend_menu("LevelEditor.MainMenu.Tools")->find_or_add_section("TestBridge", text("Test Bridge"));
        // The builder lambda runs on each generation of the submenu, not now.
        section.add_sub_menu(
            "TestBridgeMenu", text("Test Bridge"), text("The bridge's commands"),
            [this](Menu& menu, const MenuContext&) {
                MenuSection& bridge = menu.find_or_add_section("Bridge");
                // The dynamic entry's label reads running when the menu is built, not when it is
                // registered.
                bridge.add_dynamic_entry("Status", [this](MenuSection& status, const MenuContext&) {
                    status.add_menu_entry(
                        "Toggle", text(running ? "Stop bridge (listening on 127.0.0.1:41777)" : "Start bridge"),
                        text("Toggles the bridge"), {}, MenuAction::simple([this] { running = !running; }));
                });
                // The second lambda of MenuAction::simple is the enabled check, so Unlink is
                // enabled only while linked is true.
                bridge.add_menu_entry(
                    "Unlink", text("Unlink"), text("Ends the link"), {},
                    MenuAction::simple([this] { chosen.push_back("Unlink"); }, [this] { return linked; }));
            });
    }
};

TEST_F(Menus, ASubmenuIsBuiltEachTimeItOpensWithItsEntriesEvaluated) {
    register_tools_menu();
    // Built before any change: running is false, so the label is Start bridge, and linked is
    // false, so Unlink is disabled.
    const auto closed = menus.generate_menu("LevelEditor.MainMenu.Tools.TestBridgeMenu");
    ASSERT_TRUE(closed);
    ASSERT_EQ(closed->sections.size(), 1u);
    ASSERT_EQ(closed->sections[0].entries.size(), 2u);
    EXPECT_EQ(closed->sections[0].entries[0].label, "Start bridge");
    EXPECT_FALSE(closed->sections[0].entries[1].enabled);

    // Running the first entry flips running, so a fresh generation must show the Stop label and
    // Unlink enabled.
    closed->sections[0].entries[0].run();
    linked = true;
    const auto open = menus.generate_menu("LevelEditor.MainMenu.Tools.TestBridgeMenu");
    EXPECT_EQ(open->sections[0].entries[0].label, "Stop bridge (listening on 127.0.0.1:41777)");
    EXPECT_TRUE(open->sections[0].entries[1].enabled);
    // Both an unknown submenu and an unknown menu give null.
    EXPECT_FALSE(menus.generate_menu("LevelEditor.MainMenu.Tools.NoSuchMenu"));
    EXPECT_FALSE(menus.generate_menu("NoSuchMenu"));
}

TEST_F(Menus, TheConsoleShowsAMenuAsItOpensAndChoosesItsEntries) {
    register_tools_menu();
    // A section shows its label when it has one and its name in brackets otherwise. A submenu ends
    // in >, disabled entries read (disabled), and each tooltip follows on its own line.
    EXPECT_EQ(test::console_output("menu LevelEditor.MainMenu.Tools"),
              "LevelEditor.MainMenu.Tools\n"
              "  Test Bridge\n"
              "    TestBridgeMenu: Test Bridge  >\n"
              "        The bridge's commands\n");
    EXPECT_EQ(test::console_output("menu LevelEditor.MainMenu.Tools.TestBridgeMenu"),
              "LevelEditor.MainMenu.Tools.TestBridgeMenu\n"
              "  [Bridge]\n"
              "    Toggle: Start bridge\n"
              "        Toggles the bridge\n"
              "    Unlink: Unlink (disabled)\n"
              "        Ends the link\n");
    EXPECT_EQ(test::console_output("menu LevelEditor.MainMenu.Tools TestBridgeMenu"),
              test::console_output("menu LevelEditor.MainMenu.Tools.TestBridgeMenu"))
        << "choosing a submenu opens it";

    // Choosing prints the label as built now. Choosing the disabled Unlink prints a refusal and
    // runs nothing, so chosen stays empty.
    EXPECT_EQ(test::console_output("menu LevelEditor.MainMenu.Tools.TestBridgeMenu Toggle"), "Chose Start bridge\n");
    EXPECT_TRUE(running);
    EXPECT_EQ(test::console_output("menu LevelEditor.MainMenu.Tools.TestBridgeMenu Unlink"), "Unlink is disabled\n");
    EXPECT_TRUE(chosen.empty());
    // A quoted argument keeps its spaces together; running is true here, so the Stop label is the
    // current one to match.
    EXPECT_EQ(test::console_output(
                  "menu LevelEditor.MainMenu.Tools.TestBridgeMenu \"stop bridge (listening on 127.0.0.1:41777)\""),
              "Chose Stop bridge (listening on 127.0.0.1:41777)\n")
        << "an entry by its label, without regard to case";
    EXPECT_FALSE(running);
    EXPECT_EQ(test::console_output("menu LevelEditor.MainMenu.Tools.TestBridgeMenu Nothing"),
              "No entry Nothing in LevelEditor.MainMenu.Tools.TestBridgeMenu\n");
    EXPECT_EQ(test::console_output("menu Nowhere"), "No menu named Nowhere\n");
}

TEST_F(Menus, UnregisteringAnOwnerRemovesItsEntriesAndItsEmptySections) {
    const SlateIcon icon{"TestStyle", "Test.Icon", "Test.Icon.Small"};
    {
        // Another owner adds a button to Shared first, so Shared comes first in the listing and
        // survives the unregistering.
        MenuRegistry::OwnerScope owner(menus, "Other");
        menus.extend_menu("LevelEditor.LevelEditorToolBar.User")
            ->find_or_add_section("Shared")
            .add_toolbar_button("OtherButton", text("Other"), text("Another module's"), {}, {});
    }
    {
        MenuRegistry::OwnerScope owner(menus, "TestModule");
        Menu* toolbar = menus.extend_menu("LevelEditor.LevelEditorToolBar.User");
        toolbar->find_or_add_section("Test").add_toolbar_button("TestPanel", text("Test"), text("Open the panel"), icon,
                                                                MenuAction::simple([] {}));
        toolbar->find_or_add_section("Shared").add_toolbar_button("TestToo", text("Too"), text("Shared"), {}, {});
    }
    // Toolbar buttons are marked (toolbar), and one with an icon shows the icon's style name in
    // braces. Entries keep the order they were added in, across owners.
    EXPECT_EQ(test::console_output("menu LevelEditor.LevelEditorToolBar.User"),
              "LevelEditor.LevelEditorToolBar.User\n"
              "  [Shared]\n"
              "    OtherButton: Other  (toolbar)\n"
              "        Another module's\n"
              "    TestToo: Too  (toolbar)\n"
              "        Shared\n"
              "  [Test]\n"
              "    TestPanel: Test  (toolbar)  {Test.Icon}\n"
              "        Open the panel\n");

    // Removing TestModule takes its entries from both sections; Test, left empty, goes away, while
    // Shared keeps OtherButton.
    menus.unregister_owner("TestModule");
    const auto shown = menus.generate_menu("LevelEditor.LevelEditorToolBar.User");
    ASSERT_EQ(shown->sections.size(), 1u);
    EXPECT_EQ(shown->sections[0].name, "Shared");
    ASSERT_EQ(shown->sections[0].entries.size(), 1u);
    EXPECT_EQ(shown->sections[0].entries[0].name, "OtherButton");
}

TEST_F(Menus, StartupCallbacksRunOnceTheMenusAreReadyUnderTheirOwner) {
    ASSERT_FALSE(menus.is_ready()) << "an editor without modules loaded has no menus yet";
    std::vector<std::string> owners;
    // Registered before the menus are ready, so the callback waits; current_owner inside it is the
    // callback's name.
    menus.register_startup_callback("First", [&] { owners.push_back(menus.current_owner()); });
    menus.register_startup_callback("Withdrawn", [&] { owners.push_back("Withdrawn"); });
    // A callback withdrawn before the menus are ready never runs.
    menus.unregister_startup_callback("Withdrawn");
    EXPECT_TRUE(owners.empty());

    // Loading modules readies the menus and runs the waiting callbacks.
    editor.load_modules();
    EXPECT_TRUE(menus.is_ready());
    // Registered once the menus are ready, Late runs at once.
    menus.register_startup_callback("Late", [&] { owners.push_back(menus.current_owner()); });
    EXPECT_EQ(owners, (std::vector<std::string>{"First", "Late"}));
    // Outside a callback no owner is set.
    EXPECT_EQ(menus.current_owner(), "");
}

TEST_F(Menus, AContextMenuCarriesTheContentBrowsersSelection) {
    std::vector<std::vector<std::string>> sent;
    int without_context = 0;
    MenuAction send;
    // The action counts calls that have no content browser context and keeps each selection it
    // gets.
    send.execute = [&](const MenuContext& context) {
        if (!context.content_browser) {
            ++without_context;
            return;
        }
        sent.push_back(context.content_browser->selected_objects);
    };
    menus.extend_menu("ContentBrowser.AssetContextMenu.AnimSequence")
        ->find_or_add_section("Test", text("Test"))
        .add_menu_entry("SendTest", text("Send"), text("Sends the selection"), {}, send);
    // The console command fills the context from the world's content browser, whose selected paths
    // arrive as selected_objects.
    editor.world.content_browser.selected_paths = {"/Game/A/Walk.Walk", "/Game/A/Run.Run"};

    EXPECT_EQ(test::console_output("menu ContentBrowser.AssetContextMenu.AnimSequence SendTest"), "Chose Send\n");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (std::vector<std::string>{"/Game/A/Walk.Walk", "/Game/A/Run.Run"}));

    // Opened with no context (as a main menu would be), the action gets none.
    menus.generate_menu("ContentBrowser.AssetContextMenu.AnimSequence")->sections[0].entries[0].run();
    EXPECT_EQ(without_context, 1);
}

TEST_F(Menus, AnEntryOfAnExistingNameIsReplacedWhereItStands) {
    MenuSection& section = menus.extend_menu("Test.Menu")->find_or_add_section("S");
    section.add_menu_entry("A", text("A"), {}, {}, {});
    section.add_menu_entry("B", text("B"), {}, {}, {});
    // Adding A again replaces the first A in its own slot, so the order stays A then B and the
    // count stays two.
    section.add_menu_entry("A", text("A again"), {}, {}, {});
    const auto shown = menus.generate_menu("Test.Menu");
    ASSERT_EQ(shown->sections[0].entries.size(), 2u);
    EXPECT_EQ(shown->sections[0].entries[0].label, "A again");
    EXPECT_EQ(shown->sections[0].entries[1].label, "B");
}

}  // namespace
