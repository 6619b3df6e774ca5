/*
 * Makes random 128-bit identifiers from one 64-bit Mersenne Twister, created on first use and
 * seeded from eight random_device values. A mutex guards each draw, so threads share the one
 * sequence.
 */
#include "Host/Core/Guid.h"

#include <cstdio>
#include <mutex>
#include <random>

namespace host {
namespace {

class GuidSource {
public:
    GuidSource() {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        engine_.seed(seed);
    }

    std::uint64_t next() {
        std::lock_guard lock(mutex_);
        return engine_();
    }

private:
    std::mutex mutex_;
    std::mt19937_64 engine_;
};

GuidSource& source() {
    static GuidSource instance;
    return instance;
}

}  // namespace

Guid Guid::create() {
    Guid guid;
    // Draws again until at least one bit is set, so a created Guid always passes is_valid.
    while (!guid.is_valid()) {
        const std::uint64_t high = source().next();
        const std::uint64_t low = source().next();
        // The high draw fills the first two parts, top half first, so to_string prints high then
        // low.
        guid.parts_ = {static_cast<std::uint32_t>(high >> 32), static_cast<std::uint32_t>(high),
                       static_cast<std::uint32_t>(low >> 32), static_cast<std::uint32_t>(low)};
    }
    return guid;
}

std::string Guid::to_string() const {
    // Four 8-digit uppercase hex fields make 32 characters, plus the terminator.
    char text[33];
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X", parts_[0], parts_[1], parts_[2], parts_[3]);
    return text;
}

bool Guid::is_valid() const { return (parts_[0] | parts_[1] | parts_[2] | parts_[3]) != 0; }

}  // namespace host
