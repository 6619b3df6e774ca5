#pragma once
// The independent checks of an exported .glb, run under Node from
// Tests/Tools: the Khronos glTF validator and three.js's GLTFLoader.
#include "Host/Json/Json.h"

#include <filesystem>
#include <optional>
#include <string>

namespace test {

struct ValidatorReport {
    int exit_code = -1;  // 0: no errors; 1: errors; 2: unreadable
    std::string output;  // the summary line and one line per issue
};

// Runs Tests/Tools/validate-glb.mjs on the file.
ValidatorReport validate_glb(const std::filesystem::path& file);

// Runs Tests/Tools/load-glb.mjs on the file: {"joints": [...], "nodes":
// [...], "animations": [{"name", "duration", "tracks": [{"name", "times",
// "values"}]}]}, or nullopt (with the loader's words in problem) when
// GLTFLoader refused it.
std::optional<host::Json> load_with_three(const std::filesystem::path& file, std::string& problem);

}  // namespace test
