#pragma once
// Reads accessors of a parsed glTF model with every bound checked: the
// accessor, its buffer view and buffer must exist, every element must lie
// inside the view, and every number must be finite.
#include "Host/Interchange/TinyGltf.h"

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace host::interchange {

// An accessor's elements as numbers: count elements of components numbers
// each, in order. Normalised integers read as 0..1 (or -1..1 when signed).
struct AccessorData {
    std::size_t count = 0;
    int components = 0;
    std::vector<double> values;

    const double* element(std::size_t index) const {
        return values.data() + index * static_cast<std::size_t>(components);
    }
};

// The most numbers one accessor may hold (count times components): far
// beyond any character, low enough that a lying count cannot exhaust memory.
inline constexpr std::size_t kMaxAccessorValues = std::size_t{1} << 24;

// Reads accessor index, which must be of one of the types (TINYGLTF_TYPE_*).
// The reason when it cannot be read.
std::optional<std::string> read_accessor(const tinygltf::Model& model, int index, std::initializer_list<int> types,
                                         AccessorData& out);

}  // namespace host::interchange
