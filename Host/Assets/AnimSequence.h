#pragma once
// The Animation Sequence asset and its data model: bone tracks sampled at a
// fixed frame rate, one key per frame boundary.
#include "Host/Assets/Mesh.h"
#include "Host/Assets/Object.h"
#include "Host/Assets/Skeleton.h"
#include "Host/Core/Math.h"

#include <memory>
#include <string>
#include <vector>

namespace host::assets {

struct FrameRate {
    int numerator = 30;
    int denominator = 1;

    double as_decimal() const { return denominator == 0 ? 0.0 : static_cast<double>(numerator) / denominator; }
    friend bool operator==(const FrameRate&, const FrameRate&) = default;
};

// The keys of one bone, one per key of the data model. Positions in
// centimetres, rotations normalised, all relative to the parent bone.
struct BoneTrack {
    std::string bone_name;
    std::vector<Vector3> positions;
    std::vector<Quat> rotations;
    std::vector<Vector3> scales;
};

struct AnimationDataModel {
    FrameRate frame_rate;
    int number_of_frames = 0;  // frames between the first and the last key
    std::vector<BoneTrack> bone_tracks;

    int number_of_keys() const { return number_of_frames + 1; }
    // Seconds from the first key to the last.
    double play_length() const {
        const double rate = frame_rate.as_decimal();
        return rate > 0 ? number_of_frames / rate : 0.0;
    }
    const BoneTrack* find_track(const std::string& bone_name) const {
        for (const auto& track : bone_tracks) {
            if (track.bone_name == bone_name) return &track;
        }
        return nullptr;
    }
};

// How root motion locks the root bone. RefPose is the first value (0).
enum class RootMotionRootLock { RefPose = 0, AnimFirstFrame = 1, Zero = 2 };

class AnimSequence : public ObjectOf<AnimSequence> {
public:
    using ObjectOf::ObjectOf;
    static constexpr const char* kClassPath = "/Script/Engine.AnimSequence";
    std::string class_path() const override { return kClassPath; }
    std::vector<AssetTag> tags() const override {
        if (!skeleton) return {};
        return {{"Skeleton", skeleton->object_path()}};
    }
    void drop_references_to(const Object& gone) override {
        if (refers_to(skeleton, gone)) skeleton.reset();
        if (refers_to(preview_mesh, gone)) preview_mesh.reset();
    }

    std::shared_ptr<Skeleton> skeleton;
    std::weak_ptr<SkeletalMesh> preview_mesh;
    AnimationDataModel data;
    bool enable_root_motion = false;
    RootMotionRootLock root_motion_root_lock = RootMotionRootLock::RefPose;
};

// The track's transform at seconds in a data model of that rate and frame
// count: interpolated between its two nearest keys, clamped into the play
// length (the first key before it, the last after it). The track must hold
// at least one key of each kind.
Transform sample_track(const BoneTrack& track, FrameRate rate, int number_of_frames, double seconds);

// Writes the animation's pose at seconds (clamped into its play length) over
// pose, which holds one transform per bone of skeleton: each bone track
// interpolates between its two nearest keys; bones without a track, and
// tracks of bones the skeleton lacks, leave pose as it is.
void evaluate_pose(const AnimSequence& animation, double seconds, const Skeleton& skeleton,
                   std::vector<Transform>& pose);

}  // namespace host::assets
