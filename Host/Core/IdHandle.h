#pragma once
// A handle to what a registry handed out under an id: empty (false) by
// default, as registries never hand out id 0. Tag keeps the handles of
// different registries apart.
#include <cstdint>

namespace host {

template <class Tag>
class IdHandle {
public:
    IdHandle() = default;
    explicit IdHandle(std::uint64_t id) : id_(id) {}
    explicit operator bool() const { return id_ != 0; }
    std::uint64_t id() const { return id_; }
    friend bool operator==(IdHandle, IdHandle) = default;

private:
    std::uint64_t id_ = 0;
};

}  // namespace host
