/*
 * Tests for the editor's tab manager and the console commands that drive tabs. The fixture
 * registers one nomad tab spawner, "TestPanel", whose content is the bridge panel bound to the
 * fixture's own Bridge, and it counts how often that spawner runs. Each test opens tabs either
 * through try_invoke_tab or through the "tab", "panel", "menu" and "clipboard" commands, then
 * compares the printed text. Every expected string is matched exactly, so its spacing and trailing
 * newlines are part of the contract.
 */
#include "UiTestFixture.h"

#include "Host/Core/Log.h"
#include "Host/Ui/Tabs.h"

#include <gtest/gtest.h>

namespace {

using namespace host::ui;
using host::Text;
using ui_test::Bridge;

// Runs SetUp before each test, so each test starts with a freshly registered spawner and spawned
// at zero.
class Tabs : public ui_test::UiTest {
protected:
    void SetUp() override {
        // The spawner lambda captures this, so each call increments spawned and builds a new
        // DockTab whose widgets read and change this fixture's bridge.
        TabSpawnerEntry* spawner = tabs.register_nomad_tab_spawner("TestPanel", [this](const SpawnTabArgs&) {
            ++spawned;
            return std::make_shared<DockTab>(ui_test::make_bridge_panel(bridge));
        });
        // A null spawner stops the test here, because the setters below are called through it.
        ASSERT_NE(spawner, nullptr);
        // The display name becomes the tab label, the menu text and the console listing. The
        // icon's second name is shown in the Window menu as {Test.Icon}.
        spawner->set_display_name(Text("Test", "PanelTitle", "Test Panel"))
            .set_tooltip_text(Text("Test", "PanelTip", "The test's panel"))
            .set_icon({"TestStyle", "Test.Icon", "Test.Icon.Small"});
    }

    // Refers into the editor owned by the UiTest base, which is constructed before this member is
    // bound.
    TabManager& tabs = editor.tab_manager;
    Bridge bridge;
    int spawned = 0;
};

// Checks that invoking a tab id spawns the tab once and later only brings the existing tab to the
// front.
TEST_F(Tabs, InvokingOpensATabOnceAndThenBringsItToTheFront) {
    // A second spawner under an id already taken is refused with nullptr, so the null-returning
    // lambda is never used.
    EXPECT_EQ(tabs.register_nomad_tab_spawner("TestPanel", [](const SpawnTabArgs&) { return nullptr; }), nullptr)
        << "one spawner per tab id";
    const auto first = tabs.try_invoke_tab("TestPanel");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->label().to_string(), "Test Panel");
    // Opening the Output Log puts it at the front of open_tabs, but the current tab stays the test
    // panel.
    tabs.try_invoke_tab(kOutputLogTab);
    EXPECT_EQ(tabs.open_tabs().front()->id(), kOutputLogTab);
    EXPECT_EQ(tabs.current_tab(), first) << "the Output Log is never the current tab";

    // Invoking the same id again returns the same tab object and does not call the spawner, so
    // spawned stays at 1.
    EXPECT_EQ(tabs.try_invoke_tab("TestPanel"), first);
    EXPECT_EQ(tabs.open_tabs().front(), first);
    EXPECT_EQ(spawned, 1);
    // An id with no spawner yields nullptr rather than an empty tab.
    EXPECT_EQ(tabs.try_invoke_tab("NoSuchTab"), nullptr);
}

TEST_F(Tabs, UnregisteringTheSpawnerClosesItsTab) {
    tabs.try_invoke_tab("TestPanel");
    // Unregistering closes the live tab and clears the current tab. A second call returns false
    // because nothing is registered under the id.
    EXPECT_TRUE(tabs.unregister_nomad_tab_spawner("TestPanel"));
    EXPECT_EQ(tabs.find_existing_live_tab("TestPanel"), nullptr);
    EXPECT_EQ(tabs.current_tab(), nullptr);
    EXPECT_FALSE(tabs.unregister_nomad_tab_spawner("TestPanel"));
    EXPECT_EQ(test::console_output("panel"), "No tab is open; open one with: tab NAME\n");
}

TEST_F(Tabs, TheWindowMenuListsTheSpawnersByGroupAndOpensThem) {
    // The Window menu groups entries: TestPanel falls under Tools with its icon and tooltip, and
    // the Output Log under Log.
    EXPECT_EQ(test::console_output("menu LevelEditor.MainMenu.Window"),
              "LevelEditor.MainMenu.Window\n"
              "  Tools\n"
              "    TestPanel: Test Panel  {Test.Icon}\n"
              "        The test's panel\n"
              "  Log\n"
              "    OutputLog: Output Log\n"
              "        Open the Output Log tab\n");
    // Passing an entry id after the menu name chooses it, which opens the tab.
    EXPECT_EQ(test::console_output("menu LevelEditor.MainMenu.Window TestPanel"), "Chose Test Panel\n");
    EXPECT_NE(tabs.find_existing_live_tab("TestPanel"), nullptr);
}

