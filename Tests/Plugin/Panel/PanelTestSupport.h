#pragma once
// The panel open in its tab in a test editor, drawn as the console draws it.
#include "Support/TempDir.h"
#include "Support/TestEditor.h"

#include "HalvernPanel.h"

#include "Host/Ui/Tabs.h"
#include "Host/Ui/WidgetRender.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace test {

// The console's drawing of a dot in the theme's default colours.
inline constexpr const char* kGoodDot = "(\u25CF #d7ff10)";
inline constexpr const char* kIdleDot = "(\u25CF #5c5c5c)";
inline constexpr const char* kOffDot = "(\u25CF #ff5544)";

inline std::string DotLine(const char* Dot, const std::string& Text) { return std::string(Dot) + "  " + Text; }

// Opens the panel's tab (the toolbar button's and menu entry's way).
inline std::shared_ptr<host::ui::DockTab> OpenPanelTab(TestEditor& Editor) {
    Editor.module().OpenPanel();
    return Editor.editor().tab_manager.find_existing_live_tab(FHalvernBridgeEditorModule::PanelTabId);
}

inline std::shared_ptr<SHalvernPanel> PanelOf(const std::shared_ptr<host::ui::DockTab>& Tab) {
    return std::dynamic_pointer_cast<SHalvernPanel>(Tab->content());
}

// One draw: the tab ticks its panel, then every line is evaluated.
inline std::string Draw(const std::shared_ptr<host::ui::DockTab>& Tab) {
    Tab->tick();
    return host::ui::render_text(Tab->content());
}

// Whether the drawing holds Line as one whole line, indentation aside.
inline ::testing::AssertionResult HasLine(const std::string& Drawing, const std::string& Line) {
    std::size_t Start = 0;
    while (Start <= Drawing.size()) {
        std::size_t End = Drawing.find('\n', Start);
        if (End == std::string::npos) End = Drawing.size();
        std::string_view Current(Drawing.data() + Start, End - Start);
        while (!Current.empty() && Current.front() == ' ') Current.remove_prefix(1);
        if (Current == Line) return ::testing::AssertionSuccess();
        Start = End + 1;
    }
    return ::testing::AssertionFailure() << "no line \"" << Line << "\" in:\n" << Drawing;
}

}  // namespace test
