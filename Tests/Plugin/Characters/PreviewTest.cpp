// Live Link on the selected characters: Preview, Stop and the upkeep of the
// previewed components.
#include "Support/TestEditor.h"

#include "Host/Assets/AssetRegistry.h"
#include "Host/Core/Transactions.h"
#include "Host/Editor/DefaultProject.h"
#include "Host/LiveLink/LiveLinkInstance.h"
#include "Host/Ui/Notifications.h"
#include "Host/World/World.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using host::world::AnimationMode;
using host::world::SkeletalMeshComponent;
using test::TempDir;
using test::TestEditor;

using FComponentPtr = std::shared_ptr<SkeletalMeshComponent>;

// The class name that every Live Link preview sets on a component.
constexpr const char* LiveLinkClass = host::livelink::kLiveLinkInstanceClass;

class PreviewTest : public ::testing::Test {
protected:
    // Builds three actors that share the default character's mesh: Manny with one skeletal mesh
    // component, Duo with two (Body and Gear), and Camera with only a scene component, which does
    // not count as a character.
    void SetUp() override {
        const auto Mesh = host::assets::asset_registry().find_as<host::assets::SkeletalMesh>(
            std::string(host::kDefaultCharacterPackage) + ".SKM_Manny");
        ASSERT_NE(Mesh, nullptr);
        Manny = World.spawn_actor({.label = "Manny"});
        Manny->add_component<SkeletalMeshComponent>("SkeletalMeshComponent0")->set_skeletal_mesh(Mesh);
        Duo = World.spawn_actor({.label = "Duo"});
        Body = Duo->add_component<SkeletalMeshComponent>("Body");
        Gear = Duo->add_component<SkeletalMeshComponent>("Gear");
        Body->set_skeletal_mesh(Mesh);
        Gear->set_skeletal_mesh(Mesh);
        Camera = World.spawn_actor({.label = "Camera"});
        Camera->add_component<host::world::SceneComponent>("CameraComponent");
    }

    void Select(const std::vector<std::shared_ptr<host::world::Actor>>& Actors) {
        // Clears the selection first so that each call selects exactly the given actors.
        World.select_none();
        for (const auto& Actor : Actors) World.select_actor(*Actor);
    }

    // The last toast: its text, success, and how long it stays.
    const host::ui::NotificationInfo& LastToast() const { return host::ui::notifications().all().back().info; }

    static std::string Subject(const SkeletalMeshComponent& Component) {
        const auto* Instance = dynamic_cast<const host::livelink::LiveLinkInstance*>(Component.anim_instance());
        // Returns a marker text rather than an empty name when there is no Live Link instance, so
        // a failing check shows which case it was.
        return Instance == nullptr ? "<no Live Link instance>" : Instance->subject_name;
    }

    std::vector<FComponentPtr> Previewed() {
        std::vector<FComponentPtr> Listed;
        // Locking each weak pointer gives null for a component that no longer exists, so a stale
        // entry shows up as a null in comparisons.
        for (const auto& Weak : Editor.module().GetPreviewedComponents()) Listed.push_back(Weak.lock());
        return Listed;
    }

    // One run of the module's half-second upkeep.
    static void Upkeep() { host::core_ticker().tick(0.5); }

    // What Preview leaves on a component: the Live Link class in animation blueprint mode,
    // updating in the editor, following the subject "Halvern".
    static void ExpectOnLiveLink(const SkeletalMeshComponent& Component) {
        SCOPED_TRACE(Component.name());
        EXPECT_EQ(Component.animation_mode(), AnimationMode::AnimationBlueprint);
        EXPECT_EQ(Component.anim_instance_class(), LiveLinkClass);
        EXPECT_TRUE(Component.update_animation_in_editor);
        EXPECT_EQ(Subject(Component), "Halvern");
    }

    // What Stop leaves: still in animation blueprint mode, but with no class, no instance and no
    // editor updates.
    static void ExpectOffLiveLink(const SkeletalMeshComponent& Component) {
        SCOPED_TRACE(Component.name());
        EXPECT_EQ(Component.animation_mode(), AnimationMode::AnimationBlueprint);
        EXPECT_EQ(Component.anim_instance_class(), "");
        EXPECT_EQ(Component.anim_instance(), nullptr);
        EXPECT_FALSE(Component.update_animation_in_editor);
    }

