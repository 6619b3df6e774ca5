#pragma once
// The geometry of a file's mesh nodes as mesh sections in editor space: one
// section per triangle primitive of each node, with the primitive's material
// as a slot. Triangles keep facing outwards: the change of handedness
// reverses each triangle's corner order.
#include "Host/Interchange/GltfBindPose.h"
#include "Host/Interchange/GltfNodes.h"
#include "Host/Interchange/GltfSkeleton.h"
#include "Host/Interchange/ImportContent.h"
#include "Host/Interchange/TinyGltf.h"

#include <optional>
#include <string>
#include <vector>

namespace host::interchange {

// The most vertices one mesh of an import has, over all its nodes.
inline constexpr std::size_t kMaxImportVertices = std::size_t{1} << 21;

struct MeshSource {
    const tinygltf::Model& model;
    const NodeGraph& graph;
    // Whether slots name the import's materials (whose indices are the file's).
    bool link_materials = false;
    // Where the skins were bound; skeletal meshes need it.
    const BindPose* bind_pose = nullptr;
};

// A static mesh of the nodes, each placed at its world transform. The
// reason when an accessor cannot be read; skipped primitives (not triangles,
// no positions) are warnings.
std::optional<std::string> build_static_mesh(const MeshSource& source, const std::vector<int>& nodes, ImportedMesh& out,
                                             std::vector<ImportMessage>& messages);

// A skeletal mesh of the nodes on the binding's skeleton, at the skins' bind
// pose: a skinned node's vertices (with their skin's bind transform) follow
// its skin's joints (up to four each, weights summing to one), any other
// node's vertices follow bone_following(node), placed where that bone's node
// was at bind time. Every skin joint must be a bone of the binding (see
// missing_joint).
std::optional<std::string> build_skeletal_mesh(const MeshSource& source, const SkeletonBinding& binding,
                                               const std::vector<int>& nodes, ImportedMesh& out,
                                               std::vector<ImportMessage>& messages);

// The name of a joint of the nodes' skins that the binding has no bone for.
std::optional<std::string> missing_joint(const tinygltf::Model& model, const SkeletonBinding& binding,
                                         const std::vector<int>& nodes);

}  // namespace host::interchange
