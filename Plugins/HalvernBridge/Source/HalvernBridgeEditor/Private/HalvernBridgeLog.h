#pragma once
// The bridge's one log category.
#include "Host/Core/Log.h"

inline constexpr host::LogCategory LogHalvernBridge{"LogHalvernBridge"};