    void ExpectToast(const std::string& Text, bool bSuccess) const {
        const auto& Toast = LastToast();
        EXPECT_EQ(Toast.text.to_string(), Text);
        EXPECT_TRUE(Toast.use_success_fail_icons);
        EXPECT_EQ(Toast.state, bSuccess ? host::ui::CompletionState::Success : host::ui::CompletionState::Fail);
        // Success toasts stay for 5 seconds, failures for 8.
        EXPECT_EQ(Toast.expire_duration, bSuccess ? 5.0 : 8.0);
    }

    // Members are built in declaration order, so the project folder exists before the editor and
    // the world is taken after the editor is up.
    TempDir Project;
    TestEditor Editor{Project.path()};
    host::world::World& World = host::world::world();
    std::shared_ptr<host::world::Actor> Manny;
    std::shared_ptr<host::world::Actor> Duo;
    std::shared_ptr<host::world::Actor> Camera;
    FComponentPtr Body;
    FComponentPtr Gear;
};

TEST_F(PreviewTest, AnActorWithTwoSkeletalMeshesCountsTwiceAndAgainWithoutDuplicates) {
    // The camera adds nothing, and Duo's two skeletal meshes count as two characters.
    Select({Duo, Camera});
    Editor.module().PreviewLiveLinkOnSelection();
    ExpectToast("2 characters play Halvern's pose live. In Halvern: Settings > Unreal > Stream to Unreal.", true);
    ExpectOnLiveLink(*Body);
    ExpectOnLiveLink(*Gear);
    EXPECT_EQ(Previewed(), (std::vector<FComponentPtr>{Body, Gear}));
    // The whole preview is recorded under one undo title.
    EXPECT_EQ(host::transactions().next_undo_title(), "Preview Halvern Live Link");

    Select({Manny, Duo});
    // The toast counts every component in the selection, 1 + 2 = 3, although Body and Gear were
    // already previewed; the list gains only Manny's component, after them.
    Editor.module().PreviewLiveLinkOnSelection();
    ExpectToast("3 characters play Halvern's pose live. In Halvern: Settings > Unreal > Stream to Unreal.", true);
    const FComponentPtr MannyBody = Manny->skeletal_mesh_components().at(0);
    EXPECT_EQ(Previewed(), (std::vector<FComponentPtr>{Body, Gear, MannyBody})) << "in the order of first preview";
    ExpectOnLiveLink(*Body);

    Select({Manny});
    Editor.module().PreviewLiveLinkOnSelection();
    // A single component gets the singular wording.
    ExpectToast("1 character plays Halvern's pose live. In Halvern: Settings > Unreal > Stream to Unreal.", true);
}

TEST_F(PreviewTest, PreviewIsOneUndoStep) {
    Select({Duo});
    Editor.module().PreviewLiveLinkOnSelection();
    const std::size_t Steps = host::transactions().undo_count();
    // One undo takes back the preview on both of Duo's components.
    ASSERT_TRUE(host::transactions().undo());
    EXPECT_EQ(host::transactions().undo_count(), Steps - 1);
    ExpectOffLiveLink(*Body);
    ExpectOffLiveLink(*Gear);
}

TEST_F(PreviewTest, NothingToPreviewOrStopIsAFailureThatChangesNothing) {
    struct FCase {
        const char* Name;
        std::vector<std::shared_ptr<host::world::Actor>> Selection;
        bool bPreview;
        const char* Toast;
    };
    // Each case fails with its toast and must leave no undo step, no open transaction and an empty
    // preview list.
    const FCase Cases[] = {
        {"preview a camera", {Camera}, true, "Select a character in the level first (an actor with a Skeletal Mesh)."},
        {"preview nothing", {}, true, "Select a character in the level first (an actor with a Skeletal Mesh)."},
        {"stop characters that never followed", {Duo, Manny}, false, "None of the selected characters follow Halvern."},
        {"stop a camera", {Camera}, false, "None of the selected characters follow Halvern."},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Select(Case.Selection);
        const std::size_t Steps = host::transactions().undo_count();
        if (Case.bPreview) {
            Editor.module().PreviewLiveLinkOnSelection();
        } else {
            Editor.module().StopLiveLinkOnSelection();
        }
        ExpectToast(Case.Toast, false);
        EXPECT_EQ(host::transactions().undo_count(), Steps) << "nothing to undo";
        EXPECT_FALSE(host::transactions().is_open());
        EXPECT_TRUE(Previewed().empty());
        ExpectOffLiveLink(*Body);
    }
}

