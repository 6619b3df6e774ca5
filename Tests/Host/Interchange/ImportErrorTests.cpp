// Files the importer cannot read: each imports nothing, says why in
// LogInterchangeEngine at Error, and never reads outside the file.
#include "ImportFixture.h"
#include "Support/CaseNames.h"

#include "Host/Core/Log.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

namespace {

using test::ImportKind;
using test::ImportTest;

// Returns a fresh copy of the fixture's bytes on every call, so each case edits its own copy and
// no edit carries into another row.
std::vector<std::uint8_t> character() { return test::read_bytes(test::fixture("character.glb")); }

// The character with its JSON changed.
std::vector<std::uint8_t> character_with(const std::function<void(host::Json&)>& change) {
    // Editing the parsed JSON rather than raw bytes lets a case change one field; parts.bin goes
    // back into the rebuilt file untouched, so the binary data still matches the fixture.
    auto parts = test::split_glb(character());
    change(parts.json);
    return test::make_glb(parts.json, parts.bin);
}

// The character with numbers of its binary chunk changed by change.
std::vector<std::uint8_t> character_bin_with(const std::function<void(test::GlbParts&)>& change) {
    // Unlike character_with, change gets both chunks, because a binary edit needs a bufferView's
    // byteOffset from the JSON to find where to write, as poke does.
    auto parts = test::split_glb(character());
    change(parts);
    return test::make_glb(parts.json, parts.bin);
}

// Writes value at offset bytes into the character's bufferView view.
template <class T>
void poke(test::GlbParts& parts, std::size_t view, std::size_t offset, T value) {
    // The view's byteOffset is taken as an offset into parts.bin, so the view must belong to
    // buffer 0, the binary chunk, and start + offset + sizeof value must stay inside it. Example:
    // poke(p, kWeightsView, 4, -0.5f) writes bytes 4 to 7 of view 4, the second weight of vertex
    // 0; offset kJointStride in view 3 is the first joint of vertex 1.
    const std::size_t start = parts.json["bufferViews"][view]["byteOffset"].get<std::size_t>();
    std::memcpy(parts.bin.data() + start + offset, &value, sizeof value);
}

// The character's joints (bufferView 3) are 4 unsigned shorts a vertex, 8
// bytes apart; its weights (bufferView 4) 4 floats, 16 bytes apart.
constexpr std::size_t kJointsView = 3, kJointStride = 8, kWeightsView = 4, kWeightStride = 16;

// The character compressed with meshoptimizer's codecs, its JSON changed.
std::vector<std::uint8_t> meshopt_with(const std::function<void(host::Json&)>& change) {
    // Same split and rebuild as character_with, but on the fixture whose bufferViews carry
    // EXT_meshopt_compression; the compressed bytes are kept, so only the JSON describing them
    // disagrees with the data.
    auto parts = test::split_glb(test::read_bytes(test::fixture("character-meshopt.glb")));
    change(parts.json);
    return test::make_glb(parts.json, parts.bin);
}

// The character compressed with Draco, its JSON or its binary chunk changed.
std::vector<std::uint8_t> draco_with(const std::function<void(test::GlbParts&)>& change) {
    // change gets both chunks: most Draco rows edit the extension, a bufferView or an accessor,
    // and one overwrites the compressed bytes in place.
    auto parts = test::split_glb(test::read_bytes(test::fixture("character-draco.glb")));
    change(parts);
    return test::make_glb(parts.json, parts.bin);
}

// The Draco extension of the draco character's one primitive.
host::Json& draco(host::Json& j) { return j["meshes"][0]["primitives"][0]["extensions"]["KHR_draco_mesh_compression"]; }

// The compression of the meshopt character's bufferView 4 (its normals).
host::Json& compression(host::Json& j) { return j["bufferViews"][4]["extensions"]["EXT_meshopt_compression"]; }

// One row of the table: title names the case, bytes builds the file only when the case runs, and
// reason is looked for in the logged errors.
struct BadFile {
    const char* title;
    std::function<std::vector<std::uint8_t>()> bytes;
    // Matched as a substring, so a short reason such as "cycle" or "joint 9" passes whatever
    // wording surrounds it.
    const char* reason;  // part of the logged error
};

// Each row runs as its own test with a new fixture object, so with a new temporary project and
// editor.
class BadFiles : public test::ImportTest, public testing::WithParamInterface<BadFile> {};

TEST_P(BadFiles, ImportNothingAndLogWhy) {
    const auto file = write("bad.glb", GetParam().bytes());
    // The capture is made before the import so the errors it logs are among log.lines().
    host::LogCapture log;
    // A Character pipeline named Bad: a failed import must leave no /Game/Halvern/Bad package,
    // which the checks below test.
    const auto objects = import(file, test::pipeline_for(ImportKind::Character, "Bad"));
    EXPECT_TRUE(objects.empty()) << GetParam().title;
    bool found = false;
    for (const auto& line : log.lines()) {
        // Only Error lines of LogInterchangeEngine count: the reason appearing in a warning or
        // under another category does not pass the row.
        if (line.category != "LogInterchangeEngine" || line.verbosity != host::Verbosity::Error) continue;
        found = found || line.text.find(GetParam().reason) != std::string::npos;
    }
    EXPECT_TRUE(found) << GetParam().title << ": no error mentions \"" << GetParam().reason << "\"";
    // Nothing may remain from a failed import: no package at the pipeline's name and no package
    // waiting to be saved.
    EXPECT_FALSE(host::assets::asset_registry().has_package("/Game/Halvern/Bad"));
    EXPECT_TRUE(host::assets::asset_registry().dirty_packages().empty());
}

// Rows run from the container (magic, version, lengths) through JSON, accessor and buffer bounds,
// skins, the node tree and animation, to required extensions, meshopt and Draco data; named_by is
// given the title member to name each case by.
INSTANTIATE_TEST_SUITE_P(
    Table, BadFiles,
    testing::Values(
        BadFile{"garbage", [] { return std::vector<std::uint8_t>(300, 0x5a); }, "not binary glTF"},
        BadFile{"empty", [] { return std::vector<std::uint8_t>{}; }, "too short"},
        BadFile{"a bare header", [] { return std::vector<std::uint8_t>{'g', 'l', 'T', 'F', 2, 0, 0, 0, 12, 0, 0, 0}; },
                "too short"},
        BadFile{"truncated in the binary chunk",
                [] {
                    // Half the fixture's length: the GLB header's total length, bytes 8 to 11,
                    // still claims the full size, so the file ends before its declared end.
                    auto bytes = character();
                    bytes.resize(bytes.size() / 2);
                    return bytes;
                },
                "truncated"},
        BadFile{"binary chunk longer than the file",
                [] {
                    auto parts = test::split_glb(character());
                    // The file is rebuilt from the real JSON and binary chunk; only the declared
                    // binary length is changed after.
                    auto glb = FHalvernGlbBuilder::Padded(parts.json.dump(), parts.bin);
                    // 8 bytes more than the binary data actually stored, so the chunk's header
                    // points past the end of the file.
                    glb.DeclaredBinLength = static_cast<std::uint32_t>(glb.Bin->size() + 8);
                    return glb.Build();
                },
                "binary chunk runs past the end"},
        BadFile{"version 1",
                [] {
                    auto bytes = character();
                    // Byte 4 is the low byte of the header's little-endian version field, right
                    // after the four magic bytes, so version 2 becomes 1.
                    bytes[4] = 1;
                    return bytes;
                },
                "version 1"},
        BadFile{"JSON that is not JSON", [] { return test::make_glb(host::Json("x"), {}); }, "not a JSON object"},
        BadFile{"JSON nested too deep",
                [] {
                    auto parts = test::split_glb(character());
                    // 5000 opening brackets and 5000 closing ones: still valid JSON, so only a
                    // limit on nesting depth can refuse it.
                    std::string deep(5000, '[');
                    deep += std::string(5000, ']');
                    std::string text = parts.json.dump();
                    // Inserted just before the last character, the closing brace of the dumped
                    // object, so deep becomes the value of a new top-level extras member; the dump
                    // must end in that brace for this to land inside the object.
                    text.insert(text.size() - 1, ",\"extras\":" + deep);
                    // Only the text is passed, so this file carries no binary chunk data.
                    return FHalvernGlbBuilder::Padded(std::move(text)).Build();
                },
                "nests too deep"},
        BadFile{"an accessor whose count lies",
                [] { return character_with([](host::Json& j) { j["accessors"][0]["count"] = 4000000000u; }); },
                "accessor 0 declares 4000000000 elements"},
        BadFile{"an accessor past its buffer view",
                [] { return character_with([](host::Json& j) { j["accessors"][0]["count"] = 49; }); },
                "accessor 0 runs past its bufferView"},
        BadFile{"an accessor offset past its view",
                [] { return character_with([](host::Json& j) { j["accessors"][5]["byteOffset"] = 1u << 31; }); },
                "accessor 5 starts past the end of its bufferView"},
        BadFile{"a buffer view past its buffer",
                [] { return character_with([](host::Json& j) { j["bufferViews"][2]["byteOffset"] = 3200; }); },
                "bufferView 2 runs past its buffer"},
        BadFile{"a buffer longer than the binary chunk",
                [] { return character_with([](host::Json& j) { j["buffers"][0]["byteLength"] = 1u << 30; }); },
                "buffer 0 declares"},
        BadFile{"a buffer outside the file",
                [] { return character_with([](host::Json& j) { j["buffers"][0]["uri"] = "../../secrets.bin"; }); },
                "buffer 0 refers to data outside the file"},
        BadFile{"a missing binary chunk",
                [] {
                    // The JSON still declares buffer 0 while the binary chunk passed to make_glb
                    // is empty.
                    auto parts = test::split_glb(character());
                    return test::make_glb(parts.json, {});
                },
                "buffer 0 is missing"},
        BadFile{"an index past the vertices",
                [] {
                    auto parts = test::split_glb(character());
                    // bufferView 5 is the index data here; its first byte is the lowest byte of
                    // the first index in little-endian order.
                    const std::size_t indices = parts.json["bufferViews"][5]["byteOffset"].get<std::size_t>();
                    // Setting the lowest byte to 200 makes the first index at least 200 whatever
                    // the index width, past the 48 vertices of the character.
                    parts.bin[indices] = 200;
                    return test::make_glb(parts.json, parts.bin);
                },
                "index past the primitive's vertices"},
        BadFile{"a joint past its skin",
                [] {
                    auto parts = test::split_glb(character());
                    const std::size_t joints = parts.json["bufferViews"][3]["byteOffset"].get<std::size_t>();
                    // The first joint of vertex 0 becomes 9: joints are unsigned shorts and the
                    // skin's 6 joints fit in the low byte, so the high byte is already 0.
                    parts.bin[joints] = 9;
                    return test::make_glb(parts.json, parts.bin);
                },
                "joint 9"},
        BadFile{"a negative skin weight",
                [] { return character_bin_with([](test::GlbParts& p) { poke(p, kWeightsView, 4, -0.5f); }); },
                "a vertex has a negative skin weight"},
        BadFile{"a negative weight before a joint past its skin",
                [] {
                    return character_bin_with([](test::GlbParts& p) {
                        // Vertex 0 gets the negative weight and vertex 1, one joint stride on, the
                        // bad joint; the expected reason shows the vertex that comes first decides
                        // which error is reported.
                        poke(p, kWeightsView, 0, -0.5f);
                        poke(p, kJointsView, kJointStride, std::uint16_t{9});
                    });
                },
                "a vertex has a negative skin weight"},
        BadFile{"a joint past its skin before a negative weight",
                [] {
                    return character_bin_with([](test::GlbParts& p) {
                        // The mirror of the row before: vertex 0's second joint becomes 9 and
                        // vertex 1's first weight turns negative, and now the joint error is
                        // expected.
                        poke(p, kJointsView, 2, std::uint16_t{9});
                        poke(p, kWeightsView, kWeightStride, -0.5f);
                    });
                },
                "a vertex names joint 9 of a skin with 6 joints"},
        BadFile{"a position that is not a number",
                [] {
                    // Offset 4 in bufferView 0 is its second float, which the expected reason ties
                    // to accessor 0; a quiet NaN there must be caught as not finite.
                    return character_bin_with(
                        [](test::GlbParts& p) { poke(p, 0, 4, std::numeric_limits<float>::quiet_NaN()); });
                },
                "accessor 0 holds a number that is not finite"},
        BadFile{"a node with two parents",
                [] { return character_with([](host::Json& j) { j["nodes"][3]["children"] = {2}; }); },
                "has more than one parent"},
        BadFile{"a cycle of nodes",
                [] {
                    return character_with([](host::Json& j) {
                        // Node 0's children are dropped before node 4 adopts node 1; the row
                        // expects the loop this makes to be reported as a cycle.
                        j["nodes"][0].erase("children");
                        j["nodes"][4]["children"] = {1};
                    });
                },
                "cycle"},
        BadFile{"a skin joint that does not exist",
                [] { return character_with([](host::Json& j) { j["skins"][0]["joints"][2] = 40; }); },
                "skin 0 names a joint that does not exist"},
        BadFile{"a node rotation of three numbers",
                [] { return character_with([](host::Json& j) {
                         // glTF rotations are quaternions of four numbers, so three numbers fail
                         // on length.
                         j["nodes"][2]["rotation"] = {0, 0, 1};
                     }); },
                "wrong length"},
        BadFile{"animation times running backwards",
                [] {
                    auto parts = test::split_glb(character());
                    // bufferView 7 holds the clip's key times here; its first float is the first
                    // key time.
                    const std::size_t times = parts.json["bufferViews"][7]["byteOffset"].get<std::size_t>();
                    const float late = 5;
                    // The first key time becomes 5 s in a clip that runs to 1 s, so the next key
                    // is earlier than the first.
                    std::memcpy(parts.bin.data() + times, &late, 4);
                    return test::make_glb(parts.json, parts.bin);
                },
                "not increasing"},
        BadFile{"a sampler with too few values",
                [] {
                    // A cubic spline keeps an in-tangent, a value and an out-tangent per key, so 3
                    // key times need 9 values; the sampler's output still holds 3.
                    return character_with(
                        [](host::Json& j) { j["animations"][0]["samplers"][0]["interpolation"] = "CUBICSPLINE"; });
                },
                "has 3 values for 3 key times"},
        BadFile{"fewer inverse bind matrices than joints",
                [] {
                    return character_with([](host::Json& j) {
                        // The accessor the skin names for its inverse bind matrices is cut to 5,
                        // one short of its 6 joints.
                        j["accessors"][j["skins"][0]["inverseBindMatrices"].get<std::size_t>()]["count"] = 5;
                    });
                },
                "skin 0 has 5 inverse bind matrices for 6 joints"},
        BadFile{"inverse bind matrices that are not matrices",
                [] { return character_with([](host::Json& j) { j["skins"][0]["inverseBindMatrices"] = 0; }); },
                "accessor 0 has the wrong type"},
        BadFile{"an extension the importer cannot honour",
                [] {
                    return character_with([](host::Json& j) {
                        // Both extensions are required but the reason names only
                        // KHR_texture_transform, so requiring KHR_mesh_quantization must not on
                        // its own fail the import.
                        j["extensionsUsed"] = {"KHR_mesh_quantization", "KHR_texture_transform"};
                        j["extensionsRequired"] = {"KHR_mesh_quantization", "KHR_texture_transform"};
                    });
                },
                "The file cannot be imported: it requires the extension KHR_texture_transform, which the "
                "importer does not support"},
        BadFile{"compressed data past the binary chunk",
                [] { return meshopt_with([](host::Json& j) { compression(j)["byteOffset"] = 4000; }); },
                "bufferView 4's compressed data lies outside the file's binary chunk"},
        BadFile{"compressed data from a buffer that is not the binary chunk",
                [] { return meshopt_with([](host::Json& j) { compression(j)["buffer"] = 1; }); },
                "bufferView 4's compressed data lies outside the file's binary chunk"},
        BadFile{"compressed data cut short",
                [] { return meshopt_with([](host::Json& j) { compression(j)["byteLength"] = 20; }); },
                "bufferView 4's compressed data cannot be decoded"},
        BadFile{"a compressed count larger than its view",
                [] { return meshopt_with([](host::Json& j) { compression(j)["count"] = 4000000000u; }); },
                "bufferView 4 decodes to more bytes than it holds"},
        BadFile{"a compressed stride the codec does not take",
                [] { return meshopt_with([](host::Json& j) { compression(j)["byteStride"] = 6; }); },
                "bufferView 4 is compressed with a mode, filter, stride or count the codec does not take"},
        BadFile{"a filter on indices",
                [] {
                    return meshopt_with([](host::Json& j) {
                        // An octahedral filter is for attribute data such as normals; on the index
                        // view it is a combination the codec refuses.
                        j["bufferViews"][3]["extensions"]["EXT_meshopt_compression"]["filter"] = "OCTAHEDRAL";
                    });
                },
                "bufferView 3 is compressed with a mode, filter, stride or count the codec does not take"},
        BadFile{"a compression described by text",
                [] { return meshopt_with([](host::Json& j) { compression(j)["count"] = "48"; }); },
                "bufferView 4's compression is not described by numbers and names"},
        BadFile{"Draco data past the binary chunk",
                [] { return draco_with([](test::GlbParts& p) { p.json["bufferViews"][2]["byteOffset"] = 1u << 20; }); },
                "primitive 0 of mesh 0's compressed data lies outside the file's binary chunk"},
        BadFile{"Draco data that is not Draco",
                [] {
                    return draco_with([](test::GlbParts& p) {
                        // bufferView 2 holds the Draco bytes; overwriting their first 16 bytes
                        // with one repeated value leaves data the decoder cannot read.
                        const std::size_t at = p.json["bufferViews"][2]["byteOffset"].get<std::size_t>();
                        std::fill(p.bin.begin() + static_cast<std::ptrdiff_t>(at),
                                  p.bin.begin() + static_cast<std::ptrdiff_t>(at) + 16, 0x5a);
                    });
                },
                "primitive 0 of mesh 0's compressed data cannot be decoded"},
        BadFile{"a Draco attribute id the data does not have",
                [] { return draco_with([](test::GlbParts& p) { draco(p.json)["attributes"]["NORMAL"] = 40; }); },
                "primitive 0 of mesh 0's decoded NORMAL does not match accessor 2"},
        BadFile{"an accessor counting other points than Draco decodes",
                [] { return draco_with([](test::GlbParts& p) { p.json["accessors"][1]["count"] = 47; }); },
                "primitive 0 of mesh 0's decoded POSITION does not match accessor 1"},
        BadFile{"an index accessor counting other corners than Draco decodes",
                [] { return draco_with([](test::GlbParts& p) { p.json["accessors"][0]["count"] = 105; }); },
                "primitive 0 of mesh 0's decoded triangles do not match accessor 0"},
        BadFile{"an uncompressed view of the fallback buffer",
                [] { return meshopt_with([](host::Json& j) { j["bufferViews"][4].erase("extensions"); }); },
                "bufferView 4 reads a fallback buffer, which holds no data"}),
    test::named_by(&BadFile::title));

// Nothing is written at Saved/none.glb, so reading fails; the error names the file and gives the
// full path it tried.
TEST_F(ImportTest, AFileThatIsNotThereImportsNothing) {
    host::LogCapture log;
    EXPECT_TRUE(import(project_ / "Saved/none.glb", test::pipeline_for(ImportKind::Character, "None")).empty());
    EXPECT_TRUE(
        log.contains("LogInterchangeEngine: Error: none.glb: Cannot read " + (project_ / "Saved/none.glb").string()));
}

TEST_F(ImportTest, AFolderOutsideGameImportsNothing) {
    // A package outside /Game, one that climbs out of /Game with .., and an empty folder: each
    // must be refused.
    for (const char* folder : {"/Engine/Props", "/Game/../Escape", ""}) {
        // A new capture each pass, so the count of engine lines is per folder.
        host::LogCapture log;
        auto result = start(test::fixture("gear.glb"), test::pipeline_for(ImportKind::Defaults, "Prop"), folder);
        // is_done straight after start shows the refusal happens at once, with no main loop run.
        EXPECT_TRUE(result->is_done()) << "refused at once: " << folder;
        EXPECT_TRUE(result->imported_objects().empty());
        // Exactly one engine line: the refusal is reported once and nothing else is logged.
        ASSERT_EQ(log.texts("LogInterchangeEngine").size(), 1u) << folder;
        EXPECT_NE(log.texts("LogInterchangeEngine")[0].find("not a package name under /Game/"), std::string::npos);
    }
}

}  // namespace
