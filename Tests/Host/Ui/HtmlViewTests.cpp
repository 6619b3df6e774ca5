#include "UiTestFixture.h"

#include "Support/HttpClient.h"

#include "Host/Core/Log.h"
#include "Host/Json/Json.h"
#include "Host/Ui/HtmlView.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace host::ui;
using test::HttpCall;
using test::HttpReply;
using ui_test::Bridge;

class HtmlViewTest : public ui_test::UiTest {
protected:
    void SetUp() override {
        editor.tab_manager.register_nomad_tab_spawner("TestPanel", [this](const SpawnTabArgs&) {
            return std::make_shared<DockTab>(ui_test::make_bridge_panel(bridge));
        });
        editor.tab_manager.try_invoke_tab("TestPanel");
        ASSERT_TRUE(view.start());
        const auto found = match_address(view.address());
        ASSERT_EQ(found.size(), 3u) << view.address();
        // found[1] holds the port digits and found[2] the token.
        token = found[2];
    }

    // The address, its port and its token; empty when it is not of that form.
    static std::vector<std::string> match_address(const std::string& address) {
        static const std::regex form(R"(^http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})$)");
        std::smatch found;
        if (!std::regex_match(address, found, form)) return {};
        return {found[0], found[1], found[2]};
    }

    // The Host value the view takes as its own, with the port it listens on.
    std::string own_host() const { return "127.0.0.1:" + std::to_string(view.port()); }

    std::optional<HttpReply> send(const std::string& method, const std::string& target,
                                  std::vector<std::pair<std::string, std::string>> extra = {}) {
        std::vector<std::pair<std::string, std::string>> headers{{"Host", own_host()}};
        headers.insert(headers.end(), extra.begin(), extra.end());
        return test::send_request(view.port(), HttpCall{method, target, headers, {}});
    }

    std::optional<HttpReply> api(const std::string& method, const std::string& target) {
        return send(method, target, {{"X-Halvern-Token", token}});
    }

    host::Json snapshot() {
        const auto reply = api("GET", "/snapshot");
        EXPECT_TRUE(reply && reply->status == 200);
        // A failed or unparsable reply gives an empty Json, so the callers' field checks fail
        // instead of reading a missing body.
        return reply ? host::parse_json(reply->body).value_or(host::Json()) : host::Json();
    }

    // Walks the widgets shown in the TestPanel tab and returns the id of the first of that kind,
    // or 0 when none is shown.
    std::uint64_t id_of(WidgetKind kind) {
        const auto tab = editor.tab_manager.find_existing_live_tab("TestPanel");
        for (const auto& widget : shown_widgets(tab->content())) {
            if (widget->kind() == kind) return widget->id();
        }
        return 0;
    }

    HtmlView& view = editor.html_view;
    Bridge bridge;
    std::string token;
};

TEST_F(HtmlViewTest, TheViewListensOnAPortOfItsOwnWithARandomToken) {
    EXPECT_NE(view.port(), 0);
    // start on a running view returns true and keeps its port and address.
    EXPECT_TRUE(view.start()) << "a second start keeps the running view";
    const std::string first = view.address();
    EXPECT_EQ(view.address(), first);

    const std::uint16_t first_port = view.port();
    view.stop();
    EXPECT_EQ(view.address(), "");
    // With the view stopped, a request to the old port gets no reply.
    EXPECT_FALSE(test::send_request(first_port, HttpCall{"GET", "/", {}, {}}, 2.0)) << "a stopped view closes its port";
    ASSERT_TRUE(view.start());
    const auto again = match_address(view.address());
    ASSERT_EQ(again.size(), 3u) << view.address();
    EXPECT_NE(again[2], token) << "a new token for each start";
}

