#include "Host/Http/HttpSession.h"

#include "Host/Core/Log.h"
#include "Host/Core/Memory.h"
#include "Host/Core/Strings.h"
#include "Host/Http/BodyBudget.h"
#include "Host/Http/HttpListener.h"
#include "Host/Http/HttpTarget.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <exception>
#include <iterator>
#include <string>
#include <utility>

#include <sys/sendfile.h>

namespace host::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using namespace std::chrono_literals;

const LogCategory LogHttp{"LogHttp"};

// Waiting for the next request's head on an idle connection.
constexpr auto kIdleTimeout = 60s;
// Between two pieces of a request body or a reply: a large transfer never
// times out while it makes progress.
constexpr auto kTransferTimeout = 30s;
// Draining a client after a closing reply: long enough for the client to
// read the reply rather than meet a reset, short and small enough that a
// client sending a refused body for ever costs next to nothing.
constexpr auto kLingerTimeout = 2s;
constexpr std::uint64_t kMaxLingerBytes = 8 * 1024 * 1024;
// While a reply is pending, bytes of following requests are kept up to this
// much; beyond it the session stops reading until the reply is written.
constexpr std::size_t kMaxPipelinedBytes = kMaxHeaderBytes;
constexpr std::size_t kReadChunkBytes = 16 * 1024;
// A body of known length at least this large is read straight into the
// request's buffer; smaller ones go through the parser with the head.
constexpr std::size_t kDirectBodyBytes = 64 * 1024;
// The most such a body grows for one read.
constexpr std::size_t kDirectBodyStepBytes = 256 * 1024;
// The interim answer to "Expect: 100-continue".
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

struct CompletionState {
    std::atomic<bool> done{false};
    std::weak_ptr<Session> session;
    std::uint64_t request = 0;
    std::thread::id game_thread;
    asio::any_io_executor executor;
};

// Hands the reply to the session on the game thread: at once when called
// there, otherwise through the session's executor.
void deliver_reply(const std::shared_ptr<CompletionState>& state, std::unique_ptr<Response> response) {
    if (std::this_thread::get_id() == state->game_thread) {
        if (auto session = state->session.lock()) session->deliver(state->request, std::move(response));
        return;
    }
    asio::post(state->executor, [state, response = std::move(response)]() mutable {
        if (auto session = state->session.lock()) session->deliver(state->request, std::move(response));
    });
}

Completion make_completion(const std::shared_ptr<CompletionState>& state) {
    return [state](std::unique_ptr<Response> response) {
        if (state->done.exchange(true)) return;
        deliver_reply(state, std::move(response));
    };
}

Verb to_verb(beast::http::verb method) {
    switch (method) {
        case beast::http::verb::get: return Verb::Get;
        case beast::http::verb::post: return Verb::Post;
        case beast::http::verb::put: return Verb::Put;
        case beast::http::verb::patch: return Verb::Patch;
        case beast::http::verb::delete_: return Verb::Delete;
        case beast::http::verb::options: return Verb::Options;
        case beast::http::verb::head: return Verb::Head;
        default: return Verb::None;
    }
}

std::string allowed_verbs(std::uint32_t verb_mask) {
    static constexpr std::pair<Verb, const char*> kNames[] = {
        {Verb::Get, "GET"},       {Verb::Post, "POST"},       {Verb::Put, "PUT"},   {Verb::Patch, "PATCH"},
        {Verb::Delete, "DELETE"}, {Verb::Options, "OPTIONS"}, {Verb::Head, "HEAD"},
    };
    std::string names;
    for (const auto& [verb, name] : kNames) {
        if ((verb_mask & std::uint32_t(verb)) == 0) continue;
        if (!names.empty()) names += ", ";
        names += name;
    }
    return names;
}

// The server's own short answer for a status.
std::unique_ptr<Response> status_reply(std::uint16_t code) {
    const auto reason = beast::http::obsolete_reason(beast::http::int_to_status(code));
    auto response = Response::create(std::string(reason.data(), reason.size()), "text/plain; charset=utf-8");
    response->code = code;
    return response;
}

