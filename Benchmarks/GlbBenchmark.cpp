// The glb writer and reader on a character of 100 MB, the size the editor's
// exporter produces for a detailed character with its textures. The writer
// copies the BIN data once into the new container; the reader only parses the
// JSON. Both report bytes of glb a second; the writer also its memory: the
// most glb-sized buffers alive at once beside the input ("body_copies") and
// the peak resident memory above the input's ("peak_above_setup_MB").
#include "GlbChunks.h"
#include "HalvernGlb.h"
#include "MemoryWatch.h"

#include "Host/Json/Json.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {
constexpr size_t SyntheticBinBytes = size_t(100) << 20;
constexpr int SyntheticBoneCount = 80;

constexpr const char* BenchmarkExtras =
    R"({"schema":1,"characterId":"c-7f3a91","name":"Wren","bodyType":"slim","height":1.72,)"
    R"("palette":{"skin":"#c68642","hair":"#2b1d0e","eyes":"#3a6b35"},"outfit":["tunic","boots","cloak"]})";

// The JSON of an exported character: a mesh node over a chain of bones with
// transforms, one skin, accessors and buffer views over one buffer.
host::Json SyntheticCharacterJson() {
    host::Json Nodes = host::Json::array();
    Nodes.push_back({{"name", "Character"}, {"mesh", 0}, {"skin", 0}, {"children", {1}}});
    host::Json Joints = host::Json::array();
    for (int Bone = 1; Bone <= SyntheticBoneCount; ++Bone) {
        host::Json Node = {{"name", "bone_" + std::to_string(Bone)},
                           {"translation", {0.0, 0.125 * Bone, 0.01}},
                           {"rotation", {0.0, 0.0, 0.0871557427476582, 0.9961946980917455}}};
        if (Bone < SyntheticBoneCount) {
            Node["children"] = {Bone + 1};
        }
        Nodes.push_back(Node);
        Joints.push_back(Bone);
    }

    host::Json Accessors = host::Json::array();
    host::Json BufferViews = host::Json::array();
    const size_t ViewBytes = SyntheticBinBytes / 8;
    for (size_t View = 0; View < 8; ++View) {
        BufferViews.push_back({{"buffer", 0}, {"byteOffset", View * ViewBytes}, {"byteLength", ViewBytes}});
        Accessors.push_back(
            {{"bufferView", View}, {"componentType", 5126}, {"count", ViewBytes / 12}, {"type", "VEC3"}});
    }
    return {{"asset", {{"version", "2.0"}, {"generator", "synthetic"}}},
            {"scene", 0},
            {"scenes", {{{"nodes", {0}}}}},
            {"nodes", Nodes},
            {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", 0}, {"NORMAL", 1}}}, {"indices", 2}}}}}}},
            {"skins", {{{"joints", Joints}}}},
            {"accessors", Accessors},
            {"bufferViews", BufferViews},
            {"buffers", {{{"byteLength", SyntheticBinBytes}}}}};
}

std::vector<uint8_t> SyntheticCharacterGlb() {
    std::vector<uint8_t> Bin(SyntheticBinBytes);
    for (size_t Index = 0; Index < SyntheticBinBytes; ++Index) {
        Bin[Index] = uint8_t(Index * 2654435761u >> 24);
    }
    return FHalvernGlbBuilder::Padded(host::write_json_condensed(SyntheticCharacterJson()), std::move(Bin)).Build();
}

// Rewriting its own output gives the same file, so one buffer serves every
// iteration without a copy outside the measured call.
void WriteCharacterExtrasOnLargeCharacter(benchmark::State& State) {
    std::vector<uint8_t> Glb = SyntheticCharacterGlb();
    bench::CountBodySizedAllocations(SyntheticBinBytes, 2 * Glb.size());
    bench::ResetPeakResident();
    const bench::FMemoryWatch Memory(bench::StatusKilobytes("VmRSS"));
    for (auto _ : State) {
        const bool bWritten = WriteCharacterExtras(Glb, BenchmarkExtras);
        if (!bWritten) {
            State.SkipWithError("WriteCharacterExtras refused the synthetic character");
            break;
        }
        benchmark::DoNotOptimize(Glb.data());
    }
    Memory.Report(State);
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Glb.size()));
}
BENCHMARK(WriteCharacterExtrasOnLargeCharacter)->Unit(benchmark::kMillisecond);

void ReadCharacterExtrasOnLargeCharacter(benchmark::State& State) {
    std::vector<uint8_t> Glb = SyntheticCharacterGlb();
    if (!WriteCharacterExtras(Glb, BenchmarkExtras)) {
        State.SkipWithError("WriteCharacterExtras refused the synthetic character");
        return;
    }
    for (auto _ : State) {
        std::string Extras = ReadCharacterExtras(Glb);
        benchmark::DoNotOptimize(Extras);
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Glb.size()));
}
BENCHMARK(ReadCharacterExtrasOnLargeCharacter)->Unit(benchmark::kMillisecond);

}  // namespace
