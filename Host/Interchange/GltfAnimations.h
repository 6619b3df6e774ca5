#pragma once
// A file's animation clips as Animation Sequence data: every bone of the
// import's skeleton that has a node of its name in the file gets a track,
// sampled at 30 frames a second from time 0 to the clip's last key. LINEAR
// keys blend (rotations by spherical interpolation), STEP keys hold,
// CUBICSPLINE keys follow the Hermite curve of their values and tangents
// (rotations too, normalised afterwards). A
// bone the clip does not move holds the node's pose of the file; nodes
// between two bones count with their pose of the file, not their animation.
// Rotations are normalised.
#include "Host/Assets/AnimSequence.h"
#include "Host/Interchange/GltfNodes.h"
#include "Host/Interchange/GltfSkeleton.h"
#include "Host/Interchange/TinyGltf.h"

#include <optional>
#include <string>

namespace host::interchange {

inline constexpr int kImportFrameRate = 30;
// The most keys one import's animations may hold over all their tracks:
// minutes of a large rig, while a file of a few bytes claiming hours of
// animation cannot exhaust memory.
inline constexpr std::size_t kMaxImportKeys = std::size_t{1} << 21;

struct AnimationOutcome {
    std::optional<std::string> file_problem;  // the file is broken: the import makes nothing
    std::optional<std::string> problem;       // only this clip cannot be imported
};

// Samples clip index of the model onto the binding's bones, taking its keys
// from keys_left (a clip that needs more is a problem). With bone_tracks off
// the data model has its length and no tracks. A skeleton none of whose
// bones the file has is a problem.
AnimationOutcome build_animation(const tinygltf::Model& model, const NodeGraph& graph, const SkeletonBinding& binding,
                                 int index, bool bone_tracks, std::size_t& keys_left, assets::AnimationDataModel& out);

}  // namespace host::interchange
