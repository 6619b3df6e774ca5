// Routing: exact paths and verb masks, the server's own 404 and 405 answers,
// decoded paths and query parameters, and replies as handlers build them.
#include "HttpTestFixture.h"

#include "Host/Core/Log.h"

#include <stdexcept>

namespace {

using host::http::Completion;
using host::http::Request;
using host::http::Response;
using host::http::Verb;
using test::HttpCall;

// Before each test the fixture binds /ping for GET and HEAD and /items for POST and PUT, both
// answering plain text; handler_calls_ and last_request_ let tests see whether a request reached a
// handler and what the router handed it.
class HttpRoutingTest : public http_test::HttpServerTest {
protected:
    void SetUp() override {
        HttpServerTest::SetUp();
        // The verb mask is the bitwise OR of the Verb flags; the 405 rows below expect these same
        // pairs back in the Allow header.
        bind_text_route("/ping", Verb::Get | Verb::Head, "pong");
        bind_text_route("/items", Verb::Post | Verb::Put, "items");
    }

    // A route that records each request and answers text at once.
    void bind_text_route(const std::string& path, std::uint32_t verb_mask, const std::string& text) {
        // The handler completes synchronously through done before returning true; the decline test
        // shows that returning false instead makes the server answer 404. The request is assigned
        // to a member, so last_request_ outlives the call.
        const auto handle =
            router_->bind_route(path, verb_mask, [this, text](const Request& request, const Completion& done) {
                ++handler_calls_;
                last_request_ = request;
                done(Response::create(text, "text/plain"));
                return true;
            });
        // The handle tests false when binding fails, as it does for a path already bound; the path
        // is streamed into the message so a failure names the route.
        ASSERT_TRUE(handle) << path;
    }

    // Sends a GET with the given headers and no body through the regular test client to the
    // router's port.
    std::optional<test::HttpReply> get(const std::string& target,
                                       std::vector<std::pair<std::string, std::string>> headers = {}) {
        return test::send_request(port_, HttpCall{"GET", target, std::move(headers), {}});
    }

    // Counts only handlers bound with bind_text_route; routes bound directly in a test keep their
    // own counters or none.
    int handler_calls_ = 0;
    Request last_request_;
};

// One row of the routing table: the request line's method and target, and the status and Allow
// value expected back.
struct RouteCase {
    const char* method;
    const char* target;
    int status;
    const char* allow;  // the Allow header of a 405
};

TEST_F(HttpRoutingTest, MatchesExactPathsAndVerbMasksAndAnswersTheRestItself) {
    // Matching compares the whole decoded path, case-sensitively, with the query cut off:
    // /ping?x=1 routes, while /ping/, /Ping, /pin, / and /missing?ping are 404. A bound path with
    // an unbound verb is 405 whatever the method, even the unknown BREW.
    const RouteCase cases[] = {
        {"GET", "/ping", 200, ""},
        {"HEAD", "/ping", 200, ""},
        {"GET", "/ping?x=1", 200, ""},
        {"PUT", "/items", 200, ""},
        {"POST", "/items", 200, ""},
        {"POST", "/ping", 405, "GET, HEAD"},
        {"DELETE", "/items", 405, "POST, PUT"},
        {"BREW", "/items", 405, "POST, PUT"},
        {"GET", "/ping/", 404, ""},
        {"GET", "/Ping", 404, ""},
        {"GET", "/pin", 404, ""},
        {"GET", "/", 404, ""},
        {"GET", "/missing?ping", 404, ""},
    };
    for (const RouteCase& route_case : cases) {
        SCOPED_TRACE(std::string(route_case.method) + " " + route_case.target);
        // Taking the count before each request lets every row check only its own handler calls:
        // one for a routed 200, none for the server's own 404 and 405.
        const int calls_before = handler_calls_;
        const auto reply =
            test::send_request(port_, HttpCall{route_case.method, route_case.target, {{"Host", "x"}}, {}});
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, route_case.status);
        const bool routed = route_case.status == 200;
        EXPECT_EQ(handler_calls_ - calls_before, routed ? 1 : 0);
        // Past here the reply is the server's own answer, which has a text/plain body; the Allow
        // header is checked on every such reply and is expected empty on a 404.
        if (routed) continue;
        EXPECT_TRUE(reply->header("Content-Type").starts_with("text/plain"));
        EXPECT_FALSE(reply->body.empty());
        EXPECT_EQ(reply->header("Allow"), route_case.allow);
    }
}

