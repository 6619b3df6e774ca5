// The Sequencer link, measured inside one editor process:
//
// - LinkTick: one editor frame's work of the link (sampling the playhead,
//   finding the character, flushing the parked clock requests) with a section
//   linked and 0 or 100 clock requests parked, the playhead standing still.
// - LinkTickAnswering: the same frame when the playhead moved, so that all
//   100 parked requests get a document.
// - ScrubToClockReply: a clock request parked over loopback HTTP, then a
//   scrub; the time until the client has the reply, and in editor frames.
// - BakeLargeTake: BakeIntoSection for a take of 2048 bones and 600 frames
//   onto a 2048-bone skeleton.
//
// The editor is the real one with the default project and the bridge on a
// free loopback port, made on first use and shut down at exit.
#include "BenchEditor.h"
#include "HalvernLiveLink.h"
#include "HalvernSequencerLink.h"

#include "Host/Core/Clock.h"
#include "Host/Core/Transactions.h"
#include "Host/Editor/DefaultProject.h"
#include "Host/Sequencer/Sequencer.h"

#include <benchmark/benchmark.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using SteadyClock = std::chrono::steady_clock;

constexpr int LargeBones = 2048;
constexpr int LargeFrames = 600;

FHalvernSequencerLink& Link() { return FHalvernSequencerLink::Get(); }
host::sequencer::Sequencer& Sequencer() { return host::sequencer::sequencer(); }

// Opens the demo sequence, selects Manny's section and links it; false when
// anything on the way refused.
bool LinkDemoSection(host::Editor& Editor) {
    std::ostringstream Out;
    Editor.console_manager.execute("sequencer open /Game/Cinematics/LS_Demo", Out);
    Editor.console_manager.execute("sequencer select Manny", Out);
    std::shared_ptr<host::assets::AnimSequence> Animation;
    host::Text Error;
    return Link().LinkSelectedSection(Animation, Error);
}

void ParkWaiters(int Count) {
    for (int Index = 0; Index < Count; ++Index) Link().AnswerClock(Link().GetSerial(), 0, [](const host::Json&) {});
}

void LinkTick(benchmark::State& State) {
    const int Waiters = static_cast<int>(State.range(0));
    host::Editor& Editor = bench::FBenchEditor::Get().Editor();
    host::ManualClock Clock;  // held still: the parked requests never time out
    if (!LinkDemoSection(Editor)) {
        State.SkipWithError("the demo section did not link");
        return;
    }
    Link().Tick(1.0f / 60);
    ParkWaiters(Waiters);
    for (auto _ : State) Link().Tick(1.0f / 60);
    if (Link().GetWaitingCount() != static_cast<std::size_t>(Waiters)) State.SkipWithError("a waiter was answered");
    Link().Shutdown(false);
    Link().Unlink();
}
BENCHMARK(LinkTick)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);

void LinkTickAnswering(benchmark::State& State) {
    const int Waiters = static_cast<int>(State.range(0));
    host::Editor& Editor = bench::FBenchEditor::Get().Editor();
    host::ManualClock Clock;
    if (!LinkDemoSection(Editor)) {
        State.SkipWithError("the demo section did not link");
        return;
    }
    std::int32_t Tick = 0;
    for (auto _ : State) {
        State.PauseTiming();
        Link().Tick(1.0f / 60);
        ParkWaiters(Waiters);
        Sequencer().set_local_position({++Tick % 48000, 0.0});
        State.ResumeTiming();
        Link().Tick(1.0f / 60);
    }
    if (Link().GetWaitingCount() != 0) State.SkipWithError("a waiter was left parked");
    Link().Unlink();
}
BENCHMARK(LinkTickAnswering)->Arg(100)->Unit(benchmark::kMicrosecond);

// One clock request on its own thread, blocking, so the editor's game thread
// only runs its frames.
class FClockRequest {
public:
    FClockRequest(std::uint16_t Port, std::uint32_t After) {
        Worker = std::thread([this, Port, After] {
            asio::io_context Io;
            asio::ip::tcp::socket Socket(Io);
            boost::system::error_code Error;
            Socket.connect({asio::ip::make_address("127.0.0.1"), Port}, Error);
            const std::string Request = "GET /livelink?kind=clock&tv=0&after=" + std::to_string(After) +
                                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(Port) +
                                        "\r\nOrigin: https://halvern.app\r\n\r\n";
            if (!Error) asio::write(Socket, asio::buffer(Request), Error);
            boost::beast::flat_buffer Buffer;
            http::response<http::string_body> Reply;
            if (!Error) http::read(Socket, Buffer, Reply, Error);
            Status = Error ? 0 : Reply.result_int();
            AnsweredAt = SteadyClock::now();
            bDone = true;
        });
    }
    ~FClockRequest() { Worker.join(); }

    bool IsDone() const { return bDone; }
    unsigned GetStatus() const { return Status; }
    SteadyClock::time_point GetAnsweredAt() const { return AnsweredAt; }

private:
    std::thread Worker;
    std::atomic<bool> bDone{false};
    unsigned Status = 0;
    SteadyClock::time_point AnsweredAt;
};

