/*
 * Takes a binary glTF apart into its parsed JSON object and a copy of its binary chunk, lets
 * callers append data and buffer views and strip an extension's names, then writes the result back
 * out as a .glb. Reading needs both a sound container and text that mentions the extension.
 * Appended data always starts on a four-byte boundary, and each new view points into buffer 0.
 * Writing sets buffer 0's byteLength from the chunk, so the order of appends does not matter.
 */
#include "Host/Interchange/GlbRewrite.h"

#include "Host/Interchange/GlbCheck.h"

#include <algorithm>

namespace host::interchange {
namespace {

constexpr int kMaxJsonDepth = 64;

// Writes the low four bytes least significant first: 0x01020304 becomes 04 03 02 01. Higher bits
// are dropped.
void put_u32(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::optional<GlbDocument> read_glb_using(std::span<const std::uint8_t> bytes, std::string_view extension) {
    GlbChunks chunks;
    // A true result from read_glb_chunks means the container failed. The extension test is a plain
    // substring search over the raw text, so a file that never names it is turned away before any
    // parsing.
    if (read_glb_chunks(bytes, chunks) || chunks.json.find(extension) == std::string_view::npos) return std::nullopt;
    auto root = parse_json(chunks.json, kMaxJsonDepth);
    if (!root || !root->is_object()) return std::nullopt;
    return GlbDocument{std::move(*root), std::vector<std::uint8_t>(chunks.bin.begin(), chunks.bin.end())};
}

std::vector<std::uint8_t> write_glb(GlbDocument document) {
    auto buffers = document.root.find("buffers");
    if (buffers != document.root.end() && buffers->is_array() && !buffers->empty() && buffers->front().is_object()) {
        // Only the first buffer is updated, and it gets the unpadded size. With 10 bytes of data,
        // byteLength is 10 while the chunk itself holds 12.
        buffers->front()["byteLength"] = document.bin.size();
    }
    std::string text = document.root.dump();
    while (text.size() % 4 != 0) text += ' ';
    // Rounds up to a multiple of four, for example 10 becomes (13 / 4) * 4 = 12.
    const std::size_t bin_size = (document.bin.size() + 3) / 4 * 4;
    std::vector<std::uint8_t> out = {'g', 'l', 'T', 'F'};
    put_u32(out, 2);
    // The total length is the 12-byte header plus two 8-byte chunk headers plus both padded
    // bodies. A 100-byte text and 12-byte chunk give 140.
    put_u32(out, 12 + 8 + text.size() + 8 + bin_size);
    put_u32(out, text.size());
    put_u32(out, 0x4E4F534A);
    out.insert(out.end(), text.begin(), text.end());
    put_u32(out, bin_size);
    put_u32(out, 0x004E4942);
    out.insert(out.end(), document.bin.begin(), document.bin.end());
    // Fills the gap between the real data and bin_size with zero bytes.
    out.resize(out.size() + bin_size - document.bin.size(), 0);
    return out;
}

bool read_unsigned(const Json& object, const char* key, std::uint64_t& out) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_number_unsigned()) return false;
    out = found->get<std::uint64_t>();
    return true;
}

void forget_extension(Json& root, std::string_view extension) {
    for (const char* list : {"extensionsRequired", "extensionsUsed"}) {
        auto found = root.find(list);
        if (found == root.end() || !found->is_array()) continue;
        auto& names = *found;
        // Removes every entry equal to the extension's name, not just the first one.
        names.erase(std::remove(names.begin(), names.end(), Json(extension)), names.end());
        // An array left empty is dropped from the root rather than kept as [].
        if (names.empty()) root.erase(list);
    }
}

std::size_t append_to_bin(GlbDocument& document, std::span<const std::uint8_t> data, std::size_t length) {
    while (document.bin.size() % 4 != 0) document.bin.push_back(0);
    const std::size_t at = document.bin.size();
    // Zero-fills all length bytes, and then the data overwrites the front of them. The data must
    // be no longer than length.
    document.bin.resize(at + length, 0);
    std::copy(data.begin(), data.end(), document.bin.begin() + static_cast<std::ptrdiff_t>(at));
    return at;
}

std::size_t add_buffer_view(GlbDocument& document, std::span<const std::uint8_t> data) {
    const std::size_t at = append_to_bin(document, data, data.size());
    auto& views = document.root["bufferViews"];
    views.push_back({{"buffer", 0}, {"byteOffset", at}, {"byteLength", data.size()}});
    // The new view is the last entry of the array, so its index is the size minus one.
    return views.size() - 1;
}

}  // namespace host::interchange
