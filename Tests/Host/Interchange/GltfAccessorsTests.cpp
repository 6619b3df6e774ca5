// Accessors read where the buffer holds them: indices compared as stored or
// as numbers, and the finiteness check over packed and interleaved floats,
// on small models made in memory.
#include "Support/CaseNames.h"

#include "Host/Interchange/GltfAccessors.h"
#include "Host/Interchange/TinyGltf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using host::interchange::AccessorView;
using host::interchange::view_accessor;

// A model of one buffer holding the bytes of values (each stored as T), one
// view over it with the stride given (0: packed) and one accessor of count
// elements of the type.
template <class T>
tinygltf::Model model_of(const std::vector<T>& values, int component_type, int type, std::size_t count,
                         std::size_t stride = 0, bool normalized = false) {
    tinygltf::Model model;
    auto& buffer = model.buffers.emplace_back();
    buffer.data.resize(values.size() * sizeof(T));
    std::memcpy(buffer.data.data(), values.data(), buffer.data.size());
    auto& view = model.bufferViews.emplace_back();
    view.buffer = 0;
    view.byteLength = buffer.data.size();
    view.byteStride = stride;
    auto& accessor = model.accessors.emplace_back();
    accessor.bufferView = 0;
    accessor.componentType = component_type;
    accessor.type = type;
    accessor.count = count;
    accessor.normalized = normalized;
    return model;
}

// Where for_each_index stops on the model's accessor, and the indices it
// passed before that.
struct Walk {
    std::size_t stopped_at = 0;
    std::vector<std::uint32_t> indices;
};

Walk walk_indices(const tinygltf::Model& model, std::size_t end) {
    AccessorView view;
    const auto problem = view_accessor(model, 0, {model.accessors[0].type}, view);
    EXPECT_FALSE(problem) << *problem;
    Walk walk;
    walk.stopped_at = view.for_each_index(end, [&](std::size_t i, const std::uint32_t* indices) {
        EXPECT_EQ(i * static_cast<std::size_t>(view.components()), walk.indices.size());
        walk.indices.insert(walk.indices.end(), indices, indices + view.components());
    });
    return walk;
}

struct IndexCase {
    std::string name;
    tinygltf::Model model;
    std::size_t end;
    std::size_t stopped_at;
    std::vector<std::uint32_t> indices;
};

class ForEachIndex : public testing::TestWithParam<IndexCase> {};

TEST_P(ForEachIndex, PassesWholeNumbersBelowTheEndAndStopsAtTheFirstOther) {
    const auto& c = GetParam();
    const Walk walk = walk_indices(c.model, c.end);
    EXPECT_EQ(walk.stopped_at, c.stopped_at);
    EXPECT_EQ(walk.indices, c.indices);
}

constexpr int kScalar = TINYGLTF_TYPE_SCALAR;
constexpr int kVec4 = TINYGLTF_TYPE_VEC4;
constexpr int kUByte = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
constexpr int kUShort = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
constexpr int kUInt = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
constexpr int kShort = TINYGLTF_COMPONENT_TYPE_SHORT;
constexpr int kFloat = TINYGLTF_COMPONENT_TYPE_FLOAT;

