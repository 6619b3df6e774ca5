#include "Host/Core/MainLoop.h"

#include "Host/Core/Ticker.h"

#include <boost/asio/post.hpp>

namespace host {

MainLoop::MainLoop(CoreTicker& ticker)
    : ticker_(ticker), keep_running_(boost::asio::make_work_guard(io_)), last_tick_(SteadyClock::now()) {}

void MainLoop::set_fps(double fps) { fps_ = fps < 1.0 ? 1.0 : fps; }

void MainLoop::tick_ticker() {
    const auto now = SteadyClock::now();
    const double delta = std::chrono::duration<double>(now - last_tick_).count();
    last_tick_ = now;
    ticker_.tick(delta);
}

void MainLoop::run_frame() {
    const auto deadline =
        last_tick_ + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(1.0 / fps_));
    if (io_.stopped() && !exit_requested_) io_.restart();
    // The work guard keeps run_until serving I/O until the deadline.
    io_.run_until(deadline);
    if (exit_requested_) return;
    tick_ticker();
}

void MainLoop::run() {
    while (!exit_requested_) run_frame();
}

bool MainLoop::run_until(const std::function<bool()>& done, double timeout_seconds) {
    const auto give_up = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                                  std::chrono::duration<double>(timeout_seconds));
    const auto frame = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(1.0 / fps_));
    while (!done()) {
        if (SteadyClock::now() >= give_up) return false;
        if (io_.stopped()) io_.restart();
        io_.run_one_for(std::chrono::milliseconds(1));
        if (SteadyClock::now() - last_tick_ >= frame) tick_ticker();
    }
    return true;
}

void MainLoop::request_exit() {
    exit_requested_ = true;
    io_.stop();
}

void MainLoop::post(std::function<void()> work) { boost::asio::post(io_, std::move(work)); }

}  // namespace host
