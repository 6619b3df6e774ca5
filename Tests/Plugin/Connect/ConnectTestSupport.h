#pragma once
// The Sequencer link's fixture (the demo level and LS_Demo open in Sequencer,
// Manny's section selected) with what connecting, placing and targets add:
// animations and characters on the mannequin, toasts and console lines.
#include "Plugin/SequencerLink/SequencerLinkTestSupport.h"

#include "Host/Assets/Assets.h"
#include "Host/Json/Json.h"
#include "Host/Ui/Notifications.h"
#include "Host/World/World.h"

#include <cmath>
#include <memory>
#include <sstream>
#include <string>

namespace test {

class ConnectTest : public SequencerLinkTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(Editor.server().IsRunning());
        ASSERT_NE(MannyActor(), nullptr);
    }

    static host::assets::AssetRegistry& Registry() { return host::assets::asset_registry(); }
    static host::world::World& Level() { return host::world::world(); }
    std::shared_ptr<host::sequencer::LevelSequence> Sequence() { return Sequencer().focused_sequence(); }
    host::sequencer::MovieScene& Scene() { return *Sequence()->movie_scene(); }
    std::shared_ptr<host::world::Actor> MannyActor() { return Level().find_actor_by_label("Manny"); }
    std::shared_ptr<host::assets::SkeletalMesh> Manny() { return MannyBody()->skeletal_mesh(); }

    // An animation on the mannequin's skeleton turning its pelvis, Frames
    // frames at 30 a second, in Folder.
    std::shared_ptr<host::assets::AnimSequence> AddAnimation(const std::string& Name, int Frames = 30,
                                                             const std::string& Folder = "/Game/Anims") {
        auto Animation = std::make_shared<host::assets::AnimSequence>(Folder + "/" + Name, Name);
        Animation->skeleton = Manny()->skeleton;
        Animation->preview_mesh = Manny();
        Animation->data.number_of_frames = Frames;
        host::assets::BoneTrack Track{"pelvis", {}, {}, {}};
        for (int Key = 0; Key <= Frames; ++Key) {
            Track.positions.push_back({0, 0, 90});
            Track.rotations.push_back({0, 0, std::sin(Key * 0.05), std::cos(Key * 0.05)});
            Track.scales.push_back({1, 1, 1});
        }
        Animation->data.bone_tracks.push_back(Track);
        return std::dynamic_pointer_cast<host::assets::AnimSequence>(Registry().add(Animation));
    }

    // A level actor showing the mannequin on a Skeletal Mesh Component.
    std::shared_ptr<host::world::Actor> AddCharacter(const std::string& Label) {
        auto Actor = Level().spawn_actor({.label = Label});
        Actor->add_component<host::world::SkeletalMeshComponent>("Body")->set_skeletal_mesh(Manny());
        return Actor;
    }

    // A level actor with a plain root component at Location (centimetres).
    std::shared_ptr<host::world::Actor> AddProp(const std::string& Label, const host::Vector3& Location = {}) {
        auto Actor = Level().spawn_actor({.label = Label});
        Actor->add_component<host::world::SceneComponent>("Root")->world_transform.translation = Location;
        return Actor;
    }

    std::string Console(const std::string& Line) {
        std::ostringstream Out;
        Editor.editor().console_manager.execute(Line, Out);
        return Out.str();
    }

    host::Json GetJson(const std::string& Target) {
        const auto Reply = Editor.call("GET", Target);
        EXPECT_TRUE(Reply);
        if (!Reply) return {};
        EXPECT_EQ(Reply->status, 200) << Reply->body;
        auto Json = host::parse_json(Reply->body);
        return Json ? *Json : host::Json();
    }
};

}  // namespace test
