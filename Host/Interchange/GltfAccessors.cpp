#include "Host/Interchange/GltfAccessors.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace host::interchange {
namespace {

// Whether the float whose bits these are is finite: its exponent is not all
// ones (infinities and NaNs).
bool finite_bits(std::uint32_t bits) {
    constexpr std::uint32_t kExponent = 0x7f800000u;
    return (bits & kExponent) != kExponent;
}

// Whether every one of count floats stored one after another from first is
// finite. Checked a block at a time without stopping inside a block, which
// the compiler can do several floats at once.
bool packed_floats_finite(const unsigned char* first, std::size_t count) {
    constexpr std::size_t kBlock = 1024;
    for (std::size_t start = 0; start < count; start += kBlock) {
        const std::size_t end = std::min(count, start + kBlock);
        bool finite = true;
        for (std::size_t i = start; i < end; ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, first + i * sizeof bits, sizeof bits);
            finite &= finite_bits(bits);
        }
        if (!finite) return false;
    }
    return true;
}

// Whether every float of count elements of components floats each, stride
// bytes apart from first, is finite.
bool floats_finite(const unsigned char* first, std::uint64_t stride, std::size_t count, int components) {
    const std::size_t numbers = static_cast<std::size_t>(components);
    if (stride == numbers * sizeof(float)) return packed_floats_finite(first, count * numbers);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* element = first + stride * i;
        for (std::size_t c = 0; c < numbers; ++c) {
            std::uint32_t bits;
            std::memcpy(&bits, element + c * sizeof bits, sizeof bits);
            if (!finite_bits(bits)) return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> view_accessor(const tinygltf::Model& model, int index, std::initializer_list<int> types,
                                         AccessorView& out) {
    const std::string name = "accessor " + std::to_string(index);
    if (index < 0 || static_cast<std::size_t>(index) >= model.accessors.size()) return name + " does not exist";
    const auto& accessor = model.accessors[static_cast<std::size_t>(index)];
    if (std::find(types.begin(), types.end(), accessor.type) == types.end()) return name + " has the wrong type";
    const int components = components_of(accessor.type);
    const std::size_t component_size = AccessorView::size_of(accessor.componentType);
    if (components == 0 || component_size == 0) return name + " has an unknown component type";
    if (accessor.sparse.isSparse) return name + " is sparse, which the importer does not read";
    if (accessor.count == 0) return name + " is empty";
    if (accessor.count > kMaxAccessorValues / static_cast<std::size_t>(components)) {
        return name + " declares " + std::to_string(accessor.count) + " elements, more than an import reads";
    }
    if (accessor.bufferView < 0) {  // no data: every element is zero
        out = AccessorView(accessor.count, components);
        return std::nullopt;
    }

    if (static_cast<std::size_t>(accessor.bufferView) >= model.bufferViews.size()) return name + " names no bufferView";
    const auto& view = model.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
    if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size())
        return name + " names no buffer";
    const auto& data = model.buffers[static_cast<std::size_t>(view.buffer)].data;
    const std::uint64_t element_size = static_cast<std::uint64_t>(components) * component_size;
    const std::uint64_t stride = view.byteStride == 0 ? element_size : view.byteStride;
    if (stride < element_size) return name + "'s elements overlap: stride " + std::to_string(stride);
    if (accessor.byteOffset > view.byteLength) return name + " starts past the end of its bufferView";
    // The view's offset and length are below 2^53 (checked before parsing),
    // the accessor's offset below the view's length, stride and count
    // bounded: these sums cannot wrap.
    const std::uint64_t view_end = std::uint64_t{view.byteOffset} + view.byteLength;
    const std::uint64_t first = std::uint64_t{view.byteOffset} + accessor.byteOffset;
    const std::uint64_t end = first + stride * (accessor.count - 1) + element_size;
    if (view_end > data.size() || end > view_end) {
        return name + " runs past its bufferView: it needs bytes up to " + std::to_string(end) + ", the view ends at " +
               std::to_string(std::min<std::uint64_t>(view_end, data.size()));
    }
    // Only floats can be other than finite: every integer type reads as a
    // finite number, normalised or not.
    if (accessor.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT &&
        !floats_finite(data.data() + first, stride, accessor.count, components)) {
        return name + " holds a number that is not finite";
    }
    out = AccessorView(accessor.count, components, data.data() + first, stride, accessor.componentType,
                       accessor.normalized);
    return std::nullopt;
}

std::optional<std::string> read_accessor(const tinygltf::Model& model, int index, std::initializer_list<int> types,
                                         AccessorData& out) {
    AccessorView view;
    if (auto problem = view_accessor(model, index, types, view)) return problem;
    out.count = view.count();
    out.components = view.components();
    out.values.clear();
    out.values.reserve(view.count() * static_cast<std::size_t>(view.components()));
    view.for_each_element([&](std::size_t, const double* numbers) {
        out.values.insert(out.values.end(), numbers, numbers + view.components());
        return true;
    });
    return std::nullopt;
}

}  // namespace host::interchange
