#pragma once
// Files whose primitives are compressed with Draco (KHR_draco_mesh_compression),
// turned into the plain file they stand for before anything else reads
// them: each compressed primitive is decoded and its accessors are given
// buffer views of the decoded data, in the types the accessors declare;
// the extension is then no longer required. The decoded primitive must
// agree with its accessors (counts, components, attribute ids); the plain
// file is then checked as any other.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host::interchange {

// The plain file into out, or the reason a compressed primitive cannot be
// decoded. out stays empty for a file without such compression, and for one
// whose container or JSON is broken (the checks that follow say why).
std::optional<std::string> unpack_draco(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out);

}  // namespace host::interchange
