#pragma once
// What the UI tests share: an editor without a project (its menus, tabs and
// view need none), its console, and a small tree of widgets bound to state the
// test changes.
#include "Host/Editor/Editor.h"
#include "Host/Ui/Widgets.h"
#include "Support/ConsoleOutput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

namespace ui_test {

inline host::EditorOptions editor_options() {
    return host::EditorOptions{.project_dir = std::filesystem::temp_directory_path() / "halvern-ui-tests-no-project",
                               .echo_log = false};
}

// The state a test tab shows and changes, as a module's would be.
struct Bridge {
    bool running = true;
    int port = 41777;
    bool log_requests = false;
    int stops = 0;
};

// A tab's content: a status line (a dot and a text), a button that stops or
// starts the bridge, a check box, and a hint in rich text. Colours come from
// the style set "UiTestStyle" by name, at every draw.
inline host::ui::WidgetPtr make_bridge_panel(Bridge& bridge) {
    using namespace host::ui;
    auto root = std::make_shared<VerticalBox>();

    auto status = std::make_shared<HorizontalBox>();
    auto dot = std::make_shared<Dot>();
    dot->color = Attribute<LinearColor>([&bridge] {
        return bridge.running ? LinearColor::from_srgb8(0xd7, 0xff, 0x10) : LinearColor::from_srgb8(0xff, 0x55, 0x44);
    });
    auto line = std::make_shared<TextBlock>();
    line->text = Attribute<host::Text>([&bridge] {
        return host::Text::from_string(bridge.running ? "Bridge listening on 127.0.0.1:" + std::to_string(bridge.port)
                                                      : "Bridge stopped");
    });
    status->add(dot).add(line);
    root->add(status);

    auto toggle = std::make_shared<Button>();
    toggle->label = Attribute<host::Text>(
        [&bridge] { return host::Text::from_string(bridge.running ? "Stop bridge" : "Start bridge"); });
    toggle->style = style_from<ButtonStyle>("UiTestStyle", "Button");
    toggle->on_clicked = [&bridge] {
        bridge.running = !bridge.running;
        ++bridge.stops;
    };
    root->add(toggle);

    auto log = std::make_shared<CheckBox>();
    log->label = host::Text::from_string("Log every bridge request");
    log->checked = Attribute<bool>([&bridge] { return bridge.log_requests; });
    log->on_changed = [&bridge](bool on) { bridge.log_requests = on; };
    root->add(log);

    auto hint = std::make_shared<RichText>();
    hint->text = host::Text::from_string("Press <Key>Stop bridge</> to stop.");
    hint->style_set = "UiTestStyle";
    root->add(hint);
    return root;
}

// A button style whose normal fill is the given colour.
inline host::ui::ButtonStyle button_style(host::ui::LinearColor normal_fill) {
    using host::ui::Brush;
    host::ui::ButtonStyle style;
    const auto line = host::ui::LinearColor::from_srgb8(0x3a, 0x3a, 0x3a);
    style.normal = Brush::rounded_box(normal_fill, 4, line, 1);
    style.hovered = Brush::rounded_box(host::ui::LinearColor::from_srgb8(0x29, 0x29, 0x29), 4, line, 1);
    style.pressed = Brush::rounded_box(host::ui::LinearColor::from_srgb8(0x18, 0x18, 0x18), 4, line, 1);
    style.disabled = Brush::rounded_box(host::ui::LinearColor::from_srgb8(0x18, 0x18, 0x18), 4, line, 1);
    style.normal_foreground = style.hovered_foreground = style.pressed_foreground =
        host::ui::LinearColor::from_srgb8(0xe8, 0xe8, 0xe8);
    style.disabled_foreground = host::ui::LinearColor::from_srgb8(0x5c, 0x5c, 0x5c);
    style.normal_padding = {10, 4, 10, 5};
    style.pressed_padding = {10, 5, 10, 4};
    return style;
}

// Registers "UiTestStyle" with a button style and a "Key" text style.
inline std::shared_ptr<host::ui::StyleSet> register_test_style(host::ui::LinearColor button_fill) {
    auto set = std::make_shared<host::ui::StyleSet>("UiTestStyle");
    set->set("Button", button_style(button_fill));
    set->set("Key", host::ui::TextBlockStyle{{"Bold", 10}, host::ui::LinearColor::from_srgb8(0xd7, 0xff, 0x10)});
    host::ui::styles().register_style_set(set);
    return set;
}

class UiTest : public ::testing::Test {
protected:
    host::Editor editor{editor_options()};
};

}  // namespace ui_test
