#include "Host/Sequencer/LevelSequence.h"

namespace host::sequencer {

LevelSequence::LevelSequence(std::string package_name, std::string name)
    : ObjectOf(std::move(package_name), std::move(name)), movie_scene_(std::make_shared<MovieScene>()) {}

LevelSequence::LevelSequence(const LevelSequence& other) : ObjectOf(other), movie_scene_(other.movie_scene_->clone()) {}

// Taking over another sequence's contents keeps this movie scene's identity,
// as the asset's own does, only when it is the same scene; otherwise the
// contents arrive as a new scene, and references into the old one read as
// outside any sequence.
LevelSequence& LevelSequence::operator=(const LevelSequence& other) {
    if (this == &other) return *this;
    ObjectOf::operator=(other);
    movie_scene_ = other.movie_scene_->clone();
    return *this;
}

void LevelSequence::drop_references_to(const assets::Object& gone) {
    for (const auto& binding : movie_scene_->bindings()) {
        for (const auto& track : binding.tracks) {
            const auto* animation_track = dynamic_cast<const SkeletalAnimationTrack*>(track.get());
            if (animation_track == nullptr) continue;
            for (const auto& section : animation_track->sections()) {
                if (section->animation().get() == &gone) section->set_animation(nullptr);
            }
        }
    }
}

}  // namespace host::sequencer
