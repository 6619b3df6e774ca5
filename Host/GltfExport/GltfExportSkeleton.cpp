/*
 * Turns a skeleton into glTF joint nodes and computes its reference-pose world transforms; it also
 * implements the scene bounds and the root-node helper. add_skeleton appends one node per bone
 * after the nodes the document already has, and links each node either to its parent's node or to
 * the scene's roots. It records the node indices in bone_nodes for the mesh and animation parts
 * that follow. It then grows the bounds by each bone's bind-pose position from bind_worlds. Both
 * functions need each bone's parent to be listed before the bone.
 */
#include "Host/GltfExport/GltfExportParts.h"

#include "Host/Interchange/GltfSpace.h"

#include <algorithm>

namespace host::gltf_export {
namespace {

// glTF leaves out what equals its default.
void set_pose(tinygltf::Node& node, const Transform& editor_pose) {
    const Vector3 t = to_gltf_position(editor_pose.translation);
    // The rotation is normalized because glTF expects unit quaternions.
    const Quat r = to_gltf_rotation(editor_pose.rotation).normalized();
    const Vector3 s = to_gltf_scale(editor_pose.scale);
    // The comparisons are exact, so any nonzero offset, however tiny, is still written.
    if (t != Vector3{}) node.translation = {t.x, t.y, t.z};
    if (r != Quat::identity()) node.rotation = {r.x, r.y, r.z, r.w};
    if (s != Vector3{1, 1, 1}) node.scale = {s.x, s.y, s.z};
}

}  // namespace

void SceneBounds::add(const Vector3& point) {
    // The first point sets both corners. Without the empty flag, the zero-initialized corners
    // would stretch the box to the origin: a single point (2,3,4) gives min = max = (2,3,4), not
    // (0,0,0) to (2,3,4).
    if (empty) {
        min = max = point;
        empty = false;
        return;
    }
    min = {std::min(min.x, point.x), std::min(min.y, point.y), std::min(min.z, point.z)};
    max = {std::max(max.x, point.x), std::max(max.y, point.y), std::max(max.z, point.z)};
}

int DocumentBuilder::add_root_node(tinygltf::Node node) {
    model.nodes.push_back(std::move(node));
    const int index = static_cast<int>(model.nodes.size()) - 1;
    // scenes.front() is the single scene that build_document creates before any part runs.
    model.scenes.front().nodes.push_back(index);
    return index;
}

bool add_skeleton(DocumentBuilder& builder, const assets::Skeleton& skeleton) {
    if (skeleton.bones.empty()) {
        builder.messages.errors.push_back("Skeleton " + skeleton.name() + " has no bones to export");
        return false;
    }
    auto& nodes = builder.model.nodes;
    // Bone nodes take consecutive indices from first, so bone i is node first + i, and its
    // parent's node is first + bone.parent.
    const int first = static_cast<int>(nodes.size());
    builder.bone_nodes.clear();
    for (const auto& bone : skeleton.bones) {
        const int index = first + static_cast<int>(builder.bone_nodes.size());
        // index - first is this bone's own position, so the parent must come strictly earlier, and
        // its node must already be in nodes. For bone 2, a parent of 2 or 3 is rejected, while -1
        // (a root) or 0 passes.
        if (bone.parent >= index - first) {
            builder.messages.errors.push_back("Bone " + bone.name + " of Skeleton " + skeleton.name() +
                                              " comes before its parent");
            return false;
        }
        tinygltf::Node node;
        node.name = bone.name;
        set_pose(node, bone.reference_pose);
        if (bone.parent >= 0) {
            nodes[static_cast<std::size_t>(first + bone.parent)].children.push_back(index);
        } else {
            builder.model.scenes.front().nodes.push_back(index);
        }
        nodes.push_back(std::move(node));
        builder.bone_nodes.push_back(index);
    }
    // Elements 12 to 14 of each bind world are taken as the bone's position, so the camera frames
    // the joints even when no mesh is added.
    for (const auto& world : bind_worlds(skeleton)) builder.bounds.add({world.m[12], world.m[13], world.m[14]});
    return true;
}

std::vector<interchange::Matrix4> bind_worlds(const assets::Skeleton& skeleton) {
    std::vector<interchange::Matrix4> worlds;
    worlds.reserve(skeleton.bones.size());
    for (const auto& bone : skeleton.bones) {
        const Transform& pose = bone.reference_pose;
        const auto local = interchange::matrix_of(
            {to_gltf_position(pose.translation), to_gltf_rotation(pose.rotation), to_gltf_scale(pose.scale)});
        // A parent index that is not yet in worlds, including -1, makes the bone a root. For
        // example, bone 1 with parent 0 gets worlds[0] * local.
        const bool has_parent = bone.parent >= 0 && static_cast<std::size_t>(bone.parent) < worlds.size();
        worlds.push_back(has_parent ? worlds[static_cast<std::size_t>(bone.parent)] * local : local);
    }
    return worlds;
}

}  // namespace host::gltf_export
