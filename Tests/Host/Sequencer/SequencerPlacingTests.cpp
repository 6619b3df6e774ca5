// Placing animations in a sequence (tracks and sections made undoably, the
// names bindings show) and sampling a sequence synchronously.
#include "SequencerFixture.h"

#include "Host/Sequencer/SequencerUndo.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using host::sequencer::FrameTime;
using host::sequencer::SkeletalAnimationTrack;
using host::sequencer::TransformTrack;

// Each test builds a fresh SequencerScene through the fixture base, so its editor, Hero binding,
// track and section start alike every time.
class SequencerPlacingTest : public ::testing::Test, protected test::SequencerScene {};

TEST_F(SequencerPlacingTest, BindingsShowTheirPossessableNames) {
    auto& scene = *sequence->movie_scene();
    const auto component = scene.add_component_possessable("Body Mesh", binding, "Body");
    EXPECT_EQ(scene.object_display_name(binding), "Hero");
    EXPECT_EQ(scene.object_display_name(component), "Body Mesh");
    // A Guid that no binding holds gets an empty name rather than a failure.
    EXPECT_EQ(scene.object_display_name(host::Guid::create()), "");
}

TEST_F(SequencerPlacingTest, OneUndoTakesANewTrackAndSectionAwayAndRedoBringsTheSameOnesBack) {
    auto& scene = *sequence->movie_scene();
    const auto other = scene.add_possessable("Villain", "Villain");
    std::shared_ptr<SkeletalAnimationTrack> track;
    std::shared_ptr<host::sequencer::SkeletalAnimationSection> added;
    {
        // Only the track and the second section are recorded; the first add_section is left
        // unrecorded, so undo should leave that section on the track.
        host::ScopedTransaction transaction(editor.transaction_buffer, "Place");
        track = scene.add_track<SkeletalAnimationTrack>(other);
        ASSERT_TRUE(host::sequencer::record_created(editor.transaction_buffer, track));
        track->add_section();
        added = track->add_section();
        ASSERT_TRUE(host::sequencer::record_created(editor.transaction_buffer, added));
    }
    // One undo takes back both recorded creations together: the track leaves the Villain binding
    // and its scene, and the recorded section leaves the track. The unrecorded first section
    // stays, hence one section left.
    ASSERT_TRUE(editor.transaction_buffer.undo());
    EXPECT_TRUE(scene.find_binding(other)->tracks.empty());
    EXPECT_EQ(track->movie_scene(), nullptr);
    EXPECT_EQ(added->track(), nullptr);
    EXPECT_EQ(track->sections().size(), 1u);

    // Redo restores the same objects, not copies, and puts the section back at index 1, after the
    // unrecorded one.
    ASSERT_TRUE(editor.transaction_buffer.redo());
    ASSERT_EQ(scene.find_binding(other)->tracks.size(), 1u);
    EXPECT_EQ(scene.find_binding(other)->tracks[0], track);
    ASSERT_EQ(track->sections().size(), 2u);
    EXPECT_EQ(track->sections()[1], added) << "back in its place";
    EXPECT_EQ(added->movie_scene().get(), &scene);
}

TEST_F(SequencerPlacingTest, NothingIsRecordedOutsideATransactionOrForWhatIsOnNoBinding) {
    auto& scene = *sequence->movie_scene();
    // No transaction is open yet, so record_created refuses even items that sit on a binding.
    EXPECT_FALSE(host::sequencer::record_created(editor.transaction_buffer, track_));
    EXPECT_FALSE(host::sequencer::record_created(editor.transaction_buffer, section));
    host::ScopedTransaction transaction(editor.transaction_buffer, "Place");
    const auto loose = std::make_shared<SkeletalAnimationTrack>();
    EXPECT_FALSE(host::sequencer::record_created(editor.transaction_buffer, loose));
    track_->remove_section(*section);
    EXPECT_FALSE(host::sequencer::record_created(editor.transaction_buffer, section)) << "taken out: on no track";
    EXPECT_FALSE(scene.insert_track(binding, track_)) << "a track already in a scene is not added twice";
    EXPECT_FALSE(scene.insert_track(host::Guid::create(), loose));
    // The loose track, in no scene yet, is accepted on a known binding.
    EXPECT_TRUE(scene.insert_track(binding, loose));
}

TEST_F(SequencerPlacingTest, SynchronousSamplingShowsEachTimeThenLeavesTheLevelAtThePlayhead) {
    const auto prop = editor.world.spawn_actor({.label = "Crate"});
    prop->add_component<host::world::SceneComponent>("Root");
    auto& scene = *sequence->movie_scene();
    const auto keys = scene.add_track<TransformTrack>(scene.add_possessable("Crate", "Crate"));
    keys->set_key(0, {});
    keys->set_key(24000, {{100, 0, 0}, {}, {1, 1, 1}});
    sequencer.open(sequence);
    // The scene counts 24000 ticks per second, as its ranges of n * 24000 show, so 0.5 s puts the
    // playhead at tick 12000. There the crate is at 50, and the hand, 15 frames into the 30 fps
    // clip, is at 15 / 3 = 5.
    sequencer.set_local_seconds(0.5);

    // Each FrameTime is a tick plus a subframe. Tick 6000 is 0.25 s, giving crate 100 * 6000 /
    // 24000 = 25 and hand frame 7.5 / 3 = 2.5. Tick 18000 with subframe 0.5 adds 0.5 * 100 / 24000
    // to 75.
    const std::vector<FrameTime> times{{0, 0.0}, {6000, 0.0}, {18000, 0.5}};
    std::vector<double> crate_x, hand;
    // The callback runs once per time, in order, while the level shows that time; the index check
    // holds it to that order.
    sequencer.evaluate_synchronously(times, [&](std::size_t index) {
        EXPECT_EQ(index, crate_x.size());
        crate_x.push_back(prop->root_component()->world_transform.translation.x);
        hand.push_back(hand_x());
    });
    ASSERT_EQ(crate_x.size(), 3u);
    EXPECT_NEAR(crate_x[0], 0.0, 1e-9);
    EXPECT_NEAR(crate_x[1], 25.0, 1e-9);
    EXPECT_NEAR(crate_x[2], 75.0 + 0.5 * 100.0 / 24000, 1e-9);
    EXPECT_NEAR(hand[1], 2.5, 1e-9);
    EXPECT_NEAR(prop->root_component()->world_transform.translation.x, 50.0, 1e-9) << "back at the playhead";
    EXPECT_NEAR(hand_x(), 5.0, 1e-9);
    // Sampling must leave the local position where set_local_seconds put it.
    EXPECT_EQ(sequencer.local_position(), (FrameTime{12000, 0.0}));
}

TEST_F(SequencerPlacingTest, WithoutSubSequencesAFocusedTimeIsTheRootTime) {
    // A sequence with no sub-sequences converts a time to itself, so the subframe must come back
    // unchanged too.
    sequencer.open(sequence);
    const FrameTime time{1234, 0.25};
    EXPECT_EQ(sequencer.focused_to_root(time), time);
}

}  // namespace
