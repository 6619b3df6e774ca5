#pragma once
// The pose the file's skinned meshes were bound in. A skin's inverse bind
// matrices define it: joint j stood at inverse(IBM_j) when the mesh was
// bound, and the mesh's vertices are where they were then.
//
// A file exported at its bind pose has, for every joint of a skin, the same
// product of the joint's world transform and its inverse bind matrix: the
// mesh's bind transform (where the mesh stood when bound, or an exporter's
// dequantisation folded into the matrices). Its nodes give the bind pose
// and its vertices take that transform. A file exported posed (mid-animation)
// has no such product: the bind pose comes from the inverse bind matrices
// and the vertices are used as stored.
#include "Host/Interchange/GltfNodes.h"
#include "Host/Interchange/GltfSpace.h"
#include "Host/Interchange/TinyGltf.h"

#include <optional>
#include <string>
#include <vector>

namespace host::interchange {

// How far the products of one skin may differ and still be one matrix:
// exporters leave rounding. Relative to the size of the rotation-and-scale
// part, and to the distance the skin's joints span for the translation.
inline constexpr double kBindPoseTolerance = 1e-4;

struct SkinBind {
    bool exported_at_bind_pose = true;
    Matrix4 vertex_transform;  // the bind transform; identity for a posed skin
};

class BindPose {
public:
    // The bind pose of the model's skins, or the reason it cannot be known:
    // unreadable inverse bind matrices, fewer or more of them than joints,
    // or a matrix that cannot be inverted where it must be.
    static std::optional<std::string> read(const tinygltf::Model& model, const NodeGraph& graph, BindPose& out);

    const SkinBind& skin(int index) const { return skins_[static_cast<std::size_t>(index)]; }
    // Whether the node stood elsewhere when its skin was bound: a joint of a
    // skin exported posed.
    bool posed(int node) const { return posed_[static_cast<std::size_t>(node)]; }
    // The node's world transform at bind time (its world transform in the
    // file unless posed).
    const Matrix4& bind_world(int node) const { return bind_worlds_[static_cast<std::size_t>(node)]; }
    // Moves what is placed at the node's world transform in the file to
    // where it was at bind time: identity unless the node is posed.
    const Matrix4& unposing(int node) const { return unposings_[static_cast<std::size_t>(node)]; }

private:
    std::vector<SkinBind> skins_;
    std::vector<bool> posed_;
    std::vector<Matrix4> bind_worlds_;
    std::vector<Matrix4> unposings_;
};

}  // namespace host::interchange
