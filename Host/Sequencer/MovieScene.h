#pragma once
// A Level Sequence's movie scene: time in ticks of its tick resolution, the
// level objects it possesses (bindings, components under their actors), and
// per binding its tracks: skeletal animation tracks with their sections, and
// transform tracks that move actors.
//
// The movie scene owns its tracks and a track its sections; everyone else
// holds weak references. A section or track taken out of its owner (deleted,
// or its binding removed) loses its outer at once, so a weak reference that
// still reaches it (an undo record may keep it) finds it outside any scene.
// Every edit renews the movie scene's signature.
#include "Host/Assets/AnimSequence.h"
#include "Host/Core/Guid.h"
#include "Host/Core/Math.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace host::assets {
class Object;
}

namespace host::sequencer {

using FrameRate = assets::FrameRate;

// A time in ticks: a whole frame number and a fraction of the next.
struct FrameTime {
    std::int32_t frame = 0;
    double subframe = 0.0;  // [0, 1)

    static FrameTime from_decimal(double ticks);
    double as_decimal() const { return frame + subframe; }
    friend bool operator==(const FrameTime&, const FrameTime&) = default;
};

// Seconds of a tick count at a rate, and back.
double to_seconds(double ticks, const FrameRate& rate);
FrameTime from_seconds(double seconds, const FrameRate& rate);
// A time at one rate expressed at another (display frames to ticks, say).
FrameTime convert_time(const FrameTime& time, const FrameRate& from, const FrameRate& to);

// A range of frames: the lower bound inclusive, the upper exclusive; an empty
// optional is an open bound.
struct FrameRange {
    std::optional<std::int32_t> lower;
    std::optional<std::int32_t> upper;

    bool contains(const FrameTime& time) const;
    friend bool operator==(const FrameRange&, const FrameRange&) = default;
};

// How a section's time runs against the sequence's: a fixed play rate, or a
// time-warp curve that maps seconds into the section to seconds into the
// animation (linear between its keys, held beyond its ends).
class PlayRate {
public:
    struct Key {
        double time = 0.0;
        double value = 0.0;
        friend bool operator==(const Key&, const Key&) = default;
    };

    PlayRate() = default;
    static PlayRate fixed(double rate);
    static PlayRate curve(std::vector<Key> keys);

    bool is_fixed() const { return curve_.empty(); }
    // The fixed rate; 1.0 for a curve.
    double as_fixed_play_rate() const { return is_fixed() ? fixed_ : 1.0; }
    const std::vector<Key>& curve_keys() const { return curve_; }
    // Seconds into the animation after local_seconds in the section (before offsets and looping).
    double warp(double local_seconds) const;
    friend bool operator==(const PlayRate&, const PlayRate&) = default;

private:
    double fixed_ = 1.0;
    std::vector<Key> curve_;
};

class MovieScene;
class MovieSceneTrack;

// What a skeletal animation section plays, and how.
struct SkeletalAnimationParams {
    std::weak_ptr<assets::AnimSequence> animation;
    PlayRate play_rate;
    std::int32_t start_frame_offset = 0;             // ticks cut from the animation's start
    std::int32_t end_frame_offset = 0;               // ticks cut from its end
    std::int32_t first_loop_start_frame_offset = 0;  // ticks skipped in the first loop only
};

class SkeletalAnimationSection {
public:
    // The animation, or nullptr (none set, or the asset was deleted).
    std::shared_ptr<assets::AnimSequence> animation() const { return params_.animation.lock(); }
    const SkeletalAnimationParams& params() const { return params_; }
    const FrameRange& range() const { return range_; }
    int row_index() const { return row_index_; }
    // An inactive (muted) section does not play.
    bool is_active() const { return active_; }

    void set_animation(const std::shared_ptr<assets::AnimSequence>& animation);
    void set_params(SkeletalAnimationParams params);
    void set_play_rate(PlayRate rate);
    void set_offsets(std::int32_t start, std::int32_t end, std::int32_t first_loop_start);
    void set_range(FrameRange range);
    void set_row_index(int row);
    void set_active(bool active);

    // The track that holds the section; nullptr once it was taken out.
    std::shared_ptr<MovieSceneTrack> track() const { return track_.lock(); }
    // The movie scene of that track; nullptr when either is gone.
    std::shared_ptr<MovieScene> movie_scene() const;

    // Seconds into the animation that the section plays at position (ticks
    // at tick_resolution): the position is held inside the section's range,
    // the play rate or curve applied from the section's start, the first-loop
    // offset added, the result looped over the animation's length less the
    // start and end offsets (the very end is kept), and the start offset added.
    double map_time_to_animation(const FrameTime& position, const FrameRate& tick_resolution) const;

private:
    friend class SkeletalAnimationTrack;
    void changed() const;

