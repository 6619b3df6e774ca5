// A character import of about 50 MB and its parts, measured in one editor
// process on the same synthesised .glb:
//
// - HttpImport: POST /import?name=Hero&mesh=1 from a loopback client on its
//   own thread to the bridge, timed from the first byte sent until the client
//   has the 200.
// - DirectImport: the same file through the host's importer with the
//   pipeline the bridge makes for a character, without HTTP, timed until the
//   import is done on the game thread. HttpImport minus DirectImport is the
//   bridge's own cost: receiving the body, writing it to disk, the reply.
// - Transfer: the same POST to a path the bridge does not serve, answered 404
//   once the whole body is read: the cost of carrying the body over loopback.
// - WriteBody: the bridge's write of a received body to disk for the importer
//   (host::write_file_atomic as a scratch file), one part of that cost.
// - TinyGltfParse: tinygltf's parse of the bytes alone (LoadBinaryFromMemory),
//   the floor under any import of the file.
// - CompressedImport/quantize, /meshopt, /draco: DirectImport of the character
//   rewritten by that command of the gltf-transform command line pinned in
//   Tests/Tools, as the compressed fixtures were made (Node at run time; the
//   files are made once per process, in the project's temporary folder).
//
// cpu_ms: the CPU time of the whole process (every thread, user and system)
// per iteration: the work done, less disturbed than the real time when the
// machine is busy.
//
// Memory, two ways:
// - body_copies: the most allocations of about a body's size (from the binary
//   chunk's size to twice the .glb's) alive at once during the benchmark's
//   runs, besides the client's own .glb. Counted by this program's
//   operator new, so it sees every std::vector and std::string of the editor,
//   the bridge and tinygltf.
// - peak_rss_MB, peak_above_setup_MB: the process's peak resident memory
//   (VmHWM), absolute and above the resident memory once the editor and the
//   character were ready. Process-wide and cumulative: run one benchmark per
//   process (--benchmark_filter) for its own figure.
#include "BenchEditor.h"
#include "GlbChunks.h"
#include "HalvernBridgeSettings.h"
#include "MemoryWatch.h"

#include "Host/Assets/Mesh.h"
#include "Host/Core/Files.h"
#include "Host/Core/MainLoop.h"
#include "Host/Core/Project.h"
#include "Host/Interchange/InterchangeManager.h"
#include "Host/Interchange/TinyGltf.h"
#include "Host/Json/Json.h"

#include <benchmark/benchmark.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using SteadyClock = std::chrono::steady_clock;

static_assert(std::endian::native == std::endian::little, "the binary chunk is written with memcpy");

constexpr const char* AssetName = "Hero";
constexpr double ImportTimeoutSeconds = 300.0;

// The character: a grid of GridColumns x GridRows vertices skinned to a chain
// of Bones bones along its height, two triangles per grid cell.
constexpr std::uint32_t GridColumns = 1000;
constexpr std::uint32_t GridRows = 700;
constexpr int Bones = 8;

constexpr std::size_t VertexCount = std::size_t{GridColumns} * GridRows;
constexpr std::size_t IndexCount = std::size_t{GridColumns - 1} * (GridRows - 1) * 6;

// Where each attribute lies in the binary chunk; every size is a multiple of 4.
constexpr std::size_t PositionBytes = VertexCount * 12;
constexpr std::size_t NormalBytes = VertexCount * 12;
constexpr std::size_t JointBytes = VertexCount * 8;
constexpr std::size_t WeightBytes = VertexCount * 16;
constexpr std::size_t IndexBytes = IndexCount * 4;
constexpr std::size_t InverseBindBytes = std::size_t{Bones} * 64;
constexpr std::size_t BinBytes = PositionBytes + NormalBytes + JointBytes + WeightBytes + IndexBytes + InverseBindBytes;

// ---- The character -------------------------------------------------------

template <typename T>
void Put(std::vector<std::uint8_t>& Bin, std::size_t& At, const T& Value) {
    std::memcpy(Bin.data() + At, &Value, sizeof Value);
    At += sizeof Value;
}

