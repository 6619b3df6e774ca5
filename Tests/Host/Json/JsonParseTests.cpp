/*
 * Checks host::parse_json in three ways. A document parses into a host::Json that writes back with
 * its members in file order. Text that strict JSON forbids gives no value. Nesting is capped, at
 * 256 containers by default or at the depth passed as the second argument.
 */
#include "Host/Json/Json.h"

#include <gtest/gtest.h>

namespace {

// Depth 3 gives "[[[]]]", three containers each inside the last.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ParseJson, ReadsDocumentsKeepingMemberOrder) {
    const auto value = host::parse_json(R"( {"z": 1, "a": [true, null, 2.5, "s\u00e9"], "m": {}} )");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(host::write_json_condensed(*value), "{\"z\":1,\"a\":[true,null,2.5,\"s\xC3\xA9\"],\"m\":{}}");
    // A number written without fraction or exponent stays an integer rather than becoming a
    // double.
    EXPECT_TRUE((*value)["z"].is_number_integer());
}

TEST(ParseJson, RejectsWhatIsNotJson) {
    const char* cases[] = {
        "",
        "   ",
        "{",
        "{\"a\":1,}",
        "[1 2]",
        "{\"a\":1} trailing",
        "{'a':1}",
        "// comment\n{}",
        "NaN",
        "1e999",
        "\"bad utf-8 \xFF\"",
        "\"unfinished",
    };
    // Among these, 1e999 is beyond a double's range and \xFF is not valid UTF-8, so neither may
    // come back as a value.
    for (const char* text : cases) EXPECT_FALSE(host::parse_json(text).has_value()) << text;
}

TEST(ParseJson, LimitsNesting) {
    EXPECT_TRUE(host::parse_json(nested_arrays(256)).has_value());
    EXPECT_FALSE(host::parse_json(nested_arrays(257)).has_value());
    EXPECT_TRUE(host::parse_json(nested_arrays(3), 3).has_value());
    // Object, object, array is three containers deep, one past the limit of 2.
    EXPECT_FALSE(host::parse_json(R"({"a":{"b":[1]}})", 2).has_value());
    // A lone scalar opens no container, so it parses even at limit 0.
    EXPECT_TRUE(host::parse_json("1", 0).has_value());
    // Brackets inside strings, escaped quotes included, are text.
    EXPECT_TRUE(host::parse_json(R"(["[[[[", "\"[[[[", {"k{{{": "]]]"}])", 2).has_value());
    // Far deeper than any stack would take, and not even closed.
    EXPECT_FALSE(host::parse_json(std::string(100000, '[')).has_value());
    EXPECT_FALSE(host::parse_json(nested_arrays(100000)).has_value());
}

}  // namespace