    SkeletalAnimationParams params_;
    FrameRange range_;
    int row_index_ = 0;
    bool active_ = true;
    std::weak_ptr<MovieSceneTrack> track_;
};

enum class TrackKind { SkeletalAnimation, Transform };

class MovieSceneTrack : public std::enable_shared_from_this<MovieSceneTrack> {
public:
    virtual ~MovieSceneTrack() = default;
    virtual TrackKind kind() const = 0;
    virtual std::string display_name() const = 0;
    std::shared_ptr<MovieScene> movie_scene() const { return scene_.lock(); }
    // Renews the movie scene's signature.
    void changed() const;

private:
    friend class MovieScene;
    std::weak_ptr<MovieScene> scene_;
};

class SkeletalAnimationTrack : public MovieSceneTrack {
public:
    TrackKind kind() const override { return TrackKind::SkeletalAnimation; }
    std::string display_name() const override { return "Animation"; }

    std::shared_ptr<SkeletalAnimationSection> add_section();
    // Takes the section out (it keeps its settings but no longer has a track).
    bool remove_section(const SkeletalAnimationSection& section);
    // Gives a taken-out section back at index (clamped).
    void insert_section(const std::shared_ptr<SkeletalAnimationSection>& section, std::size_t index);
    const std::vector<std::shared_ptr<SkeletalAnimationSection>>& sections() const { return sections_; }

private:
    std::vector<std::shared_ptr<SkeletalAnimationSection>> sections_;
};

// An actor's transform keyed over time, linear between keys, held beyond the ends.
class TransformTrack : public MovieSceneTrack {
public:
    struct Key {
        std::int32_t frame = 0;  // ticks
        Transform transform;
    };

    TrackKind kind() const override { return TrackKind::Transform; }
    std::string display_name() const override { return "Transform"; }

    // Adds or replaces the key at that frame, keeping keys in frame order.
    void set_key(std::int32_t frame, const Transform& transform);
    const std::vector<Key>& keys() const { return keys_; }
    // The transform at time; nullopt without keys.
    std::optional<Transform> evaluate(const FrameTime& time) const;

private:
    std::vector<Key> keys_;
};

// A possessed level object: an actor by its label, or a component (by name) of
// the actor of its parent binding.
struct Possessable {
    Guid guid;
    std::string name;
    Guid parent;  // none (zero) for an actor
    std::string actor_label;
    std::string component_name;
};

struct ObjectBinding {
    Guid guid;
    std::vector<std::shared_ptr<MovieSceneTrack>> tracks;
};

class MovieScene : public std::enable_shared_from_this<MovieScene> {
public:
    FrameRate tick_resolution() const { return tick_resolution_; }
    FrameRate display_rate() const { return display_rate_; }
    const FrameRange& playback_range() const { return playback_range_; }
    void set_tick_resolution(FrameRate rate);
    void set_display_rate(FrameRate rate);
    void set_playback_range(FrameRange range);

    // A new actor binding, or a component binding under parent.
    Guid add_possessable(std::string name, std::string actor_label);
    Guid add_component_possessable(std::string name, const Guid& parent, std::string component_name);
    const Possessable* find_possessable(const Guid& guid) const;
    // The name the binding shows in Sequencer; empty for an unknown binding.
    std::string object_display_name(const Guid& guid) const;
    const std::vector<Possessable>& possessables() const { return possessables_; }
    // Removes the binding, its tracks (which lose their outer) and every
    // binding whose parent it is. False when there is no such binding.
    bool remove_possessable(const Guid& guid);

    // A new track of type T on the binding; nullptr for an unknown binding.
    template <class T>
    std::shared_ptr<T> add_track(const Guid& binding) {
        auto track = std::make_shared<T>();
        return attach_track(binding, track) ? track : nullptr;
    }
    bool remove_track(const MovieSceneTrack& track);
    // Gives a taken-out track back to the binding (redo of an undone
    // addition). False for an unknown binding or a track that still has a scene.
    bool insert_track(const Guid& binding, const std::shared_ptr<MovieSceneTrack>& track);
    const std::vector<ObjectBinding>& bindings() const { return bindings_; }
    const ObjectBinding* find_binding(const Guid& guid) const;
    // The binding that holds the track, or nullopt.
    std::optional<Guid> find_track_binding(const MovieSceneTrack& track) const;

    // Changes with every edit of the scene, its tracks or their sections.
    const Guid& signature() const { return signature_; }
    void mark_changed() { signature_ = Guid::create(); }

    // A deep copy: new tracks and sections, the same bindings and settings,
    // and no owner.
    std::shared_ptr<MovieScene> clone() const;

    // The package of the Level Sequence that holds the scene, where its edits
    // are saved; empty for a scene no sequence holds (any more).
    std::string owner_package_name() const;
    // Set by the Level Sequence that holds the scene, cleared when it goes.
    void set_owner(const assets::Object* owner) { owner_ = owner; }
    const assets::Object* owner() const { return owner_; }

private:
    bool attach_track(const Guid& binding, const std::shared_ptr<MovieSceneTrack>& track);

    FrameRate tick_resolution_{24000, 1};
    FrameRate display_rate_{30, 1};
    FrameRange playback_range_{0, 0};
    std::vector<Possessable> possessables_;
    std::vector<ObjectBinding> bindings_;
    Guid signature_ = Guid::create();
    const assets::Object* owner_ = nullptr;
};

}  // namespace host::sequencer
