/*
 * Tests for the glTF-space maths. Matrices are built from translation, rotation and scale, then
 * decomposed and inverted; they are composed with the parent first. Normals go through the inverse
 * transpose, and glTF values are converted to the editor's centimetres with Y and Z swapped. Every
 * vector and matrix comparison allows 1e-9 per element.
 */
#include "Host/Interchange/GltfSpace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>

namespace {

using host::Quat;
using host::Transform;
using host::Vector3;
using namespace host::interchange;

void expect_near(const Vector3& a, const Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
    EXPECT_NEAR(a.z, b.z, 1e-9);
}

void expect_same_matrix(const Matrix4& a, const Matrix4& b) {
    for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], 1e-9) << "element " << i;
}

// Only the rebuilt matrix and the translation are compared, because the rotation and scale need
// not come back as they were given. mirrors() must be true only in the case with the negative X
// scale.
TEST(GltfSpace, MatricesDecomposeIntoTheTransformTheyWereMadeOf) {
    // With h = √0.5, the quaternion {0, h, 0, h} (x, y, z, w) is a quarter turn about Y.
    const double h = std::sqrt(0.5);
    const Transform cases[] = {
        {{1, 2, 3}, {0, h, 0, h}, {2, 2, 2}},
        {{-4, 0, 0.5}, Quat{0.1, 0.2, 0.3, 0.9}.normalized(), {1, 3, 0.5}},
        {{0, 0, 0}, {0, 0, 0, 1}, {-1, 1, 1}},  // a mirror
    };
    for (const auto& trs : cases) {
        const Matrix4 matrix = matrix_of(trs);
        const Transform back = decompose(matrix);
        expect_same_matrix(matrix_of(back), matrix);
        expect_near(back.translation, trs.translation);
        EXPECT_EQ(matrix.mirrors(), trs.scale.x < 0);
    }
}

// Each inverse is checked on both sides. A scale of 1e-4 must still invert, while a zero Y scale
// and an infinite element must give no inverse.
TEST(GltfSpace, AnInverseUndoesItsMatrixUnlessItFlattensSpace) {
    const Transform invertible[] = {
        {{1, 2, 3}, Quat{0.1, 0.2, 0.3, 0.9}.normalized(), {2, 0.5, 3}},
        {{-4, 0, 0.5}, {0, 0, 0, 1}, {-1, 1, 1}},                        // a mirror
        {{0.001, 0, 0}, Quat{0.5, -0.5, 0.5, 0.5}, {1e-4, 1e-4, 1e-4}},  // as small as a dequantisation
    };
    for (const auto& trs : invertible) {
        const Matrix4 matrix = matrix_of(trs);
        const auto inverse = inverse_of(matrix);
        ASSERT_TRUE(inverse);
        expect_same_matrix(*inverse * matrix, Matrix4::identity());
        expect_same_matrix(matrix * *inverse, Matrix4::identity());
    }
    EXPECT_FALSE(inverse_of(matrix_of({{1, 2, 3}, {}, {1, 0, 1}}))) << "a zero scale";
    Matrix4 not_finite;
    not_finite.m[0] = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(inverse_of(not_finite));
}

TEST(GltfSpace, ComposesParentsFirst) {
    // The child applies first: the origin moves to (1, 0, 0), the parent's quarter turn takes it
    // to (0, 0, -1), and the parent's translation gives (0, 1, -1).
    const Matrix4 parent = matrix_of({{0, 1, 0}, {0, std::sin(0.25 * M_PI), 0, std::cos(0.25 * M_PI)}, {1, 1, 1}});
    const Matrix4 child = matrix_of({{1, 0, 0}, {}, {1, 1, 1}});
    // A quarter turn about Y takes +X to -Z.
    expect_near((parent * child).transform_point({0, 0, 0}), {0, 1, -1});
}

TEST(GltfSpace, NormalsFollowTheInverseTransposeAndStayOutsideAMirror) {
    // Doubling X halves a normal's X under the inverse transpose: (1, 1, 0)/√2 becomes the
    // direction (0.5, 1, 0), normalised by √1.25. The translation plays no part.
    const Matrix4 stretch = matrix_of({{5, 5, 5}, {}, {2, 1, 1}});
    const Vector3 n = stretch.transform_normal(Vector3{1, 1, 0} * std::sqrt(0.5));
    expect_near(n, Vector3{0.5, 1, 0} * (1 / std::sqrt(1.25)));
    const Matrix4 mirror = matrix_of({{}, {}, {-1, 1, 1}});
    expect_near(mirror.transform_normal({1, 0, 0}), {-1, 0, 0});
    expect_near(mirror.transform_normal({0, 0, 1}), {0, 0, 1});
}

TEST(GltfSpace, EditorSpaceIsCentimetresWithYAndZSwapped) {
    // Positions are scaled by 100 and swap Y and Z; directions and scales only swap.
    expect_near(to_editor_position({1, 2, 3}), {100, 300, 200});
    expect_near(to_editor_direction({1, 2, 3}), {1, 3, 2});
    expect_near(to_editor_scale({1, 2, 3}), {1, 3, 2});
    // A turn about glTF's up axis is a turn about the editor's up axis, the other way round.
    const Quat turn{0, std::sin(0.3), 0, std::cos(0.3)};
    const Quat editor = to_editor_rotation(turn);
    EXPECT_EQ(editor, (Quat{-0.0, -0.0, -std::sin(0.3), std::cos(0.3)}));
    // Rotating then converting equals converting then rotating in the editor's convention.
    const Matrix4 rotated = matrix_of({{}, turn, {1, 1, 1}});
    const Vector3 point{0.3, -0.2, 0.7};
    const Vector3 expected = to_editor_position(rotated.transform_point(point));
    const Vector3 actual = matrix_of({{}, editor, {1, 1, 1}}).transform_point(to_editor_position(point));
    expect_near(actual, expected);
}

}  // namespace