TEST_F(Tabs, TheConsoleOpensATabAndDrawsAndDrivesTheCurrentOne) {
    // With no argument, "tab" lists each registered spawner as "id: display name".
    EXPECT_EQ(test::console_output("tab"), "  OutputLog: Output Log\n  TestPanel: Test Panel\n");
    EXPECT_EQ(test::console_output("tab TestPanel"), "Opened tab Test Panel (TestPanel)\n");
    EXPECT_EQ(test::console_output("tab Nowhere"), "No tab named Nowhere\n");
    // "panel" prints the current tab as "label (id)", followed by its content drawn as text.
    EXPECT_EQ(test::console_output("panel"),
              "Test Panel (TestPanel)\n"
              "(\u25CF #d7ff10)  Bridge listening on 127.0.0.1:41777\n"
              "[Stop bridge]\n"
              "[ ] Log every bridge request\n"
              "Press Stop bridge to stop.\n");

    // The click toggles bridge.running, so the button's label becomes "Start bridge" and the
    // repeated click below finds no button with the old label.
    EXPECT_EQ(test::console_output("panel click Stop bridge"), "Clicked Stop bridge\n");
    EXPECT_FALSE(bridge.running);
    EXPECT_EQ(test::console_output("panel click Stop bridge"), "No button Stop bridge on this tab\n");
    // The label may be unquoted or quoted. When the box already holds the requested state, the
    // command reports it and changes nothing.
    EXPECT_EQ(test::console_output("panel check Log every bridge request on"), "Clicked Log every bridge request\n");
    EXPECT_TRUE(bridge.log_requests);
    EXPECT_EQ(test::console_output("panel check \"Log every bridge request\" on"),
              "Log every bridge request is already so\n");
    // Only "on" and "off" are accepted, so "maybe" prints the usage line.
    EXPECT_EQ(test::console_output("panel check Log every bridge request maybe"),
              "Usage: panel | panel tab N | panel click LABEL | panel check LABEL on|off\n");
    // "panel tab N" counts only buttons with the Tab role, and the bridge panel has none.
    EXPECT_EQ(test::console_output("panel tab 0"), "No tab 0 on Test Panel\n") << "the test panel has no tab buttons";

    test::console_output("tab OutputLog");
    // The length 23 is that of "Test Panel (TestPanel)\n": 10 + 1 + 11 + 1. Opening the Output Log
    // leaves the current tab unchanged.
    EXPECT_EQ(test::console_output("panel").substr(0, 23), "Test Panel (TestPanel)\n")
        << "the Output Log is not the panel";
}

TEST_F(Tabs, PanelTabClicksTheNthTabButton) {
    int page = 0;
    // The spawner and the button lambdas capture the test's local page by reference, so clicking a
    // tab changes page and the next draw reads it.
    tabs.register_nomad_tab_spawner("Paged", [&page](const SpawnTabArgs&) {
        auto root = std::make_shared<VerticalBox>();
        auto row = std::make_shared<HorizontalBox>();
        for (int index = 0; index < 2; ++index) {
            auto tab = std::make_shared<Button>();
            tab->role = ButtonRole::Tab;
            tab->label = Text::from_string(index == 0 ? "First" : "Second");
            // Selection is re-evaluated at each draw, so only the button whose index equals page
            // is marked with *.
            tab->selected = Attribute<bool>([&page, index] { return page == index; });
            tab->on_clicked = [&page, index] { page = index; };
            row->add(tab);
        }
        auto body = std::make_shared<TextBlock>();
        body->text = Attribute<Text>([&page] { return Text::from_string("Page " + std::to_string(page)); });
        root->add(row).add(body);
        return std::make_shared<DockTab>(root);
    });
    test::console_output("tab Paged");
    // Clicking index 1 sets page to 1, so the redraw marks [Second] and the body reads "Page 1".
    EXPECT_EQ(test::console_output("panel tab 1"), "Paged (Paged)\n[First]  [Second]*\nPage 1\n");
    EXPECT_EQ(page, 1);
    // Only indices 0 and 1 exist, so 2 is reported as missing; text that is not a number gets the
    // usage line.
    EXPECT_EQ(test::console_output("panel tab 2"), "No tab 2 on Paged\n");
    EXPECT_EQ(test::console_output("panel tab x"), "Usage: panel tab N (N from 0)\n");
}

TEST_F(Tabs, TheOutputLogTabShowsTheLogsLatestLines) {
    const host::LogCategory category{"LogUiTest"};
    host::log(category, host::Verbosity::Warning, "something to see");
    const auto tab = tabs.try_invoke_tab(kOutputLogTab);
    ASSERT_NE(tab, nullptr);
    // The Output Log tab's content is expected to be a TextBlock whose text is an attribute read
    // at get().
    const auto& text = static_cast<const TextBlock&>(*tab->content()).text;
    // A warning is drawn as "category: Warning: message".
    EXPECT_NE(text.get().to_string().find("LogUiTest: Warning: something to see"), std::string::npos);

    for (std::size_t line = 0; line < OutputLog::kMaxLines + 10; ++line) {
        host::logf(category, host::Verbosity::Log, "line %zu", line);
    }
    const auto& kept = editor.output_log.lines();
    EXPECT_EQ(kept.size(), OutputLog::kMaxLines);
    // At Log verbosity no verbosity word appears between the category and the message.
    EXPECT_EQ(kept.back(), "LogUiTest: line " + std::to_string(OutputLog::kMaxLines + 9));
    EXPECT_EQ(kept.front(), "LogUiTest: line 10");
}

TEST_F(Tabs, TheClipboardCommandShowsWhatTheClipboardHolds) {
    // The command prints a fixed sentence when the clipboard holds nothing, and otherwise prints
    // its contents followed by a newline.
    EXPECT_EQ(test::console_output("clipboard"), "The clipboard is empty.\n");
    editor.platform.clipboard_copy("Halvern Bridge 1.2.0\nBridge: listening");
    EXPECT_EQ(test::console_output("clipboard"), "Halvern Bridge 1.2.0\nBridge: listening\n");
}

}  // namespace
