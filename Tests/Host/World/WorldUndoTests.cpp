/*
 * Tests undo and redo of world and asset edits through the editor's `TransactionBuffer`. Inside a
 * `ScopedTransaction`, `record_modify` must be called before the edits it covers, and
 * `record_added_component` or `record_created` after the object exists. Every record made in one
 * scope undoes and redoes as a single step. Undo restores component settings and asset contents in
 * the same objects, removes created components and assets, and still returns true after the
 * recorded objects are gone.
 */
#include "Host/Assets/AssetUndo.h"
#include "Host/Editor/Editor.h"
#include "Host/World/WorldUndo.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using host::ScopedTransaction;
using host::world::AnimationMode;
using host::world::SkeletalMeshComponent;

class WorldUndo : public ::testing::Test {
protected:
    // Builds a mesh on a shared skeleton, so swapping meshes keeps the same bones.
    static std::shared_ptr<host::assets::SkeletalMesh> mesh_on(const std::shared_ptr<host::assets::Skeleton>& skeleton,
                                                               const std::string& name) {
        auto mesh = std::make_shared<host::assets::SkeletalMesh>("/Game/Chars/" + name, name);
        mesh->skeleton = skeleton;
        return mesh;
    }

    host::Editor editor{{.project_dir = {}, .commandlet = false, .echo_log = false}};
    host::world::World& world = editor.world;
    host::TransactionBuffer& buffer = editor.transaction_buffer;
    std::shared_ptr<host::assets::Skeleton> skeleton = [] {
        auto made = std::make_shared<host::assets::Skeleton>("/Game/Chars/SK_Hero", "SK_Hero");
        // Two bones, `root` and `spine`, whose names the asset test renames and checks.
        made->bones = {{"root", -1, {}}, {"spine", 0, {}}};
        return made;
    }();
};

TEST_F(WorldUndo, AComponentsSettingsComeBackAndRedoReappliesThem) {
    auto body_mesh = mesh_on(skeleton, "SKM_Hero");
    auto other_mesh = mesh_on(skeleton, "SKM_Other");
    auto hero = world.spawn_actor({.label = "Hero"});
    auto body = hero->add_component<SkeletalMeshComponent>("Body");
    body->set_skeletal_mesh(body_mesh);
    auto leader = hero->add_component<SkeletalMeshComponent>("Leader");
    {
        ScopedTransaction transaction(buffer, "Change");
        // Recorded before any edit, so undo returns to this state, including the transform set
        // last.
        host::world::record_modify(buffer, body);
        body->set_skeletal_mesh(other_mesh);
        body->leader_pose_component = leader;
        body->update_animation_in_editor = true;
        body->set_anim_instance_class("LiveLinkInstance");
        body->set_animation_mode(AnimationMode::AnimationSingleNode);
        body->world_transform.translation = {1, 2, 3};
    }
    ASSERT_TRUE(buffer.undo());
    EXPECT_EQ(body->skeletal_mesh(), body_mesh);
    EXPECT_EQ(body->leader_pose_component.lock(), nullptr);
    EXPECT_FALSE(body->update_animation_in_editor);
    // The anim class comes back empty and the mode back to animation blueprint, the state before
    // the transaction.
    EXPECT_EQ(body->anim_instance_class(), "");
    EXPECT_EQ(body->animation_mode(), AnimationMode::AnimationBlueprint);
    EXPECT_EQ(body->world_transform.translation, (host::Vector3{0, 0, 0}));

    ASSERT_TRUE(buffer.redo());
    EXPECT_EQ(body->skeletal_mesh(), other_mesh);
    EXPECT_EQ(body->leader_pose_component.lock(), leader);
    EXPECT_TRUE(body->update_animation_in_editor);
    EXPECT_EQ(body->anim_instance_class(), "LiveLinkInstance");
    EXPECT_EQ(body->animation_mode(), AnimationMode::AnimationSingleNode);
}

TEST_F(WorldUndo, ComponentsAddedInOneTransactionLeaveTogetherAndComeBack) {
    auto hero = world.spawn_actor({.label = "Hero"});
    auto body = hero->add_component<SkeletalMeshComponent>("Body");
    {
        ScopedTransaction transaction(buffer, "Wear Gear");
        for (const char* name : {"Helmet", "Cape"}) {
            auto gear = hero->add_component<SkeletalMeshComponent>(name);
            gear->leader_pose_component = body;
            // Each helmet and cape is recorded after it is added, inside the same scope, so one
            // undo removes both.
            host::world::record_added_component(buffer, *hero, gear);
        }
    }
    ASSERT_EQ(hero->components().size(), 3u);
    std::ostringstream out;
    // The console `undo` command names the undone transaction in its reply.
    ASSERT_TRUE(editor.console_manager.execute("undo", out));
    EXPECT_EQ(out.str(), "Undo: Wear Gear\n");
    ASSERT_EQ(hero->components().size(), 1u);
    EXPECT_EQ(hero->components()[0], body);

    ASSERT_TRUE(buffer.redo());
    ASSERT_EQ(hero->components().size(), 3u);
    // Redo brings the components back owned by the same actor.
    EXPECT_EQ(hero->find_component("Helmet")->owner(), hero);
}

TEST_F(WorldUndo, AnAssetsContentsComeBackAndACreatedAssetLeavesTheRegistry) {
    auto& registry = editor.asset_registry;
    registry.add(skeleton);
    {
        ScopedTransaction transaction(buffer, "Rename bones");
        // The skeleton is recorded before its bone is renamed; the new asset is recorded after it
        // has been added to the registry.
        host::assets::record_modify(buffer, registry, skeleton);
        skeleton->bones[1].name = "chest";
        auto made = registry.add(std::make_shared<host::assets::Skeleton>("/Game/Chars/SK_New", "SK_New"));
        host::assets::record_created(buffer, registry, made);
    }
    ASSERT_TRUE(buffer.undo());
    EXPECT_EQ(skeleton->bones[1].name, "spine");
    EXPECT_EQ(skeleton->object_path(), "/Game/Chars/SK_Hero.SK_Hero");
    // Undo restores the contents in place, so the registry still holds the identical object.
    EXPECT_EQ(registry.find("/Game/Chars/SK_Hero.SK_Hero"), skeleton) << "the same object, its contents restored";
    EXPECT_EQ(registry.find("/Game/Chars/SK_New.SK_New"), nullptr);
    // Undoing marks the restored asset's package as dirty.
    EXPECT_TRUE(registry.is_package_dirty("/Game/Chars/SK_Hero"));

    ASSERT_TRUE(buffer.redo());
    EXPECT_EQ(skeleton->bones[1].name, "chest");
    EXPECT_NE(registry.find("/Game/Chars/SK_New.SK_New"), nullptr);
}

TEST_F(WorldUndo, UndoAfterTheComponentOrActorIsGoneDoesNothingHarmful) {
    auto hero = world.spawn_actor({.label = "Hero"});
    auto body = hero->add_component<SkeletalMeshComponent>("Body");
    {
        ScopedTransaction transaction(buffer, "Change");
        host::world::record_modify(buffer, body);
        body->update_animation_in_editor = true;
        auto gear = hero->add_component<SkeletalMeshComponent>("Helmet");
        host::world::record_added_component(buffer, *hero, gear);
    }
    // The modified component is removed and the actor destroyed, with all test handles dropped,
    // before undoing. Both calls are only expected to succeed without touching the departed
    // objects.
    hero->remove_component(*body);
    body.reset();
    world.destroy_actor(*hero);
    hero.reset();
    EXPECT_TRUE(buffer.undo());
    EXPECT_TRUE(buffer.redo());
}

}  // namespace
