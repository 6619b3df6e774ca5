/*
 * Implements the glTF-space matrix math declared in the header: products, determinants, inverses
 * and normal transforms on column-major 4x4 matrices. It also converts between matrices and
 * translation-rotation-scale transforms. matrix_of builds a matrix from a Transform and decompose
 * takes one apart, putting a mirror into a negative X scale so the two agree. to_editor then maps
 * a finished transform into editor space. Every element access goes through element, which keeps
 * row and column consistent with the storage order.
 */
#include "Host/Interchange/GltfSpace.h"

#include <cmath>
#include <cstddef>

namespace host::interchange {
namespace {

// Where the element sits in the column-major storage.
std::size_t element(int row, int column) { return static_cast<std::size_t>(column * 4 + row); }

double at(const Matrix4& a, int row, int column) { return a.m[element(row, column)]; }

double length(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

// The rotation of an orthonormal 3x3 matrix as a quaternion.
Quat quat_from_rotation(const double r[3][3]) {
    // r[row][column]; the largest of w, x, y, z is found first for precision.
    const double trace = r[0][0] + r[1][1] + r[2][2];
    Quat q;
    // Branching on the largest component keeps s well away from zero. For example, the identity
    // has trace 3, so s = 4, w = 0.25 * 4 = 1, and x, y and z are 0.
    if (trace > 0) {
        const double s = std::sqrt(trace + 1.0) * 2;
        q = {(r[2][1] - r[1][2]) / s, (r[0][2] - r[2][0]) / s, (r[1][0] - r[0][1]) / s, 0.25 * s};
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const double s = std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]) * 2;
        q = {0.25 * s, (r[0][1] + r[1][0]) / s, (r[0][2] + r[2][0]) / s, (r[2][1] - r[1][2]) / s};
    } else if (r[1][1] > r[2][2]) {
        const double s = std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]) * 2;
        q = {(r[0][1] + r[1][0]) / s, 0.25 * s, (r[1][2] + r[2][1]) / s, (r[0][2] - r[2][0]) / s};
    } else {
        const double s = std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]) * 2;
        q = {(r[0][2] + r[2][0]) / s, (r[1][2] + r[2][1]) / s, 0.25 * s, (r[1][0] - r[0][1]) / s};
    }
    // Normalising removes drift when r is only nearly orthonormal.
    return q.normalized();
}

}  // namespace

// Entry (row, column) is row of a dotted with column of b, so a * b applies b first. Thus parent *
// local maps a point through the local transform, then the parent's.
Matrix4 operator*(const Matrix4& a, const Matrix4& b) {
    Matrix4 product;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += at(a, row, k) * at(b, k, column);
            product.m[element(row, column)] = sum;
        }
    }
    return product;
}

Vector3 Matrix4::transform_normal(const Vector3& n) const { return NormalTransform(*this)(n); }

// The cofactor matrix carries the determinant's sign, which would flip normals of a mirroring
// matrix; sign_ multiplies it back out.
NormalTransform::NormalTransform(const Matrix4& matrix) : sign_(matrix.mirrors() ? -1.0 : 1.0) {
    // The cofactor matrix of the upper 3x3 is its inverse transpose times the
    // determinant: the size goes away in the normalisation, the sign of a
    // mirroring matrix must be undone.
    auto a = [&matrix](int row, int column) { return at(matrix, row, column); };
    // cofactors_[i][j] is the cofactor of element (i, j). That matrix equals the determinant times
    // the inverse transpose, so applying it gives the wanted normal scaled by the determinant.
    cofactors_ = {{{a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1), a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2),
                    a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0)},
                   {a(0, 2) * a(2, 1) - a(0, 1) * a(2, 2), a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0),
                    a(0, 1) * a(2, 0) - a(0, 0) * a(2, 1)},
                   {a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1), a(0, 2) * a(1, 0) - a(0, 0) * a(1, 2),
                    a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0)}}};
}

