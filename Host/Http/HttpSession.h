#pragma once
// One HTTP/1.1 connection: reads a request (head first, then the body), hands
// it to its route's handler, writes the one reply, then reads the next request
// on the same connection unless either side asked to close.
//
// The session owns itself through shared_from_this while an operation is
// pending; its listener holds it too, so that closing the port closes it.
// Completions hold it weakly: a reply that arrives after the session closed is
// dropped.
//
// Timeouts cost nothing per request: the session keeps a deadline and one
// timer that is only moved when the deadline comes earlier than the timer is
// due. When the timer fires before the deadline it waits again for the rest.
#include "Host/Http/HttpServer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/vector_body.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace host::http {

class BodyBudget;
class Listener;

// Cancels the timer's wait. Asio's cancel() reports a failure by throwing
// (its error_code overload is deprecated), though nothing in cancelling a
// wait can fail; this keeps the close and destructor paths free of
// exceptions. A wait that still ended late finds its session or listener
// closed and does nothing.
void cancel_wait(boost::asio::steady_timer& timer) noexcept;

class Session : public std::enable_shared_from_this<Session> {
public:
    // Bodies are received within budget, which the session shares with every
    // other connection.
    Session(boost::asio::ip::tcp::socket socket, std::weak_ptr<Listener> listener, std::uint64_t id,
            std::shared_ptr<BodyBudget> budget);

    void start();
    // Closes the connection at once; a reply still to come is dropped.
    void close();
    // The listener is going away: a reply already on its way is still
    // written, then the connection closes; anything else closes now.
    void finish();
    // The reply to the session's request number `request`; ignored when the
    // session closed or is not waiting for that request's reply. Game thread
    // only.
    void deliver(std::uint64_t request, std::unique_ptr<Response> response);

private:
    using BodyBytes = boost::beast::http::vector_body<std::uint8_t>;
    enum class Phase { Reading, Dispatching, Awaiting, Writing, Closing };

    void do_read_header();
    void on_read_header(boost::beast::error_code error, std::size_t bytes);
    // Routes, screens and budgets a request from its head alone; true when
    // that answered it (and the connection ends after the reply).
    bool answer_from_head();
    BodyVerdict body_verdict() const;
    // The reply that refuses the request: the admission's, or the server's
    // own when the verdict is not Read; nullptr when the request goes on.
    std::unique_ptr<Response> head_refusal(const Router& router, const Request& head, BodyVerdict verdict);
    void refuse_from_head(std::unique_ptr<Response> reply);
    // Keeps the budget's reservation at least the body received so far
    // (bodies of unknown length grow as they come); false when it cannot.
    bool reserve_received_body();
    void release_body_budget();
    void do_write_continue();
    void on_write_continue(boost::beast::error_code error, std::size_t bytes);
    void do_read_body();
    void on_read_body(boost::beast::error_code error, std::size_t bytes);
    bool is_large_sized_body() const;
    void start_direct_body();
    void do_read_direct_body();
    void on_read_direct_body(boost::beast::error_code error, std::size_t bytes);
    void on_read_error(boost::beast::error_code error);
    void on_request_complete();

    void dispatch(const Request& request);
    void run_handler(Handler handler, const Request& request);

    // While a handler's reply is pending: a read that notices the client
    // leaving and keeps any pipelined bytes for the next request.
    void do_watch();
    void on_watch(boost::beast::error_code error, std::size_t bytes);

    void do_write(std::unique_ptr<Response> response);
    // Writes what the socket takes at once, which is usually the whole reply,
    // and waits for room only when it is full.
    void write_now();
    void send_file_now();
    void on_file_writable(boost::beast::error_code error);
    std::array<boost::asio::const_buffer, 2> unwritten() const;
    void do_write_some();
    void on_write_some(boost::beast::error_code error, std::size_t bytes);
    void on_reply_written();
    void reply_and_close(std::uint16_t code);

    // After a closing reply: send FIN, then read and discard what the client
    // still sends until it closes, so the reply is not lost to a reset. The
    // draining is bounded in time and bytes.
    void do_linger();
    void do_drain();
    void on_drain(boost::beast::error_code error, std::size_t bytes);

    // The connection closes when the deadline passes with nothing done.
    using Clock = boost::asio::steady_timer::clock_type;
    void set_deadline(Clock::duration timeout);
    void clear_deadline() { deadline_ = Clock::time_point::max(); }
    void arm_timer(Clock::time_point when);
    void on_timer(boost::beast::error_code error);

    boost::asio::ip::tcp::socket socket_;
    boost::asio::steady_timer timer_;
    Clock::time_point deadline_ = Clock::time_point::max();
    bool timer_armed_ = false;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<BodyBytes>> parser_;
    // A body read without the parser: its length and how much of it came.
    std::size_t body_length_ = 0;
    std::size_t body_received_ = 0;
    std::shared_ptr<BodyBudget> budget_;
    std::uint64_t body_reserved_ = 0;  // this session's share of the budget
    std::uint64_t drained_ = 0;        // bytes discarded after a closing reply
    // The reply being written: its head (kept between replies for its
    // capacity), its body, and how much of both went out.
    std::string reply_head_;
    std::vector<std::uint8_t> reply_body_;
    std::size_t written_ = 0;
    // A reply's body sent from a file, after its head, and how much of it went.
    std::shared_ptr<const BodyFile> reply_file_;
    std::uint64_t file_sent_ = 0;
    std::unique_ptr<Response> pending_reply_;

    std::weak_ptr<Listener> listener_;
    std::uint64_t id_;
    std::thread::id game_thread_;
    std::uint64_t request_ = 0;  // number of the request being served
    Phase phase_ = Phase::Reading;
    bool keep_alive_ = true;
    bool head_request_ = false;
    bool watching_ = false;
    bool closed_ = false;
};

}  // namespace host::http
