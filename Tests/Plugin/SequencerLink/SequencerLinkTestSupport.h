#pragma once
// The default project open in Sequencer with Manny's Animation section
// selected, ready to link; a take for the Live Link source; one editor frame.
#include "Support/TempDir.h"
#include "Support/TestEditor.h"

#include "HalvernLiveLink.h"
#include "HalvernSequencerLink.h"

#include "Host/Core/Clock.h"
#include "Host/Editor/DefaultProject.h"
#include "Host/LiveLink/LiveLinkInstance.h"
#include "Host/Sequencer/Sequencer.h"
#include "Host/World/Level.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace test {

class SequencerLinkTest : public ::testing::Test {
protected:
    SequencerLinkTest() {
        // The test project starts with no level open: open the demo level, where Manny stands.
        host::Editor& Host = Editor.editor();
        std::string Error;
        EXPECT_TRUE(host::world::load_level(
            Host.world, host::world::level_file(Host.project.content_dir(), host::kDefaultLevelPackage),
            Host.asset_registry, Error))
            << Error;
        Sequencer().open(Editor.editor().asset_registry.find_as<host::sequencer::LevelSequence>(
            std::string(host::kDefaultSequencePackage) + ".LS_Demo"));
        SelectManny();
    }

    static host::sequencer::Sequencer& Sequencer() { return host::sequencer::sequencer(); }
    static FHalvernSequencerLink& Link() { return FHalvernSequencerLink::Get(); }

    void SelectManny() {
        std::ostringstream Out;
        Editor.editor().console_manager.execute("sequencer select Manny", Out);
    }
    std::shared_ptr<host::sequencer::SkeletalAnimationSection> WaveSection() {
        return Sequencer().selected_sections().at(0);
    }
    std::shared_ptr<host::world::SkeletalMeshComponent> MannyBody() {
        return Editor.editor().world.find_actor_by_label("Manny")->skeletal_mesh_components().at(0);
    }
    std::shared_ptr<host::assets::AnimSequence> Wave() {
        return Editor.editor().asset_registry.find_as<host::assets::AnimSequence>(
            std::string(host::kDefaultWavePackage) + ".A_Wave");
    }
    bool LinkManny() {
        std::shared_ptr<host::assets::AnimSequence> Animation;
        host::Text Error;
        const bool bLinked = Link().LinkSelectedSection(Animation, Error);
        EXPECT_TRUE(bLinked) << Error.to_string();
        return bLinked;
    }
    // One editor frame of Delta seconds, the host clock moving with it.
    void Frame(double Delta = 1.0 / 60) {
        Clock.advance(Delta);
        host::core_ticker().tick(Delta);
    }
    // Gives the Live Link source a skeleton of these bones and a take in
    // which bone b of frame f sits at (f, b, 0).
    std::shared_ptr<FHalvernLiveLinkSource> SendTake(const std::vector<std::string>& Bones, int Frames, double Fps) {
        auto Source = GetOrCreateLiveLinkSource();
        EXPECT_NE(Source, nullptr);
        Source->SetSkeleton("Halvern", Bones, std::vector<std::int32_t>(Bones.size(), -1));
        std::vector<host::Transform> Take;
        for (int F = 0; F < Frames; ++F) {
            for (std::size_t B = 0; B < Bones.size(); ++B) {
                host::Transform Pose;
                Pose.translation = {static_cast<double>(F), static_cast<double>(B), 0};
                Take.push_back(Pose);
            }
        }
        Source->SetTake(std::move(Take), Frames, Fps, true);
        return Source;
    }

    TempDir Project;
    TestEditor Editor{Project.path()};
    host::ManualClock Clock{500.0};
};

}  // namespace test
