// The main loop's pacing on an injected clock, and the editor's background
// throttle driving it.
#include "Host/Core/MainLoop.h"
#include "Host/Core/Ticker.h"
#include "Host/Editor/Editor.h"
#include "Host/Editor/EditorPerformance.h"
#include "Support/ConsoleOutput.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using host::MainLoop;

// The clock starts far from zero, so a due time computed from a zero origin instead of the
// injected clock would show up as wrong.
constexpr double kStart = 500.0;

class MainLoopPacing : public ::testing::Test {
protected:
    void SetUp() override {
        // Every tick appends its delta, so tests can count the frames run and check the time each
        // one reports.
        ticker.add([this](float delta) {
            deltas.push_back(delta);
            return true;
        });
    }

    double now = kStart;
    host::CoreTicker ticker;
    // The loop reads time only through this lambda, so tests move now by hand and every pacing
    // decision is repeatable.
    MainLoop loop{ticker, [this] { return now; }};
    std::vector<float> deltas;
    // Read by the throttle callback each time the loop asks, so tests can flip it without
    // registering a new callback.
    bool throttle = true;
};

TEST_F(MainLoopPacing, TheFrameIntervalFollowsFocusAndTheThrottle) {
    loop.set_background_throttle([this] { return throttle; });
    struct Case {
        bool foreground;
        bool throttle;
        double fps;
        double interval;
    };
    // In front the interval is 1/fps; behind with the throttle on it is 1/3 s whatever the fps; a
    // rate below 1 FPS is raised to 1, so 0.5 FPS gives 1 s, not 2 s.
    const Case cases[] = {
        {true, true, 60.0, 1.0 / 60},    // in front the throttle does not matter
        {false, true, 60.0, 1.0 / 3},    // behind other windows, throttled
        {false, false, 60.0, 1.0 / 60},  // the throttle set aside: full speed behind
        {false, true, 2.0, 1.0 / 3},     // throttled is 3 FPS whatever the rate in front
        {true, false, 0.5, 1.0},         // below 1 FPS counts as 1
    };
    for (const auto& c : cases) {
        loop.set_fps(c.fps);
        loop.set_foreground(c.foreground);
        throttle = c.throttle;
        EXPECT_DOUBLE_EQ(loop.frame_interval(), c.interval)
            << "foreground " << c.foreground << ", throttle " << c.throttle << ", fps " << c.fps;
        // No frame has run yet, so the next due time is the start plus whatever interval the
        // current rate and focus give.
        EXPECT_DOUBLE_EQ(loop.next_frame_due(), kStart + c.interval);
    }
}

TEST_F(MainLoopPacing, WithoutAThrottleTheLoopNeverSlowsDown) {
    loop.set_foreground(false);
    // No background throttle was installed, so is_throttled stays false even behind other windows.
    EXPECT_FALSE(loop.is_throttled());
    EXPECT_DOUBLE_EQ(loop.frame_interval(), 1.0 / 60);
}

TEST_F(MainLoopPacing, ThrottledFramesComeThreeTimesASecondOnTheInjectedClock) {
    loop.set_background_throttle([this] { return throttle; });
    loop.set_foreground(false);
    // 0.2 s is past a 1/60 s frame but short of the 1/3 s throttled interval.
    now += 0.2;
    EXPECT_FALSE(loop.tick_if_due()) << "a 60 FPS frame would be due, a throttled one is not";
    EXPECT_TRUE(deltas.empty());
    now += 0.14;
    // At 0.34 s the throttled frame is due, and its delta is the whole 0.34 s since the start.
    EXPECT_TRUE(loop.tick_if_due());
    ASSERT_EQ(deltas.size(), 1u);
    EXPECT_NEAR(deltas[0], 0.34, 1e-6);
    // The schedule steps one interval from the previous due time, 500 + 1/3, not from the tick at
    // 500.34, giving 500 + 2/3.
    EXPECT_DOUBLE_EQ(loop.next_frame_due(), kStart + 2.0 / 3) << "a late frame does not move the schedule";

    throttle = false;  // the bridge sets the throttle aside
    now += 1.0 / 60;
    EXPECT_TRUE(loop.tick_if_due()) << "full speed from the next frame on";
    loop.set_foreground(true);
    throttle = true;
    now += 1.0 / 60;
    EXPECT_TRUE(loop.tick_if_due());
    EXPECT_EQ(deltas.size(), 3u);
}

