/*
 * Converts a Level Sequence's movie scene to the package JSON and reads it back. Writing walks the
 * possessables in order and emits each one's tracks through track_json and section_json. It turns
 * a possessable's parent guid into that parent's index among the possessables. Reading uses one
 * Reader per call, which holds the caller's error string: each step returns false at the first bad
 * value, and fail keeps only the first message. Rates and the playback range are checked before
 * any of them is set; bindings are then added in order, and a Parent index can only name a binding
 * already read.
 */
#include "Host/Sequencer/SequencePackage.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace host::sequencer {
namespace {

// ---- writing -------------------------------------------------------------

Json rate_json(const FrameRate& rate) { return Json::array({rate.numerator, rate.denominator}); }

// Only presence is tested, so a bound of 0 is still written as 0; an absent bound becomes null.
Json bound_json(const std::optional<std::int32_t>& bound) { return bound ? Json(*bound) : Json(nullptr); }

Json range_json(const FrameRange& range) { return Json::array({bound_json(range.lower), bound_json(range.upper)}); }

// A section found in substitutions is written with the flag held there instead of its live flag.
// The lookup key is the section's address, so only that exact object matches.
bool saved_active(const SkeletalAnimationSection& section, const assets::SaveSubstitutions& substitutions) {
    const auto held = substitutions.section_active.find(&section);
    return held == substitutions.section_active.end() ? section.is_active() : held->second;
}

Json section_json(const SkeletalAnimationSection& section, const assets::SaveSubstitutions& substitutions) {
    const auto& params = section.params();
    const auto animation = section.animation();
    // With no animation the path is the empty string, which the reader takes as no animation and
    // does not look up.
    Json json = {{"Animation", animation ? animation->object_path() : std::string()},
                 {"Range", range_json(section.range())},
                 {"Row", section.row_index()},
                 {"Active", saved_active(section, substitutions)}};
    // A fixed rate is written as one PlayRate number; otherwise the curve keys go out as [time,
    // value] pairs under PlayRateCurve. When both keys are present, the reader uses PlayRateCurve.
    if (params.play_rate.is_fixed()) {
        json["PlayRate"] = params.play_rate.as_fixed_play_rate();
    } else {
        Json keys = Json::array();
        for (const auto& key : params.play_rate.curve_keys()) keys.push_back(Json::array({key.time, key.value}));
        json["PlayRateCurve"] = std::move(keys);
    }
    json["StartOffset"] = params.start_frame_offset;
    json["EndOffset"] = params.end_frame_offset;
    json["FirstLoopStartOffset"] = params.first_loop_start_frame_offset;
    return json;
}

Json track_json(const MovieSceneTrack& track, const assets::SaveSubstitutions& substitutions) {
    if (const auto* animation = dynamic_cast<const SkeletalAnimationTrack*>(&track)) {
        Json sections = Json::array();
        for (const auto& section : animation->sections()) sections.push_back(section_json(*section, substitutions));
        return {{"Kind", "Animation"}, {"Sections", std::move(sections)}};
    }
    // Any track that is not a skeletal animation track is taken as a transform track; this
    // reference dynamic_cast throws std::bad_cast for any other type.
    const auto& transform = dynamic_cast<const TransformTrack&>(track);
    Json keys = Json::array();
    for (const auto& key : transform.keys()) {
        const auto& t = key.transform;
        keys.push_back({{"Frame", key.frame},
                        {"Translation", Json::array({t.translation.x, t.translation.y, t.translation.z})},
                        {"Rotation", Json::array({t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w})},
                        {"Scale", Json::array({t.scale.x, t.scale.y, t.scale.z})}});
    }
    return {{"Kind", "Transform"}, {"Keys", std::move(keys)}};
}

// ---- reading -------------------------------------------------------------

class Reader {
public:
    // Holds references to the lookup and to the caller's error string, so both must outlive the
    // Reader; every check reports failure by returning false.
    Reader(const assets::FindObject& find, std::string& error) : find_(find), error_(error) {}

