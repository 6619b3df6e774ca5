// Request sizes: large bodies arrive intact, oversized heads and bodies are
// refused early, and clients that leave in the middle do no harm.
#include "HttpTestFixture.h"

namespace {

using host::http::Completion;
using host::http::kMaxBodyBytes;
using host::http::kMaxHeaderBytes;
using host::http::Request;
using host::http::Response;
using host::http::Verb;
using http_test::RawClient;
using test::HttpCall;

// Bytes whose position can be told from their value over a long stretch, so
// a lost, repeated or misplaced piece shows.
std::string patterned_bytes(std::size_t size) {
    // Each byte is (i % 251) ^ (i / 251 % 256), so equal stretches are far apart: i=0 gives 0,
    // i=251 gives 0^1=1, i=252 gives 1^1=0.
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i % 251) ^ (i / 251 % 256));
    return bytes;
}

// /upload counts its calls and records the body size it got before echoing the body, so tests can
// check what reached the handler apart from what came back.
class HttpLimitsTest : public http_test::HttpServerTest {
protected:
    void SetUp() override {
        HttpServerTest::SetUp();
        router_->bind_route("/ping", std::uint32_t(Verb::Get), [](const Request&, const Completion& done) {
            done(Response::create("pong", "text/plain"));
            return true;
        });
        router_->bind_route("/upload", std::uint32_t(Verb::Post),
                            [this](const Request& request, const Completion& done) {
                                ++uploads_;
                                last_body_size_ = request.body.size();
                                done(Response::create(request.body, "application/octet-stream"));
                                return true;
                            });
    }

    int uploads_ = 0;
    std::size_t last_body_size_ = 0;
};

// 8 MiB plus 7 bytes, an odd size; comparing with == inside EXPECT_TRUE keeps a mismatch from
// printing megabytes.
TEST_F(HttpLimitsTest, ALargeBodyArrivesIntactAndComesBackIntact) {
    const std::string body = patterned_bytes(8 * 1024 * 1024 + 7);
    const auto reply =
        test::send_request(port_, HttpCall{"POST", "/upload", {{"Host", "x"}}, body}, http_test::kWaitSeconds);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(last_body_size_, body.size());
    EXPECT_EQ(reply->header("Content-Length"), std::to_string(body.size()));
    EXPECT_TRUE(reply->body == body);
}

// Small and large bodies are read in different ways; sent back to back on one
// connection, each must end exactly where its length says and leave the rest
// to the next request.
TEST_F(HttpLimitsTest, PipelinedBodiesOfEverySizeKeepTheirBoundaries) {
    // Sizes one below, at and one above 64 * 1024, and one far above, to cover both ways of
    // reading a body.
    const std::size_t sizes[] = {1, 64 * 1024 - 1, 64 * 1024, 64 * 1024 + 1, 3 * 256 * 1024 + 5};
    std::string requests;
    for (const std::size_t size : sizes) {
        requests += "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" +
                    patterned_bytes(size);
    }
    // The closing /ping makes the server end the connection, which ends the stream send_raw
    // returns.
    requests += "GET /ping HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    const std::string replies = test::send_raw(port_, requests, http_test::kWaitSeconds);

    std::size_t at = 0;
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        // Ending expected with "HTTP/1.1 " requires the next reply to start right after the body,
        // so a body that overran or fell short fails to match.
        const std::string expected =
            "Content-Length: " + std::to_string(size) + "\r\n\r\n" + patterned_bytes(size) + "HTTP/1.1 ";
        const auto found = replies.find(expected, at);
        ASSERT_NE(found, std::string::npos);
        // Subtracting 9, the length of "HTTP/1.1 ", starts the next search at the next reply's
        // status line; after the last size that line belongs to the /ping reply.
        at = found + expected.size() - 9;
    }
    EXPECT_TRUE(replies.ends_with("\r\n\r\npong"));
    EXPECT_EQ(uploads_, static_cast<int>(std::size(sizes)));
}

