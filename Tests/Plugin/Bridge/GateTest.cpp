// The request gate: Host and Origin checks, preflights, CORS headers, request
// statistics and the request log, over real loopback requests.
#include "Support/BridgeReplies.h"
#include "Support/TestEditor.h"

#include "Host/Core/Clock.h"
#include "Host/Core/Log.h"

#include <gtest/gtest.h>

namespace {

using test::HttpCall;
using test::HttpReply;
using test::TempDir;
using test::TestEditor;

// These are the six CORS header names. Refused, unrouted or foreign preflight replies must carry
// none of them.
const char* const kCorsHeaders[] = {"Access-Control-Allow-Origin",          "Vary",
                                    "Access-Control-Allow-Methods",         "Access-Control-Allow-Headers",
                                    "Access-Control-Allow-Private-Network", "Access-Control-Max-Age"};

// Names each CORS header found, so a failure shows which one leaked.
void ExpectNoCorsHeaders(const HttpReply& Reply) {
    for (const char* Header : kCorsHeaders) EXPECT_FALSE(Reply.has_header(Header)) << Header;
}

// Sends exactly the listed headers and nothing more, so a case can leave out Host or Origin or
// send a foreign one. It defaults to GET /ping.
std::optional<HttpReply> SendWithHeaders(TestEditor& Editor, std::vector<std::pair<std::string, std::string>> Headers,
                                         const std::string& Method = "GET", const std::string& Target = "/ping") {
    return test::send_request(Editor.port(), HttpCall{Method, Target, std::move(Headers), {}});
}

class GateTest : public ::testing::Test {
protected:
    TempDir Project;
    TestEditor Editor{Project.path()};
};

struct HostCase {
    // A null Host means the request is sent without a Host header at all.
    const char* Host;  // nullptr: no Host header at all
    bool bAdmitted;
};

// These are admitted: a mixed-case loopback name with a port, bracketed IPv6 loopback, a bare IPv4
// address, and no Host. These are refused: an unclosed bracket, a foreign name, a loopback address
// used as a prefix, and a trailing dot.
TEST_F(GateTest, HostHeaderMustNameTheLoopbackMachine) {
    const HostCase Cases[] = {
        {"LOCALHOST:41777", true},
        {"[::1]:41777", true},
        {"127.0.0.1", true},
        {nullptr, true},
        {"[::1", false},
        {"evil.test:41777", false},
        {"127.0.0.1.evil.test", false},
        {"localhost.", false},
        {"[localhost]x", true},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Host ? Case.Host : "(no Host header)");
        std::vector<std::pair<std::string, std::string>> Headers{{"Origin", test::kAllowedOrigin}};
        // The Host header is inserted at the front so it comes before Origin, as a browser would
        // send it.
        if (Case.Host) Headers.insert(Headers.begin(), {"Host", Case.Host});
        host::LogCapture Log;
        auto Reply = SendWithHeaders(Editor, Headers);
        ASSERT_TRUE(Reply);
        if (Case.bAdmitted) {
            EXPECT_EQ(Reply->status, 200);
            continue;
        }
        // A refusal answers 403 with the JSON error body, carries no CORS headers, and logs the
        // same text as a Warning.
        EXPECT_EQ(Reply->status, 403);
        EXPECT_EQ(Reply->body, test::error_body("Refused: unexpected Host header (possible DNS rebinding)."));
        ExpectNoCorsHeaders(*Reply);
        EXPECT_TRUE(
            Log.contains("LogHalvernBridge: Warning: Refused: unexpected Host header (possible DNS rebinding)."));
    }
}

