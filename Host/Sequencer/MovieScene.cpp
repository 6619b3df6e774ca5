/*
 * Implements the movie scene's time arithmetic, the mapping from sequence time to animation time,
 * and the edits to bindings, tracks and sections. Each setter ends in changed(), which climbs
 * section to track to scene through weak back links and renews the scene's signature only while
 * those links still lock. Tracks and sections get their back links when they are attached or
 * inserted, and lose them on removal before they are erased. clone() rebuilds the scene through
 * add_track, add_section and set_key, so the copy's back links point at the copy and never at the
 * source.
 */
#include "Host/Sequencer/MovieScene.h"

#include "Host/Assets/Object.h"

#include <algorithm>
#include <cmath>

namespace host::sequencer {
namespace {

// Seconds within which a mapped time counts as landing on the loop end and is kept, not wrapped:
// with a loop of 2.0 s, 2.00005 s stays 2.00005 instead of becoming 0.00005.
constexpr double kEndTolerance = 1e-4;

}  // namespace

// A non-finite input gives frame 0. The floor is clamped to the int32 range, and the fraction is
// kept only when no clamping happened: 12.75 gives 12 + 0.75, -0.25 gives -1 + 0.75, and 5e9 gives
// 2147483647 + 0.
FrameTime FrameTime::from_decimal(double ticks) {
    if (!std::isfinite(ticks)) return {};
    const double whole = std::floor(ticks);
    const double clamped = std::clamp(whole, -2147483648.0, 2147483647.0);
    return {static_cast<std::int32_t>(clamped), clamped == whole ? ticks - whole : 0.0};
}

double to_seconds(double ticks, const FrameRate& rate) {
    const double per_second = rate.as_decimal();
    // A rate whose decimal value is not positive yields 0 seconds rather than dividing by it.
    return per_second > 0 ? ticks / per_second : 0.0;
}

FrameTime from_seconds(double seconds, const FrameRate& rate) {
    return FrameTime::from_decimal(seconds * rate.as_decimal());
}

// Goes through seconds: display frame 15 at 30 fps is 0.5 s, which is 12000 ticks at a 24000 tick
// resolution.
FrameTime convert_time(const FrameTime& time, const FrameRate& from, const FrameRate& to) {
    return from_seconds(to_seconds(time.as_decimal(), from), to);
}

// Half-open: with bounds [0, 100), 99.9 is inside and 100 is outside.
bool FrameRange::contains(const FrameTime& time) const {
    if (lower && time.as_decimal() < *lower) return false;
    if (upper && time.as_decimal() >= *upper) return false;
    return true;
}

PlayRate PlayRate::fixed(double rate) {
    PlayRate result;
    result.fixed_ = rate;
    return result;
}

PlayRate PlayRate::curve(std::vector<Key> keys) {
    PlayRate result;
    // Keys are sorted by time so that warp's binary search holds. std::sort is not stable, so keys
    // with equal times may swap.
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
    result.curve_ = std::move(keys);
    return result;
}

// A curve is non-empty on this path because is_fixed() means an empty curve. When local_seconds
// lies strictly between the first and last key times, upper_bound lands after begin and before
// end. Example: with keys (0,0) and (2,4), 0.5 s maps to 1.0.
double PlayRate::warp(double local_seconds) const {
    if (is_fixed()) return local_seconds * fixed_;
    if (local_seconds <= curve_.front().time) return curve_.front().value;
    if (local_seconds >= curve_.back().time) return curve_.back().value;
    const auto next = std::upper_bound(curve_.begin(), curve_.end(), local_seconds,
                                       [](double time, const Key& key) { return time < key.time; });
    const Key& b = *next;
    const Key& a = *(next - 1);
    const double span = b.time - a.time;
    // Two keys at the same time give a zero span, and the later key's value is used.
    return span > 0 ? a.value + (b.value - a.value) * (local_seconds - a.time) / span : b.value;
}

// ---- sections --------------------------------------------------------------

std::shared_ptr<MovieScene> SkeletalAnimationSection::movie_scene() const {
    // Returns nullptr once the section has left its track or the track has left its scene.
    const auto owner = track();
    return owner == nullptr ? nullptr : owner->movie_scene();
}

// On a section with no track this does nothing, so edits to it renew no signature.
void SkeletalAnimationSection::changed() const {
    if (const auto owner = track()) owner->changed();
}

void SkeletalAnimationSection::set_animation(const std::shared_ptr<assets::AnimSequence>& animation) {
    params_.animation = animation;
    changed();
}

void SkeletalAnimationSection::set_params(SkeletalAnimationParams params) {
    params_ = std::move(params);
    changed();
}

void SkeletalAnimationSection::set_play_rate(PlayRate rate) {
    params_.play_rate = std::move(rate);
    changed();
}

void SkeletalAnimationSection::set_offsets(std::int32_t start, std::int32_t end, std::int32_t first_loop_start) {
    params_.start_frame_offset = start;
    params_.end_frame_offset = end;
    params_.first_loop_start_frame_offset = first_loop_start;
    changed();
}

void SkeletalAnimationSection::set_range(FrameRange range) {
    range_ = range;
    changed();
}

void SkeletalAnimationSection::set_row_index(int row) {
    row_index_ = row;
    changed();
}

void SkeletalAnimationSection::set_active(bool active) {
    active_ = active;
    changed();
}

// Example at 24000 ticks/s: range [0, 96000), a 3 s animation, start offset 12000 (0.5 s), end
// offset 0, rate 1. The loop is 2.5 s, and position 72000 is 3.0 s, so fmod gives 0.5 and the
// result is 1.0 s.
double SkeletalAnimationSection::map_time_to_animation(const FrameTime& position,
                                                       const FrameRate& tick_resolution) const {
    double ticks = position.as_decimal();
    // The upper bound is exclusive, so the held position stops one tick before it.
    if (range_.upper) ticks = std::min(ticks, static_cast<double>(*range_.upper) - 1.0);
    if (range_.lower) ticks = std::max(ticks, static_cast<double>(*range_.lower));
    const double start = range_.lower.value_or(0);
    const auto anim = animation();
    // Without an animation the play length is 0, the loop length is not positive, and no looping
    // happens.
    const double play_length = anim == nullptr ? 0.0 : anim->data.play_length();
    const double start_offset = to_seconds(params_.start_frame_offset, tick_resolution);
    const double end_offset = to_seconds(params_.end_frame_offset, tick_resolution);
    const double loop_length = play_length - (start_offset + end_offset);

    double seconds = params_.play_rate.warp(to_seconds(ticks - start, tick_resolution));
    seconds += to_seconds(params_.first_loop_start_frame_offset, tick_resolution);
    // A result that lands on the loop end is kept at the end rather than wrapped to the loop's
    // start.
    if (loop_length > 0 && std::abs(seconds - loop_length) > kEndTolerance) {
        seconds = std::fmod(seconds, loop_length);
        // fmod keeps the sign of a negative time, such as one from a negative rate or curve value;
        // adding the loop length brings it back into [0, loop_length).
        if (seconds < 0) seconds += loop_length;
    }
    return seconds + start_offset;
}

// ---- tracks -----------------------------------------------------------------

void MovieSceneTrack::changed() const {
    // A track that is out of its scene changes no signature.
    if (const auto scene = movie_scene()) scene->mark_changed();
}

std::shared_ptr<SkeletalAnimationSection> SkeletalAnimationTrack::add_section() {
    auto section = std::make_shared<SkeletalAnimationSection>();
    // Goes through insert_section so that a new section gets its back link and the signature
    // renewal the same way a re-inserted one does.
    insert_section(section, sections_.size());
    return section;
}

bool SkeletalAnimationTrack::remove_section(const SkeletalAnimationSection& section) {
    const auto keep =
        std::find_if(sections_.begin(), sections_.end(), [&](const auto& entry) { return entry.get() == &section; });
    // A section that is not in this track is left alone, and the call returns false.
    if (keep == sections_.end()) return false;
    (*keep)->track_.reset();
    sections_.erase(keep);
    changed();
    return true;
}

void SkeletalAnimationTrack::insert_section(const std::shared_ptr<SkeletalAnimationSection>& section,
                                            std::size_t index) {
    // A null section is ignored, and nothing is marked changed.
    if (section == nullptr) return;
    // shared_from_this needs the track to be owned by a shared_ptr, which add_track ensures. Since
    // C++17 it throws std::bad_weak_ptr otherwise.
    section->track_ = std::static_pointer_cast<MovieSceneTrack>(shared_from_this());
    sections_.insert(sections_.begin() + static_cast<std::ptrdiff_t>(std::min(index, sections_.size())), section);
    changed();
}

void TransformTrack::set_key(std::int32_t frame, const Transform& transform) {
    // lower_bound finds the first key at or after frame, so keys stay in frame order and each
    // frame appears once.
    const auto at = std::lower_bound(keys_.begin(), keys_.end(), frame,
                                     [](const Key& key, std::int32_t value) { return key.frame < value; });
    if (at != keys_.end() && at->frame == frame) {
        at->transform = transform;
    } else {
        keys_.insert(at, {frame, transform});
    }
    changed();
}

std::optional<Transform> TransformTrack::evaluate(const FrameTime& time) const {
    if (keys_.empty()) return std::nullopt;
    const double ticks = time.as_decimal();
    // Times outside the keyed span hold the nearest end key.
    if (ticks <= keys_.front().frame) return keys_.front().transform;
    if (ticks >= keys_.back().frame) return keys_.back().transform;
    const auto next = std::upper_bound(keys_.begin(), keys_.end(), ticks,
                                       [](double value, const Key& key) { return value < key.frame; });
    const Key& a = *(next - 1);
    const Key& b = *next;
    // b.frame - a.frame is never zero because set_key keeps frames unique. Keys at 0 and 100
    // evaluated at 25 give alpha 0.25.
    const double alpha = (ticks - a.frame) / static_cast<double>(b.frame - a.frame);
    Transform result;
    result.translation = a.transform.translation + (b.transform.translation - a.transform.translation) * alpha;
    // Rotation is slerped and then normalized, while translation and scale are interpolated
    // linearly.
    result.rotation = slerp_not_normalized(a.transform.rotation, b.transform.rotation, alpha).normalized();
    result.scale = a.transform.scale + (b.transform.scale - a.transform.scale) * alpha;
    return result;
}

// ---- the movie scene --------------------------------------------------------

void MovieScene::set_tick_resolution(FrameRate rate) {
    tick_resolution_ = rate;
    mark_changed();
}

void MovieScene::set_display_rate(FrameRate rate) {
    display_rate_ = rate;
    mark_changed();
}

void MovieScene::set_playback_range(FrameRange range) {
    playback_range_ = range;
    mark_changed();
}

Guid MovieScene::add_possessable(std::string name, std::string actor_label) {
    // The parent stays default, which marks an actor. A binding with the same guid is added
    // alongside, so possessables_ and bindings_ gain one entry each.
    Possessable possessable{Guid::create(), std::move(name), {}, std::move(actor_label), {}};
    possessables_.push_back(possessable);
    bindings_.push_back({possessable.guid, {}});
    mark_changed();
    return possessable.guid;
}

Guid MovieScene::add_component_possessable(std::string name, const Guid& parent, std::string component_name) {
    // An unknown parent returns a default Guid and adds nothing.
    if (find_possessable(parent) == nullptr) return {};
    Possessable possessable{Guid::create(), std::move(name), parent, {}, std::move(component_name)};
    possessables_.push_back(possessable);
    bindings_.push_back({possessable.guid, {}});
    mark_changed();
    return possessable.guid;
}

const Possessable* MovieScene::find_possessable(const Guid& guid) const {
    for (const auto& possessable : possessables_) {
        if (possessable.guid == guid) return &possessable;
    }
    return nullptr;
}

std::string MovieScene::object_display_name(const Guid& guid) const {
    const Possessable* possessable = find_possessable(guid);
    return possessable == nullptr ? std::string() : possessable->name;
}

bool MovieScene::remove_possessable(const Guid& guid) {
    if (find_possessable(guid) == nullptr) return false;
    // Children are gathered before recursing because each recursive call erases from
    // possessables_. Grandchildren go through the same recursion.
    std::vector<Guid> children;
    for (const auto& possessable : possessables_) {
        if (possessable.parent == guid) children.push_back(possessable.guid);
    }
    for (const auto& child : children) remove_possessable(child);
    std::erase_if(possessables_, [&](const Possessable& possessable) { return possessable.guid == guid; });
    std::erase_if(bindings_, [&](ObjectBinding& binding) {
        if (binding.guid != guid) return false;
        // Each removed track loses its scene before the binding is erased.
        for (auto& track : binding.tracks) track->scene_.reset();
        return true;
    });
    mark_changed();
    return true;
}

bool MovieScene::attach_track(const Guid& binding, const std::shared_ptr<MovieSceneTrack>& track) {
    for (auto& entry : bindings_) {
        if (entry.guid != binding) continue;
        // weak_from_this is empty unless the scene is owned by a shared_ptr; the track's
        // movie_scene() then reads nullptr. An unknown binding returns false before the track is
        // touched.
        track->scene_ = weak_from_this();
        entry.tracks.push_back(track);
        mark_changed();
        return true;
    }
    return false;
}

bool MovieScene::remove_track(const MovieSceneTrack& track) {
    for (auto& binding : bindings_) {
        const auto found = std::find_if(binding.tracks.begin(), binding.tracks.end(),
                                        [&](const auto& entry) { return entry.get() == &track; });
        if (found == binding.tracks.end()) continue;
        (*found)->scene_.reset();
        binding.tracks.erase(found);
        mark_changed();
        return true;
    }
    return false;
}

bool MovieScene::insert_track(const Guid& binding, const std::shared_ptr<MovieSceneTrack>& track) {
    // Refuses a null track or one whose scene still locks, so a track is never attached twice.
    if (track == nullptr || track->movie_scene() != nullptr) return false;
    return attach_track(binding, track);
}

const ObjectBinding* MovieScene::find_binding(const Guid& guid) const {
    for (const auto& binding : bindings_) {
        if (binding.guid == guid) return &binding;
    }
    return nullptr;
}

std::optional<Guid> MovieScene::find_track_binding(const MovieSceneTrack& track) const {
    for (const auto& binding : bindings_) {
        for (const auto& entry : binding.tracks) {
            if (entry.get() == &track) return binding.guid;
        }
    }
    return std::nullopt;
}

std::shared_ptr<MovieScene> MovieScene::clone() const {
    auto copy = std::make_shared<MovieScene>();
    copy->tick_resolution_ = tick_resolution_;
    copy->display_rate_ = display_rate_;
    copy->playback_range_ = playback_range_;
    // Possessables and binding guids are copied as they are, so guids match between the original
    // and the copy.
    copy->possessables_ = possessables_;
    for (const auto& binding : bindings_) {
        copy->bindings_.push_back({binding.guid, {}});
        for (const auto& track : binding.tracks) {
            // Only skeletal animation and transform tracks are rebuilt. Each section's parameters,
            // including its weak animation reference, are copied through the setters.
            if (const auto* animation = dynamic_cast<const SkeletalAnimationTrack*>(track.get())) {
                auto new_track = copy->add_track<SkeletalAnimationTrack>(binding.guid);
                for (const auto& section : animation->sections()) {
                    auto new_section = new_track->add_section();
                    new_section->set_params(section->params());
                    new_section->set_range(section->range());
                    new_section->set_row_index(section->row_index());
                    new_section->set_active(section->is_active());
                }
            } else if (const auto* transform = dynamic_cast<const TransformTrack*>(track.get())) {
                auto new_track = copy->add_track<TransformTrack>(binding.guid);
                for (const auto& key : transform->keys()) new_track->set_key(key.frame, key.transform);
            }
        }
    }
    // The rebuilding edits renewed the copy's signature. Its owner stays null until a Level
    // Sequence sets it.
    return copy;
}

// Empty when no Level Sequence holds the scene.
std::string MovieScene::owner_package_name() const { return owner_ ? owner_->package_name() : std::string(); }

}  // namespace host::sequencer