using Message = beast::http::request<beast::http::vector_body<std::uint8_t>>;

// Everything of the request but its body.
Request head_of(const Message& message) {
    Request request;
    request.verb = to_verb(message.method());
    DecodedTarget target = decode_target(message.target());
    request.relative_path = std::move(target.path);
    request.query_params = std::move(target.query_params);
    request.headers.reserve(static_cast<std::size_t>(std::distance(message.begin(), message.end())));
    for (const auto& field : message) request.headers.emplace_back(field.name_string(), field.value());
    return request;
}

Request to_request(Message& message) {
    Request request = head_of(message);
    request.body = std::move(message.body());
    return request;
}

// Asks the admission about a request head; the reply it refused with, or
// nullptr when it let the request go on.
std::unique_ptr<Response> ask_admission(const Admission& admission, const Request& head, BodyVerdict verdict) {
    struct Refusal {
        bool given = false;
        std::unique_ptr<Response> reply;
    };
    const auto refusal = std::make_shared<Refusal>();
    const Completion refuse = [refusal](std::unique_ptr<Response> reply) {
        if (refusal->given) return;
        refusal->given = true;
        refusal->reply = std::move(reply);
    };
    bool refused = false;
    try {
        refused = admission(head, verdict, refuse);
    } catch (const std::exception& exception) {
        logf(LogHttp, Verbosity::Error, "Admission of %s failed: %s", head.relative_path.c_str(), exception.what());
        return status_reply(500);
    }
    if (!refused) return nullptr;
    return refusal->reply ? std::move(refusal->reply) : status_reply(500);
}

// The server frames every reply itself with Content-Length and says itself
// whether the connection stays open.
bool is_server_header(std::string_view name) {
    return equals_ignoring_case(name, "Content-Length") || equals_ignoring_case(name, "Transfer-Encoding") ||
           equals_ignoring_case(name, "Connection");
}

bool is_valid_status(std::uint16_t code) { return code >= 100 && code <= 999; }

// Header values go out without the blanks around them.
std::string_view trim_blanks(std::string_view value) {
    const auto first = value.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

void append_field(std::string& out, std::string_view name, std::string_view value) {
    out.append(name);
    out.append(": ", 2);
    out.append(value);
    out.append("\r\n", 2);
}

// The reply's head, in one buffer so that the reply leaves in one piece: the
// status line, the handler's headers in their order, "Connection: close"
// when the connection ends with this reply, then the length of the body the
// reply has (or would have, for HEAD).
void format_head(const Response& response, bool keep_alive, std::string& out) {
    const unsigned code = is_valid_status(response.code) ? response.code : 500u;
    const char status_line[] = {
        'H',
        'T',
        'T',
        'P',
        '/',
        '1',
        '.',
        '1',
        ' ',
        char('0' + code / 100),
        char('0' + code / 10 % 10),
        char('0' + code % 10),
        ' ',
    };
    out.clear();
    out.append(status_line, sizeof status_line);
    out.append(beast::http::obsolete_reason(beast::http::int_to_status(code)));
    out.append("\r\n", 2);
    for (const auto& [name, values] : response.headers) {
        if (is_server_header(name)) continue;
        for (const auto& value : values) append_field(out, name, trim_blanks(value));
    }
    if (!keep_alive) append_field(out, "Connection", "close");
    char length[24];
    const auto length_end = std::to_chars(length, length + sizeof length, response.body_size()).ptr;
    append_field(out, "Content-Length", std::string_view(length, static_cast<std::size_t>(length_end - length)));
    out.append("\r\n", 2);
}

bool is_protocol_error(const beast::error_code& error) {
    return error.category() == beast::http::make_error_code(beast::http::error::bad_target).category();
}

}  // namespace

void cancel_wait(asio::steady_timer& timer) noexcept {
    try {
        timer.cancel();
    } catch (const boost::system::system_error&) {
        // Nothing to undo: see the declaration.
    }
}

