#pragma once
// Base64 (RFC 4648, with padding) for binary data kept inside JSON packages.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host::assets {

std::string base64_encode(std::span<const std::uint8_t> bytes);
// nullopt when text is not padded base64.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace host::assets
