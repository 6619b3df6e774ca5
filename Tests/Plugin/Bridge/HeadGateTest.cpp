// The gate decides from a request's headers, before its body is read: a page
// cannot make the editor receive a large body only to refuse it. Over real
// loopback connections that send the head and a first megabyte, then read.
#include "Support/BridgeReplies.h"
#include "Support/RawClient.h"
#include "Support/TestEditor.h"

#include "Host/Core/Log.h"
#include "Host/Http/HttpServer.h"

#include <gtest/gtest.h>

namespace {

using test::HttpReply;
using test::RawClient;
using test::TempDir;
using test::TestEditor;

// HundredMegabytes is the Content-Length that FHead declares by default.
constexpr std::size_t Megabyte = 1024 * 1024;
constexpr std::uint64_t HundredMegabytes = 100 * Megabyte;
const std::string ForeignOrigin = "https://evil.test";

struct FHead {
    std::string Method = "POST";
    std::string Target = "/import";
    std::string Host = "127.0.0.1";  // "": no Host header
    std::string Origin = test::kAllowedOrigin;  // "": no Origin header
    std::uint64_t Length = HundredMegabytes;
    std::string Extra{};  // further header lines, each ending in CR LF
};

// Content-Length always comes last, so any Extra lines land between Origin and it. The text ends
// at the blank line and carries no body.
std::string HeadText(const FHead& Head) {
    std::string Text = Head.Method + " " + Head.Target + " HTTP/1.1\r\n";
    if (!Head.Host.empty()) Text += "Host: " + Head.Host + "\r\n";
    if (!Head.Origin.empty()) Text += "Origin: " + Head.Origin + "\r\n";
    return Text + Head.Extra + "Content-Length: " + std::to_string(Head.Length) + "\r\n\r\n";
}

const char* const CorsHeaders[] = {"Access-Control-Allow-Origin",          "Vary",
                                   "Access-Control-Allow-Methods",         "Access-Control-Allow-Headers",
                                   "Access-Control-Allow-Private-Network", "Access-Control-Max-Age"};

// Every test gets its own project and editor. Each request opens its own RawClient connection.
class HeadGateTest : public ::testing::Test {
protected:
    // Sends the head and the first megabyte of the body it declares, then
    // reads: the reply must come, whole, and the connection end, while the
    // rest of the body is still unsent.
    std::optional<HttpReply> SendHeadAndFirstMegabyte(const FHead& Head) {
        RawClient Client(Editor.port());
        // Returns nullopt if sending or reading fails, which the caller's ASSERT_TRUE then
        // reports.
        if (!Client.send(HeadText(Head) + std::string(Megabyte, 'g'))) return std::nullopt;
        if (!Client.read_until_closed()) return std::nullopt;
        return test::parse_reply(Client.received());
    }

