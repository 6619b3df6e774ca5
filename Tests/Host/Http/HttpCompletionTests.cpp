// Completions: a handler answers now or later, from the game thread or
// another one, once; late and repeated answers are dropped safely.
#include "HttpTestFixture.h"

#include <atomic>
#include <thread>

namespace {

using host::http::Completion;
using host::http::Request;
using host::http::Response;
using host::http::Verb;
using http_test::RawClient;
using test::HttpCall;

// Wraps text in a text/plain Response; every answer in these tests differs only by its body, so
// the body read back shows which answer reached the client.
std::unique_ptr<Response> text_reply(const std::string& text) { return Response::create(text, "text/plain"); }

// Adds two routes to the base fixture: /ping answers inside its handler, and /hold answers nothing
// and leaves the request pending until the test calls the completion it stored.
class HttpCompletionTest : public http_test::HttpServerTest {
protected:
    void SetUp() override {
        HttpServerTest::SetUp();
        // Tests send /ping after an odd or dropped answer: if a stray reply were still on the
        // connection, it would be read instead of "pong".
        router_->bind_route("/ping", std::uint32_t(Verb::Get), [](const Request&, const Completion& done) {
            done(text_reply("pong"));
            return true;
        });
        // Keeps the completion for the test to call.
        router_->bind_route("/hold", std::uint32_t(Verb::Get), [this](const Request&, const Completion& done) {
            // The copy in held_ outlives the handler call, so a test can answer after the client
            // left or after the router was released.
            held_.push_back(done);
            return true;
        });
    }

    // Worker threads are joined before the base fixture tears down, so a thread still calling a
    // completion finishes while the server exists; a joinable std::thread destroyed unjoined would
    // also end the program.
    void TearDown() override {
        for (auto& thread : threads_) thread.join();
        HttpServerTest::TearDown();
    }

    // Sends each request on a fresh connection, unlike test::HttpConnection, which the keep-alive
    // tests reuse.
    std::optional<test::HttpReply> get(const std::string& target) {
        return test::send_request(port_, HttpCall{"GET", target, {{"Host", "x"}}, {}});
    }

    // One completion per /hold request in arrival order; tests wait with serve_until for size 1
    // before reading held_[0].
    std::vector<Completion> held_;
    std::vector<std::thread> threads_;
};

// name goes into SCOPED_TRACE so a failure tells which way of deferring broke.
struct DeferredCase {
    const char* name;
    // Arranges for done to be called after the handler returned; a thread it
    // starts goes into threads.
    std::function<void(std::vector<std::thread>& threads, const Completion& done)> defer;
};

// Each case answers only after the handler has returned true: from a core-ticker callback that
// answers once and returns false, from a task posted to the main loop, and from a new thread that
// TearDown joins.
TEST_F(HttpCompletionTest, AHandlerMayAnswerAfterItReturned) {
    const DeferredCase cases[] = {
        {"core ticker",
         [](std::vector<std::thread>&, const Completion& done) {
             host::core_ticker().add([done](float) {
                 done(text_reply("later"));
                 return false;
             });
         }},
        {"posted task", [](std::vector<std::thread>&,
                           const Completion& done) { host::main_loop().post([done] { done(text_reply("later")); }); }},
        {"another thread", [](std::vector<std::thread>& threads,
                              const Completion& done) { threads.emplace_back([done] { done(text_reply("later")); }); }},
    };
    // One route serves all three cases: the loop points current at the case, and the handler reads
    // it on each request.
    const DeferredCase* current = nullptr;
    int handler_returns = 0;
    router_->bind_route("/deferred", std::uint32_t(Verb::Get), [&](const Request&, const Completion& done) {
        // defer only arranges the answer; handler_returns is incremented after it, on the same
        // call, before any answer is sent.
        current->defer(threads_, done);
        ++handler_returns;
        return true;
    });
    // All three cases share one connection, so a late answer must also leave it open for the next
    // request.
    test::HttpConnection connection(port_);
    for (const DeferredCase& deferred : cases) {
        SCOPED_TRACE(deferred.name);
        current = &deferred;
        const auto reply = connection.send(HttpCall{"GET", "/deferred", {{"Host", "x"}}, {}});
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->body, "later");
    }
    // Three handler calls, one per case, each of which returned before answering.
    EXPECT_EQ(handler_returns, 3);
    EXPECT_TRUE(connection.connected());
}

// The handler calls its completion twice; only "first" may be sent, and the second call must not
// put another reply on the connection.
TEST_F(HttpCompletionTest, TheFirstAnswerWinsAndLaterOnesAreIgnored) {
    router_->bind_route("/twice", std::uint32_t(Verb::Get), [](const Request&, const Completion& done) {
        done(text_reply("first"));
        done(text_reply("second"));
        return true;
    });
    test::HttpConnection connection(port_);
    const auto first = connection.send(HttpCall{"GET", "/twice", {{"Host", "x"}}, {}});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->body, "first");
    // A second reply on the wire would be read here instead of this one.
    const auto next = connection.send(HttpCall{"GET", "/ping", {{"Host", "x"}}, {}});
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "pong");
}