Session::Session(asio::ip::tcp::socket socket, std::weak_ptr<Listener> listener, std::uint64_t id,
                 std::shared_ptr<BodyBudget> budget)
    : socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      budget_(std::move(budget)),
      listener_(std::move(listener)),
      id_(id),
      game_thread_(std::this_thread::get_id()) {}

void Session::start() {
    // Writes are tried at once and only wait when the socket is full.
    beast::error_code error;
    socket_.non_blocking(true, error);
    if (error) return close();
    do_read_header();
}

void Session::close() {
    if (closed_) return;
    // Forgetting the session below may drop the listener's reference.
    const auto self = shared_from_this();
    closed_ = true;
    pending_reply_.reset();
    // The parser stays: a read still pending on it completes (aborted) after
    // the socket closes, and goes with the session.
    release_body_budget();
    beast::error_code ignored;
    socket_.close(ignored);
    cancel_wait(timer_);
    if (auto listener = listener_.lock()) listener->forget(id_);
}

void Session::finish() {
    if (closed_) return;
    const bool replying = pending_reply_ != nullptr || phase_ == Phase::Writing;
    if (!replying) return close();
    keep_alive_ = false;
}

void Session::do_read_header() {
    phase_ = Phase::Reading;
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    // The declared length is judged with the rest of the head; the limit is
    // set once the request is admitted, for bodies of unknown length.
    parser_->body_limit(boost::none);
    set_deadline(kIdleTimeout);
    beast::http::async_read_header(socket_, buffer_, *parser_,
                                   beast::bind_front_handler(&Session::on_read_header, shared_from_this()));
}

void Session::on_read_header(beast::error_code error, std::size_t) {
    if (closed_) return;
    if (error) return on_read_error(error);
    // Two Host headers leave the request's authority in doubt (RFC 9112).
    if (parser_->get().count(beast::http::field::host) > 1) return reply_and_close(400);
    if (answer_from_head()) return;
    const bool expects_continue =
        equals_ignoring_case(parser_->get()[beast::http::field::expect], "100-continue") && !parser_->is_done();
    if (expects_continue) return do_write_continue();
    do_read_body();
}

bool Session::answer_from_head() {
    const auto listener = listener_.lock();
    const Router* router = listener ? listener->router() : nullptr;
    if (router == nullptr) {
        close();
        return true;
    }
    const Request head = head_of(parser_->get());
    const BodyVerdict verdict = body_verdict();
    auto refusal = head_refusal(*router, head, verdict);
    if (closed_) return true;
    if (refusal) {
        refuse_from_head(std::move(refusal));
        return true;
    }
    // The room the verdict found may have gone while the admission ran.
    const std::uint64_t declared = parser_->content_length().value_or(0);
    if (!budget_->try_reserve(declared)) {
        refuse_from_head(status_reply(503));
        return true;
    }
    body_reserved_ = declared;
    parser_->body_limit(kMaxBodyBytes);
    return false;
}

BodyVerdict Session::body_verdict() const {
    // A body of unknown length is kept within the budget as it arrives.
    const auto length = parser_->content_length();
    if (!length) return BodyVerdict::Read;
    if (*length > kMaxBodyBytes) return BodyVerdict::TooLarge;
    return budget_->fits(*length) ? BodyVerdict::Read : BodyVerdict::Busy;
}

std::unique_ptr<Response> Session::head_refusal(const Router& router, const Request& head, BodyVerdict verdict) {
    const Router::Route* route = router.find(head.relative_path);
    if (route == nullptr) return status_reply(404);
    if ((route->verb_mask & std::uint32_t(head.verb)) == 0) {
        auto reply = status_reply(405);
        reply->set_header("Allow", {allowed_verbs(route->verb_mask)});
        return reply;
    }
    // A copy: the admission may replace itself while it runs.
    if (const Admission admission = router.admission()) {
        if (auto refusal = ask_admission(admission, head, verdict)) return refusal;
    }
    if (verdict == BodyVerdict::TooLarge) return status_reply(413);
    if (verdict == BodyVerdict::Busy) return status_reply(503);
    return nullptr;
}

