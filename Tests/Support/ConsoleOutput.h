#pragma once
// Drives the running editor through its console, as a script would.
#include "Host/Core/Console.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace test {

// What the console prints for line, whose command must be registered.
inline std::string console_output(const std::string& line) {
    std::ostringstream out;
    EXPECT_TRUE(host::console().execute(line, out)) << line;
    return out.str();
}

}  // namespace test
