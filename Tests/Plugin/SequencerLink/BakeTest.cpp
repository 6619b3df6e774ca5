// Baking Halvern's take into the linked section.
#include "SequencerLinkTestSupport.h"

#include "Host/Core/Transactions.h"

namespace {

using host::sequencer::PlayRate;
using test::SequencerLinkTest;

// The fixture adds a bake wrapper, lookups of animation assets in the editor's registry, and a
// count of those assets, which lets refusals be checked to create nothing.
class BakeTest : public SequencerLinkTest {
protected:
    // Bakes and returns the message; bOk receives the result.
    std::string Bake(bool& bOk) {
        host::Text Message;
        // The message is filled on success and on refusal alike, and the tests compare its text in
        // both cases.
        bOk = Link().BakeIntoSection(Message);
        return Message.to_string();
    }
    std::shared_ptr<host::assets::AnimSequence> Find(const std::string& ObjectPath) {
        return Editor.editor().asset_registry.find_as<host::assets::AnimSequence>(ObjectPath);
    }
    std::size_t AnimationCount() {
        return Editor.editor().asset_registry.get_assets_by_class(host::assets::AnimSequence::kClassPath).size();
    }
};

TEST_F(BakeTest, ATwoFrameTakeBecomesOneFrameIntervalAndFractionalRatesAreWrittenWhole) {
    // Sends three bones and two frames at 29.97 fps; the bake keeps only the two bones the
    // skeleton has and writes the rate as the whole number 30.
    SendTake({"root", "pelvis", "tail"}, 2, 29.97);  // the mannequin has no tail
    ASSERT_TRUE(LinkManny());
    bool bOk = false;
    EXPECT_EQ(Bake(bOk),
              "Baked into A_Wave_Halvern (2 bones, 2 frames at 30 fps). The section plays it now and is no longer "
              "linked; save to keep it.");
    ASSERT_TRUE(bOk);
    const auto Baked = Find("/Game/Characters/Mannequins/Anims/A_Wave_Halvern.A_Wave_Halvern");
    ASSERT_NE(Baked, nullptr);
    EXPECT_EQ(Baked->data.frame_rate, (host::assets::FrameRate{30, 1}));
    // Two frames span one frame interval, so number_of_frames is 1 while the message reports 2
    // frames.
    EXPECT_EQ(Baked->data.number_of_frames, 1);
    EXPECT_EQ(Baked->skeleton, Wave()->skeleton);
    EXPECT_EQ(Baked->preview_mesh.lock(), Wave()->preview_mesh.lock());
    ASSERT_EQ(Baked->data.bone_tracks.size(), 2u);
    EXPECT_EQ(Baked->data.find_track("tail"), nullptr);
    const auto* Pelvis = Baked->data.find_track("pelvis");
    ASSERT_NE(Pelvis, nullptr);
    EXPECT_EQ(Pelvis->positions[1].x, 1.0);
    EXPECT_EQ(Pelvis->positions[1].y, 1.0);
    // The baked package is left dirty, not saved, which matches "save to keep it" in the message.
    EXPECT_TRUE(Editor.editor().asset_registry.is_package_dirty(Baked->package_name()));
    EXPECT_EQ(WaveSection()->animation(), Baked);
    EXPECT_TRUE(WaveSection()->is_active());
    // Baking ends the link, and the mannequin's body no longer uses the Live Link anim instance
    // class.
    EXPECT_FALSE(Link().IsActive());
    EXPECT_NE(MannyBody()->anim_instance_class(), host::livelink::kLiveLinkInstanceClass);

    // A second bake of the same section finds the next free name.
    SendTake({"root"}, 3, 30.0);
    // The mannequin is selected and linked again because the first bake ended the link.
    SelectManny();
    ASSERT_TRUE(LinkManny());
    // The section now plays A_Wave_Halvern, so the second bake's name adds another suffix to that
    // name.
    EXPECT_NE(Bake(bOk).find("A_Wave_Halvern_Halvern"), std::string::npos) << "named after the section's animation";
}

TEST_F(BakeTest, WholeSectionBakingResetsRateAndOffsetsAndLoopBakingKeepsThem) {
    // Both modes run on the same section object; the play rate and offsets are set again at the
    // start of each pass.
    for (const bool bWhole : {true, false}) {
        SCOPED_TRACE(bWhole ? "whole section" : "loop");
        // The setting is changed on the class default object before linking, so the link made in
        // this pass sees it.
        GetMutableDefault<UHalvernBridgeSettings>()->bLinkWholeSection = bWhole;
        const auto Section = WaveSection();
        Section->set_play_rate(PlayRate::fixed(2.0));
        Section->set_offsets(100, 200, 300);
        SendTake({"root"}, 4, 30.0);
        ASSERT_TRUE(LinkManny());
        bool bOk = false;
        Bake(bOk);
        ASSERT_TRUE(bOk);
        // Whole-section baking resets the rate to 1 and all three offsets to 0; loop baking keeps
        // 2.0 and 100, 200 and 300.
        EXPECT_EQ(Section->params().play_rate.as_fixed_play_rate(), bWhole ? 1.0 : 2.0);
        EXPECT_EQ(Section->params().start_frame_offset, bWhole ? 0 : 100);
        EXPECT_EQ(Section->params().end_frame_offset, bWhole ? 0 : 200);
        EXPECT_EQ(Section->params().first_loop_start_frame_offset, bWhole ? 0 : 300);
    }
}

TEST_F(BakeTest, OneUndoGivesTheSectionItsAnimationBackAndRemovesTheBakedAsset) {
    const auto Section = WaveSection();
    Section->set_play_rate(PlayRate::fixed(2.0));
    SendTake({"root"}, 4, 30.0);
    ASSERT_TRUE(LinkManny());
    bool bOk = false;
    Bake(bOk);
    ASSERT_TRUE(bOk);
    // The bake is recorded as one transaction with this title, so a single undo reverts all of it.
    EXPECT_EQ(host::transactions().next_undo_title(), "Bake Halvern into section");
    ASSERT_TRUE(host::transactions().undo());
    // Undo brings back the original animation, its 2.0 play rate and the active section, removes
    // the baked asset, and leaves the link off.
    EXPECT_EQ(Section->animation(), Wave());
    EXPECT_EQ(Section->params().play_rate.as_fixed_play_rate(), 2.0);
    EXPECT_TRUE(Section->is_active());
    EXPECT_FALSE(Link().IsActive());
    EXPECT_EQ(Find("/Game/Characters/Mannequins/Anims/A_Wave_Halvern.A_Wave_Halvern"), nullptr);
}

TEST_F(BakeTest, AnAnimationOutsideGameIsBakedIntoTheTargetFolder) {
    // The source lies under /Engine rather than /Game; the test expects its copy in TargetFolder,
    // named after the source with "_Halvern" added.
    auto Outside = std::make_shared<host::assets::AnimSequence>("/Engine/Anims/A_Engine", "A_Engine");
    Outside->skeleton = Wave()->skeleton;
    Editor.editor().asset_registry.add(Outside);
    WaveSection()->set_animation(Outside);
    GetMutableDefault<UHalvernBridgeSettings>()->TargetFolder.Path = "/Game/Baked";
    SendTake({"root"}, 2, 30.0);
    ASSERT_TRUE(LinkManny());
    bool bOk = false;
    EXPECT_NE(Bake(bOk).find("A_Engine_Halvern"), std::string::npos);
    EXPECT_TRUE(bOk);
    EXPECT_NE(Find("/Game/Baked/A_Engine_Halvern.A_Engine_Halvern"), nullptr);
}

TEST_F(BakeTest, RefusalsChangeNothing) {
    bool bOk = true;
    EXPECT_EQ(Bake(bOk), "Link a Sequencer section to Halvern first.");
    EXPECT_FALSE(bOk);

    ASSERT_TRUE(LinkManny());
    // The count is taken after linking, so the refusals that follow can be checked to add no
    // asset.
    const std::size_t Before = AnimationCount();
    EXPECT_EQ(Bake(bOk),
              "Halvern has not sent its take yet: it does a moment after an edit settles while it streams. Try again "
              "in a second.");
    EXPECT_FALSE(bOk);

    // None of these bones are on the mannequin's skeleton, so the bake refuses with key
    // BakeNoBones and leaves the link and the section as they were.
    SendTake({"wing_l", "wing_r"}, 2, 30.0);  // another skeleton's take
    host::Text Message;
    EXPECT_FALSE(Link().BakeIntoSection(Message));
    EXPECT_EQ(Message.key(), "BakeNoBones");
    EXPECT_EQ(Message.to_string(), "Halvern's take has none of this skeleton's bones, so nothing was baked.");
    EXPECT_EQ(AnimationCount(), Before);
    EXPECT_TRUE(Link().IsActive()) << "the link stands";
    EXPECT_EQ(WaveSection()->animation(), Wave());

    // Removing the possessable detaches the section from its sequence, and the bake then refuses
    // as if nothing were linked.
    WaveSection()->track()->movie_scene()->remove_possessable(Sequencer().movie_scene()->possessables()[0].guid);
    EXPECT_EQ(Bake(bOk), "Link a Sequencer section to Halvern first.") << "the section left its sequence";
    EXPECT_EQ(AnimationCount(), Before);
}

TEST_F(BakeTest, WriteTakeIntoAnExistingAnimationKeepsItsTracks) {
    const auto Target = std::make_shared<host::assets::AnimSequence>("/Game/A_Live", "A_Live");
    Target->skeleton = Wave()->skeleton;
    Target->data = Wave()->data;
    // Frames are laid out frame by frame, with index = frame × bone count + bone, so index 5 = 2 ×
    // 2 + 1 is frame 2 of "head".
    std::vector<host::Transform> Frames(3 * 2);
    Frames[5].translation = {9, 0, 0};  // frame 2, bone 1
    // Expects 2, the number of bones written, with 24.4 fps stored as the whole rate 24; existing
    // tracks are overwritten rather than added again.
    EXPECT_EQ(FHalvernSequencerLink::WriteTake(*Target, Frames, 3, 24.4, {"pelvis", "head"}, false), 2);
    EXPECT_EQ(Target->data.frame_rate, (host::assets::FrameRate{24, 1}));
    EXPECT_EQ(Target->data.number_of_keys(), 3);
    EXPECT_EQ(Target->data.bone_tracks.size(), Wave()->data.bone_tracks.size()) << "no second track of a bone";
    EXPECT_EQ(Target->data.find_track("head")->positions[2].x, 9.0);

    host::assets::AnimSequence NoSkeleton("/Game/A_None", "A_None");
    // An animation without a skeleton gets no bones written, so the call returns 0.
    EXPECT_EQ(FHalvernSequencerLink::WriteTake(NoSkeleton, Frames, 3, 30, {"pelvis", "head"}, true), 0);
}

}  // namespace
