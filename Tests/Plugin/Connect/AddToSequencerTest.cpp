// Putting an animation that came from Halvern on the character the user
// points at in Sequencer or in the level: on its Animation track, at the
// playhead, on a new top row, selected, in one undo step.
#include "ConnectTestSupport.h"

#include "Host/Core/Transactions.h"

namespace {

using namespace test;
using host::sequencer::SkeletalAnimationSection;
using host::sequencer::SkeletalAnimationTrack;

// Tests placing an incoming animation on a Sequencer character's Animation track through
// AddImportedAnimationToSequencer. The fixture clears the selection left by the base fixture,
// remembers Manny's binding (the first possessable) and adds a 45-frame animation. Each test then
// arranges a selection in Sequencer or the level, calls Place, and inspects the track, the
// returned placement, the Sequencer selection and the undo history. Place resets Result and Error
// before each call, so a failing call cannot show values from an earlier one.
class AddToSequencerTest : public ConnectTest {
protected:
    void SetUp() override {
        ConnectTest::SetUp();
        Sequencer().empty_selection();
        MannyBinding = Scene().possessables().front().guid;
        Incoming = AddAnimation("A_FromHalvern", 45);
    }

    // Returns the binding's first skeletal animation track, or null when it has none;
    // find_binding's result is dereferenced unchecked, so Binding must exist in the scene.
    std::shared_ptr<SkeletalAnimationTrack> TrackOf(const host::Guid& Binding) {
        for (const auto& Track : Scene().find_binding(Binding)->tracks) {
            if (auto Animation = std::dynamic_pointer_cast<SkeletalAnimationTrack>(Track)) return Animation;
        }
        return nullptr;
    }

    bool Place() {
        Result = {};
        Error = {};
        return AddImportedAnimationToSequencer(Incoming, Result, Error);
    }

