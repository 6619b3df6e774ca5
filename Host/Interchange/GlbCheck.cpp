/*
 * Checks a binary glTF byte image before a model reader is given it. The container check walks the
 * 12-byte header, then the header of the JSON chunk and of the optional binary chunk, and records
 * where each chunk lies. read_glb_chunks stops at that point. glb_problem goes on to parse the
 * JSON with a depth limit, then checks buffers, buffer views and images in that order. Buffer
 * lengths bound the views, and the view count bounds the images. The first problem found is
 * returned as a sentence.
 */
#include "Host/Interchange/GlbCheck.h"

#include "Host/Json/Json.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace host::interchange {
namespace {

constexpr std::uint32_t kJsonChunk = 0x4E4F534A;  // "JSON" read little-endian
constexpr std::uint32_t kBinChunk = 0x004E4942;   // "BIN\0"
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kChunkHeaderSize = 8;
constexpr int kMaxJsonDepth = 64;
// Offsets and lengths beyond this are not file positions (2^53: exact in a
// double, so JSON readers agree on the value).
constexpr std::uint64_t kMaxOffset = std::uint64_t{1} << 53;

// Reads little-endian, like the container's fields. The caller must make sure that the four bytes
// from at lie within bytes.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

struct Chunks {
    std::string_view json;
    std::uint64_t bin_offset = 0;
    std::uint64_t bin_size = 0;
    bool has_bin = false;
};

std::optional<std::string> container_problem(std::span<const std::uint8_t> bytes, Chunks& chunks) {
    if (bytes.size() < kHeaderSize + kChunkHeaderSize) {
        return "the file is too short for binary glTF (" + std::to_string(bytes.size()) + " bytes)";
    }
    if (std::memcmp(bytes.data(), "glTF", 4) != 0) return "the file is not binary glTF (no glTF magic)";
    if (const auto version = read_u32(bytes, 4); version != 2) {
        return "the file is binary glTF version " + std::to_string(version) + ", not 2";
    }
    // Bytes past the declared length are ignored. Every later read is checked against length
    // rather than bytes.size(), so length <= bytes.size() keeps each read in range.
    const std::uint64_t length = read_u32(bytes, 8);
    if (length > bytes.size()) {
        return "the file is truncated: its header declares " + std::to_string(length) + " bytes, it holds " +
               std::to_string(bytes.size());
    }
    const std::uint64_t json_length = read_u32(bytes, 12);
    if (read_u32(bytes, 16) != kJsonChunk) return "the first chunk is not JSON";
    // Computed in 64 bits so that a chunk length near 2^32 cannot wrap. With length 100 and
    // json_length 80, json_end is 12+8+80 = 100, and the file has no binary chunk.
    const std::uint64_t json_end = kHeaderSize + kChunkHeaderSize + json_length;
    if (json_length == 0 || json_end > length) return "the JSON chunk runs past the end of the file";
    chunks.json = {reinterpret_cast<const char*>(bytes.data()) + kHeaderSize + kChunkHeaderSize, json_length};
    if (json_end == length) return std::nullopt;
    // The second chunk's 8-byte header starts at json_end and must end at or before length before
    // it is read.
    if (json_end + kChunkHeaderSize > length) return "the second chunk's header runs past the end of the file";
    const std::uint64_t bin_length = read_u32(bytes, json_end);
    if (read_u32(bytes, json_end + 4) != kBinChunk) return "the second chunk is not the binary chunk";
    if (json_end + kChunkHeaderSize + bin_length > length) return "the binary chunk runs past the end of the file";
    chunks.bin_offset = json_end + kChunkHeaderSize;
    chunks.bin_size = bin_length;
    chunks.has_bin = true;
    return std::nullopt;
}

// An absent key succeeds and leaves out unchanged, so the caller's 0 acts as the default, as for
// byteOffset. Callers that need the key test contains() first. A value that is present must be an
// unsigned integer below kMaxOffset.
bool read_index(const Json& object, const char* key, std::uint64_t& out) {
    auto found = object.find(key);
    if (found == object.end()) return true;
    if (!found->is_number_unsigned() || found->get<std::uint64_t>() >= kMaxOffset) return false;
    out = found->get<std::uint64_t>();
    return true;
}

// The member of that name as an array of objects; an absent member is empty.
std::optional<std::string> objects_in(const Json& root, const char* key, const Json*& out) {
    // A static empty array stands in for a missing member, so out points at valid storage on both
    // branches and callers can loop over it.
    static const Json kNone = Json::array();
    auto found = root.find(key);
    out = found == root.end() ? &kNone : &*found;
    if (!out->is_array()) return std::string(key) + " is not an array";
    for (const auto& entry : *out) {
        if (!entry.is_object()) return std::string(key) + " holds something other than objects";
    }
    return std::nullopt;
}

std::optional<std::string> buffers_problem(const Json& buffers, const Chunks& chunks,
                                           std::vector<std::uint64_t>& lengths) {
    // Any buffer after the first returns a problem, so lengths ends with at most one entry,
    // indexed like the buffers.
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        const Json& buffer = buffers[i];
        const std::string name = "buffer " + std::to_string(i);
        if (buffer.contains("uri")) return name + " refers to data outside the file, which an import does not read";
        if (i > 0) return name + " has no data: only the first buffer can use the binary chunk";
        if (!chunks.has_bin) return name + " is missing: the file has no binary chunk";
        std::uint64_t length = 0;
        // byteLength is required, hence contains() before read_index. A length of 0, or one above
        // bin_size, fails.
        if (!buffer.contains("byteLength") || !read_index(buffer, "byteLength", length)) {
            return name + " has no valid byteLength";
        }
        if (length == 0 || length > chunks.bin_size) {
            return name + " declares " + std::to_string(length) + " bytes; the binary chunk holds " +
                   std::to_string(chunks.bin_size);
        }
        lengths.push_back(length);
    }
    return std::nullopt;
}

