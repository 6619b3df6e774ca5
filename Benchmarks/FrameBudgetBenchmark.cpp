// What the bridge costs the editor's frames while the web app works with it,
// measured inside one editor process running its own main loop at 60 frames
// a second:
//
// - Idle: the web app open but not streaming: its clock long poll parked.
// - Stream: 100-bone frames at 120 a second, and the parked clock long poll.
// - Takes: a 600-frame take of 100 bones replaced every second (played back
//   by the take ticker on every frame), and the parked clock long poll.
//
// Each with the panel's statistics read on every frame, and the default
// level's character on Live Link preview. The web app's side runs on threads
// of its own with blocking loopback connections, so the game thread's CPU time
// in a frame is the editor's work alone: serving the bridge's requests,
// converting poses, the take, link and upkeep tickers, the panel's reads, and
// posing the previewed character (the one piece of it that is the editor's
// own; it is small). "background": 1 runs with the editor window behind other
// windows and "Use Less CPU when in Background" on, as when the user works in
// the browser: the bridge's full speed keeps the 60 frames.
#include "BenchEditor.h"
#include "BridgeRequests.h"
#include "HalvernBridgeEditor.h"
#include "HalvernLiveLink.h"
#include "HalvernSequencerLink.h"

#include "Host/Json/Json.h"
#include "Host/LiveLink/LiveLinkClient.h"
#include "Host/World/World.h"

#include <benchmark/benchmark.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using SteadyClock = std::chrono::steady_clock;

constexpr int Bones = 100;
constexpr double PosesPerSecond = 120.0;
constexpr int TakeFrames = 600;
constexpr double FrameBudgetMs = 1000.0 / 60.0;
constexpr double WarmUpSeconds = 1.5;
constexpr double MeasuredSeconds = 10.0;

enum class EScenario : std::int64_t { Idle = 0, Stream = 1, Takes = 2 };

double ThreadCpuSeconds() {
    timespec Now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
    return static_cast<double>(Now.tv_sec) + static_cast<double>(Now.tv_nsec) * 1e-9;
}

// A keep-alive connection of the web page, blocking, on the page's own thread.
class FPageConnection {
public:
    explicit FPageConnection(std::uint16_t Port) : Socket(Io) {
        boost::system::error_code Error;
        Socket.connect({asio::ip::make_address("127.0.0.1"), Port}, Error);
        bConnected = !Error;
    }

    // Sends Bytes and reads the reply: its status, 0 when the exchange failed.
    unsigned Exchange(const std::string& Bytes, std::string* OutBody = nullptr) {
        if (!bConnected) return 0;
        boost::system::error_code Error;
        asio::write(Socket, asio::buffer(Bytes), Error);
        http::response<http::string_body> Reply;
        if (!Error) http::read(Socket, Buffer, Reply, Error);
        if (Error) {
            bConnected = false;
            return 0;
        }
        if (OutBody != nullptr) *OutBody = std::move(Reply.body());
        return Reply.result_int();
    }

private:
    asio::io_context Io;
    asio::ip::tcp::socket Socket;
    boost::beast::flat_buffer Buffer;
    bool bConnected = false;
};

// What the web page does, each on a thread of its own until Stop is set.
struct FPage {
    std::uint16_t Port = 0;
    std::atomic<bool> Stop{false};
    std::atomic<int> Failures{0};
    std::atomic<int> Running{0};
    std::vector<std::thread> Threads;

    void Start(const std::function<void()>& Work) {
        ++Running;
        Threads.emplace_back([this, Work] {
            Work();
            --Running;
        });
    }

    void Check(unsigned Status, unsigned Expected) {
        if (Status != Expected) ++Failures;
    }

    // The link document's long poll: parked until the document changes or a second passes.
    void PollClock() {
        FPageConnection Connection(Port);
        std::int64_t Serial = 0;
        while (!Stop) {
            std::string Body;
            Check(Connection.Exchange(bench::GetBytes("/livelink?kind=clock&after=" + std::to_string(Serial), Port),
                                      &Body),
                  200);
            const host::Json Document = host::Json::parse(Body, nullptr, false);
            if (Document.is_object() && Document.contains("serial")) Serial = Document["serial"].get<std::int64_t>();
        }
    }

