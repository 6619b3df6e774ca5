/*
 * Tests the widget tree and the helpers that draw it and act on it. render_text and render_html
 * draw a tree. click_button, click_tab, click_widget and set_check_box find a widget by label, tab
 * index or id, act on it and return a ClickResult. Attributes are either constants or functions,
 * and the functions are read at each draw or lookup, so tests change captured state between calls
 * and expect the new values. The fixture builds the shared bridge panel from a Bridge it owns.
 */
#include "UiTestFixture.h"

#include "Host/Ui/WidgetRender.h"

#include <gtest/gtest.h>

namespace {

using namespace host::ui;
using host::Text;
using ui_test::Bridge;
using ui_test::make_bridge_panel;

// Declares bridge before panel, so the Bridge exists when make_bridge_panel binds its lambdas to
// it by reference.
class Widgets : public ui_test::UiTest {
protected:
    Bridge bridge;
    WidgetPtr panel = make_bridge_panel(bridge);
};

TEST_F(Widgets, TheTextDrawingEvaluatesEveryAttributeAtEachDraw) {
    // In text drawing, a Dot is shown as (● #hex), boxes in a row are joined by two spaces, a
    // button as [label], a check box as [ ] or [x], and rich text without its markup.
    EXPECT_EQ(render_text(panel),
              "(\u25CF #d7ff10)  Bridge listening on 127.0.0.1:41777\n"
              "[Stop bridge]\n"
              "[ ] Log every bridge request\n"
              "Press Stop bridge to stop.\n");

    // Changing only the captured state, without rebuilding the panel, changes each bound line. The
    // hint is a constant and stays the same.
    bridge.running = false;
    bridge.log_requests = true;
    EXPECT_EQ(render_text(panel),
              "(\u25CF #ff5544)  Bridge stopped\n"
              "[Start bridge]\n"
              "[x] Log every bridge request\n"
              "Press Stop bridge to stop.\n");
}

TEST_F(Widgets, HiddenWidgetsAreNeitherDrawnNorClickable) {
    auto box = std::make_shared<VerticalBox>();
    auto hidden = std::make_shared<Button>();
    hidden->label = Text::from_string("Secret");
    bool shown = false;
    // While visible reads false, the button is left out of both drawings and cannot be found by a
    // click.
    hidden->visible = Attribute<bool>([&] { return shown; });
    int clicks = 0;
    hidden->on_clicked = [&] { ++clicks; };
    box->add(hidden);

    EXPECT_EQ(render_text(box), "");
    EXPECT_EQ(render_html(box).find("Secret"), std::string::npos);
    EXPECT_EQ(click_button(box, "Secret"), ClickResult::NotFound);
    shown = true;
    EXPECT_EQ(render_text(box), "[Secret]\n");
    EXPECT_EQ(click_button(box, "Secret"), ClickResult::Done);
    EXPECT_EQ(clicks, 1);
}

// A capture-less lambda also converts to bool (through a function pointer);
// it must still be taken as a function, or every such attribute reads true.
TEST_F(Widgets, ACapturelessLambdaIsBoundAsAFunction) {
    // A capture-less lambda must bind as a function; a plain value gives an unbound attribute that
    // returns that value.
    const Attribute<bool> never([] { return false; });
    EXPECT_TRUE(never.is_bound());
    EXPECT_FALSE(never.get());
    const Attribute<bool> constant(true);
    EXPECT_FALSE(constant.is_bound());
    EXPECT_TRUE(constant.get());
}

// Checks that a click finds a button by label, preferring an exact match, and that a disabled
// button is not clicked.
TEST_F(Widgets, ClicksFindButtonsByLabelAndRespectTheEnabledState) {
    auto row = std::make_shared<HorizontalBox>();
    int upper = 0, lower = 0;
    bool enabled = false;
    auto bake = std::make_shared<Button>();
    bake->label = Text::from_string("Bake");
    bake->enabled = Attribute<bool>([&] { return enabled; });
    bake->on_clicked = [&] { ++upper; };
    auto exact = std::make_shared<Button>();
    exact->label = Text::from_string("bake");
    exact->on_clicked = [&] { ++lower; };
    row->add(bake).add(exact);

    // A button whose enabled reads false is drawn with a trailing "(disabled)".
    EXPECT_EQ(render_text(row), "[Bake] (disabled)  [bake]\n");
    EXPECT_EQ(click_button(row, "Bake"), ClickResult::Disabled);
    EXPECT_EQ(click_button(row, "bake"), ClickResult::Done);
    // "BAKE" matches neither label exactly, so the first case-insensitive match, the disabled
    // "Bake", is chosen and its handler does not run.
    EXPECT_EQ(click_button(row, "BAKE"), ClickResult::Disabled) << "without an exact match, the first ignoring case";
    enabled = true;
    EXPECT_EQ(click_button(row, "Bake"), ClickResult::Done);
    EXPECT_EQ(click_button(row, "Unbake"), ClickResult::NotFound);
    // upper counts only the click made after enabling, which shows the Disabled result never
    // called on_clicked.
    EXPECT_EQ(upper, 1);
    EXPECT_EQ(lower, 1);
}

TEST_F(Widgets, CheckBoxesChangeOnlyWhenTheirStateDiffers) {
    // set_check_box compares the wanted state with checked. When they are equal it returns
    // Unchanged without calling on_changed.
    EXPECT_EQ(set_check_box(panel, "Log every bridge request", false), ClickResult::Unchanged);
    EXPECT_EQ(set_check_box(panel, "Log every bridge request", true), ClickResult::Done);
    EXPECT_TRUE(bridge.log_requests);
    EXPECT_EQ(set_check_box(panel, "Log every bridge request", true), ClickResult::Unchanged);
    // Label lookup for check boxes considers only check boxes, so a button's label is NotFound.
    EXPECT_EQ(set_check_box(panel, "Stop bridge", true), ClickResult::NotFound) << "a button is no check box";
}

// Tab indices count only Tab-role buttons from 0, and the drawing marks the selected one with *.
TEST_F(Widgets, TabButtonsAreCountedFromZeroAndTheShownOneIsMarked) {
    int page = 0;
    auto tabs = std::make_shared<HorizontalBox>();
    for (int index = 0; index < 3; ++index) {
        auto tab = std::make_shared<Button>();
        tab->role = ButtonRole::Tab;
        tab->label = Text::from_string("Page " + std::to_string(index));
        tab->selected = Attribute<bool>([&page, index] { return page == index; });
        tab->on_clicked = [&page, index] { page = index; };
        tabs->add(tab);
    }
    EXPECT_EQ(render_text(tabs), "[Page 0]*  [Page 1]  [Page 2]\n");
    EXPECT_EQ(click_tab(tabs, 2), ClickResult::Done);
    EXPECT_EQ(render_text(tabs), "[Page 0]  [Page 1]  [Page 2]*\n");
    // With three tab buttons the valid indices are 0 to 2, so 3 is NotFound.
    EXPECT_EQ(click_tab(tabs, 3), ClickResult::NotFound);
}

TEST_F(Widgets, RichTextSplitsIntoStyledRuns) {
    struct Case {
        std::string marked_up;
        std::vector<RichTextRun> runs;
    };
    // Each case pairs markup with its expected (style, text) runs. Text outside a tag has an empty
    // style, and entities are decoded inside runs. A lone "<", an unclosed tag or a tag name with
    // a space stays literal plain text. An empty string gives no runs.
    const Case cases[] = {
        {"plain", {{"", "plain"}}},
        {"<Key>a&lt;b&amp;&quot;c&quot;</>", {{"Key", "a<b&\"c\""}}},
        {"Press <Key>Stop</> now", {{"", "Press "}, {"Key", "Stop"}, {"", " now"}}},
        {"a < b and <Key>c</>", {{"", "a < b and "}, {"Key", "c"}}},
        {"<Key>never closed", {{"", "<Key>never closed"}}},
        {"<bad name>x</>", {{"", "<bad name>x</>"}}},
        {"", {}},
    };
    // The markup is streamed into the message, so a failing case names its input.
    for (const auto& [marked_up, runs] : cases) EXPECT_EQ(parse_rich_text(marked_up), runs) << marked_up;
}

TEST_F(Widgets, StylesFromTheRegistryAreLookedUpAtEveryDraw) {
    const auto green = LinearColor::from_srgb8(0x10, 0x80, 0x20);
    auto set = ui_test::register_test_style(green);
    // The panel's button takes its style from "UiTestStyle" by name, so registering the set now
    // changes the next HTML drawing to the green fill.
    EXPECT_NE(render_html(panel).find("--normal-bg:#108020"), std::string::npos);
    // The Key run in the style set's colour.
    EXPECT_NE(render_html(panel).find("data-style=\"Key\" style=\"color:#d7ff10;font-size:13.3333px;font-weight:bold;"),
              std::string::npos)
        << render_html(panel);

    // Replacing the entry in the registered set shows at the next draw without rebuilding the
    // panel.
    set->set("Button", ui_test::button_style(LinearColor::from_srgb8(0x80, 0x10, 0x20)));
    EXPECT_NE(render_html(panel).find("--normal-bg:#801020"), std::string::npos);
    host::ui::styles().unregister_style_set("UiTestStyle");
    // Once the set is unregistered, the lookup finds no brush and the fill is drawn fully
    // transparent.
    EXPECT_NE(render_html(panel).find("--normal-bg:rgba(0,0,0,0)"), std::string::npos) << "no brush without the set";
}

// Checks that HTML drawing escapes text, tooltips, decoded rich-text runs and button labels, so no
// markup or attribute is injected.
TEST_F(Widgets, TheHtmlDrawingEscapesEveryText) {
    auto box = std::make_shared<VerticalBox>();
    auto text = std::make_shared<TextBlock>();
    text->text = Text::from_string("<script>alert(1)</script>");
    text->tooltip = Text::from_string("\" onmouseover=\"alert(2)");
    auto rich = std::make_shared<RichText>();
    // The entities decode to a literal "<img ...>" run, which must be escaped again when written
    // to HTML.
    rich->text = Text::from_string("<Key>&lt;img src=x&gt;</>");
    auto button = std::make_shared<Button>();
    button->label = Text::from_string("a & b");
    box->add(text).add(rich).add(button);

    const std::string html = render_html(box);
    EXPECT_EQ(html.find("<script"), std::string::npos) << html;
    EXPECT_EQ(html.find("<img"), std::string::npos) << html;
    EXPECT_EQ(html.find("\" onmouseover"), std::string::npos) << html;
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos) << html;
    EXPECT_NE(html.find(">a &amp; b</button>"), std::string::npos) << html;
}

