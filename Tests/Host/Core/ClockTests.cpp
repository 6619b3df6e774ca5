/*
 * Tests the host time sources and identifiers. A ManualClock takes over now_seconds for its
 * lifetime, and set_clock_for_testing installs any function and removes it again. Guid::create
 * values must be distinct and must print as upper-case hex. DateTime must format milliseconds as
 * UTC ISO 8601 and must read now from the system clock.
 */
#include "Host/Core/Clock.h"
#include "Host/Core/DateTime.h"
#include "Host/Core/Guid.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

namespace {

TEST(Clock, AManualClockIsTheHostClockWhileItLives) {
    const double before = host::now_seconds();
    {
        host::ManualClock clock(50.0);
        EXPECT_EQ(host::now_seconds(), 50.0);
        clock.advance(1.5);
        EXPECT_EQ(host::now_seconds(), 51.5);
        clock.set(10.0);
        EXPECT_EQ(host::now_seconds(), 10.0);
    }
    // Back on the monotonic clock, which never goes back.
    EXPECT_GE(host::now_seconds(), before);
    EXPECT_GT(before, 0.0);
}

TEST(Clock, TestsMayInstallAnyTimeSource) {
    host::set_clock_for_testing([] { return 123.25; });
    EXPECT_EQ(host::now_seconds(), 123.25);
    // An empty function removes the override, so later tests see the real clock again.
    host::set_clock_for_testing({});
    EXPECT_NE(host::now_seconds(), 123.25);
}

TEST(Guid, IsRandomValidAndWrittenAsThirtyTwoUpperCaseHexDigits) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const host::Guid guid = host::Guid::create();
        EXPECT_TRUE(guid.is_valid());
        const std::string text = guid.to_string();
        ASSERT_EQ(text.size(), 32u);
        EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos) << text;
        seen.insert(text);
    }
    // A thousand creates giving a thousand distinct strings shows that no repeat happened in this
    // run.
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_FALSE(host::Guid().is_valid());
    // A default-constructed Guid is invalid and prints as 32 zeros.
    EXPECT_EQ(host::Guid().to_string(), std::string(32, '0'));
}

TEST(DateTime, WritesIso8601InUtcWithMilliseconds) {
    // The -1 case checks that a negative value borrows back into the previous second, day and
    // year. 951782400000 checks a leap day, and the last case checks the final millisecond of a
    // year.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1, "1970-01-01T00:00:00.001Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {951782400000, "2000-02-29T00:00:00.000Z"},
        {1781284871123, "2026-06-12T17:21:11.123Z"},
        {4102444799999, "2099-12-31T23:59:59.999Z"},
    };
    for (const auto& [ms, expected] : cases) {
        EXPECT_EQ(host::DateTime::from_unix_milliseconds(ms).to_iso8601(), expected);
    }
}

TEST(DateTime, NowIsTheSystemClocksTime) {
    using namespace std::chrono;
    // Reads system_clock before and after the call so that utc_now can be checked without knowing
    // its exact value.
    const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const auto now = host::DateTime::utc_now().unix_milliseconds();
    const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

}  // namespace
