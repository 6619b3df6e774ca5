#pragma once
// Comparisons of ASCII text without regard to case, as the editor compares
// names (console commands, setting names).
#include <string_view>

namespace host {

bool equals_ignoring_case(std::string_view a, std::string_view b);
bool less_ignoring_case(std::string_view a, std::string_view b);

}  // namespace host
