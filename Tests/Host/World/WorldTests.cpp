/*
 * Tests the world's actor and component bookkeeping. Spawning gives each actor a unique name from
 * a shared counter, and actors are found by label or name. Destroying an actor makes its
 * components and every weak reference to them expire. Components get per-actor unique names.
 * Skeletal mesh components hold their mesh weakly, keep or reset the pose as the mesh changes, and
 * make anim instances through the world's registered classes only in animation blueprint mode. The
 * class-ancestry check and the ordered level selection are also covered. Several tests drop their
 * own strong handles first, so expiry proves the world held the last owner.
 */
#include "Host/Assets/AssetRegistry.h"
#include "Host/Assets/Mesh.h"
#include "Host/World/World.h"

#include <gtest/gtest.h>

namespace {

using host::world::ActorSpawnInfo;
using host::world::AnimationMode;
using host::world::AnimInstance;
using host::world::SceneComponent;
using host::world::SkeletalMeshComponent;
using host::world::World;
using host::world::WorldKind;

// Builds a chain skeleton in which bone i has parent i - 1 (bone 0 gets -1) and sits 10 * i up Z.
// With 3 bones, the reference Z values are 0, 10 and 20, which later expectations rely on.
std::shared_ptr<host::assets::SkeletalMesh> make_mesh(const std::string& name, std::size_t bone_count) {
    auto skeleton = std::make_shared<host::assets::Skeleton>("/Game/Test/" + name + "_Skeleton", name + "_Skeleton");
    for (std::size_t i = 0; i < bone_count; ++i) {
        host::Transform reference;
        reference.translation = {0, 0, 10.0 * static_cast<double>(i)};
        skeleton->bones.push_back({"bone_" + std::to_string(i), static_cast<int>(i) - 1, reference});
    }
    auto mesh = std::make_shared<host::assets::SkeletalMesh>("/Game/Test/" + name, name);
    mesh->skeleton = skeleton;
    return mesh;
}

TEST(World, SpawnedActorsHaveUniqueNamesAndAreFoundByLabelAndName) {
    World world;
    auto hero = world.spawn_actor({.label = "Hero", .name_base = "SkeletalMeshActor"});
    auto twin = world.spawn_actor({.label = "Hero", .world_kind = WorldKind::PlayInEditor});
    auto prop = world.spawn_actor({.label = "Crate", .is_template = true});

    EXPECT_EQ(hero->name(), "SkeletalMeshActor_0");
    // A name is its base plus "_" and a counter shared by all bases. `twin` uses the default base
    // `Actor` and still gets 1.
    EXPECT_EQ(twin->name(), "Actor_1");
    EXPECT_EQ(prop->name(), "Actor_2");
    EXPECT_EQ(twin->world_kind(), WorldKind::PlayInEditor);
    EXPECT_TRUE(prop->is_template());
    EXPECT_FALSE(hero->is_template());
    EXPECT_EQ(hero->world(), &world);
    EXPECT_EQ(world.actors(), (std::vector<std::shared_ptr<host::world::Actor>>{hero, twin, prop}));
    // Labels may repeat, and lookup by label returns the earliest spawned actor.
    EXPECT_EQ(world.find_actor_by_label("Hero"), hero) << "the first of that label";
    EXPECT_EQ(world.find_actor_by_name("Actor_1"), twin);
    EXPECT_EQ(world.find_actor_by_label("Nobody"), nullptr);
    // Labels and names are separate keys: a label does not match as a name.
    EXPECT_EQ(world.find_actor_by_name("Hero"), nullptr);
}

TEST(World, DestroyingAnActorMakesEveryWeakReferenceToItAndItsComponentsReadAsGone) {
    World world;
    auto body_owner = world.spawn_actor({.label = "Hero"});
    auto gear_owner = world.spawn_actor({.label = "Squire"});
    std::weak_ptr<host::world::Actor> hero = body_owner;
    std::weak_ptr<SkeletalMeshComponent> body = body_owner->add_component<SkeletalMeshComponent>("Body");
    auto gear = gear_owner->add_component<SkeletalMeshComponent>("Helmet");
    gear->leader_pose_component = body;
    gear->attach_parent = body;
    world.select_actor(*body_owner);
    world.select_actor(*gear_owner);
    // Dropping `body_owner` leaves the world as the actor's only owner, so `hero` can expire on
    // destroy.
    body_owner.reset();

    ASSERT_TRUE(world.destroy_actor(*hero.lock()));
    EXPECT_TRUE(hero.expired());
    EXPECT_TRUE(body.expired());
    // The helmet's weak links to the destroyed body now lock to null, and the destroyed actor also
    // leaves the selection.
    EXPECT_EQ(gear->leader_pose_component.lock(), nullptr);
    EXPECT_EQ(gear->attach_parent.lock(), nullptr);
    EXPECT_EQ(world.actors(), std::vector<std::shared_ptr<host::world::Actor>>{gear_owner});
    EXPECT_EQ(world.selected_actors(), std::vector<std::shared_ptr<host::world::Actor>>{gear_owner});
    EXPECT_EQ(world.find_actor_by_label("Hero"), nullptr);
}

TEST(World, AnActorKeptAliveElsewhereIsStillOutOfTheWorldWithoutComponents) {
    World world;
    auto kept = world.spawn_actor({.label = "Hero"});
    std::weak_ptr<SkeletalMeshComponent> body = kept->add_component<SkeletalMeshComponent>("Body");
    // `kept` still owns the actor, yet destroy detaches it from the world and clears its
    // components.
    ASSERT_TRUE(world.destroy_actor(*kept));
    EXPECT_EQ(kept->world(), nullptr);
    EXPECT_TRUE(kept->components().empty());
    EXPECT_TRUE(body.expired());
    EXPECT_FALSE(world.destroy_actor(*kept)) << "destroyed once only";
    world.select_actor(*kept);
    EXPECT_TRUE(world.selected_actors().empty()) << "an actor out of the world cannot be selected";
}

TEST(Actor, ComponentsHaveUniqueNamesAndGoWhenRemoved) {
    World world;
    auto actor = world.spawn_actor({.label = "Hero"});
    auto root = actor->add_component<SceneComponent>("Root");
    auto body = actor->add_component<SkeletalMeshComponent>("Body");
    // A taken name makes `add_component` return null instead of renaming.
    EXPECT_EQ(actor->add_component<SkeletalMeshComponent>("Body"), nullptr) << "the name is taken";
    // `unique_component_name` returns the name as-is when free, else appends a suffix. With `Body`
    // and `Body_1` taken, it gives `Body_2`.
    EXPECT_EQ(actor->unique_component_name("Root"), "Root_1");
    EXPECT_EQ(actor->unique_component_name("Helmet"), "Helmet");
    auto helmet = actor->add_component<SkeletalMeshComponent>(actor->unique_component_name("Body"));
    ASSERT_NE(helmet, nullptr);
    EXPECT_EQ(helmet->name(), "Body_1");
    EXPECT_EQ(actor->unique_component_name("Body"), "Body_2");

    EXPECT_EQ(actor->root_component(), root);
    EXPECT_EQ(body->owner(), actor);
    EXPECT_EQ(actor->find_component("Body_1"), helmet);
    // Skeletal mesh components are listed in the order they were added, and skipping the
    // `SceneComponent` root.
    EXPECT_EQ(actor->skeletal_mesh_components(), (std::vector<std::shared_ptr<SkeletalMeshComponent>>{body, helmet}));
    EXPECT_EQ(world.all_skeletal_mesh_components().size(), 2u);

    std::weak_ptr<SkeletalMeshComponent> removed = helmet;
    // The test's handle is released first, so expiry after removal shows the actor held the last
    // strong reference.
    helmet.reset();
    ASSERT_TRUE(actor->remove_component(*removed.lock()));
    EXPECT_TRUE(removed.expired());
    auto stranger = world.spawn_actor({.label = "Other"})->add_component<SceneComponent>("Root");
    // Removing a component owned by another actor fails, and the count stays at 2.
    EXPECT_FALSE(actor->remove_component(*stranger)) << "not its component";
    EXPECT_EQ(actor->components().size(), 2u);
}

// A component's mesh is the registry's: deleting the asset leaves the
// component showing nothing.
TEST(SkeletalMeshComponent, HoldsItsMeshWeaklyAndStartsAtTheReferencePose) {
    host::assets::AssetRegistry registry;
    World world;
    auto body = world.spawn_actor({.label = "Hero"})->add_component<SkeletalMeshComponent>("Body");
    {
        // The inner scope ends the test's own strong reference, leaving the registry as the mesh's
        // only owner.
        auto mesh = std::dynamic_pointer_cast<host::assets::SkeletalMesh>(registry.add(make_mesh("SKM_Hero", 3)));
        ASSERT_NE(mesh, nullptr);
        body->set_skeletal_mesh(mesh);
    }
    ASSERT_NE(body->skeletal_mesh(), nullptr);
    EXPECT_EQ(body->skeletal_mesh()->object_path(), "/Game/Test/SKM_Hero.SKM_Hero");
    ASSERT_EQ(body->pose().size(), 3u);
    // Bone 2 of a `make_mesh` skeleton has reference Z = 20.
    EXPECT_EQ(body->pose()[2].translation, (host::Vector3{0, 0, 20}));

    ASSERT_TRUE(registry.remove("/Game/Test/SKM_Hero.SKM_Hero"));
    EXPECT_EQ(body->skeletal_mesh(), nullptr);
    EXPECT_EQ(body->skeleton(), nullptr);
    // Once the mesh is gone, updating the pose leaves it empty, not stale.
    body->update_pose();
    EXPECT_TRUE(body->pose().empty());
}

// An anim instance class of the tests' own: numbered in the order they are
// made, it moves every bone to x = 5.
struct Shifting : AnimInstance {
    // `serial` records which construction this is, so tests can tell a kept instance from a new
    // one.
    explicit Shifting(int number) : serial(number) {}
    std::string class_name() const override { return "Shifting"; }
    void update(const SkeletalMeshComponent&, std::vector<host::Transform>& pose) override {
        for (auto& transform : pose) transform.translation.x = 5;
    }
    int serial;
};

TEST(SkeletalMeshComponent, KeepsAFittingPoseWhenTheMeshChangesWithoutReinitialising) {
    World world;
    // This factory gives every instance serial 1; only the pose values matter here.
    world.anim_instance_classes.register_class("Shifting", [] { return std::make_unique<Shifting>(1); });
    auto body = world.spawn_actor({.label = "Hero"})->add_component<SkeletalMeshComponent>("Body");
    auto first = make_mesh("SKM_First", 2);
    auto same_bone_count = make_mesh("SKM_Second", 2);
    auto other_bone_count = make_mesh("SKM_Third", 4);
    body->set_skeletal_mesh(first);
    body->set_anim_instance_class("Shifting");
    body->update_pose();
    ASSERT_EQ(body->pose()[1].translation.x, 5);

    // The second argument says whether to reinitialise. With false and an equal bone count, the
    // shifted x = 5 pose survives. With true, the pose falls back to the reference, where x is 0
    // because `make_mesh` only sets Z.
    body->set_skeletal_mesh(same_bone_count, false);
    EXPECT_EQ(body->pose()[1].translation.x, 5) << "kept";
    body->set_skeletal_mesh(same_bone_count, true);
    EXPECT_EQ(body->pose()[1].translation.x, 0) << "back to the reference pose";
    // The pose is shifted again before the switch, so the zero below shows the reset is caused by
    // the bone-count change.
    body->update_pose();
    body->set_skeletal_mesh(other_bone_count, false);
    EXPECT_EQ(body->pose().size(), 4u);
    EXPECT_EQ(body->pose()[1].translation.x, 0) << "a pose of another bone count cannot be kept";
    body->set_skeletal_mesh(nullptr);
    EXPECT_TRUE(body->pose().empty());
}

class AnimInstanceLifetime : public ::testing::Test {
protected:
    void SetUp() override {
        // The factory counts constructions in `made` and numbers instances from 1. Capturing
        // `this` is fine because the lambda lives in `world`, a member of the same fixture.
        world.anim_instance_classes.register_class("Shifting", [this] { return std::make_unique<Shifting>(++made); });
        body = world.spawn_actor({.label = "Hero"})->add_component<SkeletalMeshComponent>("Body");
    }
    // Returns 0 when there is no instance or it is not a `Shifting`.
    int serial() const {
        auto* instance = dynamic_cast<Shifting*>(body->anim_instance());
        return instance == nullptr ? 0 : instance->serial;
    }

