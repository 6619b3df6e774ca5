#pragma once
// Splitting a request target into its decoded path and query parameters.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host::http {

struct DecodedTarget {
    std::string path;
    std::vector<std::pair<std::string, std::string>> query_params;  // in target order
};

// Decodes %XX escapes; a '%' not followed by two hex digits stays as it is.
// With plus_is_space, '+' becomes a space (form encoding of query parts).
std::string percent_decode(std::string_view text, bool plus_is_space);

// Splits target at the first '?'. The query is split on '&' and each part at
// its first '='; a part without '=' is a name with an empty value. Empty parts
// ("a=1&&b=2") are skipped.
DecodedTarget decode_target(std::string_view target);

}  // namespace host::http