// Chunks of 5 and 6 bytes must reach the handler joined as the 11 bytes "hello world".
TEST_F(HttpLimitsTest, AChunkedBodyArrivesJoined) {
    RawClient client(port_);
    ASSERT_TRUE(
        client.send("POST /upload HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                    "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"));
    EXPECT_TRUE(client.read_until_closed());
    EXPECT_TRUE(client.received().starts_with("HTTP/1.1 200 OK\r\n")) << client.received();
    EXPECT_TRUE(client.received().ends_with("\r\n\r\nhello world")) << client.received();
}

// The client sends only the head with Expect: 100-continue, and sends its body only after reading
// the interim reply.
TEST_F(HttpLimitsTest, AClientExpectingContinueIsToldToSendItsBody) {
    // A small body and one large enough to be read straight into the request.
    for (const std::string& body : {std::string("hello"), patterned_bytes(1024 * 1024 + 3)}) {
        SCOPED_TRACE(body.size());
        RawClient client(port_);
        ASSERT_TRUE(client.send("POST /upload HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n"));
        ASSERT_TRUE(client.read_until([](const std::string& text) { return text.ends_with("\r\n\r\n"); }));
        // The 100 Continue must arrive alone; no final reply may come before the body is sent.
        EXPECT_EQ(client.received(), "HTTP/1.1 100 Continue\r\n\r\n");
        ASSERT_TRUE(client.send(body));
        EXPECT_TRUE(client.read_until_closed());
        // find, not starts_with, because the received text still begins with the 100 Continue.
        EXPECT_NE(client.received().find("HTTP/1.1 200 OK\r\n"), std::string::npos) << client.received().substr(0, 200);
        EXPECT_TRUE(client.received().ends_with("\r\n\r\n" + body));
        EXPECT_EQ(last_body_size_, body.size());
    }
}

struct OversizedCase {
    const char* name;
    std::string head;
    const char* status_line;
};

// The client sends only the head and waits: the server must answer without
// the body it announced, then close.
TEST_F(HttpLimitsTest, OversizedRequestsAreRefusedFromTheHeadAlone) {
    // One byte over kMaxBodyBytes is the smallest refused body; the X-Filler value alone is
    // kMaxHeaderBytes long, so the head with the request line and Host goes past the limit.
    const OversizedCase cases[] = {
        {"body one byte over the limit",
         "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kMaxBodyBytes + 1) + "\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large\r\n"},
        {"body over the limit, expecting continue",
         "POST /upload HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " +
             std::to_string(kMaxBodyBytes + 1) + "\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large\r\n"},
        {"head over the limit",
         "POST /upload HTTP/1.1\r\nHost: x\r\nX-Filler: " + std::string(kMaxHeaderBytes, 'f') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
    };
    for (const OversizedCase& oversized : cases) {
        SCOPED_TRACE(oversized.name);
        RawClient client(port_);
        ASSERT_TRUE(client.send(oversized.head));
        EXPECT_TRUE(client.read_until_closed());
        EXPECT_TRUE(client.received().starts_with(oversized.status_line)) << client.received().substr(0, 200);
        EXPECT_NE(client.received().find("Connection: close\r\n"), std::string::npos);
    }
    // The /upload handler never ran for any case, and a new connection is still served.
    EXPECT_EQ(uploads_, 0);
    EXPECT_EQ(test::send_request(port_, HttpCall{"GET", "/ping", {{"Host", "x"}}, {}})->body, "pong");
}

TEST_F(HttpLimitsTest, AHeadJustUnderTheLimitIsServed) {
    // Leaves 1024 bytes of the limit for the request line and the other headers.
    const std::string filler(kMaxHeaderBytes - 1024, 'f');
    const auto reply = test::send_request(port_, HttpCall{"GET", "/ping", {{"Host", "x"}, {"X-Filler", filler}}, {}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "pong");
}

// The client announces 1000000 bytes but sends 300000, then leaves while the server waits for the
// rest.
TEST_F(HttpLimitsTest, AClientLeavingInTheMiddleOfItsBodyDoesNotStopTheServer) {
    RawClient leaving(port_);
    // Enough of the body for the server to be reading it when the client goes.
    ASSERT_TRUE(
        leaving.send("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n" + patterned_bytes(300000)));
    ASSERT_TRUE(http_test::serve_until([] { return host::http::http_server().open_connections() == 1; }));
    // Six frames give the server time to read part of the body before the client closes.
    for (int frame = 0; frame < 6; ++frame) host::main_loop().run_frame();
    leaving.close();
    EXPECT_TRUE(http_test::all_connections_closed());
    // A body cut short never reaches the handler, and the next client's upload is the first one
    // counted.
    EXPECT_EQ(uploads_, 0);

    const auto reply = test::send_request(port_, HttpCall{"POST", "/upload", {{"Host", "x"}}, "next client"});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "next client");
    EXPECT_EQ(uploads_, 1);
}

}  // namespace
