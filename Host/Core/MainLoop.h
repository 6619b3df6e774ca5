#pragma once
// The game thread's loop: serve network I/O until the next frame is due, then
// run the core ticker once with the frame's delta time.
//
// Frames come fps() times a second while the editor window is in front. Behind
// other windows, and while the background throttle says so (the editor's
// "Use Less CPU when in Background"), they come kBackgroundFps times a second.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <deque>
#include <functional>

namespace host {

class CoreTicker;

class MainLoop {
public:
    // Seconds on a monotonic clock.
    using PacingClock = std::function<double()>;

    static constexpr double kBackgroundFps = 3.0;

    // Frames are paced on clock, by default the real steady clock (not the
    // host clock, which tests hold still while frames must go on).
    explicit MainLoop(CoreTicker& ticker, PacingClock clock = {});

    boost::asio::io_context& io() { return io_; }

    // Frames per second of the loop in front (default 60); values below 1 become 1.
    void set_fps(double fps);
    double fps() const { return fps_; }

    // Whether the editor window is in front (it starts so).
    void set_foreground(bool foreground) { foreground_ = foreground; }
    bool is_foreground() const { return foreground_; }
    // Asked at each frame spent in the background: whether to slow down.
    // Without one the loop never slows down.
    void set_background_throttle(std::function<bool()> throttle) { background_throttle_ = std::move(throttle); }
    // Whether frames come at kBackgroundFps now.
    bool is_throttled() const;
    // Seconds between two frames now.
    double frame_interval() const;
    // The pacing clock's time at which the next frame is due.
    double next_frame_due() const { return last_tick_ + frame_interval(); }

    // Runs one frame: I/O until the frame is due, then one ticker pass.
    void run_frame();
    // Runs the ticker pass when the frame is due; true when it ran.
    bool tick_if_due();
    // Runs frames until exit is requested.
    void run();
    // Runs frames until done() holds or timeout_seconds of real time pass.
    // True when done() held. For tests and the program's start-up.
    bool run_until(const std::function<bool()>& done, double timeout_seconds);

    void request_exit();
    bool exit_requested() const { return exit_requested_; }

    // Queues work for the game thread. Safe from any thread.
    void post(std::function<void()> work);

    // The mean time between the frames of about the last second (the last
    // frame's alone when it took longer); 0 before the first frame.
    double measured_frame_seconds() const;

private:
    void tick_ticker();
    void remember_frame(double delta_seconds);

    CoreTicker& ticker_;
    PacingClock clock_;
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running_;
    double fps_ = 60.0;
    bool foreground_ = true;
    std::function<bool()> background_throttle_;
    double last_tick_;
    std::deque<double> recent_frames_;  // seconds between frames, oldest first
    double recent_total_ = 0.0;
    bool exit_requested_ = false;
};

MainLoop& main_loop();

}  // namespace host
