#pragma once
// Turns a binary glTF file into an import's content, as the pipeline's
// settings ask. Pure: no registry, no log, no files; safe on any thread and
// on any bytes (the fuzz target calls it directly).
//
// What becomes what (Name is the settings' asset name):
//   - skinned meshes: one Skeletal Mesh "Name", on the target skeleton (its
//     bones matched to the file's joints by name) or on a new Skeleton
//     "Name_Skeleton" made from the skins' joints;
//   - meshes without a skin: one Static Mesh ("Name", or "SM_Name" next to a
//     Skeletal Mesh) when static meshes are imported; else, when skeletal
//     meshes are, part of the Skeletal Mesh, each moving rigidly with the
//     bone of its nearest ancestor node of a bone's name (else the root bone;
//     with neither a skin nor a target skeleton, a one-bone Skeleton);
//   - images: Textures "T_Name_<image index>"; materials: Materials
//     "M_Name_<material index>", the meshes' slots pointing at them;
//   - animation clips: Animation Sequences on the target skeleton or the new
//     one (see GltfAnimations.h), named "Name" when the import makes no mesh
//     and the file has one clip, else "Name_<clip name>" (characters other
//     than letters, digits, '-' and '_' become '_'; an unnamed clip is
//     "Anim<index>").
// "Import only animations" makes animations only, onto the target skeleton,
// which it requires. Skeletal meshes and made skeletons are at the skins'
// bind pose (see GltfBindPose.h). Geometry compressed with meshoptimizer's
// codecs or Draco is decoded first; a file requiring any other extension
// than those and quantisation is not read.
#include "Host/Interchange/ImportContent.h"
#include "Host/Json/Json.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace host::interchange {

// The largest file an import reads.
inline constexpr std::size_t kMaxGlbBytes = std::size_t{512} << 20;

struct Translation {
    // None when the file cannot be read; its reason is then the last message.
    std::optional<ImportContent> content;
    std::vector<ImportMessage> messages;
    // The "extras" objects of the file's nodes, in node order, when its JSON
    // could be read.
    std::vector<Json> node_extras;
};

Translation translate_glb(std::span<const std::uint8_t> bytes, const ImportSettings& settings);

}  // namespace host::interchange
