// The glTF export of the outbox and the fetch of its files, measured on
// synthesised assets in one editor process:
//
// - CharacterExport, AnimationExport: the whole export to a .glb file (the
//   host exporter's conversion of the asset and the write), as the outbox
//   runs it: to a new file (the outbox never exports over an old one). The
//   character has 100,352 triangles on 64 bones; the animation 2048 bones and
//   600 frames.
// - CharacterBuild, AnimationBuild: the conversion alone (build_document).
// - CharacterTinyGltfWrite, AnimationTinyGltfWrite: tinygltf's own write of
//   the finished document to a new file (the old one deleted first, as the
//   export's rename drops it), the reference. The goal: each export
//   under twice its reference, that is the conversion no dearer than the write.
// - CharacterThreeParse, AnimationThreeParse: three.js's GLTFLoader parse of
//   the same file under Node (Tests/Tools/time-parse.mjs), what the web app
//   then spends on it.
// - OutboxFetch: GET /outbox?id= of a 100 MB item from a loopback client that
//   reads the body as a browser does, in large reads; the goal 1 GB/s or more.
//
// Counters: file_MB (the .glb's size), file_copies (the most allocations of
// about the file's size, from half to twice it, alive at once during the
// runs: the goal is at most two), peak_rss_MB and peak_above_setup_MB (run
// one benchmark per process with --benchmark_filter for its own figure).
#include "BenchEditor.h"
#include "MemoryWatch.h"

#include "HalvernBridgeEditor.h"
#include "HalvernBridgeServer.h"

#include "Host/Assets/Assets.h"
#include "Host/Core/Files.h"
#include "Host/Core/Guid.h"
#include "Host/Core/MainLoop.h"
#include "Host/GltfExport/GltfExporter.h"
#include "Host/Interchange/TinyGltf.h"

#include <benchmark/benchmark.h>
#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

// The server's queue, reached as its tests reach it: the fetch needs an item
// of an exact size without exporting 100 MB of mesh first.
class FHalvernBridgeServerTestAccess {
public:
    static void QueueOutboxItem(FHalvernBridgeServer& Server, FOutboxItem Item) {
        Server.Outbox.push_back(std::move(Item));
    }
};

namespace {

namespace http = boost::beast::http;
using namespace host::assets;

constexpr int GridSide = 225;  // 224 x 224 cells, two triangles each: 100,352 triangles
constexpr int CharacterBones = 64;
constexpr int AnimationBones = 2048;
constexpr int AnimationFrames = 600;
constexpr std::size_t FetchBytes = std::size_t{100} << 20;
constexpr int ThreeRuns = 3;

std::filesystem::path ScratchDir() {
    static const std::filesystem::path Dir =
        std::filesystem::temp_directory_path() / ("halvern-export-bench-" + host::Guid::create().to_string());
    std::filesystem::create_directories(Dir);
    return Dir;
}

std::shared_ptr<Skeleton> ChainSkeleton(const std::string& Name, int Bones) {
    auto Made = std::make_shared<Skeleton>("/Game/Bench/" + Name, Name);
    for (int Bone = 0; Bone < Bones; ++Bone) {
        // A tree two children wide, so that depth stays small with many bones.
        const int Parent = Bone == 0 ? -1 : (Bone - 1) / 2;
        const double Turn = 0.01 * Bone;
        Made->bones.push_back({"bone_" + std::to_string(Bone),
                               Parent,
                               {{1.0, 0.5, Bone == 0 ? 0.0 : 3.0}, {0, 0, std::sin(Turn), std::cos(Turn)}, {1, 1, 1}}});
    }
    return Made;
}

// A waved sheet 100 cm wide and 180 cm tall, each row on the bone of its band.
std::shared_ptr<SkeletalMesh> Character() {
    auto Mesh = std::make_shared<SkeletalMesh>("/Game/Bench/SKM_Bench", "SKM_Bench");
    Mesh->skeleton = ChainSkeleton("SK_Character", CharacterBones);
    MeshSection Section;
    for (int Row = 0; Row < GridSide; ++Row) {
        const double Along = static_cast<double>(Row) / GridSide * (CharacterBones - 1);
        const int Bone = static_cast<int>(Along);
        const double Next = Along - Bone;
        for (int Column = 0; Column < GridSide; ++Column) {
            const double X = 100.0 * Column / (GridSide - 1) - 50.0;
            Section.positions.push_back({X, std::sin(0.2 * X), 180.0 * Row / (GridSide - 1)});
            Section.normals.push_back({0, 1, 0});
            Section.uvs.push_back({static_cast<double>(Column) / GridSide, static_cast<double>(Row) / GridSide});
            Section.skin.push_back({{Bone, Bone + 1, 0, 0}, {1 - Next, Next, 0, 0}});
        }
    }
    for (int Row = 0; Row + 1 < GridSide; ++Row) {
        for (int Column = 0; Column + 1 < GridSide; ++Column) {
            const auto Corner = static_cast<std::uint32_t>(Row * GridSide + Column);
            const auto Up = Corner + GridSide;
            Section.indices.insert(Section.indices.end(), {Corner, Up, Corner + 1, Corner + 1, Up, Up + 1});
        }
    }
    Section.material_index = 0;
    Mesh->mesh.sections.push_back(std::move(Section));
    Mesh->mesh.materials.push_back({"M_Bench", nullptr});
    return Mesh;
}

std::shared_ptr<AnimSequence> Animation() {
    auto Clip = std::make_shared<AnimSequence>("/Game/Bench/A_Bench", "A_Bench");
    Clip->skeleton = ChainSkeleton("SK_Animation", AnimationBones);
    Clip->data.number_of_frames = AnimationFrames;
    for (const Bone& Each : Clip->skeleton->bones) {
        BoneTrack Track{Each.name, {}, {}, {}};
        for (int Key = 0; Key <= AnimationFrames; ++Key) {
            const double Turn = 0.002 * Key;
            Track.positions.push_back(Each.reference_pose.translation + host::Vector3{0, 0, 0.01 * Key});
            Track.rotations.push_back({std::sin(Turn), 0, 0, std::cos(Turn)});
            Track.scales.push_back({1, 1, 1});
        }
        Clip->data.bone_tracks.push_back(std::move(Track));
    }
    return Clip;
}

host::gltf_export::ExportOptions OutboxOptions(bool bPreviewMesh) {
    host::gltf_export::ExportOptions Options;
    Options.export_preview_mesh = bPreviewMesh;
    Options.export_cameras = Options.export_lights = Options.export_package_metadata = false;
    return Options;
}

// One asset with its file, its finished document, and the memory figures' start.
struct FExportCase {
    std::shared_ptr<Object> Asset;
    std::filesystem::path File;
    tinygltf::Model Document;
    host::gltf_export::ExportOptions Options;
    std::uintmax_t FileBytes = 0;
    long SetupKilobytes = 0;

