/*
 * Supplies the host's notion of now, plus one-second rate windows computed from times the caller
 * passes in. now_seconds prefers a function installed by set_clock_for_testing over steady_clock.
 * ManualClock installs a lambda that reads its own field and clears it on destruction, so the
 * clock's lifetime bounds the override.
 */
#include "Host/Core/Clock.h"

#include <chrono>
#include <utility>

namespace host {
namespace {

// Replaced only by tests, on the game thread, while nothing else reads it.
std::function<double()>& clock_override() {
    static std::function<double()> source;
    return source;
}

}  // namespace

double now_seconds() {
    if (const auto& source = clock_override()) return source();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void count_in_rate_window(double now, double& window_start, std::int32_t& window_count, std::int32_t& per_second) {
    const double since_window_start = now - window_start;
    if (since_window_start >= 1.0) {
        // Window opened at 10.0 with 5 events: an event at 11.5 publishes 5, while one at 12.5
        // publishes 0 because the window was stale.
        per_second = since_window_start < 2.0 ? window_count : 0;
        window_count = 0;
        window_start = now;
    }
    ++window_count;
}

std::int32_t read_rate_window(double now, double window_start, std::int32_t per_second) {
    return now - window_start < 2.0 ? per_second : 0;
}

void set_clock_for_testing(std::function<double()> source) { clock_override() = std::move(source); }

ManualClock::ManualClock(double start_seconds) : now_(start_seconds) {
    set_clock_for_testing([this] { return now_; });
}

ManualClock::~ManualClock() { set_clock_for_testing({}); }

}  // namespace host