TEST_F(HtmlViewTest, OnlyItsOwnHostWithTheTokenGetsAnAnswer) {
    // A token of the right length with wrong digits, and the real token missing its last digit, so
    // length and content are each checked.
    const std::string wrong_token(64, '0');
    const std::string short_token = token.substr(0, 63);
    const std::string port = std::to_string(view.port());
    const std::string own = own_host();
    struct Case {
        std::string name, method, target;
        std::string host;  // none when empty
        std::vector<std::pair<std::string, std::string>> headers;
        int status;
    };
    // Host is compared without regard to case and may be localhost, but its port must be the
    // view's. The page and snapshot need the token, in the query or the header. A POST from a
    // foreign Origin is refused even with the header, while one from the view's own origin gets
    // 404, not 403. The script needs no token but still needs the own host, and a click must be a
    // POST.
    const Case cases[] = {
        {"the page with its token", "GET", "/?token=" + token, own, {}, 200},
        {"the page by localhost", "GET", "/?token=" + token, "LOCALHOST:" + port, {}, 200},
        {"the page without a token", "GET", "/", own, {}, 403},
        {"the page with a wrong token", "GET", "/?token=" + wrong_token, own, {}, 403},
        {"the page with a cut token", "GET", "/?token=" + short_token, own, {}, 403},
        {"a foreign host", "GET", "/?token=" + token, "evil.example:" + port, {}, 403},
        {"another port", "GET", "/?token=" + token, "127.0.0.1:1", {}, 403},
        {"no host", "GET", "/?token=" + token, "", {}, 403},
        {"a snapshot by header", "GET", "/snapshot", own, {{"X-Halvern-Token", token}}, 200},
        {"a snapshot without a token", "GET", "/snapshot", own, {}, 403},
        {"a click from another page",
         "POST",
         "/click?id=1",
         own,
         {{"X-Halvern-Token", token}, {"Origin", "https://evil.example"}},
         403},
        {"a click from the view itself",
         "POST",
         "/click?id=1&token=" + token,
         own,
         {{"Origin", "http://127.0.0.1:" + port}},
         404},
        {"the script without a token", "GET", "/view.js", own, {}, 200},
        {"the script at a foreign host", "GET", "/view.js", "evil.example", {}, 403},
        {"a click by GET", "GET", "/click?id=1&token=" + token, own, {}, 405},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> headers;
        // An empty host means the request goes with no Host header at all.
        if (!c.host.empty()) headers.emplace_back("Host", c.host);
        headers.insert(headers.end(), c.headers.begin(), c.headers.end());
        const auto reply = test::send_request(view.port(), HttpCall{c.method, c.target, headers, {}});
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(reply->status, c.status) << c.name << ": " << reply->body;
        EXPECT_EQ(reply->body.find(token), std::string::npos) << c.name << ": no reply tells the token";
    }
}

