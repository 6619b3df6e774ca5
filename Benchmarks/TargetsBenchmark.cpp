// Rebuilding the targets of a linked section: 8 target actors, each moved by
// a Transform track, sampled over 3000 display frames of a 100 s section,
// which evaluates the whole sequence synchronously at each sample. The editor
// is blocked for the whole rebuild; the goal is under 50 ms.
#include "BenchEditor.h"
#include "HalvernSequencerLink.h"

#include "Host/Editor/DefaultProject.h"
#include "Host/Sequencer/Sequencer.h"
#include "Host/World/Level.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

constexpr int Ticks = 24000;
constexpr int Seconds = 100;  // 3000 frames at 30 a second
constexpr int TargetCount = 8;

void Fail(const char* What) {
    std::fprintf(stderr, "TargetsBenchmark: %s\n", What);
    std::abort();
}

// The demo level and sequence, Manny's section stretched to 100 s and
// linked, and eight props on Transform tracks selected as its targets.
void PrepareLinkedSection(host::Editor& Editor) {
    std::string Error;
    if (Editor.world.find_actor_by_label("Manny") == nullptr &&
        !host::world::load_level(Editor.world,
                                 host::world::level_file(Editor.project.content_dir(), host::kDefaultLevelPackage),
                                 Editor.asset_registry, Error)) {
        Fail(Error.c_str());
    }
    const auto Sequence = Editor.asset_registry.find_as<host::sequencer::LevelSequence>(
        std::string(host::kDefaultSequencePackage) + ".LS_Demo");
    if (Sequence == nullptr) Fail("no LS_Demo");
    auto& Scene = *Sequence->movie_scene();
    Scene.set_playback_range({0, Seconds * Ticks});
    Editor.sequencer.open(Sequence);
    std::ostringstream Ignored;
    Editor.console_manager.execute("sequencer select Manny", Ignored);
    const auto Sections = Editor.sequencer.selected_sections();
    if (Sections.empty()) Fail("no section to link");
    Sections.front()->set_range({0, Seconds * Ticks});

    Editor.world.select_none();
    for (int Index = 0; Index < TargetCount; ++Index) {
        const std::string Label = "Target" + std::to_string(Index);
        auto Actor = Editor.world.spawn_actor({.label = Label});
        Actor->add_component<host::world::SceneComponent>("Root");
        auto Keys = Scene.add_track<host::sequencer::TransformTrack>(Scene.add_possessable(Label, Label));
        for (int Second = 0; Second <= Seconds; Second += 5) {
            Keys->set_key(Second * Ticks,
                          {{Second * 10.0 + Index, Index * 50.0, 0}, host::Quat::identity(), {1, 1, 1}});
        }
        Editor.world.select_actor(*Actor);
    }

    FHalvernSequencerLink& Link = FHalvernSequencerLink::Get();
    std::shared_ptr<host::assets::AnimSequence> Animation;
    host::Text Message;
    if (!Link.LinkSelectedSection(Animation, Message)) Fail(Message.to_string().c_str());
    if (!Link.UseSelectedAsTargets(Message)) Fail(Message.to_string().c_str());
    if (Link.GetTargetsJson().size() != TargetCount) Fail("not 8 targets");
    if (Link.GetTargetsJson()[0]["track"].size() != 3000u * 8) Fail("not 3000 samples");
}

void RecomputeTargets(benchmark::State& State) {
    // The benchmark library runs this function more than once; the scene is made once.
    static const bool bPrepared = (PrepareLinkedSection(bench::FBenchEditor::Get().Editor()), true);
    benchmark::DoNotOptimize(bPrepared);
    FHalvernSequencerLink& Link = FHalvernSequencerLink::Get();
    for (auto _ : State) {
        Link.RecomputeTargets();
        benchmark::DoNotOptimize(Link.GetTargetsJson());
    }
    State.counters["samples"] = static_cast<double>(Link.GetTargetsJson()[0]["track"].size() / 8);
    State.counters["targets"] = TargetCount;
}
BENCHMARK(RecomputeTargets)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
