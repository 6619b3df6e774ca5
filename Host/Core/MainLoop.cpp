/*
 * Paces the game thread's frames. run_frame serves asio handlers one at a time until
 * next_frame_due on the pacing clock, then tick_ticker takes the delta since the last tick. That
 * delta goes into a rolling window and is passed to the CoreTicker. The work guard made in the
 * constructor keeps io_ from running out of work, so run_one_for waits instead of returning at
 * once. request_exit sets a flag that run and run_frame check and stops io_. run_until instead
 * polls in 1 ms slices against real steady time.
 */
#include "Host/Core/MainLoop.h"

#include "Host/Core/Ticker.h"

#include <boost/asio/post.hpp>

#include <chrono>

namespace host {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Only differences of this value matter, so the clock's epoch is irrelevant.
double steady_seconds() { return std::chrono::duration<double>(SteadyClock::now().time_since_epoch()).count(); }

SteadyClock::duration to_duration(double seconds) {
    return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
}

// The frame rate figure covers about this much time.
constexpr double kMeasuredSeconds = 1.0;

}  // namespace

// last_tick_ is declared after clock_, so it is read from the chosen clock; the first frame is
// therefore due one interval after construction.
MainLoop::MainLoop(CoreTicker& ticker, PacingClock clock)
    : ticker_(ticker),
      clock_(clock ? std::move(clock) : PacingClock(steady_seconds)),
      keep_running_(boost::asio::make_work_guard(io_)),
      last_tick_(clock_()) {}

void MainLoop::set_fps(double fps) { fps_ = fps < 1.0 ? 1.0 : fps; }

// Calls the throttle on every call, so each frame_interval or next_frame_due call may ask it
// again.
bool MainLoop::is_throttled() const { return !foreground_ && background_throttle_ && background_throttle_(); }

// At the default 60 fps the interval is about 0.0167 s; when throttled it is 1/3, about 0.333 s.
double MainLoop::frame_interval() const { return 1.0 / (is_throttled() ? kBackgroundFps : fps_); }

void MainLoop::tick_ticker() {
    const double now = clock_();
    const double delta = now - last_tick_;
    last_tick_ = now;
    remember_frame(delta);
    ticker_.tick(delta);
}

bool MainLoop::tick_if_due() {
    if (clock_() < next_frame_due()) return false;
    tick_ticker();
    return true;
}

void MainLoop::run_frame() {
    // After a stop, io_ must be restarted before it runs again; after request_exit it is left
    // stopped so the loop ends.
    if (io_.stopped() && !exit_requested_) io_.restart();
    // One handler at a time, so that a frame interval that changes meanwhile
    // (the window came to the front) counts at once. The work guard keeps
    // run_one_for waiting for I/O until the frame is due.
    for (double wait = next_frame_due() - clock_(); wait > 0.0 && !exit_requested_;
         wait = next_frame_due() - clock_()) {
        io_.run_one_for(to_duration(wait));
    }
    // An exit request arriving while waiting skips the tick for this frame.
    if (exit_requested_) return;
    tick_ticker();
}

void MainLoop::run() {
    while (!exit_requested_) run_frame();
}

bool MainLoop::run_until(const std::function<bool()>& done, double timeout_seconds) {
    // The deadline is on the real steady clock, so a pacing clock held still cannot stretch the
    // timeout.
    const auto give_up = SteadyClock::now() + to_duration(timeout_seconds);
    while (!done()) {
        if (SteadyClock::now() >= give_up) return false;
        // Unlike run_frame, this restarts even after request_exit, so handlers keep running until
        // done() or the timeout.
        if (io_.stopped()) io_.restart();
        io_.run_one_for(std::chrono::milliseconds(1));
        tick_if_due();
    }
    return true;
}

void MainLoop::request_exit() {
    exit_requested_ = true;
    io_.stop();
}

void MainLoop::post(std::function<void()> work) { boost::asio::post(io_, std::move(work)); }

// Drops the oldest deltas while the rest still cover at least kMeasuredSeconds, always keeping
// one. For example, with 0.5, 0.5 and 0.5 the total is 1.5; dropping one leaves 1.0, and dropping
// another would leave 0.5, so two remain.
void MainLoop::remember_frame(double delta_seconds) {
    recent_frames_.push_back(delta_seconds);
    recent_total_ += delta_seconds;
    while (recent_frames_.size() > 1 && recent_total_ - recent_frames_.front() >= kMeasuredSeconds) {
        recent_total_ -= recent_frames_.front();
        recent_frames_.pop_front();
    }
}

double MainLoop::measured_frame_seconds() const {
    // The mean over the window: two 0.5 s deltas give 0.5.
    return recent_frames_.empty() ? 0.0 : recent_total_ / static_cast<double>(recent_frames_.size());
}

}  // namespace host
