/*
 * Keeps the world's actors in spawn order as shared pointers and hands them out, while the
 * selection holds them only weakly. Spawning names each actor from a counter that only grows.
 * Destroying takes the actor out of the selection and the list, detaches it from the world and
 * empties its components. Selection lookups lock each weak entry and skip any that have expired.
 * update_animation walks the actors each frame and poses the skeletal mesh components that
 * animates_now accepts, which depends on the owner's world kind, its template flag and the
 * component's leader.
 */
#include "Host/World/World.h"

#include <algorithm>

namespace host::world {

// Clearing world_ lets an actor that outlives the world see it has none, so animates_now and the
// level package lookups then treat it as outside any level.
World::~World() {
    // Actors kept alive elsewhere must not reach back into a world that is gone.
    for (const auto& actor : actors_) actor->world_ = nullptr;
}

std::shared_ptr<Actor> World::spawn_actor(ActorSpawnInfo info) {
    // One counter serves every name base and is never reset, so names stay unique even after
    // destroys: after two spawns the next actor with base "Light" is "Light_2".
    std::string name = info.name_base + "_" + std::to_string(next_name_number_++);
    std::shared_ptr<Actor> actor(
        new Actor(*this, std::move(name), std::move(info.label), info.world_kind, info.is_template));
    actors_.push_back(actor);
    return actor;
}

bool World::destroy_actor(const Actor& actor) {
    auto found = std::find_if(actors_.begin(), actors_.end(), [&](const auto& held) { return held.get() == &actor; });
    if (found == actors_.end()) return false;
    // Moved out before the erase so the actor stays alive through the remaining steps, even when
    // the world held its last reference.
    std::shared_ptr<Actor> destroyed = std::move(*found);
    // Deselects while the actor is still whole and still points at this world.
    select_actor(*destroyed, false);
    actors_.erase(found);
    destroyed->world_ = nullptr;
    // Anyone still holding the actor sees it empty and without a world.
    destroyed->components_.clear();
    return true;
}

std::shared_ptr<Actor> World::find_actor_by_label(std::string_view label) const {
    auto found =
        std::find_if(actors_.begin(), actors_.end(), [&](const auto& actor) { return actor->label() == label; });
    return found == actors_.end() ? nullptr : *found;
}

std::shared_ptr<Actor> World::find_actor_by_name(std::string_view name) const {
    auto found = std::find_if(actors_.begin(), actors_.end(), [&](const auto& actor) { return actor->name() == name; });
    return found == actors_.end() ? nullptr : *found;
}

std::vector<std::shared_ptr<SkeletalMeshComponent>> World::all_skeletal_mesh_components() const {
    std::vector<std::shared_ptr<SkeletalMeshComponent>> found;
    for (const auto& actor : actors_) {
        for (auto& component : actor->skeletal_mesh_components()) found.push_back(std::move(component));
    }
    return found;
}

void World::select_actor(Actor& actor, bool selected) {
    if (!selected) {
        // Only this actor's entry goes. An expired entry locks to null, never matches, and stays
        // until select_none; selected_actors skips it.
        std::erase_if(selection_, [&](const auto& held) { return held.lock().get() == &actor; });
        return;
    }
    // An actor of another world, or one already detached, is refused. A second select of the same
    // actor is ignored, so each actor appears once.
    if (actor.world() != this || is_selected(actor)) return;
    selection_.push_back(actor.weak_from_this());
}

void World::select_none() { selection_.clear(); }

bool World::is_selected(const Actor& actor) const {
    return std::any_of(selection_.begin(), selection_.end(),
                       [&](const auto& held) { return held.lock().get() == &actor; });
}

std::vector<std::shared_ptr<Actor>> World::selected_actors() const {
    std::vector<std::shared_ptr<Actor>> selected;
    for (const auto& held : selection_) {
        if (auto actor = held.lock()) selected.push_back(std::move(actor));
    }
    return selected;
}

namespace {

// Gear animates with its body: a component whose leader updates in the editor.
bool follows_animated_leader(const SkeletalMeshComponent& component) {
    const auto leader = component.leader_pose_component.lock();
    // A component whose leader is itself does not count, even with its own flag set.
    return leader != nullptr && leader.get() != &component && leader->update_animation_in_editor;
}

}  // namespace

// The flag is not used here: each call only adds one to the redraw count.
void World::redraw_level_viewports(bool /*invalidate_hit_proxies*/) { ++viewport_redraws_; }

bool animates_now(const SkeletalMeshComponent& component) {
    const auto owner = component.owner();
    // Templates and actors no longer in a world never animate, whatever their flags.
    if (owner == nullptr || owner->world() == nullptr || owner->is_template()) return false;
    switch (owner->world_kind()) {
        case WorldKind::Game:
        case WorldKind::PlayInEditor: return true;
        case WorldKind::Editor:
        case WorldKind::Preview: return component.update_animation_in_editor || follows_animated_leader(component);
    }
    // Reached only for a kind outside the four handled above.
    return false;
}

void World::update_animation() {
    // By index, holding each actor: an update cannot invalidate the loop.
    for (std::size_t i = 0; i < actors_.size(); ++i) {
        const std::shared_ptr<Actor> actor = actors_[i];
        for (const auto& component : actor->skeletal_mesh_components()) {
            if (animates_now(*component)) component->update_pose();
        }
    }
}

std::string World::level_package_of(const Actor& actor) const {
    // Only editor-world, non-template actors of this world belong to the level. An actor in a
    // game, play-in-editor or preview world gets an empty package, so edits to it mark no level
    // package dirty.
    const bool in_level = actor.world() == this && actor.world_kind() == WorldKind::Editor && !actor.is_template();
    return in_level ? level_package_ : std::string();
}

}  // namespace host::world
