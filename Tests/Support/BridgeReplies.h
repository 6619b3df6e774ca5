#pragma once
// What the bridge answers and reports, as the tests that check it expect it.
#include "HttpClient.h"
#include "TestEditor.h"

#include <gtest/gtest.h>

#include <string>

namespace test {

// The body of the bridge's error reply, {"ok": false, "error": message} in the
// pretty form, for a message without characters that JSON escapes.
inline std::string error_body(const std::string& message) {
    return "{\r\n\t\"ok\": false,\r\n\t\"error\": \"" + message + "\"\r\n}";
}

// The six CORS headers a reply to the allowed Origin carries, and the JSON
// content type of the bridge's replies.
inline void expect_cors_headers(const HttpReply& reply) {
    EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), kAllowedOrigin);
    EXPECT_EQ(reply.header("Vary"), "Origin");
    EXPECT_EQ(reply.header("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
    EXPECT_EQ(reply.header("Access-Control-Allow-Headers"), "Content-Type");
    EXPECT_EQ(reply.header("Access-Control-Allow-Private-Network"), "true");
    EXPECT_EQ(reply.header("Access-Control-Max-Age"), "600");
}

// What the server's SecondsSinceLastRequest reads before it admitted a request.
inline constexpr double kNoRequestYet = 1000000000.0;

}  // namespace test