    // Only the first message is kept, so error names the place where reading stopped, and outer
    // callers just pass the false along. An error string that is already non-empty on entry stays
    // as it was.
    bool fail(const std::string& why) {
        if (error_.empty()) error_ = why;
        return false;
    }

    // A missing key leaves out unchanged and succeeds, so the scene keeps its current rate. For
    // example, [30, 1] passes, while [0, 1], [30] and [30.5, 1] fail.
    bool rate(const Json& parent, const char* key, FrameRate& out) {
        const auto found = parent.find(key);
        if (found == parent.end()) return true;
        const Json& value = *found;
        if (!value.is_array() || value.size() != 2 || !small_positive(value[0]) || !small_positive(value[1])) {
            return fail(std::string(key) + " is not two positive whole numbers");
        }
        out = {value[0].get<int>(), value[1].get<int>()};
        return true;
    }

    bool frame(const Json& value, std::int32_t& out, const char* what) {
        if (!value.is_number_integer()) return fail(std::string(what) + " is not a whole number");
        // Reading as int64 first lets a value such as 3000000000 be refused as out of range
        // instead of being narrowed.
        const auto number = value.get<std::int64_t>();
        if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max()) {
            return fail(std::string(what) + " is out of range");
        }
        out = static_cast<std::int32_t>(number);
        return true;
    }

    bool range(const Json& value, FrameRange& out) {
        if (!value.is_array() || value.size() != 2) return fail("a range is not two bounds");
        for (std::size_t i = 0; i < 2; ++i) {
            // A null bound leaves that side of out as the caller had it. With both bounds present,
            // upper must not be below lower: [10, 5] fails, and [10, null] passes.
            if (value[i].is_null()) continue;
            std::int32_t bound = 0;
            if (!frame(value[i], bound, "a range bound")) return false;
            (i == 0 ? out.lower : out.upper) = bound;
        }
        if (out.lower && out.upper && *out.upper < *out.lower) return fail("a range ends before it starts");
        return true;
    }

    bool numbers(const Json& value, std::size_t count, double* out, const char* what) {
        if (!value.is_array() || value.size() != count) return fail(std::string(what) + " has the wrong length");
        for (std::size_t i = 0; i < count; ++i) {
            // A value that is not a number, or is NaN or infinite, stops the read; the entries
            // before it may already be written to out.
            if (!value[i].is_number() || !std::isfinite(value[i].get<double>())) {
                return fail(std::string(what) + " holds something other than a number");
            }
            out[i] = value[i].get<double>();
        }
        return true;
    }

    // Values are gathered into locals and applied to out only after every field has passed. A path
    // that does not resolve, or resolves to something other than an AnimSequence, leaves the
    // animation null without an error.
    bool section(const Json& json, SkeletalAnimationSection& out) {
        if (!json.is_object()) return fail("a section is not an object");
        SkeletalAnimationParams params;
        FrameRange section_range;
        const std::string path = string_member(json, "Animation");
        if (!path.empty()) {
            params.animation = std::dynamic_pointer_cast<assets::AnimSequence>(find_(path));
        }
        if (json.contains("Range") && !range(json["Range"], section_range)) return false;
        std::int32_t row = 0;
        if (json.contains("Row") && !frame(json["Row"], row, "Row")) return false;
        // Active defaults to true when absent; any other value, including the string "true", reads
        // as inactive.
        const bool active = !json.contains("Active") || json["Active"] == true;
        if (json.contains("PlayRateCurve")) {
            const Json& keys = json["PlayRateCurve"];
            // An empty curve is refused, and each key must be a [time, value] pair of finite
            // numbers.
            if (!keys.is_array() || keys.empty()) return fail("PlayRateCurve is not a list of keys");
            std::vector<PlayRate::Key> curve;
            for (const auto& key : keys) {
                double pair[2];
                if (!numbers(key, 2, pair, "a PlayRateCurve key")) return false;
                curve.push_back({pair[0], pair[1]});
            }
            params.play_rate = PlayRate::curve(std::move(curve));
        } else if (json.contains("PlayRate")) {
            double rate = 1.0;
            // Wrapping the single value in an array reuses the finite-number check of numbers.
            // With neither key present, the default play rate of params stays.
            if (!numbers(Json::array({json["PlayRate"]}), 1, &rate, "PlayRate")) return false;
            params.play_rate = PlayRate::fixed(rate);
        }
        for (const auto& [key, target] :
             {std::pair{"StartOffset", &params.start_frame_offset}, std::pair{"EndOffset", &params.end_frame_offset},
              std::pair{"FirstLoopStartOffset", &params.first_loop_start_frame_offset}}) {
            // Each offset must fit in int32 and is written straight into params; a missing one
            // keeps its default.
            if (json.contains(key) && !frame(json[key], *target, key)) return false;
        }
        out.set_params(std::move(params));
        out.set_range(section_range);
        out.set_row_index(row);
        out.set_active(active);
        return true;
    }

