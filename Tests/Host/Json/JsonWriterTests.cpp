/*
 * Pins the exact bytes of host::write_json_pretty and host::write_json_condensed. Object members
 * come out in insertion order. The pretty form indents with one tab per level, ends lines with
 * CRLF and puts ": " after names. Empty containers and scalars come out the same in both forms.
 * Numbers are written as exact integers or seventeen significant digits, and strings are escaped
 * only where JSON needs it.
 */
#include "Host/Json/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using host::Json;

// One writer case: a value and the exact text each of the two writers must produce for it.
struct WriterCase {
    const char* name;
    Json value;
    std::string pretty;
    std::string condensed;
};

// Members are added one by one in list order, which the writers must keep rather than sort.
Json object_with(std::initializer_list<std::pair<const char*, Json>> members) {
    Json object = Json::object();
    for (const auto& [name, value] : members) object[name] = value;
    return object;
}

TEST(JsonWriters, WriteTheExactBytesOfBothForms) {
    const WriterCase cases[] = {
        {"reply", object_with({{"ok", true}, {"list", Json::array({1, "x"})}}),
         "{\r\n\t\"ok\": true,\r\n\t\"list\": [\r\n\t\t1,\r\n\t\t\"x\"\r\n\t]\r\n}", R"({"ok":true,"list":[1,"x"]})"},
        {"members keep their order", object_with({{"z", 1}, {"a", 2}, {"m", 3}}),
         "{\r\n\t\"z\": 1,\r\n\t\"a\": 2,\r\n\t\"m\": 3\r\n}", R"({"z":1,"a":2,"m":3})"},
        {"nested", object_with({{"a", object_with({{"b", object_with({{"c", nullptr}})}})}}),
         "{\r\n\t\"a\": {\r\n\t\t\"b\": {\r\n\t\t\t\"c\": null\r\n\t\t}\r\n\t}\r\n}", R"({"a":{"b":{"c":null}}})"},
        {"empty containers inline", object_with({{"o", Json::object()}, {"l", Json::array()}}),
         "{\r\n\t\"o\": {},\r\n\t\"l\": []\r\n}", R"({"o":{},"l":[]})"},
        {"arrays of objects", Json::array({object_with({{"a", false}}), Json::array({Json::array()})}),
         "[\r\n\t{\r\n\t\t\"a\": false\r\n\t},\r\n\t[\r\n\t\t[]\r\n\t]\r\n]", R"([{"a":false},[[]]])"},
        {"empty object", Json::object(), "{}", "{}"},
        {"empty array", Json::array(), "[]", "[]"},
        {"scalar", Json("text"), "\"text\"", "\"text\""},
        {"null", Json(), "null", "null"},
    };
    // Both writers run on every case, so a change in one form's layout cannot hide behind the
    // other.
    for (const WriterCase& c : cases) {
        EXPECT_EQ(host::write_json_pretty(c.value), c.pretty) << c.name;
        EXPECT_EQ(host::write_json_condensed(c.value), c.condensed) << c.name;
    }
}

TEST(JsonWriters, WriteNumbersAsIntegersOrSeventeenSignificantDigits) {
    // Integers keep every digit, even at int64 min and uint64 max. Doubles get seventeen
    // significant digits with trailing zeros dropped, so 1.0 is 1 but 0.1 shows its binary
    // rounding. NaN and both infinities, which JSON cannot hold, become null.
    const std::pair<Json, const char*> cases[] = {
        {Json(0), "0"},
        {Json(-42), "-42"},
        {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {Json(0.1), "0.10000000000000001"},
        {Json(1.0), "1"},
        {Json(-2.5), "-2.5"},
        {Json(1e300), "1.0000000000000001e+300"},
        {Json(1.0 / 3.0), "0.33333333333333331"},
        {Json(std::nan("")), "null"},
        {Json(std::numeric_limits<double>::infinity()), "null"},
        {Json(-std::numeric_limits<double>::infinity()), "null"},
    };
    // Each number is checked alone in both forms and again inside an array, so numbers nested in
    // containers are formatted the same way.
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(host::write_json_condensed(value), expected);
        EXPECT_EQ(host::write_json_pretty(value), expected);
        EXPECT_EQ(host::write_json_condensed(Json::array({value})), std::string("[") + expected + "]");
    }
}

TEST(JsonWriters, EscapeOnlyWhatJsonRequires) {
    const std::pair<std::string, std::string> cases[] = {
        {"quote \" backslash \\", R"("quote \" backslash \\")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
        {std::string("nul\0", 4), R"("nul\u0000")"},
        {"a/b", R"("a/b")"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
        // Invalid UTF-8 passes through instead of failing the reply.
        {"bad \xFF\xC3", "\"bad \xFF\xC3\""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(host::write_json_condensed(Json(text)), expected);
        // Member names are escaped the same way.
        Json object = Json::object();
        // Putting the same text in as a member name checks that names go through the same escaping
        // as values.
        object[text] = 1;
        EXPECT_EQ(host::write_json_condensed(object), "{" + expected + ":1}");
    }
}

}  // namespace
