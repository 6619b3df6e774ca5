// Requests answered from their head alone: unrouted paths, verbs outside a
// route's mask, an admission's refusal, declared bodies above the limit or
// beyond the budget of bodies in flight, and two Host headers. Each is
// answered while most of its body is still unsent, and the connection then
// closes gracefully.
#include "HttpTestFixture.h"

#include "Host/Http/BodyBudget.h"

#include <optional>

namespace {

using host::http::BodyVerdict;
using host::http::Completion;
using host::http::kBodyBudgetBytes;
using host::http::kMaxBodyBytes;
using host::http::Request;
using host::http::Response;
using host::http::Verb;
using http_test::RawClient;
using test::HttpCall;

// Tests the server's answers to requests it can decide before their body is read, against a router
// with one route, /upload for GET and POST, that replies with the body's length, and an admission
// callback that records each head and verdict it is shown. Most cases go through refused_early,
// which sends a head with one megabyte of its body and reads until the server closes, so a reply
// shows the server did not wait for the rest. The budget tests hold bodies open with Expect:
// 100-continue and watch bodies_in_flight, the server's count of reserved body bytes, as further
// requests are admitted or refused. The last test checks BodyBudget's arithmetic by itself.
constexpr std::size_t kMegabyte = 1024 * 1024;
// 100 MiB, the 104857600 spelt out in the raw heads below, and far more than refused_early sends.
constexpr std::uint64_t kLargeBody = 100 * kMegabyte;

// Declares the length but sends no body; callers append whatever body bytes they want after it.
std::string post_head(const std::string& target, std::uint64_t length, const std::string& extra_headers = {}) {
    return "POST " + target + " HTTP/1.1\r\nHost: x\r\n" + extra_headers +
           "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

class HttpAdmissionTest : public http_test::HttpServerTest {
protected:
    void SetUp() override {
        HttpServerTest::SetUp();
        // Counts handler calls, so tests can show no refused request ever reached it.
        router_->bind_route("/upload", Verb::Post | Verb::Get, [this](const Request& request, const Completion& done) {
            ++uploads_;
            done(Response::create(std::to_string(request.body.size()), "text/plain"));
            return true;
        });
        // Refuses a request that carries "X-Refuse", and records what it saw.
        router_->set_admission([this](const Request& head, BodyVerdict verdict, const Completion& refuse) {
            heads_.push_back(head);
            verdicts_.push_back(verdict);
            // Returning false lets the request go on; returning true after calling refuse means
            // the admission has answered it.
            if (head.header("X-Refuse").empty()) return false;
            auto reply = Response::create("refused", "text/plain");
            reply->code = 403;
            reply->set_header("X-Why", {head.header("X-Refuse")});
            refuse(std::move(reply));
            return true;
        });
    }

    // Sends the head and the first megabyte of its body, then reads until the
    // server closes: the reply must come while the rest is unsent.
    std::optional<test::HttpReply> refused_early(const std::string& head) {
        RawClient client(port_);
        // A send or read that fails yields no reply, which callers then ASSERT against.
        if (!client.send(head + std::string(kMegabyte, 'b'))) return std::nullopt;
        if (!client.read_until_closed()) return std::nullopt;
        return test::parse_reply(client.received());
    }

    int uploads_ = 0;
    std::vector<Request> heads_;
    std::vector<BodyVerdict> verdicts_;
};

struct EarlyCase {
    const char* name;
    std::string head;
    int status;
    const char* body;
    const char* extra_header;  // name: value the reply must carry, or ""
};

TEST_F(HttpAdmissionTest, RefusalsComeFromTheHeadAloneAndCloseTheConnection) {
    // The 405 reply lists the mask's verbs as "GET, POST".
    const EarlyCase cases[] = {
        {"unrouted path", post_head("/nowhere", kLargeBody), 404, "Not Found", ""},
        {"verb outside the mask", "PUT /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 104857600\r\n\r\n", 405,
         "Method Not Allowed", "Allow: GET, POST"},
        {"admission's refusal", post_head("/upload", kLargeBody, "X-Refuse: no origin\r\n"), 403, "refused",
         "X-Why: no origin"},
        {"declared length above the limit", post_head("/upload", kMaxBodyBytes + 1), 413, "Payload Too Large", ""},
        {"two Host headers", "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.test\r\nContent-Length: "
                             "104857600\r\n\r\n",
         400, "Bad Request", ""},
    };
    for (const EarlyCase& early : cases) {
        SCOPED_TRACE(early.name);
        const auto reply = refused_early(early.head);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, early.status);
        EXPECT_EQ(reply->body, early.body);
        EXPECT_EQ(reply->header("Connection"), "close");
        // An empty extra_header skips the check; otherwise "Allow: GET, POST" splits at the first
        // ": " into the name Allow and the value GET, POST.
        if (*early.extra_header != '\0') {
            const std::string_view header = early.extra_header;
            const auto colon = header.find(": ");
            EXPECT_EQ(reply->header(header.substr(0, colon)), header.substr(colon + 2));
        }
    }
    EXPECT_EQ(uploads_, 0);
    EXPECT_TRUE(http_test::all_connections_closed());
    // No refused head leaves any body bytes reserved.
    EXPECT_EQ(host::http::http_server().bodies_in_flight(), 0u);
}

TEST_F(HttpAdmissionTest, TheAdmissionSeesRoutedHeadsWithTheHostsVerdictAndNoBody) {
    ASSERT_TRUE(refused_early(post_head("/nowhere?a=1", kLargeBody)));
    // A PUT without a body is still stopped by the verb check before any admission.
    ASSERT_TRUE(refused_early("PUT /upload HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_TRUE(heads_.empty()) << "unrouted and unallowed requests never reach the admission";

    const auto admitted =
        test::send_request(port_, HttpCall{"POST", "/upload?kind=take", {{"Host", "x"}, {"Origin", "o"}}, "12345"});
    ASSERT_TRUE(admitted);
    EXPECT_EQ(admitted->body, "5");
    ASSERT_TRUE(refused_early(post_head("/upload", kMaxBodyBytes + 1)));
    ASSERT_EQ(heads_.size(), 2u);
    EXPECT_EQ(heads_[0].verb, Verb::Post);
    EXPECT_EQ(heads_[0].relative_path, "/upload");
    EXPECT_EQ(heads_[0].query("kind"), "take");
    EXPECT_EQ(heads_[0].header("Origin"), "o");
    // The admission sees the head before the body is read, so even this request's body is empty
    // there.
    EXPECT_TRUE(heads_[0].body.empty());
    EXPECT_EQ(verdicts_[0], BodyVerdict::Read);
    // The oversize request still reaches the admission, marked TooLarge.
    EXPECT_EQ(verdicts_[1], BodyVerdict::TooLarge);
}

TEST_F(HttpAdmissionTest, ARefusedClientIsDrainedOnlySoLongThenCut) {
    RawClient client(port_);
    ASSERT_TRUE(client.send(post_head("/upload", kLargeBody, "X-Refuse: yes\r\n") + std::string(kMegabyte, 'b')));
    // Waits for the refusal's body, which ends the reply, before sending more.
    ASSERT_TRUE(client.read_until([](const std::string& text) { return text.ends_with("refused"); }));
    // A client that goes on sending its refused body is cut off well before
    // the whole of it has gone.
    const std::string piece(8 * kMegabyte, 'b');
    bool cut = false;
    // Twelve pieces of 8 MiB, 96 MiB, plus the first megabyte stay below the declared 100 MiB, so
    // a send failing within them means the server cut the connection before the body was all sent.
    for (int piece_number = 0; piece_number < 12 && !cut; ++piece_number) cut = !client.send(piece);
    EXPECT_TRUE(cut);
    EXPECT_TRUE(http_test::all_connections_closed());
}

// Bodies are counted by their declared length as soon as they are admitted,
// so a client that declares them and sends nothing holds its share.
TEST_F(HttpAdmissionTest, BodiesInFlightStayWithinTheBudget) {
    // Two of these reserve just over kMaxBodyBytes; the test expects a third to no longer fit the
    // budget while a 4096-byte body still does.
    const std::uint64_t half = kMaxBodyBytes / 2 + 1;
    RawClient first(port_);
    RawClient second(port_);
    ASSERT_TRUE(first.send(post_head("/upload", half, "Expect: 100-continue\r\n")));
    ASSERT_TRUE(second.send(post_head("/upload", half, "Expect: 100-continue\r\n")));
    for (RawClient* client : {&first, &second}) {
        // The 100 Continue shows the body was admitted and its declared length reserved, though
        // none of it was sent.
        ASSERT_TRUE(client->read_until([](const std::string& text) { return text.ends_with("100 Continue\r\n\r\n"); }));
    }
    EXPECT_EQ(host::http::http_server().bodies_in_flight(), 2 * half);

    const auto busy = refused_early(post_head("/upload", half));
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->status, 503);
    // A busy refusal asks the client to retry after one second.
    EXPECT_EQ(busy->header("Retry-After"), "1");
    EXPECT_EQ(busy->header("Connection"), "close");
    EXPECT_EQ(verdicts_.back(), BodyVerdict::Busy);

    // Small requests fit beside them and keep flowing.
    const auto small = test::send_request(port_, HttpCall{"POST", "/upload", {{"Host", "x"}}, std::string(4096, 's')});
    ASSERT_TRUE(small);
    EXPECT_EQ(small->body, "4096");

    first.close();
    // Closing the first releases its reservation; serve_until runs the server until the count
    // falls back to one half.
    ASSERT_TRUE(http_test::serve_until([] { return host::http::http_server().bodies_in_flight() == half; }));
    RawClient third(port_);
    // With one half free again, a new declared half is admitted.
    ASSERT_TRUE(third.send(post_head("/upload", half, "Expect: 100-continue\r\n")));
    EXPECT_TRUE(third.read_until([](const std::string& text) { return text.ends_with("100 Continue\r\n\r\n"); }));
    second.close();
    third.close();
    EXPECT_TRUE(http_test::all_connections_closed());
    EXPECT_EQ(host::http::http_server().bodies_in_flight(), 0u);
}

TEST_F(HttpAdmissionTest, OneBodyOfTheLargestSizeIsTakenWhileSmallRequestsFlow) {
    RawClient largest(port_);
    // The largest allowed body is reserved whole at admission.
    ASSERT_TRUE(largest.send(post_head("/upload", kMaxBodyBytes, "Expect: 100-continue\r\n")));
    ASSERT_TRUE(largest.read_until([](const std::string& text) { return text.ends_with("100 Continue\r\n\r\n"); }));
    for (int request = 0; request < 3; ++request) {
        const auto small =
            test::send_request(port_, HttpCall{"POST", "/upload", {{"Host", "x"}}, std::string(kMegabyte, 's')});
        ASSERT_TRUE(small);
        EXPECT_EQ(small->body, std::to_string(kMegabyte));
    }
    // One byte more than the budget has left beside the largest body is refused as busy, while the
    // 1 MiB requests above fit in what was left.
    const auto busy = refused_early(post_head("/upload", kBodyBudgetBytes - kMaxBodyBytes + 1));
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->status, 503);
    largest.close();
    EXPECT_TRUE(http_test::all_connections_closed());
    EXPECT_EQ(host::http::http_server().bodies_in_flight(), 0u);
}

// A body of unknown length is counted as it arrives.
TEST_F(HttpAdmissionTest, AChunkedBodyIsCountedAsItArrivesAndReleasedWhenDone) {
    RawClient client(port_);
    ASSERT_TRUE(client.send("POST /upload HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                            "5\r\nhello\r\n"));
    // Five bytes of a chunked body are counted before its last chunk arrives, as its total is
    // never declared.
    ASSERT_TRUE(http_test::serve_until([] { return host::http::http_server().bodies_in_flight() >= 5; }));
    ASSERT_TRUE(client.send("0\r\n\r\n"));
    // The reply ends with the length 5, and once it has come nothing stays reserved.
    ASSERT_TRUE(client.read_until([](const std::string& text) { return text.ends_with("\r\n\r\n5"); }));
    EXPECT_EQ(host::http::http_server().bodies_in_flight(), 0u);
}

TEST(BodyBudgetTest, ReservesOnlyWhatFitsAndReleasesNoMoreThanItHolds) {
    // A budget of 100: 60 fits, and 41 more would make 101.
    host::http::BodyBudget budget(100);
    EXPECT_TRUE(budget.try_reserve(60));
    EXPECT_FALSE(budget.try_reserve(41));
    EXPECT_EQ(budget.reserved(), 60u);
    // 40 fills it exactly, so not even 1 more fits.
    EXPECT_TRUE(budget.try_reserve(40));
    EXPECT_FALSE(budget.fits(1));
    // Releasing 30 leaves 70 reserved, so 30 fits and 31 does not.
    budget.release(30);
    EXPECT_TRUE(budget.fits(30));
    EXPECT_FALSE(budget.fits(31));
    // Releasing more than is held stops at zero instead of wrapping below it.
    budget.release(1000);
    EXPECT_EQ(budget.reserved(), 0u);
}

}  // namespace