void ScrubToClockReply(benchmark::State& State) {
    bench::FBenchEditor& Bench = bench::FBenchEditor::Get();
    host::MainLoop& Loop = Bench.Editor().main_loop;
    host::ManualClock Clock;  // a parked request is answered by the scrub, never by its deadline
    if (!LinkDemoSection(Bench.Editor())) {
        State.SkipWithError("the demo section did not link");
        return;
    }
    Loop.run_frame();
    std::uint64_t FramesRun = 0;
    const host::TickerHandle Counter = host::core_ticker().add([&FramesRun](float) {
        ++FramesRun;
        return true;
    });
    double Frames = 0.0;
    std::int32_t Tick = 0;
    for (auto _ : State) {
        FClockRequest Request(Bench.Port(), Link().GetSerial());
        if (!Loop.run_until([] { return Link().GetWaitingCount() == 1; }, 5.0)) {
            State.SkipWithError("the clock request was not parked");
            break;
        }
        const auto Scrubbed = SteadyClock::now();
        const std::uint64_t FirstFrame = FramesRun;
        Sequencer().set_local_position({(Tick += 800) % 48000, 0.0});
        if (!Loop.run_until([&] { return Request.IsDone(); }, 5.0) || Request.GetStatus() != 200) {
            State.SkipWithError("the clock request was not answered");
            break;
        }
        Frames += static_cast<double>(FramesRun - FirstFrame);
        State.SetIterationTime(std::chrono::duration<double>(Request.GetAnsweredAt() - Scrubbed).count());
    }
    host::core_ticker().remove(Counter);
    State.counters["frames"] = benchmark::Counter(Frames, benchmark::Counter::kAvgIterations);
    Link().Unlink();
}
BENCHMARK(ScrubToClockReply)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

// A 2048-bone skeleton, an animation and a character on it, bound in a
// sequence with one section (made on first use); the section linked afresh
// with the animation back on it, and a take of the same bones.
bool LinkLargeSection(host::Editor& Editor) {
    static std::shared_ptr<host::sequencer::SkeletalAnimationSection> Section;
    static std::shared_ptr<host::assets::AnimSequence> Animation;
    static std::shared_ptr<host::sequencer::LevelSequence> Sequence;
    static std::vector<std::string> Names;
    if (Section == nullptr) {
        auto Skeleton = std::make_shared<host::assets::Skeleton>("/Game/Bench/SK_Large", "SK_Large");
        for (int Bone = 0; Bone < LargeBones; ++Bone) {
            Names.push_back("b" + std::to_string(Bone));
            Skeleton->bones.push_back({Names.back(), Bone - 1, {}});
        }
        auto Mesh = std::make_shared<host::assets::SkeletalMesh>("/Game/Bench/SKM_Large", "SKM_Large");
        Mesh->skeleton = Skeleton;
        Animation = std::make_shared<host::assets::AnimSequence>("/Game/Bench/A_Large", "A_Large");
        Animation->skeleton = Skeleton;
        Sequence = std::make_shared<host::sequencer::LevelSequence>("/Game/Bench/LS_Large", "LS_Large");
        for (const std::shared_ptr<host::assets::Object>& Asset :
             std::initializer_list<std::shared_ptr<host::assets::Object>>{Skeleton, Mesh, Animation, Sequence}) {
            Editor.asset_registry.add(Asset);
        }
        auto Actor = Editor.world.spawn_actor({.label = "Large"});
        Actor->add_component<host::world::SkeletalMeshComponent>("Body")->set_skeletal_mesh(Mesh);
        auto& Scene = *Sequence->movie_scene();
        Section = Scene.add_track<host::sequencer::SkeletalAnimationTrack>(Scene.add_possessable("Large", "Large"))
                      ->add_section();
        Section->set_range({0, 24000});
    }
    Section->set_animation(Animation);
    Sequencer().open(Sequence);
    Sequencer().select_sections({Section});
    std::shared_ptr<host::assets::AnimSequence> Linked;
    host::Text Error;
    if (!Link().LinkSelectedSection(Linked, Error)) return false;

    auto Source = GetOrCreateLiveLinkSource();
    if (Source == nullptr) return false;
    Source->SetSkeleton("Halvern", Names, std::vector<std::int32_t>(Names.size(), -1));
    std::vector<host::Transform> Take(static_cast<std::size_t>(LargeBones) * LargeFrames);
    for (std::size_t Index = 0; Index < Take.size(); ++Index)
        Take[Index].translation.x = static_cast<double>(Index % 97);
    Source->SetTake(std::move(Take), LargeFrames, 30.0, true);
    return Source->GetTakeFrameCount() == LargeFrames;
}

void BakeLargeTake(benchmark::State& State) {
    host::Editor& Editor = bench::FBenchEditor::Get().Editor();
    for (auto _ : State) {
        State.PauseTiming();
        if (!LinkLargeSection(Editor)) {
            State.SkipWithError("the large section did not link");
            return;
        }
        State.ResumeTiming();
        host::Text Message;
        const bool bBaked = Link().BakeIntoSection(Message);
        State.PauseTiming();
        if (!bBaked) {
            State.SkipWithError(Message.to_string().c_str());
            return;
        }
        // Let the baked animation go, so that each round starts alike.
        Editor.asset_tools.delete_assets({"/Game/Bench/A_Large_Halvern.A_Large_Halvern"});
        Editor.transaction_buffer.reset();
        State.ResumeTiming();
    }
}
BENCHMARK(BakeLargeTake)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
