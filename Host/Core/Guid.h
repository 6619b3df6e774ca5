#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace host {

// A random 128-bit identifier.
class Guid {
public:
    static Guid create();

    // 32 upper-case hexadecimal digits, no separators or braces.
    std::string to_string() const;
    bool is_valid() const;

    friend bool operator==(const Guid&, const Guid&) = default;
    friend auto operator<=>(const Guid&, const Guid&) = default;

private:
    std::array<std::uint32_t, 4> parts_{};
};

}  // namespace host
