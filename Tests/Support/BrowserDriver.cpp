/*
 * Runs the browser script under Node with chromium's path as its one argument, sending one
 * condensed JSON command per line and reading each reply from a line marked "REPLY n " for the nth
 * command. ask serves the editor's loop while it waits, so the page's requests to the editor get
 * answers. The destructor sends a quit command and expects exit code 0.
 */
#include "BrowserDriver.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace test {
namespace {

namespace fs = std::filesystem;

// Long enough for Chromium to start on a loaded machine.
constexpr double kReplySeconds = 90.0;

const fs::path kToolsDir = HALVERN_TEST_TOOLS_DIR;

// The program's path as the shell would find it on PATH; empty when missing.
std::string find_program(const std::string& name) {
    // With PATH unset, only /usr/bin and then /bin are searched.
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / name;
        std::error_code error;
        // A directory of that name, or a file this process may not execute, is passed over for the
        // next folder.
        if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

}  // namespace

// Reports only the first missing tool, in this order.
std::string BrowserDriver::missing_tools() {
    if (find_program("node").empty()) return "node is not installed (scripts/install-deps.sh installs nodejs)";
    if (find_program("chromium").empty()) return "chromium is not installed (scripts/install-deps.sh installs it)";
    if (!fs::exists(kToolsDir / "node_modules" / "playwright-core")) {
        return "Tests/Tools/node_modules lacks playwright-core; run scripts/install-deps.sh (or npm ci --prefix "
               "Tests/Tools)";
    }
    return {};
}

BrowserDriver::BrowserDriver(host::MainLoop& loop) : loop_(loop) {
    process_ = std::make_unique<ChildProcess>(
        find_program("node"),
        std::vector<std::string>{(kToolsDir / "browser-driver.mjs").string(), find_program("chromium")});
}

BrowserDriver::~BrowserDriver() {
    // A driver that never started gets no quit command and no exit check.
    if (!started()) return;
    process_->write_input("[\"quit\"]\n");
    process_->close_input();
    // A nonzero exit, or -1 after 30 seconds, fails the test with everything the driver printed.
    EXPECT_EQ(process_->wait_for_exit(30.0), 0) << process_->output();
}

bool BrowserDriver::serve_until(const std::function<bool()>& done) { return loop_.run_until(done, kReplySeconds); }

host::Json BrowserDriver::ask(const host::Json& command) {
    // The count starts at 1, so the third ask looks for "REPLY 3 ", and a reply to an earlier
    // command cannot match.
    const std::string marker = "REPLY " + std::to_string(++asked_) + " ";
    EXPECT_TRUE(process_->write_input(host::write_json_condensed(command) + "\n"));
    const auto has_reply_line = [&] {
        // Polls for only 2 ms so the loop keeps being served. The reply counts only once a newline
        // ends its line, since the marker may arrive before the rest of the JSON.
        if (!process_->wait_for_line(marker, 0.002)) return false;
        return process_->output().find('\n', process_->output().find(marker)) != std::string::npos;
    };
    if (!serve_until(has_reply_line)) {
        ADD_FAILURE() << "no reply to " << command.dump() << "; the driver said:\n" << process_->output();
        return host::Json::object();
    }
    const std::string& output = process_->output();
    // The reply is the text from just after the marker to the end of that line.
    const std::size_t start = output.find(marker) + marker.size();
    const auto reply = host::parse_json(output.substr(start, output.find('\n', start) - start));
    // A reply that is not JSON, or lacks "ok": true, fails the test. Unparsable text is returned
    // as an empty object.
    EXPECT_TRUE(reply && (*reply)["ok"] == true) << command.dump() << ": " << output.substr(start);
    return reply.value_or(host::Json::object());
}

}  // namespace test
