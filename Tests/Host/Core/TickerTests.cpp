/*
 * Tests CoreTicker, which keeps callbacks, each registered with an optional delay, and hands back
 * a TickerHandle for each. Every tick(delta) advances the ticker's time and calls, in registration
 * order, each callback whose due time has come, passing that tick's delta; a callback that returns
 * false is removed. Removal by handle takes effect at once, even in the middle of a tick.
 * Callbacks added during a tick wait for the next one.
 */
#include "Host/Core/Ticker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::CoreTicker;
using host::TickerHandle;

TEST(CoreTicker, AnEveryFrameFunctionGetsEachTicksDelta) {
    CoreTicker ticker;
    std::vector<float> deltas;
    ticker.add([&](float delta) {
        deltas.push_back(delta);
        return true;
    });
    ticker.tick(0.25);
    ticker.tick(0.5);
    ticker.tick(0.0);
    EXPECT_EQ(deltas, (std::vector<float>{0.25f, 0.5f, 0.0f}));
    // time() is the sum of the deltas: 0.25 + 0.5 + 0.
    EXPECT_DOUBLE_EQ(ticker.time(), 0.75);
}

TEST(CoreTicker, ADelayedFunctionRunsOneDelayAfterRegistrationAndThenEveryDelay) {
    CoreTicker ticker;
    ticker.tick(10.0);  // registration time is the ticker's time, not zero
    std::vector<double> fired_at;
    std::vector<float> deltas;
    ticker.add(
        [&](float delta) {
            fired_at.push_back(ticker.time());
            deltas.push_back(delta);
            return true;
        },
        0.5);
    for (int i = 0; i < 6; ++i) ticker.tick(0.25);
    // Registered at 10.0 with a 0.5 delay, it is due at 10.5 and then every 0.5, so six 0.25 ticks
    // up to 11.5 fire it three times. Each call sees only its own tick's 0.25, not the time since
    // the last call.
    EXPECT_EQ(fired_at, (std::vector<double>{10.5, 11.0, 11.5}));
    EXPECT_EQ(deltas, (std::vector<float>{0.25f, 0.25f, 0.25f}));
}

TEST(CoreTicker, ALongFrameRunsADelayedFunctionOnceWithoutCatchingUp) {
    CoreTicker ticker;
    int calls = 0;
    float last_delta = 0;
    ticker.add(
        [&](float delta) {
            ++calls;
            last_delta = delta;
            return true;
        },
        0.5);
    // A 3.0 tick passes six due times but calls once with the whole delta, then schedules from the
    // current time, 3.0 + 0.5.
    ticker.tick(3.0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(last_delta, 3.0f);
    ticker.tick(0.25);  // next due at 3.5, not 1.0
    EXPECT_EQ(calls, 1);
    ticker.tick(0.25);
    // 3.5 is reached, so it is due again.
    EXPECT_EQ(calls, 2);
}

TEST(CoreTicker, ReturningFalseRemovesTheFunction) {
    CoreTicker ticker;
    int calls = 0;
    const TickerHandle once = ticker.add([&](float) {
        ++calls;
        return false;
    });
    EXPECT_TRUE(ticker.contains(once));
    ticker.tick(0.1);
    ticker.tick(0.1);
    // Returning false after the first call removes it, so the second tick skips it.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(ticker.contains(once));
    EXPECT_EQ(ticker.size(), 0u);
}

TEST(CoreTicker, RemovalWhileTickingStopsTheFunctionAtOnce) {
    CoreTicker ticker;
    std::vector<std::string> calls;
    TickerHandle self, later, earlier;
    earlier = ticker.add([&](float) {
        calls.push_back("earlier");
        return true;
    });
    self = ticker.add([&](float) {
        calls.push_back("self");
        ticker.remove(self);     // removes itself, yet asks to stay
        ticker.remove(later);    // one not yet run this tick
        ticker.remove(earlier);  // one already run this tick
        return true;
    });
    later = ticker.add([&](float) {
        calls.push_back("later");
        return true;
    });
    EXPECT_EQ(ticker.size(), 3u);

    ticker.tick(0.1);
    // later never ran though it followed self in this tick, earlier had already run, and self's
    // removal outweighs its returning true.
    EXPECT_EQ(calls, (std::vector<std::string>{"earlier", "self"}));
    EXPECT_EQ(ticker.size(), 0u);
    ticker.tick(0.1);
    EXPECT_EQ(calls.size(), 2u);
}

TEST(CoreTicker, AFunctionAddedWhileTickingRunsFromTheNextTick) {
    CoreTicker ticker;
    std::vector<std::string> calls;
    ticker.add([&](float) {
        calls.push_back("adder");
        // Enough additions to move the entries' storage while this one runs.
        for (int i = 0; i < 64; ++i) {
            ticker.add([&, i](float) {
                if (i == 0) calls.push_back("added");
                return false;
            });
        }
        return false;
    });
    ticker.tick(0.1);
    EXPECT_EQ(calls, std::vector<std::string>{"adder"});
    // The adder returned false and left, so only the 64 added entries remain, none of them run in
    // the tick that added them.
    EXPECT_EQ(ticker.size(), 64u);
    ticker.tick(0.1);
    EXPECT_EQ(calls, (std::vector<std::string>{"adder", "added"}));
    // Each added function ran once and returned false.
    EXPECT_EQ(ticker.size(), 0u);
}

TEST(CoreTicker, RunsDueFunctionsInRegistrationOrderAndRemovesByHandle) {
    CoreTicker ticker;
    std::string order;
    const auto record = [&order](char name) {
        return [&order, name](float) {
            order += name;
            return true;
        };
    };
    const TickerHandle a = ticker.add(record('a'));
    const TickerHandle b = ticker.add(record('b'));
    const TickerHandle c = ticker.add(record('c'));
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    ticker.tick(0.1);
    ticker.remove(b);
    ticker.remove(TickerHandle());  // an empty handle is no one's
    // Removing b a second time changes nothing, as the size check shows.
    ticker.remove(b);
    ticker.tick(0.1);
    // abc comes from the first tick, then ac after b was removed.
    EXPECT_EQ(order, "abcac");
    EXPECT_FALSE(ticker.contains(b));
    EXPECT_TRUE(ticker.contains(a));
    EXPECT_EQ(ticker.size(), 2u);
}

}  // namespace
