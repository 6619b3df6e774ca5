/*
 * Carries out the controller's edits on the sequence's data model, which it holds by reference.
 * Brackets nest by depth and keep only the outermost title. The setters refuse bad input and then
 * change nothing. set_bone_track_keys needs the track to exist already and needs exactly
 * number_of_frames + 1 keys per array. notify_populated then trims or pads every track to the
 * final key count.
 */
#include "Host/Assets/AnimDataController.h"

#include <utility>

namespace host::assets {
namespace {

// Pads with copies of the last key, or cuts from the end; an empty array stays empty, so
// evaluate_pose still skips the track instead of sampling invented keys. Example: keys k0 k1 k2
// fitted to 5 become k0 k1 k2 k2 k2.
template <class T>
void fit_keys(std::vector<T>& keys, std::size_t count) {
    if (keys.empty()) return;
    keys.resize(count, keys.back());
}

}  // namespace

void AnimDataController::open_bracket(std::string title) {
    // The post-increment tests the depth before this open, so only the outermost bracket sets the
    // title and titles of nested brackets are dropped.
    if (bracket_depth_++ == 0) bracket_title_ = std::move(title);
}

bool AnimDataController::close_bracket() {
    if (bracket_depth_ == 0) return false;
    // The title survives inner closes and is cleared only when the outermost bracket closes.
    if (--bracket_depth_ == 0) bracket_title_.clear();
    return true;
}

void AnimDataController::initialize_model() {
    // A fresh model brings back the default 30/1 rate and zero frames and drops all tracks, so the
    // model is no longer counted as populated.
    animation_.data = AnimationDataModel{};
    populated_ = false;
}

bool AnimDataController::set_frame_rate(FrameRate rate) {
    if (rate.numerator <= 0 || rate.denominator <= 0) return false;
    animation_.data.frame_rate = rate;
    return true;
}

bool AnimDataController::set_number_of_frames(int frames) {
    if (frames < 0) return false;
    animation_.data.number_of_frames = frames;
    return true;
}

bool AnimDataController::add_bone_track(const std::string& bone_name) {
    if (bone_name.empty() || find_track(bone_name) != nullptr) return false;
    animation_.data.bone_tracks.push_back({bone_name, {}, {}, {}});
    return true;
}

bool AnimDataController::set_bone_track_keys(const std::string& bone_name, std::vector<Vector3> positions,
                                             std::vector<Quat> rotations, std::vector<Vector3> scales) {
    BoneTrack* track = find_track(bone_name);
    // One key per frame boundary: 10 frames need 11 positions, 11 rotations and 11 scales.
    const auto keys = static_cast<std::size_t>(animation_.data.number_of_keys());
    if (track == nullptr || positions.size() != keys || rotations.size() != keys || scales.size() != keys) {
        return false;
    }
    track->positions = std::move(positions);
    track->rotations = std::move(rotations);
    track->scales = std::move(scales);
    return true;
}

void AnimDataController::notify_populated() {
    // The key count is read now, so tracks written before the last set_number_of_frames are fitted
    // to the final count.
    const auto keys = static_cast<std::size_t>(animation_.data.number_of_keys());
    for (auto& track : animation_.data.bone_tracks) {
        fit_keys(track.positions, keys);
        fit_keys(track.rotations, keys);
        fit_keys(track.scales, keys);
    }
    populated_ = true;
}

// Exact, case-sensitive match by linear scan; add_bone_track refuses duplicates, so at most one
// track can match.
BoneTrack* AnimDataController::find_track(const std::string& bone_name) {
    for (auto& track : animation_.data.bone_tracks) {
        if (track.bone_name == bone_name) return &track;
    }
    return nullptr;
}

}  // namespace host::assets
