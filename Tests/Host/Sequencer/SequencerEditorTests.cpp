/*
 * Tests the Sequencer editor as it drives a level sequence over the shared test scene. The cases
 * cover opening and closing, posing the bound character from its animation section, resolving
 * bindings to actors and components, ticking playback, re-evaluating after edits, transform
 * tracks, section selection and the sequencer console command. The values expected from hand_x()
 * grow by 10 per second of animation, so 0.5 s gives 5.0. Two tests without the fixture create a
 * default project and check its demo sequence and wave animation.
 */
#include "SequencerFixture.h"
#include "Support/ConsoleOutput.h"
#include "TempDir.h"

#include "Host/Editor/DefaultProject.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using host::sequencer::FrameTime;

// Uses the same shared scene as the movie scene tests; the protected section adds nothing.
class SequencerEditorTest : public ::testing::Test, protected test::SequencerScene {
protected:
};

// 12000 ticks is 0.5 s. Opening moves the playhead to the range start and evaluates at once,
// giving 5.0. After set_local_seconds(0.25) the hand reads 2.5.
TEST_F(SequencerEditorTest, OpeningFocusesTheSequenceAtTheStartAndPosesItsCharacter) {
    sequence->movie_scene()->set_playback_range({12000, 96000});
    sequencer.open(sequence);
    EXPECT_EQ(sequencer.focused_sequence(), sequence);
    EXPECT_EQ(sequencer.current_sequence(), sequence);
    EXPECT_EQ(sequencer.local_position(), (FrameTime{12000, 0.0}));
    EXPECT_FALSE(sequencer.is_playing());
    EXPECT_NEAR(hand_x(), 5.0, 1e-9) << "0.5 s into the reach";

    sequencer.set_local_seconds(0.25);
    EXPECT_NEAR(hand_x(), 2.5, 1e-9);
    sequencer.close();
    EXPECT_EQ(sequencer.focused_sequence(), nullptr);
}

// Outside any active section the bound body falls back to its reference pose, 0 here. That holds
// at 3 s, past the section, and while the section is muted. Setting update_animation_in_editor
// lets the body's own pose of x = 7 show instead.
TEST_F(SequencerEditorTest, OutsideEveryActiveSectionACharacterIsBackInItsReferencePoseUnlessItAnimatesItself) {
    sequencer.open(sequence);
    sequencer.set_local_seconds(0.5);
    ASSERT_NEAR(hand_x(), 5.0, 1e-9);
    sequencer.set_local_seconds(3.0);
    EXPECT_EQ(hand_x(), 0.0) << "past the section";

    section->set_active(false);
    sequencer.set_local_seconds(0.5);
    EXPECT_EQ(hand_x(), 0.0) << "a muted section does not play";

    body->update_animation_in_editor = true;
    body->set_pose({{}, host::Transform{{7, 0, 0}, {}, {1, 1, 1}}});
    sequencer.set_local_seconds(0.6);
    EXPECT_EQ(hand_x(), 7.0) << "its own animation poses it";
}

// An actor binding resolves to the actor with a null component, and a component binding resolves
// to the component. Empty results come from a binding with no matching actor, an unknown guid, and
// both bindings once their actor is destroyed.
TEST_F(SequencerEditorTest, BindingsResolveToActorsAndTheirComponents) {
    auto& scene = *sequence->movie_scene();
    const auto component_binding = scene.add_component_possessable("Body", binding, "Body");
    const auto missing = scene.add_possessable("Ghost", "Ghost");
    sequencer.open(sequence);

    const auto actors = sequencer.bound_objects(binding);
    ASSERT_EQ(actors.size(), 1u);
    EXPECT_EQ(actors[0].actor, hero);
    EXPECT_EQ(actors[0].component, nullptr);
    const auto components = sequencer.bound_objects(component_binding);
    ASSERT_EQ(components.size(), 1u);
    EXPECT_EQ(components[0].component, body);
    EXPECT_TRUE(sequencer.bound_objects(missing).empty());
    EXPECT_TRUE(sequencer.bound_objects(host::Guid::create()).empty());

    editor.world.destroy_actor(*hero);
    EXPECT_TRUE(sequencer.bound_objects(binding).empty());
    EXPECT_TRUE(sequencer.bound_objects(component_binding).empty());
}

