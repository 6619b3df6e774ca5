/*
 * Serves the editor's tabs to a local browser page over HTTP. start creates a random token, takes
 * a router from the HTTP server, binds the routes and starts listening. Every route first passes
 * admit, which checks the Host and Origin headers against the view's own port and checks the token
 * on all routes except the script and the stylesheet. The page polls /snapshot for the current or
 * named tab rendered as HTML, with a per-tab version that moves only when the content changes, and
 * it sends /click and /check to act on widgets by id. stop drops the router, token and versions.
 */
#include "Host/Ui/HtmlView.h"

#include "Host/Core/Log.h"
#include "Host/Core/Strings.h"
#include "Host/Json/Json.h"
#include "Host/Ui/HtmlViewAssets.h"
#include "Host/Ui/WidgetRender.h"

#include <sys/random.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <fstream>

namespace host::ui {
namespace {

const LogCategory LogEditorView{"LogEditorView"};

// A client may send the token in this header; admit falls back to the token query parameter when
// the header is absent.
constexpr const char* kTokenHeader = "X-Halvern-Token";

// Nothing the view sends may be cached, framed by another page or leak its
// address (with the token) through a Referer.
void add_guard_headers(http::Response& response) {
    response.set_header("Cache-Control", {"no-store"});
    response.set_header("Referrer-Policy", {"no-referrer"});
    response.set_header("X-Content-Type-Options", {"nosniff"});
    response.set_header("X-Frame-Options", {"DENY"});
    response.set_header("Content-Security-Policy",
                        {"default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                         "img-src 'self' data:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
                         "frame-ancestors 'none'"});
}

// Every response, refusals included, carries the guard headers.
std::unique_ptr<http::Response> reply(std::uint16_t code, std::string_view body, std::string_view content_type) {
    auto response = http::Response::create(body, content_type);
    response->code = code;
    add_guard_headers(*response);
    return response;
}

std::unique_ptr<http::Response> refusal(std::uint16_t code, std::string_view message) {
    return reply(code, message, "text/plain; charset=utf-8");
}

std::unique_ptr<http::Response> json_reply(std::uint16_t code, const Json& body) {
    return reply(code, write_json_condensed(body), "application/json");
}

std::unique_ptr<http::Response> json_error(std::uint16_t code, std::string_view message) {
    // Error bodies have the shape {"ok": false, "error": message}; successful clicks reply {"ok":
    // true}.
    return json_reply(code, Json{{"ok", false}, {"error", message}});
}

bool is_own_host(std::string_view host, std::uint16_t port) {
    const std::string suffix = ":" + std::to_string(port);
    return host == "127.0.0.1" + suffix || equals_ignoring_case(host, "localhost" + suffix);
}

bool is_own_origin(std::string_view origin, std::uint16_t port) {
    const std::string suffix = ":" + std::to_string(port);
    return origin == "http://127.0.0.1" + suffix || equals_ignoring_case(origin, "http://localhost" + suffix);
}

bool parse_id(const std::string& text, std::uint64_t& id) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    // The whole text must be a decimal number that fits in 64 bits: "42" passes, while "", "-1",
    // "+5", "4x" and values above the maximum fail.
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::string to_hex(const std::array<std::uint8_t, 32>& bytes) {
    std::string hex;
    // Room for two hex digits plus the terminator; 32 bytes become 64 lowercase characters.
    char digits[3];
    for (std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return hex;
}

bool fill_from_urandom(std::array<std::uint8_t, 32>& bytes) {
    std::ifstream urandom("/dev/urandom", std::ios::binary);
    // good() is false on a short read or a missing device, so a partly filled array is never
    // reported as filled.
    return urandom.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())).good();
}

Json tabs_list(const TabManager& tabs) {
    Json list = Json::array();
    for (const auto& tab : tabs.open_tabs()) list.push_back({{"id", tab->id()}, {"label", tab->label().to_string()}});
    return list;
}

}  // namespace

