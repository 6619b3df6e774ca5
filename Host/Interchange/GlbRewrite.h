#pragma once
// A binary glTF file taken apart into its JSON and binary chunk, to be
// changed and put together again: the decoders of compressed geometry turn a
// compressed file into the plain one it stands for this way.
#include "Host/Json/Json.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace host::interchange {

// The most bytes the decoded geometry of one file may take: a lying count
// must not exhaust memory.
inline constexpr std::uint64_t kMaxDecodedBytes = std::uint64_t{512} << 20;

struct GlbDocument {
    Json root;
    std::vector<std::uint8_t> bin;
};

// The file's document when its container is sound, its JSON an object and
// its text names the extension; nullopt otherwise (the checks that follow
// the decoders say what is wrong).
std::optional<GlbDocument> read_glb_using(std::span<const std::uint8_t> bytes, std::string_view extension);

// The document as a .glb, its chunks padded to four bytes; buffer 0 (which
// the binary chunk holds) is given the chunk's length.
std::vector<std::uint8_t> write_glb(GlbDocument document);

// The member of that name when it is an unsigned number.
bool read_unsigned(const Json& object, const char* key, std::uint64_t& out);

// Removes the extension from extensionsUsed and extensionsRequired.
void forget_extension(Json& root, std::string_view extension);

// Appends length bytes (the data, then zeros) to the binary chunk at a
// four-byte boundary; their offset.
std::size_t append_to_bin(GlbDocument& document, std::span<const std::uint8_t> data, std::size_t length);

// The same bytes as a new buffer view of buffer 0; its index.
std::size_t add_buffer_view(GlbDocument& document, std::span<const std::uint8_t> data);

}  // namespace host::interchange
