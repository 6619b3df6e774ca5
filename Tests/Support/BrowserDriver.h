#pragma once
// Headless Chromium (Debian's chromium) driven by Tests/Tools/browser-driver.mjs
// under Node, for tests that look at the editor's view in a real browser. The
// editor's loop is served while the browser works, so the page's requests to
// the editor are answered.
#include "ChildProcess.h"

#include "Host/Core/MainLoop.h"
#include "Host/Json/Json.h"

#include <functional>
#include <memory>
#include <string>

namespace test {

class BrowserDriver {
public:
    // Why the browser cannot run here (node, chromium or playwright-core
    // missing), for a test to skip with; empty when it can.
    static std::string missing_tools();

    explicit BrowserDriver(host::MainLoop& loop);
    // Quits the browser and checks that the driver ended cleanly.
    ~BrowserDriver();
    BrowserDriver(const BrowserDriver&) = delete;
    BrowserDriver& operator=(const BrowserDriver&) = delete;

    bool started() const { return process_ && process_->started(); }
    // Sends one command (see browser-driver.mjs) and serves the editor's loop
    // until its reply comes; a failed or missing reply fails the test.
    host::Json ask(const host::Json& command);
    // Serves the editor's loop until done, or the browser's patience ends.
    bool serve_until(const std::function<bool()>& done);

private:
    host::MainLoop& loop_;
    std::unique_ptr<ChildProcess> process_;
    int asked_ = 0;
};

}  // namespace test
