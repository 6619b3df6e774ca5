#pragma once
// The Level Sequence asset: a movie scene of level objects. Copies (a
// duplicate, a re-load over the asset) get movie scenes of their own.
#include "Host/Assets/Object.h"
#include "Host/Sequencer/MovieScene.h"

#include <memory>

namespace host::sequencer {

class LevelSequence : public assets::ObjectOf<LevelSequence> {
public:
    static constexpr const char* kClassPath = "/Script/LevelSequence.LevelSequence";

    LevelSequence(std::string package_name, std::string name);
    LevelSequence(const LevelSequence& other);
    LevelSequence& operator=(const LevelSequence& other);
    ~LevelSequence() override;

    std::string class_path() const override { return kClassPath; }
    void drop_references_to(const assets::Object& gone) override;

    const std::shared_ptr<MovieScene>& movie_scene() const { return movie_scene_; }

private:
    std::shared_ptr<MovieScene> movie_scene_;
};

}  // namespace host::sequencer
