// Level files: what is saved comes back, bad files are refused whole, and a
// new project opens on its mannequin.
#include "Support/TempDir.h"

#include "Host/Assets/AssetRegistry.h"
#include "Host/Assets/Mesh.h"
#include "Host/Core/Files.h"
#include "Host/Core/Log.h"
#include "Host/Editor/DefaultProject.h"
#include "Host/Editor/Editor.h"
#include "Host/World/Level.h"

#include <gtest/gtest.h>

namespace {

using host::assets::SkeletalMesh;
using host::world::SkeletalMeshComponent;
using host::world::World;

// Registers a skeletal mesh under /Game/Level/<name> and returns that same object, so tests can
// compare pointers after a load.
std::shared_ptr<SkeletalMesh> add_mesh(host::assets::AssetRegistry& registry, const std::string& name) {
    auto mesh = std::make_shared<SkeletalMesh>("/Game/Level/" + name, name);
    registry.add(mesh);
    return mesh;
}

// Returns nullptr when the actor is missing, when it has no component with that name, or when the
// component is not a SkeletalMeshComponent.
std::shared_ptr<SkeletalMeshComponent> component_of(const World& world, const std::string& label,
                                                    const std::string& name) {
    const auto actor = world.find_actor_by_label(label);
    return actor ? std::dynamic_pointer_cast<SkeletalMeshComponent>(actor->find_component(name)) : nullptr;
}

// Checks that only editor-world placed actors are saved and loaded, with mesh and leader-pose
// links restored.
TEST(Level, PlacedActorsComeBackWithTheirMeshesAndLeaders) {
    test::TempDir dir;
    host::assets::AssetRegistry registry;
    const auto body = add_mesh(registry, "Body");
    const auto hat = add_mesh(registry, "Hat");
    World saved;
    const auto hero = saved.spawn_actor({.label = "Hero"});
    const auto body_component = hero->add_component<SkeletalMeshComponent>("Body");
    body_component->set_skeletal_mesh(body);
    const auto hat_component = hero->add_component<SkeletalMeshComponent>("Hat");
    hat_component->set_skeletal_mesh(hat);
    // The leader link points at another component of the same actor, and loading must restore it
    // as a link to the loaded Body.
    hat_component->leader_pose_component = body_component;
    saved.spawn_actor({.label = "Empty"})->add_component<SkeletalMeshComponent>("Nothing");
    // The Play-in-Editor actor and the template actor are saved alongside the others, but only the
    // two editor-world placed actors come back.
    saved.spawn_actor({.label = "Playing", .world_kind = host::world::WorldKind::PlayInEditor});
    saved.spawn_actor({.label = "Archetype", .is_template = true});
    // A /Game/... package maps to a path under the content directory with the .hlevel extension:
    // /Game/Maps/Test becomes dir/Maps/Test.hlevel.
    const auto file = host::world::level_file(dir.path(), "/Game/Maps/Test");
    EXPECT_EQ(file, dir / "Maps/Test.hlevel");
    ASSERT_TRUE(host::world::save_level(saved, file));

    World loaded;
    std::string error;
    ASSERT_TRUE(host::world::load_level(loaded, file, registry, error)) << error;
    ASSERT_EQ(loaded.actors().size(), 2u) << "only the editor world's placed actors";
    EXPECT_EQ(loaded.actors()[0]->label(), "Hero");
    EXPECT_EQ(loaded.actors()[1]->label(), "Empty");
    // Pointer equality shows that loading resolves a mesh through the registry instead of creating
    // a new mesh object.
    EXPECT_EQ(component_of(loaded, "Hero", "Body")->skeletal_mesh(), body) << "the project's own object";
    EXPECT_EQ(component_of(loaded, "Hero", "Hat")->skeletal_mesh(), hat);
    EXPECT_EQ(component_of(loaded, "Hero", "Hat")->leader_pose_component.lock(), component_of(loaded, "Hero", "Body"));
    ASSERT_NE(component_of(loaded, "Empty", "Nothing"), nullptr);
    // A component saved without a mesh still loads, with a null mesh.
    EXPECT_EQ(component_of(loaded, "Empty", "Nothing")->skeletal_mesh(), nullptr);
}

// Everything the level holds comes back as written: each component's class,
// transform, attach parent and instance flag, a skeletal mesh component's
// animation setup, a camera's field of view.
TEST(Level, EveryComponentComesBackWithItsTransformParentAndAnimationSetup) {
    test::TempDir dir;
    host::assets::AssetRegistry registry;
    const auto body = add_mesh(registry, "Body");
    World saved;
    const auto hero = saved.spawn_actor({.label = "Hero"});
    const auto root = hero->add_component<host::world::SceneComponent>("Root");
    root->world_transform.translation = {100.5, -2, 3};
    // The rotation is a unit quaternion, since 0.6² + 0.8² = 1. The exact comparisons below
    // require these values to round-trip unchanged.
    root->world_transform.rotation = {0, 0, 0.6, 0.8};
    root->world_transform.scale = {2, 2, 2};
    const auto body_component = hero->add_component<SkeletalMeshComponent>("Body");
    body_component->set_skeletal_mesh(body);
    // Attach parents form a chain, Root then Body then Gear, which loading must rebuild between
    // the loaded components.
    body_component->attach_parent = root;
    body_component->set_animation_mode(host::world::AnimationMode::AnimationCustomMode);
    body_component->set_anim_instance_class("SomeAnimBlueprint");
    body_component->update_animation_in_editor = true;
    const auto gear = hero->add_component<SkeletalMeshComponent>("Gear");
    gear->leader_pose_component = body_component;
    gear->attach_parent = body_component;
    gear->is_instance_component = true;
    const auto camera = saved.spawn_actor({.label = "Shot"})->add_component<host::world::CameraComponent>("Lens");
    camera->field_of_view = 35;
    const auto file = dir / "Whole.hlevel";
    ASSERT_TRUE(host::world::save_level(saved, file));

    World loaded;
    std::string error;
    ASSERT_TRUE(host::world::load_level(loaded, file, registry, error)) << error;
    const auto loaded_hero = loaded.find_actor_by_label("Hero");
    ASSERT_NE(loaded_hero, nullptr);
    // Components come back in the order they were added, so index 0 is Root.
    ASSERT_EQ(loaded_hero->components().size(), 3u);
    const auto loaded_root = loaded_hero->components()[0];
    EXPECT_EQ(loaded_root->class_name(), "SceneComponent");
    EXPECT_EQ(loaded_root->world_transform.translation, root->world_transform.translation);
    EXPECT_EQ(loaded_root->world_transform.rotation.z, 0.6);
    EXPECT_EQ(loaded_root->world_transform.rotation.w, 0.8);
    EXPECT_EQ(loaded_root->world_transform.scale, root->world_transform.scale);
    const auto loaded_body = component_of(loaded, "Hero", "Body");
    ASSERT_NE(loaded_body, nullptr);
    EXPECT_EQ(loaded_body->attach_parent.lock(), loaded_root);
    EXPECT_EQ(loaded_body->animation_mode(), host::world::AnimationMode::AnimationCustomMode);
    EXPECT_EQ(loaded_body->anim_instance_class(), "SomeAnimBlueprint");
    EXPECT_TRUE(loaded_body->update_animation_in_editor);
    EXPECT_FALSE(loaded_body->is_instance_component);
    const auto loaded_gear = component_of(loaded, "Hero", "Gear");
    ASSERT_NE(loaded_gear, nullptr);
    EXPECT_EQ(loaded_gear->leader_pose_component.lock(), loaded_body);
    EXPECT_EQ(loaded_gear->attach_parent.lock(), loaded_body);
    EXPECT_TRUE(loaded_gear->is_instance_component);
    const auto shot = loaded.find_actor_by_label("Shot");
    ASSERT_NE(shot, nullptr);
    // Looks up the camera by position and dynamic_cast, since component_of only returns skeletal
    // mesh components.
    const auto* lens = dynamic_cast<const host::world::CameraComponent*>(shot->components().at(0).get());
    ASSERT_NE(lens, nullptr);
    EXPECT_EQ(lens->field_of_view, 35);

    // Written again, the level reads the same.
    EXPECT_EQ(host::world::level_text(loaded), host::world::level_text(saved));
}

// Checks that a file with gaps still loads, with each gap logged under LogLoad and the rest kept.
TEST(Level, AMeshTheProjectLacksOrAnUnlabelledActorIsLoggedAndLeftOut) {
    test::TempDir dir;
    const auto file = dir / "Gaps.hlevel";
    // The second entry has no label and the third is not an object, so each is skipped with the
    // same "without a label" message. The Hero's mesh is not in the empty registry.
    ASSERT_TRUE(host::write_file_atomic(file, std::string_view(R"({"Actors": [
        {"Label": "Hero", "SkeletalMeshes": [{"Name": "Body", "Mesh": "/Game/Gone/SKM_Gone.SKM_Gone"}]},
        {"SkeletalMeshes": []},
        7
    ]})")));
    host::assets::AssetRegistry registry;
    host::LogCapture log;
    World world;
    std::string error;
    ASSERT_TRUE(host::world::load_level(world, file, registry, error)) << error;
    // Only Hero remains. Its Body component is kept, but with a null mesh.
    ASSERT_EQ(world.actors().size(), 1u);
    ASSERT_NE(component_of(world, "Hero", "Body"), nullptr);
    EXPECT_EQ(component_of(world, "Hero", "Body")->skeletal_mesh(), nullptr);
    EXPECT_EQ(log.texts("LogLoad"), (std::vector<std::string>{
                                        "An actor without a label in " + file.string() + " was skipped",
                                        "An actor without a label in " + file.string() + " was skipped",
                                        "Body of Hero in " + file.string() +
                                            " shows /Game/Gone/SKM_Gone.SKM_Gone, which the project does not have",
                                    }));
}

struct BadLevelCase {
    const char* name;
    // A null text means the case writes no file, to test a missing file.
    const char* text;  // nullptr: no file at all
};

TEST(Level, AFileThatIsNotALevelIsRefusedAndTheWorldIsLeftAsItWas) {
    const BadLevelCase cases[] = {
        {"missing file", nullptr},
        {"not JSON", "{\"Actors\": ["},
        {"not an object", "[{\"Label\": \"Hero\"}]"},
        {"no actors", "{\"Label\": \"Hero\"}"},
        {"actors not a list", "{\"Actors\": {\"Label\": \"Hero\"}}"},
        {"a transform of two numbers",
         "{\"Actors\": [{\"Label\": \"Hero\", \"Components\": [{\"Name\": \"Root\", "
         "\"Transform\": {\"Translation\": [1, 2]}}]}]}"},
        {"an animation mode out of range",
         "{\"Actors\": [{\"Label\": \"Hero\", \"Components\": [{\"Name\": \"Body\", \"AnimationMode\": 7}]}]}"},
        {"a flag as text",
         "{\"Actors\": [{\"Label\": \"Hero\", \"Components\": [{\"Name\": \"Body\", \"UpdateInEditor\": \"yes\"}]}]}"},
    };
    // Each case gets its own directory and a world already holding "Before". A refused load must
    // name the file in error and leave that actor in place.
    for (const BadLevelCase& bad : cases) {
        SCOPED_TRACE(bad.name);
        test::TempDir dir;
        const auto file = dir / "Bad.hlevel";
        if (bad.text != nullptr) {
            ASSERT_TRUE(host::write_file_atomic(file, std::string_view(bad.text)));
        }
        World world;
        world.spawn_actor({.label = "Before"});
        std::string error;
        // Passes an empty registry, since these files must fail before any mesh lookup matters.
        EXPECT_FALSE(host::world::load_level(world, file, {}, error));
        EXPECT_NE(error.find(file.string()), std::string::npos) << error;
        EXPECT_EQ(world.actors().size(), 1u);
    }
    // Packages outside /Game have no level file, so an empty path is returned.
    EXPECT_TRUE(host::world::level_file("/p/Content", "/Engine/Maps/Outside").empty());
}

// Checks that a new project opens on the default level with the mannequin, and that the level is
// still there on reopening.
TEST(Level, ANewProjectOpensOnTheMannequinStandingInItsLevel) {
    test::TempDir dir;
    {
        host::Editor editor{{.project_dir = dir.path(), .echo_log = false}};
        std::string error;
        ASSERT_TRUE(editor.open_project(error)) << error;
        const auto manny = component_of(editor.world, "Manny", "SkeletalMeshComponent0");
        ASSERT_NE(manny, nullptr);
        const auto mesh = manny->skeletal_mesh();
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->object_path(), std::string(host::kDefaultCharacterPackage) + ".SKM_Manny");
        EXPECT_EQ(mesh, editor.asset_registry.find(mesh->object_path()));
        ASSERT_NE(mesh->skeleton, nullptr);
        EXPECT_EQ(mesh->skeleton->object_path(), "/Game/Characters/Mannequins/Rigs/SK_Mannequin.SK_Mannequin");
        // A cube at each bone but the root, each vertex wholly on its bone.
        const auto& section = mesh->mesh.sections.at(0);
        // One cube is built per bone except the root, with 8 vertices and 12 triangles each: with
        // N bones, 8 × (N − 1) positions and 12 × (N − 1) triangles.
        EXPECT_EQ(section.positions.size(), 8 * (mesh->skeleton->bones.size() - 1));
        EXPECT_EQ(section.skin.size(), section.positions.size());
        EXPECT_EQ(mesh->mesh.triangle_count(), 12 * (mesh->skeleton->bones.size() - 1));
        for (const auto& influence : section.skin) {
            // Bone index 0 is the root and has no cube, so every vertex's first influence lies
            // between 1 and the bone count minus 1, with full weight.
            EXPECT_GT(influence.bones[0], 0);
            EXPECT_LT(influence.bones[0], static_cast<int>(mesh->skeleton->bones.size()));
            EXPECT_EQ(influence.weights[0], 1.0);
        }
        // Head above feet: the cubes follow the bone chains.
        EXPECT_GT(mesh->imported_bounds.box_extent.z, 80.0);
    }
    // Opened again, the project keeps its level.
    host::Editor reopened{{.project_dir = dir.path(), .echo_log = false}};
    std::string error;
    ASSERT_TRUE(reopened.open_project(error)) << error;
    ASSERT_NE(component_of(reopened.world, "Manny", "SkeletalMeshComponent0"), nullptr);
    EXPECT_NE(component_of(reopened.world, "Manny", "SkeletalMeshComponent0")->skeletal_mesh(), nullptr);
}

TEST(Level, AStartupLevelThatCannotBeOpenedLeavesAnEmptyLevelAndAWarning) {
    test::TempDir dir;
    // Writes a project descriptor whose startup level has no file, so opening falls back to an
    // empty world.
    ASSERT_TRUE(host::Project::write_descriptor(dir.path(), "Broken", {}, "/Game/Maps/Missing"));
    host::LogCapture log;
    host::Editor editor{{.project_dir = dir.path(), .echo_log = false}};
    std::string error;
    // Opening the project still succeeds. The failure is reported only as the first LogInit line,
    // which names the file under Content.
    ASSERT_TRUE(editor.open_project(error)) << error;
    EXPECT_TRUE(editor.world.actors().empty());
    EXPECT_EQ(log.texts("LogInit").at(0), "The startup level /Game/Maps/Missing was not opened: cannot read " +
                                              (dir / "Content/Maps/Missing.hlevel").string());
}

}  // namespace
