#pragma once
// Comparisons of ASCII text without regard to case, as the editor compares
// names (console commands, setting names), and cutting UTF-8 text.
#include <cstddef>
#include <string>
#include <string_view>

namespace host {

bool equals_ignoring_case(std::string_view a, std::string_view b);
bool less_ignoring_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix);

// The first max_characters characters of UTF-8 text (a character is a lead
// byte and its continuation bytes).
std::string first_characters(std::string_view text, std::size_t max_characters);

}  // namespace host