    World world;
    int made = 0;
    std::shared_ptr<SkeletalMeshComponent> body;
};

TEST_F(AnimInstanceLifetime, TheClassMakesAnInstanceInAnimationBlueprintModeOnly) {
    EXPECT_EQ(body->animation_mode(), AnimationMode::AnimationBlueprint);
    EXPECT_EQ(body->anim_instance(), nullptr);
    body->set_anim_instance_class("Shifting");
    // Setting the class in animation blueprint mode builds the first instance at once.
    EXPECT_EQ(serial(), 1);
    body->set_anim_instance_class("Shifting");
    EXPECT_EQ(serial(), 1) << "the same class keeps its instance";

    // Leaving blueprint mode drops the instance but keeps the class name, and reselecting the
    // class there makes none; `made` stays 1.
    body->set_animation_mode(AnimationMode::AnimationSingleNode);
    EXPECT_EQ(body->anim_instance(), nullptr);
    EXPECT_EQ(body->anim_instance_class(), "Shifting");
    body->set_anim_instance_class({});
    body->set_anim_instance_class("Shifting");
    EXPECT_EQ(body->anim_instance(), nullptr) << "no instance outside animation blueprint mode";
    EXPECT_EQ(made, 1);

    // Returning to blueprint mode without reinitialising builds instance 2, repeating that keeps
    // it, and a default (reinitialising) call replaces it with 3.
    body->set_animation_mode(AnimationMode::AnimationBlueprint, false);
    EXPECT_EQ(serial(), 2) << "a change of mode makes one";
    body->set_animation_mode(AnimationMode::AnimationBlueprint, false);
    EXPECT_EQ(serial(), 2);
    body->set_animation_mode(AnimationMode::AnimationBlueprint);
    EXPECT_EQ(serial(), 3) << "re-initialising makes a new one";

    // An unregistered class leaves no instance but is still stored as the component's class.
    body->set_anim_instance_class("NoSuchClass");
    EXPECT_EQ(body->anim_instance(), nullptr);
    EXPECT_EQ(body->anim_instance_class(), "NoSuchClass");
}

TEST_F(AnimInstanceLifetime, AComponentOutsideAnyWorldGetsNoInstance) {
    // This component is built directly and never added to an actor, so it belongs to no world; the
    // factory is never called.
    SkeletalMeshComponent loose("Loose");
    loose.set_anim_instance_class("Shifting");
    EXPECT_EQ(loose.anim_instance(), nullptr);
    EXPECT_EQ(made, 0);
}

TEST(AnimInstanceClasses, AClassIsAChildOfItselfAndOfEachRegisteredAncestor) {
    host::world::AnimInstanceClasses classes;
    const auto none = [] { return std::unique_ptr<host::world::AnimInstance>(); };
    classes.register_class("Base", none);
    classes.register_class("Middle", none, "Base");
    classes.register_class("Leaf", none, "Middle");
    classes.register_class("Orphan", none, "Unregistered");
    classes.register_class("LoopA", none, "LoopB");
    classes.register_class("LoopB", none, "LoopA");
    struct Case {
        const char* name;
        const char* base;
        bool expected;
    };
    // Ancestry is followed through each class's registered parent. A class counts as its own
    // child, and a named but unregistered parent still matches. Unknown or empty names never
    // match, and the LoopA/LoopB cycle still answers, returning false for `Base`.
    const Case cases[] = {
        {"Base", "Base", true},     {"Leaf", "Base", true},    {"Leaf", "Middle", true},
        {"Middle", "Leaf", false},  {"Orphan", "Base", false}, {"Orphan", "Unregistered", true},
        {"Unknown", "Base", false}, {"", "Base", false},       {"Base", "", false},
        {"LoopA", "Base", false},   {"LoopA", "LoopB", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classes.is_child_of(c.name, c.base), c.expected) << c.name << " of " << c.base;
    classes.unregister_class("Middle");
    // Unregistering `Middle` removes the link from `Leaf` up to `Base`.
    EXPECT_FALSE(classes.is_child_of("Leaf", "Base")) << "the chain breaks where a class went";
}

TEST(LevelSelection, KeepsSelectionOrderWithoutDuplicates) {
    World world;
    auto a = world.spawn_actor({.label = "A"});
    auto b = world.spawn_actor({.label = "B"});
    auto c = world.spawn_actor({.label = "C"});
    world.select_actor(*c);
    world.select_actor(*a);
    // Reselecting `c` keeps its first position, so the order stays c, a.
    world.select_actor(*c);
    EXPECT_EQ(world.selected_actors(), (std::vector<std::shared_ptr<host::world::Actor>>{c, a}));
    EXPECT_TRUE(world.is_selected(*a));
    EXPECT_FALSE(world.is_selected(*b));

    // Passing false deselects, and a later selection is appended at the end.
    world.select_actor(*c, false);
    world.select_actor(*b);
    EXPECT_EQ(world.selected_actors(), (std::vector<std::shared_ptr<host::world::Actor>>{a, b}));

    World other;
    auto stranger = other.spawn_actor({.label = "S"});
    // An actor spawned in another world is ignored by this world's selection.
    world.select_actor(*stranger);
    EXPECT_FALSE(world.is_selected(*stranger)) << "an actor of another world";

    world.select_none();
    EXPECT_TRUE(world.selected_actors().empty());
}

}  // namespace
