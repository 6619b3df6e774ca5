#pragma once
// The HTTP/1.1 server on the game thread: listeners on loopback ports, a router
// per port that matches exact paths and verb masks, and handlers that complete
// their request once, now or later.
#include "Host/Core/IdHandle.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace host {
class ConfigCache;
}  // namespace host

namespace host::http {

// Verb bits; a route's verb mask is their sum.
enum class Verb : std::uint32_t {
    None = 0,
    Get = 1,
    Post = 2,
    Put = 4,
    Patch = 8,
    Delete = 16,
    Options = 32,
    Head = 64,
};

constexpr std::uint32_t operator|(Verb a, Verb b) { return std::uint32_t(a) | std::uint32_t(b); }
constexpr std::uint32_t operator|(std::uint32_t a, Verb b) { return a | std::uint32_t(b); }

// The largest request body the server reads; a larger one gets a 413.
inline constexpr std::uint64_t kMaxBodyBytes = 1'638'400'000;
// The largest request head (request line and headers); larger gets a 431.
inline constexpr std::uint32_t kMaxHeaderBytes = 64 * 1024;
// The bodies being received at once, across all connections: one body of the
// largest size and room for everything else beside it. A request whose body
// does not fit gets a 503 before its body is read.
inline constexpr std::uint64_t kBodyBudgetBytes = kMaxBodyBytes + 64 * 1024 * 1024;

struct Request {
    Verb verb = Verb::None;
    std::string relative_path;                                      // the path without the query, percent-decoded
    std::vector<std::pair<std::string, std::string>> query_params;  // decoded, in request order
    // In request order, except that a repeated name's later values follow its first.
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;

    // The first value of a header, found without regard to case; "" when absent.
    std::string header(std::string_view name) const;
    // A query parameter found without regard to case; fallback when absent.
    std::string query(std::string_view name, std::string_view fallback = {}) const;
};

// A file sent as a reply's body: opened when the reply is made, so that the
// bytes sent are the file's as it was then, even if it is replaced or
// deleted before the reply goes out. The server hands it to the socket
// straight from the system's cache, never reading it into memory.
class BodyFile {
public:
    // nullptr when the file cannot be opened for reading or is not a regular file.
    static std::shared_ptr<const BodyFile> open(const std::filesystem::path& file);
    ~BodyFile();
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;

    int descriptor() const { return descriptor_; }
    std::uint64_t size() const { return size_; }

private:
    BodyFile(int descriptor, std::uint64_t size) : descriptor_(descriptor), size_(size) {}
    int descriptor_;
    std::uint64_t size_;
};

struct Response {
    std::uint16_t code = 200;
    std::vector<std::pair<std::string, std::vector<std::string>>> headers;
    std::vector<std::uint8_t> body;
    // When set, the body is this file's bytes and body is empty.
    std::shared_ptr<const BodyFile> body_file;

    std::uint64_t body_size() const { return body_file ? body_file->size() : body.size(); }

    // An empty 200 reply.
    static std::unique_ptr<Response> ok();
    static std::unique_ptr<Response> create(std::string_view text, std::string_view content_type);
    static std::unique_ptr<Response> create(std::vector<std::uint8_t> bytes, std::string_view content_type);
    // A reply whose body is the file's bytes; nullptr when BodyFile::open fails.
    static std::unique_ptr<Response> create_from_file(const std::filesystem::path& file, std::string_view content_type);

