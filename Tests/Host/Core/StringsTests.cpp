/*
 * Checks decode_utf8 against byte strings, each paired with the code points and byte lengths it
 * must yield. Valid sequences give one code point each, carrying the number of bytes they used.
 * Every byte that cannot start or finish a sequence gives its own U+FFFD of length 1, and decoding
 * goes on from the next byte.
 */
#include "Host/Core/Strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct DecodeCase {
    std::string text;
    std::vector<host::CodePoint> expected;
};

// Both fields must match, so each case also checks how many bytes each code point used.
bool operator==(const host::CodePoint& a, const host::CodePoint& b) {
    return a.value == b.value && a.length == b.length;
}

TEST(StringsTest, DecodesUtf8WithEveryBrokenByteAsOneReplacementCharacter) {
    // A sequence broken partway yields one replacement for each byte it used, after which decoding
    // picks up again at the plain character.
    const DecodeCase cases[] = {
        {"", {}},
        {"aZ", {{U'a', 1}, {U'Z', 1}}},
        {"caf\xC3\xA9", {{U'c', 1}, {U'a', 1}, {U'f', 1}, {0xE9, 2}}},
        {"\xE2\x82\xAC!", {{0x20AC, 3}, {U'!', 1}}},
        {"\xF0\x9F\x98\x80", {{0x1F600, 4}}},
        {"\x80x", {{0xFFFD, 1}, {U'x', 1}}},                   // a stray continuation byte
        {"\xC3", {{0xFFFD, 1}}},                               // cut at the end
        {"\xE2\x82x", {{0xFFFD, 1}, {0xFFFD, 1}, {U'x', 1}}},  // broken inside
        {"\xFF\xFE", {{0xFFFD, 1}, {0xFFFD, 1}}},              // never a lead byte
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(testing::PrintToString(test_case.text));
        const auto points = host::decode_utf8(test_case.text);
        ASSERT_EQ(points.size(), test_case.expected.size());
        for (std::size_t index = 0; index < points.size(); ++index) {
            EXPECT_TRUE(points[index] == test_case.expected[index])
                << index << ": U+" << std::hex << static_cast<std::uint32_t>(points[index].value) << " length "
                << points[index].length;
        }
    }
}

}  // namespace
