#pragma once
// The JSON tree (members keep their order) and the two writers.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace host {

using Json = nlohmann::ordered_json;

// Parses text; nullopt when it is not JSON or nests deeper than max_depth.
// Never throws.
std::optional<Json> parse_json(std::string_view text, int max_depth = 256);

// The reply form: one member or element per line, CR LF line ends, one tab per
// level, "name": value with one space, empty arrays and objects as [] and {}.
std::string write_json_pretty(const Json& value);

// The compact form: no white space; floating-point numbers as "%.17g".
std::string write_json_condensed(const Json& value);

}  // namespace host
