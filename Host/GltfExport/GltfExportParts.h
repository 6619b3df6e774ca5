#pragma once
// The parts of an export, shared by the asset kinds: glTF space, the
// skeleton's joint nodes, meshes with their materials and skins, and
// animation clips. Each part adds to one document under construction.
#include "Host/Assets/AnimSequence.h"
#include "Host/Assets/Mesh.h"
#include "Host/Assets/Skeleton.h"
#include "Host/Core/Math.h"
#include "Host/GltfExport/GltfBufferWriter.h"
#include "Host/GltfExport/GltfExporter.h"
#include "Host/Interchange/GltfSpace.h"
#include "Host/Interchange/TinyGltf.h"

#include <string>
#include <vector>

namespace host::gltf_export {

// glTF space from the editor's: the swap of Y and Z is its own inverse, so
// these undo the importer's conversion exactly; centimetres become metres.
// Inline, as they run for every vertex and key.
inline constexpr double kMetresPerCentimetre = 0.01;
inline Vector3 to_gltf_position(const Vector3& centimetres) {
    return interchange::to_editor_direction(centimetres) * kMetresPerCentimetre;
}
inline Vector3 to_gltf_direction(const Vector3& direction) { return interchange::to_editor_direction(direction); }
inline Vector3 to_gltf_scale(const Vector3& scale) { return interchange::to_editor_scale(scale); }
inline Quat to_gltf_rotation(const Quat& rotation) { return interchange::to_editor_rotation(rotation); }

// The box around everything placed in the scene, in glTF space.
struct SceneBounds {
    Vector3 min{0, 0, 0};
    Vector3 max{0, 0, 0};
    bool empty = true;

    void add(const Vector3& point);
};

struct DocumentBuilder {
    DocumentBuilder(tinygltf::Model& document, ExportMessages& out_messages)
        : model(document), buffer(document), messages(out_messages) {}

    // A node added to the scene's roots; its index.
    int add_root_node(tinygltf::Node node);

    tinygltf::Model& model;
    BufferWriter buffer;
    ExportMessages& messages;
    std::vector<int> bone_nodes;  // the joint node of each bone of the exported skeleton
    SceneBounds bounds;
};

// Bytes the buffer will need for the mesh's geometry, and the inverse bind
// matrices of the skeleton it is skinned to (nullptr for none), so that the
// buffer grows once.
std::size_t geometry_bytes(const assets::MeshData& mesh, const assets::Skeleton* skeleton);
// Bytes the buffer will need for the animation's keys.
std::size_t animation_bytes(const assets::AnimationDataModel& data);

// A joint node per bone in the skeleton's order, with its reference pose as
// translation, rotation and scale; the bones without a parent become scene
// roots. False (an error) for a skeleton without bones.
bool add_skeleton(DocumentBuilder& builder, const assets::Skeleton& skeleton);

// Each bone's world transform in glTF space at the reference pose, bone by bone.
std::vector<interchange::Matrix4> bind_worlds(const assets::Skeleton& skeleton);

// A node showing the mesh: one primitive per section, each with its slot's
// material. With a skeleton (whose joints add_skeleton made) the node is
// skinned to every joint, the inverse bind matrices being those of the
// reference pose. False (an error) when a section names a vertex or a bone
// that does not exist.
bool add_mesh_node(DocumentBuilder& builder, const std::string& name, const assets::MeshData& mesh,
                   const assets::Skeleton* skeleton);

// The animation's bone tracks as one clip on the joints of add_skeleton.
// Tracks of bones the skeleton lacks are skipped with a warning; a clip left
// without tracks is an error.
bool add_animation(DocumentBuilder& builder, const std::string& name, const assets::AnimationDataModel& data,
                   const assets::Skeleton& skeleton);

}  // namespace host::gltf_export
