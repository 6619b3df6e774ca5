#include "Host/Http/HttpListener.h"

#include "Host/Core/Log.h"
#include "Host/Http/HttpSession.h"

#include <chrono>
#include <string>
#include <utility>

namespace host::http {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

const LogCategory LogHttpListener{"LogHttpListener"};

// A failed accept (out of file descriptors, say) is retried after a pause
// rather than at once, so the game thread does not spin on it.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);

std::string endpoint_text(const asio::ip::address& address, std::uint16_t port) {
    const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return host + ":" + std::to_string(port);
}

// Opens, binds and listens; the first failing step's error.
boost::system::error_code bind_and_listen(tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
    boost::system::error_code error;
    acceptor.open(endpoint.protocol(), error);
    // Lets a port be bound again right after its last connections closed;
    // a port another socket listens on still fails to bind.
    if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    return error;
}

}  // namespace

// The server only ever listens on loopback: a configured address elsewhere
// would expose the editor to the network.
asio::ip::address configured_bind_address(ConfigCache& config) {
    const asio::ip::address loopback = asio::ip::address_v4::loopback();
    const auto configured = config.get(ConfigName::Engine).get_string("HTTPServer.Listeners", "DefaultBindAddress");
    if (!configured || configured->empty()) return loopback;

    boost::system::error_code error;
    const asio::ip::address address = asio::ip::make_address(*configured, error);
    if (!error && address.is_loopback()) return address;
    logf(LogHttpListener, Verbosity::Warning, "DefaultBindAddress '%s' is not a loopback address; binding %s instead",
         configured->c_str(), loopback.to_string().c_str());
    return loopback;
}

std::shared_ptr<Listener> Listener::open(asio::io_context& io, const asio::ip::address& address, std::uint16_t port,
                                         std::shared_ptr<BodyBudget> budget) {
    tcp::acceptor acceptor(io);
    if (const auto error = bind_and_listen(acceptor, tcp::endpoint(address, port))) {
        logf(LogHttpListener, Verbosity::Error, "HttpListener unable to bind to %s: %s",
             endpoint_text(address, port).c_str(), error.message().c_str());
        return nullptr;
    }
    boost::system::error_code error;
    const std::uint16_t bound_port = acceptor.local_endpoint(error).port();
    if (error) {
        logf(LogHttpListener, Verbosity::Error, "HttpListener bound to %s has no local endpoint: %s",
             endpoint_text(address, port).c_str(), error.message().c_str());
        return nullptr;
    }
    logf(LogHttpListener, Verbosity::Log, "Created new HttpListener on %s", endpoint_text(address, bound_port).c_str());
    return std::make_shared<Listener>(std::move(acceptor), bound_port, std::move(budget));
}

Listener::Listener(tcp::acceptor acceptor, std::uint16_t port, std::shared_ptr<BodyBudget> budget)
    : acceptor_(std::move(acceptor)), retry_timer_(acceptor_.get_executor()), port_(port), budget_(std::move(budget)) {}

Listener::~Listener() { close(); }

void Listener::start_accepting() {
    if (accepting_ || !acceptor_.is_open()) return;
    accepting_ = true;
    do_accept();
}

void Listener::stop() {
    accepting_ = false;
    ++accept_generation_;
    boost::system::error_code ignored;
    acceptor_.cancel(ignored);
    cancel_wait(retry_timer_);
    // Closing a session makes it forget itself here, so close from a copy.
    // Replies already on their way (answers to parked requests on a stop)
    // still reach their clients.
    const auto sessions = std::exchange(sessions_, {});
    for (const auto& [id, session] : sessions) session->finish();
}

void Listener::close() {
    stop();
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    router_ = nullptr;
}

void Listener::do_accept() {
    acceptor_.async_accept([self = shared_from_this(), generation = accept_generation_](boost::system::error_code error,
                                                                                        tcp::socket socket) {
        self->on_accept(generation, error, std::move(socket));
    });
}

void Listener::on_accept(std::uint64_t generation, boost::system::error_code error, tcp::socket socket) {
    if (generation != accept_generation_ || !accepting_) return;
    if (error) {
        logf(LogHttpListener, Verbosity::Warning, "Accepting a connection on port %u failed: %s", unsigned(port_),
             error.message().c_str());
        retry_accept_later(generation);
        return;
    }
    open_session(std::move(socket));
    do_accept();
}

void Listener::retry_accept_later(std::uint64_t generation) {
    retry_timer_.expires_after(kAcceptRetryDelay);
    retry_timer_.async_wait([self = shared_from_this(), generation](boost::system::error_code error) {
        if (error || generation != self->accept_generation_ || !self->accepting_) return;
        self->do_accept();
    });
}

void Listener::open_session(tcp::socket socket) {
    const std::uint64_t id = next_session_id_++;
    auto session = std::make_shared<Session>(std::move(socket), weak_from_this(), id, budget_);
    sessions_.emplace(id, session);
    session->start();
}

}  // namespace host::http
