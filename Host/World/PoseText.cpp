/*
 * Formats a transform's translation and rotation quaternion as console text with three decimals
 * each; the scale is not printed.
 */
#include "Host/World/PoseText.h"

#include <cstdio>

namespace host::world {

std::string pose_text(const Transform& transform) {
    const Vector3& t = transform.translation;
    const Quat& r = transform.rotation;
    char text[160];
    std::snprintf(text, sizeof text, "T(%.3f, %.3f, %.3f) R(%.3f, %.3f, %.3f, %.3f)", t.x, t.y, t.z, r.x, r.y, r.z,
                  r.w);
    return text;
}

}  // namespace host::world
