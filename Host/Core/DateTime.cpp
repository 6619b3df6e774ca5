/*
 * Converts the system clock to milliseconds since the Unix epoch and formats such a count as an
 * ISO 8601 UTC string using the <chrono> calendar types.
 */
#include "Host/Core/DateTime.h"

#include <chrono>
#include <cstdio>

namespace host {

DateTime DateTime::utc_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return DateTime(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

std::string DateTime::to_iso8601() const {
    using namespace std::chrono;
    const sys_time<milliseconds> time{milliseconds(ms_)};
    // floor, not a cast: a time before 1970 still belongs to the day it is in.
    const sys_days day = floor<days>(time);
    const year_month_day date(day);
    // For ms_ = -1 the day floors to 1969-12-31 and the remainder is 86399999 ms, printed as
    // 23:59:59.999.
    const hh_mm_ss clock(time - day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}

}  // namespace host
