/*
 * Undoes EXT_meshopt_compression in a GLB. Each compressed buffer view is decoded with
 * meshoptimizer into new bytes appended to the binary chunk, and the view is pointed there.
 * Fallback buffers are then dropped and the remaining buffers renumbered, and the extension is
 * removed before the GLB is written back. decode_views must run before drop_fallbacks: decoded
 * views are moved to buffer 0 first, so any view still on a fallback buffer is then an error.
 */
#include "Host/Interchange/GltfMeshopt.h"

#include "Host/Interchange/GlbRewrite.h"

#include <meshoptimizer.h>

namespace host::interchange {
namespace {

constexpr const char* kExtension = "EXT_meshopt_compression";

// One compressed view as its extension describes it.
struct Compressed {
    // offset is the only number that may be absent, in which case it stays 0.
    std::uint64_t buffer = 0, offset = 0, length = 0, stride = 0, count = 0;
    // An absent filter stays NONE; an absent mode stays empty, which shape_is_valid refuses.
    std::string mode, filter = "NONE";
};

bool read_text(const Json& object, const char* key, std::string& out) {
    auto found = object.find(key);
    // An absent key is not an error and leaves out as it was.
    if (found == object.end()) return true;
    if (!found->is_string()) return false;
    out = found->get<std::string>();
    return true;
}

std::optional<std::string> read_compressed(const Json& extension, const std::string& name, Compressed& out) {
    if (!extension.is_object() || !read_unsigned(extension, "buffer", out.buffer) ||
        !read_unsigned(extension, "byteLength", out.length) || !read_unsigned(extension, "byteStride", out.stride) ||
        !read_unsigned(extension, "count", out.count) || !read_text(extension, "mode", out.mode) ||
        !read_text(extension, "filter", out.filter) ||
        (extension.contains("byteOffset") && !read_unsigned(extension, "byteOffset", out.offset))) {
        return name + "'s compression is not described by numbers and names";
    }
    return std::nullopt;
}

// Whether the codec and filter accept the stride and count (meshoptimizer
// asserts rather than fails on the others).
bool shape_is_valid(const Compressed& c) {
    if (c.count == 0) return false;
    bool valid = false;
    // ATTRIBUTES takes a non-zero stride that is a multiple of 4 up to 256: 12, but not 10.
    if (c.mode == "ATTRIBUTES") valid = c.stride % 4 == 0 && c.stride > 0 && c.stride <= 256;
    // Triangle lists need whole triangles, so count must be a multiple of 3.
    if (c.mode == "TRIANGLES") valid = c.count % 3 == 0 && (c.stride == 2 || c.stride == 4);
    if (c.mode == "INDICES") valid = c.stride == 2 || c.stride == 4;
    if (c.filter == "NONE") return valid;
    // Filters apply only to attribute data.
    if (c.mode != "ATTRIBUTES") return false;
    // These filters return without valid, but strides of 4 and 8 already meet the ATTRIBUTES rule.
    if (c.filter == "OCTAHEDRAL") return c.stride == 4 || c.stride == 8;
    if (c.filter == "QUATERNION") return c.stride == 8;
    // EXPONENTIAL takes exactly the strides that plain ATTRIBUTES does.
    if (c.filter == "EXPONENTIAL") return valid;
    return false;
}

bool decode(const Compressed& c, std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
    const auto count = static_cast<std::size_t>(c.count), stride = static_cast<std::size_t>(c.stride);
    // shape_is_valid and the byte limit in decode_views have bounded count * stride before this
    // allocation.
    out.assign(count * stride, 0);
    int status = -1;
    if (c.mode == "ATTRIBUTES")
        status = meshopt_decodeVertexBuffer(out.data(), count, stride, data.data(), data.size());
    if (c.mode == "TRIANGLES") status = meshopt_decodeIndexBuffer(out.data(), count, stride, data.data(), data.size());
    if (c.mode == "INDICES") status = meshopt_decodeIndexSequence(out.data(), count, stride, data.data(), data.size());
    // A non-zero status means the data did not decode into count elements of stride bytes.
    if (status != 0) return false;
    // Filters rewrite the decoded elements in place, and only after decoding has succeeded.
    if (c.filter == "OCTAHEDRAL") meshopt_decodeFilterOct(out.data(), count, stride);
    if (c.filter == "QUATERNION") meshopt_decodeFilterQuat(out.data(), count, stride);
    if (c.filter == "EXPONENTIAL") meshopt_decodeFilterExp(out.data(), count, stride);
    return true;
}

bool is_fallback(const Json& buffer) {
    auto extensions = buffer.find("extensions");
    if (extensions == buffer.end() || !extensions->is_object()) return false;
    auto extension = extensions->find(kExtension);
    // Only a fallback value of exactly true counts.
    return extension != extensions->end() && extension->is_object() && extension->value("fallback", false) == true;
}

// Decodes every compressed view into the binary chunk, pointing the view at it.
std::optional<std::string> decode_views(GlbDocument& document) {
    // The compressed data is in the chunk as read; decoded views go after it.
    const std::uint64_t source_size = document.bin.size();
    auto& views = document.root["bufferViews"];
    if (!views.is_array()) return "bufferViews is not an array";
    std::uint64_t decoded_bytes = 0;
    std::vector<std::uint8_t> decoded;
    for (std::size_t i = 0; i < views.size(); ++i) {
        auto& view = views[i];
        const std::string name = "bufferView " + std::to_string(i);
        if (!view.is_object() || !view.contains("extensions") || !view["extensions"].is_object() ||
            !view["extensions"].contains(kExtension)) {
            continue;
        }
        Compressed c;
        if (auto problem = read_compressed(view["extensions"][kExtension], name, c)) return problem;
        std::uint64_t view_length = 0;
        if (!read_unsigned(view, "byteLength", view_length)) return name + " has no valid byteLength";
        if (!shape_is_valid(c))
            return name + " is compressed with a mode, filter, stride or count the codec does not take";
        // Buffer 0 is the binary chunk that holds the compressed bytes. offset is checked first,
        // so source_size - offset cannot wrap.
        if (c.buffer != 0 || c.offset > source_size || c.length > source_size - c.offset) {
            return name + "'s compressed data lies outside the file's binary chunk";
        }
        // Dividing rather than multiplying keeps count * stride from overflowing; stride is
        // non-zero once shape_is_valid has passed. For example, count 100 with stride 12 needs a
        // byteLength of at least 1200.
        if (c.count > kMaxDecodedBytes / c.stride || c.count * c.stride > view_length) {
            return name + " decodes to more bytes than it holds";
        }
        // The limit counts the declared view lengths, summed over all compressed views.
        decoded_bytes += view_length;
        if (decoded_bytes > kMaxDecodedBytes)
            return "the file's compressed views decode to more bytes than an import reads";
        const auto source = std::span<const std::uint8_t>(document.bin).subspan(c.offset, c.length);
        if (!decode(c, source, decoded)) return name + "'s compressed data cannot be decoded";
        view["buffer"] = 0;
        // The view keeps its declared byteLength, which may exceed count * stride. append_to_bin
        // gets that length and returns where the data starts.
        view["byteOffset"] = append_to_bin(document, decoded, static_cast<std::size_t>(view_length));
        view["extensions"].erase(kExtension);
        // An extensions object left empty is removed altogether.
        if (view["extensions"].empty()) view.erase("extensions");
    }
    return std::nullopt;
}

// Drops the fallback buffers and renumbers the views' buffers; a view still
// reading a fallback buffer has nothing to read.
std::optional<std::string> drop_fallbacks(Json& root) {
    auto& buffers = root["buffers"];
    // Decoded views were pointed at buffer 0, so that buffer must be the real binary chunk.
    if (!buffers.is_array() || buffers.empty() || !buffers[0].is_object() || is_fallback(buffers[0])) {
        return "the file's compressed data needs its first buffer to be the binary chunk";
    }
    // Buffers [chunk, fallback, other], for example, give renumbered [0, -1, 1].
    std::vector<std::int64_t> renumbered(buffers.size(), -1);
    Json kept = Json::array();
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        if (is_fallback(buffers[i])) continue;
        renumbered[i] = static_cast<std::int64_t>(kept.size());
        kept.push_back(buffers[i]);
    }
    buffers = std::move(kept);
    for (std::size_t i = 0; i < root["bufferViews"].size(); ++i) {
        auto& view = root["bufferViews"][i];
        std::uint64_t buffer = 0;
        if (!read_unsigned(view, "buffer", buffer) || buffer >= renumbered.size())
            continue;  // the checks that follow say why
        if (renumbered[buffer] < 0)
            return "bufferView " + std::to_string(i) + " reads a fallback buffer, which holds no data";
        view["buffer"] = renumbered[buffer];
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> unpack_meshopt(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) {
    out.clear();
    auto document = read_glb_using(bytes, kExtension);
    // When read_glb_using gives no document, or the JSON has no bufferViews, out stays empty and
    // no problem is returned.
    if (!document || !document->root.contains("bufferViews")) return std::nullopt;
    if (auto problem = decode_views(*document)) return problem;
    if (auto problem = drop_fallbacks(document->root)) return problem;
    // Once every view is decoded, nothing in the file needs the extension.
    forget_extension(document->root, kExtension);
    out = write_glb(std::move(*document));
    return std::nullopt;
}

}  // namespace host::interchange