bool same_token(const std::string& given, const std::string& expected) {
    // An empty expected token matches nothing, so while the view is stopped and its token cleared,
    // every token check fails.
    if (given.size() != expected.size() || expected.empty()) return false;
    unsigned char difference = 0;
    for (std::size_t at = 0; at < expected.size(); ++at) {
        // Differences are OR-ed over every byte with no early exit, so the loop runs the full
        // length wherever the strings differ.
        difference |= static_cast<unsigned char>(given[at] ^ expected[at]);
    }
    return difference == 0;
}

std::string make_view_token() {
    std::array<std::uint8_t, 32> bytes{};
    const ssize_t got = ::getrandom(bytes.data(), bytes.size(), 0);
    // getrandom must fill all 32 bytes. Any shortfall or error falls back to /dev/urandom, which
    // rewrites the whole array, and if both fail the empty result tells start to give up.
    if (got == static_cast<ssize_t>(bytes.size()) || fill_from_urandom(bytes)) return to_hex(bytes);
    return {};
}

HtmlView::~HtmlView() { stop(); }

bool HtmlView::start() {
    // When already running, the existing token and port are kept, so an address printed earlier
    // stays valid.
    if (running()) return true;
    token_ = make_view_token();
    if (token_.empty()) {
        log(LogEditorView, Verbosity::Error, "The editor view did not start: the system gave no random token");
        return false;
    }
    // Port 0 is requested; port() then returns whatever port the router reports.
    router_ = server_.get_http_router(0, true);
    if (!router_) {
        // The token is cleared so that a failed start leaves none behind.
        token_.clear();
        return false;
    }
    // Routes are bound before the listeners start. token_ is set before either, because admit
    // compares requests against it.
    bind_routes();
    server_.start_all_listeners();
    logf(LogEditorView, Verbosity::Log, "Editor view serving on 127.0.0.1:%u", unsigned(port()));
    return true;
}

void HtmlView::stop() {
    // Dropping the token makes same_token reject every request. Clearing shown_ discards every
    // stored snapshot, so the next snapshot of any tab gets a fresh version.
    router_.reset();
    token_.clear();
    shown_.clear();
}

std::uint16_t HtmlView::port() const { return router_ ? router_->port() : 0; }

std::string HtmlView::address() const {
    if (!running()) return {};
    // The token goes in the query so that the page opens from a single address; admit accepts it
    // there when the header is missing.
    return "http://127.0.0.1:" + std::to_string(port()) + "/?token=" + token_;
}

void HtmlView::bind_routes() {
    using http::Verb;
    // body and type are captured as views, not copies, so the text they point at must outlive the
    // routes. Handlers return true even after a refusal, because admit has already sent the reply.
    const auto asset = [this](std::string_view body, std::string_view type, bool needs_token) {
        return [this, body, type, needs_token](const http::Request& request, const http::Completion& done) {
            if (admit(request, done, needs_token)) done(reply(200, body, type));
            return true;
        };
    };
    router_->bind_route("/", Verb::Get | Verb::Head, asset(kViewPage, "text/html; charset=utf-8", true));
    // The script and the stylesheet are served without the token so that the page can load them;
    // their Host and Origin are still checked.
    router_->bind_route("/view.js", Verb::Get | Verb::Head,
                        asset(kViewScript, "text/javascript; charset=utf-8", false));
    router_->bind_route("/view.css", Verb::Get | Verb::Head, asset(kViewStyle, "text/css; charset=utf-8", false));
    // Snapshot answers only GET; click and check answer only POST.
    router_->bind_route("/snapshot", std::uint32_t(Verb::Get), [this](const auto& request, const auto& done) {
        if (admit(request, done, true)) reply_snapshot(request, done);
        return true;
    });
    router_->bind_route("/click", std::uint32_t(Verb::Post), [this](const auto& request, const auto& done) {
        if (admit(request, done, true)) reply_click(request, done, false);
        return true;
    });
    router_->bind_route("/check", std::uint32_t(Verb::Post), [this](const auto& request, const auto& done) {
        if (admit(request, done, true)) reply_click(request, done, true);
        return true;
    });
}

