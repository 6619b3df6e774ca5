#pragma once
// The core ticker: functions run once per editor frame, or every N seconds.
#include "Host/Core/IdHandle.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace host {

using TickerHandle = IdHandle<struct TickerTag>;

class CoreTicker {
public:
    // Returns true to stay registered, false to be removed after this call.
    using TickFunction = std::function<bool(float delta_seconds)>;

    // delay_seconds 0 runs the function every frame; otherwise at most once per
    // delay, the first time one delay after registration.
    TickerHandle add(TickFunction function, double delay_seconds = 0.0);

    // Safe at any time, also from inside a ticking function (even its own):
    // a removed function is never called again.
    void remove(TickerHandle handle);

    bool contains(TickerHandle handle) const;
    std::size_t size() const;

    // Advances the ticker's time by delta_seconds and runs every function that
    // is due, in registration order. Functions added while ticking wait for the
    // next tick.
    void tick(double delta_seconds);

    double time() const { return time_; }

private:
    struct Entry {
        std::uint64_t id;
        TickFunction function;
        double delay;
        double fire_time;
        bool removed;
    };
    std::vector<Entry> entries_;
    std::uint64_t next_id_ = 1;
    double time_ = 0.0;
    bool ticking_ = false;
};

CoreTicker& core_ticker();

}  // namespace host