// Cofactor expansion of the upper 3x3 along its first row; the translation column plays no part.
double Matrix4::determinant() const {
    auto a = [this](int row, int column) { return at(*this, row, column); };
    return a(0, 0) * (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) - a(0, 1) * (a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0)) +
           a(0, 2) * (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0));
}

std::optional<Matrix4> inverse_of(const Matrix4& matrix) {
    const double det = matrix.determinant();
    // Only an exactly zero or non-finite determinant fails; a tiny nonzero one still inverts.
    if (det == 0 || !std::isfinite(det)) return std::nullopt;
    auto a = [&matrix](int row, int column) { return at(matrix, row, column); };
    // The upper 3x3's inverse is its adjugate over the determinant; the
    // translation is undone through it.
    Matrix4 inverse;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // Element (row, column) is the cofactor of (column, row), i.e. the adjugate. The
            // cyclic indices produce the cofactor's sign with no separate factor.
            const int r1 = (column + 1) % 3, r2 = (column + 2) % 3, c1 = (row + 1) % 3, c2 = (row + 2) % 3;
            inverse.m[element(row, column)] = (a(r1, c1) * a(r2, c2) - a(r1, c2) * a(r2, c1)) / det;
        }
    }
    for (int row = 0; row < 3; ++row) {
        double sum = 0;
        // x -> Mx + t inverts to x -> M⁻¹x - M⁻¹t. The bottom row keeps 0 0 0 1 from the default
        // identity.
        for (int k = 0; k < 3; ++k) sum += at(inverse, row, k) * a(k, 3);
        inverse.m[element(row, 3)] = -sum;
    }
    return inverse;
}

Matrix4 matrix_of(const Transform& trs) {
    // The rotation is normalised first, so a non-unit quaternion does not add scale to the matrix.
    const Quat q = trs.rotation.normalized();
    const double xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const double xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z, wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    const Vector3& s = trs.scale;
    const Vector3& t = trs.translation;
    Matrix4 matrix;
    // Each group of four is a column: the rotation's three columns scaled by s.x, s.y and s.z,
    // then the translation. For example, scale (2,1,1) with no rotation gives the first column
    // (2,0,0,0).
    matrix.m = {(1 - 2 * (yy + zz)) * s.x,
                2 * (xy + wz) * s.x,
                2 * (xz - wy) * s.x,
                0,
                2 * (xy - wz) * s.y,
                (1 - 2 * (xx + zz)) * s.y,
                2 * (yz + wx) * s.y,
                0,
                2 * (xz + wy) * s.z,
                2 * (yz - wx) * s.z,
                (1 - 2 * (xx + yy)) * s.z,
                0,
                t.x,
                t.y,
                t.z,
                1};
    return matrix;
}

Transform decompose(const Matrix4& matrix) {
    Transform trs;
    trs.translation = {at(matrix, 0, 3), at(matrix, 1, 3), at(matrix, 2, 3)};
    double scale[3];
    for (int column = 0; column < 3; ++column) {
        // Column lengths give the scale magnitudes. A mirror's axis cannot be recovered, so it is
        // put on X: matrix_of with scale (-1,1,1) decomposes back to (-1,1,1).
        scale[column] = length(at(matrix, 0, column), at(matrix, 1, column), at(matrix, 2, column));
    }
    if (matrix.mirrors()) scale[0] = -scale[0];
    trs.scale = {scale[0], scale[1], scale[2]};
    double rotation[3][3];
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) {
            // Dividing out the scale leaves the rotation. A zero-length column takes the identity
            // column instead of dividing by zero.
            rotation[row][column] = scale[column] != 0 ? at(matrix, row, column) / scale[column] : (row == column);
        }
    }
    trs.rotation = quat_from_rotation(rotation);
    return trs;
}

Transform to_editor(const Transform& trs) {
    // Only the position is also scaled to centimetres. Scale swaps Y and Z, and rotation swaps and
    // negates them.
    return {to_editor_position(trs.translation), to_editor_rotation(trs.rotation), to_editor_scale(trs.scale)};
}

}  // namespace host::interchange
