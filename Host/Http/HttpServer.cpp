#include "Host/Http/HttpServer.h"

#include "Host/Core/Strings.h"
#include "Host/Http/BodyBudget.h"
#include "Host/Http/HttpListener.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host::http {
namespace {

// Yields the first pair whose name matches without regard to case, or end(). As a template it
// serves both const request pairs and mutable response headers.
template <typename Pairs>
auto find_by_name(Pairs& pairs, std::string_view name) {
    return std::find_if(pairs.begin(), pairs.end(),
                        [&](const auto& pair) { return equals_ignoring_case(pair.first, name); });
}

}  // namespace

std::string Request::header(std::string_view name) const {
    const auto found = find_by_name(headers, name);
    return found == headers.end() ? std::string() : found->second;
}

std::string Request::query(std::string_view name, std::string_view fallback) const {
    const auto found = find_by_name(query_params, name);
    return found == query_params.end() ? std::string(fallback) : found->second;
}

std::unique_ptr<Response> Response::ok() { return std::make_unique<Response>(); }

std::unique_ptr<Response> Response::create(std::string_view text, std::string_view content_type) {
    return create(std::vector<std::uint8_t>(text.begin(), text.end()), content_type);
}

std::unique_ptr<Response> Response::create(std::vector<std::uint8_t> bytes, std::string_view content_type) {
    auto response = std::make_unique<Response>();
    response->set_header("Content-Type", {std::string(content_type)});
    response->body = std::move(bytes);
    return response;
}

std::unique_ptr<Response> Response::create_from_file(const std::filesystem::path& file, std::string_view content_type) {
    auto opened = BodyFile::open(file);
    if (!opened) return nullptr;
    auto response = create(std::vector<std::uint8_t>(), content_type);
    response->body_file = std::move(opened);
    return response;
}

std::shared_ptr<const BodyFile> BodyFile::open(const std::filesystem::path& file) {
    // O_CLOEXEC keeps the descriptor from passing to child processes started later.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    struct stat status {};
    // Only a regular file's st_size gives a body length to announce, so anything else is closed
    // and refused.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return nullptr;
    }
    // make_shared cannot reach the private constructor, hence the plain new.
    return std::shared_ptr<const BodyFile>(new BodyFile(descriptor, static_cast<std::uint64_t>(status.st_size)));
}

BodyFile::~BodyFile() { ::close(descriptor_); }

// An existing header is replaced in place, so it keeps its position and its first spelling:
// setting "content-type" over "Content-Type" keeps "Content-Type".
void Response::set_header(std::string name, std::vector<std::string> values) {
    const auto found = find_by_name(headers, name);
    if (found != headers.end()) {
        found->second = std::move(values);
        return;
    }
    headers.emplace_back(std::move(name), std::move(values));
}

const std::vector<std::string>* Response::find_header(std::string_view name) const {
    const auto found = find_by_name(headers, name);
    return found == headers.end() ? nullptr : &found->second;
}

RouteHandle Router::bind_route(const std::string& path, std::uint32_t verb_mask, Handler handler) {
    // A missing handler or an already bound path gives an empty handle. Ids only grow, so an id is
    // not reused within a router after unbinding.
    if (!handler || find(path) != nullptr) return {};
    const std::uint64_t id = next_id_++;
    routes_.push_back(Route{id, path, verb_mask, std::move(handler)});
    return RouteHandle(id);
}

void Router::unbind_route(RouteHandle handle) {
    // A handle whose id is not bound removes nothing.
    std::erase_if(routes_, [&](const Route& route) { return route.id == handle.id(); });
}

std::uint16_t Router::port() const { return listener_ ? listener_->port() : 0; }

const Router::Route* Router::find(const std::string& path) const {
    const auto found =
        std::find_if(routes_.begin(), routes_.end(), [&](const Route& route) { return route.path == path; });
    return found == routes_.end() ? nullptr : &*found;
}

Router::~Router() {
    // Closing here, rather than only dropping the reference, releases the port and ends its
    // connections at once, whatever else still holds the listener.
    if (listener_) listener_->close();
}

HttpServerModule::HttpServerModule(boost::asio::io_context& io, ConfigCache& config)
    : io_(io), config_(config), body_budget_(std::make_shared<BodyBudget>(kBodyBudgetBytes)) {}

// Without a bound port there is no router to hand out, whether or not the
// caller asked to fail on a bind failure; the listener has logged why.
std::shared_ptr<Router> HttpServerModule::get_http_router(std::uint16_t port,
                                                          [[maybe_unused]] bool fail_on_bind_failure) {
    // Drops entries whose router is gone, so a port released by its last holder opens afresh
    // instead of locking to null.
    std::erase_if(routers_, [](const auto& entry) { return entry.second.expired(); });
    if (use_stand_ins_ && port != 0) stand_ins_.try_emplace(port, 0);
    const std::uint16_t wanted = bound_port(port);
    if (const auto found = routers_.find(wanted); found != routers_.end()) return found->second.lock();

    auto listener = Listener::open(io_, configured_bind_address(config_), wanted, body_budget_);
    if (!listener) return nullptr;
    auto router = std::make_shared<Router>();
    router->listener_ = listener;
    // The listener holds only a raw pointer; the router owns the listener and closes it in its
    // destructor.
    listener->attach(router.get());
    // Keyed by the bound port: asking for port 0 binds a fresh one each time.
    routers_[listener->port()] = router;
    // Keyed by the asked-for port, not wanted, so the port the system picked is what gets
    // recorded.
    if (const auto stand_in = stand_ins_.find(port); stand_in != stand_ins_.end()) stand_in->second = listener->port();
    return router;
}

void HttpServerModule::set_stand_in_port(std::uint16_t port, std::uint16_t stand_in) { stand_ins_[port] = stand_in; }

std::uint16_t HttpServerModule::bound_port(std::uint16_t port) const {
    if (const auto stand_in = stand_ins_.find(port); stand_in != stand_ins_.end()) return stand_in->second;
    return use_stand_ins_ && port != 0 ? 0 : port;
}

void HttpServerModule::start_all_listeners() {
    for (const auto& [port, weak_router] : routers_) {
        if (const auto router = weak_router.lock()) router->listener_->start_accepting();
    }
}

void HttpServerModule::stop_all_listeners() {
    for (const auto& [port, weak_router] : routers_) {
        if (const auto router = weak_router.lock()) router->listener_->stop();
    }
}

std::size_t HttpServerModule::open_connections() const {
    std::size_t connections = 0;
    for (const auto& [port, weak_router] : routers_) {
        if (const auto router = weak_router.lock()) connections += router->listener_->connection_count();
    }
    return connections;
}

// One budget is shared by every listener, so this covers all ports.
std::uint64_t HttpServerModule::bodies_in_flight() const { return body_budget_->reserved(); }

}  // namespace host::http