    FExportCase(std::shared_ptr<Object> InAsset, bool bPreviewMesh)
        : Asset(std::move(InAsset)),
          File(ScratchDir() / (Asset->name() + ".glb")),
          Options(OutboxOptions(bPreviewMesh)) {
        host::gltf_export::ExportMessages Messages;
        if (!host::gltf_export::build_document({*Asset}, Options, Document, Messages) ||
            !host::gltf_export::write_glb(Document, File, Messages)) {
            std::fprintf(stderr, "the benchmark's %s cannot be exported\n", Asset->name().c_str());
            std::abort();
        }
        FileBytes = std::filesystem::file_size(File);
        SetupKilobytes = bench::StatusKilobytes("VmRSS");
    }

    void StartMemory() const {
        bench::CountBodySizedAllocations(FileBytes / 2, FileBytes * 2);
        bench::ResetPeakResident();
    }
    void Report(benchmark::State& State) const {
        State.counters["file_MB"] = static_cast<double>(FileBytes) / (1 << 20);
        State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations()) * static_cast<std::int64_t>(FileBytes));
    }
};

FExportCase& CharacterCase() {
    static FExportCase Case(Character(), true);
    return Case;
}

FExportCase& AnimationCase() {
    static FExportCase Case(Animation(), false);
    return Case;
}

void Export(benchmark::State& State, FExportCase& Case) {
    Case.StartMemory();
    const bench::FMemoryWatch Memory(Case.SetupKilobytes);
    for (auto _ : State) {
        // A new file each time, as the outbox exports every item to a file
        // of its own and deletes a replaced item's file.
        std::filesystem::remove(Case.File);
        host::gltf_export::ExportMessages Messages;
        if (!host::gltf_export::export_to_gltf({*Case.Asset}, Case.File, Case.Options, Messages)) {
            State.SkipWithError("the export failed");
            return;
        }
    }
    Memory.Report(State);
    Case.Report(State);
}

void Build(benchmark::State& State, FExportCase& Case) {
    Case.StartMemory();
    const bench::FMemoryWatch Memory(Case.SetupKilobytes);
    for (auto _ : State) {
        tinygltf::Model Document;
        host::gltf_export::ExportMessages Messages;
        if (!host::gltf_export::build_document({*Case.Asset}, Case.Options, Document, Messages)) {
            State.SkipWithError("the conversion failed");
            return;
        }
        benchmark::DoNotOptimize(Document);
    }
    Memory.Report(State);
    Case.Report(State);
}

void TinyGltfWrite(benchmark::State& State, FExportCase& Case) {
    Case.StartMemory();
    const bench::FMemoryWatch Memory(Case.SetupKilobytes);
    for (auto _ : State) {
        // A new file each time, as the export makes one and drops the old.
        std::filesystem::remove(Case.File);
        std::ofstream Stream(Case.File, std::ios::binary | std::ios::trunc);
        tinygltf::TinyGLTF Writer;
        if (!Writer.WriteGltfSceneToStream(&Case.Document, Stream, false, true)) {
            State.SkipWithError("tinygltf could not write the document");
            return;
        }
    }
    Memory.Report(State);
    Case.Report(State);
}

