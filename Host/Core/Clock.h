#pragma once
// The host's monotonic clock. Everything that asks for "now" asks here, so
// tests can replace time and check windows and deadlines without sleeping.
#include <cstdint>
#include <functional>

namespace host {

// Seconds on a monotonic high-resolution clock; only differences mean anything.
double now_seconds();

// Rates counted in one-second windows ("requests per second"). An event at
// now, a second or more after the window opened, closes it (its count is the
// rate when it closed within two seconds, else the rate is 0) and opens the
// next; then the event is counted.
void count_in_rate_window(double now, double& window_start, std::int32_t& window_count, std::int32_t& per_second);
// The rate as read at now: 0 once two seconds have passed since the window opened.
std::int32_t read_rate_window(double now, double window_start, std::int32_t per_second);

// Replaces the clock for tests; an empty function restores the real one.
void set_clock_for_testing(std::function<double()> source);

// A clock a test moves by hand. While alive it is the host's clock.
class ManualClock {
public:
    explicit ManualClock(double start_seconds = 1000.0);
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    double now() const { return now_; }
    void set(double seconds) { now_ = seconds; }
    void advance(double seconds) { now_ += seconds; }

private:
    double now_;
};

}  // namespace host
