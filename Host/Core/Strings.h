#pragma once
// Comparisons of ASCII text without regard to case, as the editor compares
// names (console commands, setting names), and cutting and decoding UTF-8 text.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace host {

bool equals_ignoring_case(std::string_view a, std::string_view b);
bool less_ignoring_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix);

// less_ignoring_case as the ordering of a map or set of such names.
struct LessIgnoringCase {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return less_ignoring_case(a, b); }
};

// The first max_characters characters of UTF-8 text (a character is a lead
// byte and its continuation bytes).
std::string first_characters(std::string_view text, std::size_t max_characters);

// One code point of UTF-8 text and the bytes it took. A byte that starts no
// valid sequence (a stray continuation byte, a cut or broken sequence) is a
// character of its own: U+FFFD, one byte long.
struct CodePoint {
    char32_t value;
    std::size_t length;
};

// The code point that starts at byte at (< text.size()).
CodePoint decode_utf8_at(std::string_view text, std::size_t at);
// Every code point of text, in order; their lengths add up to text.size().
std::vector<CodePoint> decode_utf8(std::string_view text);

}  // namespace host
