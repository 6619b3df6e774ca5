#pragma once
// Reads accessors of a parsed glTF model with every bound checked: the
// accessor, its buffer view and buffer must exist, every element must lie
// inside the view, and every number must be finite.
#include "Host/Interchange/TinyGltf.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace host::interchange {

// The numbers in one element of an accessor of the type (TINYGLTF_TYPE_*);
// 0 for a type the importer and the exporter do not read or write (2x2 and
// 3x3 matrices, whose columns are padded for small component types).
inline int components_of(int type) {
    switch (type) {
        case TINYGLTF_TYPE_SCALAR: return 1;
        case TINYGLTF_TYPE_VEC2: return 2;
        case TINYGLTF_TYPE_VEC3: return 3;
        case TINYGLTF_TYPE_VEC4: return 4;
        // A 4x4 matrix's columns fill whole 4-byte units whatever its
        // component type: it has no padding between them.
        case TINYGLTF_TYPE_MAT4: return 16;
        default: return 0;
    }
}

// Whether value is a whole number from 0 to below end: an index into end
// things (a count of things in memory, so below 2^63).
inline bool is_index_below(double value, std::size_t end) {
    // In that range, a whole number is its own truncation.
    return value >= 0 && value < static_cast<double>(end) &&
           value == static_cast<double>(static_cast<std::int64_t>(value));
}

// An accessor's elements where the model's buffer holds them, checked once
// and converted to numbers as they are read: count elements of components
// numbers each. Normalised integers read as 0..1 (or -1..1 when signed). An
// accessor without a bufferView reads as zeros. Good while the model lives.
class AccessorView {
public:
    AccessorView() = default;
    AccessorView(std::size_t count, int components) : count_(count), components_(components) {}
    AccessorView(std::size_t count, int components, const unsigned char* first, std::size_t stride, int component_type,
                 bool normalized)
        : count_(count),
          components_(components),
          first_(first),
          stride_(stride),
          component_type_(component_type),
          component_size_(size_of(component_type)),
          normalized_(normalized) {}

    // The bytes of one number of the component type (TINYGLTF_COMPONENT_TYPE_*);
    // 0 for an unknown type.
    static std::size_t size_of(int component_type) {
        switch (component_type) {
            case TINYGLTF_COMPONENT_TYPE_BYTE:
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
            case TINYGLTF_COMPONENT_TYPE_SHORT:
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
            case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
            default: return 0;
        }
    }

    std::size_t count() const { return count_; }
    int components() const { return components_; }

    double value(std::size_t element, int component) const {
        if (first_ == nullptr) return 0.0;
        const unsigned char* at = first_ + stride_ * element + component_size_ * static_cast<std::size_t>(component);
        switch (component_type_) {
            case TINYGLTF_COMPONENT_TYPE_BYTE: return convert<std::int8_t>(at);
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return convert<std::uint8_t>(at);
            case TINYGLTF_COMPONENT_TYPE_SHORT: return convert<std::int16_t>(at);
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return convert<std::uint16_t>(at);
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: return convert<std::uint32_t>(at);
            default: return convert<float>(at);
        }
    }

    // Calls each(i, numbers) for every element i in order, numbers holding
    // its components() numbers as value() reads them, until each returns
    // false. Whether it went through every element. The conversion is chosen
    // once for the whole accessor rather than for every number.
    template <class Each>
    bool for_each_element(Each&& each) const {
        switch (component_type_) {
            case TINYGLTF_COMPONENT_TYPE_BYTE: return each_as<std::int8_t>(each);
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return each_as<std::uint8_t>(each);
            case TINYGLTF_COMPONENT_TYPE_SHORT: return each_as<std::int16_t>(each);
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return each_as<std::uint16_t>(each);
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: return each_as<std::uint32_t>(each);
            default: return each_as<float>(each);
        }
    }

    // Calls each(i, indices) for every element i in order, indices holding
    // its components() numbers as whole numbers, up to the first element with
    // a number that is not an index below end (see is_index_below), whose i it
    // returns; count() when every element went through. end must fit in 32
    // bits. Unsigned integers are compared as they are stored, without a
    // conversion to double.
    template <class Each>
    std::size_t for_each_index(std::size_t end, Each&& each) const {
        if (first_ != nullptr && !normalized_) {
            switch (component_type_) {
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return indices_as<std::uint8_t>(end, each);
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return indices_as<std::uint16_t>(end, each);
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: return indices_as<std::uint32_t>(end, each);
                default: break;
            }
        }
        std::size_t stopped_at = count_;
        std::uint32_t indices[16] = {};
        for_each_element([&](std::size_t i, const double* numbers) {
            for (int c = 0; c < components_; ++c) {
                if (!is_index_below(numbers[c], end)) {
                    stopped_at = i;
                    return false;
                }
                indices[c] = static_cast<std::uint32_t>(numbers[c]);
            }
            each(i, static_cast<const std::uint32_t*>(indices));
            return true;
        });
        return stopped_at;
    }

private:
    template <class T, class Each>
    std::size_t indices_as(std::size_t end, Each& each) const {
        std::uint32_t indices[16] = {};
        for (std::size_t i = 0; i < count_; ++i) {
            const unsigned char* element = first_ + stride_ * i;
            for (int c = 0; c < components_; ++c) {
                T stored;
                std::memcpy(&stored, element + sizeof(T) * static_cast<std::size_t>(c), sizeof stored);
                if (static_cast<std::size_t>(stored) >= end) return i;
                indices[c] = stored;
            }
            each(i, static_cast<const std::uint32_t*>(indices));
        }
        return count_;
    }

    // The number at, stored as a T.
    template <class T>
    double convert(const unsigned char* at) const {
        T stored;
        std::memcpy(&stored, at, sizeof stored);
        const double v = stored;
        if constexpr (std::is_same_v<T, float> || std::is_same_v<T, std::uint32_t>) {
            return v;
        } else {
            if (!normalized_) return v;
            constexpr double most = std::numeric_limits<T>::max();
            if constexpr (std::is_signed_v<T>) return std::max(v / most, -1.0);
            return v / most;
        }
    }

    template <class T, class Each>
    bool each_as(Each& each) const {
        double numbers[16] = {};  // the most components an element has (a 4x4 matrix)
        for (std::size_t i = 0; i < count_; ++i) {
            if (first_ != nullptr) {
                const unsigned char* element = first_ + stride_ * i;
                for (int c = 0; c < components_; ++c) {
                    numbers[c] = convert<T>(element + sizeof(T) * static_cast<std::size_t>(c));
                }
            }
            if (!each(i, static_cast<const double*>(numbers))) return false;
        }
        return true;
    }

    std::size_t count_ = 0;
    int components_ = 0;
    const unsigned char* first_ = nullptr;  // none: every number is zero
    std::size_t stride_ = 0;
    int component_type_ = TINYGLTF_COMPONENT_TYPE_FLOAT;
    std::size_t component_size_ = 4;
    bool normalized_ = false;
};

// An accessor's elements as numbers, copied out of the buffer: count
// elements of components numbers each, in order.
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

// Checks accessor index, which must be of one of the types (TINYGLTF_TYPE_*),
// and views it. The reason when it cannot be read.
std::optional<std::string> view_accessor(const tinygltf::Model& model, int index, std::initializer_list<int> types,
                                         AccessorView& out);

// The same, copying the numbers out.
std::optional<std::string> read_accessor(const tinygltf::Model& model, int index, std::initializer_list<int> types,
                                         AccessorData& out);

}  // namespace host::interchange
