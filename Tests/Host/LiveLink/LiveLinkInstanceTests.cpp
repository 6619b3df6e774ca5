/*
 * Tests that a LiveLinkInstance on a SkeletalMeshComponent copies its subject's latest frame onto
 * the mesh pose, matching bones by name. The fixture loads the LiveLink module to reach its
 * client, adds a FakeSource and spawns an actor whose component carries a five-bone mesh. follow
 * then puts the component in AnimationBlueprint mode with the Live Link instance class and sets
 * the subject name. The subject's bone list differs from the mesh's in both order and membership,
 * so copying by index would fail the checks, and every pose check comes after a tick of the editor
 * ticker.
 */
#include "FakeSource.h"

#include "Host/Editor/Editor.h"
#include "Host/LiveLink/LiveLinkInstance.h"
#include "Host/LiveLink/LiveLinkModule.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using host::Transform;
using host::livelink::LiveLinkInstance;
using host::livelink::SubjectKey;
using host::livelink::SubjectRole;
using host::world::AnimationMode;
using host::world::SkeletalMeshComponent;
using host::world::WorldKind;
using test::FakeSource;

// The mesh's skeleton, with each bone's reference translation:
//
//   root      (0, 0, 0)
//   └─ pelvis (0, 0, 100)
//      ├─ spine   (0, 0, 20)
//      │  └─ head (0, 0, 50)
//      └─ thigh_l (10, 0, -5)
std::shared_ptr<host::assets::SkeletalMesh> make_mesh() {
    // Bones are stored in table order, with parent indices into that same array, so the order
    // matters: thigh_l's parent 1 is pelvis.
    auto skeleton = std::make_shared<host::assets::Skeleton>("/Game/Test/SK_Test", "SK_Test");
    const struct {
        const char* name;
        int parent;
        host::Vector3 translation;
    } bones[] = {{"root", -1, {0, 0, 0}},
                 {"pelvis", 0, {0, 0, 100}},
                 {"spine", 1, {0, 0, 20}},
                 {"head", 2, {0, 0, 50}},
                 {"thigh_l", 1, {10, 0, -5}}};
    for (const auto& bone : bones) {
        Transform reference;
        reference.translation = bone.translation;
        skeleton->bones.push_back({bone.name, bone.parent, reference});
    }
    auto mesh = std::make_shared<host::assets::SkeletalMesh>("/Game/Test/SKM_Test", "SKM_Test");
    mesh->skeleton = skeleton;
    return mesh;
}

// Every published transform shares this rotation, so only the translation tells the bones apart; a
// bone left at its reference keeps the identity rotation (0,0,0,1), as the console test shows.
Transform moved_to(double x, double y, double z) {
    Transform transform;
    transform.translation = {x, y, z};
    transform.rotation = host::Quat{0, 0, 0.6, 0.8};
    return transform;
}

class LiveLinkInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // load_module returns the module through its base type; if the cast fails, the assertion
        // stops SetUp.
        auto* module = dynamic_cast<host::livelink::LiveLinkModule*>(editor.module_manager.load_module("LiveLink"));
        ASSERT_NE(module, nullptr);
        client = &module->client();
        source_id = client->add_source(source);
        actor = editor.world.spawn_actor({.label = "Hero"});
        component = actor->add_component<SkeletalMeshComponent>("Body");
        component->set_skeletal_mesh(mesh);
        // This is the pose before any animation, five transforms in the mesh's bone order, kept
        // for later comparison.
        reference = component->pose();
    }

    // What the bridge does to preview a subject on a character.
    void follow(const std::string& subject) {
        // The mode, the class and the editor-update flag are all set here; the instance exists
        // only once the class is set, so the subject name goes on last.
        component->set_animation_mode(AnimationMode::AnimationBlueprint);
        component->set_anim_instance_class(host::livelink::kLiveLinkInstanceClass);
        component->update_animation_in_editor = true;
        auto* instance = dynamic_cast<LiveLinkInstance*>(component->anim_instance());
        ASSERT_NE(instance, nullptr);
        instance->subject_name = subject;
    }

    // The subject's bones in another order than the mesh's, with a bone the
    // mesh lacks (prop) and without thigh_l.
    void publish_subject(const std::string& name) {
        client->push_subject_static_data({source_id, name}, SubjectRole::Animation,
                                         test::skeleton_data({"head", "prop", "pelvis", "root", "spine"}));
    }
    // The transforms follow the subject's order head, prop, pelvis, root, spine. So root gets
    // (0,0,9), pelvis (4,5,6), spine (8,8,8) and head (1,2,3), while prop's (7,7,7) matches no
    // mesh bone.
    void publish_frame(const std::string& name) {
        host::livelink::AnimationFrameData frame;
        frame.transforms = {moved_to(1, 2, 3), moved_to(7, 7, 7), moved_to(4, 5, 6), moved_to(0, 0, 9),
                            moved_to(8, 8, 8)};
        client->push_subject_frame_data({source_id, name}, std::move(frame));
    }

    void tick() { editor.core_ticker.tick(1.0 / 60); }

    host::Editor editor{{.project_dir = {}, .commandlet = false, .echo_log = false}};
    host::livelink::LiveLinkClientImpl* client = nullptr;
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    host::Guid source_id;
    std::shared_ptr<host::assets::SkeletalMesh> mesh = make_mesh();
    std::shared_ptr<host::world::Actor> actor;
    std::shared_ptr<SkeletalMeshComponent> component;
    std::vector<Transform> reference;
};

// The expected pose is in mesh order. Root, pelvis, spine and head take the frame's transforms by
// name, and thigh_l, which the subject lacks, keeps its reference translation of (10,0,-5).
TEST_F(LiveLinkInstanceTest, MapsTheSubjectsLatestFrameOntoTheSkeletonByBoneName) {
    ASSERT_EQ(reference.size(), 5u);
    EXPECT_EQ(reference[4].translation, (host::Vector3{10, 0, -5}));
    follow("Halvern");
    publish_subject("Halvern");
    publish_frame("Halvern");
    tick();

    const std::vector<Transform> expected = {moved_to(0, 0, 9), moved_to(4, 5, 6), moved_to(8, 8, 8), moved_to(1, 2, 3),
                                             reference[4]};
    EXPECT_EQ(component->pose(), expected);
}

// Every case must leave the pose at the reference. That includes a re-created instance without a
// subject, single node mode, and removal of the source after a pose was applied.
TEST_F(LiveLinkInstanceTest, ThePoseStaysTheReferencePoseWithoutAFrameToFollow) {
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"no subject name", [&] { follow(""); }},
        {"a subject nobody publishes", [&] { follow("Nobody"); }},
        {"static data but no frame yet",
         [&] {
             follow("Halvern");
             publish_subject("Halvern");
         }},
        {"the anim instance was re-initialised after the subject was set",
         [&] {
             follow("Halvern");
             publish_subject("Halvern");
             publish_frame("Halvern");
             // Setting the mode again builds a new instance whose subject name is empty, so the
             // earlier follow no longer applies.
             component->set_animation_mode(AnimationMode::AnimationBlueprint);  // a new instance, no subject
         }},
        {"single node mode",
         [&] {
             follow("Halvern");
             publish_subject("Halvern");
             publish_frame("Halvern");
             component->set_animation_mode(AnimationMode::AnimationSingleNode);
         }},
        {"the source was removed",
         [&] {
             follow("Halvern");
             publish_subject("Halvern");
             publish_frame("Halvern");
             tick();
             ASSERT_NE(component->pose(), reference);
             // After removal the subject is gone, so the next tick must put the pose back to the
             // reference instead of keeping the last frame.
             client->remove_source(source_id);
         }},
    };
    for (const auto& [name, arrange] : cases) {
        SCOPED_TRACE(name);
        // Reset between cases: removing and re-adding the source gives a new id with no subjects,
        // clearing the class drops the instance, and setting the mesh again must bring back the
        // reference pose that the next case compares against.
        client->remove_source(source_id);
        source_id = client->add_source(source);
        component->set_anim_instance_class({});
        component->set_skeletal_mesh(mesh);
        arrange();
        tick();
        EXPECT_EQ(component->pose(), reference);
    }
}