// The binary chunk: positions, normals, joints, weights, indices and inverse
// bind matrices, in that order.
std::vector<std::uint8_t> CharacterBin() {
    std::vector<std::uint8_t> Bin(BinBytes);
    std::size_t At = 0;
    // A gently waved sheet 1 m wide and 1.8 m tall, facing +Z.
    for (std::uint32_t Row = 0; Row < GridRows; ++Row) {
        for (std::uint32_t Column = 0; Column < GridColumns; ++Column) {
            const float X = static_cast<float>(Column) / (GridColumns - 1) - 0.5f;
            const float Y = 1.8f * static_cast<float>(Row) / (GridRows - 1);
            Put(Bin, At, std::array<float, 3>{X, Y, 0.01f * std::sin(20.0f * X)});
        }
    }
    for (std::uint32_t Row = 0; Row < GridRows; ++Row) {
        for (std::uint32_t Column = 0; Column < GridColumns; ++Column) {
            const float X = static_cast<float>(Column) / (GridColumns - 1) - 0.5f;
            const float Slope = -0.2f * std::cos(20.0f * X);
            const float Length = std::sqrt(Slope * Slope + 1.0f);
            Put(Bin, At, std::array<float, 3>{Slope / Length, 0.0f, 1.0f / Length});
        }
    }
    // Each row follows the bone of its band of the height, blending into the next.
    std::vector<float> RowBlend(GridRows);
    for (std::uint32_t Row = 0; Row < GridRows; ++Row) {
        const float Along = static_cast<float>(Row) / GridRows * (Bones - 1);
        const auto Bone = static_cast<std::uint16_t>(Along);
        const float Next = Along - static_cast<float>(Bone);
        RowBlend[Row] = Next;
        for (std::uint32_t Column = 0; Column < GridColumns; ++Column) {
            Put(Bin, At, std::array<std::uint16_t, 4>{Bone, static_cast<std::uint16_t>(Bone + 1), 0, 0});
        }
    }
    for (std::uint32_t Row = 0; Row < GridRows; ++Row) {
        const float Next = RowBlend[Row];
        for (std::uint32_t Column = 0; Column < GridColumns; ++Column) {
            Put(Bin, At, std::array<float, 4>{1.0f - Next, Next, 0.0f, 0.0f});
        }
    }
    for (std::uint32_t Row = 0; Row + 1 < GridRows; ++Row) {
        for (std::uint32_t Column = 0; Column + 1 < GridColumns; ++Column) {
            const std::uint32_t Corner = Row * GridColumns + Column;
            Put(Bin, At,
                std::array<std::uint32_t, 6>{Corner, Corner + 1, Corner + GridColumns, Corner + 1,
                                             Corner + GridColumns + 1, Corner + GridColumns});
        }
    }
    // Identity, what a skin without them means; written out because
    // gltf-transform's quantisation folds its scale into them.
    for (int Bone = 0; Bone < Bones; ++Bone) {
        Put(Bin, At, std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    }
    return Bin;
}

host::Json CharacterJson() {
    host::Json Nodes = host::Json::array();
    Nodes.push_back({{"name", "Hero_Body"}, {"mesh", 0}, {"skin", 0}});
    host::Json Joints = host::Json::array();
    for (int Bone = 0; Bone < Bones; ++Bone) {
        host::Json Node = {{"name", Bone == 0 ? std::string("root") : "spine_" + std::to_string(Bone)},
                           {"translation", {0.0, Bone == 0 ? 0.0 : 1.8 / (Bones - 1), 0.0}}};
        if (Bone + 1 < Bones) Node["children"] = {Bone + 2};
        Nodes.push_back(Node);
        Joints.push_back(Bone + 1);
    }
    host::Json Views = host::Json::array();
    std::size_t Offset = 0;
    for (const std::size_t Length :
         {PositionBytes, NormalBytes, JointBytes, WeightBytes, IndexBytes, InverseBindBytes}) {
        Views.push_back({{"buffer", 0}, {"byteOffset", Offset}, {"byteLength", Length}});
        Offset += Length;
    }
    const host::Json Accessors = {
        {{"bufferView", 0},
         {"componentType", 5126},
         {"count", VertexCount},
         {"type", "VEC3"},
         {"min", {-0.5, 0.0, -0.01}},
         {"max", {0.5, 1.8, 0.01}}},
        {{"bufferView", 1}, {"componentType", 5126}, {"count", VertexCount}, {"type", "VEC3"}},
        {{"bufferView", 2}, {"componentType", 5123}, {"count", VertexCount}, {"type", "VEC4"}},
        {{"bufferView", 3}, {"componentType", 5126}, {"count", VertexCount}, {"type", "VEC4"}},
        {{"bufferView", 4}, {"componentType", 5125}, {"count", IndexCount}, {"type", "SCALAR"}},
        {{"bufferView", 5}, {"componentType", 5126}, {"count", Bones}, {"type", "MAT4"}},
    };
    const host::Json Attributes = {{"POSITION", 0}, {"NORMAL", 1}, {"JOINTS_0", 2}, {"WEIGHTS_0", 3}};
    return {{"asset", {{"version", "2.0"}, {"generator", "ImportBenchmark"}}},
            {"scene", 0},
            {"scenes", {{{"nodes", {0, 1}}}}},
            {"nodes", Nodes},
            {"meshes", {{{"name", "Hero_Body"}, {"primitives", {{{"attributes", Attributes}, {"indices", 4}}}}}}},
            {"skins", {{{"joints", Joints}, {"skeleton", 1}, {"inverseBindMatrices", 5}}}},
            {"accessors", Accessors},
            {"bufferViews", Views},
            {"buffers", {{{"byteLength", BinBytes}}}}};
}

std::string CharacterGlb() {
    const std::vector<std::uint8_t> Glb =
        FHalvernGlbBuilder::Padded(host::write_json_condensed(CharacterJson()), CharacterBin()).Build();
    return std::string(Glb.begin(), Glb.end());
}

// ---- The editor ----------------------------------------------------------

// The character, written where the direct import reads it, in the shared
// editor; made on first use.
class FImportBench {
public:
    static FImportBench& Get() {
        static FImportBench Instance;
        return Instance;
    }

    std::uint16_t Port() const { return bench::FBenchEditor::Get().Port(); }
    const std::string& Glb() const { return Character; }
    const std::filesystem::path& GlbFile() const { return CharacterFile; }
    bool IsReady() const { return bReady; }
    long SetupKilobytes() const { return ReadyKilobytes; }

private:
    FImportBench() : Character(CharacterGlb()) {
        bench::FBenchEditor::Get();
        CharacterFile = host::project().saved_dir() / "ImportBenchmark" / (std::string(AssetName) + ".glb");
        bReady = host::make_directories(CharacterFile.parent_path()) &&
                 host::write_file_atomic(CharacterFile, std::string_view(Character));
        bench::CountBodySizedAllocations(BinBytes, 2 * Character.size());
        bench::ResetPeakResident();
        ReadyKilobytes = bench::StatusKilobytes("VmRSS");
    }

    std::string Character;
    std::filesystem::path CharacterFile;
    bool bReady = false;
    long ReadyKilobytes = 0;
};

bool PumpUntil(const std::function<bool()>& Done) { return host::main_loop().run_until(Done, ImportTimeoutSeconds); }

// ---- The compressed character ----------------------------------------------

// Runs the gltf-transform command line's Command on From, writing To; its
// output goes to Log. The reason when it did not succeed.
std::optional<std::string> RunGltfTransform(const std::string& Command, const std::filesystem::path& From,
                                            const std::filesystem::path& To, const std::filesystem::path& Log) {
    const std::string Cli =
        (std::filesystem::path(HALVERN_TEST_TOOLS_DIR) / "node_modules" / ".bin" / "gltf-transform").string();
    std::vector<std::string> Arguments{Cli, Command, From.string(), To.string()};
    std::vector<char*> Argv;
    for (std::string& Argument : Arguments) Argv.push_back(Argument.data());
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, Log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&Actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t Child = 0;
    const int Started = posix_spawn(&Child, Cli.c_str(), &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    if (Started != 0) {
        return "cannot run " + Cli + " (npm ci --prefix Tests/Tools, and Node on the PATH): " + std::strerror(Started);
    }
    int Status = 0;
    if (::waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
        return "gltf-transform " + Command + " failed; its output is in " + Log.string();
    }
    return std::nullopt;
}

// The character as Command rewrites it, made on first use: the file, or the
// reason there is none.
struct FCompressedCharacter {
    std::filesystem::path File;
    std::string Problem;
};

const FCompressedCharacter& CompressedCharacter(const std::string& Command) {
    static std::map<std::string, FCompressedCharacter> Made;
    if (auto Found = Made.find(Command); Found != Made.end()) return Found->second;
    const std::filesystem::path& Plain = FImportBench::Get().GlbFile();
    FCompressedCharacter Character;
    Character.File = Plain.parent_path() / (std::string(AssetName) + "-" + Command + ".glb");
    if (auto Problem = RunGltfTransform(Command, Plain, Character.File, Plain.parent_path() / (Command + ".log"))) {
        Character.Problem = *Problem;
    }
    return Made.emplace(Command, std::move(Character)).first->second;
}

// ---- Counters --------------------------------------------------------------

// The CPU time of every thread of the process, user and system.
double ProcessCpuSeconds() {
    rusage Usage{};
    ::getrusage(RUSAGE_SELF, &Usage);
    auto Seconds = [](const timeval& Time) {
        return static_cast<double>(Time.tv_sec) + static_cast<double>(Time.tv_usec) / 1e6;
    };
    return Seconds(Usage.ru_utime) + Seconds(Usage.ru_stime);
}

// Reports "cpu_ms": the process's CPU time per iteration since it was made.
class FCpuWatch {
public:
    FCpuWatch() : StartSeconds(ProcessCpuSeconds()) {}
    void Report(benchmark::State& State) const {
        State.counters["cpu_ms"] =
            benchmark::Counter((ProcessCpuSeconds() - StartSeconds) * 1000.0, benchmark::Counter::kAvgIterations);
    }

private:
    double StartSeconds;
};

// ---- The benchmarks --------------------------------------------------------

// One POST of the .glb to Target on a new loopback connection; the reply's
// status, 0 when the exchange failed. The client runs on a thread of its own,
// as the browser is a process of its own, while the game thread serves the
// bridge.
unsigned PostGlb(std::uint16_t Port, const std::string& Target, const std::string& Glb, std::string& ReplyBody) {
    const std::string Head = "POST " + Target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(Port) +
                             "\r\nOrigin: https://halvern.app\r\nContent-Type: model/gltf-binary\r\nContent-Length: " +
                             std::to_string(Glb.size()) + "\r\n\r\n";
    asio::io_context ClientIo;
    asio::ip::tcp::socket Socket(ClientIo);
    boost::system::error_code Error;
    Socket.connect({asio::ip::make_address("127.0.0.1"), Port}, Error);
    if (Error) return 0;
    http::response<http::string_body> Reply;
    std::atomic<bool> bAnswered{false};
    std::thread Client([&] {
        const std::array<asio::const_buffer, 2> Request{asio::buffer(Head), asio::buffer(Glb)};
        asio::write(Socket, Request, Error);
        boost::beast::flat_buffer Buffer;
        if (!Error) http::read(Socket, Buffer, Reply, Error);
        bAnswered = true;
    });
    const bool bInTime = PumpUntil([&] { return bAnswered.load(); });
    // Unblocks a client still waiting for a reply that will not come.
    if (!bInTime) ::shutdown(Socket.native_handle(), SHUT_RDWR);
    Client.join();
    if (!bInTime || Error) return 0;
    ReplyBody = Reply.body();
    return Reply.result_int();
}

void HttpImport(benchmark::State& State) {
    FImportBench& Bench = FImportBench::Get();
    if (!Bench.IsReady()) {
        State.SkipWithError("the editor or the character file could not be made");
        return;
    }
    const bench::FMemoryWatch Memory(Bench.SetupKilobytes());
    const FCpuWatch Cpu;
    for (auto _ : State) {
        std::string ReplyBody;
        const unsigned Status =
            PostGlb(Bench.Port(), "/import?name=" + std::string(AssetName) + "&mesh=1", Bench.Glb(), ReplyBody);
        if (Status != 200) {
            const std::string Problem = "the import was not answered 200: " + std::to_string(Status) + " " + ReplyBody;
            State.SkipWithError(Problem.c_str());
            return;
        }
    }
    Memory.Report(State);
    Cpu.Report(State);
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Bench.Glb().size()));
}
BENCHMARK(HttpImport)->Unit(benchmark::kMillisecond)->MinTime(10.0)->UseRealTime();