std::optional<std::string> buffer_views_problem(const Json& views, const std::vector<std::uint64_t>& buffer_lengths) {
    for (std::size_t i = 0; i < views.size(); ++i) {
        const Json& view = views[i];
        const std::string name = "bufferView " + std::to_string(i);
        std::uint64_t buffer = 0, offset = 0, length = 0;
        if (!view.contains("buffer") || !read_index(view, "buffer", buffer) || buffer >= buffer_lengths.size()) {
            return name + " names no buffer of the file";
        }
        if (!view.contains("byteLength") || !read_index(view, "byteLength", length) ||
            !read_index(view, "byteOffset", offset)) {
            return name + " has no valid byteOffset and byteLength";
        }
        // Both values are below 2^53, so the sum cannot overflow. For example, byteOffset 10 with
        // byteLength 20 in a 25-byte buffer ends at 30 and fails.
        if (offset + length > buffer_lengths[buffer]) {
            return name + " runs past its buffer: bytes " + std::to_string(offset) + " to " +
                   std::to_string(offset + length) + " of " + std::to_string(buffer_lengths[buffer]);
        }
    }
    return std::nullopt;
}

std::optional<std::string> images_problem(const Json& images, std::size_t view_count) {
    for (std::size_t i = 0; i < images.size(); ++i) {
        std::uint64_t view = 0;
        // An image need not have a bufferView. When it is absent, read_index succeeds and
        // contains() is false, so only a present index that is invalid or at or past view_count
        // fails.
        if (!read_index(images[i], "bufferView", view) || (images[i].contains("bufferView") && view >= view_count)) {
            return "image " + std::to_string(i) + " names no bufferView of the file";
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> read_glb_chunks(std::span<const std::uint8_t> bytes, GlbChunks& out) {
    Chunks chunks;
    if (auto problem = container_problem(bytes, chunks)) return problem;
    out.json = chunks.json;
    out.bin = bytes.subspan(chunks.bin_offset, chunks.bin_size);
    return std::nullopt;
}

std::optional<std::string> glb_problem(std::span<const std::uint8_t> bytes, Json& document) {
    Chunks chunks;
    if (auto problem = container_problem(bytes, chunks)) return problem;
    // The parse is held to kMaxJsonDepth levels. A failed or too-deep parse is reported the same
    // way as a root that is not an object.
    auto parsed = parse_json(chunks.json, kMaxJsonDepth);
    if (!parsed || !parsed->is_object()) return "the JSON chunk is not a JSON object (or nests too deep)";
    // The result is moved into document before objects_in runs, so the pointers it hands out point
    // into document rather than into parsed.
    document = std::move(*parsed);
    // All three members are checked for shape first, so the content checks below can treat every
    // entry as an object.
    const Json *buffers = nullptr, *views = nullptr, *images = nullptr;
    if (auto problem = objects_in(document, "buffers", buffers)) return problem;
    if (auto problem = objects_in(document, "bufferViews", views)) return problem;
    if (auto problem = objects_in(document, "images", images)) return problem;
    std::vector<std::uint64_t> buffer_lengths;
    if (auto problem = buffers_problem(*buffers, chunks, buffer_lengths)) return problem;
    if (auto problem = buffer_views_problem(*views, buffer_lengths)) return problem;
    return images_problem(*images, views->size());
}

}  // namespace host::interchange