// The cases say which components follow. Editor and preview worlds follow only with
// update_animation_in_editor set, game and play-in-editor worlds follow regardless of it, and a
// template never follows.
TEST_F(LiveLinkInstanceTest, OnlyComponentsThatAnimateNowFollow) {
    publish_subject("Halvern");
    publish_frame("Halvern");
    const struct {
        WorldKind kind;
        bool is_template;
        bool update_in_editor;
        bool follows;
    } cases[] = {
        {WorldKind::Editor, false, true, true},  {WorldKind::Editor, false, false, false},
        {WorldKind::Preview, false, true, true}, {WorldKind::Preview, false, false, false},
        {WorldKind::Game, false, false, true},   {WorldKind::PlayInEditor, false, false, true},
        {WorldKind::Game, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(host::world::world_kind_name(c.kind)) + (c.is_template ? " template" : "") +
                     (c.update_in_editor ? " updating in editor" : ""));
        auto other = editor.world.spawn_actor({.label = "Other", .world_kind = c.kind, .is_template = c.is_template});
        auto body = other->add_component<SkeletalMeshComponent>("Body");
        body->set_skeletal_mesh(mesh);
        body->set_anim_instance_class(host::livelink::kLiveLinkInstanceClass);
        dynamic_cast<LiveLinkInstance*>(body->anim_instance())->subject_name = "Halvern";
        body->update_animation_in_editor = c.update_in_editor;
        tick();
        // Root is the first mesh bone; it equals the frame's root transform only if this component
        // followed on the tick.
        EXPECT_EQ(body->pose()[0] == moved_to(0, 0, 9), c.follows);
        editor.world.destroy_actor(*other);
    }
}

// After the module shuts down, the component still stores the class name but gets no instance from
// it, and a tick leaves the reference pose.
TEST_F(LiveLinkInstanceTest, WithoutLiveLinkTheClassGivesNoInstance) {
    editor.module_manager.shutdown_all();
    component->set_anim_instance_class(host::livelink::kLiveLinkInstanceClass);
    EXPECT_EQ(component->anim_instance_class(), host::livelink::kLiveLinkInstanceClass);
    EXPECT_EQ(component->anim_instance(), nullptr);
    component->update_animation_in_editor = true;
    tick();
    EXPECT_EQ(component->pose(), reference);
}

// The pose command lists each bone in mesh order, with translation and rotation to three decimals;
// thigh_l shows its reference with the identity rotation.
TEST_F(LiveLinkInstanceTest, TheConsolePrintsAnActorsCurrentPose) {
    follow("Halvern");
    publish_subject("Halvern");
    publish_frame("Halvern");
    tick();
    std::ostringstream out;
    editor.console_manager.execute("pose Hero", out);
    EXPECT_EQ(out.str(),
              "Body (AnimationBlueprint LiveLinkInstance (subject Halvern))\n"
              "  root  T(0.000, 0.000, 9.000) R(0.000, 0.000, 0.600, 0.800)\n"
              "  pelvis  T(4.000, 5.000, 6.000) R(0.000, 0.000, 0.600, 0.800)\n"
              "  spine  T(8.000, 8.000, 8.000) R(0.000, 0.000, 0.600, 0.800)\n"
              "  head  T(1.000, 2.000, 3.000) R(0.000, 0.000, 0.600, 0.800)\n"
              "  thigh_l  T(10.000, 0.000, -5.000) R(0.000, 0.000, 0.000, 1.000)\n");
}

}  // namespace
