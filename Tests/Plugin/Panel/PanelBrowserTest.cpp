// The panel in a real browser: headless Chromium looks at the editor's view
// of the Halvern tab, wearing the theme; a click there stops the bridge, and a
// theme the web app posts re-colours the open page.
#include "Plugin/Panel/PanelTestSupport.h"
#include "Support/BrowserDriver.h"

#include "Host/Json/Json.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace test;

std::string Rgb(int R, int G, int B) {
    return "rgb(" + std::to_string(R) + ", " + std::to_string(G) + ", " + std::to_string(B) + ")";
}

// The first border is the panel's background; the first dot the bridge's.
constexpr const char* kBackground = "#view .border";
constexpr const char* kBridgeDot = "#view .dot";
constexpr const char* kToggle = "#view button.button:has-text(\"bridge\")";

std::string ThemeDocument(const std::string& Background, const std::string& Accent) {
    host::Json Tokens = host::Json::object();
    for (const char* Token : {"bg", "surface", "surface-2", "surface-3", "line", "line-2", "fg", "fg-2", "muted",
                              "faint", "accent", "accent-2", "on-accent", "accent-text", "danger", "ok"}) {
        Tokens[Token] = "#445566";
    }
    Tokens["bg"] = Background;
    Tokens["accent"] = Accent;
    Tokens["danger"] = "#ff5544";
    return host::write_json_condensed(host::Json{{"tokens", Tokens}, {"name", "Dawn"}});
}

class PanelBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string Missing = BrowserDriver::missing_tools(); !Missing.empty()) GTEST_SKIP() << Missing;
        Tab = OpenPanelTab(Editor);
        ASSERT_TRUE(Tab);
        ASSERT_TRUE(host::ui::click_tab(Tab->content(), 4) == host::ui::ClickResult::Done);
        ASSERT_TRUE(Editor.editor().html_view.start());
        Driver = std::make_unique<BrowserDriver>(Editor.editor().main_loop);
        ASSERT_TRUE(Driver->started());
    }
    void TearDown() override { Driver.reset(); }

    TempDir Project;
    TestEditor Editor{Project.path()};
    std::shared_ptr<host::ui::DockTab> Tab;
    std::unique_ptr<BrowserDriver> Driver;
};

TEST_F(PanelBrowserTest, ThePanelWearsTheThemeFollowsANewOneAndStopsTheBridge) {
    EXPECT_EQ(Driver->ask({"open", Editor.editor().html_view.address()})["status"], 200);
    // The built-in theme: "bg" 111111, "accent" d7ff10, buttons on "surface-2" in "fg".
    EXPECT_EQ(Driver->ask({"waitCss", kBackground, "background-color", Rgb(0x11, 0x11, 0x11)})["value"],
              Rgb(0x11, 0x11, 0x11));
    EXPECT_EQ(Driver->ask({"css", kBridgeDot, "background-color"})["value"], Rgb(0xd7, 0xff, 0x10));
    EXPECT_EQ(Driver->ask({"css", kToggle, "background-color"})["value"], Rgb(0x1f, 0x1f, 0x1f));
    EXPECT_EQ(Driver->ask({"css", kToggle, "color"})["value"], Rgb(0xe8, 0xe8, 0xe8));
    EXPECT_EQ(Driver->ask({"text", kToggle})["value"], "Stop bridge");

    // The web app posts a theme: the open page takes its colours.
    const auto Reply = Editor.call("POST", "/theme", ThemeDocument("#203040", "#ff8800"));
    ASSERT_TRUE(Reply);
    ASSERT_EQ(Reply->status, 200) << Reply->body;
    EXPECT_EQ(Driver->ask({"waitCss", kBackground, "background-color", Rgb(0x20, 0x30, 0x40)})["value"],
              Rgb(0x20, 0x30, 0x40));
    EXPECT_EQ(Driver->ask({"waitCss", kBridgeDot, "background-color", Rgb(0xff, 0x88, 0x00)})["value"],
              Rgb(0xff, 0x88, 0x00));
    EXPECT_EQ(Driver->ask({"css", kToggle, "background-color"})["value"], Rgb(0x44, 0x55, 0x66));

    // A click on "Stop bridge" in the page stops the bridge in the editor.
    Driver->ask({"click", kToggle});
    EXPECT_TRUE(Driver->serve_until([this] { return !Editor.server().IsRunning(); }));
    Driver->ask({"waitCss", kBridgeDot, "background-color", Rgb(0xff, 0x55, 0x44)});
    EXPECT_EQ(Driver->ask({"text", kToggle})["value"], "Start bridge");
}

}  // namespace
