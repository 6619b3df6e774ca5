// The editor view in a real browser: headless Chromium, driven by
// Tests/Tools/browser-driver.mjs under Node, looks at a tab of the test's own
// widgets while the test serves the editor's loop.
#include "UiTestFixture.h"

#include "Support/ChildProcess.h"

#include "Host/Json/Json.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace host::ui;
using ui_test::Bridge;

const fs::path ToolsDir = fs::path(HALVERN_TEST_DATA_DIR).parent_path() / "Tools";

// Long enough for Chromium to start on a loaded machine.
constexpr double kReplySeconds = 90.0;

// The program's path as the shell would find it on PATH; empty when missing.
std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / name;
        std::error_code error;
        if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

std::string rgb(int r, int g, int b) {
    return "rgb(" + std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b) + ")";
}

class BrowserView : public ui_test::UiTest {
protected:
    void SetUp() override {
        node_ = find_program("node");
        chromium_ = find_program("chromium");
        if (node_.empty()) GTEST_SKIP() << "node is not installed (scripts/install-deps.sh installs nodejs)";
        if (chromium_.empty()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
        ASSERT_TRUE(fs::exists(ToolsDir / "node_modules" / "playwright-core"))
            << "Tests/Tools/node_modules lacks playwright-core; run scripts/install-deps.sh (or npm ci --prefix "
               "Tests/Tools)";

        style_ = ui_test::register_test_style(LinearColor::from_srgb8(0x10, 0x80, 0x20));
        editor.tab_manager.register_nomad_tab_spawner(
            "TestPanel", [this](const SpawnTabArgs&) { return std::make_shared<DockTab>(ui_test::make_bridge_panel(bridge_)); });
        editor.tab_manager.try_invoke_tab("TestPanel");
        ASSERT_TRUE(editor.html_view.start());
        driver_ = std::make_unique<test::ChildProcess>(node_, std::vector<std::string>{
                                                                  (ToolsDir / "browser-driver.mjs").string(), chromium_});
        ASSERT_TRUE(driver_->started());
    }

    void TearDown() override {
        if (!driver_) return;
        driver_->write_input("[\"quit\"]\n");
        driver_->close_input();
        EXPECT_EQ(driver_->wait_for_exit(30.0), 0) << driver_->output();
    }

    bool serve_until(const std::function<bool()>& done) { return editor.main_loop.run_until(done, kReplySeconds); }

    // Sends one command and serves the editor's loop until its reply comes.
    host::Json ask(const host::Json& command) {
        const std::string marker = "REPLY " + std::to_string(++asked_) + " ";
        EXPECT_TRUE(driver_->write_input(host::write_json_condensed(command) + "\n"));
        const auto has_reply_line = [&] {
            if (!driver_->wait_for_line(marker, 0.002)) return false;
            return driver_->output().find('\n', driver_->output().find(marker)) != std::string::npos;
        };
        const bool replied = editor.main_loop.run_until(has_reply_line, kReplySeconds);
        if (!replied) {
            ADD_FAILURE() << "no reply to " << command.dump() << "; the driver said:\n" << driver_->output();
            return host::Json::object();
        }
        const std::string& output = driver_->output();
        const std::size_t start = output.find(marker) + marker.size();
        const auto reply = host::parse_json(output.substr(start, output.find('\n', start) - start));
        EXPECT_TRUE(reply && (*reply)["ok"] == true) << command.dump() << ": " << output.substr(start);
        return reply.value_or(host::Json::object());
    }

    Bridge bridge_;
    std::shared_ptr<StyleSet> style_;
    std::string node_, chromium_;
    std::unique_ptr<test::ChildProcess> driver_;
    int asked_ = 0;
};

const char* const kToggle = "#view button.button";
const char* const kCheck = "#view button.check";
const char* const kKeyRun = "#view [data-style=Key]";

TEST_F(BrowserView, ThePageWearsTheStylesAndItsClicksRunInTheEditor) {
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

    ask({"click", kCheck});
    EXPECT_TRUE(serve_until([this] { return bridge_.log_requests; }));
    ask({"waitCss", kCheck, "opacity", "1"});
    EXPECT_EQ(ask({"text", "#view button.check .box"})["value"], "\u2713");
}

TEST_F(BrowserView, ANewStyleRecoloursTheOpenPage) {
    ask({"open", editor.html_view.address()});
    ask({"waitCss", kToggle, "background-color", rgb(0x10, 0x80, 0x20)});

    style_->set("Button", ui_test::button_style(LinearColor::from_srgb8(0x80, 0x10, 0x20)));
    style_->set("Key", TextBlockStyle{{"Bold", 10}, LinearColor::from_srgb8(0x5e, 0xff, 0xa8)});
    EXPECT_EQ(ask({"waitCss", kToggle, "background-color", rgb(0x80, 0x10, 0x20)})["value"], rgb(0x80, 0x10, 0x20));
    EXPECT_EQ(ask({"waitCss", kKeyRun, "color", rgb(0x5e, 0xff, 0xa8)})["value"], rgb(0x5e, 0xff, 0xa8));
}

TEST_F(BrowserView, APageWithoutTheTokenCannotDriveTheEditor) {
    const std::string address = editor.html_view.address();
    const std::string wrong = address.substr(0, address.size() - 1) + (address.back() == '0' ? "1" : "0");
    EXPECT_EQ(ask({"open", wrong})["status"], 403);
    EXPECT_EQ(ask({"open", address.substr(0, address.find('?'))})["status"], 403);
    EXPECT_EQ(ask({"text", "body"})["value"], "Open the address that the console command ui prints.");
}

}  // namespace