TEST_F(Widgets, TheHtmlDrawingNamesEachControlAndItsState) {
    bridge.log_requests = true;
    const std::string html = render_html(panel);
    // shown_widgets lists the drawn widgets; the first Button and the first CheckBox among them
    // are the panel's toggle and log box.
    const auto shown = shown_widgets(panel);
    const auto button =
        std::find_if(shown.begin(), shown.end(), [](auto& w) { return w->kind() == WidgetKind::Button; });
    const auto check =
        std::find_if(shown.begin(), shown.end(), [](auto& w) { return w->kind() == WidgetKind::CheckBox; });
    ASSERT_NE(button, shown.end());
    ASSERT_NE(check, shown.end());
    // Each control carries its id and kind in data attributes, and a check box also carries its
    // checked state.
    EXPECT_NE(html.find("data-id=\"" + std::to_string((*button)->id()) + "\" data-kind=\"button\""), std::string::npos);
    EXPECT_NE(html.find("data-id=\"" + std::to_string((*check)->id()) + "\" data-kind=\"check\" data-checked=\"1\""),
              std::string::npos);

    // click_widget and set_check_box also accept a widget id instead of a label.
    EXPECT_EQ(click_widget(panel, (*button)->id()), ClickResult::Done);
    EXPECT_FALSE(bridge.running);
    EXPECT_EQ(set_check_box(panel, (*check)->id(), false), ClickResult::Done);
    EXPECT_FALSE(bridge.log_requests);
    // click_widget by id acts only on buttons, so the check box's id is NotFound.
    EXPECT_EQ(click_widget(panel, (*check)->id()), ClickResult::NotFound) << "a check box is no button";
}

TEST_F(Widgets, CompoundWidgetsTickBeforeEachDraw) {
    struct Counter : VerticalBox {
        int ticks = 0;
        // Counts the ticks that reach this nested box through its parent.
        void tick(double) override { ++ticks; }
    };
    auto counter = std::make_shared<Counter>();
    auto outer = std::make_shared<VerticalBox>();
    outer->add(counter);
    // Ticking the outer box passes each tick to its children, so two ticks give a count of 2.
    outer->tick(0.016);
    outer->tick(0.016);
    EXPECT_EQ(counter->ticks, 2);
}

}  // namespace
