// The editor view in a real browser: headless Chromium, driven by
// Tests/Tools/browser-driver.mjs under Node (Support/BrowserDriver), looks at
// a tab of the test's own widgets while the test serves the editor's loop.
#include "UiTestFixture.h"

#include "Support/BrowserDriver.h"

#include "Host/Json/Json.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace host::ui;
using ui_test::Bridge;

// Builds the text that computed CSS colours take, such as rgb(16, 128, 32), to compare with the
// browser's answers.
std::string rgb(int r, int g, int b) {
    return "rgb(" + std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b) + ")";
}

class BrowserView : public ui_test::UiTest {
protected:
    void SetUp() override {
        // When the browser tools are not installed, the test is skipped with the driver's list of
        // what is absent, rather than failing.
        if (const std::string missing = test::BrowserDriver::missing_tools(); !missing.empty()) GTEST_SKIP() << missing;
        // The test style's button colour is the one the page is expected to show first.
        style_ = ui_test::register_test_style(LinearColor::from_srgb8(0x10, 0x80, 0x20));
        editor.tab_manager.register_nomad_tab_spawner("TestPanel", [this](const SpawnTabArgs&) {
            return std::make_shared<DockTab>(ui_test::make_bridge_panel(bridge_));
        });
        editor.tab_manager.try_invoke_tab("TestPanel");
        ASSERT_TRUE(editor.html_view.start());
        // The driver takes the editor's main loop, so waiting on the browser can keep serving the
        // page's requests to the editor.
        driver_ = std::make_unique<test::BrowserDriver>(editor.main_loop);
        ASSERT_TRUE(driver_->started());
    }

    // Runs the editor's loop until done returns true; the tests expect true back.
    bool serve_until(const std::function<bool()>& done) { return driver_->serve_until(done); }
    // Sends one JSON command to the driver and returns its JSON answer, whose status or value
    // field the tests read.
    host::Json ask(const host::Json& command) { return driver_->ask(command); }

    Bridge bridge_;
    std::shared_ptr<StyleSet> style_;
    std::unique_ptr<test::BrowserDriver> driver_;
};

// Selectors inside the view's root: the bridge panel's toggle button, its check box, and the text
// run drawn with the Key style.
const char* const kToggle = "#view button.button";
const char* const kCheck = "#view button.check";
const char* const kKeyRun = "#view [data-style=Key]";

TEST_F(BrowserView, ThePageWearsTheStylesAndItsClicksRunInTheEditor) {
    // waitCss waits until the property reaches the given value and returns it, so the later plain
    // css reads see a drawn page.
    EXPECT_EQ(ask({"open", editor.html_view.address()})["status"], 200);
    EXPECT_EQ(ask({"waitCss", kToggle, "background-color", rgb(0x10, 0x80, 0x20)})["value"], rgb(0x10, 0x80, 0x20));
    EXPECT_EQ(ask({"css", kToggle, "color"})["value"], rgb(0xe8, 0xe8, 0xe8));
    EXPECT_EQ(ask({"css", kKeyRun, "color"})["value"], rgb(0xd7, 0xff, 0x10));
    EXPECT_EQ(ask({"css", "#view .dot", "background-color"})["value"], rgb(0xd7, 0xff, 0x10));
    EXPECT_EQ(ask({"text", kToggle})["value"], "Stop bridge");

    // Playwright's click ends when the page has the event; the page's request
    // to the editor may still be on its way.
    ask({"click", kToggle});
    EXPECT_TRUE(serve_until([this] { return bridge_.stops == 1; }));
    EXPECT_FALSE(bridge_.running);
    // The page follows the editor: the dot turns and the button reads anew.
    ask({"waitCss", "#view .dot", "background-color", rgb(0xff, 0x55, 0x44)});
    EXPECT_EQ(ask({"text", kToggle})["value"], "Start bridge");

    // The check box click must set log_requests in the editor; the page then shows the box fully
    // opaque with its tick.
    ask({"click", kCheck});
    EXPECT_TRUE(serve_until([this] { return bridge_.log_requests; }));
    ask({"waitCss", kCheck, "opacity", "1"});
    EXPECT_EQ(ask({"text", "#view button.check .box"})["value"], "\u2713");
}

TEST_F(BrowserView, ANewStyleRecoloursTheOpenPage) {
    ask({"open", editor.html_view.address()});
    ask({"waitCss", kToggle, "background-color", rgb(0x10, 0x80, 0x20)});

    // Changing the style set while the page is open must reach the page without opening it again;
    // waitCss waits for the new colours.
    style_->set("Button", ui_test::button_style(LinearColor::from_srgb8(0x80, 0x10, 0x20)));
    style_->set("Key", TextBlockStyle{{"Bold", 10}, LinearColor::from_srgb8(0x5e, 0xff, 0xa8)});
    EXPECT_EQ(ask({"waitCss", kToggle, "background-color", rgb(0x80, 0x10, 0x20)})["value"], rgb(0x80, 0x10, 0x20));
    EXPECT_EQ(ask({"waitCss", kKeyRun, "color", rgb(0x5e, 0xff, 0xa8)})["value"], rgb(0x5e, 0xff, 0xa8));
}

TEST_F(BrowserView, APageWithoutTheTokenCannotDriveTheEditor) {
    const std::string address = editor.html_view.address();
    // Flips the last character of the address, which ends in the token, so only the token is
    // wrong.
    const std::string wrong = address.substr(0, address.size() - 1) + (address.back() == '0' ? "1" : "0");
    EXPECT_EQ(ask({"open", wrong})["status"], 403);
    // The address cut before its query carries no token at all.
    EXPECT_EQ(ask({"open", address.substr(0, address.find('?'))})["status"], 403);
    // The refused page tells the reader where to get the right address.
    EXPECT_EQ(ask({"text", "body"})["value"], "Open the address that the console command ui prints.");
}

}  // namespace