void Session::refuse_from_head(std::unique_ptr<Response> reply) {
    if (reply->code == 503 && reply->find_header("Retry-After") == nullptr) reply->set_header("Retry-After", {"1"});
    head_request_ = parser_->get().method() == beast::http::verb::head;
    parser_.reset();
    release_body_budget();
    keep_alive_ = false;
    do_write(std::move(reply));
}

bool Session::reserve_received_body() {
    const std::uint64_t received = parser_->get().body().size();
    if (received <= body_reserved_) return true;
    if (!budget_->try_reserve(received - body_reserved_)) return false;
    body_reserved_ = received;
    return true;
}

void Session::release_body_budget() {
    budget_->release(body_reserved_);
    body_reserved_ = 0;
}

void Session::do_write_continue() {
    set_deadline(kTransferTimeout);
    asio::async_write(socket_, asio::buffer(kContinue),
                      beast::bind_front_handler(&Session::on_write_continue, shared_from_this()));
}

void Session::on_write_continue(beast::error_code error, std::size_t) {
    if (closed_) return;
    if (error) return close();
    do_read_body();
}

void Session::do_read_body() {
    if (parser_->is_done()) return on_request_complete();
    if (is_large_sized_body()) return start_direct_body();
    // A body of known length (reserved whole) is parsed as far as the bytes
    // go; one of unknown length a piece at a time, so that each read counts
    // against the budget before the next.
    parser_->eager(!parser_->chunked());
    set_deadline(kTransferTimeout);
    beast::http::async_read_some(socket_, buffer_, *parser_,
                                 beast::bind_front_handler(&Session::on_read_body, shared_from_this()));
}

void Session::on_read_body(beast::error_code error, std::size_t) {
    if (closed_) return;
    if (error) return on_read_error(error);
    if (!reserve_received_body()) {
        const auto listener = listener_.lock();
        const Router* router = listener ? listener->router() : nullptr;
        if (router == nullptr) return close();
        auto refusal = head_refusal(*router, head_of(parser_->get()), BodyVerdict::Busy);
        if (closed_) return;
        return refuse_from_head(refusal ? std::move(refusal) : status_reply(503));
    }
    do_read_body();
}

bool Session::is_large_sized_body() const {
    const auto length = parser_->content_length();
    return !parser_->chunked() && length && *length >= kDirectBodyBytes;
}

// The parser has checked the head and the length against the limit; the body
// then needs no parsing, only its bytes: the part that came with the head,
// then reads straight into the body for the rest. The body grows a step at a
// time, so that its memory is touched while the client is still sending.
void Session::start_direct_body() {
    auto& body = parser_->get().body();
    body_length_ = static_cast<std::size_t>(*parser_->content_length());
    body_received_ = std::min(buffer_.size(), body_length_);
    body.reserve(body_length_);
    advise_huge_pages(body.data(), body_length_);
    body.resize(body_received_);
    asio::buffer_copy(asio::buffer(body), buffer_.data());
    buffer_.consume(body_received_);
    do_read_direct_body();
}

void Session::do_read_direct_body() {
    auto& body = parser_->get().body();
    if (body_received_ == body_length_) return on_request_complete();
    body.resize(body_received_ + std::min(kDirectBodyStepBytes, body_length_ - body_received_));
    set_deadline(kTransferTimeout);
    socket_.async_read_some(asio::buffer(body) + body_received_,
                            beast::bind_front_handler(&Session::on_read_direct_body, shared_from_this()));
}

void Session::on_read_direct_body(beast::error_code error, std::size_t bytes) {
    if (closed_) return;
    // The client left in the middle of its request.
    if (error) return close();
    body_received_ += bytes;
    parser_->get().body().resize(body_received_);
    do_read_direct_body();
}