// The pipeline the bridge makes for "mesh=1" without a skeleton.
std::shared_ptr<host::interchange::GenericAssetsPipeline> CharacterPipeline() {
    auto Pipeline = std::make_shared<host::interchange::GenericAssetsPipeline>();
    Pipeline->asset_name = AssetName;
    Pipeline->meshes.import_static_meshes = false;
    return Pipeline;
}

// Imports File as the bridge would, every iteration, until the import is
// done on the game thread; reports the memory and CPU counters and the
// vertices of the skeletal mesh made.
void ImportFile(benchmark::State& State, const std::filesystem::path& File) {
    FImportBench& Bench = FImportBench::Get();
    host::interchange::ImportAssetParameters Parameters;
    Parameters.pipeline = CharacterPipeline();
    const std::string Folder = GetDefault<UHalvernBridgeSettings>()->TargetFolder.Path;
    const bench::FMemoryWatch Memory(Bench.SetupKilobytes());
    const FCpuWatch Cpu;
    std::size_t Vertices = 0;
    for (auto _ : State) {
        const auto Result = host::interchange::interchange_manager().import_asset_async(
            Folder, host::interchange::InterchangeManager::create_source_data(File), Parameters);
        if (!PumpUntil([&] { return Result->is_done(); }) || Result->imported_objects().empty()) {
            State.SkipWithError("the importer made nothing of the character");
            return;
        }
        for (const auto& Made : Result->imported_objects()) {
            if (auto Mesh = std::dynamic_pointer_cast<host::assets::SkeletalMesh>(Made.lock())) {
                Vertices = Mesh->mesh.vertex_count();
            }
        }
    }
    Memory.Report(State);
    Cpu.Report(State);
    State.counters["vertices"] = static_cast<double>(Vertices);
    const auto FileBytes = std::filesystem::file_size(File);
    State.counters["file_MB"] = static_cast<double>(FileBytes) / 1e6;
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * FileBytes));
}