INSTANTIATE_TEST_SUITE_P(
    Accessors, ForEachIndex,
    testing::Values(
        IndexCase{"unsigned int all below", model_of<std::uint32_t>({0, 2, 1}, kUInt, kScalar, 3), 3, 3, {0, 2, 1}},
        IndexCase{"unsigned int at the end", model_of<std::uint32_t>({0, 3, 1}, kUInt, kScalar, 3), 3, 1, {0}},
        IndexCase{"unsigned int past 2^31", model_of<std::uint32_t>({1, 0x80000000u}, kUInt, kScalar, 2), 3, 1, {1}},
        IndexCase{"unsigned byte, last one past", model_of<std::uint8_t>({4, 5, 6}, kUByte, kScalar, 3), 6, 2, {4, 5}},
        IndexCase{"unsigned short", model_of<std::uint16_t>({65535, 7}, kUShort, kScalar, 2), 65536, 2, {65535, 7}},
        // Joints: the element whose second number is past, not the number.
        IndexCase{"joints of four, one past",
                  model_of<std::uint16_t>({0, 1, 2, 3, 1, 9, 0, 0}, kUShort, kVec4, 2),
                  6,
                  1,
                  {0, 1, 2, 3}},
        // A byte stride wider than the element: the padding is never read.
        IndexCase{"interleaved bytes",
                  model_of<std::uint8_t>({1, 2, 3, 4, 200, 200, 200, 200, 5, 0, 0, 0, 200, 200, 200, 200}, kUByte,
                                         kVec4, 2, 8),
                  6,
                  2,
                  {1, 2, 3, 4, 5, 0, 0, 0}},
        // Not the types glTF allows for indices, read as numbers.
        IndexCase{"whole floats", model_of<float>({2.0f, 0.0f}, kFloat, kScalar, 2), 3, 2, {2, 0}},
        IndexCase{"a fraction", model_of<float>({1.0f, 1.5f}, kFloat, kScalar, 2), 3, 1, {1}},
        IndexCase{"a negative short", model_of<std::int16_t>({1, -1}, kShort, kScalar, 2), 3, 1, {1}},
        // Normalised, 255 reads as 1: an index below 2, never 255.
        IndexCase{"normalised bytes", model_of<std::uint8_t>({0, 255}, kUByte, kScalar, 2, 0, true), 2, 2, {0, 1}}),
    test::named_by(&IndexCase::name));

// The float at index holds special; every other float is an ordinary number.
struct FiniteCase {
    std::string name;
    std::size_t stride;  // 0: packed
    std::size_t index;   // of the number, counted over the accessor's numbers
    float special;
    bool finite;
};

class FloatAccessor : public testing::TestWithParam<FiniteCase> {};

// 3000 VEC3 elements: 9000 floats, more than a few blocks of the packed
// check, ending in a partial one.
TEST_P(FloatAccessor, IsRefusedWhenAnyNumberIsNotFinite) {
    const auto& c = GetParam();
    constexpr std::size_t kCount = 3000;
    const std::size_t floats_per_element = c.stride == 0 ? 3 : c.stride / sizeof(float);
    std::vector<float> values(kCount * floats_per_element, 0.25f);
    const std::size_t element = c.index / 3;
    values[element * floats_per_element + c.index % 3] = c.special;
    // What an interleaved view holds between elements is not the accessor's.
    for (std::size_t e = 0; c.stride != 0 && e < kCount; ++e) {
        values[e * floats_per_element + 3] = std::numeric_limits<float>::quiet_NaN();
    }
    const auto model = model_of<float>(values, kFloat, TINYGLTF_TYPE_VEC3, kCount, c.stride);

    AccessorView view;
    const auto problem = view_accessor(model, 0, {TINYGLTF_TYPE_VEC3}, view);
    if (c.finite) {
        EXPECT_FALSE(problem) << *problem;
        EXPECT_EQ(view.value(element, static_cast<int>(c.index % 3)), static_cast<double>(c.special));
    } else {
        ASSERT_TRUE(problem);
        EXPECT_EQ(*problem, "accessor 0 holds a number that is not finite");
    }
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kLargest = std::numeric_limits<float>::max();
constexpr float kSmallest = std::numeric_limits<float>::denorm_min();

INSTANTIATE_TEST_SUITE_P(Accessors, FloatAccessor,
                         testing::Values(FiniteCase{"packed, first number NaN", 0, 0, kNaN, false},
                                         FiniteCase{"packed, last of a block infinite", 0, 1023, kInfinity, false},
                                         FiniteCase{"packed, first of a block minus infinity", 0, 1024, -kInfinity,
                                                    false},
                                         FiniteCase{"packed, last number NaN", 0, 8999, kNaN, false},
                                         FiniteCase{"packed, the largest float", 0, 4000, kLargest, true},
                                         FiniteCase{"packed, the smallest float", 0, 8999, -kSmallest, true},
                                         FiniteCase{"interleaved, a NaN only between elements", 16, 5, 1.0f, true},
                                         FiniteCase{"interleaved, last number infinite", 16, 8999, kInfinity, false},
                                         FiniteCase{"interleaved, the largest float", 16, 8998, -kLargest, true}),
                         test::named_by(&FiniteCase::name));

}  // namespace
