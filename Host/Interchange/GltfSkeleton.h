#pragma once
// How an import's skeleton and the file's nodes correspond: the bones of
// the target skeleton matched to nodes by name, or a skeleton made from the
// file's skin joints.
#include "Host/Assets/Skeleton.h"
#include "Host/Interchange/GltfBindPose.h"
#include "Host/Interchange/GltfNodes.h"
#include "Host/Interchange/TinyGltf.h"

#include <optional>
#include <string>
#include <vector>

namespace host::interchange {

struct SkeletonBinding {
    std::vector<assets::Bone> bones;
    std::vector<int> bone_node;      // per bone: its node, or -1 when the file has none of that name
    std::vector<int> node_bone;      // per node: its bone, or -1
    std::vector<JointFrame> frames;  // per node, relative to the nodes that are bones
    bool made_from_file = false;

    // The bone a node moves with: its own, else its nearest ancestor's,
    // else the root bone (0).
    int bone_following(int node) const;
};

// The target skeleton's bones, each matched to the first node of its name.
SkeletonBinding bind_to_target(const NodeGraph& graph, const tinygltf::Model& model, std::vector<assets::Bone> bones);

// A skeleton of every node that is a joint of a skin, parents first, whose
// reference pose (in editor space) is the pose the skins were bound in.
// Unnamed joints are called "joint_<node>". nullopt with the reason when two
// joints share a name.
std::optional<SkeletonBinding> skeleton_from_skins(const NodeGraph& graph, const BindPose& bind_pose,
                                                   const tinygltf::Model& model, std::string& problem);

// One bone, "root", at the origin: for rigid meshes imported as a skeletal mesh.
SkeletonBinding single_bone_skeleton(const NodeGraph& graph);

}  // namespace host::interchange