    bool transform_key(const Json& json, TransformTrack& track) {
        // Frame is required. Missing Translation, Rotation and Scale default to zero, identity (0,
        // 0, 0, 1) and one, and the || chain stops at the first part that fails.
        if (!json.is_object() || !json.contains("Frame")) return fail("a transform key has no frame");
        std::int32_t at = 0;
        double translation[3] = {0, 0, 0};
        double rotation[4] = {0, 0, 0, 1};
        double scale[3] = {1, 1, 1};
        if (!frame(json["Frame"], at, "Frame") ||
            (json.contains("Translation") && !numbers(json["Translation"], 3, translation, "Translation")) ||
            (json.contains("Rotation") && !numbers(json["Rotation"], 4, rotation, "Rotation")) ||
            (json.contains("Scale") && !numbers(json["Scale"], 3, scale, "Scale"))) {
            return false;
        }
        Transform transform;
        transform.translation = {translation[0], translation[1], translation[2]};
        transform.rotation = Quat{rotation[0], rotation[1], rotation[2], rotation[3]}.normalized();
        transform.scale = {scale[0], scale[1], scale[2]};
        track.set_key(at, transform);
        return true;
    }

    bool track(const Json& json, MovieScene& scene, const Guid& binding) {
        if (!json.is_object()) return fail("a track is not an object");
        // A missing or non-string Kind equals neither name and falls through to the final failure.
        const Json kind = json.value("Kind", Json(""));
        if (kind == "Animation") {
            // The track is added to the scene before its sections or keys are read, so entries
            // read before a failure remain in it.
            const auto animation = scene.add_track<SkeletalAnimationTrack>(binding);
            const Json sections = json.value("Sections", Json::array());
            if (!sections.is_array()) return fail("Sections is not an array");
            for (const auto& entry : sections) {
                if (!section(entry, *animation->add_section())) return false;
            }
            return true;
        }
        if (kind == "Transform") {
            const auto transform = scene.add_track<TransformTrack>(binding);
            const Json keys = json.value("Keys", Json::array());
            if (!keys.is_array()) return fail("Keys is not an array");
            for (const auto& entry : keys) {
                if (!transform_key(entry, *transform)) return false;
            }
            return true;
        }
        return fail("a track's Kind is neither Animation nor Transform");
    }

