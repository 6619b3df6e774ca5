/*
 * Turns a parsed glTF model's images into textures and its materials into base colour materials,
 * indexed as the file indexes them. Each texture keeps its encoded bytes untouched. When the file
 * gives no MIME type, the type is found from the leading bytes. Width and height are read from the
 * PNG IHDR chunk or the first JPEG frame header. read_materials checks each base colour texture
 * reference against the model's textures and images before linking it.
 */
#include "Host/Interchange/GltfMaterials.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace host::interchange {
namespace {

constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Reads size bytes from at as one big-endian number: bytes 0x01 0x02 with size 2 give 258. The
// caller keeps at + size within bytes.
std::uint32_t big_endian(std::span<const std::uint8_t> bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

bool is_png(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= sizeof kPngSignature && std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) == 0;
}

bool is_jpeg(std::span<const std::uint8_t> bytes) { return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8; }

bool png_size(std::span<const std::uint8_t> bytes, std::uint32_t& width, std::uint32_t& height) {
    // After the eight-byte signature come a four-byte chunk length and the four-byte type, so
    // width sits at 16 and height at 20; 24 bytes cover both.
    if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return false;
    width = big_endian(bytes, 16, 4);
    height = big_endian(bytes, 20, 4);
    return true;
}

// Walks the JPEG's marker segments to the first start-of-frame.
bool jpeg_size(std::span<const std::uint8_t> bytes, std::uint32_t& width, std::uint32_t& height) {
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xFF) return false;
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a segment
            at += 2;
            continue;
        }
        const bool is_frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (is_frame) {
            // A frame segment has its length at at+2 and a precision byte at at+4, then height at
            // at+5 and width at at+7, so nine bytes from at must exist.
            if (at + 9 > bytes.size()) return false;
            height = big_endian(bytes, at + 5, 2);
            width = big_endian(bytes, at + 7, 2);
            return true;
        }
        // The length counts its own two bytes but not the marker pair: a segment of length 16 at
        // offset 2 moves at to 20.
        at += 2 + big_endian(bytes, at + 2, 2);
    }
    return false;
}

std::string sniffed_format(std::span<const std::uint8_t> bytes) {
    if (is_png(bytes)) return "image/png";
    if (is_jpeg(bytes)) return "image/jpeg";
    return {};
}

assets::LinearColor colour_of(const std::vector<double>& factor) {
    // Anything but four finite numbers gives the default-constructed colour instead of failing the
    // import.
    if (factor.size() != 4 || !std::all_of(factor.begin(), factor.end(), [](double v) { return std::isfinite(v); })) {
        return {};
    }
    return {factor[0], factor[1], factor[2], factor[3]};
}

}  // namespace

bool read_image_size(std::span<const std::uint8_t> bytes, int& width, int& height) {
    std::uint32_t w = 0, h = 0;
    const bool found = (is_png(bytes) && png_size(bytes, w, h)) || (is_jpeg(bytes) && jpeg_size(bytes, w, h));
    // Sizes above INT_MAX do not fit the int outputs, so they count as unreadable and width and
    // height are left as they were.
    if (!found || w > INT_MAX || h > INT_MAX) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

void read_textures(const tinygltf::Model& model, const std::string& asset_name, std::vector<ImportedTexture>& out) {
    for (std::size_t i = 0; i < model.images.size(); ++i) {
        const auto& image = model.images[i];
        ImportedTexture texture;
        texture.name = "T_" + asset_name + "_" + std::to_string(i);
        texture.encoded = image.image;
        texture.source_path = image.uri;
        texture.format = image.mimeType.empty() ? sniffed_format(texture.encoded) : image.mimeType;
        // The result is ignored: a texture whose header cannot be read keeps the width and height
        // ImportedTexture starts with.
        read_image_size(texture.encoded, texture.width, texture.height);
        out.push_back(std::move(texture));
    }
}

std::optional<std::string> read_materials(const tinygltf::Model& model, const std::string& asset_name,
                                          bool link_textures, std::vector<ImportedMaterial>& out) {
    for (std::size_t i = 0; i < model.materials.size(); ++i) {
        const auto& pbr = model.materials[i].pbrMetallicRoughness;
        ImportedMaterial material;
        material.name = "M_" + asset_name + "_" + std::to_string(i);
        material.base_color_factor = colour_of(pbr.baseColorFactor);
        const int texture = pbr.baseColorTexture.index;
        if (texture >= 0) {
            if (static_cast<std::size_t>(texture) >= model.textures.size()) {
                // Returning here leaves the earlier materials already in out.
                return "material " + std::to_string(i) + " names a texture that does not exist";
            }
            const int image = model.textures[static_cast<std::size_t>(texture)].source;
            // A texture without a source (negative index) is accepted; with link_textures the
            // material then gets that negative value.
            if (image >= 0 && static_cast<std::size_t>(image) >= model.images.size()) {
                return "texture " + std::to_string(texture) + " shows an image that does not exist";
            }
            if (link_textures) material.base_color_texture = image;
        }
        out.push_back(std::move(material));
    }
    return std::nullopt;
}

}  // namespace host::interchange
