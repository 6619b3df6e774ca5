/*
 * Checks the engine's rotation and relative-transform maths, then drives the editor's level
 * viewport through `viewport` console commands and compares their replies and the viewport's
 * fields. Each fixture builds a fresh `host::Editor`, and `viewport` is bound to that editor's
 * world. The console tests go in order: moving, turning, resizing, changing the field of view and
 * switching projection each add one redraw request. Orbit mode aims the camera from its location
 * at a point. Locking views through an actor's camera component, or its root when it has none, and
 * the lock lapses once the actor is destroyed.
 */
#include "Host/Editor/Editor.h"
#include "Host/World/Viewport.h"
#include "Support/ConsoleOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

using host::Quat;
using host::Rotator;
using host::Transform;
using host::Vector3;
using host::world::CameraComponent;

// Compares each axis within 1e-9, and tags every failure with `what` so the failing case in a
// table loop can be told apart.
void expect_near(const Vector3& actual, const Vector3& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-9) << what;
}

// The direction the transform's local +X axis points in world space.
Vector3 forward(const Transform& transform) { return host::rotate(transform.rotation, {1, 0, 0}); }

TEST(EditorRotations, PitchLooksUpYawTurnsTowardsYRollTiltsUpTowardsY) {
    struct Case {
        Rotator rotation;
        Vector3 forward;
        Vector3 up;
    };
    // Pitch 90 lifts forward to +Z and tips up back to -X. Yaw 90 swings forward to +Y. Roll 90
    // tips up to +Y. In the last case, roll first puts up at +Y, then yaw 90 carries +Y to -X.
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}},  {{90, 0, 0}, {0, 0, 1}, {-1, 0, 0}},  {{0, 90, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 0, 90}, {1, 0, 0}, {0, 1, 0}}, {{0, 90, 90}, {0, 1, 0}, {-1, 0, 0}},  // roll first, then yaw
    };
    for (const auto& c : cases) {
        const Quat q = c.rotation.quaternion();
        expect_near(host::rotate(q, {1, 0, 0}), c.forward, "forward");
        expect_near(host::rotate(q, {0, 0, 1}), c.up, "up");
    }
}

TEST(EditorTransforms, RelativeToExpressesAWorldTransformInAnotherOnesFrame) {
    const Transform parent{{100, 0, 0}, Rotator{0, 90, 0}.quaternion(), {2, 2, 2}};
    const Transform child{{100, 40, 10}, Rotator{0, 90, 0}.quaternion(), {2, 2, 2}};
    // The parent is yawed 90 degrees, so world +Y is its local +X. The child's world offset (0,
    // 40, 10) divided by scale 2 gives (20, 0, 5). Equal rotations give identity, and equal scales
    // give 1.
    const Transform relative = host::relative_to(child, parent);
    expect_near(relative.translation, {20, 0, 5}, "40 cm ahead of a parent facing +Y, at scale 2");
    EXPECT_NEAR(relative.rotation.w, 1.0, 1e-12);
    expect_near(relative.scale, {1, 1, 1}, "scale");
    // Mapping the relative translation back through the parent must land on the child's world
    // position.
    expect_near(parent.transform_position(relative.translation), child.translation, "back again");
}

class ViewportTest : public testing::Test {
protected:
    // `editor` must be declared before `viewport`, because members are initialised in declaration
    // order and the reference binds into the editor's world.
    host::Editor editor{{.project_dir = {}, .commandlet = false, .echo_log = false}};
    host::world::LevelViewport& viewport = editor.world.level_viewport;
};

