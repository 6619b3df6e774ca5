#pragma once
#include <filesystem>
#include <string>

namespace host {

// The project that the editor makes when it is pointed at a missing or empty
// folder: "HalvernDemo", with Live Link, Python scripting, Take Recorder and
// the Halvern Bridge enabled, and a mannequin Skeleton at
// /Game/Characters/Mannequins/Rigs/SK_Mannequin.
bool create_default_project(const std::filesystem::path& dir, std::string& error);

inline constexpr const char* kDefaultProjectName = "HalvernDemo";

}  // namespace host
