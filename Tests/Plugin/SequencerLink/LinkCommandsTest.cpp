// The editor commands as the console runs them, and the web app following a
// scrub over HTTP.
#include "SequencerLinkTestSupport.h"

#include "Host/Json/Json.h"
#include "Host/Ui/Notifications.h"

#include <sstream>

namespace {

using test::SequencerLinkTest;

// Adds two helpers to the shared fixture: one runs console commands, the other reads
// notifications.
class LinkCommandsTest : public SequencerLinkTest {
protected:
    // Runs one console line the way a user types it and returns everything the command wrote.
    // Expected strings must therefore include the trailing newline.
    std::string Run(const std::string& Line) {
        std::ostringstream Out;
        Editor.editor().console_manager.execute(Line, Out);
        return Out.str();
    }
    // Returns the newest toast. Callers must have raised at least one notification first, because
    // back() on an empty list is undefined.
    const host::ui::Notification& LastNotification() const { return host::ui::notifications().all().back(); }
};

TEST_F(LinkCommandsTest, RefusedCommandsShowTheirTextAsAFailure) {
    // With nothing selected, the link command is refused for want of a section, and the refusal
    // text becomes a failure toast that stays up for 8 s.
    Sequencer().empty_selection();
    EXPECT_EQ(Run("bridge link"),
              "Select an Animation section in Sequencer (on a character's Animation track), then Link.\n");
    EXPECT_EQ(LastNotification().info.state, host::ui::CompletionState::Fail);
    EXPECT_EQ(LastNotification().info.expire_duration, 8.0);
    EXPECT_EQ(Run("bridge bake"), "Link a Sequencer section to Halvern first.\n");
    EXPECT_EQ(LastNotification().info.state, host::ui::CompletionState::Fail);
    // The toast count is taken before unlinking so the check can prove that "Nothing was linked"
    // adds no toast.
    const std::size_t Toasts = host::ui::notifications().all().size();
    EXPECT_EQ(Run("bridge unlink"), "Nothing was linked.\n");
    EXPECT_EQ(host::ui::notifications().all().size(), Toasts) << "unlinking shows no toast";

    // The toggle stops the bridge server, as the assert confirms. With Manny's section selected
    // again, linking is then refused only because the bridge is not running.
    Run("bridge toggle");
    ASSERT_FALSE(Editor.server().IsRunning());
    SelectManny();
    EXPECT_EQ(Run("bridge link"), "Start the bridge first: Tools > Halvern Bridge.\n");
    EXPECT_FALSE(Link().IsActive());
}

TEST_F(LinkCommandsTest, BakingFromTheConsoleShowsTheResultForFiveSeconds) {
    // A two-bone, three-frame take at 30 fps is exactly what the bake message reports as "2 bones,
    // 3 frames at 30 fps".
    SendTake({"root", "pelvis"}, 3, 30.0);
    ASSERT_TRUE(LinkManny());
    EXPECT_EQ(Run("bridge bake"),
              "Baked into A_Wave_Halvern (2 bones, 3 frames at 30 fps). The section plays it now and is no longer "
              "linked; save to keep it.\n");
    EXPECT_EQ(LastNotification().info.state, host::ui::CompletionState::Success);
    EXPECT_EQ(LastNotification().info.expire_duration, 5.0);
}

TEST_F(LinkCommandsTest, OpenHalvernGoesToTheOriginThatLastCalled) {
    // Before any request has arrived, the URL uses the public app origin. After a ping carrying a
    // localhost origin, the URL follows that origin instead.
    EXPECT_EQ(Editor.module().GetOpenHalvernUrl(), "https://halvern.app/?from=unreal");
    ASSERT_TRUE(Editor.call("GET", "/ping", {}, "http://localhost:8080"));
    EXPECT_EQ(Editor.module().GetOpenHalvernUrl(), "http://localhost:8080/?from=unreal");
}

// The clock request carries the current serial, so it has nothing new to report and waits. A
// ticker hook watches for that waiting request, scrubs to 1.25 s, and records the first frame on
// which no request waits any more.
TEST_F(LinkCommandsTest, AParkedClockIsAnsweredOnTheFirstFrameAfterAScrub) {
    ASSERT_TRUE(LinkManny());
    // One frame after linking makes the link active and settles the serial that the request then
    // waits past.
    Frame();
    const std::uint32_t Serial = Link().GetSerial();
    int FrameNumber = 0;
    int ScrubFrame = -1;
    int AnsweredFrame = -1;
    // This callback runs on each core tick while Editor.call is waiting. Returning true keeps it
    // registered.
    host::core_ticker().add([&](float) {
        ++FrameNumber;
        if (ScrubFrame < 0 && Link().GetWaitingCount() == 1) {
            ScrubFrame = FrameNumber;
            Sequencer().set_local_seconds(1.25);
        } else if (ScrubFrame >= 0 && AnsweredFrame < 0 && Link().GetWaitingCount() == 0) {
            AnsweredFrame = FrameNumber;
        }
        return true;
    });
    const auto Reply = Editor.call("GET", "/livelink?kind=clock&after=" + std::to_string(Serial) + "&tv=0");
    ASSERT_TRUE(Reply);
    ASSERT_GE(ScrubFrame, 0);
    EXPECT_LE(AnsweredFrame - ScrubFrame, 1) << "answered by the link's next tick";
    const auto Document = host::parse_json(Reply->body);
    ASSERT_TRUE(Document);
    // The scrub moves the serial by exactly one, so the answer carries Serial + 1 and the new time
    // of 1.25 s.
    EXPECT_EQ((*Document)["serial"], Serial + 1);
    EXPECT_EQ((*Document)["active"], true);
    EXPECT_NEAR((*Document)["time"].get<double>(), 1.25, 1e-9);
    EXPECT_EQ((*Document)["link"]["anim"], "A_Wave");
}

}  // namespace
