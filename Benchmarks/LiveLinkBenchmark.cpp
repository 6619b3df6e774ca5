// Live Link in the bridge, measured inside one editor process:
//
// - FrameRequest: a "frame" request from a loopback client on the editor's own
//   game thread, timed until its pose is the subject's latest frame (the
//   benchmark's time) and until the client has the 204 (the round trip).
//   Both also as p50/p99, and the round trips as frames a second.
// - ConvertRecords: the conversion of wire records to transforms that the
//   frame and take handlers run, into a new array each time as they do
//   ("fresh": 1), and into one array reused ("fresh": 0), which leaves out
//   the kernel's cost of handing a new array its memory.
// - SampleTake: one sample of a take (interpolating every bone and
//   publishing the pose), in nanoseconds per bone.
//
// The editor is the real one with the default project and the bridge on a free
// loopback port, made on first use and shut down at exit.
#include "BenchEditor.h"
#include "BridgeRequests.h"
#include "HalvernLiveLink.h"

#include "Host/LiveLink/LiveLinkClient.h"

#include <benchmark/benchmark.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using bench::BendRecords;
using bench::ChainSkeletonJson;
using bench::PostBytes;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* SubjectName = "Halvern";
constexpr auto PumpTimeout = std::chrono::seconds(5);

// Runs the game thread's handlers until Done holds; false after PumpTimeout
// without a handler to run.
template <typename Predicate>
bool PumpUntil(asio::io_context& Io, Predicate Done) {
    while (!Done()) {
        if (Io.run_one_for(PumpTimeout) == 0) return false;
    }
    return true;
}

// A keep-alive connection to the bridge whose reads and writes run on the
// editor's game thread, so the editor and the client take turns on one thread
// and the time between them is the bridge's alone.
class FLoopbackClient {
public:
    FLoopbackClient(asio::io_context& InIo, std::uint16_t Port) : Io(InIo), Socket(InIo) {
        boost::system::error_code Error;
        Socket.connect({asio::ip::make_address("127.0.0.1"), Port}, Error);
        bConnected = !Error;
    }

    bool IsConnected() const { return bConnected; }

    // Starts sending Bytes and reading the reply; the game thread's handlers
    // carry both on.
    void Start(const std::string& Bytes) {
        bAnswered = false;
        Reply = {};
        asio::async_write(Socket, asio::buffer(Bytes), [this](boost::system::error_code Error, std::size_t) {
            if (Error) Finish(Error);
        });
        http::async_read(Socket, Buffer, Reply,
                         [this](boost::system::error_code Error, std::size_t) { Finish(Error); });
    }

    bool IsAnswered() const { return bAnswered; }
    // The reply's status; 0 when the exchange failed.
    unsigned Status() const { return Failed ? 0 : Reply.result_int(); }

    // Sends Bytes and waits for the reply's status.
    unsigned Call(const std::string& Bytes) {
        Start(Bytes);
        return PumpUntil(Io, [this] { return bAnswered; }) ? Status() : 0;
    }

private:
    void Finish(boost::system::error_code Error) {
        if (bAnswered) return;
        Failed = Error;
        bAnswered = true;
    }

    asio::io_context& Io;
    asio::ip::tcp::socket Socket;
    boost::beast::flat_buffer Buffer;
    http::response<http::string_body> Reply;
    boost::system::error_code Failed;
    bool bConnected = false;
    bool bAnswered = false;
};

double PercentileMicroseconds(std::vector<double>& Seconds, double Fraction) {
    return bench::Percentile(Seconds, Fraction) * 1e6;
}

double Since(SteadyClock::time_point Start, SteadyClock::time_point End) {
    return std::chrono::duration<double>(End - Start).count();
}

// Sends the skeleton of Bones on Client; the subject it makes, or null.
const host::livelink::SubjectState* SendSkeleton(FLoopbackClient& Client, std::uint16_t Port, int Bones) {
    if (Client.Call(PostBytes("/livelink?kind=skeleton", Port, ChainSkeletonJson(Bones))) != 200) return nullptr;
    auto* LiveLink = host::livelink::find_client();
    return LiveLink ? LiveLink->find_subject(SubjectName) : nullptr;
}

