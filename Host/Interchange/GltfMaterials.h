#pragma once
// A file's images as textures and its materials as base colour materials.
// Textures keep the image file's bytes as they are; their size comes from
// the PNG or JPEG header, without decoding.
#include "Host/Interchange/ImportContent.h"
#include "Host/Interchange/TinyGltf.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host::interchange {

// Texture i is image i of the file, named "T_<asset name>_<i>".
void read_textures(const tinygltf::Model& model, const std::string& asset_name, std::vector<ImportedTexture>& out);

// Material i is material i of the file, named "M_<asset name>_<i>"; with
// link_textures its base colour texture is the texture of the same index as
// the image it shows. The reason when a material names a texture or image
// that does not exist.
std::optional<std::string> read_materials(const tinygltf::Model& model, const std::string& asset_name,
                                          bool link_textures, std::vector<ImportedMaterial>& out);

// Width and height from a PNG or JPEG file's header; false for anything else.
bool read_image_size(std::span<const std::uint8_t> bytes, int& width, int& height);

}  // namespace host::interchange