    void StreamPoses() {
        FPageConnection Connection(Port);
        Check(Connection.Exchange(bench::PostBytes("/livelink?kind=skeleton", Port, bench::ChainSkeletonJson(Bones))),
              200);
        const std::vector<std::uint8_t> Records = bench::BendRecords(Bones, 1);
        const std::string Frame =
            bench::PostBytes("/livelink?kind=frame", Port, std::string(Records.begin(), Records.end()));
        const auto Interval =
            std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(1.0 / PosesPerSecond));
        for (auto Next = SteadyClock::now(); !Stop; Next += Interval) {
            std::this_thread::sleep_until(Next);
            Check(Connection.Exchange(Frame), 204);
        }
    }

    void SendTakes() {
        FPageConnection Connection(Port);
        Check(Connection.Exchange(bench::PostBytes("/livelink?kind=skeleton", Port, bench::ChainSkeletonJson(Bones))),
              200);
        Check(Connection.Exchange(bench::PostBytes("/livelink?kind=play&t=0&playing=1&rate=1", Port, {})), 204);
        const std::vector<std::uint8_t> Records = bench::BendRecords(Bones, TakeFrames);
        const std::string Take =
            bench::PostBytes("/livelink?kind=take&frames=" + std::to_string(TakeFrames) + "&fps=60", Port,
                             std::string(Records.begin(), Records.end()));
        for (auto Next = SteadyClock::now(); !Stop; Next += std::chrono::seconds(1)) {
            std::this_thread::sleep_until(Next);
            Check(Connection.Exchange(Take), 204);
        }
    }
};

// What the panel shows, read as it reads it on every frame.
bool ReadPanelStatistics(FHalvernBridgeEditorModule& Module) {
    const FHalvernBridgeServer& Server = Module.GetServer();
    double Sum = Server.SecondsSinceLastRequest() + Server.GetRequestsPerSecond() + Server.GetImportCount() +
                 static_cast<double>(Server.GetOutbox().size() + Server.GetLastOrigin().size()) +
                 (Module.IsThrottleSetAside() ? 1.0 : 0.0) + FHalvernSequencerLink::Get().GetSerial();
    if (const auto Source = FindLiveLinkSource()) {
        Sum += Source->GetBoneCount() + Source->GetPosesPerSecond() + Source->GetTakeFrameCount() +
               Source->GetTakeFps() + Source->GetTakeAgeSeconds() + (Source->IsStreaming() ? 1.0 : 0.0) +
               static_cast<double>(Source->GetSourceStatus().to_string().size());
    }
    benchmark::DoNotOptimize(Sum);
    return true;
}

std::uint64_t PosesPublished() {
    const auto* Client = host::livelink::find_client();
    const auto* Subject = Client == nullptr ? nullptr : Client->find_subject(HalvernSubjectName);
    return Subject == nullptr ? 0 : Subject->frames_received;
}

// Runs the editor's frames for Seconds; each frame's game-thread CPU time and
// the time since the frame before it, in milliseconds.
void RunFrames(host::MainLoop& Loop, double Seconds, std::vector<double>* OutCpuMs, std::vector<double>* OutFrameMs) {
    const auto End =
        SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(Seconds));
    auto LastFrame = SteadyClock::now();
    while (SteadyClock::now() < End) {
        const double CpuBefore = ThreadCpuSeconds();
        Loop.run_frame();
        const double CpuAfter = ThreadCpuSeconds();
        const auto Now = SteadyClock::now();
        if (OutCpuMs != nullptr) OutCpuMs->push_back((CpuAfter - CpuBefore) * 1e3);
        if (OutFrameMs != nullptr)
            OutFrameMs->push_back(std::chrono::duration<double, std::milli>(Now - LastFrame).count());
        LastFrame = Now;
    }
}