void Session::on_read_error(beast::error_code error) {
    if (error == beast::http::error::header_limit) return reply_and_close(431);
    if (error == beast::http::error::body_limit) return reply_and_close(413);
    // The client left (between requests or in the middle of one), went
    // silent, or the connection failed: nobody to answer.
    const bool client_gone = error == beast::http::error::end_of_stream ||
                             error == beast::http::error::partial_message || !is_protocol_error(error);
    if (client_gone) return close();
    reply_and_close(400);
}

void Session::on_request_complete() {
    auto message = parser_->release();
    parser_.reset();
    keep_alive_ = message.keep_alive();
    head_request_ = message.method() == beast::http::verb::head;
    // Received: the body is the handler's now.
    release_body_budget();
    dispatch(to_request(message));
}

void Session::dispatch(const Request& request) {
    phase_ = Phase::Dispatching;
    ++request_;
    // A handler may take as long as it needs (long polls, imports).
    clear_deadline();
    const auto listener = listener_.lock();
    const Router* router = listener ? listener->router() : nullptr;
    if (router == nullptr) return close();

    const Router::Route* route = router->find(request.relative_path);
    if (route == nullptr) return do_write(status_reply(404));
    if ((route->verb_mask & std::uint32_t(request.verb)) == 0) {
        auto reply = status_reply(405);
        reply->set_header("Allow", {allowed_verbs(route->verb_mask)});
        return do_write(std::move(reply));
    }
    // A copy: the handler may unbind its own route while it runs.
    run_handler(route->handler, request);
}

void Session::run_handler(Handler handler, const Request& request) {
    auto state = std::make_shared<CompletionState>();
    state->session = weak_from_this();
    state->request = request_;
    state->game_thread = game_thread_;
    state->executor = socket_.get_executor();

    bool taken = false;
    try {
        taken = handler(request, make_completion(state));
    } catch (const std::exception& exception) {
        logf(LogHttp, Verbosity::Error, "Handler of %s failed: %s", request.relative_path.c_str(), exception.what());
        if (!state->done.exchange(true)) pending_reply_ = status_reply(500);
        taken = true;
    }
    if (closed_) return;
    if (!taken && !state->done.exchange(true)) pending_reply_ = status_reply(404);
    if (pending_reply_) return do_write(std::move(pending_reply_));
    phase_ = Phase::Awaiting;
    do_watch();
}

void Session::deliver(std::uint64_t request, std::unique_ptr<Response> response) {
    if (closed_ || request != request_) return;
    if (!response) response = status_reply(500);
    // Completed inside the handler: run_handler writes it when the handler returns.
    if (phase_ == Phase::Dispatching) {
        pending_reply_ = std::move(response);
        return;
    }
    if (phase_ != Phase::Awaiting) return;
    pending_reply_ = std::move(response);
    // One read at a time: on_watch writes the reply once its read is cancelled.
    if (watching_) {
        beast::error_code ignored;
        socket_.cancel(ignored);
        return;
    }
    do_write(std::move(pending_reply_));
}

void Session::do_watch() {
    // With this much pipelined, stop reading; a client that leaves now is
    // noticed when the reply is written.
    if (buffer_.size() >= kMaxPipelinedBytes) return;
    watching_ = true;
    socket_.async_read_some(buffer_.prepare(kReadChunkBytes),
                            beast::bind_front_handler(&Session::on_watch, shared_from_this()));
}

void Session::on_watch(beast::error_code error, std::size_t bytes) {
    watching_ = false;
    if (closed_) return;
    buffer_.commit(bytes);
    if (pending_reply_) return do_write(std::move(pending_reply_));
    if (error) return close();
    do_watch();
}

void Session::do_write(std::unique_ptr<Response> response) {
    phase_ = Phase::Writing;
    format_head(*response, keep_alive_, reply_head_);
    // A reply to HEAD announces the body's length but carries none.
    if (!head_request_) {
        reply_body_ = std::move(response->body);
        reply_file_ = std::move(response->body_file);
    }
    written_ = 0;
    file_sent_ = 0;
    write_now();
}

