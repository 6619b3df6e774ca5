#pragma once
// Components of level actors: scene components with a world transform and an
// attach parent, and skeletal mesh components that show a Skeletal Mesh and
// keep the pose their animation gives it.
//
// References between editor objects are weak, as the editor's are: a
// component's mesh, attach parent and leader pose component read as gone once
// the asset is deleted or the component destroyed. The asset registry owns
// the meshes; the actor owns its components.
#include "Host/Assets/Mesh.h"
#include "Host/Assets/Skeleton.h"
#include "Host/Core/Math.h"
#include "Host/World/AnimInstance.h"

#include <memory>
#include <string>
#include <vector>

namespace host::world {

class Actor;

class SceneComponent {
public:
    explicit SceneComponent(std::string name) : name_(std::move(name)) {}
    virtual ~SceneComponent() = default;
    SceneComponent(const SceneComponent&) = delete;
    SceneComponent& operator=(const SceneComponent&) = delete;

    virtual std::string class_name() const { return "SceneComponent"; }
    // Unique among the components of its actor.
    const std::string& name() const { return name_; }
    // The actor that owns the component; nullptr once it is destroyed, or
    // for a component that was never added to one.
    std::shared_ptr<Actor> owner() const { return owner_.lock(); }

    Transform world_transform;
    std::weak_ptr<SceneComponent> attach_parent;
    // Added to the placed actor by the user (or a command), not made by the actor's class.
    bool is_instance_component = false;

private:
    friend class Actor;
    std::string name_;
    std::weak_ptr<Actor> owner_;
};

// The animation modes, numbered as the editor numbers them.
enum class AnimationMode { AnimationBlueprint = 0, AnimationSingleNode = 1, AnimationCustomMode = 2 };

const char* animation_mode_name(AnimationMode mode);

class SkeletalMeshComponent : public SceneComponent {
public:
    using SceneComponent::SceneComponent;

    std::string class_name() const override { return "SkeletalMeshComponent"; }

    // The mesh shown, or nullptr (none set, or the asset was deleted since).
    std::shared_ptr<assets::SkeletalMesh> skeletal_mesh() const { return mesh_.lock(); }
    // The mesh's Skeleton, or nullptr.
    std::shared_ptr<assets::Skeleton> skeleton() const;
    // Shows mesh (nullptr for none). The pose becomes the mesh's reference
    // pose; without reinitialise_pose a pose that fits the new skeleton's bone
    // count is kept.
    void set_skeletal_mesh(const std::shared_ptr<assets::SkeletalMesh>& mesh, bool reinitialise_pose = true);

    // The component whose pose this one follows (gear on a body), or none.
    std::weak_ptr<SkeletalMeshComponent> leader_pose_component;
    // Whether it animates in editor and preview worlds; game worlds always animate.
    bool update_animation_in_editor = false;

    AnimationMode animation_mode() const { return animation_mode_; }
    // A change of mode, or reinitialise, makes a new anim instance: of the anim
    // instance class in animation blueprint mode, none in the other modes.
    // Whatever was set on the old instance is gone with it.
    void set_animation_mode(AnimationMode mode, bool reinitialise = true);

    // Empty for none.
    const std::string& anim_instance_class() const { return anim_instance_class_; }
    // A different class makes a new anim instance at once in animation
    // blueprint mode. A class that no module offers (yet) gives no instance.
    void set_anim_instance_class(std::string class_name);

    // The current instance, or nullptr. Replaced by each re-initialisation:
    // look it up again rather than keeping it.
    AnimInstance* anim_instance() const { return anim_instance_.get(); }

    // The current pose: local-space transforms in the skeleton's bone order;
    // empty without a mesh.
    const std::vector<Transform>& pose() const { return pose_; }
    // This frame's pose: the leader pose component's when there is one that
    // fits; else the reference pose, then the anim instance's over it in
    // animation blueprint mode.
    void update_pose();
    // A pose given from outside (Sequencer's evaluation), one transform per
    // bone of the skeleton; kept until the next update. False (nothing
    // changed) when it does not fit the skeleton.
    bool set_pose(std::vector<Transform> pose);

private:
    void reinitialise_anim_instance();

    std::weak_ptr<assets::SkeletalMesh> mesh_;
    AnimationMode animation_mode_ = AnimationMode::AnimationBlueprint;
    std::string anim_instance_class_;
    std::unique_ptr<AnimInstance> anim_instance_;
    std::vector<Transform> pose_;
};

// The skeleton's reference pose, bone by bone.
std::vector<Transform> reference_pose(const assets::Skeleton& skeleton);

}  // namespace host::world
