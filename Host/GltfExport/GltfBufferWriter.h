#pragma once
// Fills the one binary buffer of an exported glTF document: buffer views
// aligned to four bytes, and the accessors that describe them. Values are
// written straight into the buffer, which is reserved up front, so that the
// document's data exists once while it is built.
#include "Host/Interchange/GltfAccessors.h"
#include "Host/Interchange/TinyGltf.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

namespace host::gltf_export {

class BufferWriter {
public:
    // Uses (or makes) the model's first buffer.
    explicit BufferWriter(tinygltf::Model& model);

    // Room for bytes more of data, so that the buffer grows once.
    void reserve(std::size_t bytes);

    // An accessor of count elements of the type (TINYGLTF_TYPE_*) whose
    // components are T (float, std::uint16_t or std::uint32_t), written by
    // fill into the span it is given. with_bounds stores each component's
    // minimum and maximum, as positions and key times need (floats only).
    // target is the view's target (TINYGLTF_TARGET_*), or 0 for none.
    template <class T, class Fill>
    int add(std::size_t count, int type, int target, bool with_bounds, Fill fill) {
        const std::span<T> values = append<T>(count * components_of(type), target);
        fill(values);
        std::span<const float> bounds;
        if constexpr (std::is_same_v<T, float>) {
            if (with_bounds) bounds = values;
        }
        return add_accessor(component_type_of<T>(), type, count, bounds);
    }
    // A view of raw bytes (an encoded image); its index.
    int add_view(std::span<const std::uint8_t> bytes);

    // The numbers in one element of the type, as the importer reads them.
    static std::size_t components_of(int type) { return static_cast<std::size_t>(interchange::components_of(type)); }

private:
    template <class T>
    std::span<T> append(std::size_t count, int target) {
        const std::size_t offset = begin_view(count * sizeof(T), target);
        return {reinterpret_cast<T*>(buffer().data.data() + offset), count};
    }
    // Pads the buffer to four bytes, adds a view of size bytes there and
    // returns the view's offset in the buffer.
    std::size_t begin_view(std::size_t size, int target);
    int add_accessor(int component_type, int type, std::size_t count, std::span<const float> bounds_of);
    template <class T>
    static constexpr int component_type_of() {
        if constexpr (std::is_same_v<T, float>) return TINYGLTF_COMPONENT_TYPE_FLOAT;
        if constexpr (std::is_same_v<T, std::uint16_t>) return TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
        if constexpr (std::is_same_v<T, std::uint32_t>) return TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    }
    tinygltf::Buffer& buffer() { return model_.buffers.front(); }

    tinygltf::Model& model_;
};

}  // namespace host::gltf_export
