#pragma once
// A connection a test drives step by step over loopback, serving the editor's
// main loop on this same thread while it waits: for requests (and
// misbehaviour) the regular test client does not produce. Everything the
// server sends is collected from the moment of connecting.
#include "Host/Core/MainLoop.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace test {

// Long enough for any loopback exchange on a loaded machine; only a broken
// server makes a wait last this long.
inline constexpr double kWaitSeconds = 20.0;

// Serves the editor's loop until done() holds; false when it never did.
inline bool serve_until(const std::function<bool()>& done) { return host::main_loop().run_until(done, kWaitSeconds); }

class RawClient {
public:
    explicit RawClient(std::uint16_t port, const char* address = "127.0.0.1") {
        boost::system::error_code error;
        socket_.connect({boost::asio::ip::make_address(address), port}, error);
        connected_ = !error;
        if (connected_) read_more();
    }

    bool connected() const { return connected_; }
    const std::string& received() const { return received_; }

    // False when the bytes could not all be written.
    bool send(const std::string& bytes) {
        bool written = false;
        boost::system::error_code result;
        boost::asio::async_write(socket_, boost::asio::buffer(bytes),
                                 [&](boost::system::error_code error, std::size_t) {
                                     result = error;
                                     written = true;
                                 });
        return serve_both_until([&] { return written; }) && !result;
    }

    // True once what was received satisfies done; false when the server
    // closed (or nothing came) first.
    bool read_until(const std::function<bool(const std::string&)>& done) {
        serve_both_until([&] { return done(received_) || closed_by_server_; });
        return done(received_);
    }

    // True when the server closed the connection.
    bool read_until_closed() {
        return serve_both_until([&] { return closed_by_server_; });
    }

    void close() {
        boost::system::error_code ignored;
        socket_.close(ignored);
    }

private:
    void read_more() {
        socket_.async_read_some(boost::asio::buffer(chunk_),
                                [this](boost::system::error_code error, std::size_t bytes) {
                                    received_.append(chunk_.data(), bytes);
                                    if (error) {
                                        closed_by_server_ = error != boost::asio::error::operation_aborted;
                                        return;
                                    }
                                    read_more();
                                });
    }

    bool serve_both_until(const std::function<bool()>& done) {
        return serve_until([&] {
            io_.restart();
            io_.poll();
            return done();
        });
    }

    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_{io_};
    std::array<char, 64 * 1024> chunk_{};
    std::string received_;
    bool connected_ = false;
    bool closed_by_server_ = false;
};

}  // namespace test
