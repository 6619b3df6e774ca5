#pragma once
// Binary glTF files for the import tests: the fixtures made by three.js in
// Tests/Data/Glb, and small files built here, value by value.
#include "Support/GlbChunks.h"

#include "Host/Core/Files.h"
#include "Host/Json/Json.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test {

inline std::filesystem::path fixture(const char* name) {
    return std::filesystem::path(HALVERN_TEST_DATA_DIR) / "Glb" / name;
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& file) {
    std::vector<std::uint8_t> bytes;
    host::read_file(file, bytes);
    return bytes;
}

// A .glb of a JSON document and a binary chunk (omitted when empty), each
// padded to four bytes as the container requires.
inline std::vector<std::uint8_t> make_glb(const host::Json& json, std::vector<std::uint8_t> bin) {
    return FHalvernGlbBuilder::Padded(json.dump(), std::move(bin)).Build();
}

struct GlbParts {
    host::Json json;
    std::vector<std::uint8_t> bin;
};

// The JSON and binary chunk of a well-formed .glb.
inline GlbParts split_glb(const std::vector<std::uint8_t>& bytes) {
    const std::optional<FGlbChunks> chunks = SplitGlbChunks(bytes);
    GlbParts parts;
    if (!chunks) return parts;
    parts.json = *host::parse_json(chunks->Json);
    parts.bin.assign(chunks->Bin.begin(), chunks->Bin.end());
    return parts;
}

// Builds a glTF document and its binary buffer: each add_* call appends the
// values as a buffer view of their own with one accessor over it.
class GlbBuilder {
public:
    GlbBuilder() {
        json = {{"asset", {{"version", "2.0"}}},
                {"scene", 0},
                {"scenes", host::Json::array()},
                {"nodes", host::Json::array()}};
    }

    int add_floats(const std::vector<float>& values, const char* type) {
        return add_accessor(values.data(), values.size() * sizeof(float), 5126, values.size() / width_of(type), type);
    }

    int add_u16(const std::vector<std::uint16_t>& values, const char* type) {
        return add_accessor(values.data(), values.size() * sizeof(std::uint16_t), 5123, values.size() / width_of(type),
                            type);
    }

    int add_view(const void* data, std::size_t size) {
        while (bin.size() % 4 != 0) bin.push_back(0);
        const std::size_t offset = bin.size();
        bin.insert(bin.end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
        json["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", size}});
        return static_cast<int>(json["bufferViews"].size()) - 1;
    }

    int add_node(host::Json node) {
        json["nodes"].push_back(std::move(node));
        return static_cast<int>(json["nodes"].size()) - 1;
    }

    std::vector<std::uint8_t> build() const {
        host::Json document = json;
        if (!bin.empty()) document["buffers"] = {{{"byteLength", bin.size()}}};
        return make_glb(document, bin);
    }

    host::Json json;
    std::vector<std::uint8_t> bin;

private:
    static std::size_t width_of(const std::string& type) {
        if (type == "VEC2") return 2;
        if (type == "VEC3") return 3;
        if (type == "VEC4") return 4;
        if (type == "MAT4") return 16;
        return 1;
    }

    int add_accessor(const void* data, std::size_t size, int component_type, std::size_t count, const char* type) {
        const int view = add_view(data, size);
        json["accessors"].push_back(
            {{"bufferView", view}, {"componentType", component_type}, {"count", count}, {"type", type}});
        return static_cast<int>(json["accessors"].size()) - 1;
    }
};

}  // namespace test
