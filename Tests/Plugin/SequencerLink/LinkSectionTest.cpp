// Linking and unlinking a section: what it mutes, what it puts on the
// character, what it saves and gives back, and what one undo covers.
#include "SequencerLinkTestSupport.h"

#include "Host/Core/Transactions.h"

namespace {

using host::world::AnimationMode;
using test::SequencerLinkTest;

// The class a body is switched to when it follows Live Link. Checks compare anim_instance_class
// against it after linking and after unlinking.
constexpr const char* LiveLink = host::livelink::kLiveLinkInstanceClass;

TEST_F(SequencerLinkTest, LinkingMutesTheSectionAndPutsTheCharacterOnLiveLink) {
    const auto Body = MannyBody();
    // Giving the body a known class before linking lets the unlink checks prove the class is put
    // back.
    Body->set_anim_instance_class("ABP_Manny");
    const std::uint32_t Before = Link().GetSerial();
    std::shared_ptr<host::assets::AnimSequence> Animation;
    host::Text Error;
    ASSERT_TRUE(Link().LinkSelectedSection(Animation, Error)) << Error.to_string();

    EXPECT_EQ(Animation, Wave());
    EXPECT_TRUE(Link().IsActive());
    EXPECT_EQ(Link().GetAnimName(), "A_Wave");
    EXPECT_EQ(Link().GetCharacter()->name(), "SKM_Manny");
    EXPECT_EQ(Link().GetCharacterLabel(), "Manny");
    // A successful link moves the serial by exactly one.
    EXPECT_EQ(Link().GetSerial(), Before + 1);
    // Linking mutes the section and sets the body to blueprint mode with the Live Link class and
    // editor updates on. The instance it creates must read the subject "Halvern".
    EXPECT_FALSE(WaveSection()->is_active());
    EXPECT_EQ(Body->anim_instance_class(), LiveLink);
    EXPECT_EQ(Body->animation_mode(), AnimationMode::AnimationBlueprint);
    EXPECT_TRUE(Body->update_animation_in_editor);
    const auto* Instance = dynamic_cast<const host::livelink::LiveLinkInstance*>(Body->anim_instance());
    ASSERT_NE(Instance, nullptr);
    EXPECT_EQ(Instance->subject_name, "Halvern");

    // Unlink unmutes the section, restores the class saved at link time, and leaves editor updates
    // off.
    Link().Unlink();
    EXPECT_FALSE(Link().IsActive());
    EXPECT_TRUE(WaveSection()->is_active());
    EXPECT_EQ(Body->anim_instance_class(), "ABP_Manny");
    EXPECT_FALSE(Body->update_animation_in_editor);
}

TEST_F(SequencerLinkTest, TheFirstAnimationSectionOfTheSelectionIsLinked) {
    const auto Scene = Sequencer().movie_scene();
    auto& Track = dynamic_cast<host::sequencer::SkeletalAnimationTrack&>(*Scene->bindings()[0].tracks[0]);
    // The empty section comes first in selection order. Linking passes over it because it has no
    // animation and takes the wave section.
    const auto Empty = Track.add_section();  // a section with no animation comes first
    const auto Wave = WaveSection();
    Sequencer().empty_selection();
    Sequencer().select_sections({Empty, Wave});
    ASSERT_TRUE(LinkManny());
    EXPECT_EQ(Link().GetSection(), Wave);
}

TEST_F(SequencerLinkTest, RefusalsSayWhatIsMissing) {
    std::shared_ptr<host::assets::AnimSequence> Animation;
    host::Text Error;
    Sequencer().empty_selection();
    EXPECT_FALSE(Link().LinkSelectedSection(Animation, Error));
    EXPECT_EQ(Error.key(), "NoSection");
    Sequencer().close();
    EXPECT_FALSE(Link().LinkSelectedSection(Animation, Error));
    EXPECT_EQ(Error.key(), "NoSequencer");
    EXPECT_EQ(Error.to_string(),
              "Open a Level Sequence in Sequencer first, then select a character's Animation section.");
    EXPECT_FALSE(Link().IsActive());
}

// The ghost binding finds no actor in the level, so linking its section fails with NoMesh. The
// earlier Manny link still ends, with its section unmuted and body restored, and the refused
// section is never muted.
TEST_F(SequencerLinkTest, ARefusedLinkForWantOfACharacterLeavesThePreviousLinkEnded) {
    ASSERT_TRUE(LinkManny());
    const auto Manny = WaveSection();
    const auto Scene = Sequencer().movie_scene();
    const auto Ghost = Scene->add_possessable("Ghost", "Ghost");  // the level has no such actor
    const auto GhostSection = Scene->add_track<host::sequencer::SkeletalAnimationTrack>(Ghost)->add_section();
    GhostSection->set_animation(Wave());
    Sequencer().empty_selection();
    Sequencer().select_sections({GhostSection});

    std::shared_ptr<host::assets::AnimSequence> Animation;
    host::Text Error;
    EXPECT_FALSE(Link().LinkSelectedSection(Animation, Error));
    EXPECT_EQ(Error.key(), "NoMesh");
    EXPECT_FALSE(Link().IsActive());
    EXPECT_EQ(Link().GetSection(), nullptr);
    EXPECT_TRUE(Manny->is_active());
    EXPECT_TRUE(GhostSection->is_active()) << "the refused section was never muted";
    EXPECT_NE(MannyBody()->anim_instance_class(), LiveLink);
}

TEST_F(SequencerLinkTest, UnlinkingPutsBackWhatTheCharacterHad) {
    struct Case {
        const char* Name;
        AnimationMode Mode;
        const char* Class;
        bool bUpdateInEditor;
        AnimationMode ExpectedMode;
        const char* ExpectedClass;
        bool bExpectedUpdate;
    };
    // Each row gives a body's starting state and what unlink must leave behind. Single node stays
    // as it was. Custom mode comes back as blueprint with updates off. A body already on Live Link
    // gets an empty class rather than Live Link again.
    const Case Cases[] = {
        {"single node", AnimationMode::AnimationSingleNode, "", true, AnimationMode::AnimationSingleNode, "", true},
        {"custom mode comes back as blueprint, not updating", AnimationMode::AnimationCustomMode, "ABP_Manny", true,
         AnimationMode::AnimationBlueprint, "ABP_Manny", false},
        {"already on Live Link keeps no class and plays its section", AnimationMode::AnimationBlueprint, LiveLink,
         true, AnimationMode::AnimationBlueprint, "", false},
    };
    // Every case links and unlinks on the same body, so each starts with no link left from the
    // case before.
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const auto Body = MannyBody();
        Body->set_anim_instance_class(C.Class);
        Body->set_animation_mode(C.Mode);
        Body->update_animation_in_editor = C.bUpdateInEditor;
        ASSERT_TRUE(LinkManny());
        EXPECT_EQ(Body->anim_instance_class(), LiveLink);
        Link().Unlink();
        EXPECT_EQ(Body->animation_mode(), C.ExpectedMode);
        EXPECT_EQ(Body->anim_instance_class(), C.ExpectedClass);
        EXPECT_EQ(Body->update_animation_in_editor, C.bExpectedUpdate);
    }
}