// The allowed origin is matched ignoring case. The reply echoes the origin exactly as sent, not as
// listed in the settings, and the server records it as the last origin in that spelling.
TEST_F(GateTest, OriginIsComparedWholeWithoutRegardToCase) {
    auto Admitted = Editor.call("GET", "/ping", {}, "HTTPS://Halvern.APP");
    ASSERT_TRUE(Admitted);
    EXPECT_EQ(Admitted->status, 200);
    EXPECT_EQ(Admitted->header("Access-Control-Allow-Origin"), "HTTPS://Halvern.APP");
    EXPECT_EQ(Editor.server().GetLastOrigin(), "HTTPS://Halvern.APP");

    // Each of these differs from an allowed origin only by a trailing slash, an explicit default
    // port, an added suffix, or a different domain. The empty entry stands for a request that
    // carries no Origin header.
    for (const std::string Refused : {"https://halvern.app/", "https://halvern.app:443",
                                      "https://halvern.app.evil.test", "https://evil.test", ""}) {
        SCOPED_TRACE(Refused);
        host::LogCapture Log;
        // For the empty case only a Host header is sent, so no Origin header reaches the gate.
        auto Reply = Refused.empty() ? SendWithHeaders(Editor, {{"Host", "127.0.0.1"}})
                                     : Editor.call("GET", "/ping", {}, Refused);
        ASSERT_TRUE(Reply);
        EXPECT_EQ(Reply->status, 403);
        EXPECT_EQ(Reply->body, test::error_body("Refused: this origin may not use the Halvern bridge."));
        EXPECT_EQ(Reply->header("Content-Type"), "application/json");
        ExpectNoCorsHeaders(*Reply);
        EXPECT_TRUE(Log.contains("LogHalvernBridge: Warning: Refused: this origin may not use the Halvern bridge."));
    }
}

// With AllowedOrigins cleared, a request without an Origin header is refused as well. A missing
// Origin is therefore checked against the list too, not waved through.
TEST(GateSettingsTest, EmptyAllowListRefusesEveryRequest) {
    TempDir Project;
    TestEditor Editor(Project.path(), {.configure = [](UHalvernBridgeSettings& S) { S.AllowedOrigins.clear(); }});
    auto WithOrigin = Editor.call("GET", "/ping");
    auto WithoutOrigin = SendWithHeaders(Editor, {{"Host", "127.0.0.1"}});
    ASSERT_TRUE(WithOrigin && WithoutOrigin);
    EXPECT_EQ(WithOrigin->status, 403);
    EXPECT_EQ(WithoutOrigin->status, 403);
}

// An OPTIONS request to each route answers 204 with an empty body and all six CORS headers. None
// of them counts as a request, so SecondsSinceLastRequest still reads kNoRequestYet.
TEST_F(GateTest, PreflightGets204WithTheSixCorsHeadersAndIsNotCounted) {
    for (const char* Path : {"/ping", "/skeletons", "/theme", "/outbox"}) {
        SCOPED_TRACE(Path);
        auto Reply = Editor.call("OPTIONS", Path);
        ASSERT_TRUE(Reply);
        EXPECT_EQ(Reply->status, 204);
        EXPECT_EQ(Reply->body, "");
        test::expect_cors_headers(*Reply);
    }
    EXPECT_EQ(Editor.server().SecondsSinceLastRequest(), test::kNoRequestYet);
}

// Each case names a route, a body that route rejects, and whether Live Link is on in the project.
struct ErrorReplyCase {
    const char* Name;
    bool bLiveLink;
    std::string Target;
    std::string Body;
    int Status;
};

// The page reads an error only when its reply carries the CORS headers too.
TEST(GateErrorRepliesTest, ErrorsToAnAllowedOriginCarryTheSixCorsHeaders) {
    // The cases are a theme body that is not JSON (400), a 40-byte frame of zeros posted before
    // any skeleton (409), and a skeleton posted with Live Link off (503).
    const ErrorReplyCase Cases[] = {
        {"theme that is not JSON", true, "/theme", "not json", 400},
        {"Live Link frame before its skeleton", true, "/livelink?kind=frame", std::string(40, '\0'), 409},
        {"Live Link off in the project", false, "/livelink?kind=skeleton", "{}", 503},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TempDir Project;
        // Each case builds its own editor, because bLiveLink is fixed when the editor is made.
        TestEditor Editor(Project.path(), {.live_link = Case.bLiveLink});
        auto Reply = Editor.call("POST", Case.Target, Case.Body);
        ASSERT_TRUE(Reply);
        EXPECT_EQ(Reply->status, Case.Status) << Reply->body;
        EXPECT_EQ(Reply->header("Content-Type"), "application/json");
        test::expect_cors_headers(*Reply);
    }
}