// Node's own start is outside the figure: the script times the parses.
void ThreeParse(benchmark::State& State, FExportCase& Case) {
    const std::filesystem::path Script = std::filesystem::path(HALVERN_TEST_TOOLS_DIR) / "time-parse.mjs";
    for (auto _ : State) {
        const std::string Command =
            "node '" + Script.string() + "' '" + Case.File.string() + "' " + std::to_string(ThreeRuns);
        FILE* Pipe = popen(Command.c_str(), "r");
        double Milliseconds = -1;
        if (Pipe == nullptr || std::fscanf(Pipe, "%lf", &Milliseconds) != 1 || pclose(Pipe) != 0 || Milliseconds < 0) {
            State.SkipWithError("three.js could not parse the file (is node with Tests/Tools/node_modules there?)");
            return;
        }
        State.SetIterationTime(Milliseconds / 1000);
    }
    Case.Report(State);
}

void CharacterExport(benchmark::State& State) { Export(State, CharacterCase()); }
void CharacterBuild(benchmark::State& State) { Build(State, CharacterCase()); }
void CharacterTinyGltfWrite(benchmark::State& State) { TinyGltfWrite(State, CharacterCase()); }
void CharacterThreeParse(benchmark::State& State) { ThreeParse(State, CharacterCase()); }
void AnimationExport(benchmark::State& State) { Export(State, AnimationCase()); }
void AnimationBuild(benchmark::State& State) { Build(State, AnimationCase()); }
void AnimationTinyGltfWrite(benchmark::State& State) { TinyGltfWrite(State, AnimationCase()); }
void AnimationThreeParse(benchmark::State& State) { ThreeParse(State, AnimationCase()); }

BENCHMARK(CharacterExport)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(CharacterBuild)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(CharacterTinyGltfWrite)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(CharacterThreeParse)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(AnimationExport)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(AnimationBuild)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(AnimationTinyGltfWrite)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(AnimationThreeParse)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// ---- The fetch -------------------------------------------------------------

// GET of target from a client on its own thread while this (game) thread
// serves the editor's loop; the body's size, or 0 on any failure.
std::size_t Fetch(std::uint16_t Port, const std::string& Target) {
    std::atomic<bool> Done = false;
    std::size_t Received = 0;
    std::thread Client([&] {
        try {
            boost::asio::io_context Io;
            boost::beast::tcp_stream Stream(Io);
            Stream.connect({boost::asio::ip::make_address("127.0.0.1"), Port});
            http::request<http::empty_body> Request{http::verb::get, Target, 11};
            Request.set(http::field::host, "127.0.0.1:" + std::to_string(Port));
            Request.set(http::field::origin, "https://halvern.app");
            http::write(Stream, Request);
            // The head through Beast's parser, the body straight from the
            // socket in large reads, as a browser takes a download: Beast's
            // parser alone would read it a buffer's room at a time.
            boost::beast::flat_buffer Buffer;
            http::response_parser<http::empty_body> Parser;
            Parser.body_limit(FetchBytes * 2);
            http::read_header(Stream, Buffer, Parser);
            const auto Length = Parser.content_length();
            if (Parser.get().result_int() == 200 && Length) {
                std::vector<std::uint8_t> Body(static_cast<std::size_t>(*Length));
                const std::size_t Buffered = boost::asio::buffer_copy(boost::asio::buffer(Body), Buffer.data());
                boost::asio::read(Stream.socket(), boost::asio::buffer(Body.data() + Buffered, Body.size() - Buffered));
                Received = Body.size();
            }
        } catch (const std::exception&) {
            Received = 0;
        }
        Done = true;
    });
    bench::FBenchEditor::Get().Editor().main_loop.run_until([&] { return Done.load(); }, 300.0);
    Client.join();
    return Received;
}

void OutboxFetch(benchmark::State& State) {
    const std::uint16_t Port = bench::FBenchEditor::Get().Port();
    auto& Server = FHalvernBridgeEditorModule::Get()->GetServer();
    const std::string Id = host::Guid::create().to_string();
    const auto File = FHalvernBridgeServer::OutboxDir() / (Id + ".glb");
    std::vector<std::uint8_t> Bytes(FetchBytes, 0x20);
    if (!host::write_file_atomic(File, Bytes, host::Durability::Scratch)) {
        State.SkipWithError("the 100 MB item could not be written");
        return;
    }
    Bytes = {};
    FHalvernBridgeServerTestAccess::QueueOutboxItem(Server,
                                                    FOutboxItem{.Id = Id,
                                                                .Name = "Big",
                                                                .Kind = "mesh",
                                                                .AssetPath = "/Game/Big.Big",
                                                                .File = File,
                                                                .Bytes = static_cast<std::int64_t>(FetchBytes)});
    for (auto _ : State) {
        if (Fetch(Port, "/outbox?id=" + Id) != FetchBytes) {
            State.SkipWithError("the item was not fetched whole");
            return;
        }
    }
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations()) * static_cast<std::int64_t>(FetchBytes));
}
BENCHMARK(OutboxFetch)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace
