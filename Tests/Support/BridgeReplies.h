#pragma once
// What the bridge answers and reports, as the tests that check it expect it.
#include <string>

namespace test {

// The body of the bridge's error reply, {"ok": false, "error": message} in the
// pretty form, for a message without characters that JSON escapes.
inline std::string error_body(const std::string& message) {
    return "{\r\n\t\"ok\": false,\r\n\t\"error\": \"" + message + "\"\r\n}";
}

// What the server's SecondsSinceLastRequest reads before it admitted a request.
inline constexpr double kNoRequestYet = 1000000000.0;

}  // namespace test