TEST_F(ViewportTest, ConsoleMovesTurnsResizesAndSwitchesTheViewAndSaysSo) {
    // A fresh viewport reports perspective, 1280x720, fov 90 and rotation (-10, 0, 0); the reply
    // after each command shows the whole state.
    EXPECT_EQ(test::console_output("viewport move 10 -20 30.5"),
              "Viewport: perspective, 1280x720, fov 90\n  camera at (10, -20, 30.5), rotation (-10, 0, 0)\n"
              "  not locked\n");
    test::console_output("viewport rotate -15 45 0");
    EXPECT_EQ(viewport.rotation, (Rotator{-15, 45, 0}));
    // A zero height is accepted, while a negative size is rejected as a usage error below.
    test::console_output("viewport size 800 0");
    EXPECT_EQ(viewport.height, 0);
    test::console_output("viewport fov 60");
    EXPECT_EQ(viewport.field_of_view, 60.0);
    EXPECT_EQ(test::console_output("viewport ortho on").substr(0, 23), "Viewport: orthographic,");
    EXPECT_FALSE(viewport.perspective);
    test::console_output("viewport ortho off");
    EXPECT_TRUE(viewport.perspective);
    // Six commands changed something (move, rotate, size, fov, ortho on, ortho off), so the count
    // is 6.
    EXPECT_EQ(viewport.redraw_requests(), 6u) << "every change asks for a redraw";

    // These cover too few numbers, a non-number, a negative size, a zero fov, a bad on/off word
    // and an unknown subcommand.
    for (const char* bad : {"viewport move 1 2", "viewport move 1 2 x", "viewport size -1 5", "viewport fov 0",
                            "viewport ortho maybe", "viewport spin"}) {
        EXPECT_EQ(test::console_output(bad).substr(0, 15), "Usage: viewport") << bad;
    }
    EXPECT_EQ(viewport.location, (Vector3{10, -20, 30.5})) << "a usage error changes nothing";
}

TEST_F(ViewportTest, AnOrbitCameraSitsAtItsLocationLookingAtItsPoint) {
    test::console_output("viewport move 0 0 0");
    test::console_output("viewport orbit 100 100 141.4213562373095");
    ASSERT_TRUE(viewport.orbit);
    const Transform camera = viewport.view_transform();
    // The point lies 200 away: sqrt(100² + 100² + 141.42²). Its unit direction is therefore (0.5,
    // 0.5, 0.7071), and `third` holds the 0.5.
    const double third = 1.0 / std::sqrt(2.0) / std::sqrt(2.0);
    expect_near(forward(camera), {third, third, 1.0 / std::sqrt(2.0)}, "towards the point");
    // Right is perpendicular to the horizontal heading (1, 1, 0) and has no Z, which shows the
    // look-at adds no roll.
    expect_near(host::rotate(camera.rotation, {0, 1, 0}), {-1 / std::sqrt(2.0), 1 / std::sqrt(2.0), 0},
                "no roll: right stays level");
    test::console_output("viewport orbit off");
    EXPECT_FALSE(viewport.orbit);
}

TEST_F(ViewportTest, ALockedViewLooksThroughTheActorsCameraOrItsRoot) {
    auto camera_actor = editor.world.spawn_actor({.label = "Cam"});
    auto root = camera_actor->add_component<host::world::SceneComponent>("Root");
    root->world_transform.translation = {1, 2, 3};
    EXPECT_EQ(test::console_output("viewport lock Cam").find("  locked to Cam\n") != std::string::npos, true);
    // With no camera component, the lock views through the root component's world transform.
    EXPECT_EQ(viewport.view_transform().translation, (Vector3{1, 2, 3})) << "no camera: the root";

    auto lens = camera_actor->add_component<CameraComponent>("Camera");
    lens->field_of_view = 35;
    lens->world_transform.translation = {5, 6, 7};
    // Adding a camera component later switches the view to it without relocking, and the status
    // line reports its fov.
    EXPECT_NE(test::console_output("viewport").find("locked to Cam (camera fov 35)"), std::string::npos);
    EXPECT_EQ(viewport.view_component(), lens);
    EXPECT_EQ(viewport.view_transform().translation, (Vector3{5, 6, 7}));

    EXPECT_EQ(test::console_output("viewport lock Nobody").substr(0, 24), "No actor is labelled Nob");
    EXPECT_EQ(viewport.locked_actor(), camera_actor) << "an unknown label keeps the lock";
    // Every strong handle the test owns is dropped before the check, so the null result shows the
    // lock does not keep the actor alive.
    editor.world.destroy_actor(*camera_actor);
    camera_actor.reset();
    root.reset();
    lens.reset();
    EXPECT_EQ(viewport.locked_actor(), nullptr) << "a destroyed actor releases the view";
    test::console_output("viewport unlock");
    EXPECT_NE(test::console_output("viewport").find("not locked"), std::string::npos);
}

}  // namespace
