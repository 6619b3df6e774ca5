// Wearing gear: pieces selected in the Content Browser go onto the selected
// characters that share their Skeleton, following the body's pose, in one
// undo step.
#include "OutboxTestSupport.h"

#include "Host/Core/Console.h"
#include "Host/Core/Transactions.h"
#include "Host/World/World.h"

#include <sstream>

namespace {

using namespace test;
using host::world::SkeletalMeshComponent;

// Animation that raises every bone's translation z by 100 on each update. The body's pose then
// differs from the reference pose, so a helmet with an equal pose must be following the body
// rather than resting at the reference. class_name returns the same "Lift" under which the test
// registers it.
struct FLift : host::world::AnimInstance {
    std::string class_name() const override { return "Lift"; }
    void update(const SkeletalMeshComponent&, std::vector<host::Transform>& Pose) override {
        for (auto& Bone : Pose) Bone.translation.z += 100;
    }
};

// Each test starts from OutboxTest's setup plus a "Manny" actor. The helpers build gear on a
// chosen Skeleton, replace the Content Browser and level selections wholesale, and check the last
// toast, so each test sets up exactly the state it asserts on.
class WearGearTest : public OutboxTest {
protected:
    host::world::World& Level() { return host::world::world(); }

    // The mannequin standing in the level, as the default project has it.
    void SetUp() override {
        OutboxTest::SetUp();
        // Manny gets a single skeletal mesh component, "Body". Tests rely on
        // Components(...).front() being this body and on the count being 1 before any gear is
        // worn.
        Level()
            .spawn_actor({.label = "Manny"})
            ->add_component<SkeletalMeshComponent>("Body")
            ->set_skeletal_mesh(Manny());
    }

    // Found by label on every call rather than held by the fixture.
    std::shared_ptr<host::world::Actor> MannyActor() { return Level().find_actor_by_label("Manny"); }

    // Registers a Skeletal Mesh under "/Game/Gear/<Name>" with object name Name. It gets the given
    // Skeleton, or Manny's when none is passed, so by default it fits Manny. Its mesh data is
    // Manny's.
    std::shared_ptr<host::assets::SkeletalMesh> AddGear(const std::string& Name,
                                                        std::shared_ptr<host::assets::Skeleton> Skeleton = nullptr) {
        auto Gear = std::make_shared<host::assets::SkeletalMesh>("/Game/Gear/" + Name, Name);
        Gear->skeleton = Skeleton ? Skeleton : Manny()->skeleton;
        Gear->mesh = Manny()->mesh;
        return Add(Gear);
    }

    // An actor showing a character on a skeleton of its own.
    std::shared_ptr<host::world::Actor> AddStranger() {
        // A single root bone with parent -1, in an asset separate from Manny's Skeleton. Gear made
        // on Manny's Skeleton therefore never matches this actor.
        auto Skeleton = std::make_shared<host::assets::Skeleton>("/Game/Other/SK_Other", "SK_Other");
        Skeleton->bones = {{"root", -1, {}}};
        auto Mesh = AddGear("SKM_Other", Add(Skeleton));
        auto Actor = Level().spawn_actor({.label = "Stranger"});
        Actor->add_component<SkeletalMeshComponent>("Body")->set_skeletal_mesh(Mesh);
        return Actor;
    }

    // Replaces the whole Content Browser selection. "SKM_Helmet" becomes
    // "/Game/Gear/SKM_Helmet.SKM_Helmet", the object path of what AddGear registered. A name never
    // added, such as "Missing", yields a path with no asset behind it.
    void SelectGear(const std::vector<std::string>& Names) {
        Level().content_browser.selected_paths.clear();
        for (const auto& Name : Names)
            Level().content_browser.selected_paths.push_back("/Game/Gear/" + Name + "." + Name);
    }

    // Clears the level selection first, so only the given actors end up selected. An empty list
    // leaves nothing selected.
    void Select(const std::vector<std::shared_ptr<host::world::Actor>>& Actors) {
        Level().select_none();
        for (const auto& Actor : Actors) Level().select_actor(*Actor);
    }

    std::vector<std::shared_ptr<SkeletalMeshComponent>> Components(const host::world::Actor& Actor) {
        return Actor.skeletal_mesh_components();
    }