// A preflight always gets 204. From a foreign origin it gets no CORS headers. For the foreign-Host
// preflight only the status is checked.
TEST_F(GateTest, PreflightFromForeignOriginOrHostGets204WithoutCorsHeaders) {
    auto Foreign = Editor.call("OPTIONS", "/ping", {}, "https://evil.test");
    ASSERT_TRUE(Foreign);
    EXPECT_EQ(Foreign->status, 204);
    ExpectNoCorsHeaders(*Foreign);
    auto ForeignHost = SendWithHeaders(Editor, {{"Host", "evil.test"}, {"Origin", test::kAllowedOrigin}}, "OPTIONS");
    ASSERT_TRUE(ForeignHost);
    EXPECT_EQ(ForeignHost->status, 204);
}

// With request logging on, a refused Origin and a refused Host both leave the timing, the rate and
// the last origin untouched.
TEST_F(GateTest, RefusedRequestsChangeNoStatisticsAndWriteNoRequestLog) {
    GetMutableDefault<UHalvernBridgeSettings>()->bLogRequests = true;
    host::LogCapture Log;
    ASSERT_TRUE(Editor.call("GET", "/ping", {}, "https://evil.test"));
    ASSERT_TRUE(SendWithHeaders(Editor, {{"Host", "evil.test"}, {"Origin", test::kAllowedOrigin}}));
    EXPECT_EQ(Editor.server().SecondsSinceLastRequest(), test::kNoRequestYet);
    EXPECT_EQ(Editor.server().GetRequestsPerSecond(), 0);
    EXPECT_EQ(Editor.server().GetLastOrigin(), "");
    // rfind with position 0 only tests whether the line starts with "GET ", that is, whether it is
    // a request log line.
    for (const auto& Line : Log.texts("LogHalvernBridge")) EXPECT_EQ(Line.rfind("GET ", 0), std::string::npos) << Line;
}

// Each log line holds the verb, the decoded path and query, and the body length in bytes. Here
// "%20" becomes a space, a query key with no value is shown as "x=", and the 120-space body counts
// 120.
TEST_F(GateTest, RequestLogLineListsVerbPathQueryAndBodySize) {
    GetMutableDefault<UHalvernBridgeSettings>()->bLogRequests = true;
    host::LogCapture Log;
    ASSERT_TRUE(Editor.call("GET", "/ping"));
    ASSERT_TRUE(Editor.call("POST", "/theme?a=1&b=2", std::string(120, ' ')));
    ASSERT_TRUE(Editor.call("POST", "/theme?name=two%20words&x", "{}"));
    EXPECT_TRUE(Log.contains("LogHalvernBridge: GET /ping (0 bytes)"));
    EXPECT_TRUE(Log.contains("LogHalvernBridge: POST /theme?a=1&b=2 (120 bytes)"));
    EXPECT_TRUE(Log.contains("LogHalvernBridge: POST /theme?name=two words&x= (2 bytes)"));

    // Turning logging off takes effect on the next request; nothing needs restarting.
    GetMutableDefault<UHalvernBridgeSettings>()->bLogRequests = false;
    Log.clear();
    ASSERT_TRUE(Editor.call("GET", "/ping"));
    EXPECT_TRUE(Log.texts("LogHalvernBridge").empty());
}