// Binding is keyed by path alone: a second bind of /temporary fails even for POST, and the first
// route keeps answering. After unbind_route the count is back to SetUp's two routes and the path
// is 404.
TEST_F(HttpRoutingTest, AnUnboundRouteIsNotFoundAndAPathBindsOnce) {
    const auto handle =
        router_->bind_route("/temporary", std::uint32_t(Verb::Get), [](const Request&, const Completion& done) {
            done(Response::ok());
            return true;
        });
    ASSERT_TRUE(handle);
    EXPECT_FALSE(router_->bind_route("/temporary", std::uint32_t(Verb::Post),
                                     [](const Request&, const Completion&) { return false; }));
    EXPECT_EQ(get("/temporary")->status, 200);

    router_->unbind_route(handle);
    EXPECT_EQ(router_->route_count(), 2u);
    EXPECT_EQ(get("/temporary")->status, 404);
}

// A handler that returns false without completing is treated as no match: it ran once, yet the
// reply is the same 404 an unbound path gets.
TEST_F(HttpRoutingTest, AHandlerThatDeclinesGets404) {
    int calls = 0;
    router_->bind_route("/decline", std::uint32_t(Verb::Get), [&](const Request&, const Completion&) {
        ++calls;
        return false;
    });
    const auto reply = get("/decline");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 404);
    EXPECT_EQ(calls, 1);
}

// A handler's exception becomes a 500 and an error line naming the path and the exception's
// message; the later /ping shows the server still serves.
TEST_F(HttpRoutingTest, AHandlerThatThrowsGets500AndAnErrorLine) {
    router_->bind_route("/throw", std::uint32_t(Verb::Get),
                        [](const Request&, const Completion&) -> bool { throw std::runtime_error("handler broke"); });
    // The capture starts before the request so the error line from this call is recorded.
    host::LogCapture capture;
    const auto reply = get("/throw");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 500);
    EXPECT_TRUE(capture.contains("LogHttp: Error: Handler of /throw failed: handler broke"));
    EXPECT_EQ(get("/ping")->status, 200);
}

// Percent escapes are decoded before matching, so %20 meets the space bound here, while + stays a
// plus in the path, unlike in query values. The query is split off first and does not reach
// relative_path.
TEST_F(HttpRoutingTest, ThePathIsPercentDecodedBeforeMatching) {
    bind_text_route("/a b+c", std::uint32_t(Verb::Get), "decoded");
    const auto reply = get("/a%20b+c?q=1");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "decoded");
    EXPECT_EQ(last_request_.relative_path, "/a b+c");
}

struct QueryCase {
    const char* query;
    std::vector<std::pair<std::string, std::string>> params;
};