    // Checks the most recent toast. A success carries the Success state and lasts 5 seconds; a
    // failure carries Fail and lasts 8.
    void ExpectToast(const std::string& Text, bool bSuccess) {
        const auto& Toast = LastToast();
        EXPECT_EQ(Toast.info.text.to_string(), Text);
        EXPECT_EQ(Toast.info.state, bSuccess ? host::ui::CompletionState::Success : host::ui::CompletionState::Fail);
        EXPECT_EQ(Toast.info.expire_duration, bSuccess ? 5.0 : 8.0);
    }
};

// An empty selection and a path with no asset both give the same refusal. Manny keeps its one
// component and no undo step is filed.
TEST_F(WearGearTest, WithoutGearNothingHappensAndNoUndoIsFiled) {
    AddGear("SKM_Helmet");
    Select({MannyActor()});
    for (const std::vector<std::string>& Selection :
         {std::vector<std::string>{}, std::vector<std::string>{"Missing"}}) {
        SelectGear(Selection);
        Editor.module().WearGear();
        ExpectToast(
            "Select the gear in the Content Browser (a Skeletal Mesh) and the characters in the level, then Wear.",
            false);
    }
    // Assets that are not Skeletal Meshes are no gear.
    AddMaterial("M_Paint");
    // Set by hand because SelectGear only builds paths under /Game/Gear.
    Level().content_browser.selected_paths = {"/Game/Materials/M_Paint.M_Paint"};
    Editor.module().WearGear();
    ExpectToast("Select the gear in the Content Browser (a Skeletal Mesh) and the characters in the level, then Wear.",
                false);
    EXPECT_EQ(Components(*MannyActor()).size(), 1u);
    EXPECT_EQ(host::transactions().undo_count(), 0u);
}

// The gear fits Manny's Skeleton, but the selection is either empty or holds only the Stranger,
// who is on another Skeleton. Both cases are refused and the viewport is never redrawn.
TEST_F(WearGearTest, GearWithoutACharacterOnItsSkeletonIsRefused) {
    AddGear("SKM_Helmet");
    SelectGear({"SKM_Helmet"});
    const auto Stranger = AddStranger();
    for (const auto& Actors : {std::vector<std::shared_ptr<host::world::Actor>>{},
                               std::vector<std::shared_ptr<host::world::Actor>>{Stranger}}) {
        Select(Actors);
        Editor.module().WearGear();
        ExpectToast(
            "Select a character in the level on the gear's Skeleton (the gear goes on the body that shares it).",
            false);
    }
    EXPECT_EQ(Components(*Stranger).size(), 1u);
    EXPECT_EQ(Level().viewport_redraw_count(), 0u);
}

// After wearing, index 0 is still the body and the pieces follow in selection order, helmet then
// boots. Each piece is named after its mesh, takes its pose from the body and is attached to it.
// One redraw happens and one named undo step is filed.
TEST_F(WearGearTest, TwoPiecesGoOnOneCharacterFollowingItsBodyAndOneUndoTakesThemOff) {
    AddGear("SKM_Helmet");
    AddGear("SKM_Boots");
    SelectGear({"SKM_Helmet", "SKM_Boots"});
    const auto Actor = MannyActor();
    Select({Actor});
    const auto Body = Components(*Actor).front();
    Editor.module().WearGear();
    ExpectToast("2 pieces of gear are on, following their characters.", true);
    const auto After = Components(*Actor);
    ASSERT_EQ(After.size(), 3u);
    const char* Names[] = {"SKM_Helmet", "SKM_Boots"};
    for (std::size_t Index = 0; Index < 2; ++Index) {
        const auto& Gear = After[Index + 1];
        SCOPED_TRACE(Names[Index]);
        EXPECT_EQ(Gear->name(), Names[Index]);
        EXPECT_EQ(Gear->skeletal_mesh()->name(), Names[Index]);
        EXPECT_EQ(Gear->leader_pose_component.lock(), Body);
        EXPECT_EQ(Gear->attach_parent.lock(), Body);
        EXPECT_TRUE(Gear->is_instance_component);
    }
    EXPECT_EQ(Level().viewport_redraw_count(), 1u);
    EXPECT_EQ(host::transactions().next_undo_title(), "Wear gear from Halvern");

    std::ostringstream Out;
    ASSERT_TRUE(host::console().execute("undo", Out));
    // Comparing the whole vector to {Body} shows the undo removes both pieces in one step and
    // leaves the same body object in place.
    EXPECT_EQ(Components(*Actor), std::vector<std::shared_ptr<SkeletalMeshComponent>>{Body});
    ASSERT_TRUE(host::console().execute("redo", Out));
    EXPECT_EQ(Components(*Actor).size(), 3u);
}

// The Stranger comes first in the selection yet is only skipped. Manny still gets the helmet, so
// the toast is a success, with the singular wording for one piece plus the extra sentence.
TEST_F(WearGearTest, ACharacterOnAnotherSkeletonIsSkippedWithTheSentence) {
    AddGear("SKM_Helmet");
    SelectGear({"SKM_Helmet"});
    const auto Stranger = AddStranger();
    Select({Stranger, MannyActor()});
    Editor.module().WearGear();
    ExpectToast(
        "1 piece of gear is on, following its character. Some characters are on another Skeleton and were left as they "
        "were.",
        true);
    EXPECT_EQ(Components(*Stranger).size(), 1u);
    EXPECT_EQ(Components(*MannyActor()).size(), 2u);
}

// Wearing the same gear twice does not replace the first piece. The second component is named
// "SKM_Helmet_1", and each wear files its own undo step.
TEST_F(WearGearTest, WearingTheSameGearAgainAddsASecondComponentOnTheBody) {
    AddGear("SKM_Helmet");
    SelectGear({"SKM_Helmet"});
    const auto Actor = MannyActor();
    Select({Actor});
    const auto Body = Components(*Actor).front();
    Editor.module().WearGear();
    Editor.module().WearGear();
    const auto After = Components(*Actor);
    ASSERT_EQ(After.size(), 3u);
    EXPECT_EQ(After[1]->name(), "SKM_Helmet");
    EXPECT_EQ(After[2]->name(), "SKM_Helmet_1");
    // The first helmet follows a leader, so it is never taken for the body.
    EXPECT_EQ(After[2]->leader_pose_component.lock(), Body);
    EXPECT_EQ(host::transactions().undo_count(), 2u);
}

// "Empty" comes first but shows no mesh, so it is passed over. The helmet (After[2]) follows
// After[1], the component that shows Manny's mesh.
TEST_F(WearGearTest, TheBodyIsTheFirstComponentShowingAMeshOnTheGearsSkeleton) {
    AddGear("SKM_Helmet");
    SelectGear({"SKM_Helmet"});
    auto Actor = Level().spawn_actor({.label = "Layered"});
    Actor->add_component<SkeletalMeshComponent>("Empty");
    Actor->add_component<SkeletalMeshComponent>("Body")->set_skeletal_mesh(Manny());
    Select({Actor});
    Editor.module().WearGear();
    const auto After = Components(*Actor);
    ASSERT_EQ(After.size(), 3u);
    EXPECT_EQ(After[2]->leader_pose_component.lock(), After[1]);
}

// The gear is worn before the animation class is set on the body. The helmet then still matches
// the body's posed bones after one level animation update.
TEST_F(WearGearTest, GearPosesWithItsBody) {
    AddGear("SKM_Helmet");
    SelectGear({"SKM_Helmet"});
    const auto Actor = MannyActor();
    Select({Actor});
    Editor.module().WearGear();
    // front is the body and back is the piece just appended after it.
    const auto Body = Components(*Actor).front();
    const auto Helmet = Components(*Actor).back();
    // The body plays an animation of its own: every bone lifted by a metre.
    Level().anim_instance_classes.register_class("Lift", [] { return std::make_unique<FLift>(); });
    Body->set_anim_instance_class("Lift");
    Body->update_animation_in_editor = true;
    Level().update_animation();
    const auto Posed = Body->pose();
    ASSERT_FALSE(Posed.empty());
    // The first bone's z is the reference pose's z plus FLift's 100, which shows the body really
    // was posed by the animation.
    EXPECT_EQ(Posed.front().translation.z, Manny()->skeleton->bones.front().reference_pose.translation.z + 100);
    EXPECT_TRUE(host::world::animates_now(*Helmet));
    EXPECT_EQ(Helmet->pose(), Posed);
    // Removes the registration this test added to the level's class list.
    Level().anim_instance_classes.unregister_class("Lift");
}

// The console command "bridge wear" does the same work and writes the toast text, followed by a
// newline, to the command's output.
TEST_F(WearGearTest, BridgeWearPrintsTheToast) {
    AddGear("SKM_Helmet");
    SelectGear({"SKM_Helmet"});
    Select({MannyActor()});
    std::ostringstream Out;
    ASSERT_TRUE(host::console().execute("bridge wear", Out));
    EXPECT_EQ(Out.str(), "1 piece of gear is on, following its character.\n");
}

}  // namespace
