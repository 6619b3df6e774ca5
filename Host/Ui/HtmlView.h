#pragma once
// The editor's tabs in a real browser: a page served on a loopback port of its
// own (never the bridge's), which draws the current tab's widgets as HTML,
// refreshes itself as they change, and sends clicks back to the editor.
//
// Only the page the editor prints may drive it: every request must name the
// port in its Host header (127.0.0.1:PORT or localhost:PORT), come from no
// other origin, and carry the run's token (random from the operating system,
// compared in constant time) in the header X-Halvern-Token or the query
// parameter token. The token is printed on the console only, never logged.
//
// Routes: "/" the page (token in its address), "/view.js" and "/view.css"
// (static, no token), "/snapshot" (GET: {"version", "tab", "label", "tabs",
// "html"}; version changes exactly when what the page shows does),
// "/click?id=N" and "/check?id=N&checked=1|0" (POST). "tab" names the tab to
// show or click in; without it the tab manager's current tab.
#include "Host/Http/HttpServer.h"
#include "Host/Ui/Tabs.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace host::ui {

class HtmlView {
public:
    HtmlView(http::HttpServerModule& server, TabManager& tabs) : server_(server), tabs_(tabs) {}
    ~HtmlView();
    HtmlView(const HtmlView&) = delete;
    HtmlView& operator=(const HtmlView&) = delete;

    // Opens the view on a port the system picks; true when it serves (also
    // when it already did). False, with an error line, when no port or no
    // random token could be had.
    bool start();
    void stop();
    bool running() const { return router_ != nullptr; }
    std::uint16_t port() const;
    // "http://127.0.0.1:PORT/?token=TOKEN"; empty while not running.
    std::string address() const;

private:
    void bind_routes();
    bool admit(const http::Request& request, const http::Completion& done, bool needs_token) const;
    std::shared_ptr<DockTab> shown_tab(const http::Request& request) const;
    void reply_snapshot(const http::Request& request, const http::Completion& done);
    void reply_click(const http::Request& request, const http::Completion& done, bool check);

    http::HttpServerModule& server_;
    TabManager& tabs_;
    std::shared_ptr<http::Router> router_;
    std::string token_;
    // Per tab id: the last snapshot sent (without its version) and its version.
    struct Shown {
        std::string body;
        std::uint64_t version = 0;
    };
    std::map<std::string, Shown> shown_;
    std::uint64_t next_version_ = 1;
};

// The token's check: equal length and bytes, in time that does not depend on
// where they differ.
bool same_token(const std::string& given, const std::string& expected);

// A random token of 64 hexadecimal digits from the operating system; empty
// when it gives no randomness.
std::string make_view_token();

HtmlView& html_view();

}  // namespace host::ui
