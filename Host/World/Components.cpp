/*
 * Resolves a skeletal mesh component's skeleton through its mesh, and rebuilds its anim instance
 * from the owning world's class registry, by name, whenever the mode or class changes. update_pose
 * then picks each frame's pose: a leader's pose that fits, else the reference pose with the
 * instance's pose written over it in animation blueprint mode.
 */
#include "Host/World/Components.h"

#include "Host/World/Actor.h"
#include "Host/World/World.h"

namespace host::world {

const char* animation_mode_name(AnimationMode mode) {
    switch (mode) {
        case AnimationMode::AnimationBlueprint: return "AnimationBlueprint";
        case AnimationMode::AnimationSingleNode: return "AnimationSingleNode";
        case AnimationMode::AnimationCustomMode: return "AnimationCustomMode";
    }
    // Reached only for a value outside the three enumerators.
    return "Unknown";
}

std::vector<Transform> reference_pose(const assets::Skeleton& skeleton) {
    std::vector<Transform> pose;
    pose.reserve(skeleton.bones.size());
    for (const auto& bone : skeleton.bones) pose.push_back(bone.reference_pose);
    return pose;
}

std::shared_ptr<assets::Skeleton> SkeletalMeshComponent::skeleton() const {
    const auto mesh = skeletal_mesh();
    return mesh == nullptr ? nullptr : mesh->skeleton;
}

void SkeletalMeshComponent::set_skeletal_mesh(const std::shared_ptr<assets::SkeletalMesh>& mesh,
                                              bool reinitialise_pose) {
    mesh_ = mesh;
    const auto skeleton = this->skeleton();
    if (skeleton == nullptr) {
        pose_.clear();
        return;
    }
    // The pose survives only without reinitialise_pose and with matching bone counts: a 40-bone
    // pose stays with another 40-bone skeleton, but a 52-bone skeleton resets it.
    if (reinitialise_pose || pose_.size() != skeleton->bones.size()) pose_ = reference_pose(*skeleton);
}

void SkeletalMeshComponent::set_animation_mode(AnimationMode mode, bool reinitialise) {
    // The same mode without reinitialise keeps the instance and anything set on it.
    if (mode == animation_mode_ && !reinitialise) return;
    animation_mode_ = mode;
    reinitialise_anim_instance();
}

void SkeletalMeshComponent::set_anim_instance_class(std::string class_name) {
    if (class_name == anim_instance_class_) return;
    anim_instance_class_ = std::move(class_name);
    if (animation_mode_ == AnimationMode::AnimationBlueprint) reinitialise_anim_instance();
}

void SkeletalMeshComponent::reinitialise_anim_instance() {
    // The old instance is dropped first, so the non-blueprint modes end with no instance.
    anim_instance_.reset();
    if (animation_mode_ != AnimationMode::AnimationBlueprint) return;
    // The classes are the world's: a component outside any world gets no instance.
    const auto actor = owner();
    World* world = actor == nullptr ? nullptr : actor->world();
    if (world != nullptr) anim_instance_ = world->anim_instance_classes.create(anim_instance_class_);
}

void SkeletalMeshComponent::update_pose() {
    const auto skeleton = this->skeleton();
    if (skeleton == nullptr) {
        pose_.clear();
        return;
    }
    // Gear follows its body: the leader's pose of this frame, when it fits.
    const auto leader = leader_pose_component.lock();
    // The self check stops a component that leads itself from copying its own stale pose; a
    // bone-count mismatch falls through to the component's own animation.
    if (leader != nullptr && leader.get() != this && leader->pose().size() == skeleton->bones.size()) {
        pose_ = leader->pose();
        return;
    }
    // The pose is rebuilt from the reference pose each frame, so neither last frame's pose nor one
    // from set_pose reaches the instance's update.
    pose_ = reference_pose(*skeleton);
    if (animation_mode_ == AnimationMode::AnimationBlueprint && anim_instance_ != nullptr) {
        anim_instance_->update(*this, pose_);
    }
}

bool SkeletalMeshComponent::set_pose(std::vector<Transform> pose) {
    const auto skeleton = this->skeleton();
    if (skeleton == nullptr || pose.size() != skeleton->bones.size()) return false;
    pose_ = std::move(pose);
    return true;
}

}  // namespace host::world
