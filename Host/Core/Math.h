#pragma once
// Double-precision vectors, quaternions and transforms, as the editor's
// animation data uses them. Quaternions are (x, y, z, w).
#include <cmath>

namespace host {

struct Vector3 {
    double x = 0, y = 0, z = 0;

    friend Vector3 operator+(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vector3 operator-(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Vector3 operator*(const Vector3& v, double s) { return {v.x * s, v.y * s, v.z * s}; }
    friend bool operator==(const Vector3&, const Vector3&) = default;
};

struct Quat {
    double x = 0, y = 0, z = 0, w = 1;

    static constexpr Quat identity() { return {0, 0, 0, 1}; }
    double size_squared() const { return x * x + y * y + z * z + w * w; }

    // Divided by its length when the sum of squares is at least tolerance,
    // else the identity.
    Quat normalized(double tolerance = 1e-8) const {
        const double squares = size_squared();
        if (squares < tolerance) return identity();
        const double scale = 1.0 / std::sqrt(squares);
        return {x * scale, y * scale, z * scale, w * scale};
    }

    friend bool operator==(const Quat&, const Quat&) = default;
};

// Shortest-arc spherical interpolation from a to b at alpha, without
// normalising the result: nearly equal rotations blend linearly.
inline Quat slerp_not_normalized(const Quat& a, const Quat& b, double alpha) {
    const double raw_cosom = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    const double cosom = raw_cosom >= 0 ? raw_cosom : -raw_cosom;  // take the shorter way round
    double scale0 = 1.0 - alpha;
    double scale1 = alpha;
    if (cosom < 0.9999) {
        const double omega = std::acos(cosom);
        const double inv_sin = 1.0 / std::sin(omega);
        scale0 = std::sin((1.0 - alpha) * omega) * inv_sin;
        scale1 = std::sin(alpha * omega) * inv_sin;
    }
    if (raw_cosom < 0) scale1 = -scale1;
    return {scale0 * a.x + scale1 * b.x, scale0 * a.y + scale1 * b.y, scale0 * a.z + scale1 * b.z,
            scale0 * a.w + scale1 * b.w};
}

struct Transform {
    Vector3 translation;
    Quat rotation;
    Vector3 scale{1, 1, 1};

    friend bool operator==(const Transform&, const Transform&) = default;
};

}  // namespace host