// Each row is one query's expected parameters in order: repeated names are all kept, + and %20
// both give a space, a name without = gets an empty value, only the first = splits, escapes decode
// in names and values (%2b is a literal plus), a malformed escape stays as written, and empty
// pieces between & vanish.
TEST_F(HttpRoutingTest, QueryParametersAreDecodedAndKeepTheirOrder) {
    const QueryCase cases[] = {
        {"", {}},
        {"?b=2&a=1&b=3", {{"b", "2"}, {"a", "1"}, {"b", "3"}}},
        {"?name=a%20b+c", {{"name", "a b c"}}},
        {"?flag&empty=", {{"flag", ""}, {"empty", ""}}},
        {"?eq=a=b", {{"eq", "a=b"}}},
        {"?%41%62=%E2%82%AC%2b", {{"Ab", "\xE2\x82\xAC+"}}},
        {"?bad=%zz%4", {{"bad", "%zz%4"}}},
        {"?a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
    };
    for (const QueryCase& query_case : cases) {
        SCOPED_TRACE(query_case.query);
        // Appending each query to /ping keeps the path fixed, so only query_params differ between
        // rows.
        const auto reply = get(std::string("/ping") + query_case.query);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(last_request_.relative_path, "/ping");
        EXPECT_EQ(last_request_.query_params, query_case.params);
    }
}

// query() and header() ignore case and return the first match, so fast beats slow and one beats
// two; a missing query gives the fallback passed in, a missing header an empty string. The stored
// headers still keep each header as sent, in order and case.
TEST_F(HttpRoutingTest, QueryAndHeaderLookupsIgnoreCaseAndTakeTheFirstValue) {
    ASSERT_TRUE(get("/ping?Mode=fast&mode=slow", {{"X-Trace", "one"}, {"Host", "x"}, {"x-trace", "two"}}));
    EXPECT_EQ(last_request_.query("MODE"), "fast");
    EXPECT_EQ(last_request_.query("missing", "fallback"), "fallback");
    EXPECT_EQ(last_request_.header("x-TRACE"), "one");
    EXPECT_EQ(last_request_.header("Missing"), "");
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"X-Trace", "one"}, {"x-trace", "two"}, {"Host", "x"}};
    EXPECT_EQ(last_request_.headers, headers);
    EXPECT_EQ(last_request_.verb, Verb::Get);
}

// The handler's status, a header with two values and a replaced Content-Type reach the client,
// while the Content-Length it set is replaced by the real length of abc, 3, and no
// Transfer-Encoding is used.
TEST_F(HttpRoutingTest, RepliesCarryTheHandlersStatusHeadersAndBodyWithTheServersFraming) {
    router_->bind_route("/made", std::uint32_t(Verb::Get), [](const Request&, const Completion& done) {
        auto response = Response::create("abc", "application/x-test");
        response->code = 201;
        // Two values give two separate X-Multi lines, gathered in order below.
        response->set_header("X-Multi", {"one", "two"});
        response->set_header("Content-Type", {"text/x-replaced"});
        // The server frames the body itself.
        response->set_header("Content-Length", {"999"});
        done(std::move(response));
        return true;
    });
    const auto reply = get("/made");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 201);
    EXPECT_EQ(reply->body, "abc");
    EXPECT_EQ(reply->header("Content-Length"), "3");
    EXPECT_EQ(reply->header("Content-Type"), "text/x-replaced");
    std::vector<std::string> multi;
    for (const auto& [name, value] : reply->headers) {
        if (name == "X-Multi") multi.push_back(value);
    }
    EXPECT_EQ(multi, (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(reply->has_header("Transfer-Encoding"));
}

// Response::ok carries no body, yet the server still frames it with Content-Length 0.
TEST_F(HttpRoutingTest, AnEmptyOkHasLengthZero) {
    router_->bind_route("/empty", std::uint32_t(Verb::Get), [](const Request&, const Completion& done) {
        done(Response::ok());
        return true;
    });
    const auto reply = get("/empty");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->header("Content-Length"), "0");
    EXPECT_EQ(reply->body, "");
}

// HEAD answers with the length GET would send, 4 for pong, and no body. Both requests share one
// connection, so the second reply parses correctly only if no body followed the first.
TEST_F(HttpRoutingTest, HeadAnnouncesTheLengthWithoutSendingTheBody) {
    test::HttpConnection connection(port_);
    const auto head = connection.send(HttpCall{"HEAD", "/ping", {{"Host", "x"}}, {}});
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->header("Content-Length"), "4");
    EXPECT_EQ(head->body, "");
    // A body sent after all would be read as the next reply.
    const auto next = connection.send(HttpCall{"GET", "/ping", {{"Host", "x"}}, {}});
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "pong");
    // The second request reached the fixture's handler as a GET, not as a repeat of the HEAD.
    EXPECT_EQ(last_request_.verb, Verb::Get);
}

}  // namespace
