#pragma once
// A file's animation clips as Animation Sequence data: every bone of the
// import's skeleton that has a node in the file gets a track, sampled at 30
// frames a second from time 0 to the clip's last key. LINEAR keys blend
// (rotations by spherical interpolation), STEP keys hold, CUBICSPLINE keys
// blend their values linearly and ignore the tangents. A bone the clip does
// not move holds the node's pose of the file. Rotations are normalised.
#include "Host/Assets/AnimSequence.h"
#include "Host/Interchange/GltfNodes.h"
#include "Host/Interchange/GltfSkeleton.h"
#include "Host/Interchange/TinyGltf.h"

#include <optional>
#include <string>

namespace host::interchange {

inline constexpr int kImportFrameRate = 30;
// The most keys one animation may hold over all its tracks.
inline constexpr std::size_t kMaxAnimationKeys = std::size_t{1} << 22;

struct AnimationOutcome {
    std::optional<std::string> file_problem;  // the file is broken: the import makes nothing
    std::optional<std::string> problem;       // only this clip cannot be imported
};

// Samples clip index of the model onto the binding's bones. With bone_tracks
// off the data model has its length and no tracks. A clip that moves no bone
// of the skeleton is a problem.
AnimationOutcome build_animation(const tinygltf::Model& model, const NodeGraph& graph, const SkeletonBinding& binding,
                                 int index, bool bone_tracks, assets::AnimationDataModel& out);

}  // namespace host::interchange