void DirectImport(benchmark::State& State) {
    FImportBench& Bench = FImportBench::Get();
    if (!Bench.IsReady()) {
        State.SkipWithError("the editor or the character file could not be made");
        return;
    }
    ImportFile(State, Bench.GlbFile());
}
BENCHMARK(DirectImport)->Unit(benchmark::kMillisecond)->MinTime(10.0)->UseRealTime();

void CompressedImport(benchmark::State& State, const std::string& Command) {
    if (!FImportBench::Get().IsReady()) {
        State.SkipWithError("the editor or the character file could not be made");
        return;
    }
    const FCompressedCharacter& Character = CompressedCharacter(Command);
    if (!Character.Problem.empty()) {
        State.SkipWithError(Character.Problem.c_str());
        return;
    }
    ImportFile(State, Character.File);
}
BENCHMARK_CAPTURE(CompressedImport, quantize, std::string("quantize"))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(10.0)
    ->UseRealTime();
BENCHMARK_CAPTURE(CompressedImport, meshopt, std::string("meshopt"))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(10.0)
    ->UseRealTime();
BENCHMARK_CAPTURE(CompressedImport, draco, std::string("draco"))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(10.0)
    ->UseRealTime();

void Transfer(benchmark::State& State) {
    FImportBench& Bench = FImportBench::Get();
    for (auto _ : State) {
        std::string ReplyBody;
        if (PostGlb(Bench.Port(), "/nowhere", Bench.Glb(), ReplyBody) != 404) {
            State.SkipWithError("the body was not read and answered 404");
            return;
        }
    }
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Bench.Glb().size()));
}
BENCHMARK(Transfer)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