    bool binding(const Json& json, MovieScene& scene, std::vector<Guid>& guids) {
        if (!json.is_object()) return fail("a binding is not an object");
        const std::string name = string_member(json, "Name");
        // A negative or absent Parent makes an actor binding from Actor. An index below
        // guids.size() makes a component binding under that earlier binding's guid: with two
        // bindings read, Parent 1 works and Parent 2 fails.
        std::int32_t parent = -1;
        if (json.contains("Parent") && !frame(json["Parent"], parent, "Parent")) return false;
        Guid guid;
        if (parent < 0) {
            guid = scene.add_possessable(name, string_member(json, "Actor"));
        } else if (static_cast<std::size_t>(parent) < guids.size()) {
            guid = scene.add_component_possessable(name, guids[static_cast<std::size_t>(parent)],
                                                   string_member(json, "Component"));
        } else {
            return fail("a binding's Parent is not an earlier binding");
        }
        // guids grows by one for each binding read, so index i holds the guid of the i-th entry of
        // Bindings, which is the index the writer emits.
        guids.push_back(guid);
        const Json tracks = json.value("Tracks", Json::array());
        if (!tracks.is_array()) return fail("Tracks is not an array");
        for (const auto& entry : tracks) {
            if (!track(entry, scene, guid)) return false;
        }
        return true;
    }

    static std::string string_member(const Json& json, const char* key) {
        const auto found = json.find(key);
        // An absent or non-string member reads as the empty string.
        return found != json.end() && found->is_string() ? found->get<std::string>() : std::string();
    }

private:
    static bool small_positive(const Json& value) {
        // Each part of a rate must be a whole number from 1 to 1000000.
        return value.is_number_integer() && value.get<std::int64_t>() > 0 && value.get<std::int64_t>() <= 1000000;
    }

    const assets::FindObject& find_;
    std::string& error_;
};

}  // namespace

Json level_sequence_json(const LevelSequence& sequence, const assets::SaveSubstitutions& substitutions) {
    const MovieScene& scene = *sequence.movie_scene();
    Json bindings = Json::array();
    for (const auto& possessable : scene.possessables()) {
        // Searches every possessable for one whose guid equals the parent; the loop does not
        // break, so if guids repeat, the last match wins. The value is -1 when the parent guid is
        // invalid or is not among the possessables.
        int parent = -1;
        for (std::size_t i = 0; i < scene.possessables().size(); ++i) {
            if (possessable.parent.is_valid() && scene.possessables()[i].guid == possessable.parent) {
                parent = static_cast<int>(i);
            }
        }
        Json tracks = Json::array();
        // A possessable with no object binding writes an empty Tracks list.
        if (const auto* binding = scene.find_binding(possessable.guid)) {
            for (const auto& track : binding->tracks) tracks.push_back(track_json(*track, substitutions));
        }
        bindings.push_back({{"Name", possessable.name},
                            {"Actor", possessable.actor_label},
                            {"Parent", parent},
                            {"Component", possessable.component_name},
                            {"Tracks", std::move(tracks)}});
    }
    return {{"TickResolution", rate_json(scene.tick_resolution())},
            {"DisplayRate", rate_json(scene.display_rate())},
            {"PlaybackRange", range_json(scene.playback_range())},
            {"Bindings", std::move(bindings)}};
}

bool read_level_sequence(const Json& json, const assets::FindObject& find, LevelSequence& sequence,
                         std::string& error) {
    Reader reader(find, error);
    MovieScene& scene = *sequence.movie_scene();
    // Each value starts as the scene's current one, so a missing key keeps it. Nothing is set
    // until all three have passed, so a bad header leaves the scene unchanged.
    FrameRate tick_resolution = scene.tick_resolution();
    FrameRate display_rate = scene.display_rate();
    FrameRange playback = scene.playback_range();
    if (!reader.rate(json, "TickResolution", tick_resolution) || !reader.rate(json, "DisplayRate", display_rate) ||
        (json.contains("PlaybackRange") && !reader.range(json["PlaybackRange"], playback))) {
        return false;
    }
    scene.set_tick_resolution(tick_resolution);
    scene.set_display_rate(display_rate);
    scene.set_playback_range(playback);
    const Json bindings = json.value("Bindings", Json::array());
    if (!bindings.is_array()) return reader.fail("Bindings is not an array");
    std::vector<Guid> guids;
    // Bindings are added to whatever the scene already holds, and bindings read before a failing
    // one remain in it.
    for (const auto& entry : bindings) {
        if (!reader.binding(entry, scene, guids)) return false;
    }
    return true;
}

}  // namespace host::sequencer
