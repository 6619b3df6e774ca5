#pragma once
// A blocking HTTP/1.1 client for tests. It runs on its own thread while the
// calling (game) thread pumps the editor's main loop, so handlers run as they
// would in the editor.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test {

struct HttpCall {
    std::string method = "GET";
    std::string target = "/ping";                              // path and query, sent as written
    std::vector<std::pair<std::string, std::string>> headers;  // sent in order, as written
    std::string body;
};

struct HttpReply {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // in reply order
    std::string body;

    // The first value of a header, by name without regard to case; "" when absent.
    std::string header(std::string_view name) const;
    bool has_header(std::string_view name) const;
};

// Sends one request on a new connection to 127.0.0.1:port and reads one reply.
// nullopt when the connection failed, closed without a reply, or timed out.
std::optional<HttpReply> send_request(std::uint16_t port, const HttpCall& call, double timeout_seconds = 10.0);

// The first whole reply in bytes (as a raw client received them); nullopt when
// they do not begin with one.
std::optional<HttpReply> parse_reply(std::string_view bytes);

// Headers a web page's request carries: Host 127.0.0.1:port and the given Origin.
std::vector<std::pair<std::string, std::string>> page_headers(std::uint16_t port, const std::string& origin);

// Sends raw bytes and returns everything the server sends back until it closes
// the connection or timeout_seconds pass.
std::string send_raw(std::uint16_t port, const std::string& bytes, double timeout_seconds = 5.0);

// A keep-alive connection that sends requests one after another.
class HttpConnection {
public:
    explicit HttpConnection(std::uint16_t port);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    bool connected() const;
    std::optional<HttpReply> send(const HttpCall& call, double timeout_seconds = 10.0);

private:
    struct Impl;
    Impl* impl_;
};

// Runs the editor's main loop until the loop has served pending work for
// seconds of real time (for deferred completions in tests).
void pump_for(double seconds);

}  // namespace test
