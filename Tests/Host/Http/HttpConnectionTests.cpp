// Connections: keep-alive, pipelined requests, and the requests after which
// the server closes the connection.
#include "HttpTestFixture.h"

namespace {

using host::http::Completion;
using host::http::Request;
using host::http::Response;
using host::http::Verb;
using http_test::RawClient;
using test::HttpCall;

// Routes shared by the tests: /ping counts calls in pings_, /echo returns a POST or PUT body, and
// /slow answers a few core-ticker frames after its handler returned.
class HttpConnectionTest : public http_test::HttpServerTest {
protected:
    void SetUp() override {
        HttpServerTest::SetUp();
        router_->bind_route("/ping", std::uint32_t(Verb::Get), [this](const Request&, const Completion& done) {
            ++pings_;
            done(Response::create("pong", "text/plain"));
            return true;
        });
        // Combining two Verb values gives the route's verb mask directly, where the other routes
        // cast a single Verb to std::uint32_t.
        router_->bind_route("/echo", Verb::Post | Verb::Put, [](const Request& request, const Completion& done) {
            done(Response::create(request.body, "application/octet-stream"));
            return true;
        });
        // Answers a few frames later, from the core ticker.
        router_->bind_route("/slow", std::uint32_t(Verb::Get), [](const Request&, const Completion& done) {
            // frames starts at 3: the first tick makes it 2 and the second makes it 1, both
            // returning true to keep ticking; the third makes it 0, answers, and returns false.
            host::core_ticker().add([done, frames = 3](float) mutable {
                if (--frames > 0) return true;
                done(Response::create("slow", "text/plain"));
                return false;
            });
            return true;
        });
    }

    int pings_ = 0;
};

// Three pings and an echo on one connection; the server must keep exactly one session open
// throughout.
TEST_F(HttpConnectionTest, KeepAliveServesSeveralRequestsOnOneConnection) {
    test::HttpConnection connection(port_);
    ASSERT_TRUE(connection.connected());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto reply = connection.send(HttpCall{"GET", "/ping", {{"Host", "x"}}, {}});
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->body, "pong");
        EXPECT_TRUE(connection.connected());
    }
    const auto echoed = connection.send(HttpCall{"POST", "/echo", {{"Host", "x"}}, "after three"});
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->body, "after three");
    EXPECT_EQ(pings_, 3);
    EXPECT_EQ(host::http::http_server().open_connections(), 1u);
}

// Four requests in a single write, the last asking to close; /slow is answered frames later, yet
// its reply must come after the echo and before the last pong.
TEST_F(HttpConnectionTest, PipelinedRequestsAreAnsweredInOrder) {
    const std::string replies = test::send_raw(port_,
                                               "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n"
                                               "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 6\r\n\r\nsecond"
                                               "GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"
                                               "GET /ping HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                                               http_test::kWaitSeconds);
    // Searching for "\r\n\r\n" plus the body matches where a reply's headers end, not a header
    // value; find and rfind tell the first pong from the last.
    const auto pong = replies.find("\r\n\r\npong");
    const auto second = replies.find("\r\n\r\nsecond");
    const auto slow = replies.find("\r\n\r\nslow");
    const auto last_pong = replies.rfind("\r\n\r\npong");
    ASSERT_NE(pong, std::string::npos) << replies;
    ASSERT_NE(second, std::string::npos) << replies;
    ASSERT_NE(slow, std::string::npos) << replies;
    EXPECT_LT(pong, second);
    EXPECT_LT(second, slow);
    EXPECT_LT(slow, last_pong);
    // Two: the first and last requests hit /ping.
    EXPECT_EQ(pings_, 2);
}

// The /ping bytes arrive while /slow is pending; they must wait until "slow" is sent and not be
// answered first.
TEST_F(HttpConnectionTest, BytesThatArriveWhileAReplyIsPendingWaitForTheNextRequest) {
    RawClient client(port_);
    ASSERT_TRUE(client.send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(client.send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(client.read_until([](const std::string& text) { return text.ends_with("pong"); })) << client.received();
    EXPECT_LT(client.received().find("slow"), client.received().find("pong"));
}

// status_line is the start the reply must have; each case's request must end with the server
// closing the connection.
struct ClosingCase {
    const char* name;
    std::string request;
    const char* status_line;
};

TEST_F(HttpConnectionTest, TheServerClosesAfterRepliesThatEndTheConnection) {
    const ClosingCase cases[] = {
        {"HTTP/1.0", "GET /ping HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK\r\n"},
        {"Connection: close", "GET /ping HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK\r\n"},
        {"malformed request line", "HELLO THERE\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {"missing version", "GET /ping\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {"header without colon", "GET /ping HTTP/1.1\r\nNo colon here\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {"bad Content-Length", "POST /echo HTTP/1.1\r\nContent-Length: ten\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {"bad chunk size", "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n",
         "HTTP/1.1 400 Bad Request\r\n"},
    };
    // A fresh client for each case, since every case ends with the server closing the connection.
    for (const ClosingCase& closing : cases) {
        SCOPED_TRACE(closing.name);
        RawClient client(port_);
        ASSERT_TRUE(client.send(closing.request));
        EXPECT_TRUE(client.read_until_closed()) << client.received();
        EXPECT_TRUE(client.received().starts_with(closing.status_line)) << client.received();
        EXPECT_NE(client.received().find("Connection: close\r\n"), std::string::npos) << client.received();
    }
    // Only the HTTP/1.0 and Connection: close cases reach the /ping handler; the five malformed
    // ones are refused with 400 before routing.
    EXPECT_EQ(pings_, 2);
    EXPECT_TRUE(http_test::all_connections_closed());
}

// The server counts one session after the reply and none once the client closes between requests.
TEST_F(HttpConnectionTest, AClientLeavingBetweenRequestsClosesItsSession) {
    RawClient client(port_);
    ASSERT_TRUE(client.send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(client.read_until([](const std::string& text) { return text.ends_with("pong"); }));
    EXPECT_EQ(host::http::http_server().open_connections(), 1u);
    client.close();
    EXPECT_TRUE(http_test::all_connections_closed());
}

}  // namespace