    TempDir Project;
    TestEditor Editor{Project.path()};
};

// An empty Warning means no Warning line from the bridge may be logged for the case.
struct FEarlyCase {
    const char* Name;
    FHead Head;
    int Status;
    std::string Body;  // "" : the host's own short text, not checked here
    bool bCors;
    std::string Warning;  // the Warning line's text; "": none
};

TEST_F(HeadGateTest, RefusalsArriveBeforeTheBodyAndEndTheConnection) {
    const std::string Port = std::to_string(Editor.port());
    const std::string OriginRefusal = "Refused: this origin may not use the Halvern bridge.";
    const std::string HostRefusal = "Refused: unexpected Host header (possible DNS rebinding).";
    const std::string TooLarge = "The request is too large for the bridge.";
    // When a body is both too large and from a foreign origin, the origin refusal (403) wins over
    // 413, so the origin is checked before the length. Only the 413 reply carries CORS headers.
    // Two Host headers, an unknown path and a wrong verb log no warning.
    const FEarlyCase Cases[] = {
        {"foreign Origin", {.Origin = ForeignOrigin}, 403, test::error_body(OriginRefusal), false, OriginRefusal},
        {"no Origin", {.Origin = ""}, 403, test::error_body(OriginRefusal), false, OriginRefusal},
        {"foreign Host", {.Host = "evil.test:" + Port}, 403, test::error_body(HostRefusal), false, HostRefusal},
        {"unrouted path", {.Target = "/nowhere"}, 404, "", false, ""},
        {"verb outside the route's mask", {.Method = "PUT", .Target = "/ping"}, 405, "", false, ""},
        {"declared length above the limit", {.Length = host::http::kMaxBodyBytes + 1}, 413, test::error_body(TooLarge),
         true, TooLarge},
        {"too large and from a foreign Origin", {.Origin = ForeignOrigin, .Length = host::http::kMaxBodyBytes + 1},
         403, test::error_body(OriginRefusal), false, OriginRefusal},
        {"two Host headers", {.Extra = "Host: evil.test\r\n"}, 400, "", false, ""},
    };
    for (const FEarlyCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        host::LogCapture Log;
        const auto Reply = SendHeadAndFirstMegabyte(Case.Head);
        ASSERT_TRUE(Reply);
        EXPECT_EQ(Reply->status, Case.Status) << Reply->body;
        if (!Case.Body.empty()) {
            EXPECT_EQ(Reply->body, Case.Body);
            EXPECT_EQ(Reply->header("Content-Type"), "application/json");
        }
        EXPECT_EQ(Reply->header("Connection"), "close");
        for (const char* Header : CorsHeaders) EXPECT_EQ(Reply->has_header(Header), Case.bCors) << Header;
        if (Case.bCors) test::expect_cors_headers(*Reply);
        bool bWarned = false;
        // This is set when any bridge line is a Warning. It is compared both ways, so a case that
        // expects no warning fails if one appears.
        for (const auto& Line : Log.lines()) bWarned |= Line.category == "LogHalvernBridge" && Line.verbosity == host::Verbosity::Warning;
        EXPECT_EQ(bWarned, !Case.Warning.empty());
        if (!Case.Warning.empty()) {
            EXPECT_TRUE(Log.contains("LogHalvernBridge: Warning: " + Case.Warning));
        }
    }
    // None of the refusals counts as a request. bodies_in_flight back at 0 shows that no refused
    // body is left reserved.
    EXPECT_EQ(Editor.server().SecondsSinceLastRequest(), test::kNoRequestYet);
    EXPECT_EQ(host::http::http_server().bodies_in_flight(), 0u);
}

// The preflight comes from a foreign Host and Origin and still reaches its route. Connection:
// close lets the server end the connection, so read_until_closed can return.
TEST_F(HeadGateTest, APreflightStillPassesToItsRouteWithoutTheGate) {
    const auto Reply = SendHeadAndFirstMegabyte(
        {.Method = "OPTIONS",
         .Target = "/import",
         .Host = "evil.test",
         .Origin = ForeignOrigin,
         .Length = 0,
         .Extra = "Connection: close\r\n"});
    ASSERT_TRUE(Reply);
    EXPECT_EQ(Reply->status, 204);
}

// Two connections each declare Half bytes and ask for 100-continue. Waiting for "100 Continue"
// confirms that each has been let in to send its body.
TEST_F(HeadGateTest, BodiesBeyondTheBudgetAreTurnedAwayWhileSmallRequestsAreServed) {
    const std::uint64_t Half = host::http::kMaxBodyBytes / 2 + 1;
    const FHead Large{.Length = Half, .Extra = "Expect: 100-continue\r\n"};
    RawClient First(Editor.port());
    RawClient Second(Editor.port());
    for (RawClient* Client : {&First, &Second}) {
        ASSERT_TRUE(Client->send(HeadText(Large)));
        ASSERT_TRUE(Client->read_until([](const std::string& Text) { return Text.ends_with("100 Continue\r\n\r\n"); }));
    }

    host::LogCapture Log;
    // A third connection declaring the same size, sent while the first two stay open, is turned
    // away.
    const auto Busy = SendHeadAndFirstMegabyte(Large);
    ASSERT_TRUE(Busy);
    EXPECT_EQ(Busy->status, 503);
    const std::string Message = "The bridge is busy receiving other large requests: try again in a moment.";
    EXPECT_EQ(Busy->body, test::error_body(Message));
    // Retry-After is 1, and the reply carries the CORS headers, so the page can read the busy
    // error.
    EXPECT_EQ(Busy->header("Retry-After"), "1");
    EXPECT_EQ(Busy->header("Connection"), "close");
    test::expect_cors_headers(*Busy);
    EXPECT_TRUE(Log.contains("LogHalvernBridge: Warning: " + Message));

    // Small requests are still served while the two large bodies are pending. The theme request is
    // only checked for not being a 503.
    const auto Ping = Editor.call("GET", "/ping");
    ASSERT_TRUE(Ping);
    EXPECT_EQ(Ping->status, 200);
    const auto Theme = Editor.call("POST", "/theme", "{\"key\": \"dark\"}");
    ASSERT_TRUE(Theme);
    EXPECT_NE(Theme->status, 503);
    // Closing both connections ends the two pending uploads the test opened.
    First.close();
    Second.close();
}

}  // namespace