// GetRequestsPerSecond reports how many requests arrived in the last closed one-second window, and
// reads 0 until the first window closes. The window opened at 0 holds 0, 0.4 and 0.9. The request
// at 1.3 closes it with 3 and opens a new window.
TEST_F(GateTest, StatisticsCountOneSecondWindows) {
    host::ManualClock Clock(5000.0);
    auto& Server = Editor.server();
    EXPECT_EQ(Server.SecondsSinceLastRequest(), test::kNoRequestYet);

    auto AdmitAt = [&](double Seconds) {
        Clock.set(5000.0 + Seconds);
        ASSERT_TRUE(Editor.call("GET", "/ping"));
    };
    AdmitAt(0.0);  // the first request opens the first window
    EXPECT_EQ(Server.GetRequestsPerSecond(), 0);
    AdmitAt(0.4);
    AdmitAt(0.9);
    AdmitAt(1.3);  // closes the window of three
    EXPECT_EQ(Server.GetRequestsPerSecond(), 3);
    Clock.set(5000.0 + 1.8);
    // SecondsSinceLastRequest is read from the clock without any new request: 1.8 - 1.3 = 0.5.
    EXPECT_DOUBLE_EQ(Server.SecondsSinceLastRequest(), 0.5);
    AdmitAt(2.4);  // the window opened at 1.3 held one request
    EXPECT_EQ(Server.GetRequestsPerSecond(), 1);

    // The window opened at 2.4, and two seconds later the rate reads 0 even though no request
    // closed it.
    Clock.set(5000.0 + 4.4);  // two seconds after the window opened: reads 0
    EXPECT_EQ(Server.GetRequestsPerSecond(), 0);
    // The request at 5.0 opens a fresh window after 2.6 s of silence. The request at 6.1 closes it
    // with 1. After the gap from 6.1 to 9.0 the rate falls back to 0.
    AdmitAt(5.0);  // after a silence of two seconds or more the count is 0
    AdmitAt(6.1);
    EXPECT_EQ(Server.GetRequestsPerSecond(), 1);
    AdmitAt(9.0);
    EXPECT_EQ(Server.GetRequestsPerSecond(), 0);
}

struct UnroutedCase {
    const char* Method;
    const char* Target;
    int Status;
    // An empty Allow value means the reply must carry no Allow header, which is the case for a
    // 404.
    const char* Allow;  // the route's verbs, for a 405
};

// A wrong verb on a known path gets 405 with an Allow header listing that route's verbs. An
// unknown path gets 404, and "/ping/" shows a trailing slash is not stripped. None of these is
// counted or logged, even with logging on.
TEST_F(GateTest, UnroutedPathsAndVerbsNeverReachTheBridge) {
    const UnroutedCase Cases[] = {
        {"PUT", "/ping", 405, "GET, OPTIONS"},
        {"POST", "/ping", 405, "GET, OPTIONS"},
        {"POST", "/skeletons", 405, "GET, OPTIONS"},
        {"GET", "/import", 405, "POST, OPTIONS"},
        {"PUT", "/livelink", 405, "GET, POST, OPTIONS"},
        {"GET", "/theme", 405, "POST, OPTIONS"},
        {"PUT", "/outbox", 405, "GET, POST, OPTIONS"},
        {"GET", "/nothing", 404, ""},
        {"GET", "/ping/", 404, ""},
    };
    GetMutableDefault<UHalvernBridgeSettings>()->bLogRequests = true;
    host::LogCapture Log;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Method) + " " + Case.Target);
        auto Reply = Editor.call(Case.Method, Case.Target);
        ASSERT_TRUE(Reply);
        EXPECT_EQ(Reply->status, Case.Status);
        EXPECT_EQ(Reply->header("Allow"), Case.Allow);
        ExpectNoCorsHeaders(*Reply);
    }
    EXPECT_EQ(Editor.server().SecondsSinceLastRequest(), test::kNoRequestYet);
    EXPECT_TRUE(Log.texts("LogHalvernBridge").empty());
}

}  // namespace
