/*
 * Builds the callbacks that record level edits in a TransactionBuffer. record_modify gives the
 * buffer a capture function rather than a snapshot. Each capture returns a restore closure that
 * holds the settings by value and the component weakly, so restoring after the component is gone
 * does nothing. record_added_component gives the buffer a remove closure and a put-back closure
 * around the same component. Both records pass along the level package of the owning actor, which
 * is empty outside the level.
 */
#include "Host/World/WorldUndo.h"

#include "Host/World/World.h"

namespace host::world {
namespace {

struct SceneSettings {
    Transform world_transform;
    std::weak_ptr<SceneComponent> attach_parent;
};

struct SkeletalSettings {
    std::weak_ptr<assets::SkeletalMesh> mesh;
    std::weak_ptr<SkeletalMeshComponent> leader_pose_component;
    bool update_animation_in_editor = false;
    AnimationMode animation_mode = AnimationMode::AnimationBlueprint;
    std::string anim_instance_class;
};

RestoreState capture_settings(const std::weak_ptr<SceneComponent>& weak) {
    const auto component = weak.lock();
    // A component that is already gone yields a restore that does nothing.
    if (component == nullptr) return [] {};
    SceneSettings scene{component->world_transform, component->attach_parent};
    // Stays null for components that are not skeletal mesh components, whose restore puts back
    // only the transform and the attach parent.
    std::shared_ptr<SkeletalSettings> skeletal;
    if (const auto* mesh_component = dynamic_cast<const SkeletalMeshComponent*>(component.get())) {
        skeletal = std::make_shared<SkeletalSettings>(
            SkeletalSettings{mesh_component->skeletal_mesh(), mesh_component->leader_pose_component,
                             mesh_component->update_animation_in_editor, mesh_component->animation_mode(),
                             mesh_component->anim_instance_class()});
    }
    return [weak, scene, skeletal] {
        const auto target = weak.lock();
        if (target == nullptr) return;
        target->world_transform = scene.world_transform;
        target->attach_parent = scene.attach_parent;
        auto* mesh_component = dynamic_cast<SkeletalMeshComponent*>(target.get());
        if (mesh_component == nullptr || skeletal == nullptr) return;
        // The mesh is set only when it differs from the current one. A mesh that has since expired
        // locks to null, so a component holding a mesh ends with none.
        if (mesh_component->skeletal_mesh() != skeletal->mesh.lock()) {
            mesh_component->set_skeletal_mesh(skeletal->mesh.lock());
        }
        mesh_component->leader_pose_component = skeletal->leader_pose_component;
        mesh_component->update_animation_in_editor = skeletal->update_animation_in_editor;
        // The class goes back before the mode, so the mode is applied with the restored class
        // already in place.
        mesh_component->set_anim_instance_class(skeletal->anim_instance_class);
        mesh_component->set_animation_mode(skeletal->animation_mode, false);
    };
}

std::string level_package_of(const Actor* actor) {
    const World* world = actor ? actor->world() : nullptr;
    // No actor, or an actor with no world, gives an empty package.
    return world ? world->level_package_of(*actor) : std::string();
}

}  // namespace

bool record_modify(TransactionBuffer& buffer, const std::shared_ptr<SceneComponent>& component) {
    const std::weak_ptr<SceneComponent> weak = component;
    // A null component still records, with a null key and an empty package.
    const auto owner = component ? component->owner() : nullptr;
    return buffer.modify(
        component.get(), [weak] { return capture_settings(weak); }, level_package_of(owner.get()));
}

bool record_added_component(TransactionBuffer& buffer, Actor& actor, const std::shared_ptr<SceneComponent>& component) {
    const std::weak_ptr<Actor> owner = actor.weak_from_this();
    // Both closures hold the component strongly, so redo gives back the very object that undo
    // removed. The actor is held weakly, and a destroyed actor makes both closures do nothing.
    return buffer.created(
        [owner, component] {
            if (const auto live = owner.lock()) live->remove_component(*component);
        },
        [owner, component] {
            if (const auto live = owner.lock()) live->put_back_component(component);
        },
        level_package_of(&actor));
}

}  // namespace host::world