bool HtmlView::admit(const http::Request& request, const http::Completion& done, bool needs_token) const {
    // The checks run in this order, and each failure sends its own 403, so a caller that sees
    // false must not call done again.
    if (!is_own_host(request.header("Host"), port())) {
        done(refusal(403, "This view answers only at its own address."));
        return false;
    }
    const std::string origin = request.header("Origin");
    // A missing Origin is allowed; a present one must be this view's own.
    if (!origin.empty() && !is_own_origin(origin, port())) {
        done(refusal(403, "Another page may not drive the editor."));
        return false;
    }
    if (!needs_token) return true;
    std::string token = request.header(kTokenHeader);
    // The header comes first and the query second, so a token in the header wins even when the
    // query holds a different one.
    if (token.empty()) token = request.query("token");
    if (!same_token(token, token_)) {
        done(refusal(403, "Open the address that the console command ui prints."));
        return false;
    }
    return true;
}

std::shared_ptr<DockTab> HtmlView::shown_tab(const http::Request& request) const {
    const std::string wanted = request.query("tab");
    // With no tab query the current tab is shown. A named tab that is not live yields null, which
    // both replies treat as no tab.
    return wanted.empty() ? tabs_.current_tab() : tabs_.find_existing_live_tab(wanted);
}

void HtmlView::reply_snapshot(const http::Request& request, const http::Completion& done) {
    const auto tab = shown_tab(request);
    // The tab is ticked before rendering so the HTML reflects its latest state.
    if (tab) tab->tick();
    Json body = {{"tab", tab ? tab->id() : ""},
                 {"label", tab ? tab->label().to_string() : ""},
                 {"tabs", tabs_list(tabs_)},
                 {"html", tab ? render_html(tab->content()) : ""}};
    // The version moves only when the page would change, so the page redraws
    // (and loses hover and focus) only then.
    Shown& shown = shown_[body["tab"].get<std::string>()];
    std::string text = write_json_condensed(body);
    // A version of 0 always takes a new one. Otherwise the stored body is compared with the new
    // text and the version advances only when they differ, so two identical snapshots return the
    // same version.
    if (shown.version == 0 || text != shown.body) {
        shown.body = std::move(text);
        shown.version = next_version_++;
    }
    // version is put in first and the body's keys are merged after it, so the reply carries
    // version, tab, label, tabs and html.
    Json versioned = {{"version", shown.version}};
    versioned.update(body);
    done(json_reply(200, versioned));
}

void HtmlView::reply_click(const http::Request& request, const http::Completion& done, bool check) {
    const auto tab = shown_tab(request);
    std::uint64_t id = 0;
    // Checked in order: a missing tab gives 404 and a bad id 400. For a check, a checked value
    // other than exactly "1" or "0" also gives 400; a click ignores checked.
    if (!tab) return done(json_error(404, "No tab is open."));
    if (!parse_id(request.query("id"), id)) return done(json_error(400, "A click names its control by id."));
    const std::string checked = request.query("checked");
    if (check && checked != "1" && checked != "0") return done(json_error(400, "A check is 1 or 0."));

    const ClickResult result =
        check ? set_check_box(tab->content(), id, checked == "1") : click_widget(tab->content(), id);
    // A widget gone since the last snapshot gives 404 and a disabled one 409; only a click or
    // check that reached its widget answers ok.
    if (result == ClickResult::NotFound) return done(json_error(404, "That control is no longer on the page."));
    if (result == ClickResult::Disabled) return done(json_error(409, "That control is disabled."));
    done(json_reply(200, Json{{"ok", true}}));
}

}  // namespace host::ui
