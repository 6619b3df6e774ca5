#pragma once
// The host's monotonic clock. Everything that asks for "now" asks here, so
// tests can replace time and check windows and deadlines without sleeping.
#include <functional>

namespace host {

// Seconds on a monotonic high-resolution clock; only differences mean anything.
double now_seconds();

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