TEST_F(MainLoopPacing, AFrameLaterThanAnIntervalStartsTheScheduleAnew) {
    // 0.1 s is more than one interval, so the schedule restarts from the current time instead of
    // stepping from the start.
    now += 0.1;  // six 60 FPS frames late
    ASSERT_TRUE(loop.tick_if_due());
    EXPECT_DOUBLE_EQ(loop.next_frame_due(), kStart + 0.1 + 1.0 / 60) << "no burst of frames to catch up";
    // Late by only 5 ms, less than an interval, so the next due time keeps stepping from the
    // previous one: 500.1 + 2/60.
    now += 1.0 / 60 + 0.005;
    ASSERT_TRUE(loop.tick_if_due());
    EXPECT_DOUBLE_EQ(loop.next_frame_due(), kStart + 0.1 + 2.0 / 60);
    // Time has not moved since the last tick, so no frame is due.
    EXPECT_FALSE(loop.tick_if_due());
}

TEST_F(MainLoopPacing, TheMeasuredFrameTimeCoversAboutTheLastSecond) {
    // Before any frame there is nothing to measure, so the value is 0.
    EXPECT_EQ(loop.measured_frame_seconds(), 0.0);
    for (int frame = 0; frame < 120; ++frame) {
        now += 1.0 / 60;
        ASSERT_TRUE(loop.tick_if_due());
    }
    EXPECT_NEAR(loop.measured_frame_seconds(), 1.0 / 60, 1e-9);
    // Throttling in the background makes the one-second window fill with 1/3 s frames.
    loop.set_background_throttle([] { return true; });
    loop.set_foreground(false);
    for (int frame = 0; frame < 4; ++frame) {
        now += 1.0 / 3;
        ASSERT_TRUE(loop.tick_if_due());
    }
    EXPECT_NEAR(loop.measured_frame_seconds(), 1.0 / 3, 1e-9) << "the 60 FPS frames are more than a second old";
    now += 2.0;
    ASSERT_TRUE(loop.tick_if_due());
    EXPECT_NEAR(loop.measured_frame_seconds(), 2.0, 1e-9) << "a frame longer than a second stands alone";
}

// The editor's loop: "focus" moves the window, the performance flag throttles it.
class EditorFramePacing : public ::testing::Test {
protected:
    // An editor with no project and the log echo off; its main_loop and console commands are what
    // these tests drive.
    host::Editor editor{{.project_dir = {}, .commandlet = false, .echo_log = false}};
    // The shared default performance settings; the test shows a change to its flag affects the
    // very next frame_interval call.
    host::EditorPerformanceSettings* performance = host::GetMutableDefault<host::EditorPerformanceSettings>();
};

TEST_F(EditorFramePacing, TheBackgroundRunsAtThreeFramesASecondWhileTheFlagIsOn) {
    EXPECT_EQ(test::console_output("focus"), "Editor window: in front\n");
    EXPECT_DOUBLE_EQ(editor.main_loop.frame_interval(), 1.0 / 60);
    EXPECT_EQ(test::console_output("focus off"), "Editor window: in the background\n");
    EXPECT_DOUBLE_EQ(editor.main_loop.frame_interval(), 1.0 / 3);
    EXPECT_NE(
        test::console_output("stat fps").find("(target 3 FPS, in the background, Use Less CPU when in Background)"),
        std::string::npos);
    // Clearing the flag brings background pacing back to full speed without changing focus.
    performance->bThrottleCPUWhenNotForeground = false;
    EXPECT_DOUBLE_EQ(editor.main_loop.frame_interval(), 1.0 / 60);
    EXPECT_NE(test::console_output("stat fps").find("(target 60 FPS, in the background)"), std::string::npos);
    // Focus and the flag are put back so the shared default object is as it was for the tests that
    // follow.
    test::console_output("focus on");
    performance->bThrottleCPUWhenNotForeground = true;
    EXPECT_NE(test::console_output("stat fps").find("(target 60 FPS, in front)"), std::string::npos);
}

TEST_F(EditorFramePacing, StatFpsShowsTheRateTheLoopRunsAt) {
    // run_frame waits until each frame is due, so five frames take real time and give the
    // measurement something to average.
    for (int frame = 0; frame < 5; ++frame) editor.main_loop.run_frame();
    const std::string line = test::console_output("stat fps");
    double fps = 0.0;
    double milliseconds = 0.0;
    // The report starts with the FPS and millisecond figures, and both must parse.
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf FPS %lf ms", &fps, &milliseconds), 2) << line;
    // Each frame waits until it is due: never faster than the rate asked for.
    EXPECT_GT(fps, 0.0);
    // Small margins above 60 FPS and below 1000/60 ms leave room for rounding in the printed
    // figures.
    EXPECT_LE(fps, 60.05);
    EXPECT_GE(milliseconds, 1000.0 / 60 - 0.01);
}

TEST_F(EditorFramePacing, WrongWordsGetTheUsage) {
    EXPECT_EQ(test::console_output("focus maybe"), "Usage: focus [on|off]\n");
    EXPECT_EQ(test::console_output("stat unit"), "Usage: stat fps\n");
    // Rejected words leave the loop in front.
    EXPECT_TRUE(editor.main_loop.is_foreground());
}

}  // namespace
