#pragma once
// One bound port: accepts connections and keeps the sessions it opened, so
// that closing the port also closes them.
#include "Host/Core/Config.h"
#include "Host/Http/HttpServer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace host::http {

class BodyBudget;
class Session;

// The loopback address the engine config names for listeners (127.0.0.1 when
// it names none, or an address that is not loopback, with a warning).
boost::asio::ip::address configured_bind_address(ConfigCache& config);

class Listener : public std::enable_shared_from_this<Listener> {
public:
    // Opens, binds and listens on address. nullptr, with an error line, when
    // the port cannot be bound. Its connections receive bodies within budget.
    static std::shared_ptr<Listener> open(boost::asio::io_context& io, const boost::asio::ip::address& address,
                                          std::uint16_t port, std::shared_ptr<BodyBudget> budget);

    Listener(boost::asio::ip::tcp::acceptor acceptor, std::uint16_t port, std::shared_ptr<BodyBudget> budget);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::uint16_t port() const { return port_; }

    // The router whose routes this listener serves; null once it is released.
    void attach(const Router* router) { router_ = router; }
    const Router* router() const { return router_; }

    // Starts accepting; does nothing while accepting or once closed.
    void start_accepting();
    // Stops accepting and closes every connection; the port stays bound.
    void stop();
    // Stops and releases the port. Requests still waiting for a reply are
    // dropped; their completions become no-ops.
    void close();

    std::size_t connection_count() const { return sessions_.size(); }
    // Called by a session as it closes.
    void forget(std::uint64_t session_id) { sessions_.erase(session_id); }

private:
    void do_accept();
    void on_accept(std::uint64_t generation, boost::system::error_code error, boost::asio::ip::tcp::socket socket);
    void retry_accept_later(std::uint64_t generation);
    void open_session(boost::asio::ip::tcp::socket socket);

    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_timer_;
    std::uint16_t port_;
    std::shared_ptr<BodyBudget> budget_;
    const Router* router_ = nullptr;
    bool accepting_ = false;
    // Bumped by stop(), so an accept that completes after it is ignored even
    // when accepting has started again since.
    std::uint64_t accept_generation_ = 0;
    std::uint64_t next_session_id_ = 1;
    std::unordered_map<std::uint64_t, std::shared_ptr<Session>> sessions_;
};

}  // namespace host::http
