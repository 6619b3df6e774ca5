#pragma once
// Poses as the console prints them.
#include "Host/Core/Math.h"

#include <string>

namespace host::world {

// "T(x, y, z) R(x, y, z, w)", three decimals each.
std::string pose_text(const Transform& transform);

}  // namespace host::world