void WriteBody(benchmark::State& State) {
    FImportBench& Bench = FImportBench::Get();
    const std::filesystem::path File = Bench.GlbFile().parent_path() / "Written.glb";
    for (auto _ : State) {
        if (!host::write_file_atomic(File, std::string_view(Bench.Glb()), host::Durability::Scratch)) {
            State.SkipWithError("the body could not be written");
            return;
        }
    }
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Bench.Glb().size()));
}
BENCHMARK(WriteBody)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

void TinyGltfParse(benchmark::State& State) {
    FImportBench& Bench = FImportBench::Get();
    const std::string& Glb = Bench.Glb();
    const bench::FMemoryWatch Memory(Bench.SetupKilobytes());
    const FCpuWatch Cpu;
    for (auto _ : State) {
        tinygltf::TinyGLTF Loader;
        tinygltf::Model Model;
        std::string Error;
        std::string Warning;
        if (!Loader.LoadBinaryFromMemory(&Model, &Error, &Warning, reinterpret_cast<const unsigned char*>(Glb.data()),
                                         static_cast<unsigned int>(Glb.size()))) {
            State.SkipWithError(("tinygltf could not parse the character: " + Error).c_str());
            return;
        }
        benchmark::DoNotOptimize(Model.buffers.data());
    }
    Memory.Report(State);
    Cpu.Report(State);
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Glb.size()));
}
BENCHMARK(TinyGltfParse)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

}  // namespace
