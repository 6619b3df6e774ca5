#pragma once
// A level actor: a label the user sees, a name unique in the world, the kind
// of world it lives in, and its components in order (the first is the root).
#include "Host/World/Components.h"

#include <memory>
#include <string>
#include <vector>

namespace host::world {

class World;

enum class WorldKind { Editor, Game, PlayInEditor, Preview };

const char* world_kind_name(WorldKind kind);

class Actor : public std::enable_shared_from_this<Actor> {
public:
    Actor(const Actor&) = delete;
    Actor& operator=(const Actor&) = delete;

    const std::string& name() const { return name_; }
    const std::string& label() const { return label_; }
    void set_label(std::string label) { label_ = std::move(label); }
    WorldKind world_kind() const { return world_kind_; }
    // Templates (archetypes, class defaults) are never animated and are left
    // out where only placed actors count.
    bool is_template() const { return is_template_; }
    // The world that holds the actor; nullptr once it was destroyed.
    World* world() const { return world_; }

    // Adds a component of type T named name; nullptr when the actor already
    // has a component of that name.
    template <class T>
    std::shared_ptr<T> add_component(const std::string& name) {
        if (find_component(name) != nullptr) return nullptr;
        auto component = std::make_shared<T>(name);
        adopt(component);
        return component;
    }
    // Destroys the component: weak references to it read as gone. False when
    // the actor does not own it.
    bool remove_component(const SceneComponent& component);
    // Gives a removed component back to this actor (redo of an undone
    // addition). False when the actor already has a component of its name.
    bool put_back_component(const std::shared_ptr<SceneComponent>& component);
    std::shared_ptr<SceneComponent> find_component(const std::string& name) const;
    // base when no component has that name, else base_1, base_2, ...
    std::string unique_component_name(const std::string& base) const;

    const std::vector<std::shared_ptr<SceneComponent>>& components() const { return components_; }
    // The first component, or nullptr.
    std::shared_ptr<SceneComponent> root_component() const;
    // The skeletal mesh components in component order.
    std::vector<std::shared_ptr<SkeletalMeshComponent>> skeletal_mesh_components() const;

private:
    friend class World;
    Actor(World& world, std::string name, std::string label, WorldKind kind, bool is_template);
    void adopt(const std::shared_ptr<SceneComponent>& component);

    World* world_;
    std::string name_;
    std::string label_;
    WorldKind world_kind_;
    bool is_template_;
    std::vector<std::shared_ptr<SceneComponent>> components_;
};

}  // namespace host::world