void Session::write_now() {
    while (written_ < reply_head_.size() + reply_body_.size()) {
        beast::error_code error;
        written_ += socket_.write_some(unwritten(), error);
        if (error == asio::error::would_block) return do_write_some();
        if (error) return close();
    }
    if (reply_file_) return send_file_now();
    on_reply_written();
}

// The file goes from the system's cache to the socket without passing
// through the program's memory.
void Session::send_file_now() {
    constexpr std::uint64_t kMostPerCall = std::uint64_t{1} << 30;
    while (file_sent_ < reply_file_->size()) {
        auto offset = static_cast<off_t>(file_sent_);
        const auto count = static_cast<std::size_t>(std::min(reply_file_->size() - file_sent_, kMostPerCall));
        const ssize_t sent = ::sendfile(socket_.native_handle(), reply_file_->descriptor(), &offset, count);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && errno == EAGAIN) {
            set_deadline(kTransferTimeout);
            socket_.async_wait(asio::socket_base::wait_write,
                               beast::bind_front_handler(&Session::on_file_writable, shared_from_this()));
            return;
        }
        // An error, or a file that shrank since it was opened: the reply
        // cannot have the length it announced.
        if (sent <= 0) return close();
        file_sent_ += static_cast<std::uint64_t>(sent);
    }
    on_reply_written();
}

void Session::on_file_writable(beast::error_code error) {
    if (closed_) return;
    if (error) return close();
    send_file_now();
}

std::array<asio::const_buffer, 2> Session::unwritten() const {
    const std::size_t head_written = std::min(written_, reply_head_.size());
    return {asio::buffer(reply_head_) + head_written, asio::buffer(reply_body_) + (written_ - head_written)};
}

void Session::do_write_some() {
    set_deadline(kTransferTimeout);
    socket_.async_write_some(unwritten(), beast::bind_front_handler(&Session::on_write_some, shared_from_this()));
}

void Session::on_write_some(beast::error_code error, std::size_t bytes) {
    if (closed_) return;
    if (error) return close();
    written_ += bytes;
    write_now();
}

void Session::on_reply_written() {
    reply_head_.clear();
    reply_body_ = {};
    reply_file_.reset();
    if (!keep_alive_) return do_linger();
    do_read_header();
}

void Session::reply_and_close(std::uint16_t code) {
    parser_.reset();
    release_body_budget();
    keep_alive_ = false;
    head_request_ = false;
    do_write(status_reply(code));
}

void Session::do_linger() {
    phase_ = Phase::Closing;
    beast::error_code error;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, error);
    if (error) return close();
    drained_ = 0;
    set_deadline(kLingerTimeout);
    do_drain();
}

void Session::do_drain() {
    buffer_.clear();
    socket_.async_read_some(buffer_.prepare(kReadChunkBytes),
                            beast::bind_front_handler(&Session::on_drain, shared_from_this()));
}

void Session::on_drain(beast::error_code error, std::size_t bytes) {
    if (closed_) return;
    drained_ += bytes;
    if (error || drained_ >= kMaxLingerBytes) return close();
    do_drain();
}

void Session::set_deadline(Clock::duration timeout) {
    deadline_ = Clock::now() + timeout;
    // A timer due before the deadline looks again when it fires.
    if (!timer_armed_ || deadline_ < timer_.expiry()) arm_timer(deadline_);
}

void Session::arm_timer(Clock::time_point when) {
    timer_armed_ = true;
    // Moving the timer cancels its earlier wait.
    timer_.expires_at(when);
    timer_.async_wait(beast::bind_front_handler(&Session::on_timer, shared_from_this()));
}

void Session::on_timer(beast::error_code error) {
    // Cancelled: the timer was moved, or the session closed.
    if (error == asio::error::operation_aborted || closed_) return;
    timer_armed_ = false;
    // No deadline while a handler's reply is pending; the next one arms the timer.
    if (deadline_ == Clock::time_point::max()) return;
    if (Clock::now() < deadline_) return arm_timer(deadline_);
    // Nothing happened in time: the operation under way ends with the connection.
    close();
}

}  // namespace host::http
