/*
 * Computes the level viewport's view and registers a "viewport" console command that edits it. A
 * subcommand goes through change_viewport, which checks its arguments, writes the viewport's
 * fields and invalidates it. A successful call, or one with no arguments, then prints the state
 * with print_viewport. The view comes from the locked actor's first camera component or its root
 * component, else from an orbit toward look_at, else from the free location and rotation.
 */
#include "Host/World/Viewport.h"

#include "Host/World/World.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <ostream>

namespace host::world {
namespace {

using Args = std::vector<std::string>;

constexpr double kRadiansToDegrees = 180.0 / 3.14159265358979323846;

Transform transform_of(const Vector3& location, const Rotator& rotation) {
    return {location, rotation.quaternion(), {1, 1, 1}};
}

std::optional<double> number_at(const Args& args, std::size_t index) {
    if (index >= args.size()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(args[index].c_str(), &end);
    // Rejects text with no digits, trailing characters ("3x"), infinities and NaN, so "1e999"
    // fails as well as "abc".
    if (end == args[index].c_str() || *end != '\0' || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<Vector3> vector_at(const Args& args, std::size_t first) {
    const auto x = number_at(args, first), y = number_at(args, first + 1), z = number_at(args, first + 2);
    // The size check demands exactly three numbers after the verb, so "move 1 2 3 4" is a usage
    // error.
    if (!x || !y || !z || args.size() != first + 3) return std::nullopt;
    return Vector3{*x, *y, *z};
}

void print_viewport(const LevelViewport& viewport, std::ostream& out) {
    const Transform view = viewport.view_transform();
    out << "Viewport: " << (viewport.perspective ? "perspective" : "orthographic") << ", " << viewport.width << "x"
        << viewport.height << ", fov " << viewport.field_of_view << "\n";
    out << "  camera at (" << view.translation.x << ", " << view.translation.y << ", " << view.translation.z << ")";
    if (viewport.orbit) {
        out << ", orbiting (" << viewport.look_at.x << ", " << viewport.look_at.y << ", " << viewport.look_at.z
            << ")\n";
    } else {
        out << ", rotation (" << viewport.rotation.pitch << ", " << viewport.rotation.yaw << ", "
            << viewport.rotation.roll << ")\n";
    }
    const auto actor = viewport.locked_actor();
    if (actor == nullptr) {
        out << "  not locked\n";
        return;
    }
    out << "  locked to " << actor->label();
    // Only a camera component's field of view is shown; a lock that falls back to the root
    // component prints none.
    if (const auto camera = std::dynamic_pointer_cast<CameraComponent>(viewport.view_component())) {
        out << " (camera fov " << camera->field_of_view << ")";
    }
    out << "\n";
}

bool apply_on_off(const Args& args, bool& flag) {
    // Takes exactly one argument, literally "on" or "off"; anything else leaves flag unchanged.
    if (args.size() != 2 || (args[1] != "on" && args[1] != "off")) return false;
    flag = args[1] == "on";
    return true;
}

// Changes the viewport as the subcommand says; false for a usage error.
bool change_viewport(LevelViewport& viewport, World& world, const Args& args, std::ostream& out) {
    const std::string& verb = args[0];
    if (verb == "move") {
        const auto location = vector_at(args, 1);
        if (!location) return false;
        viewport.location = *location;
    } else if (verb == "rotate") {
        const auto angles = vector_at(args, 1);
        if (!angles) return false;
        viewport.rotation = {angles->x, angles->y, angles->z};
    } else if (verb == "size") {
        const auto width = number_at(args, 1), height = number_at(args, 2);
        if (!width || !height || args.size() != 3 || *width < 0 || *height < 0) return false;
        // The cast truncates: "size 800.9 600" gives 800x600.
        viewport.width = static_cast<int>(*width);
        viewport.height = static_cast<int>(*height);
    } else if (verb == "fov") {
        const auto fov = number_at(args, 1);
        // An open range: 0 and 180 are rejected, and 179.5 is accepted.
        if (!fov || args.size() != 2 || *fov <= 0 || *fov >= 180) return false;
        viewport.field_of_view = *fov;
    } else if (verb == "ortho") {
        bool ortho = false;
        if (!apply_on_off(args, ortho)) return false;
        viewport.perspective = !ortho;
    } else if (verb == "orbit") {
        // Only "orbit off" turns orbiting off; "orbit X Y Z" sets look_at and turns it on, and
        // anything else fails.
        if (args.size() == 2 && args[1] == "off") {
            viewport.orbit = false;
        } else {
            const auto point = vector_at(args, 1);
            if (!point) return false;
            viewport.orbit = true;
            viewport.look_at = *point;
        }
    } else if (verb == "lock") {
        if (args.size() != 2) return false;
        const auto actor = world.find_actor_by_label(args[1]);
        if (actor == nullptr) {
            out << "No actor is labelled " << args[1] << "\n";
            // An unknown label is reported but is not a usage error; returning here skips
            // invalidate and leaves the viewport unchanged.
            return true;
        }
        viewport.lock_to(actor);
    } else if (verb == "unlock") {
        viewport.unlock();
    } else {
        return false;
    }
    // Reached by each applied change, including unlock when nothing was locked.
    viewport.invalidate();
    return true;
}

}  // namespace

std::shared_ptr<SceneComponent> LevelViewport::view_component() const {
    const auto actor = locked_actor();
    if (actor == nullptr) return nullptr;
    // The first camera component in component order wins; without one, the actor's root component
    // stands in.
    for (const auto& component : actor->components()) {
        if (std::dynamic_pointer_cast<CameraComponent>(component) != nullptr) return component;
    }
    return actor->root_component();
}

Transform LevelViewport::view_transform() const {
    if (locked_actor() != nullptr) {
        const auto component = view_component();
        // A locked actor with no view component gives the default transform rather than the free
        // camera's.
        return component == nullptr ? Transform{} : component->world_transform;
    }
    return orbit ? orbit_camera_transform() : transform_of(location, rotation);
}

Transform LevelViewport::orbit_camera_transform() const {
    const Vector3 direction = look_at - location;
    // Pitch is the elevation of look_at from location and yaw its heading in the XY plane, both in
    // degrees, and roll stays zero: looking from the origin at (1, 1, 0) gives pitch 0 and yaw 45.
    const double flat = std::sqrt(direction.x * direction.x + direction.y * direction.y);
    const Rotator facing{std::atan2(direction.z, flat) * kRadiansToDegrees,
                         std::atan2(direction.y, direction.x) * kRadiansToDegrees, 0.0};
    return transform_of(location, facing);
}

void register_viewport_commands(ConsoleManager& console, World& world) {
    console.register_command(
        "viewport",
        "The level viewport: viewport [move X Y Z|rotate PITCH YAW ROLL|size W H|fov DEG|ortho on|off|"
        "orbit X Y Z|orbit off|lock LABEL|unlock]",
        [&world](const Args& args, std::ostream& out) {
            // A usage error prints only the usage text; no arguments just prints the state.
            if (!args.empty() && !change_viewport(world.level_viewport, world, args, out)) {
                out << "Usage: viewport [move X Y Z|rotate PITCH YAW ROLL|size W H|fov DEG|ortho on|off|"
                       "orbit X Y Z|orbit off|lock LABEL|unlock]\n";
                return;
            }
            print_viewport(world.level_viewport, out);
        });
}

}  // namespace host::world
