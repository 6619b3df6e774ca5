// Full speed in the background while the web app streams.
#include "Support/TestEditor.h"

#include "HalvernLiveLink.h"

#include "Host/Core/Clock.h"
#include "Host/Core/Log.h"
#include "Host/Editor/EditorPerformance.h"

#include <gtest/gtest.h>

namespace {

using test::TempDir;
using test::TestEditor;

// The exact text of the warning logged when the throttle is set aside; the tests match it after
// the "LogHalvernBridge: " category prefix.
constexpr const char* SetAside = "Halvern streams: Use Less CPU when in Background is set aside meanwhile.";
// The text logged when the throttle is restored. A test must see it only after the matching
// SetAside line.
constexpr const char* BackOn = "Halvern stopped streaming: Use Less CPU when in Background is back on.";

// Each test gets its own project directory and editor. Clock holds host time at 3000 s until a
// test moves it. Performance points at the shared default settings object, so the tests read and
// write the same flag the module changes.
class FullSpeedTest : public ::testing::Test {
protected:
    TempDir Project;
    TestEditor Editor{Project.path()};
    host::ManualClock Clock{3000.0};
    host::EditorPerformanceSettings* Performance = GetMutableDefault<host::EditorPerformanceSettings>();

    // The web app sends its skeleton: a source that knows bones, and a request.
    void Stream() {
        // The skeleton has one bone, "root", whose parent index -1 marks it as the top of the
        // hierarchy. An admitted request answers 200.
        auto Reply = Editor.call("POST", "/livelink?kind=skeleton", "{\"bones\":[\"root\"],\"parents\":[-1]}");
        ASSERT_TRUE(Reply && Reply->status == 200);
    }

    // Runs the module's half-second upkeep once, Seconds of host time later.
    void UpkeepAfter(double Seconds) {
        // Elapsed time comes only from Clock.advance. The ticker's delta is always 0.5 whatever
        // Seconds is.
        Clock.advance(Seconds);
        host::core_ticker().tick(0.5);
    }
};

// Trace: the request is at 0 s, and the upkeeps run at 0, 0.5, 4.5, 9.9 and 14.9 s. At 4.5 s the
// stream still counts, because that is within five seconds of the request. Ten seconds of silence
// are measured from that upkeep. At 9.9 s the throttle is still aside; at 14.9 s it is back on.
TEST_F(FullSpeedTest, StreamingSetsTheThrottleAsideUntilTenSecondsOfSilence) {
    host::LogCapture Log;
    Stream();
    UpkeepAfter(0.0);
    EXPECT_FALSE(Performance->bThrottleCPUWhenNotForeground);
    EXPECT_TRUE(Editor.module().IsThrottleSetAside());
    UpkeepAfter(0.5);
    UpkeepAfter(4.0);  // the stream counts for five seconds after the last request
    UpkeepAfter(5.4);  // 9.9 s after the last sign of activity at 4.5 s
    EXPECT_FALSE(Performance->bThrottleCPUWhenNotForeground);
    UpkeepAfter(5.0);
    EXPECT_TRUE(Performance->bThrottleCPUWhenNotForeground);
    EXPECT_FALSE(Editor.module().IsThrottleSetAside());
    EXPECT_EQ(Log.texts("LogHalvernBridge").size(), 3u);  // the skeleton line, then one line each way
    EXPECT_TRUE(Log.contains(std::string("LogHalvernBridge: ") + SetAside));
    EXPECT_TRUE(Log.contains(std::string("LogHalvernBridge: ") + BackOn));
}

// Clearing bFullSpeedWhileStreaming restores the throttle at the very next upkeep, 0.5 s in, while
// the stream would otherwise still count.
TEST_F(FullSpeedTest, UntickingTheSettingPutsTheThrottleBackAtOnce) {
    Stream();
    UpkeepAfter(0.0);
    ASSERT_FALSE(Performance->bThrottleCPUWhenNotForeground);
    GetMutableDefault<UHalvernBridgeSettings>()->bFullSpeedWhileStreaming = false;
    UpkeepAfter(0.5);
    EXPECT_TRUE(Performance->bThrottleCPUWhenNotForeground);
}

// The throttle was already off when streaming began, so the module never marks it as set aside.
// Twenty seconds later it leaves the flag off and logs neither line.
TEST_F(FullSpeedTest, AThrottleAlreadyOffIsNotOwedBack) {
    Performance->bThrottleCPUWhenNotForeground = false;
    host::LogCapture Log;
    Stream();
    UpkeepAfter(0.0);
    EXPECT_FALSE(Editor.module().IsThrottleSetAside());
    UpkeepAfter(20.0);
    EXPECT_FALSE(Performance->bThrottleCPUWhenNotForeground);
    EXPECT_FALSE(Log.contains(std::string("LogHalvernBridge: ") + SetAside));
    EXPECT_FALSE(Log.contains(std::string("LogHalvernBridge: ") + BackOn));
}

// Behind other windows the main loop runs at kBackgroundFps. While the stream counts it runs at 60
// frames a second. At 15.5 s, past the five-second stream window plus ten seconds of silence, it
// is back at the background rate.
TEST_F(FullSpeedTest, BehindOtherWindowsTheEditorKeepsItsFrameRateWhileTheWebAppStreams) {
    host::MainLoop& Loop = Editor.editor().main_loop;
    Loop.set_foreground(false);
    EXPECT_DOUBLE_EQ(Loop.frame_interval(), 1.0 / host::MainLoop::kBackgroundFps);
    Stream();
    UpkeepAfter(0.5);
    EXPECT_DOUBLE_EQ(Loop.frame_interval(), 1.0 / 60);
    UpkeepAfter(15.0);
    EXPECT_DOUBLE_EQ(Loop.frame_interval(), 1.0 / host::MainLoop::kBackgroundFps);
}

// A source exists and an admitted ping arrives, but no skeleton was posted. The upkeep therefore
// leaves the throttle on.
TEST_F(FullSpeedTest, ASourceWithoutASkeletonIsNoStream) {
    ASSERT_TRUE(GetOrCreateLiveLinkSource());
    ASSERT_TRUE(Editor.call("GET", "/ping"));
    UpkeepAfter(0.0);
    EXPECT_TRUE(Performance->bThrottleCPUWhenNotForeground);
}

}  // namespace
