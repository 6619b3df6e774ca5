/*
 * Exports a clip's bone tracks as one glTF animation on the bone nodes. Each track's positions,
 * rotations and scales that have keys become a LINEAR sampler and a channel on that bone's node.
 * KeyTimes builds one time accessor for each key count and shares it among the channels with that
 * count. Tracks of bones the skeleton lacks are skipped with a warning, and a clip left with no
 * channels is an error. animation_bytes estimates the buffer space for a reserve ahead of the
 * export.
 */
#include "Host/GltfExport/GltfExportParts.h"

#include <map>

namespace host::gltf_export {
namespace {

// The key times of a track of count keys: frame / frame rate, one accessor
// per key count, shared by the channels that have as many keys.
class KeyTimes {
public:
    KeyTimes(DocumentBuilder& builder, const assets::AnimationDataModel& data) : builder_(builder), data_(data) {}

    int accessor_for(std::size_t count) {
        // try_emplace stores -1 as a placeholder; when the count is already present, its stored
        // accessor is returned.
        auto [found, added] = accessors_.try_emplace(count, -1);
        if (!added) return found->second;
        const double rate = data_.frame_rate.as_decimal();
        // A track of one key holds it for the whole clip.
        const double step = count > 1 && rate > 0 ? data_.number_of_frames / rate / static_cast<double>(count - 1) : 0;
        // Bounds are stored because glTF requires min and max on a sampler's input accessor.
        found->second = builder_.buffer.add<float>(count, TINYGLTF_TYPE_SCALAR, 0, true, [&](std::span<float> out) {
            for (std::size_t key = 0; key < count; ++key)
                out[key] = static_cast<float>(static_cast<double>(key) * step);
        });
        return found->second;
    }

private:
    DocumentBuilder& builder_;
    const assets::AnimationDataModel& data_;
    std::map<std::size_t, int> accessors_;
};

struct ChannelTarget {
    int node;
    const char* path;
};

void add_channel(tinygltf::Animation& animation, const ChannelTarget& target, int times, int values) {
    tinygltf::AnimationSampler sampler;
    sampler.input = times;
    sampler.output = values;
    sampler.interpolation = "LINEAR";
    animation.samplers.push_back(std::move(sampler));
    tinygltf::AnimationChannel channel;
    // The channel points at the sampler that was just pushed.
    channel.sampler = static_cast<int>(animation.samplers.size()) - 1;
    channel.target_node = target.node;
    channel.target_path = target.path;
    animation.channels.push_back(std::move(channel));
}

template <class Key, class Convert>
int add_keys(DocumentBuilder& builder, const std::vector<Key>& keys, int type, Convert convert) {
    // The number of floats per key: 3 for VEC3 and 4 for VEC4.
    const std::size_t components = BufferWriter::components_of(type);
    return builder.buffer.add<float>(keys.size(), type, 0, false, [&](std::span<float> out) {
        for (std::size_t key = 0; key < keys.size(); ++key)
            convert(keys[key], out.subspan(key * components, components));
    });
}

void put(std::span<float> out, const Vector3& v) {
    out[0] = static_cast<float>(v.x);
    out[1] = static_cast<float>(v.y);
    out[2] = static_cast<float>(v.z);
}

void add_track(DocumentBuilder& builder, tinygltf::Animation& animation, KeyTimes& times, int node,
               const assets::BoneTrack& track) {
    if (!track.positions.empty()) {
        const int values = add_keys(builder, track.positions, TINYGLTF_TYPE_VEC3,
                                    [](const Vector3& p, std::span<float> out) { put(out, to_gltf_position(p)); });
        // Each channel takes times of its own key count, so tracks with different counts get
        // separate time accessors.
        add_channel(animation, {node, "translation"}, times.accessor_for(track.positions.size()), values);
    }
    if (!track.rotations.empty()) {
        const int values =
            add_keys(builder, track.rotations, TINYGLTF_TYPE_VEC4, [](const Quat& q, std::span<float> out) {
                // The rotation is normalized because glTF's rotation channel expects unit
                // quaternions.
                const Quat r = to_gltf_rotation(q).normalized();
                out[0] = static_cast<float>(r.x);
                out[1] = static_cast<float>(r.y);
                out[2] = static_cast<float>(r.z);
                out[3] = static_cast<float>(r.w);
            });
        add_channel(animation, {node, "rotation"}, times.accessor_for(track.rotations.size()), values);
    }
    if (!track.scales.empty()) {
        const int values = add_keys(builder, track.scales, TINYGLTF_TYPE_VEC3,
                                    [](const Vector3& s, std::span<float> out) { put(out, to_gltf_scale(s)); });
        add_channel(animation, {node, "scale"}, times.accessor_for(track.scales.size()), values);
    }
}

}  // namespace

std::size_t animation_bytes(const assets::AnimationDataModel& data) {
    // Four bytes per key time plus padding, then 12, 16 and 12 bytes per position, rotation and
    // scale key; 31 positions and 31 rotations give 31*12 + 31*16 + 64 = 932.
    std::size_t bytes = static_cast<std::size_t>(data.number_of_keys()) * 4 + 64;
    for (const auto& track : data.bone_tracks) {
        bytes += track.positions.size() * 12 + track.rotations.size() * 16 + track.scales.size() * 12 + 64;
    }
    return bytes;
}

bool add_animation(DocumentBuilder& builder, const std::string& name, const assets::AnimationDataModel& data,
                   const assets::Skeleton& skeleton) {
    tinygltf::Animation animation;
    animation.name = name;
    KeyTimes times(builder, data);
    for (const auto& track : data.bone_tracks) {
        const int bone = skeleton.find_bone(track.bone_name);
        // A negative index means the skeleton has no bone of that name.
        if (bone < 0) {
            builder.messages.warnings.push_back("Skipped the track of bone " + track.bone_name + ": Skeleton " +
                                                skeleton.name() + " has no such bone");
            continue;
        }
        // bone_nodes is indexed by bone index, giving the node that each bone became.
        add_track(builder, animation, times, builder.bone_nodes[static_cast<std::size_t>(bone)], track);
    }
    // An animation with no channels is not added to the model.
    if (animation.channels.empty()) {
        builder.messages.errors.push_back(name + " has no bone tracks to export");
        return false;
    }
    builder.model.animations.push_back(std::move(animation));
    return true;
}

}  // namespace host::gltf_export