TEST_F(PreviewTest, StopTakesTheLiveLinkInstanceOffAndTheUpkeepDropsThemWithinHalfASecond) {
    Select({Duo, Manny});
    Editor.module().PreviewLiveLinkOnSelection();
    Select({Duo});
    // Only Duo is stopped; Manny keeps following.
    Editor.module().StopLiveLinkOnSelection();
    ExpectToast("2 characters no longer follow Halvern.", true);
    ExpectOffLiveLink(*Body);
    ExpectOffLiveLink(*Gear);
    EXPECT_EQ(host::transactions().next_undo_title(), "Stop Halvern Live Link");
    // Stop does not prune the list, so all three entries stay until the upkeep runs.
    EXPECT_EQ(Previewed().size(), 3u) << "Stop leaves the list to the upkeep";
    // One half-second tick drops the components that are no longer on Live Link, leaving only
    // Manny's.
    Upkeep();
    EXPECT_EQ(Previewed(), (std::vector<FComponentPtr>{Manny->skeletal_mesh_components().at(0)}));

    Select({Manny});
    Editor.module().StopLiveLinkOnSelection();
    ExpectToast("1 character no longer follows Halvern.", true);

    // The first undo takes back the Stop on Manny and the second the Stop on Duo, which puts the
    // Live Link class back on Gear.
    ASSERT_TRUE(host::transactions().undo());
    ASSERT_TRUE(host::transactions().undo());
    EXPECT_EQ(Gear->anim_instance_class(), LiveLinkClass);
    EXPECT_TRUE(Gear->update_animation_in_editor);
    EXPECT_EQ(Subject(*Gear), "") << "undo re-creates the instance without a subject, as the engine does";
}

TEST_F(PreviewTest, ACharacterOnLiveLinkByOtherMeansStopsToo) {
    // A class derived from the Live Link instance, set by hand.
    World.anim_instance_classes.register_class(
        "HeroLiveLinkInstance",
        [] { return std::make_unique<host::livelink::LiveLinkInstance>(host::modular_features()); }, LiveLinkClass);
    Body->set_anim_instance_class("HeroLiveLinkInstance");
    Select({Duo});
    Editor.module().StopLiveLinkOnSelection();
    ExpectToast("1 character no longer follows Halvern.", true);
    ExpectOffLiveLink(*Body);
    // Unregistered so that the class does not outlive this test.
    World.anim_instance_classes.unregister_class("HeroLiveLinkInstance");
}

TEST_F(PreviewTest, TheUpkeepGivesReCreatedInstancesTheSubjectAndForgetsWhatWent) {
    Select({Duo, Manny});
    Editor.module().PreviewLiveLinkOnSelection();
    // Re-initialising creates a fresh instance whose subject is empty.
    Body->set_animation_mode(AnimationMode::AnimationBlueprint, true);  // the engine re-initialises
    EXPECT_EQ(Subject(*Body), "");
    Gear->set_anim_instance_class("SomeoneElsesInstance");  // replaced by something else
    // Manny's component goes away with its actor.
    World.destroy_actor(*Manny);
    // The web app publishes under another name: previewed characters stay on "Halvern".
    const auto Reply =
        Editor.call("POST", "/livelink?kind=skeleton", "{\"bones\":[\"root\"],\"parents\":[-1],\"subject\":\"Other\"}");
    ASSERT_TRUE(Reply && Reply->status == 200);
    // The upkeep sets "Halvern" on Body's new instance and drops Gear, whose class is no longer
    // Live Link, along with Manny's destroyed component.
    Upkeep();
    EXPECT_EQ(Subject(*Body), "Halvern");
    EXPECT_EQ(Previewed(), (std::vector<FComponentPtr>{Body}));
}

TEST_F(PreviewTest, TheBridgeCommandPreviewsAndStopsTheLevelSelection) {
    std::ostringstream Out;
    // The console commands act on the level selection, so selecting Duo by label and then running
    // the bridge commands has the same effect as the module's Preview and Stop, toast included.
    ASSERT_TRUE(host::console().execute("select Duo", Out));
    ASSERT_TRUE(host::console().execute("bridge preview", Out));
    ExpectOnLiveLink(*Gear);
    ASSERT_TRUE(host::console().execute("bridge stop-preview", Out));
    ExpectOffLiveLink(*Gear);
    ExpectToast("2 characters no longer follow Halvern.", true);
}

}  // namespace
