#pragma once
// Material and Texture assets as an import makes them. A texture keeps its
// image encoded as it came (PNG, JPEG, ...): the host never decodes images.
#include "Host/Assets/Object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host::assets {

class Texture : public ObjectOf<Texture> {
public:
    using ObjectOf::ObjectOf;
    static constexpr const char* kClassPath = "/Script/Engine.Texture2D";
    std::string class_path() const override { return kClassPath; }

    int width = 0;  // pixels, read from the image's header; 0 when unknown
    int height = 0;
    std::string format;                 // MIME type: "image/png", "image/jpeg"; empty when unknown
    std::vector<std::uint8_t> encoded;  // the image file's bytes; empty when the image lives in a file
    std::string source_path;            // that file, relative to the imported file; empty when embedded
};

// Linear colour, each channel 0..1.
struct LinearColor {
    double r = 1, g = 1, b = 1, a = 1;
    friend bool operator==(const LinearColor&, const LinearColor&) = default;
};

class Material : public ObjectOf<Material> {
public:
    using ObjectOf::ObjectOf;
    static constexpr const char* kClassPath = "/Script/Engine.Material";
    std::string class_path() const override { return kClassPath; }

    void drop_references_to(const Object& gone) override {
        if (refers_to(base_color_texture, gone)) base_color_texture.reset();
    }

    LinearColor base_color_factor;
    std::shared_ptr<Texture> base_color_texture;  // multiplied by the factor; none for the factor alone
};

}  // namespace host::assets
