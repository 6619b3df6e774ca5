/*
 * Plays and evaluates the focused Level Sequence on the editor world. The sequence is held weakly,
 * so entry points resolve it again through movie_scene and do nothing once it is gone. tick moves
 * the playhead while playing and calls evaluate, which walks every binding: transform tracks place
 * bound components or actor roots, and animation tracks pose skeletal mesh components from the
 * section playing then. evaluate_at and evaluate_synchronously evaluate at other times for a
 * reader and then evaluate at position_ again.
 */
#include "Host/Sequencer/Sequencer.h"

#include <algorithm>
#include <cmath>

namespace host::sequencer {
namespace {

template <class T>
std::vector<std::shared_ptr<T>> live(const std::vector<std::weak_ptr<T>>& weak) {
    std::vector<std::shared_ptr<T>> result;
    for (const auto& entry : weak) {
        // Expired entries are dropped and the rest keep their order; the stored weak list itself
        // is not pruned.
        if (auto object = entry.lock()) result.push_back(std::move(object));
    }
    return result;
}

// The components a binding's bound objects give: a bound component itself,
// a bound actor's skeletal mesh components.
std::vector<std::shared_ptr<world::SkeletalMeshComponent>> skeletal_components(
    const std::vector<BoundObject>& objects) {
    std::vector<std::shared_ptr<world::SkeletalMeshComponent>> result;
    for (const auto& object : objects) {
        if (object.component) {
            if (auto mesh = std::dynamic_pointer_cast<world::SkeletalMeshComponent>(object.component)) {
                result.push_back(std::move(mesh));
            }
        } else if (object.actor) {
            for (auto& mesh : object.actor->skeletal_mesh_components()) result.push_back(std::move(mesh));
        }
    }
    return result;
}

// The section that plays at time: active, with an animation, in range; the
// lowest row wins, then the earlier section.
const SkeletalAnimationSection* playing_section(const SkeletalAnimationTrack& track, const FrameTime& time) {
    const SkeletalAnimationSection* best = nullptr;
    for (const auto& section : track.sections()) {
        if (!section->is_active() || section->animation() == nullptr || !section->range().contains(time)) continue;
        // Strict < means that on equal rows the first section in the track's order wins.
        if (best == nullptr || section->row_index() < best->row_index()) best = section.get();
    }
    return best;
}

void pose_component(world::SkeletalMeshComponent& component, const SkeletalAnimationSection* section,
                    const FrameTime& time, const FrameRate& tick_resolution) {
    const auto skeleton = component.skeleton();
    if (skeleton == nullptr) return;
    if (section == nullptr) {
        // Out of every section: a component that does not animate by itself
        // goes back to its reference pose rather than freezing mid-motion.
        if (!world::animates_now(component)) component.set_pose(world::reference_pose(*skeleton));
        return;
    }
    // Each evaluation starts from a fresh reference pose, so bones the animation leaves alone sit
    // at reference instead of keeping an earlier pose.
    std::vector<Transform> pose = world::reference_pose(*skeleton);
    assets::evaluate_pose(*section->animation(), section->map_time_to_animation(time, tick_resolution), *skeleton,
                          pose);
    component.set_pose(std::move(pose));
}

}  // namespace

void Sequencer::open(const std::shared_ptr<LevelSequence>& sequence) {
    focused_ = sequence;
    playing_ = false;
    speed_ = 1.0;
    empty_selection();
    const auto scene = movie_scene();
    // The playhead starts at the lower playback bound, or at 0 when that bound is open or there is
    // no scene.
    position_ = FrameTime{scene && scene->playback_range().lower ? *scene->playback_range().lower : 0, 0.0};
    force_update();
}

void Sequencer::close() {
    focused_.reset();
    playing_ = false;
    empty_selection();
}

std::shared_ptr<MovieScene> Sequencer::movie_scene() const {
    const auto sequence = focused_sequence();
    return sequence == nullptr ? nullptr : sequence->movie_scene();
}

void Sequencer::set_local_position(const FrameTime& position) {
    position_ = position;
    force_update();
}

double Sequencer::local_seconds() const {
    const auto scene = movie_scene();
    // Uses the decimal tick position, so a sub-frame playhead gives fractional seconds.
    return scene == nullptr ? 0.0 : to_seconds(position_.as_decimal(), scene->tick_resolution());
}

void Sequencer::set_local_seconds(double seconds) {
    const auto scene = movie_scene();
    if (scene != nullptr) set_local_position(from_seconds(seconds, scene->tick_resolution()));
}

void Sequencer::play() {
    if (focused_sequence() != nullptr) playing_ = true;
}

void Sequencer::pause() { playing_ = false; }

std::vector<std::shared_ptr<SkeletalAnimationSection>> Sequencer::selected_sections() const {
    auto sections = live(selected_sections_);
    // Sections with no track are filtered out on each read rather than removed from the stored
    // list.
    std::erase_if(sections, [](const auto& section) { return section->track() == nullptr; });
    return sections;
}

void Sequencer::select_sections(const std::vector<std::shared_ptr<SkeletalAnimationSection>>& sections) {
    for (const auto& section : sections) {
        // Null sections and sections already held are skipped, so the order of first selection is
        // kept; selecting adds to the selection rather than replacing it.
        const bool known = std::any_of(selected_sections_.begin(), selected_sections_.end(),
                                       [&](const auto& entry) { return entry.lock() == section; });
        if (section != nullptr && !known) selected_sections_.push_back(section);
    }
}

std::vector<std::shared_ptr<MovieSceneTrack>> Sequencer::selected_tracks() const { return live(selected_tracks_); }

void Sequencer::select_tracks(const std::vector<std::shared_ptr<MovieSceneTrack>>& tracks) {
    for (const auto& track : tracks) selected_tracks_.push_back(track);
}

void Sequencer::empty_selection() {
    selected_sections_.clear();
    selected_tracks_.clear();
    selected_bindings_.clear();
}

std::vector<BoundObject> Sequencer::bound_objects(const Guid& binding) const {
    const auto scene = movie_scene();
    const Possessable* possessable = scene == nullptr ? nullptr : scene->find_possessable(binding);
    if (possessable == nullptr) return {};
    // A root possessable resolves by actor label, and only to an actor of the Editor world. A
    // component possessable recurses through its parent chain, skips parent objects that are
    // components, and looks up component_name on each parent actor.
    if (!possessable->parent.is_valid()) {
        auto actor = world_.find_actor_by_label(possessable->actor_label);
        if (actor == nullptr || actor->world_kind() != world::WorldKind::Editor) return {};
        return {{std::move(actor), nullptr}};
    }
    std::vector<BoundObject> result;
    for (const auto& parent : bound_objects(possessable->parent)) {
        if (parent.component != nullptr) continue;
        if (auto component = parent.actor->find_component(possessable->component_name)) {
            result.push_back({parent.actor, std::move(component)});
        }
    }
    return result;
}

void Sequencer::force_update() { evaluate(position_); }

void Sequencer::evaluate_at(const FrameTime& time, const std::function<void()>& read) {
    // read runs while the level shows time, and the second evaluate puts back the playhead's
    // state.
    evaluate(time);
    if (read) read();
    evaluate(position_);
}

std::optional<FrameTime> Sequencer::focused_to_root(const FrameTime& focused_time) const { return focused_time; }

void Sequencer::evaluate_synchronously(const std::vector<FrameTime>& root_times,
                                       const std::function<void(std::size_t)>& read) {
    for (std::size_t index = 0; index < root_times.size(); ++index) {
        evaluate(root_times[index]);
        if (read) read(index);
    }
    evaluate(position_);
}

void Sequencer::tick(double delta_seconds) {
    const auto scene = movie_scene();
    if (scene == nullptr) {
        playing_ = false;
        return;
    }
    if (playing_) {
        // Example: at 24000/1 ticks, speed 1 and a delta of 0.5 s, 12000 ticks are added. In range
        // [0, 96000], 90000 becomes 102000 and fmod wraps it to 6000; adding length handles
        // negative speeds, where fmod keeps the sign.
        double ticks = position_.as_decimal() + delta_seconds * speed_ * scene->tick_resolution().as_decimal();
        const FrameRange& range = scene->playback_range();
        if (range.lower && range.upper && *range.upper > *range.lower) {
            const double length = *range.upper - *range.lower;
            ticks = *range.lower + std::fmod(ticks - *range.lower, length);
            if (ticks < *range.lower) ticks += length;
        }
        position_ = FrameTime::from_decimal(ticks);
    }
    // While paused, evaluation happens only when the scene's signature differs from the last one
    // evaluated, so edits show without posing every frame.
    if (playing_ || scene->signature() != evaluated_signature_) evaluate(position_);
}

void Sequencer::evaluate(const FrameTime& time) {
    const auto scene = movie_scene();
    if (scene == nullptr) return;
    // Recorded for every evaluation, including those at times other than the playhead.
    evaluated_signature_ = scene->signature();
    for (const auto& binding : scene->bindings()) evaluate_binding(*scene, binding, time);
}

void Sequencer::evaluate_binding(const MovieScene& scene, const ObjectBinding& binding, const FrameTime& time) {
    if (binding.tracks.empty()) return;
    // Objects are resolved again on each evaluation. Tracks apply in order, so a later track of
    // the same kind overwrites what an earlier one set on the same target.
    const auto objects = bound_objects(binding.guid);
    for (const auto& track : binding.tracks) {
        if (const auto* transform_track = dynamic_cast<const TransformTrack*>(track.get())) {
            const auto transform = transform_track->evaluate(time);
            if (!transform) continue;
            for (const auto& object : objects) {
                // For an actor object, its root component takes the transform; if the track yields
                // no value at time, these objects are left as they are.
                const auto target = object.component ? object.component : object.actor->root_component();
                if (target != nullptr) target->world_transform = *transform;
            }
        } else if (const auto* animation_track = dynamic_cast<const SkeletalAnimationTrack*>(track.get())) {
            // The section is chosen once per track and poses every skeletal component of the bound
            // objects.
            const SkeletalAnimationSection* section = playing_section(*animation_track, time);
            for (const auto& component : skeletal_components(objects)) {
                pose_component(*component, section, time, scene.tick_resolution());
            }
        }
    }
}

}  // namespace host::sequencer