// Linking is one transaction titled "Link to Halvern", and a single undo reverts the mute and all
// body changes. The link object stays active until the next frame finds its section playing again.
TEST_F(SequencerLinkTest, OneUndoTakesTheLinksChangesBackAndTheTickThenEndsTheLink) {
    auto& Buffer = host::transactions();
    const auto Body = MannyBody();
    ASSERT_TRUE(LinkManny());
    EXPECT_EQ(Buffer.next_undo_title(), "Link to Halvern");
    ASSERT_TRUE(Buffer.undo());
    EXPECT_TRUE(WaveSection()->is_active());
    EXPECT_EQ(Body->anim_instance_class(), "");
    EXPECT_FALSE(Body->update_animation_in_editor);
    Frame();
    EXPECT_FALSE(Link().IsActive()) << "the section plays again, so the link is over";
}

// Unlink is its own undo step. Undoing it neither revives the link nor mutes the section again.
TEST_F(SequencerLinkTest, TheUnlinkCommandIsAnUndoStepThatNeverBringsTheLinkBack) {
    ASSERT_TRUE(LinkManny());
    EXPECT_EQ(Editor.module().UnlinkFromHalvern().to_string(), "Unlinked: the section plays from Sequencer again.");
    EXPECT_FALSE(Link().IsActive());
    EXPECT_EQ(host::transactions().next_undo_title(), "Unlink from Halvern");
    ASSERT_TRUE(host::transactions().undo());
    EXPECT_FALSE(Link().IsActive());
    EXPECT_TRUE(WaveSection()->is_active()) << "no section stays muted without its link";
    EXPECT_EQ(MannyBody()->anim_instance_class(), "");
}

