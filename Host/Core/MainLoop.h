#pragma once
// The game thread's loop: serve network I/O until the next frame is due, then
// run the core ticker once with the frame's delta time.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>

#include <functional>

namespace host {

class CoreTicker;

class MainLoop {
public:
    explicit MainLoop(CoreTicker& ticker);

    boost::asio::io_context& io() { return io_; }

    // Frames per second of the loop (default 60); values below 1 become 1.
    void set_fps(double fps);
    double fps() const { return fps_; }

    // Runs one frame: I/O until the frame's deadline, then one ticker pass.
    void run_frame();
    // Runs frames until exit is requested.
    void run();
    // Runs frames until done() holds or timeout_seconds of real time pass.
    // True when done() held. For tests and the program's start-up.
    bool run_until(const std::function<bool()>& done, double timeout_seconds);

    void request_exit();
    bool exit_requested() const { return exit_requested_; }

    // Queues work for the game thread. Safe from any thread.
    void post(std::function<void()> work);

private:
    void tick_ticker();

    // Frames are paced on the real steady clock, not the host clock that
    // tests may hold still.
    using SteadyClock = std::chrono::steady_clock;
    CoreTicker& ticker_;
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running_;
    double fps_ = 60.0;
    SteadyClock::time_point last_tick_;
    bool exit_requested_ = false;
};

MainLoop& main_loop();

}  // namespace host
