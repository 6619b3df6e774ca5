/*
 * Compares text without case by folding each byte through std::tolower, so only ASCII letters
 * match across case. The UTF-8 helpers tell characters apart by lead and continuation bytes.
 * decode_utf8 walks text by calling decode_utf8_at at each sequence start and stepping by the
 * length it returns.
 */
#include "Host/Core/Strings.h"

#include <algorithm>
#include <cctype>

namespace host {
namespace {

// The cast to unsigned char keeps bytes above 127 from reaching std::tolower as negative values.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    // The four-iterator std::equal also compares lengths, so "ab" and "abc" are not equal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return lower(x) == lower(y); });
}

bool less_ignoring_case(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lower(x) < lower(y); });
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

std::string first_characters(std::string_view text, std::size_t max_characters) {
    std::size_t characters = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        // A byte of the form 10xxxxxx continues a character; any other byte starts one.
        const bool starts_character = (static_cast<unsigned char>(text[index]) & 0xC0) != 0x80;
        // characters counts the starts seen before this one; once it equals max_characters, this
        // byte is the first past the limit and the text is cut here. Example: "aé" with max 1 cuts
        // at the lead byte of "é", index 1, giving "a".
        if (starts_character && characters++ == max_characters) return std::string(text.substr(0, index));
    }
    return std::string(text);
}

CodePoint decode_utf8_at(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    if (length == 0 || at + length > text.size()) return {0xFFFD, 1};
    // The lead byte keeps only its payload bits. Example: 0xE2 has length 3, and 0x7F >> 3 = 0x0F
    // keeps its low four bits; each continuation byte then adds six bits.
    char32_t value = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t index = 1; index < length; ++index) {
        const auto next = static_cast<unsigned char>(text[at + index]);
        if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
        value = (value << 6) | (next & 0x3Fu);
    }
    return {value, length};
}

std::vector<CodePoint> decode_utf8(std::string_view text) {
    std::vector<CodePoint> points;
    // Each step advances by the length just decoded, which is at least 1, so the loop ends exactly
    // at text.size().
    for (std::size_t at = 0; at < text.size(); at += points.back().length) points.push_back(decode_utf8_at(text, at));
    return points;
}

}  // namespace host
