#pragma once
// Checks on a binary glTF file that must hold before tinygltf reads it.
// tinygltf 2.7 trusts parts of a file it should not: it reads the binary
// chunk up to 8 bytes past the declared file end, hands out image bytes at a
// buffer view's offset without checking it against the buffer, and recurses
// into nested JSON without limit. A file that passes these checks is safe to
// give it; every accessor is still checked on the parsed model.
#include "Host/Json/Json.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace host::interchange {

// The chunks of a binary glTF file: its JSON text and its binary chunk
// (empty when it has none).
struct GlbChunks {
    std::string_view json;
    std::span<const std::uint8_t> bin;
};

// The chunks, or what is wrong with the file's container.
std::optional<std::string> read_glb_chunks(std::span<const std::uint8_t> bytes, GlbChunks& out);

// The first thing wrong with the file's container, JSON nesting, buffers,
// buffer views and images, or nullopt when nothing is. Buffers must live in
// the file's binary chunk: an import reads nothing outside the file. When
// the JSON parses, document is its root object (else it is left alone).
std::optional<std::string> glb_problem(std::span<const std::uint8_t> bytes, Json& document);

}  // namespace host::interchange