TEST_F(SequencerEditorTest, PlayingMovesThePlayheadAtItsSpeedAndLoopsOverThePlaybackRange) {
    sequencer.open(sequence);
    sequencer.play();
    sequencer.set_playback_speed(2.0);
    sequencer.tick(0.25);
    EXPECT_NEAR(sequencer.local_seconds(), 0.5, 1e-9);
    EXPECT_NEAR(hand_x(), 5.0, 1e-6);
    sequencer.tick(1.875);  // 0.5 + 3.75 = 4.25 s, past the 4 s range
    EXPECT_NEAR(sequencer.local_seconds(), 0.25, 1e-9);
    sequencer.pause();
    sequencer.tick(1.0);
    EXPECT_NEAR(sequencer.local_seconds(), 0.25, 1e-9);
}

// A range edit is only seen once a tick evaluates, even a tick of 0 s. evaluate_at poses for 0.8 s
// inside the callback only, then restores both the pose and the 0.5 s playhead.
TEST_F(SequencerEditorTest, AnEditIsEvaluatedOnTheNextFrameAndEvaluatingElsewhereComesBack) {
    sequencer.open(sequence);
    sequencer.set_local_seconds(0.5);
    section->set_range({24000, 48000});
    sequencer.tick(0.0);
    EXPECT_EQ(hand_x(), 0.0) << "the playhead is no longer in the section";

    section->set_range({0, 48000});
    double seen = -1.0;
    sequencer.evaluate_at(host::sequencer::from_seconds(0.8, {24000, 1}), [&] { seen = hand_x(); });
    EXPECT_NEAR(seen, 8.0, 1e-6);
    EXPECT_NEAR(hand_x(), 5.0, 1e-6);
    EXPECT_NEAR(sequencer.local_seconds(), 0.5, 1e-9);
}

// Keys at 0 and 1 s move the actor from 0 to 100. At 0.25 s it is at 25, the linear blend, and
// past the last key it holds the last value.
TEST_F(SequencerEditorTest, TransformTracksPlaceActors) {
    host::Transform far;
    far.translation = {100, 0, 0};
    const auto transform = sequence->movie_scene()->add_track<host::sequencer::TransformTrack>(binding);
    transform->set_key(0, {});
    transform->set_key(24000, far);
    sequencer.open(sequence);
    sequencer.set_local_seconds(0.25);
    EXPECT_NEAR(hero->root_component()->world_transform.translation.x, 25.0, 1e-9);
    sequencer.set_local_seconds(3.0);
    EXPECT_NEAR(hero->root_component()->world_transform.translation.x, 100.0, 1e-9);
}

// Selecting a section twice keeps one entry, and removing a section from its track also drops it
// from the selection.
TEST_F(SequencerEditorTest, TheSelectionForgetsSectionsTakenOut) {
    sequencer.open(sequence);
    const auto second = track_->add_section();
    sequencer.select_sections({section, second, section});
    EXPECT_EQ(sequencer.selected_sections().size(), 2u);
    track_->remove_section(*section);
    ASSERT_EQ(sequencer.selected_sections().size(), 1u);
    EXPECT_EQ(sequencer.selected_sections()[0], second);
    sequencer.empty_selection();
    EXPECT_TRUE(sequencer.selected_sections().empty());
}

TEST_F(SequencerEditorTest, ConsoleCommandsDriveSequencerByHand) {
    // Adds a second section on row 1, spanning 48000 to 72000 ticks, so the status line reads
    // 2.000 s to 3.000 s.
    const auto upper = track_->add_section();
    upper->set_row_index(1);
    upper->set_range({48000, 72000});
    upper->set_animation(animation);

    // With no sequence open, commands answer that none is open. A good command prints the status
    // block: sequence, playhead, state and selection count.
    EXPECT_EQ(test::console_output("sequencer play"), "Sequencer: no Level Sequence is open\n");
    EXPECT_EQ(test::console_output("sequencer open /Game/Nowhere"), "No Level Sequence at /Game/Nowhere\n");
    EXPECT_EQ(
        test::console_output("sequencer open /Game/Test/LS_Test"),
        "Sequence: /Game/Test/LS_Test.LS_Test\nPlayhead: 0.000 s\nState: paused, speed 1\nSelected sections: 0\n");
    // "select Hero 1" picks only the row 1 section, "select Hero" picks both, and an unbound name
    // clears the selection.
    EXPECT_EQ(test::console_output("sequencer select Hero 1"),
              "Sequence: /Game/Test/LS_Test.LS_Test\nPlayhead: 0.000 s\nState: paused, speed 1\nSelected sections: 1\n"
              "  Hero: A_Reach, row 1, 2.000 s to 3.000 s, active\n");
    test::console_output("sequencer select Hero");
    EXPECT_EQ(sequencer.selected_sections().size(), 2u);
    EXPECT_NE(test::console_output("sequencer select Nobody").find("No Animation section is bound to Nobody\n"),
              std::string::npos);
    EXPECT_TRUE(sequencer.selected_sections().empty());

    EXPECT_NE(test::console_output("sequencer time 1.5").find("Playhead: 1.500 s\n"), std::string::npos);
    EXPECT_NE(test::console_output("sequencer speed 0.5").find("State: paused, speed 0.5\n"), std::string::npos);
    EXPECT_NE(test::console_output("sequencer play").find("State: playing"), std::string::npos);
    EXPECT_NE(test::console_output("sequencer pause").find("State: paused"), std::string::npos);
    for (const char* bad : {"sequencer time soon", "sequencer speed", "sequencer select", "sequencer dance"}) {
        // rfind with position 0 checks that the output starts with the usage line.
        EXPECT_EQ(test::console_output(bad).rfind("Usage: sequencer", 0), 0u) << bad;
    }
    // Closing leaves nothing open, so close prints the same message as any command with no
    // sequence open.
    EXPECT_EQ(test::console_output("sequencer close"), "Sequencer: no Level Sequence is open\n");
}

