/*
 * Keeps an actor's components as an ordered list whose first entry is the root, checks that names
 * are unique when components are added or put back, and maps a world kind to its display name.
 */
#include "Host/World/Actor.h"

#include <algorithm>

namespace host::world {

const char* world_kind_name(WorldKind kind) {
    switch (kind) {
        case WorldKind::Editor: return "Editor";
        case WorldKind::Game: return "Game";
        case WorldKind::PlayInEditor: return "PlayInEditor";
        case WorldKind::Preview: return "Preview";
    }
    // Reached only for a value outside the four kinds.
    return "Unknown";
}

Actor::Actor(World& world, std::string name, std::string label, WorldKind kind, bool is_template)
    : world_(&world), name_(std::move(name)), label_(std::move(label)), world_kind_(kind), is_template_(is_template) {}

void Actor::adopt(const std::shared_ptr<SceneComponent>& component) {
    // weak_from_this is empty unless the actor is held by a shared_ptr, so the owner link works
    // only for shared actors.
    component->owner_ = weak_from_this();
    components_.push_back(component);
}

bool Actor::remove_component(const SceneComponent& component) {
    // Matches by address, not by name; true when any entry was erased.
    return std::erase_if(components_, [&](const auto& owned) { return owned.get() == &component; }) != 0;
}

bool Actor::put_back_component(const std::shared_ptr<SceneComponent>& component) {
    if (find_component(component->name()) != nullptr) return false;
    // The component is appended at the end, so it becomes the root only if the actor has no other
    // component.
    adopt(component);
    return true;
}

std::shared_ptr<SceneComponent> Actor::find_component(const std::string& name) const {
    auto found = std::find_if(components_.begin(), components_.end(),
                              [&](const auto& component) { return component->name() == name; });
    return found == components_.end() ? nullptr : *found;
}

std::string Actor::unique_component_name(const std::string& base) const {
    std::string name = base;
    // The suffix always goes on base: with "Mesh" and "Mesh_1" taken, "Mesh_2" is returned.
    for (int suffix = 1; find_component(name) != nullptr; ++suffix) name = base + "_" + std::to_string(suffix);
    return name;
}

std::shared_ptr<SceneComponent> Actor::root_component() const {
    return components_.empty() ? nullptr : components_.front();
}

std::vector<std::shared_ptr<SkeletalMeshComponent>> Actor::skeletal_mesh_components() const {
    std::vector<std::shared_ptr<SkeletalMeshComponent>> found;
    for (const auto& component : components_) {
        if (auto mesh = std::dynamic_pointer_cast<SkeletalMeshComponent>(component)) found.push_back(std::move(mesh));
    }
    return found;
}

}  // namespace host::world
