#pragma once
// glTF's space and the editor's. glTF is right-handed, Y up, in metres; the
// editor is left-handed, Z up, in centimetres. Swapping Y and Z turns one
// into the other (a mirror, so rotations change their sense as well):
//
//   editor (x, y, z) = 100 * glTF (x, z, y)
//
// Transforms are composed in glTF space, as 4x4 matrices like the file's own
// (column-major), and converted once at the end.
#include "Host/Core/Math.h"

#include <array>
#include <cmath>
#include <optional>

namespace host::interchange {

struct Matrix4 {
    std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // column-major

    friend Matrix4 operator*(const Matrix4& a, const Matrix4& b);
    friend bool operator==(const Matrix4&, const Matrix4&) = default;
    Vector3 transform_point(const Vector3& p) const {
        return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
    }
    // Transforms a surface normal (by the inverse transpose) and normalises it.
    Vector3 transform_normal(const Vector3& n) const;
    // Of the upper 3x3 (rotation and scale).
    double determinant() const;
    // Whether the matrix turns space inside out (a negative determinant).
    bool mirrors() const { return determinant() < 0; }
    static Matrix4 identity() { return {}; }
};

// A matrix's transform of surface normals, worked out once for many normals:
// the same results as Matrix4::transform_normal.
class NormalTransform {
public:
    explicit NormalTransform(const Matrix4& matrix);

    Vector3 operator()(const Vector3& n) const {
        const auto& c = cofactors_;
        const Vector3 t{c[0][0] * n.x + c[0][1] * n.y + c[0][2] * n.z, c[1][0] * n.x + c[1][1] * n.y + c[1][2] * n.z,
                        c[2][0] * n.x + c[2][1] * n.y + c[2][2] * n.z};
        const double size = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
        if (size == 0) return n;
        return t * (sign_ / size);
    }

private:
    std::array<std::array<double, 3>, 3> cofactors_;
    double sign_;  // -1 for a mirroring matrix
};

// The inverse of an affine matrix (its last row 0 0 0 1, as glTF's are);
// nullopt when it flattens space (a zero or non-finite determinant).
std::optional<Matrix4> inverse_of(const Matrix4& matrix);

Matrix4 matrix_of(const Transform& trs);
// Translation, rotation and scale of a matrix made of them; a mirroring
// matrix gets a negative X scale.
Transform decompose(const Matrix4& matrix);

// glTF space to editor space. Inline, as they run for every vertex.
inline constexpr double kCentimetresPerMetre = 100.0;
inline Vector3 to_editor_position(const Vector3& metres) {
    return Vector3{metres.x, metres.z, metres.y} * kCentimetresPerMetre;
}
inline Vector3 to_editor_direction(const Vector3& direction) { return {direction.x, direction.z, direction.y}; }
inline Vector3 to_editor_scale(const Vector3& scale) { return {scale.x, scale.z, scale.y}; }
inline Quat to_editor_rotation(const Quat& rotation) { return {-rotation.x, -rotation.z, -rotation.y, rotation.w}; }
Transform to_editor(const Transform& trs);

}  // namespace host::interchange