// A completion whose request was already answered is called again while the next request on the
// same connection is pending; it must not answer that request.
TEST_F(HttpCompletionTest, AnAnsweredRequestsCompletionCannotAnswerTheNextRequest) {
    Completion first_done;
    router_->bind_route("/first", std::uint32_t(Verb::Get), [&](const Request&, const Completion& done) {
        // Kept in the test's scope so the /second handler's posted task can call it after /first
        // was answered.
        first_done = done;
        done(text_reply("first"));
        return true;
    });
    // The second request's handler answers late, after the first request's
    // completion was called once more.
    router_->bind_route("/second", std::uint32_t(Verb::Get), [&](const Request&, const Completion& done) {
        // The posted task runs after this handler returned; it calls the stale completion first
        // and the right one second, so a stale answer taken as the reply would arrive before
        // "second".
        host::main_loop().post([&first_done, done] {
            first_done(text_reply("stale"));
            done(text_reply("second"));
        });
        return true;
    });
    test::HttpConnection connection(port_);
    ASSERT_EQ(connection.send(HttpCall{"GET", "/first", {{"Host", "x"}}, {}})->body, "first");
    const auto second = connection.send(HttpCall{"GET", "/second", {{"Host", "x"}}, {}});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->body, "second");
}

// Returning false after answering keeps the answer; the decline's own reply, such as the 404 a
// declining route gets, does not replace it.
TEST_F(HttpCompletionTest, AHandlerThatAnswersAndThenDeclinesKeepsItsAnswer) {
    router_->bind_route("/answer-then-decline", std::uint32_t(Verb::Get), [](const Request&, const Completion& done) {
        done(text_reply("answered"));
        return false;
    });
    const auto reply = get("/answer-then-decline");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "answered");
}

// One client waits on /hold while another connection is served in full; the held answer is then
// given and must still reach the waiting client.
TEST_F(HttpCompletionTest, PendingRequestsDoNotHoldUpOtherConnections) {
    RawClient waiting(port_);
    ASSERT_TRUE(waiting.send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(http_test::serve_until([&] { return held_.size() == 1; }));

    EXPECT_EQ(get("/ping")->body, "pong");

    held_[0](text_reply("released"));
    EXPECT_TRUE(waiting.read_until([](const std::string& text) { return text.ends_with("released"); }))
        << waiting.received();
}

// The client closes before its answer; once all_connections_closed confirms the session ended, the
// answer has no session to go to, pump_for lets any queued work run, and /ping shows the server
// still serves.
TEST_F(HttpCompletionTest, AnAnswerAfterTheClientLeftIsDropped) {
    RawClient leaving(port_);
    ASSERT_TRUE(leaving.send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(http_test::serve_until([&] { return held_.size() == 1; }));
    leaving.close();
    // The session notices the client leave while it waits for the answer.
    EXPECT_TRUE(http_test::all_connections_closed());

    held_[0](text_reply("too late"));
    test::pump_for(0.05);
    EXPECT_EQ(get("/ping")->body, "pong");
}

TEST_F(HttpCompletionTest, AnAnswerFromAnotherThreadAfterTheClientLeftIsDropped) {
    RawClient leaving(port_);
    ASSERT_TRUE(leaving.send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(http_test::serve_until([&] { return held_.size() == 1; }));
    leaving.close();
    ASSERT_TRUE(http_test::all_connections_closed());

    // Atomic because the worker thread writes it while the serve_until predicate reads it on the
    // test thread.
    std::atomic<bool> answered{false};
    threads_.emplace_back([&] {
        held_[0](text_reply("too late"));
        answered = true;
    });
    ASSERT_TRUE(http_test::serve_until([&] { return answered.load(); }));
    test::pump_for(0.05);
    EXPECT_EQ(get("/ping")->body, "pong");
}

// Releasing the router closes the waiting connection with no bytes sent; answering after that must
// add nothing, so received() stays empty.
TEST_F(HttpCompletionTest, ReleasingTheRouterClosesPendingRequestsAndTheirAnswersAreDropped) {
    RawClient waiting(port_);
    ASSERT_TRUE(waiting.send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(http_test::serve_until([&] { return held_.size() == 1; }));

    router_.reset();
    EXPECT_TRUE(waiting.read_until_closed());
    held_[0](text_reply("too late"));
    test::pump_for(0.05);
    EXPECT_EQ(waiting.received(), "");
}

}  // namespace
