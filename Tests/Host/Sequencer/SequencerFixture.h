#pragma once
// A small scene for Sequencer's tests: a two-bone skeleton, a mesh on it, an
// animation that turns the second bone's X from 0 to 10 over 1 s (30 fps), a
// level actor "Hero" showing the mesh, and a Level Sequence binding Hero with
// one Animation section over [0, 2) s.
#include "Host/Editor/Editor.h"
#include "Host/Sequencer/LevelSequence.h"

#include <memory>

namespace test {

class SequencerScene {
public:
    SequencerScene() {
        skeleton->bones = {{"root", -1, {}}, {"hand", 0, {}}};
        mesh->skeleton = skeleton;
        animation->skeleton = skeleton;
        animation->preview_mesh = mesh;
        animation->data.frame_rate = {30, 1};
        animation->data.number_of_frames = 30;
        host::assets::BoneTrack track{"hand", {}, {}, {}};
        for (int key = 0; key <= 30; ++key) {
            track.positions.push_back({key / 3.0, 0, 0});
            track.rotations.push_back({});
            track.scales.push_back({1, 1, 1});
        }
        animation->data.bone_tracks.push_back(track);
        editor.asset_registry.add(skeleton);
        editor.asset_registry.add(mesh);
        editor.asset_registry.add(animation);
        editor.asset_registry.add(sequence);
        hero = editor.world.spawn_actor({.label = "Hero"});
        body = hero->add_component<host::world::SkeletalMeshComponent>("Body");
        body->set_skeletal_mesh(mesh);
        auto& scene = *sequence->movie_scene();
        scene.set_playback_range({0, 4 * 24000});
        binding = scene.add_possessable("Hero", "Hero");
        track_ = scene.add_track<host::sequencer::SkeletalAnimationTrack>(binding);
        section = track_->add_section();
        section->set_animation(animation);
        section->set_range({0, 2 * 24000});
    }

    // The hand bone's X in the body's current pose.
    double hand_x() const { return body->pose().at(1).translation.x; }

    host::Editor editor{{.project_dir = {}, .commandlet = false, .echo_log = false}};
    host::sequencer::Sequencer& sequencer = editor.sequencer;
    std::shared_ptr<host::assets::Skeleton> skeleton =
        std::make_shared<host::assets::Skeleton>("/Game/Test/SK_Test", "SK_Test");
    std::shared_ptr<host::assets::SkeletalMesh> mesh =
        std::make_shared<host::assets::SkeletalMesh>("/Game/Test/SKM_Test", "SKM_Test");
    std::shared_ptr<host::assets::AnimSequence> animation =
        std::make_shared<host::assets::AnimSequence>("/Game/Test/A_Reach", "A_Reach");
    std::shared_ptr<host::sequencer::LevelSequence> sequence =
        std::make_shared<host::sequencer::LevelSequence>("/Game/Test/LS_Test", "LS_Test");
    std::shared_ptr<host::world::Actor> hero;
    std::shared_ptr<host::world::SkeletalMeshComponent> body;
    host::Guid binding;
    std::shared_ptr<host::sequencer::SkeletalAnimationTrack> track_;
    std::shared_ptr<host::sequencer::SkeletalAnimationSection> section;
};

}  // namespace test