// The tick restores the Live Link class only when enough time has passed since its last restore.
// After 0.2 s the changed class is left alone; after a further 0.4 s it is put back with a fresh
// "Halvern" instance.
TEST_F(SequencerLinkTest, TheTickPutsTheLiveLinkInstanceBackAtMostTwiceASecond) {
    ASSERT_TRUE(LinkManny());
    const auto Body = MannyBody();
    Frame();
    Body->set_anim_instance_class("ABP_Manny");
    Frame(0.3);
    EXPECT_EQ(Body->anim_instance_class(), LiveLink) << "more than 0.5 s since the last time";
    Body->set_anim_instance_class("ABP_Manny");
    Frame(0.2);
    EXPECT_EQ(Body->anim_instance_class(), "ABP_Manny");
    Frame(0.4);
    EXPECT_EQ(Body->anim_instance_class(), LiveLink);
    const auto* Instance = dynamic_cast<host::livelink::LiveLinkInstance*>(Body->anim_instance());
    ASSERT_NE(Instance, nullptr);
    EXPECT_EQ(Instance->subject_name, "Halvern");
}

// What the user can leave behind while linked ends in a clean unlink.
enum class ELeftBehind { SectionDeleted, BindingRemoved, SectionUnmuted };

// Parameterised over the three ways a linked section can stop being valid behind the link's back.
class LeftBehindTest : public SequencerLinkTest, public ::testing::WithParamInterface<ELeftBehind> {};

// Whichever way the section is lost, one frame ends the link, restores Manny's body, and leaves
// the document's link null.
TEST_P(LeftBehindTest, TheLinkEndsCleanlyOnTheNextFrame) {
    ASSERT_TRUE(LinkManny());
    const auto Section = WaveSection();
    const auto Scene = Sequencer().movie_scene();
    switch (GetParam()) {
        case ELeftBehind::SectionDeleted:
            std::dynamic_pointer_cast<host::sequencer::SkeletalAnimationTrack>(Section->track())
                ->remove_section(*Section);
            break;
        case ELeftBehind::BindingRemoved: Scene->remove_possessable(Scene->possessables().at(0).guid); break;
        case ELeftBehind::SectionUnmuted: Section->set_active(true); break;
    }
    Frame();
    EXPECT_FALSE(Link().IsActive());
    EXPECT_EQ(Link().GetSection(), nullptr);
    EXPECT_EQ(MannyBody()->anim_instance_class(), "");
    EXPECT_FALSE(MannyBody()->update_animation_in_editor);
    EXPECT_TRUE(Link().BuildDocument(0)["link"].is_null());
}

INSTANTIATE_TEST_SUITE_P(SequencerLink, LeftBehindTest,
                         ::testing::Values(ELeftBehind::SectionDeleted, ELeftBehind::BindingRemoved,
                                           ELeftBehind::SectionUnmuted));

// A destroyed actor keeps the link active but with no character component. A closed sequence makes
// the document inactive while it still holds a link object. Unlink then still unmutes the section.
TEST_F(SequencerLinkTest, ADestroyedActorOrAnotherSequenceLeavesTheLinkWithoutItsCharacter) {
    ASSERT_TRUE(LinkManny());
    const auto Section = WaveSection();
    Frame();
    Editor.editor().world.destroy_actor(*Editor.editor().world.find_actor_by_label("Manny"));
    Frame();
    EXPECT_TRUE(Link().IsActive());
    EXPECT_EQ(Link().FindCharacterComponent(), nullptr);
    Sequencer().close();
    Frame();
    const host::Json Document = Link().BuildDocument(0);
    EXPECT_FALSE(Document["active"].get<bool>());
    EXPECT_TRUE(Document["link"].is_object());
    Link().Unlink();
    EXPECT_FALSE(Link().IsActive());
    EXPECT_TRUE(Section->is_active()) << "the section plays again even with its sequence closed";
}

}  // namespace