    host::Guid MannyBinding;
    // 45 frames at 30 a second, which places as 1.5 s, 36000 ticks.
    std::shared_ptr<host::assets::AnimSequence> Incoming;
    FHalvernSequencerPlacement Result;
    host::Text Error;
};

TEST_F(AddToSequencerTest, ACharacterSelectedInTheLevelGetsTheAnimationOnANewTopRowAtThePlayhead) {
    const auto Track = TrackOf(MannyBinding);
    // Manny's track already holds one section on row 0. A second is added on row 1 so the test can
    // see both rows pushed down.
    const auto RowZero = Track->sections().front();
    const auto RowOne = Track->add_section();
    RowOne->set_animation(Wave());
    RowOne->set_range({0, 24000});
    RowOne->set_row_index(1);
    // At 24000 ticks a second, 1 s is tick 24000 and display frame 30; the placement must report
    // that frame and start there.
    Sequencer().set_local_seconds(1.0);
    // The character is chosen only through the level selection, with nothing selected in
    // Sequencer.
    Level().select_actor(*MannyActor());

    ASSERT_TRUE(Place()) << Error.to_string();
    EXPECT_EQ(Result.CharacterName, "Manny");
    EXPECT_EQ(Result.Frame, 30);
    // Manny already had an Animation track, so none is created.
    EXPECT_FALSE(Result.bNewTrack);
    ASSERT_EQ(Track->sections().size(), 3u);
    const auto Added = Track->sections().back();
    EXPECT_EQ(Added->animation(), Incoming);
    EXPECT_EQ(Added->row_index(), 0);
    EXPECT_EQ(Added->range(), (host::sequencer::FrameRange{24000, 24000 + 36000})) << "1.5 s long, from 1 s";
    // Existing sections shift down one row so the new one can take row 0.
    EXPECT_EQ(RowZero->row_index(), 1);
    EXPECT_EQ(RowOne->row_index(), 2);
    ASSERT_EQ(Sequencer().selected_sections().size(), 1u);
    EXPECT_EQ(Sequencer().selected_sections().front(), Added);

    std::string Title;
    // One undo removes the section and restores both row indices, so the whole placement is a
    // single transaction.
    ASSERT_TRUE(host::transactions().undo(&Title));
    EXPECT_EQ(Title, "Add Halvern animation to Sequencer");
    EXPECT_EQ(Track->sections().size(), 2u);
    EXPECT_EQ(RowZero->row_index(), 0);
    EXPECT_EQ(RowOne->row_index(), 1);
}

TEST_F(AddToSequencerTest, APlayheadHalfwayThroughADisplayFrameRoundsUp) {
    const struct {
        double DisplayFrame;
        std::int32_t Expected;
    } Cases[] = {{10.5, 11}, {10.49, 10}, {0.0, 0}};
    for (const auto& Case : Cases) {
        // Positions are given in ticks at 800 per display frame. 10.5 frames is tick 8400 and must
        // round to frame 11, tick 8800, while 10.49 stays at frame 10.
        Sequencer().set_local_position(host::sequencer::FrameTime::from_decimal(Case.DisplayFrame * 800.0));
        Sequencer().select_bindings({MannyBinding});
        ASSERT_TRUE(Place()) << Case.DisplayFrame;
        EXPECT_EQ(Result.Frame, Case.Expected) << Case.DisplayFrame;
        EXPECT_EQ(Sequencer().selected_sections().front()->range().lower, Case.Expected * 800) << Case.DisplayFrame;
    }
}

TEST_F(AddToSequencerTest, ACharacterThatAlreadyHasAnAnimationTrackIsPreferredEvenWhenItComesSecond) {
    AddCharacter("Ann");
    const auto Ann = Scene().add_possessable("Ann", "Ann");
    // Ann comes first but has no Animation track, so Manny, who has one, wins and Ann is given no
    // track.
    Sequencer().select_bindings({Ann, MannyBinding});
    ASSERT_TRUE(Place());
    EXPECT_EQ(Result.CharacterName, "Manny");
    EXPECT_EQ(TrackOf(Ann), nullptr);

    // Without a track anywhere, the first fitting one gets a new track.
    AddCharacter("Bea");
    const auto Bea = Scene().add_possessable("Bea", "Bea");
    Sequencer().empty_selection();  // the section just added is selected
    // Neither Bea nor Ann has a track, so the first binding in the selection, Bea, gets a new one.
    Sequencer().select_bindings({Bea, Ann});
    ASSERT_TRUE(Place());
    EXPECT_EQ(Result.CharacterName, "Bea");
    EXPECT_TRUE(Result.bNewTrack);
    ASSERT_NE(TrackOf(Bea), nullptr);
    EXPECT_EQ(TrackOf(Bea)->sections().size(), 1u);
    EXPECT_EQ(TrackOf(Ann), nullptr);

    // The undo also takes away the track created for Bea.
    ASSERT_TRUE(host::transactions().undo());
    EXPECT_EQ(TrackOf(Bea), nullptr) << "the new track goes with the undo";
}

TEST_F(AddToSequencerTest, TheSelectedSectionsAndTracksPointAtTheirBindingsAndComponentBindingsFit) {
    AddCharacter("Cara");
    const auto CaraBinding = Scene().add_possessable("Cara", "Cara");
    // The track sits on a component binding under Cara's actor binding, so selecting that track
    // must still resolve to Cara.
    const auto BodyBinding = Scene().add_component_possessable("Cara Body", CaraBinding, "Body");
    const auto BodyTrack = Scene().add_track<SkeletalAnimationTrack>(BodyBinding);
    Sequencer().select_tracks({BodyTrack});
    ASSERT_TRUE(Place());
    EXPECT_EQ(Result.CharacterName, "Cara");
    EXPECT_EQ(BodyTrack->sections().size(), 1u);

    Sequencer().empty_selection();
    // A selected section resolves through its track to Manny.
    Sequencer().select_sections({TrackOf(MannyBinding)->sections().front()});
    ASSERT_TRUE(Place());
    EXPECT_EQ(Result.CharacterName, "Manny");

    // The actor's binding leads to its component's binding and its track.
    Sequencer().select_bindings({CaraBinding});
    ASSERT_TRUE(Place());
    EXPECT_EQ(BodyTrack->sections().size(), 2u);
    // bNewTrack false shows the component's existing track was reused rather than a new one made
    // on the actor binding.
    EXPECT_FALSE(Result.bNewTrack);
}

TEST_F(AddToSequencerTest, WhatCannotBePlacedSaysWhyOrNothing) {
    // Twin holds two meshes under a plain root, so no single skeletal mesh makes it one character.
    const auto Twin = Level().spawn_actor({.label = "Twin"});
    Twin->add_component<host::world::SceneComponent>("Root");
    Twin->add_component<host::world::SkeletalMeshComponent>("Left")->set_skeletal_mesh(Manny());
    Twin->add_component<host::world::SkeletalMeshComponent>("Right")->set_skeletal_mesh(Manny());
    const auto TwinBinding = Scene().add_possessable("Twin", "Twin");

    // Nothing is selected yet, which gives the prompt to select a character.
    EXPECT_FALSE(Place());
    EXPECT_EQ(Error.to_string(), "Select a character in Sequencer to add the animation there.");

    Sequencer().select_bindings({TwinBinding});
    EXPECT_FALSE(Place()) << "two skeletal meshes and a plain root: no single character";
    EXPECT_EQ(Error.to_string(), "No selected character is on this animation's Skeleton.");

    auto Other = std::make_shared<host::assets::Skeleton>("/Game/Other/SK_Other", "SK_Other");
    Other->bones = {{"root", -1, {}}};
    Registry().add(Other);
    // Moving the animation onto another skeleton makes Manny unfit, which gives the same message
    // as having no fitting character.
    Incoming->skeleton = Other;
    Sequencer().select_bindings({MannyBinding});
    EXPECT_FALSE(Place());
    EXPECT_EQ(Error.to_string(), "No selected character is on this animation's Skeleton.");
    EXPECT_EQ(TrackOf(MannyBinding)->sections().size(), 1u) << "nothing changed";

    // With no sequence open the call fails silently, leaving Error empty.
    Sequencer().close();
    EXPECT_FALSE(Place());
    EXPECT_TRUE(Error.to_string().empty()) << "no sequence open: nothing to say";
    // A null animation is refused as well.
    EXPECT_FALSE(AddImportedAnimationToSequencer(nullptr, Result, Error));
}

}  // namespace
