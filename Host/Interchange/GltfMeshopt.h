#pragma once
// Files whose buffer views are compressed with meshoptimizer's codecs
// (EXT_meshopt_compression), turned into the plain file they stand for
// before anything else reads them: each compressed view is decoded into the
// binary chunk, the fallback buffers (which have no data in a .glb) are
// dropped and the extension is no longer required. Every bound of the
// compressed data is checked before it is decoded; the plain file is then
// checked as any other.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host::interchange {

// The plain file into out, or the reason the compressed data cannot be
// decoded. out stays empty for a file without such compression, and for one
// whose container or JSON is broken (the checks that follow say why).
std::optional<std::string> unpack_meshopt(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out);

}  // namespace host::interchange
