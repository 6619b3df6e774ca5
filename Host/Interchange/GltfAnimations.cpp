/*
 * Turns one glTF animation clip into per-bone tracks sampled at kImportFrameRate. build_animation
 * reads each translation, rotation or scale channel into a Channel through read_channel and
 * indexes the channels by target node. It then checks the clip's length against the shared key
 * budget and has sample_track walk each bound bone's node through the clip. sample_track starts
 * every key from the node's file pose and overrides the animated parts with values from sample.
 * sample keeps a cursor per path, so keys must be requested in increasing time.
 */
#include "Host/Interchange/GltfAnimations.h"

#include "Host/Interchange/GltfAccessors.h"
#include "Host/Interchange/GltfSpace.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace host::interchange {
namespace {

enum class Interpolation { Step, Linear, CubicSpline };
// These values double as indexes into NodeChannels and the cursor array, so kPathCount must stay
// last.
enum Path { kTranslation, kRotation, kScale, kPathCount };

// One animated property of one node: key times and values (components each),
// and for a cubic spline each key's tangents into and out of it.
struct Channel {
    std::vector<double> times;
    std::vector<double> values;
    std::vector<double> in_tangents, out_tangents;
    // Numbers per key value, taken from the output accessor: 3 for translation and scale, 4 for
    // rotation.
    int components = 0;
    Interpolation interpolation = Interpolation::Linear;
};

int path_of(const std::string& path) {
    if (path == "translation") return kTranslation;
    if (path == "rotation") return kRotation;
    if (path == "scale") return kScale;
    return -1;  // "weights" and unknown paths move no bone
}

Interpolation interpolation_of(const std::string& name) {
    if (name == "STEP") return Interpolation::Step;
    if (name == "CUBICSPLINE") return Interpolation::CubicSpline;
    return Interpolation::Linear;
}

std::optional<std::string> read_channel(const tinygltf::Model& model, const tinygltf::Animation& animation,
                                        const std::string& label, int sampler_index, int path, Channel& out) {
    if (sampler_index < 0 || static_cast<std::size_t>(sampler_index) >= animation.samplers.size()) {
        return "a channel of animation " + label + " names no sampler";
    }
    const auto& sampler = animation.samplers[static_cast<std::size_t>(sampler_index)];
    AccessorData input, output;
    // Rotations are quaternions, so read_accessor is asked for a VEC4 output here and for a VEC3
    // output for the other paths.
    const int type = path == kRotation ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3;
    if (auto problem = read_accessor(model, sampler.input, {TINYGLTF_TYPE_SCALAR}, input)) return problem;
    if (auto problem = read_accessor(model, sampler.output, {type}, output)) return problem;
    // Sorted, non-negative times let sample move its cursor only forward; equal neighbouring times
    // still pass this check.
    if (!std::is_sorted(input.values.begin(), input.values.end()) || input.values.front() < 0) {
        return "the key times of accessor " + std::to_string(sampler.input) + " are not increasing from zero or later";
    }
    out.interpolation = interpolation_of(sampler.interpolation);
    // A cubic spline stores three vectors per key, so 4 key times need 12 output elements; the
    // other interpolations need 4.
    const std::size_t per_key = out.interpolation == Interpolation::CubicSpline ? 3 : 1;
    if (output.count != input.count * per_key) {
        return "a sampler of animation " + label + " has " + std::to_string(output.count) + " values for " +
               std::to_string(input.count) + " key times";
    }
    out.components = output.components;
    out.times = std::move(input.values);
    // For STEP and LINEAR the output already holds one value per key and is taken whole.
    if (per_key == 1) {
        out.values = std::move(output.values);
        return std::nullopt;
    }
    // In-tangent, value, out-tangent per key.
    std::vector<double>* const parts[] = {&out.in_tangents, &out.values, &out.out_tangents};
    for (std::size_t key = 0; key < out.times.size(); ++key) {
        for (std::size_t part = 0; part < 3; ++part) {
            // Element key*3+part: for key 2, elements 6, 7 and 8 are its in-tangent, value and
            // out-tangent.
            const double* first = output.element(key * 3 + part);
            parts[part]->insert(parts[part]->end(), first, first + out.components);
        }
    }
    return std::nullopt;
}

// The cubic Hermite curve from key a to the next, at alpha of the way (0..1)
// through a span of span seconds: glTF's tangents are per second.
void hermite(const Channel& channel, std::size_t a, double alpha, double span, double* out) {
    const auto n = static_cast<std::size_t>(channel.components);
    const double s2 = alpha * alpha, s3 = s2 * alpha;
    // Hermite basis weights. At alpha 0 only from_value is 1, and at alpha 1 only to_value is 1,
    // so the curve passes through both key values. Tangents are multiplied by span because they
    // are per second: a 0.5 s span halves their pull.
    const double from_value = 2 * s3 - 3 * s2 + 1, from_tangent = s3 - 2 * s2 + alpha;
    const double to_value = -2 * s3 + 3 * s2, to_tangent = s3 - s2;
    for (std::size_t c = 0; c < n; ++c) {
        out[c] = from_value * channel.values[a * n + c] + from_tangent * span * channel.out_tangents[a * n + c] +
                 to_value * channel.values[(a + 1) * n + c] + to_tangent * span * channel.in_tangents[(a + 1) * n + c];
    }
}

// Samples the channel at t; cursor remembers the key reached, as times only
// grow from one call to the next.
void sample(const Channel& channel, std::size_t& cursor, double t, double* out) {
    const auto& times = channel.times;
    while (cursor + 1 < times.size() && times[cursor + 1] <= t) ++cursor;
    const auto n = static_cast<std::size_t>(channel.components);
    const double* a = channel.values.data() + cursor * n;
    // Before the first key, after the last key, or under STEP, the key's own value is held.
    if (t <= times[cursor] || cursor + 1 >= times.size() || channel.interpolation == Interpolation::Step) {
        std::copy(a, a + n, out);
        return;
    }
    const double* b = a + n;
    const double span = times[cursor + 1] - times[cursor];
    // With times {0,1,2} and t 1.5, span is 1 and alpha is 0.5.
    const double alpha = (t - times[cursor]) / span;
    if (channel.interpolation == Interpolation::CubicSpline) {
        hermite(channel, cursor, alpha, span, out);
        return;
    }
    // Four components mean a rotation, which slerp_not_normalized blends as a whole rather than
    // component by component.
    if (n == 4) {
        const Quat q = slerp_not_normalized({a[0], a[1], a[2], a[3]}, {b[0], b[1], b[2], b[3]}, alpha);
        out[0] = q.x, out[1] = q.y, out[2] = q.z, out[3] = q.w;
        return;
    }
    // Translation and scale blend linearly: from 0 to 2 at alpha 0.5 gives 1.
    for (std::size_t c = 0; c < n; ++c) out[c] = a[c] + (b[c] - a[c]) * alpha;
}

using NodeChannels = std::array<const Channel*, kPathCount>;

assets::BoneTrack sample_track(const NodeGraph& graph, const JointFrame& frame, int node, const NodeChannels& channels,
                               int keys, double duration) {
    assets::BoneTrack track;
    // Each track samples from time 0, so its cursors start at the first key.
    std::array<std::size_t, kPathCount> cursors{};
    for (int key = 0; key < keys; ++key) {
        // Key k falls at k/30 s but never past the clip's end: with a duration of 2.0, key 60 is
        // at 2.0 s and any later key repeats it.
        const double t = std::min(static_cast<double>(key) / kImportFrameRate, duration);
        // A path without a channel keeps the node's own value from the file.
        Transform local = graph.local(node);
        double value[4];
        if (channels[kTranslation]) {
            sample(*channels[kTranslation], cursors[kTranslation], t, value);
            local.translation = {value[0], value[1], value[2]};
        }
        if (channels[kRotation]) {
            sample(*channels[kRotation], cursors[kRotation], t, value);
            // Normalised because cubic-spline rotations are blended per component and need not
            // stay at unit length.
            local.rotation = Quat{value[0], value[1], value[2], value[3]}.normalized();
        }
        if (channels[kScale]) {
            sample(*channels[kScale], cursors[kScale], t, value);
            local.scale = {value[0], value[1], value[2]};
        }
        const Transform pose = to_editor(NodeGraph::relative_to_anchor(frame, local));
        track.positions.push_back(pose.translation);
        track.rotations.push_back(pose.rotation.normalized());
        track.scales.push_back(pose.scale);
    }
    return track;
}

}  // namespace

