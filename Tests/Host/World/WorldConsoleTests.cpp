/*
 * Runs the world-facing console commands `actors`, `select`, `browser`, `editors` and `pose`
 * against a fresh editor's world, and compares their exact text. The lines show the formats a
 * maintainer must keep. Actor lines give label, world kind, name and flags. Component lines give
 * the mesh object path, animation mode, class and leader. Content-browser and asset-editor state
 * are printed after every change, and usage or "No actor is labelled" lines appear on bad input.
 */
#include "Host/Editor/Editor.h"
#include "Host/World/World.h"
#include "Support/ConsoleOutput.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using host::world::AnimationMode;
using host::world::SkeletalMeshComponent;
using host::world::WorldKind;

class WorldConsole : public ::testing::Test {
protected:
    host::Editor editor{{.project_dir = {}, .commandlet = false, .echo_log = false}};
    // `host::world::world()` is expected to return the editor's own world; the first test pins
    // that down.
    host::world::World& world = host::world::world();
};

TEST_F(WorldConsole, TheEditorsWorldIsTheCurrentOne) { EXPECT_EQ(&world, &editor.world); }

TEST_F(WorldConsole, ActorsListsEachActorWithItsSkeletalMeshComponents) {
    auto mesh = std::make_shared<host::assets::SkeletalMesh>("/Game/Chars/SKM_Hero", "SKM_Hero");
    auto hero = world.spawn_actor({.label = "Hero", .name_base = "SkeletalMeshActor"});
    auto body = hero->add_component<SkeletalMeshComponent>("Body");
    body->set_skeletal_mesh(mesh);
    body->set_anim_instance_class("LiveLinkInstance");
    body->update_animation_in_editor = true;
    auto helmet = hero->add_component<SkeletalMeshComponent>("Helmet");
    helmet->leader_pose_component = body;
    helmet->set_animation_mode(AnimationMode::AnimationSingleNode);
    // This actor is named `Actor_1`, not `Actor_0`, because the suffix counter is shared across
    // name bases.
    world.spawn_actor({.label = "Camera", .world_kind = WorldKind::Game, .is_template = true});
    world.select_actor(*hero);

    // A mesh is shown as its object path, package plus "." plus asset name. A component with no
    // mesh reads "none", and one with a leader pose component reads "follows" and the leader's
    // name.
    EXPECT_EQ(test::console_output("actors"),
              "Actors: 2\n"
              "  Hero  [Editor] SkeletalMeshActor_0 selected\n"
              "    Body: mesh /Game/Chars/SKM_Hero.SKM_Hero, AnimationBlueprint LiveLinkInstance, updates in editor\n"
              "    Helmet: mesh none, AnimationSingleNode, follows Body\n"
              "  Camera  [Game] Actor_1 template\n");
}

TEST_F(WorldConsole, SelectReplacesTheLevelSelectionByLabel) {
    auto hero = world.spawn_actor({.label = "Hero"});
    auto villain = world.spawn_actor({.label = "Villain"});
    world.spawn_actor({.label = "Crate"});
    // Unknown labels are reported one per line, but the rest are still selected in the order
    // given, replacing the old selection.
    EXPECT_EQ(test::console_output("select Villain Nobody Hero"),
              "No actor is labelled Nobody\nSelected: Villain Hero\n");
    EXPECT_EQ(world.selected_actors(), (std::vector<std::shared_ptr<host::world::Actor>>{villain, hero}));
    EXPECT_EQ(test::console_output("select"), "Selected: none\n");
    EXPECT_TRUE(world.selected_actors().empty());
}

TEST_F(WorldConsole, BrowserShowsAndChangesTheContentBrowsersSelectionAndFolder) {
    // Syncing to an object path also moves the folder to that object's package folder, here
    // `/Game/Chars`.
    world.content_browser.sync_browser_to_objects({"/Game/Chars/SKM_Hero.SKM_Hero"});
    EXPECT_EQ(test::console_output("browser"),
              "Folder: /Game/Chars\nSelected assets: 1\n  /Game/Chars/SKM_Hero.SKM_Hero\n");
    // `select` replaces the selected assets and leaves the folder alone; `folder` does the
    // reverse.
    EXPECT_EQ(test::console_output("browser select /Game/A.A /Game/B.B"),
              "Folder: /Game/Chars\nSelected assets: 2\n  /Game/A.A\n  /Game/B.B\n");
    EXPECT_EQ(test::console_output("browser folder /Game/Halvern"),
              "Folder: /Game/Halvern\nSelected assets: 2\n  /Game/A.A\n  /Game/B.B\n");
    EXPECT_EQ(world.content_browser.current_path, "/Game/Halvern");
    EXPECT_EQ(world.content_browser.selected_paths, (std::vector<std::string>{"/Game/A.A", "/Game/B.B"}));
    // `folder` without a path is a usage error, and nothing is listed.
    EXPECT_EQ(test::console_output("browser folder"), "Usage: browser [select PATH...|folder PATH]\n");
}

TEST_F(WorldConsole, EditorsShowsOpensAndClosesAssetEditors) {
    world.asset_editors.open_editor_for_asset("/Game/A.A");
    EXPECT_EQ(test::console_output("editors"), "Asset editors open: 1\n  /Game/A.A\n");
    EXPECT_EQ(test::console_output("editors open /Game/B.B"), "Asset editors open: 2\n  /Game/A.A\n  /Game/B.B\n");
    EXPECT_EQ(test::console_output("editors close /Game/A.A"), "Asset editors open: 1\n  /Game/B.B\n");
    // Closing an asset with no editor says so, then still prints the unchanged list.
    EXPECT_EQ(test::console_output("editors close /Game/A.A"),
              "No editor is open for /Game/A.A\nAsset editors open: 1\n  /Game/B.B\n");
    EXPECT_EQ(test::console_output("editors shut"), "Usage: editors [open PATH|close PATH]\n");
}

TEST_F(WorldConsole, PoseNamesWhatItCannotShow) {
    auto hero = world.spawn_actor({.label = "Hero"});
    hero->add_component<SkeletalMeshComponent>("Body");
    world.spawn_actor({.label = "Crate"});
    // A component with no mesh still prints its animation mode, then "no pose".
    EXPECT_EQ(test::console_output("pose Hero"), "Body (AnimationBlueprint)\n  no pose\n");
    EXPECT_EQ(test::console_output("pose Crate"), "Crate has no skeletal mesh component\n");
    EXPECT_EQ(test::console_output("pose Nobody"), "No actor is labelled Nobody\n");
    EXPECT_EQ(test::console_output("pose"), "Usage: pose LABEL\n");
}

}  // namespace
