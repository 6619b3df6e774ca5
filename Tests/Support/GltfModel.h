#pragma once
// Binary glTF files parsed by tinygltf alone, for tests that read what a file
// holds without the importer.
#include "Host/Core/Files.h"
#include "Host/Interchange/TinyGltf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace test {

// The model the bytes hold; a failed parse fails the test.
inline tinygltf::Model parse_gltf(std::span<const std::uint8_t> bytes) {
    tinygltf::Model model;
    tinygltf::TinyGLTF loader;
    std::string error, warning;
    EXPECT_TRUE(
        loader.LoadBinaryFromMemory(&model, &error, &warning, bytes.data(), static_cast<unsigned>(bytes.size())))
        << error;
    return model;
}

inline tinygltf::Model load_gltf(const std::filesystem::path& file) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(host::read_file(file, bytes)) << file;
    return parse_gltf(bytes);
}

}  // namespace test
