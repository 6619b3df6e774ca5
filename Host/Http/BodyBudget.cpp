/*
 * Counts reserved bytes against a fixed capacity; release clamps, so reserved never drops below
 * zero.
 */
#include "Host/Http/BodyBudget.h"

#include <algorithm>

namespace host::http {

bool BodyBudget::try_reserve(std::uint64_t bytes) {
    if (!fits(bytes)) return false;
    reserved_ += bytes;
    return true;
}

void BodyBudget::release(std::uint64_t bytes) { reserved_ -= std::min(bytes, reserved_); }

}  // namespace host::http
