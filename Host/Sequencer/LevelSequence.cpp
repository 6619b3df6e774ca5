#include "Host/Sequencer/LevelSequence.h"

namespace host::sequencer {

LevelSequence::LevelSequence(std::string package_name, std::string name)
    : ObjectOf(std::move(package_name), std::move(name)), movie_scene_(std::make_shared<MovieScene>()) {
    movie_scene_->set_owner(this);
}

LevelSequence::LevelSequence(const LevelSequence& other) : ObjectOf(other), movie_scene_(other.movie_scene_->clone()) {
    movie_scene_->set_owner(this);
}

// A scene kept alive elsewhere (a section's weak outer locked for a moment)
// must not name a sequence that is gone.
LevelSequence::~LevelSequence() {
    if (movie_scene_ && movie_scene_->owner() == this) movie_scene_->set_owner(nullptr);
}

// Taking over another sequence's contents keeps this movie scene's identity,
// as the asset's own does, only when it is the same scene; otherwise the
// contents arrive as a new scene, and references into the old one read as
// outside any sequence.
LevelSequence& LevelSequence::operator=(const LevelSequence& other) {
    if (this == &other) return *this;
    ObjectOf::operator=(other);
    if (movie_scene_->owner() == this) movie_scene_->set_owner(nullptr);
    movie_scene_ = other.movie_scene_->clone();
    movie_scene_->set_owner(this);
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
