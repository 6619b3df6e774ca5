/*
 * Builds undo records on a TransactionBuffer for Skeletal Animation sections and movie-scene
 * tracks. A modify record gives the buffer a capture callback, which snapshots the section's
 * settings into a restore closure. A created record gives the buffer a pair of closures that
 * remove and reinsert the object. Each closure holds its container through a weak_ptr and does
 * nothing once that container is gone, and each record is tagged with the owning movie scene's
 * package name from package_of.
 */
#include "Host/Sequencer/SequencerUndo.h"

#include <algorithm>

namespace host::sequencer {
namespace {

// A value copy of every setting the restore writes back, so later edits to the live section do not
// change what undo restores.
struct SectionSettings {
    SkeletalAnimationParams params;
    FrameRange range;
    int row_index = 0;
    bool active = true;
};

RestoreState capture_section(const std::weak_ptr<SkeletalAnimationSection>& weak) {
    const auto section = weak.lock();
    // An expired section yields a restore that does nothing, not an empty function.
    if (section == nullptr) return [] {};
    SectionSettings settings{section->params(), section->range(), section->row_index(), section->is_active()};
    return [weak, settings] {
        const auto target = weak.lock();
        if (target == nullptr) return;
        target->set_params(settings.params);
        target->set_range(settings.range);
        target->set_row_index(settings.row_index);
        target->set_active(settings.active);
    };
}

// A null scene gives an empty package name.
std::string package_of(const std::shared_ptr<MovieScene>& scene) {
    return scene ? scene->owner_package_name() : std::string();
}

}  // namespace

bool record_modify(TransactionBuffer& buffer, const std::shared_ptr<SkeletalAnimationSection>& section) {
    const std::weak_ptr<SkeletalAnimationSection> weak = section;
    // The raw pointer is passed as the buffer's key for the section. The capture is deferred to a
    // callback that holds only a weak pointer, so recording does not extend the section's
    // lifetime.
    return buffer.modify(
        section.get(), [weak] { return capture_section(weak); },
        section ? package_of(section->movie_scene()) : std::string());
}

bool record_created(TransactionBuffer& buffer, const std::shared_ptr<MovieSceneTrack>& track) {
    const auto scene = track == nullptr ? nullptr : track->movie_scene();
    const auto binding = scene == nullptr ? std::nullopt : scene->find_track_binding(*track);
    // Returns false without touching the buffer when the track, its scene or its binding is
    // missing.
    if (!binding) return false;
    const std::weak_ptr<MovieScene> weak_scene = scene;
    // The track is held strongly, so it survives while removed and redo can reinsert it; the scene
    // is held weakly. Redo puts the track back on the binding guid found now.
    return buffer.created(
        [weak_scene, track] {
            if (const auto owner = weak_scene.lock()) owner->remove_track(*track);
        },
        [weak_scene, track, guid = *binding] {
            if (const auto owner = weak_scene.lock()) owner->insert_track(guid, track);
        },
        package_of(scene));
}

bool record_created(TransactionBuffer& buffer, const std::shared_ptr<SkeletalAnimationSection>& section) {
    const auto owner = section == nullptr ? nullptr : section->track();
    const auto track = std::dynamic_pointer_cast<SkeletalAnimationTrack>(owner);
    if (track == nullptr) return false;
    const auto& sections = track->sections();
    // The section's position in its track when recorded, for example 1 for b in [a, b, c]. If the
    // section is not in the list, find returns end and the index equals the size, which is the end
    // of the list.
    const auto index =
        static_cast<std::size_t>(std::find(sections.begin(), sections.end(), section) - sections.begin());
    const std::weak_ptr<SkeletalAnimationTrack> weak_track = track;
    return buffer.created(
        [weak_track, section] {
            if (const auto target = weak_track.lock()) target->remove_section(*section);
        },
        [weak_track, section, index] {
            if (const auto target = weak_track.lock()) target->insert_section(section, index);
        },
        package_of(track->movie_scene()));
}

}  // namespace host::sequencer
