#pragma once
// The bytes of request bodies being received at once, across every
// connection of every listener: one client (or a hostile page) cannot make the
// editor hold more than this, however many connections it opens.
#include <cstdint>

namespace host::http {

class BodyBudget {
public:
    explicit BodyBudget(std::uint64_t capacity) : capacity_(capacity) {}

    // Reserves bytes when they fit beside what is reserved; false otherwise,
    // with nothing reserved.
    bool try_reserve(std::uint64_t bytes);
    bool fits(std::uint64_t bytes) const { return bytes <= capacity_ - reserved_; }
    void release(std::uint64_t bytes);

    std::uint64_t reserved() const { return reserved_; }
    std::uint64_t capacity() const { return capacity_; }

private:
    std::uint64_t capacity_;
    std::uint64_t reserved_ = 0;
};

}  // namespace host::http