    // Replaces any earlier values of the header.
    void set_header(std::string name, std::vector<std::string> values);
    const std::vector<std::string>* find_header(std::string_view name) const;
};

// Takes the one response to a request. The server makes it safe to call late
// (the reply is dropped when the client is gone) and ignores calls after the
// first.
using Completion = std::function<void(std::unique_ptr<Response>)>;
// Returns true when it took the request; false makes the server answer 404.
using Handler = std::function<bool(const Request&, const Completion&)>;

using RouteHandle = IdHandle<struct RouteTag>;

// What the server will do with a routed request's body, decided from its head.
enum class BodyVerdict : std::uint8_t {
    Read,      // the body will be read and the handler called
    TooLarge,  // the declared length is above kMaxBodyBytes: 413
    Busy,      // the body does not fit the bodies being received now: 503
};

// Screens a routed request (verb within its route's mask) from its head
// alone, before any byte of its body is read. head carries everything but the
// body. To refuse, it hands the refusal to refuse before returning true; false
// lets the request go on, and a verdict other than Read then gets the
// server's own 413 or 503. Whatever the reply, the connection closes after it
// (gracefully: what the client still sends is read for a while and dropped),
// and a 503 tells the client to retry after a second.
using Admission = std::function<bool(const Request& head, BodyVerdict verdict, const Completion& refuse)>;

class Listener;
class BodyBudget;

// The routes of one port. Requests to unrouted paths get 404 and verbs outside
// a route's mask get 405, both from the server; neither reaches a handler.
class Router {
public:
    // Binds path (exact match) for the verbs in verb_mask. An empty handle
    // when the path is already bound.
    RouteHandle bind_route(const std::string& path, std::uint32_t verb_mask, Handler handler);
    void unbind_route(RouteHandle handle);
    std::size_t route_count() const { return routes_.size(); }

    std::uint16_t port() const;

    // Replaces the router's admission; an empty one admits every request.
    void set_admission(Admission admission) { admission_ = std::move(admission); }
    const Admission& admission() const { return admission_; }

    struct Route {
        std::uint64_t id;
        std::string path;
        std::uint32_t verb_mask;
        Handler handler;
    };
    const Route* find(const std::string& path) const;

    ~Router();

private:
    friend class HttpServerModule;
    std::vector<Route> routes_;
    Admission admission_;
    std::uint64_t next_id_ = 1;
    std::shared_ptr<Listener> listener_;
};

// Owns the listeners. A listener lives as long as someone holds its router;
// releasing the last reference closes the port.
class HttpServerModule {
public:
    // Listeners serve their connections on io and bind the address that the
    // engine config names when they open.
    HttpServerModule(boost::asio::io_context& io, ConfigCache& config);

    // The router of port, opening (binding) its listener on the bind address
    // if needed. With fail_on_bind_failure, nullptr when the port cannot be
    // bound (another process holds it).
    std::shared_ptr<Router> get_http_router(std::uint16_t port, bool fail_on_bind_failure);

    // Starts accepting connections on every bound listener.
    void start_all_listeners();
    void stop_all_listeners();

    // Open connections across listeners (for tests of clean-up).
    std::size_t open_connections() const;
    // Body bytes reserved by requests being received now, across listeners.
    std::uint64_t bodies_in_flight() const;

    // Test seam, so that tests running side by side never compete for a
    // port: a router asked for a port with a stand-in listens on the stand-in
    // instead. set_stand_in_port gives one port its stand-in (0: one the
    // system picks); use_stand_in_ports(true) gives every port asked for from
    // then on a stand-in the system picks. A picked stand-in is kept for the
    // rest of the run, so that a restart listens on it again.
    void use_stand_in_ports(bool on) { use_stand_ins_ = on; }
    void set_stand_in_port(std::uint16_t port, std::uint16_t stand_in);
    // The port a router asked for port listens (or last listened) on: port
    // itself without a stand-in, 0 while its stand-in is still to be picked.
    std::uint16_t bound_port(std::uint16_t port) const;

private:
    boost::asio::io_context& io_;
    ConfigCache& config_;
    std::map<std::uint16_t, std::weak_ptr<Router>> routers_;  // by bound port
    std::shared_ptr<BodyBudget> body_budget_;
    bool use_stand_ins_ = false;
    std::map<std::uint16_t, std::uint16_t> stand_ins_;  // asked-for port to the port bound instead
};

HttpServerModule& http_server();

}  // namespace host::http
