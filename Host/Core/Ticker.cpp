#include "Host/Core/Ticker.h"

#include <algorithm>
#include <utility>

namespace host {

TickerHandle CoreTicker::add(TickFunction function, double delay_seconds) {
    const std::uint64_t id = next_id_++;
    entries_.push_back(Entry{id, std::move(function), delay_seconds, time_ + delay_seconds, false});
    return TickerHandle(id);
}

void CoreTicker::remove(TickerHandle handle) {
    auto found =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.id == handle.id(); });
    if (found == entries_.end()) return;
    // While ticking, indices must stay put: mark now, erase when the tick ends.
    if (ticking_) {
        found->removed = true;
        return;
    }
    entries_.erase(found);
}

bool CoreTicker::contains(TickerHandle handle) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& entry) { return entry.id == handle.id() && !entry.removed; });
}

std::size_t CoreTicker::size() const {
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const Entry& entry) { return !entry.removed; }));
}

void CoreTicker::tick(double delta_seconds) {
    time_ += delta_seconds;
    ticking_ = true;
    // Entries appended by the functions below lie past this count and wait.
    const std::size_t due_count = entries_.size();
    for (std::size_t i = 0; i < due_count; ++i) {
        if (entries_[i].removed || time_ < entries_[i].fire_time) continue;
        // The function may add entries and so move the vector: it runs moved
        // out of its entry and goes back by index afterwards.
        TickFunction function = std::move(entries_[i].function);
        const bool keep = function(static_cast<float>(delta_seconds));
        Entry& entry = entries_[i];
        entry.function = std::move(function);
        if (!keep) entry.removed = true;
        entry.fire_time = time_ + entry.delay;
    }
    ticking_ = false;
    std::erase_if(entries_, [](const Entry& entry) { return entry.removed; });
}

}  // namespace host
