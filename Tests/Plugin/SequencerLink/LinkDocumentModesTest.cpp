// The link document while a section is linked: whole-section and loop mode,
// the playhead clamped into the section, and when the serial moves.
#include "SequencerLinkTestSupport.h"

namespace {

using host::sequencer::FrameTime;
using host::sequencer::PlayRate;
using test::SequencerLinkTest;

// One second in the sequence's ticks, so section ranges below are written as seconds times Ticks.
constexpr int Ticks = 24000;

class LinkDocumentModesTest : public SequencerLinkTest {
protected:
    // Builds the link document directly, without going through HTTP.
    host::Json Document() { return Link().BuildDocument(0); }
    // Sets the playhead and then runs one frame, because the document only takes up the playhead
    // on a tick, as the first test shows.
    void Scrub(double Seconds) {
        Sequencer().set_local_seconds(Seconds);
        Frame();
    }
};

// Right after linking, the document reads time 0 and inactive even though the playhead sits at 1
// s. Both values only update after the first frame.
TEST_F(LinkDocumentModesTest, JustLinkedTheTimeReadsZeroUntilTheFirstTick) {
    Sequencer().set_local_seconds(1.0);
    ASSERT_TRUE(LinkManny());
    EXPECT_EQ(Document()["time"], 0.0);
    EXPECT_EQ(Document()["active"], false);
    Frame();
    EXPECT_EQ(Document()["active"], true);
    EXPECT_NEAR(Document()["time"].get<double>(), 1.0, 1e-9);
}

// Worked example: the section spans 1 s to 3 s at half speed and starts 0.5 s into the 2 s wave.
// That gives duration 2 s, phase 0.5 / 2 = 0.25, and at a playhead of 2.5 s a time of 2.5 - 1 =
// 1.5 s, counted from the section's start.
TEST_F(LinkDocumentModesTest, WholeSectionModeDescribesTheSectionAndCountsFromItsStart) {
    const auto Section = WaveSection();
    Section->set_range({Ticks, 3 * Ticks});  // 1 s to 3 s
    Section->set_play_rate(PlayRate::fixed(0.5));
    Section->set_offsets(Ticks / 2, 0, 0);  // 0.5 s into the 2 s wave
    ASSERT_TRUE(LinkManny());
    Scrub(2.5);
    const host::Json Doc = Document();
    const host::Json& L = Doc["link"];
    EXPECT_EQ(L["anim"], "A_Wave");
    EXPECT_EQ(L["id"], "");
    EXPECT_EQ(L["kind"], "section");
    EXPECT_EQ(L["character"], "SKM_Manny");
    EXPECT_EQ(L["range"], "section");
    EXPECT_NEAR(L["duration"].get<double>(), 2.0, 1e-9);
    EXPECT_EQ(L["speed"], 0.5);
    EXPECT_NEAR(L["phase"].get<double>(), 0.25, 1e-9) << "0.5 s of the 2 s wave";
    EXPECT_NEAR(Doc["time"].get<double>(), 1.5, 1e-9);
    // Rate reports Sequencer's playback speed, still 1 here, not the section's play rate of 0.5.
    EXPECT_EQ(Doc["rate"], 1.0);

    // At playback speed 2 the rate follows that speed inside the section. At 0.25 s, before the
    // section, time holds at 0 and rate drops to 0. At 3.5 s, past its end, time holds at 2 -
    // 1/Ticks s with rate 0.
    Sequencer().set_playback_speed(2.0);
    Scrub(0.25);
    EXPECT_EQ(Document()["time"], 0.0) << "held at the section's start";
    EXPECT_EQ(Document()["rate"], 0.0);
    Scrub(3.5);
    EXPECT_NEAR(Document()["time"].get<double>(), 2.0 - 1.0 / Ticks, 1e-9) << "held at its last tick";
    EXPECT_EQ(Document()["rate"], 0.0);
    Scrub(2.0);
    EXPECT_EQ(Document()["rate"], 2.0);
}

TEST_F(LinkDocumentModesTest, LoopModeFollowsTheAnimationTimeAndMeasuresItsRate) {
    // Turning off whole-section linking switches to loop mode. At a playhead of 1 s with play rate
    // 1.5, time reads 1.5 s and rate 1.5, and duration, speed and phase are left out of the
    // document.
    GetMutableDefault<UHalvernBridgeSettings>()->bLinkWholeSection = false;
    const auto Section = WaveSection();
    Section->set_range({0, 4 * Ticks});
    Section->set_play_rate(PlayRate::fixed(1.5));
    ASSERT_TRUE(LinkManny());
    Scrub(1.0);
    const host::Json Doc = Document();
    EXPECT_EQ(Doc["link"]["range"], "loop");
    EXPECT_FALSE(Doc["link"].contains("duration"));
    EXPECT_FALSE(Doc["link"].contains("speed"));
    EXPECT_FALSE(Doc["link"].contains("phase"));
    EXPECT_NEAR(Doc["time"].get<double>(), 1.5, 1e-9);
    EXPECT_NEAR(Doc["rate"].get<double>(), 1.5, 1e-6);

    // Just before the wave loops (2 s of animation at 4/3 s): the step forward
    // crosses the loop, so the rate is measured backwards.
    Sequencer().set_local_position(FrameTime::from_decimal(4.0 / 3.0 * Ticks - 10));
    Frame();
    // Worked example: a playhead 10 ticks before 4/3 s maps to animation time 2 s minus 15 ticks
    // (10 × 1.5). The rate still reads 1.5 despite the wrap.
    EXPECT_NEAR(Document()["time"].get<double>(), 2.0 - 15.0 / Ticks, 1e-6);
    EXPECT_NEAR(Document()["rate"].get<double>(), 1.5, 1e-6);
}

// Either a play-rate curve or a range with no lower bound puts the link in loop mode. A fixed rate
// over a closed range is whole-section. The mode is worked out again on each query, with no relink
// needed.
TEST_F(LinkDocumentModesTest, ACurveOrAnOpenBoundMeansLoopMode) {
    const auto Section = WaveSection();
    Section->set_play_rate(PlayRate::curve({{0, 0}, {2, 1}}));
    ASSERT_TRUE(LinkManny());
    EXPECT_FALSE(Link().IsWholeSection());
    Section->set_play_rate(PlayRate::fixed(1.0));
    EXPECT_TRUE(Link().IsWholeSection());
    Section->set_range({std::nullopt, 2 * Ticks});
    EXPECT_FALSE(Link().IsWholeSection());
    EXPECT_EQ(Document()["link"]["range"], "loop");
}

TEST_F(LinkDocumentModesTest, TheSerialMovesOnOpenPlayAndTimeButNotOnARateChangeAlone) {
    ASSERT_TRUE(LinkManny());
    Frame();
    std::uint32_t Serial = Link().GetSerial();
    // Runs one frame and reports whether the serial changed. It also stores the new serial, so
    // each check sees only its own change.
    const auto Moved = [&] {
        Frame();
        const bool bMoved = Link().GetSerial() != Serial;
        Serial = Link().GetSerial();
        return bMoved;
    };
    EXPECT_FALSE(Moved()) << "nothing changed";
    // A playback speed change alters the document's rate, but on its own it does not move the
    // serial.
    Sequencer().set_playback_speed(3.0);
    EXPECT_FALSE(Moved()) << "a rate change alone";
    Sequencer().set_local_seconds(0.5);
    EXPECT_TRUE(Moved()) << "a scrub";
    Sequencer().play();
    EXPECT_TRUE(Moved()) << "play";
    Sequencer().pause();
    EXPECT_TRUE(Moved()) << "pause";
    // The focused sequence is kept so it can be reopened. Closing it must make the document
    // inactive and not playing.
    const auto Open = Sequencer().focused_sequence();
    Sequencer().close();
    EXPECT_TRUE(Moved()) << "closed";
    EXPECT_EQ(Document()["active"], false);
    EXPECT_EQ(Document()["playing"], false);
    Sequencer().open(Open);
    EXPECT_TRUE(Moved()) << "opened again";
    EXPECT_EQ(Document()["active"], true);
}

TEST_F(LinkDocumentModesTest, SequencersPlayheadDrivesTheTakeWhileTheLinkedSectionIsOpen) {
    // Bone 0 sits at X = frame index, so X reads the sampled frame: at 0.5 s and 30 fps that is
    // frame 15.
    const auto Source = SendTake({"root", "pelvis"}, 31, 30.0);  // bone 0 at X = frame
    Source->SetClock(0.0, false, 1.0);                           // the web app's clock stands at 0
    ASSERT_TRUE(LinkManny());
    Scrub(0.5);
    const auto* Subject = host::livelink::find_client()->find_subject("Halvern");
    ASSERT_NE(Subject, nullptr);
    ASSERT_TRUE(Subject->latest_frame);
    EXPECT_NEAR(Subject->latest_frame->transforms[0].translation.x, 15.0, 1e-4);

    Sequencer().play();
    Frame(0.1);  // the playhead moves to 0.6 s, and the take is sampled a frame ahead of it
    EXPECT_NEAR(Subject->latest_frame->transforms[0].translation.x, 21.0, 1e-3);

    Sequencer().close();
    Frame();
    // With the sequence closed, sampling follows the web app's clock again, which was set to 0, so
    // X returns to 0.
    EXPECT_NEAR(Subject->latest_frame->transforms[0].translation.x, 0.0, 1e-4) << "back on the web app's clock";
}

}  // namespace
