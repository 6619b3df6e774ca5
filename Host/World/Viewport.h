#pragma once
// The level editor's viewport: the camera the user looks through (perspective
// or orthographic, free or orbiting a point, or locked to an actor), its field
// of view and its size in pixels; and the camera component an actor can be
// seen through.
#include "Host/Core/Console.h"
#include "Host/Core/Math.h"
#include "Host/World/Components.h"

#include <cstdint>
#include <memory>

namespace host::world {

class Actor;
class World;

class CameraComponent : public SceneComponent {
public:
    using SceneComponent::SceneComponent;
    std::string class_name() const override { return "CameraComponent"; }

    double field_of_view = 90.0;  // horizontal, degrees
};

class LevelViewport {
public:
    bool perspective = true;
    Vector3 location{-300.0, 0.0, 150.0};
    Rotator rotation{-10.0, 0.0, 0.0};
    // With the orbit camera the view circles look_at: it sits at location
    // and looks at look_at.
    bool orbit = false;
    Vector3 look_at;
    double field_of_view = 90.0;  // horizontal, degrees
    int width = 1280;
    int height = 720;

    // The actor the view is locked to (piloted), or none.
    std::shared_ptr<Actor> locked_actor() const { return locked_actor_.lock(); }
    void lock_to(const std::shared_ptr<Actor>& actor) { locked_actor_ = actor; }
    void unlock() { locked_actor_.reset(); }
    // The component a locked view looks through: the actor's first camera
    // component, else its root component; nullptr when not locked.
    std::shared_ptr<SceneComponent> view_component() const;

    // Where the view is and where it looks: the locked actor's view
    // component, else the free camera (location and rotation).
    Transform view_transform() const;
    // The orbit camera's own transform: at location, looking at look_at
    // (no roll).
    Transform orbit_camera_transform() const;

    // Asks for the view to be drawn again (the editor redraws on its next frame).
    void invalidate() { ++redraw_requests_; }
    std::uint64_t redraw_requests() const { return redraw_requests_; }

private:
    std::weak_ptr<Actor> locked_actor_;
    std::uint64_t redraw_requests_ = 0;
};

// "viewport" and its subcommands: show the camera, size and lock; move,
// rotate, size, ortho on|off, orbit X Y Z|off, lock LABEL, unlock.
void register_viewport_commands(ConsoleManager& console, World& world);

}  // namespace host::world
