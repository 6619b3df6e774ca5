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

// The rotation b then a (a * b).
inline Quat operator*(const Quat& a, const Quat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// The inverse of a unit quaternion.
inline Quat inverse(const Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }

// v rotated by the unit quaternion q.
inline Vector3 rotate(const Quat& q, const Vector3& v) {
    // v + 2w(u x v) + 2 u x (u x v), with u the vector part of q.
    const Vector3 u{q.x, q.y, q.z};
    auto cross = [](const Vector3& a, const Vector3& b) {
        return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    const Vector3 t = cross(u, v) * 2.0;
    return v + t * q.w + cross(u, t);
}

// A rotation in degrees as the editor shows it: pitch about Y (positive looks
// up), yaw about Z, roll about X, applied roll, then pitch, then yaw.
struct Rotator {
    double pitch = 0, yaw = 0, roll = 0;

    Quat quaternion() const {
        constexpr double half_degree = 3.14159265358979323846 / 360.0;
        const double sp = std::sin(pitch * half_degree), cp = std::cos(pitch * half_degree);
        const double sy = std::sin(yaw * half_degree), cy = std::cos(yaw * half_degree);
        const double sr = std::sin(roll * half_degree), cr = std::cos(roll * half_degree);
        return {cr * sp * sy - sr * cp * cy, -cr * sp * cy - sr * cp * sy, cr * cp * sy - sr * sp * cy,
                cr * cp * cy + sr * sp * sy};
    }

    friend bool operator==(const Rotator&, const Rotator&) = default;
};

struct Transform {
    Vector3 translation;
    Quat rotation;
    Vector3 scale{1, 1, 1};

    // A point in this transform's space, in its parent's.
    Vector3 transform_position(const Vector3& point) const {
        return rotate(rotation, Vector3{point.x * scale.x, point.y * scale.y, point.z * scale.z}) + translation;
    }

    friend bool operator==(const Transform&, const Transform&) = default;
};

// child expressed in parent's space (child's world transform relative to
// parent's): both without shear, as the editor's transforms are.
inline Transform relative_to(const Transform& child, const Transform& parent) {
    const Quat inverse_rotation = inverse(parent.rotation);
    const Vector3 offset = rotate(inverse_rotation, child.translation - parent.translation);
    auto divide = [](double value, double by) { return by == 0.0 ? 0.0 : value / by; };
    return {{divide(offset.x, parent.scale.x), divide(offset.y, parent.scale.y), divide(offset.z, parent.scale.z)},
            inverse_rotation * child.rotation,
            {divide(child.scale.x, parent.scale.x), divide(child.scale.y, parent.scale.y),
             divide(child.scale.z, parent.scale.z)}};
}

}  // namespace host
