// Listeners: binding loopback ports, failing on a port another socket holds,
// freeing the port with the router, stopping and starting to accept, and
// stand-in ports for tests. Ports are ones the system picked, never guessed.
#include "HttpTestFixture.h"

#include "Host/Core/Config.h"
#include "Host/Core/Log.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace {

using host::http::Completion;
using host::http::http_server;
using host::http::Request;
using host::http::Response;
using host::http::Router;
using host::http::Verb;
using http_test::editor_options;
using http_test::RawClient;
using test::HttpCall;

void bind_ping(Router& router) {
    router.bind_route("/ping", std::uint32_t(Verb::Get), [](const Request&, const Completion& done) {
        done(Response::create("pong", "text/plain"));
        return true;
    });
}

// A router on port (0: one the system picks) that answers /ping, its
// listeners started; nullptr when the port could not be had.
std::shared_ptr<Router> serve_ping(std::uint16_t port) {
    auto router = http_server().get_http_router(port, true);
    if (router == nullptr) return nullptr;
    bind_ping(*router);
    http_server().start_all_listeners();
    return router;
}

bool answers_ping(std::uint16_t port) {
    const auto reply = test::send_request(port, HttpCall{"GET", "/ping", {{"Host", "x"}}, {}});
    return reply && reply->body == "pong";
}

// Tries to listen on address:port the way another program would; true when
// it could. Allows reusing the address like the server does, so that only a
// socket listening on the port makes it fail.
bool can_listen_on(const char* address, std::uint16_t port) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io);
    const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address(address), port);
    boost::system::error_code error;
    acceptor.open(endpoint.protocol(), error);
    if (!error) acceptor.set_option(boost::asio::socket_base::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(boost::asio::socket_base::max_listen_connections, error);
    return !error;
}

// Holds a loopback port the system picks with a listening socket of its own.
class PortHolder {
public:
    PortHolder() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {}
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
};

TEST(HttpListenerTest, ARouterServesItsPortUntilReleasedAndThePortCanBeBoundAgain) {
    host::Editor editor(editor_options());
    host::LogCapture capture;
    auto router = http_server().get_http_router(0, true);
    ASSERT_NE(router, nullptr);
    const std::uint16_t port = router->port();
    ASSERT_NE(port, 0);
    EXPECT_EQ(http_server().bound_port(port), port);
    EXPECT_EQ(http_server().get_http_router(port, true), router);
    EXPECT_TRUE(capture.contains("LogHttpListener: Created new HttpListener on 127.0.0.1:" + std::to_string(port)));
    bind_ping(*router);
    http_server().start_all_listeners();
    ASSERT_TRUE(answers_ping(port));
    EXPECT_FALSE(can_listen_on("127.0.0.1", port));

    router.reset();
    EXPECT_TRUE(can_listen_on("127.0.0.1", port));

    // A new router on the same port right away, as a restart does.
    auto again = http_server().get_http_router(port, true);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->route_count(), 0u);
    bind_ping(*again);
    http_server().start_all_listeners();
    EXPECT_TRUE(answers_ping(port));
}

TEST(HttpListenerTest, APortAnotherSocketListensOnFailsToBindWithAnErrorLine) {
    host::Editor editor(editor_options());
    for (const bool fail_on_bind_failure : {true, false}) {
        SCOPED_TRACE(fail_on_bind_failure);
        PortHolder holder;
        const std::uint16_t port = holder.port();
        host::LogCapture capture;
        EXPECT_EQ(http_server().get_http_router(port, fail_on_bind_failure), nullptr);
        const auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].category, "LogHttpListener");
        EXPECT_EQ(lines[0].verbosity, host::Verbosity::Error);
        EXPECT_NE(lines[0].text.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << lines[0].text;
    }
}

struct BindAddressCase {
    const char* configured;  // nullptr: not configured
    bool warns;
};

TEST(HttpListenerTest, OnlyLoopbackIsEverBound) {
    const BindAddressCase cases[] = {
        {nullptr, false},  {"", false},         {"127.0.0.1", false},
        {"0.0.0.0", true}, {"192.0.2.7", true}, {"not an address", true},
    };
    for (const BindAddressCase& bind_case : cases) {
        SCOPED_TRACE(bind_case.configured ? bind_case.configured : "(not configured)");
        host::Editor editor(editor_options());
        if (bind_case.configured) {
            host::config()
                .get(host::ConfigName::Engine)
                .set_string("HTTPServer.Listeners", "DefaultBindAddress", bind_case.configured);
        }
        host::LogCapture capture;
        auto router = serve_ping(0);
        ASSERT_NE(router, nullptr);
        const std::uint16_t port = router->port();
        EXPECT_TRUE(answers_ping(port));
        // A wildcard listener would hold the port on every loopback address.
        EXPECT_TRUE(can_listen_on("127.0.0.2", port));
        const auto warnings = capture.texts("LogHttpListener");
        const bool warned = std::any_of(warnings.begin(), warnings.end(), [](const std::string& text) {
            return text.find("not a loopback") != std::string::npos;
        });
        EXPECT_EQ(warned, bind_case.warns);
    }
}