// Creates a default project in a temporary directory and opens it in a non-commandlet editor. The
// wave is 60 frames at 30 fps on SK_Mannequin, and its upperarm_r rotation differs between frames
// 0 and 30. The demo sequence spans 0 to 96000 ticks (4 s) at 24000 ticks per second. Manny's one
// section plays the wave on row 0 from 0 to 48000 ticks (2 s).
TEST(DefaultProjectSequencer, TheDefaultProjectHasTheWaveAndTheDemoSequence) {
    test::TempDir dir;
    std::string error;
    ASSERT_TRUE(host::create_default_project(dir.path(), error)) << error;
    host::Editor editor({.project_dir = dir.path(), .commandlet = false, .echo_log = false});
    ASSERT_TRUE(editor.open_project(error)) << error;

    const auto wave =
        editor.asset_registry.find_as<host::assets::AnimSequence>(std::string(host::kDefaultWavePackage) + ".A_Wave");
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->data.frame_rate, (host::assets::FrameRate{30, 1}));
    EXPECT_EQ(wave->data.number_of_frames, 60);
    EXPECT_EQ(wave->skeleton->name(), "SK_Mannequin");
    const auto* arm = wave->data.find_track("upperarm_r");
    ASSERT_NE(arm, nullptr);
    EXPECT_NE(arm->rotations.front(), arm->rotations[30]) << "the arm moves";

    std::ostringstream out;
    editor.console_manager.execute("sequencer open /Game/Cinematics/LS_Demo", out);
    const auto sequence = editor.sequencer.focused_sequence();
    ASSERT_NE(sequence, nullptr) << out.str();
    const auto& scene = *sequence->movie_scene();
    EXPECT_EQ(scene.display_rate(), (host::assets::FrameRate{30, 1}));
    EXPECT_EQ(scene.tick_resolution(), (host::assets::FrameRate{24000, 1}));
    EXPECT_EQ(scene.playback_range(), (host::sequencer::FrameRange{0, 96000}));
    editor.console_manager.execute("sequencer select Manny", out);
    const auto sections = editor.sequencer.selected_sections();
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0]->animation(), wave);
    EXPECT_EQ(sections[0]->range(), (host::sequencer::FrameRange{0, 48000}));
    EXPECT_EQ(sections[0]->row_index(), 0);
    const auto bound = editor.sequencer.bound_objects(scene.possessables().at(0).guid);
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_EQ(bound[0].actor->label(), "Manny");
}

// Deletes the demo sequence and wave asset files. The project still opens with its Manny actor,
// and opening the missing sequence reports that none is there.
TEST(DefaultProjectSequencer, AProjectMadeBeforeTheDemoSequenceStillOpens) {
    test::TempDir dir;
    std::string error;
    ASSERT_TRUE(host::create_default_project(dir.path(), error)) << error;
    std::filesystem::remove(dir / "Content/Cinematics/LS_Demo.hasset");
    std::filesystem::remove(dir / "Content/Characters/Mannequins/Anims/A_Wave.hasset");
    host::Editor editor({.project_dir = dir.path(), .commandlet = false, .echo_log = false});
    ASSERT_TRUE(editor.open_project(error)) << error;
    EXPECT_NE(editor.world.find_actor_by_label("Manny"), nullptr);
    std::ostringstream out;
    editor.console_manager.execute("sequencer open /Game/Cinematics/LS_Demo", out);
    EXPECT_EQ(out.str(), "No Level Sequence at /Game/Cinematics/LS_Demo\n");
}

}  // namespace
