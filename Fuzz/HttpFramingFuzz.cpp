// libFuzzer target for the HTTP server's framing: every input is sent, as raw
// bytes, on a new loopback connection to a real listener, and the client then
// ends its side (a half close). Whatever the bytes, the server must:
// - send only whole HTTP/1.1 replies, one after another, each with a status
//   and a length that its body matches;
// - end the connection itself, within a bounded time (no hang);
// - hold no connection and no body budget once the connection has ended.
//
// The router has routes that answer at once (echoing the body, or its size),
// and an admission that refuses a head carrying "X-Refuse", so that the
// answers from the head alone are reached as well as those after a body.
#include "Host/Core/Config.h"
#include "Host/Http/HttpServer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using host::http::BodyVerdict;
using host::http::Completion;
using host::http::Request;
using host::http::Response;
using host::http::Verb;

// Far longer than any loopback exchange of a fuzz input takes; reaching it
// means the server neither answered nor closed.
constexpr auto kMostPerInput = std::chrono::seconds(8);

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "HttpFramingFuzz: %s\n", what);
        std::abort();
    }
}

class FramingServer {
public:
    static FramingServer& get() {
        static FramingServer instance;
        return instance;
    }

    // What the server sent back for bytes, until it ended the connection.
    std::string exchange(std::string_view bytes) {
        asio::ip::tcp::socket client(io_);
        boost::system::error_code error;
        client.connect({asio::ip::make_address("127.0.0.1"), router_->port()}, error);
        Check(!error, "could not connect to the listener");

        std::string received;
        std::array<char, 16 * 1024> chunk{};
        bool ended = false;
        std::function<void()> read_more = [&] {
            client.async_read_some(asio::buffer(chunk), [&](boost::system::error_code read_error, std::size_t size) {
                received.append(chunk.data(), size);
                if (read_error) {
                    ended = true;
                    return;
                }
                read_more();
            });
        };
        read_more();
        asio::async_write(client, asio::buffer(bytes.data(), bytes.size()),
                          [&](boost::system::error_code write_error, std::size_t) {
                              // The server may close before it has read everything.
                              if (write_error) return;
                              boost::system::error_code ignored;
                              client.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
                          });
        const auto deadline = std::chrono::steady_clock::now() + kMostPerInput;
        io_.restart();
        while (!ended && std::chrono::steady_clock::now() < deadline) io_.run_for(std::chrono::milliseconds(50));
        Check(ended, "the server neither closed the connection nor let it go");
        client.close(error);
        // The session's own close follows the client's view of it at once.
        for (int round = 0; round < 100 && server_.open_connections() != 0; ++round) {
            io_.restart();
            io_.run_for(std::chrono::milliseconds(10));
        }
        Check(server_.open_connections() == 0, "a connection stayed open after it ended");
        Check(server_.bodies_in_flight() == 0, "a body's budget was kept after its connection ended");
        return received;
    }

private:
    FramingServer() : server_(io_, config_) {
        router_ = server_.get_http_router(0, true);
        Check(router_ != nullptr, "no listener on loopback");
        router_->bind_route("/echo", Verb::Get | Verb::Post | Verb::Put | Verb::Head,
                            [](const Request& request, const Completion& done) {
                                done(Response::create(request.body, "application/octet-stream"));
                                return true;
                            });
        router_->bind_route("/size", Verb::Post | Verb::Options, [](const Request& request, const Completion& done) {
            auto reply = Response::create(std::to_string(request.body.size()), "text/plain");
            reply->code = request.body.empty() ? 204 : 200;
            if (request.body.empty()) reply->body.clear();
            done(std::move(reply));
            return true;
        });
        router_->set_admission([](const Request& head, BodyVerdict, const Completion& refuse) {
            if (head.header("X-Refuse").empty()) return false;
            auto reply = Response::create("refused", "text/plain");
            reply->code = 403;
            refuse(std::move(reply));
            return true;
        });
        server_.start_all_listeners();
    }

    asio::io_context io_;
    host::ConfigCache config_;
    host::http::HttpServerModule server_;
    std::shared_ptr<host::http::Router> router_;
};

// The length of the reply at the start of received, or 0 when none is whole
// there. A reply to HEAD announces a length but carries no body: with
// skip_body, a head alone is a whole reply.
std::size_t WholeReplyLength(std::string_view received, bool skip_body, int& status, unsigned& version) {
    beast::http::response_parser<beast::http::string_body> parser;
    parser.eager(true);
    parser.skip(skip_body);
    parser.body_limit(boost::none);
    beast::error_code error;
    const std::size_t used = parser.put(asio::buffer(received.data(), received.size()), error);
    if (error || !parser.is_done()) return 0;
    status = static_cast<int>(parser.get().result_int());
    version = parser.get().version();
    return used;
}

// Every byte the server sent belongs to a whole reply ("100 Continue" is one
// too, followed by the final reply).
void CheckWholeReplies(std::string_view received) {
    while (!received.empty()) {
        int status = 0;
        unsigned version = 0;
        std::size_t used = WholeReplyLength(received, false, status, version);
        if (used == 0) used = WholeReplyLength(received, true, status, version);
        Check(used != 0, "the server sent something that is not a whole reply");
        Check(version == 11, "a reply is not HTTP/1.1");
        Check(status >= 100 && status <= 599, "a reply's status is out of range");
        received.remove_prefix(used);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CheckWholeReplies(FramingServer::get().exchange(bytes));
    return 0;
}
