#pragma once
// The Sequencer editor: the Level Sequence it has open (the focused sequence,
// which with no sub-sequences is also the current one), the playhead in ticks
// of the sequence's tick resolution, play and pause at a playback speed, the
// selected sections, tracks and bindings, and the evaluation that puts the
// sequence on the level at the playhead: each binding's active Animation
// sections pose its skeletal mesh components, transform tracks place actors.
//
// Everything here runs on the game thread. The editor ticks it once a frame
// (after the world's own animation update, so that Sequencer's poses win);
// while it plays, the playhead moves on by the frame's time and loops over
// the playback range.
#include "Host/Core/Guid.h"
#include "Host/Sequencer/LevelSequence.h"
#include "Host/World/World.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace host::sequencer {

// One object a binding resolves to: an actor, or a component (with its actor).
struct BoundObject {
    std::shared_ptr<world::Actor> actor;
    std::shared_ptr<world::SceneComponent> component;  // nullptr for an actor binding
};

class Sequencer {
public:
    explicit Sequencer(world::World& world) : world_(world) {}

    // Opens the sequence: it becomes the focused one, paused, with the
    // playhead at the start of its playback range, an empty selection and
    // speed 1, and is evaluated there.
    void open(const std::shared_ptr<LevelSequence>& sequence);
    void close();
    // nullptr when none is open (or the open one was deleted).
    std::shared_ptr<LevelSequence> focused_sequence() const { return focused_.lock(); }
    std::shared_ptr<LevelSequence> current_sequence() const { return focused_sequence(); }
    // The focused sequence's movie scene, or nullptr.
    std::shared_ptr<MovieScene> movie_scene() const;

    // The playhead in ticks of the focused scene's tick resolution.
    FrameTime local_position() const { return position_; }
    // Moves the playhead (a scrub) and evaluates there.
    void set_local_position(const FrameTime& position);
    double local_seconds() const;
    void set_local_seconds(double seconds);

    bool is_playing() const { return playing_; }
    void play();
    void pause();
    double playback_speed() const { return speed_; }
    void set_playback_speed(double speed) { speed_ = speed; }

    // Selected sections, in the order selected; sections taken out of their
    // track since read as not selected.
    std::vector<std::shared_ptr<SkeletalAnimationSection>> selected_sections() const;
    void select_sections(const std::vector<std::shared_ptr<SkeletalAnimationSection>>& sections);
    std::vector<std::shared_ptr<MovieSceneTrack>> selected_tracks() const;
    void select_tracks(const std::vector<std::shared_ptr<MovieSceneTrack>>& tracks);
    const std::vector<Guid>& selected_bindings() const { return selected_bindings_; }
    void select_bindings(std::vector<Guid> bindings) { selected_bindings_ = std::move(bindings); }
    void empty_selection();

    // The level objects the focused sequence's binding resolves to now:
    // empty for an unknown binding or one whose object the level lacks.
    std::vector<BoundObject> bound_objects(const Guid& binding) const;

    // Evaluates the focused sequence at the playhead.
    void force_update();
    void refresh() { force_update(); }
    // Evaluates at time (ticks), lets read look at the level, then evaluates
    // at the playhead again. The playhead does not move.
    void evaluate_at(const FrameTime& time, const std::function<void()>& read);

    // A time of the focused sequence as a time of the root sequence, the one
    // Sequencer evaluates. This Sequencer never focuses a sub-sequence, so the
    // two are the same sequence and the time maps to itself; nullopt would
    // say that the time lies outside the sub-sequence's range in the root.
    std::optional<FrameTime> focused_to_root(const FrameTime& focused_time) const;
    // Evaluates the root sequence synchronously at each of root_times in turn,
    // calling read(index) while the level shows that time, then evaluates the
    // playhead again, so the level is left as Sequencer had it.
    void evaluate_synchronously(const std::vector<FrameTime>& root_times, const std::function<void(std::size_t)>& read);

    // One editor frame: moves the playhead on while playing, and evaluates.
    void tick(double delta_seconds);

private:
    void evaluate(const FrameTime& time);
    void evaluate_binding(const MovieScene& scene, const ObjectBinding& binding, const FrameTime& time);

    world::World& world_;
    std::weak_ptr<LevelSequence> focused_;
    Guid evaluated_signature_;
    FrameTime position_;
    bool playing_ = false;
    double speed_ = 1.0;
    std::vector<std::weak_ptr<SkeletalAnimationSection>> selected_sections_;
    std::vector<std::weak_ptr<MovieSceneTrack>> selected_tracks_;
    std::vector<Guid> selected_bindings_;
};

// The current editor's Sequencer.
Sequencer& sequencer();

}  // namespace host::sequencer
