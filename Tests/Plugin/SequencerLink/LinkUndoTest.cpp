// Undo and redo around a section link: they never bring a link back, and
// never leave a section muted or a character on Live Link without one.
#include "SequencerLinkTestSupport.h"

#include "HalvernBridgeEditor.h"

#include "Host/Assets/AnimSequence.h"
#include "Host/Json/Json.h"
#include "Host/Ui/Notifications.h"
#include "Host/World/Components.h"

#include <sstream>

namespace {

using test::SequencerLinkTest;

// Object path the bake writes its asset to. Baked() looks it up to tell whether a baked asset
// exists.
constexpr const char* BakedPath = "/Game/Characters/Mannequins/Anims/A_Wave_Halvern.A_Wave_Halvern";

class LinkUndoTest : public SequencerLinkTest {
protected:
    std::string Run(const std::string& Line) {
        std::ostringstream Out;
        Editor.editor().console_manager.execute(Line, Out);
        return Out.str();
    }
    // Text of the newest toast. It requires that at least one notification has been raised.
    static std::string LastToast() { return host::ui::notifications().all().back().info.text.to_string(); }
    // The link document as the web app reads it, over HTTP.
    host::Json ClockDocument() {
        const auto Reply = Editor.call("GET", "/livelink?kind=clock&after=0&tv=0");
        // Uses EXPECT rather than ASSERT because this helper returns a value. On failure it hands
        // back an empty Json, so the caller's checks fail instead of crashing.
        EXPECT_TRUE(Reply);
        const auto Document = Reply ? host::parse_json(Reply->body) : std::nullopt;
        EXPECT_TRUE(Document);
        return Document ? *Document : host::Json();
    }
    std::shared_ptr<host::assets::AnimSequence> Baked() {
        return Editor.editor().asset_registry.find_as<host::assets::AnimSequence>(BakedPath);
    }
    // The pose Sequencer gives Manny from the section at the playhead.
    std::vector<host::Transform> SectionPose() {
        const auto Section = WaveSection();
        const auto Skeleton = MannyBody()->skeleton();
        std::vector<host::Transform> Pose = host::world::reference_pose(*Skeleton);
        // Starts from the reference pose and evaluates the section's animation at the playhead,
        // mapped through the section's own time mapping, so the result matches what Sequencer
        // plays.
        host::assets::evaluate_pose(
            *Section->animation(),
            Section->map_time_to_animation(Sequencer().local_position(), Section->movie_scene()->tick_resolution()),
            *Skeleton, Pose);
        return Pose;
    }
    // Manny as a user sees him with no link: the section plays, he is not on Live Link.
    void ExpectNothingLinked(const std::shared_ptr<host::assets::AnimSequence>& Playing) {
        EXPECT_FALSE(Link().IsActive());
        EXPECT_EQ(ClockDocument()["link"], nullptr);
        EXPECT_TRUE(WaveSection()->is_active()) << "muted without a link";
        EXPECT_EQ(WaveSection()->animation(), Playing);
        EXPECT_NE(MannyBody()->anim_instance_class(), host::livelink::kLiveLinkInstanceClass);
        // The Sequencer listing must mention no muted section. The second Run prints that listing
        // when the check fails.
        EXPECT_EQ(Run("sequencer").find("muted"), std::string::npos) << Run("sequencer");
    }
};

// For each way out of a link, undo must leave nothing linked and no baked asset. Redo must also
// leave nothing linked, and only a bake's redo recreates the asset playing in the section.
TEST_F(LinkUndoTest, UndoAndRedoAfterEachWayOutOfALinkLeaveNothingMutedOrOnLiveLink) {
    struct FCase {
        const char* Name;
        std::vector<std::string> Commands;  // after "bridge link"
        const char* Title;
        bool bBaked;
    };
    const FCase Cases[] = {
        {"link", {}, "Link to Halvern", false},
        {"unlink", {"bridge unlink"}, "Unlink from Halvern", false},
        {"bake", {"bridge bake"}, "Bake Halvern into section", true},
    };
    // this-> picks the fixture method, since the local being declared has the same name.
    const auto Wave = this->Wave();
    for (const FCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Each case sends a fresh four-frame take; the 4 keys checked after a redone bake come
        // from it.
        SendTake({"root", "pelvis"}, 4, 30.0);
        SelectManny();
        ASSERT_TRUE(Run("bridge link").find("is linked to Halvern") != std::string::npos);
        ASSERT_TRUE(Link().IsActive());
        for (const auto& Command : Case.Commands) Run(Command);

        // Undo names the step it reverts. With no command after the link, that step is the link
        // itself.
        EXPECT_EQ(Run("undo"), std::string("Undo: ") + Case.Title + "\n");
        ExpectNothingLinked(Wave);
        EXPECT_EQ(Baked(), nullptr) << "undoing a bake removes the baked asset";
        EXPECT_EQ(Run("bridge bake"), "Link a Sequencer section to Halvern first.\n");

        EXPECT_EQ(Run("redo"), std::string("Redo: ") + Case.Title + "\n");
        const auto After = Baked();
        EXPECT_EQ(After != nullptr, Case.bBaked);
        ExpectNothingLinked(Case.bBaked ? After : Wave);
        if (After != nullptr) {
            EXPECT_EQ(After->data.number_of_keys(), 4) << "baked again as it was";
            EXPECT_EQ(Run("undo"), "Undo: Bake Halvern into section\n");
            ExpectNothingLinked(Wave);
        }
    }
}

// Unlinking adds one undo step. Undoing it changes nothing visible, leaves the link step next on
// the list, and a second unlink finds nothing to unlink.
TEST_F(LinkUndoTest, UndoingAnUnlinkStaysOnTheListAndChangesNothing) {
    ASSERT_TRUE(LinkManny());
    const std::size_t Steps = host::transactions().undo_count();
    EXPECT_EQ(Run("bridge unlink"), "Unlinked: the section plays from Sequencer again.\n");
    EXPECT_EQ(host::transactions().undo_count(), Steps + 1);
    EXPECT_EQ(host::transactions().next_undo_title(), "Unlink from Halvern");
    EXPECT_EQ(Run("undo"), "Undo: Unlink from Halvern\n");
    ExpectNothingLinked(Wave());
    EXPECT_EQ(host::transactions().next_undo_title(), "Link to Halvern");
    EXPECT_EQ(Run("bridge unlink"), "Nothing was linked.\n");
}

TEST_F(LinkUndoTest, APreviewedCharacterPlaysItsSectionAfterBakeOrUnlink) {
    struct FCase {
        const char* Name;
        bool bPreview;
        const char* End;
    };
    const FCase Cases[] = {
        {"previewed, baked", true, "bridge bake"},
        {"previewed, unlinked", true, "bridge unlink"},
        {"not previewed, baked", false, "bridge bake"},
    };
    for (const FCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // The section's animation is reset each case, because a baked case swaps in the baked
        // asset.
        WaveSection()->set_animation(Wave());
        Run("select Manny");
        if (Case.bPreview) {
            Run("bridge preview");
            ASSERT_EQ(MannyBody()->anim_instance_class(), host::livelink::kLiveLinkInstanceClass);
        }
        SendTake({"root", "upperarm_r"}, 60, 30.0);
        SelectManny();
        ASSERT_TRUE(LinkManny());
        Run(Case.End);
        ASSERT_FALSE(Link().IsActive());
        Run("sequencer time 0.5");
        Frame();
        // Half a second in, Manny shows the section's pose rather than the reference pose, and no
        // character stays in the preview list.
        EXPECT_EQ(MannyBody()->pose(), SectionPose());
        EXPECT_NE(MannyBody()->pose(), host::world::reference_pose(*MannyBody()->skeleton()));
        EXPECT_TRUE(FHalvernBridgeEditorModule::Get()->GetPreviewedComponents().empty());
        Run("bridge stop-preview");
        EXPECT_EQ(LastToast(), "None of the selected characters follow Halvern.");

        // An undo of the bake or the unlink leaves him with his section as well.
        Run("undo");
        Frame();
        EXPECT_NE(MannyBody()->anim_instance_class(), host::livelink::kLiveLinkInstanceClass);
        EXPECT_EQ(MannyBody()->pose(), SectionPose());
    }
}

// Undoing the link of a previewed character returns it to its Live Link preview with one previewed
// component but no active link. Redo keeps it previewed and the section unmuted.
TEST_F(LinkUndoTest, UndoingALinkOfAPreviewedCharacterPreviewsItAgainAndRedoChangesNothing) {
    Run("select Manny");
    Run("bridge preview");
    ASSERT_TRUE(LinkManny());
    EXPECT_EQ(Run("undo"), "Undo: Link to Halvern\n");
    EXPECT_FALSE(Link().IsActive());
    EXPECT_TRUE(WaveSection()->is_active());
    EXPECT_EQ(MannyBody()->anim_instance_class(), host::livelink::kLiveLinkInstanceClass) << "one step back";
    EXPECT_EQ(FHalvernBridgeEditorModule::Get()->GetPreviewedComponents().size(), 1u);
    EXPECT_EQ(Run("redo"), "Redo: Link to Halvern\n");
    EXPECT_FALSE(Link().IsActive());
    EXPECT_TRUE(WaveSection()->is_active()) << "no link mutes it";
    EXPECT_EQ(MannyBody()->anim_instance_class(), host::livelink::kLiveLinkInstanceClass) << "still previewed";
}

TEST_F(LinkUndoTest, ACharacterOnASubclassOfTheLiveLinkInstanceIsSavedWithNone) {
    auto& Classes = host::world::world().anim_instance_classes;
    // The class is registered with the Live Link instance class as its parent, so unlink treats it
    // as Live Link and saves an empty class. It is unregistered again at the end of the test.
    Classes.register_class(
        "HalvernTestLiveLink", [] { return std::unique_ptr<host::world::AnimInstance>(); },
        host::livelink::kLiveLinkInstanceClass);
    MannyBody()->set_anim_instance_class("HalvernTestLiveLink");
    ASSERT_TRUE(LinkManny());
    EXPECT_EQ(Run("bridge unlink"), "Unlinked: the section plays from Sequencer again.\n");
    EXPECT_EQ(MannyBody()->anim_instance_class(), "");
    Classes.unregister_class("HalvernTestLiveLink");
}

}  // namespace