TEST(HttpListenerTest, AnotherLoopbackAddressIsBoundAsConfigured) {
    host::Editor editor(editor_options());
    host::config().get(host::ConfigName::Engine).set_string("HTTPServer.Listeners", "DefaultBindAddress", "127.0.0.2");
    auto router = serve_ping(0);
    ASSERT_NE(router, nullptr);
    const std::uint16_t port = router->port();
    EXPECT_TRUE(can_listen_on("127.0.0.1", port));

    RawClient client(port, "127.0.0.2");
    ASSERT_TRUE(client.send("GET /ping HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    EXPECT_TRUE(client.read_until_closed());
    EXPECT_TRUE(client.received().ends_with("pong")) << client.received();
}

TEST(HttpListenerTest, StoppingClosesConnectionsAndStartingAcceptsAgain) {
    host::Editor editor(editor_options());
    auto router = serve_ping(0);
    ASSERT_NE(router, nullptr);
    const std::uint16_t port = router->port();

    test::HttpConnection open_connection(port);
    ASSERT_TRUE(open_connection.send(HttpCall{"GET", "/ping", {{"Host", "x"}}, {}}));
    ASSERT_EQ(http_server().open_connections(), 1u);

    http_server().stop_all_listeners();
    EXPECT_EQ(http_server().open_connections(), 0u);
    EXPECT_FALSE(open_connection.send(HttpCall{"GET", "/ping", {{"Host", "x"}}, {}}));
    // The port stays bound: a client may connect and waits to be accepted.
    EXPECT_FALSE(can_listen_on("127.0.0.1", port));
    RawClient queued(port);
    ASSERT_TRUE(queued.connected());
    ASSERT_TRUE(queued.send("GET /ping HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));

    http_server().start_all_listeners();
    EXPECT_TRUE(queued.read_until_closed());
    EXPECT_TRUE(queued.received().ends_with("pong")) << queued.received();
    EXPECT_TRUE(answers_ping(port));
}

TEST(HttpListenerTest, ConnectionsCloseWithTheirRouter) {
    host::Editor editor(editor_options());
    auto router = serve_ping(0);
    ASSERT_NE(router, nullptr);
    const std::uint16_t port = router->port();

    RawClient client(port);
    ASSERT_TRUE(client.send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(client.read_until([](const std::string& text) { return text.ends_with("pong"); }));
    router.reset();
    EXPECT_TRUE(client.read_until_closed());
}

// A port no test binds for real: with stand-ins, asking for it binds a
// stand-in instead.
constexpr std::uint16_t kAskedPort = 41777;

TEST(HttpListenerTest, AStandInServesInPlaceOfTheAskedPortAndIsBoundAgainAfterARelease) {
    host::Editor editor(editor_options());
    EXPECT_EQ(http_server().bound_port(kAskedPort), kAskedPort);  // no stand-ins yet
    http_server().use_stand_in_ports(true);
    EXPECT_EQ(http_server().bound_port(kAskedPort), 0);  // not picked yet

    auto router = serve_ping(kAskedPort);
    ASSERT_NE(router, nullptr);
    const std::uint16_t stand_in = http_server().bound_port(kAskedPort);
    EXPECT_NE(stand_in, 0);
    EXPECT_NE(stand_in, kAskedPort);
    EXPECT_EQ(router->port(), stand_in);
    EXPECT_EQ(http_server().get_http_router(kAskedPort, true), router);
    EXPECT_TRUE(answers_ping(stand_in));

    // A restart listens on the same stand-in.
    router.reset();
    EXPECT_FALSE(answers_ping(stand_in));
    auto again = serve_ping(kAskedPort);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, router);
    EXPECT_EQ(again->port(), stand_in);
    EXPECT_TRUE(answers_ping(stand_in));

    // Port 0 still binds a fresh port each time.
    auto fresh = http_server().get_http_router(0, true);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh->port(), stand_in);
    EXPECT_EQ(http_server().bound_port(0), 0);
}

TEST(HttpListenerTest, AGivenStandInThatAnotherSocketHoldsFailsLikeTheAskedPort) {
    for (const bool every_port : {false, true}) {
        SCOPED_TRACE(every_port);
        host::Editor editor(editor_options());
        http_server().use_stand_in_ports(every_port);
        PortHolder holder;
        http_server().set_stand_in_port(kAskedPort, holder.port());
        EXPECT_EQ(http_server().bound_port(kAskedPort), holder.port());

        host::LogCapture capture;
        EXPECT_EQ(http_server().get_http_router(kAskedPort, true), nullptr);
        const auto errors = capture.texts("LogHttpListener");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("127.0.0.1:" + std::to_string(holder.port())), std::string::npos) << errors[0];
        EXPECT_EQ(http_server().bound_port(kAskedPort), holder.port());  // kept for the next try
    }
}

}  // namespace