AnimationOutcome build_animation(const tinygltf::Model& model, const NodeGraph& graph, const SkeletonBinding& binding,
                                 int index, bool bone_tracks, std::size_t& keys_left, assets::AnimationDataModel& out) {
    const auto& animation = model.animations[static_cast<std::size_t>(index)];
    const std::string label = animation.name.empty() ? "#" + std::to_string(index) : animation.name;
    // Sized once, before any pointer into it is taken, so the addresses stored in by_node stay
    // valid. A skipped channel leaves an empty Channel at its index.
    std::vector<Channel> channels(animation.channels.size());
    std::vector<NodeChannels> by_node(graph.size(), NodeChannels{});
    double duration = 0;
    for (std::size_t i = 0; i < animation.channels.size(); ++i) {
        const auto& channel = animation.channels[i];
        const int path = path_of(channel.target_path);
        // Channels without a node, and weights or unknown paths, are skipped without an error.
        if (channel.target_node < 0 || path < 0) continue;
        if (static_cast<std::size_t>(channel.target_node) >= graph.size()) {
            return {"a channel of animation " + label + " targets a node that does not exist", std::nullopt};
        }
        if (auto problem = read_channel(model, animation, label, channel.sampler, path, channels[i]))
            return {problem, std::nullopt};
        duration = std::max(duration, channels[i].times.back());
        // A second channel on the same node and path replaces the first here, though its times
        // still counted toward duration.
        by_node[static_cast<std::size_t>(channel.target_node)][static_cast<std::size_t>(path)] = &channels[i];
    }
    const auto tracks = static_cast<std::size_t>(
        std::count_if(binding.bone_node.begin(), binding.bone_node.end(), [](int node) { return node >= 0; }));
    if (tracks == 0) return {std::nullopt, "animation " + label + " has no node named like a bone of the skeleton"};
    // Counted in doubles first: a duration of hours must not overflow.
    const double needed = (std::round(duration * kImportFrameRate) + 2) * static_cast<double>(bone_tracks ? tracks : 0);
    // The first test limits a clip's length even when no tracks are wanted, so the int conversion
    // below stays in range.
    if (duration * kImportFrameRate >= static_cast<double>(kMaxImportKeys) || needed > static_cast<double>(keys_left)) {
        return {std::nullopt, "animation " + label + " holds more keys than an import reads (" +
                                  std::to_string(duration) + " seconds)"};
    }
    out.frame_rate = {kImportFrameRate, 1};
    // At least one frame, so a clip whose keys all sit at time 0 still has a length.
    out.number_of_frames = std::max(1, static_cast<int>(std::lround(duration * kImportFrameRate)));
    out.bone_tracks.clear();
    if (!bone_tracks) return {};
    // The budget falls by the keys actually stored: number_of_keys for each track.
    keys_left -= static_cast<std::size_t>(out.number_of_keys()) * tracks;
    for (std::size_t bone = 0; bone < binding.bones.size(); ++bone) {
        const int node = binding.bone_node[bone];
        if (node < 0) continue;
        const auto n = static_cast<std::size_t>(node);
        out.bone_tracks.push_back(
            sample_track(graph, binding.frames[n], node, by_node[n], out.number_of_keys(), duration));
        out.bone_tracks.back().bone_name = binding.bones[bone].name;
    }
    return {};
}

}  // namespace host::interchange
