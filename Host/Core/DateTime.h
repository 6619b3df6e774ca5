#pragma once
#include <cstdint>
#include <string>

namespace host {

// A UTC date and time with millisecond precision.
class DateTime {
public:
    static DateTime utc_now();
    static DateTime from_unix_milliseconds(std::int64_t ms) { return DateTime(ms); }

    // "2026-12-12T17:21:11.123Z"
    std::string to_iso8601() const;
    std::int64_t unix_milliseconds() const { return ms_; }

    friend auto operator<=>(const DateTime&, const DateTime&) = default;

private:
    explicit DateTime(std::int64_t ms) : ms_(ms) {}
    std::int64_t ms_ = 0;
};

}  // namespace host
