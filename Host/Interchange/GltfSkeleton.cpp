/*
 * Matches nodes to bones and builds the per-node joint frames that carry node transforms onto
 * bones. bind_to_target pairs each target bone with the first unclaimed node of its name.
 * skeleton_from_skins turns every skin joint into a bone, in the graph's parents-first order, so a
 * bone's parent index already exists when the bone is appended. single_bone_skeleton gives a lone
 * root bone with no node. Each builder fills frames through NodeGraph::frames_for, flagging the
 * nodes that become bones.
 */
#include "Host/Interchange/GltfSkeleton.h"

#include <set>

namespace host::interchange {
namespace {

std::vector<bool> flags_of(const std::vector<int>& node_bone) {
    std::vector<bool> flags(node_bone.size());
    // A node counts as a joint exactly when it was given a bone.
    for (std::size_t i = 0; i < node_bone.size(); ++i) flags[i] = node_bone[i] >= 0;
    return flags;
}

// The joint's transform relative to its anchor at bind time. Unposed, that
// is its pose in the file, kept exactly as the file's numbers give it.
std::optional<Transform> bind_pose_of(const NodeGraph& graph, const BindPose& bind_pose, const JointFrame& frame,
                                      int node) {
    const int anchor = frame.anchor;
    // When neither the joint nor its anchor is posed, the file's local transform is carried to the
    // anchor through the chain. Otherwise bind world matrices are used: the node's own with no
    // anchor, or the anchor's inverse times the node's, which places the node relative to its
    // anchor.
    if (!bind_pose.posed(node) && (anchor < 0 || !bind_pose.posed(anchor))) {
        return NodeGraph::relative_to_anchor(frame, graph.local(node));
    }
    if (anchor < 0) return decompose(bind_pose.bind_world(node));
    const auto from_anchor = inverse_of(bind_pose.bind_world(anchor));
    // An anchor whose bind matrix cannot be inverted yields nullopt, which skeleton_from_skins
    // reports as a problem.
    if (!from_anchor) return std::nullopt;
    return decompose(*from_anchor * bind_pose.bind_world(node));
}

}  // namespace

int SkeletonBinding::bone_following(int node) const {
    const auto n = static_cast<std::size_t>(node);
    // A node without its own bone takes its anchor's bone, and a node with no joint ancestor falls
    // back to bone 0. In each builder here the frames' anchors are nodes that have bones.
    if (node_bone[n] >= 0) return node_bone[n];
    const int anchor = frames[n].anchor;
    return anchor >= 0 ? node_bone[static_cast<std::size_t>(anchor)] : 0;
}

SkeletonBinding bind_to_target(const NodeGraph& graph, const tinygltf::Model& model, std::vector<assets::Bone> bones) {
    SkeletonBinding binding;
    binding.bones = std::move(bones);
    binding.bone_node.assign(binding.bones.size(), -1);
    binding.node_bone.assign(graph.size(), -1);
    for (std::size_t bone = 0; bone < binding.bones.size(); ++bone) {
        for (std::size_t node = 0; node < graph.size(); ++node) {
            // Claimed nodes are skipped, so two bones of one name go to two different nodes of
            // that name, in node order. A bone with no free node keeps -1.
            if (model.nodes[node].name != binding.bones[bone].name || binding.node_bone[node] >= 0) continue;
            binding.bone_node[bone] = static_cast<int>(node);
            binding.node_bone[node] = static_cast<int>(bone);
            break;
        }
    }
    binding.frames = graph.frames_for(flags_of(binding.node_bone));
    return binding;
}

std::optional<SkeletonBinding> skeleton_from_skins(const NodeGraph& graph, const BindPose& bind_pose,
                                                   const tinygltf::Model& model, std::string& problem) {
    std::vector<bool> is_joint(graph.size());
    for (const auto& skin : model.skins) {
        // A node listed by several skins is flagged once and becomes a single bone.
        for (int joint : skin.joints) is_joint[static_cast<std::size_t>(joint)] = true;
    }
    SkeletonBinding binding;
    binding.made_from_file = true;
    binding.node_bone.assign(graph.size(), -1);
    binding.frames = graph.frames_for(is_joint);
    std::set<std::string> names;
    // In parents-first order, an anchor's bone index is already in node_bone before any descendant
    // reads it.
    for (int node : graph.order()) {
        const auto n = static_cast<std::size_t>(node);
        if (!is_joint[n]) continue;
        assets::Bone bone;
        bone.name = model.nodes[n].name.empty() ? "joint_" + std::to_string(node) : model.nodes[n].name;
        if (!names.insert(bone.name).second) {
            problem = "two joints are named " + bone.name + "; a skeleton needs unique bone names";
            return std::nullopt;
        }
        const int anchor = binding.frames[n].anchor;
        // A joint with no joint ancestor becomes a root bone (-1).
        bone.parent = anchor >= 0 ? binding.node_bone[static_cast<std::size_t>(anchor)] : -1;
        const auto pose = bind_pose_of(graph, bind_pose, binding.frames[n], node);
        if (!pose) {
            problem = "the bind pose of joint " + bone.name + "'s parent cannot be inverted";
            return std::nullopt;
        }
        bone.reference_pose = to_editor(*pose);
        // The index is the bone count before the push, which keeps bones and bone_node parallel.
        binding.node_bone[n] = static_cast<int>(binding.bones.size());
        binding.bone_node.push_back(node);
        binding.bones.push_back(std::move(bone));
    }
    return binding;
}

SkeletonBinding single_bone_skeleton(const NodeGraph& graph) {
    SkeletonBinding binding;
    binding.made_from_file = true;
    // The root bone has no node, and no node is flagged. Every frame therefore keeps anchor -1,
    // and bone_following returns 0 for every node.
    binding.bones.push_back({"root", -1, Transform{}});
    binding.bone_node.push_back(-1);
    binding.node_bone.assign(graph.size(), -1);
    binding.frames = graph.frames_for(std::vector<bool>(graph.size()));
    return binding;
}

}  // namespace host::interchange