void EditorFrames(benchmark::State& State) {
    const auto Scenario = static_cast<EScenario>(State.range(0));
    const bool bBackground = State.range(1) != 0;
    bench::FBenchEditor& Bench = bench::FBenchEditor::Get();
    host::Editor& Editor = Bench.Editor();
    FHalvernBridgeEditorModule* Module = FHalvernBridgeEditorModule::Get();
    if (Module == nullptr || !Module->GetServer().IsRunning()) {
        State.SkipWithError("the bridge is not running");
        return;
    }
    host::world::World& World = Editor.world;
    World.select_none();
    for (const auto& Actor : World.actors()) World.select_actor(*Actor);
    Module->PreviewLiveLinkOnSelection();
    const host::TickerHandle PanelReads =
        Editor.core_ticker.add([Module](float) { return ReadPanelStatistics(*Module); });
    Editor.main_loop.set_foreground(!bBackground);

    FPage Page;
    Page.Port = Bench.Port();
    Page.Start([&Page] { Page.PollClock(); });
    if (Scenario == EScenario::Stream) Page.Start([&Page] { Page.StreamPoses(); });
    if (Scenario == EScenario::Takes) Page.Start([&Page] { Page.SendTakes(); });

    std::vector<double> CpuMs;
    std::vector<double> FrameMs;
    std::uint64_t Poses = 0;
    bool bSetAside = false;
    for (auto _ : State) {
        RunFrames(Editor.main_loop, WarmUpSeconds, nullptr, nullptr);
        const std::uint64_t PosesBefore = PosesPublished();
        RunFrames(Editor.main_loop, MeasuredSeconds, &CpuMs, &FrameMs);
        Poses = PosesPublished() - PosesBefore;
        bSetAside = Module->IsThrottleSetAside();
        double TotalCpuMs = 0.0;
        for (const double Ms : CpuMs) TotalCpuMs += Ms;
        State.SetIterationTime(CpuMs.empty() ? 0.0 : TotalCpuMs / static_cast<double>(CpuMs.size()) * 1e-3);
    }
    // The page stops; a parked poll is answered within a second, so frames go on until it is.
    Page.Stop = true;
    while (Page.Running > 0) Editor.main_loop.run_frame();
    for (auto& Thread : Page.Threads) Thread.join();
    Editor.core_ticker.remove(PanelReads);
    Editor.main_loop.set_foreground(true);
    if (const auto Source = FindLiveLinkSource()) Source->ClearTake();

    if (Page.Failures > 0) {
        State.SkipWithError("a request of the page was not answered as expected");
        return;
    }
    double TotalCpuMs = 0.0;
    int OverBudget = 0;
    int Late = 0;
    for (const double Ms : CpuMs) {
        TotalCpuMs += Ms;
        if (Ms > FrameBudgetMs) ++OverBudget;
    }
    for (const double Ms : FrameMs) {
        if (Ms > 2.0 * FrameBudgetMs) ++Late;
    }
    const double MeanCpuMs = TotalCpuMs / static_cast<double>(CpuMs.size());
    State.counters["frames"] = static_cast<double>(CpuMs.size());
    State.counters["poses"] = static_cast<double>(Poses);
    State.counters["cpu_mean_ms"] = MeanCpuMs;
    State.counters["budget_pct"] = 100.0 * MeanCpuMs / FrameBudgetMs;
    State.counters["cpu_p50_ms"] = bench::Percentile(CpuMs, 0.50);
    State.counters["cpu_p99_ms"] = bench::Percentile(CpuMs, 0.99);
    State.counters["cpu_max_ms"] = bench::Percentile(CpuMs, 1.0);
    State.counters["cpu_over_frame"] = OverBudget;
    State.counters["frame_p50_ms"] = bench::Percentile(FrameMs, 0.50);
    State.counters["frame_p99_ms"] = bench::Percentile(FrameMs, 0.99);
    State.counters["frame_max_ms"] = bench::Percentile(FrameMs, 1.0);
    State.counters["late_frames"] = Late;
    State.counters["throttle_set_aside"] = bSetAside ? 1 : 0;
}
// Behind other windows first: the editor's flag is as it starts, on, and the
// bridge has not yet set it aside.
BENCHMARK(EditorFrames)
    ->ArgNames({"scenario", "background"})
    ->Args({static_cast<std::int64_t>(EScenario::Stream), 1})
    ->Args({static_cast<std::int64_t>(EScenario::Idle), 0})
    ->Args({static_cast<std::int64_t>(EScenario::Stream), 0})
    ->Args({static_cast<std::int64_t>(EScenario::Takes), 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
