/*
 * Samples bone tracks at a time in seconds. sample_track turns the time into a fractional key
 * position clamped to [0, number_of_frames]. It blends the two neighbouring keys, linearly for
 * position and scale and by slerp plus normalisation for rotation. evaluate_pose applies this to
 * every track whose bone the skeleton has.
 */
#include "Host/Assets/AnimSequence.h"

#include <algorithm>
#include <cmath>

namespace host::assets {
namespace {

Vector3 lerp(const Vector3& a, const Vector3& b, double alpha) { return a + (b - a) * alpha; }

template <class T>
const T& key_at(const std::vector<T>& keys, std::size_t index) {
    // Indexes past the end give the last key, so at the final frame both neighbours are the same
    // key; an empty array would make size() - 1 wrap, hence callers must pass non-empty keys.
    return keys[std::min(index, keys.size() - 1)];
}

}  // namespace

Transform sample_track(const BoneTrack& track, FrameRate rate, int number_of_frames, double seconds) {
    const double per_second = rate.as_decimal();
    const double last = std::max(0, number_of_frames);
    // A time that is not finite, or a rate that is not positive, samples key 0. Example: 30 fps,
    // 0.05 s, 10 frames gives position 1.5, so keys 1 and 2 are blended with alpha 0.5.
    const double position =
        per_second > 0.0 && std::isfinite(seconds) ? std::clamp(seconds * per_second, 0.0, last) : 0.0;
    const auto first_key = static_cast<std::size_t>(std::floor(position));
    const double alpha = position - std::floor(position);
    Transform out;
    out.translation = lerp(key_at(track.positions, first_key), key_at(track.positions, first_key + 1), alpha);
    out.rotation =
        slerp_not_normalized(key_at(track.rotations, first_key), key_at(track.rotations, first_key + 1), alpha)
            .normalized();
    out.scale = lerp(key_at(track.scales, first_key), key_at(track.scales, first_key + 1), alpha);
    return out;
}

void evaluate_pose(const AnimSequence& animation, double seconds, const Skeleton& skeleton,
                   std::vector<Transform>& pose) {
    const auto& data = animation.data;
    // A bad rate, or a pose whose size differs from the skeleton's bone count, leaves the pose
    // untouched.
    if (data.frame_rate.as_decimal() <= 0.0 || pose.size() != skeleton.bones.size()) return;
    for (const auto& track : data.bone_tracks) {
        const int bone = skeleton.find_bone(track.bone_name);
        // Tracks lacking any one kind of key are skipped, since sample_track needs at least one
        // key of each.
        if (bone < 0 || track.positions.empty() || track.rotations.empty() || track.scales.empty()) continue;
        pose[static_cast<std::size_t>(bone)] = sample_track(track, data.frame_rate, data.number_of_frames, seconds);
    }
}

}  // namespace host::assets
