// The link document and its long poll, with nothing linked.
#include "LiveLinkTestSupport.h"
#include "Support/BridgeReplies.h"

#include "HalvernSequencerLink.h"

#include "Host/Core/Clock.h"
#include "Host/Ui/Notifications.h"

#include <gtest/gtest.h>

namespace {

using namespace test;

// Drives the "/livelink?kind=clock" long poll and the view lock of the sequencer link, comparing
// each reply with the exact JSON text that Document builds from a serial and the takes flag. A
// request whose "after" differs from the current serial, which starts at 1, is answered at once. A
// request naming the current serial is parked until about a second has passed, the bridge is
// toggled, or the link shuts down. The fixture's ManualClock stands in for host time, so a test
// moves time on by adding ticker callbacks that advance it.
std::string Document(std::uint32_t Serial, bool bTakes = true) {
    // The reply is matched byte for byte, so the CRLF line ends, tab indents and key order must be
    // exactly as written; serial 1 with takes true is the state of a fresh editor.
    return "{\r\n\t\"ok\": true,\r\n\t\"serial\": " + std::to_string(Serial) +
           ",\r\n\t\"link\": null,\r\n\t\"active\": false,\r\n\t\"time\": 0,\r\n\t\"playing\": false,\r\n"
           "\t\"rate\": 1,\r\n\t\"takes\": " +
           (bTakes ? "true" : "false") + ",\r\n\t\"viewLock\": false,\r\n\t\"targetsVersion\": 0\r\n}";
}

class LinkDocumentTest : public ::testing::Test {
protected:
    TempDir Project;
    TestEditor Editor{Project.path()};
    host::ManualClock Clock{200.0};

    // Moves the host clock on by Step at every editor frame, as time passes.
    void RunClockOnTicks(double Step) {
        // The callback returns true, so the ticker keeps it for every later frame, and a parked
        // request sees time pass while Editor.call waits for its reply.
        host::core_ticker().add([this, Step](float) {
            Clock.advance(Step);
            return true;
        });
    }
};

TEST_F(LinkDocumentTest, OtherSerialsAreAnsweredAtOnce) {
    // None of these equals the current serial 1, not even the negative, non-numeric and empty
    // ones, so each is answered at once, and the tv parameter leaves the reply unchanged.
    for (const std::string After : {"0", "2", "-1", "abc", ""}) {
        auto Reply = Editor.call("GET", "/livelink?kind=clock&after=" + After + "&tv=3");
        ASSERT_TRUE(Reply);
        EXPECT_EQ(Reply->status, 200);
        EXPECT_EQ(Reply->body, Document(1)) << After;
    }
    // Turning takes off changes only the takes field, and a request with no after value is also
    // answered at once.
    GetMutableDefault<UHalvernBridgeSettings>()->bPlayTakes = false;
    auto Reply = Editor.call("GET", "/livelink?kind=clock");
    ASSERT_TRUE(Reply);
    EXPECT_EQ(Reply->body, Document(1, false));
}

TEST_F(LinkDocumentTest, CurrentSerialIsHeldForOneSecond) {
    // At 0.05 s per frame the request stays parked for at least 20 frames before a full second has
    // passed.
    RunClockOnTicks(0.05);
    const double Asked = Clock.now();
    auto Reply = Editor.call("GET", "/livelink?kind=clock&after=1");
    ASSERT_TRUE(Reply);
    EXPECT_EQ(Reply->status, 200);
    EXPECT_EQ(Reply->body, Document(1));
    EXPECT_EQ(Reply->header("Content-Type"), "application/json");
    expect_cors_headers(*Reply);
    EXPECT_GE(Clock.now() - Asked, 1.0);
    // Once the hold has timed out, the request no longer counts as waiting.
    EXPECT_EQ(FHalvernSequencerLink::Get().GetWaitingCount(), 0u);
}

TEST_F(LinkDocumentTest, UserStopAnswersParkedRequests) {
    bool bStopped = false;
    host::core_ticker().add([&](float) {
        // Toggles the bridge only once, and only after the request is parked, so the reply has to
        // come from the stop.
        if (!bStopped && FHalvernSequencerLink::Get().GetWaitingCount() == 1) {
            bStopped = true;
            Editor.module().ToggleBridge();
        }
        return true;
    });
    auto Reply = Editor.call("GET", "/livelink?kind=clock&after=1");
    ASSERT_TRUE(Reply);
    EXPECT_TRUE(bStopped);
    EXPECT_EQ(Reply->status, 200);
    EXPECT_EQ(Reply->body, Document(1));
    EXPECT_EQ(Reply->header("Content-Type"), "application/json");
    expect_cors_headers(*Reply);
}

TEST_F(LinkDocumentTest, EditorShutdownDropsParkedRequests) {
    int Answered = 0;
    // Serial 1 is current, so the callback is parked instead of called, and the waiting count
    // shows it.
    FHalvernSequencerLink::Get().AnswerClock(1, 0, [&](const host::Json&) { ++Answered; });
    EXPECT_EQ(FHalvernSequencerLink::Get().GetWaitingCount(), 1u);
    // Stopping the server drops the parked callback without calling it; the link's own
    // Shutdown(true) then brings the count of answers to exactly one.
    Editor.server().Stop(true);
    EXPECT_EQ(Answered, 0);
    FHalvernSequencerLink::Get().AnswerClock(1, 0, [&](const host::Json&) { ++Answered; });
    FHalvernSequencerLink::Get().Shutdown(true);
    EXPECT_EQ(Answered, 1);
}

TEST_F(LinkDocumentTest, ViewLockChangesTheSerialAndReleasingItFromTheWebAppNotifies) {
    // Turning the lock on answers 204 and moves the serial from 1 to 2; the same request again
    // leaves it at 2 and shows no notification.
    auto On = Editor.call("POST", "/livelink?kind=viewlock&on=1");
    ASSERT_TRUE(On);
    EXPECT_EQ(On->status, 204);
    EXPECT_TRUE(FHalvernSequencerLink::Get().IsViewLocked());
    EXPECT_EQ(FHalvernSequencerLink::Get().GetSerial(), 2u);
    ASSERT_TRUE(Editor.call("POST", "/livelink?kind=viewlock&on=1"));  // no change
    EXPECT_EQ(FHalvernSequencerLink::Get().GetSerial(), 2u);
    EXPECT_TRUE(host::ui::notifications().all().empty());

    // Releasing from the web app moves the serial to 3 and shows one notification, keyed
    // ViewReleased, that lasts 6 seconds.
    ASSERT_TRUE(Editor.call("POST", "/livelink?kind=viewlock&on=0"));
    EXPECT_EQ(FHalvernSequencerLink::Get().GetSerial(), 3u);
    const auto& Shown = host::ui::notifications().all();
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0].info.text.key(), "ViewReleased");
    EXPECT_EQ(Shown[0].info.text.text_namespace(), "HalvernSequencerLink");
    EXPECT_DOUBLE_EQ(Shown[0].info.expire_duration, 6.0);

    // With false as the second argument, locking and releasing add no notification, so the count
    // stays at one.
    FHalvernSequencerLink::Get().SetViewLock(true, false);
    FHalvernSequencerLink::Get().SetViewLock(false, false);  // from the panel: no notification
    EXPECT_EQ(host::ui::notifications().all().size(), 1u);
}

}  // namespace