void FrameRequest(benchmark::State& State) {
    const int Bones = static_cast<int>(State.range(0));
    bench::FBenchEditor& Bench = bench::FBenchEditor::Get();
    asio::io_context& Io = Bench.Editor().main_loop.io();
    FLoopbackClient Client(Io, Bench.Port());
    const host::livelink::SubjectState* Subject =
        Client.IsConnected() ? SendSkeleton(Client, Bench.Port(), Bones) : nullptr;
    if (Subject == nullptr) {
        State.SkipWithError("the bridge did not take the skeleton");
        return;
    }
    const std::vector<std::uint8_t> Records = BendRecords(Bones, 1);
    const std::string Frame =
        PostBytes("/livelink?kind=frame", Bench.Port(), std::string(Records.begin(), Records.end()));

    std::vector<double> ToSubject;
    std::vector<double> RoundTrip;
    for (auto _ : State) {
        const std::uint64_t Before = Subject->frames_received;
        const auto Start = SteadyClock::now();
        Client.Start(Frame);
        const bool bReached = PumpUntil(Io, [&] { return Subject->frames_received != Before; });
        const auto Reached = SteadyClock::now();
        const bool bAnswered = bReached && PumpUntil(Io, [&] { return Client.IsAnswered(); });
        const auto Answered = SteadyClock::now();
        if (!bAnswered || Client.Status() != 204) {
            State.SkipWithError("a frame did not reach the subject with a 204");
            return;
        }
        ToSubject.push_back(Since(Start, Reached));
        RoundTrip.push_back(Since(Start, Answered));
        State.SetIterationTime(ToSubject.back());
    }
    if (!Subject->latest_frame || Subject->latest_frame->transforms.size() != static_cast<std::size_t>(Bones)) {
        State.SkipWithError("the subject's latest frame is not the pose sent");
        return;
    }
    double RoundTripSeconds = 0.0;
    for (const double Seconds : RoundTrip) RoundTripSeconds += Seconds;
    State.counters["frames_per_s"] =
        RoundTripSeconds > 0.0 ? static_cast<double>(RoundTrip.size()) / RoundTripSeconds : 0.0;
    State.counters["subject_p50_us"] = PercentileMicroseconds(ToSubject, 0.50);
    State.counters["subject_p99_us"] = PercentileMicroseconds(ToSubject, 0.99);
    State.counters["round_trip_p50_us"] = PercentileMicroseconds(RoundTrip, 0.50);
    State.counters["round_trip_p99_us"] = PercentileMicroseconds(RoundTrip, 0.99);
}
BENCHMARK(FrameRequest)->Arg(100)->Arg(2048)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);

void ConvertRecords(benchmark::State& State) {
    const int Bones = static_cast<int>(State.range(0));
    const int Frames = static_cast<int>(State.range(1));
    const bool bFresh = State.range(2) != 0;
    const std::vector<std::uint8_t> Body = BendRecords(Bones, Frames);
    std::vector<host::Transform> Reused;
    for (auto _ : State) {
        std::vector<host::Transform> Fresh;
        std::vector<host::Transform>& Transforms = bFresh ? Fresh : Reused;
        FHalvernPose::ToTransforms(Body, Transforms);
        benchmark::DoNotOptimize(Transforms.data());
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations()) * static_cast<std::int64_t>(Body.size()));
    State.counters["ns_per_record"] = benchmark::Counter(static_cast<double>(State.iterations()) * Bones * Frames,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ConvertRecords)
    ->ArgNames({"bones", "frames", "fresh"})
    ->Args({100, 1, 1})
    ->Args({2048, 1, 1})
    ->Args({2048, 500, 1})
    ->Args({2048, 500, 0})
    ->Unit(benchmark::kMicrosecond);

// A take of Frames frames of Bones, converted as the take handler does.
std::vector<host::Transform> BendTake(int Bones, int Frames) {
    std::vector<host::Transform> Take;
    FHalvernPose::ToTransforms(BendRecords(Bones, Frames), Take);
    return Take;
}

void SampleTake(benchmark::State& State) {
    const int Bones = static_cast<int>(State.range(0));
    constexpr int Frames = 120;
    bench::FBenchEditor::Get();
    const std::shared_ptr<FHalvernLiveLinkSource> Source = GetOrCreateLiveLinkSource();
    if (!Source) {
        State.SkipWithError("the editor has no Live Link");
        return;
    }
    std::vector<std::string> Names;
    std::vector<std::int32_t> Parents;
    for (int Bone = 0; Bone < Bones; ++Bone) {
        Names.push_back("b" + std::to_string(Bone));
        Parents.push_back(Bone - 1);
    }
    Source->SetSkeleton(SubjectName, std::move(Names), std::move(Parents));
    Source->SetTake(BendTake(Bones, Frames), Frames, 30.0, true);
    const host::livelink::SubjectState* Subject = host::livelink::find_client()->find_subject(SubjectName);
    const std::uint64_t Before = Subject ? Subject->frames_received : 0;

    // A step that is no whole number of frames, so that every sample interpolates.
    double T = 0.0;
    for (auto _ : State) {
        Source->SampleTake(T);
        T += 0.0123;
    }
    const bool bPublished =
        Subject && Subject->frames_received - Before == static_cast<std::uint64_t>(State.iterations());
    Source->StopTakePlayback();
    if (!bPublished) {
        State.SkipWithError("a sample did not reach the subject");
        return;
    }
    State.SetItemsProcessed(static_cast<std::int64_t>(State.iterations()) * Bones);
    State.counters["ns_per_bone"] = benchmark::Counter(static_cast<double>(State.iterations()) * Bones,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(SampleTake)->Arg(100)->Arg(2048)->Unit(benchmark::kMicrosecond);

}  // namespace