TEST_F(HtmlViewTest, ThePageKeepsItsAddressToItselfAndRunsOnlyItsOwnScript) {
    const auto page = send("GET", "/?token=" + token);
    ASSERT_TRUE(page);
    // The page's headers keep its tokened address out of referrers and caches, and its policy
    // allows scripts only from the view's own origin and forbids framing.
    EXPECT_EQ(page->header("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(page->header("Cache-Control"), "no-store");
    EXPECT_NE(page->header("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
    EXPECT_NE(page->header("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
    EXPECT_NE(page->body.find("<script src=\"/view.js\""), std::string::npos);
    EXPECT_EQ(page->body.find(token), std::string::npos) << "the token stays in the address only";
}

TEST_F(HtmlViewTest, TheSnapshotsVersionMovesExactlyWhenTheDrawingChanges) {
    const host::Json first = snapshot();
    EXPECT_EQ(first["tab"], "TestPanel");
    EXPECT_EQ(first["label"], "TestPanel");
    EXPECT_NE(first["html"].get<std::string>().find("Stop bridge"), std::string::npos);
    EXPECT_EQ(first["tabs"].size(), 1u);
    // Asking twice with nothing changed gives the same version.
    EXPECT_EQ(snapshot()["version"], first["version"]);

    // Changing the bridge's state changes the panel's drawing, so the version must move and the
    // html must show the new label.
    bridge.running = false;
    const host::Json second = snapshot();
    EXPECT_NE(second["version"], first["version"]);
    EXPECT_NE(second["html"].get<std::string>().find("Start bridge"), std::string::npos);

    // With the only tab closed, the snapshot names no tab and has empty html.
    editor.tab_manager.close_tab("TestPanel");
    const host::Json none = snapshot();
    EXPECT_EQ(none["tab"], "");
    EXPECT_EQ(none["html"], "");
}

TEST_F(HtmlViewTest, ClicksRunTheControlsActionsInTheEditor) {
    // Ids of the first shown button and check box in the panel.
    const std::string button = std::to_string(id_of(WidgetKind::Button));
    const std::string check = std::to_string(id_of(WidgetKind::CheckBox));

    auto reply = api("POST", "/click?id=" + button);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200) << reply->body;
    EXPECT_EQ(bridge.stops, 1);
    EXPECT_FALSE(bridge.running);

    // checked takes 1 or 0; 1 sets the bridge's log_requests.
    reply = api("POST", "/check?id=" + check + "&checked=1");
    EXPECT_EQ(reply->status, 200) << reply->body;
    EXPECT_TRUE(bridge.log_requests);

    struct Case {
        std::string target;
        int status;
        std::string error;
    };
    // Each refused request with its status and its JSON error. An unknown id and a check box's id
    // on /click both read as not on the page. A non-numeric id or checked value gives 400, and a
    // tab that isn't open gives 404 even for a real button.
    const Case refused[] = {
        {"/click?id=999999999", 404, "That control is no longer on the page."},
        {"/click?id=" + check, 404, "That control is no longer on the page."},
        {"/click?id=x", 400, "A click names its control by id."},
        {"/check?id=" + check + "&checked=yes", 400, "A check is 1 or 0."},
        {"/click?id=" + button + "&tab=NoSuchTab", 404, "No tab is open."},
    };
    for (const auto& c : refused) {
        reply = api("POST", c.target);
        ASSERT_TRUE(reply) << c.target;
        EXPECT_EQ(reply->status, c.status) << c.target;
        EXPECT_EQ(host::parse_json(reply->body).value_or(host::Json())["error"], c.error) << c.target;
    }
    // None of the refused requests ran the button's action.
    EXPECT_EQ(bridge.stops, 1);
}

TEST_F(HtmlViewTest, ADisabledControlRefusesItsClick) {
    // A second tab holding one disabled button; the click names that tab with the tab parameter.
    auto box = std::make_shared<VerticalBox>();
    auto button = std::make_shared<Button>();
    button->label = host::Text::from_string("Bake");
    button->enabled = false;
    int clicks = 0;
    button->on_clicked = [&] { ++clicks; };
    box->add(button);
    editor.tab_manager.register_nomad_tab_spawner(
        "Disabled", [box](const SpawnTabArgs&) { return std::make_shared<DockTab>(box); });
    editor.tab_manager.try_invoke_tab("Disabled");

    const auto reply = api("POST", "/click?tab=Disabled&id=" + std::to_string(button->id()));
    ASSERT_TRUE(reply);
    // 409 for a control that is there but disabled, and its handler does not run.
    EXPECT_EQ(reply->status, 409);
    EXPECT_EQ(clicks, 0);
}

TEST_F(HtmlViewTest, TheUiCommandPrintsTheAddressOnTheConsoleButNeverInTheLog) {
    // The view is stopped first, so the ui command has to start it with a new token; the printed
    // address must be the one the view reports afterwards.
    view.stop();
    host::LogCapture log;
    const std::string printed = test::console_output("ui");
    EXPECT_EQ(printed, "Editor view: " + view.address() + "\n");
    const std::string address = view.address();
    const auto parts = match_address(address);
    ASSERT_EQ(parts.size(), 3u) << address;
    const std::string& new_token = parts[2];
    const auto lines = log.lines();
    // No log line may contain the new token, though the log does name the host and port it serves
    // on.
    for (const auto& line : lines) EXPECT_EQ(line.text.find(new_token), std::string::npos) << line.formatted();
    EXPECT_TRUE(log.contains("LogEditorView: Editor view serving on 127.0.0.1:" + std::to_string(view.port())));
}

TEST(ViewToken, TheTokenCompareNeedsEveryByte) {
    // make_view_token gives 64 characters and a different token on each call.
    const std::string token = make_view_token();
    ASSERT_EQ(token.size(), 64u);
    EXPECT_NE(make_view_token(), token);
    EXPECT_TRUE(same_token(token, token));
    std::string changed = token;
    changed.back() = changed.back() == '0' ? '1' : '0';
    EXPECT_FALSE(same_token(changed, token));
    // A changed last byte and one extra character both fail, and two empty strings never match.
    EXPECT_FALSE(same_token(token + "0", token));
    EXPECT_FALSE(same_token("", ""));
}

}  // namespace
