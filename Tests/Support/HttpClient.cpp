#include "HttpClient.h"

#include "Host/Core/MainLoop.h"
#include "Host/Core/Strings.h"
#include "Host/Editor/Editor.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Deadline = std::chrono::steady_clock::time_point;

// The game thread keeps serving a little longer than the client waits, so the
// client's own deadline is what ends a stuck exchange.
constexpr double kPumpMarginSeconds = 5.0;
constexpr std::uint32_t kMaxReplyHeaderBytes = 1024 * 1024;

Deadline deadline_after(double seconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// Runs work on a client thread while this (game) thread runs the editor's
// main loop, so the server handles the client's requests as it would live.
void run_beside_main_loop(const std::function<void()>& work, double timeout_seconds) {
    std::atomic<bool> finished{false};
    std::thread client([&] {
        work();
        finished = true;
    });
    // Outside an editor run (a test of the editor program) there is no loop to pump.
    if (host::has_editor()) {
        host::main_loop().run_until([&] { return finished.load(); }, timeout_seconds + kPumpMarginSeconds);
    }
    client.join();
}

HttpReply to_reply(beast::http::response<beast::http::string_body> message) {
    HttpReply reply;
    reply.status = static_cast<int>(message.result_int());
    for (const auto& field : message) reply.headers.emplace_back(field.name_string(), field.value());
    reply.body = std::move(message.body());
    return reply;
}

// A socket with its own I/O context, driven from whichever thread calls it.
// Every operation ends by the deadline: on expiry the stream closes itself.
class ClientSocket {
public:
    bool connect(std::uint16_t port, Deadline deadline) {
        stream_.expires_at(deadline);
        const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
        return !run([&](auto handler) { stream_.async_connect(endpoint, handler); });
    }

    bool write(const std::string& bytes, Deadline deadline) {
        stream_.expires_at(deadline);
        return !run([&](auto handler) { asio::async_write(stream_, asio::buffer(bytes), handler); });
    }

    std::optional<HttpReply> read_reply(bool head_request, Deadline deadline) {
        beast::http::response_parser<beast::http::string_body> parser;
        parser.header_limit(kMaxReplyHeaderBytes);
        parser.body_limit(boost::none);
        parser.skip(head_request);
        stream_.expires_at(deadline);
        if (run([&](auto handler) { beast::http::async_read(stream_, buffer_, parser, handler); })) return std::nullopt;
        return to_reply(parser.release());
    }

    // Everything until the peer closes, the connection fails or the deadline.
    std::string read_until_closed(Deadline deadline) {
        std::string received(static_cast<const char*>(buffer_.data().data()), buffer_.size());
        buffer_.clear();
        stream_.expires_at(deadline);
        run([&](auto handler) { asio::async_read(stream_, asio::dynamic_buffer(received), handler); });
        return received;
    }

    void close() { stream_.close(); }

private:
    // Runs one asynchronous operation to its end on the calling thread.
    template <typename Start>
    beast::error_code run(Start start) {
        beast::error_code result;
        start([&result](beast::error_code error, auto&&...) { result = error; });
        io_.restart();
        io_.run();
        return result;
    }

    asio::io_context io_;
    beast::tcp_stream stream_{io_};
    beast::flat_buffer buffer_;
};

bool lists_header(const HttpCall& call, std::string_view name) {
    return std::any_of(call.headers.begin(), call.headers.end(),
                       [&](const auto& header) { return host::equals_ignoring_case(header.first, name); });
}

// The request exactly as the call lists it, plus a Content-Length when the
// call has a body (or is a POST) and names none itself.
std::string request_bytes(const HttpCall& call) {
    std::string bytes = call.method + " " + call.target + " HTTP/1.1\r\n";
    for (const auto& [name, value] : call.headers) bytes += name + ": " + value + "\r\n";
    const bool needs_length = !call.body.empty() || call.method == "POST";
    if (needs_length && !lists_header(call, "Content-Length")) {
        bytes += "Content-Length: " + std::to_string(call.body.size()) + "\r\n";
    }
    return bytes + "\r\n" + call.body;
}

std::optional<HttpReply> exchange(ClientSocket& socket, const HttpCall& call, Deadline deadline) {
    if (!socket.write(request_bytes(call), deadline)) return std::nullopt;
    return socket.read_reply(call.method == "HEAD", deadline);
}

}  // namespace

std::string HttpReply::header(std::string_view name) const {
    const auto found = std::find_if(headers.begin(), headers.end(),
                                    [&](const auto& header) { return host::equals_ignoring_case(header.first, name); });
    return found == headers.end() ? std::string() : found->second;
}

bool HttpReply::has_header(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& header) { return host::equals_ignoring_case(header.first, name); });
}

std::optional<HttpReply> send_request(std::uint16_t port, const HttpCall& call, double timeout_seconds) {
    std::optional<HttpReply> reply;
    run_beside_main_loop(
        [&] {
            const Deadline deadline = deadline_after(timeout_seconds);
            ClientSocket socket;
            if (socket.connect(port, deadline)) reply = exchange(socket, call, deadline);
        },
        timeout_seconds);
    return reply;
}

std::optional<HttpReply> parse_reply(std::string_view bytes) {
    beast::http::response_parser<beast::http::string_body> parser;
    parser.header_limit(kMaxReplyHeaderBytes);
    parser.body_limit(boost::none);
    parser.eager(true);
    beast::error_code error;
    parser.put(asio::buffer(bytes.data(), bytes.size()), error);
    if (error || !parser.is_done()) return std::nullopt;
    return to_reply(parser.release());
}

std::vector<std::pair<std::string, std::string>> page_headers(std::uint16_t port, const std::string& origin) {
    return {{"Host", "127.0.0.1:" + std::to_string(port)}, {"Origin", origin}};
}

std::string send_raw(std::uint16_t port, const std::string& bytes, double timeout_seconds) {
    std::string received;
    run_beside_main_loop(
        [&] {
            const Deadline deadline = deadline_after(timeout_seconds);
            ClientSocket socket;
            if (!socket.connect(port, deadline)) return;
            // A server that answers early (and closes) may refuse the rest of
            // the bytes; what it sent back is still worth reading.
            socket.write(bytes, deadline);
            received = socket.read_until_closed(deadline);
        },
        timeout_seconds);
    return received;
}

struct HttpConnection::Impl {
    ClientSocket socket;
    bool connected = false;
};

HttpConnection::HttpConnection(std::uint16_t port) : impl_(new Impl) {
    constexpr double kConnectTimeoutSeconds = 10.0;
    run_beside_main_loop(
        [&] { impl_->connected = impl_->socket.connect(port, deadline_after(kConnectTimeoutSeconds)); },
        kConnectTimeoutSeconds);
}

HttpConnection::~HttpConnection() { delete impl_; }

bool HttpConnection::connected() const { return impl_->connected; }

std::optional<HttpReply> HttpConnection::send(const HttpCall& call, double timeout_seconds) {
    if (!impl_->connected) return std::nullopt;
    std::optional<HttpReply> reply;
    run_beside_main_loop([&] { reply = exchange(impl_->socket, call, deadline_after(timeout_seconds)); },
                         timeout_seconds);
    // A failed exchange leaves the stream in an unknown state, and a server
    // that announced a close is about to close.
    const bool closing = !reply || host::equals_ignoring_case(reply->header("Connection"), "close");
    if (closing) {
        impl_->socket.close();
        impl_->connected = false;
    }
    return reply;
}

void pump_for(double seconds) {
    host::main_loop().run_until([] { return false; }, seconds);
}

}  // namespace test
