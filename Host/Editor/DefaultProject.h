#pragma once
#include <filesystem>
#include <string>

namespace host {

// The project that the editor makes when it is pointed at a missing or empty
// folder: "HalvernDemo", with Live Link, Python scripting, Take Recorder and
// the Halvern Bridge enabled; a mannequin Skeleton at
// /Game/Characters/Mannequins/Rigs/SK_Mannequin with a Skeletal Mesh on it (a
// cube at each bone), and a startup level where an actor labelled "Manny"
// shows that mesh.
bool create_default_project(const std::filesystem::path& dir, std::string& error);

inline constexpr const char* kDefaultProjectName = "HalvernDemo";
inline constexpr const char* kDefaultCharacterPackage = "/Game/Characters/Mannequins/Meshes/SKM_Manny";
inline constexpr const char* kDefaultLevelPackage = "/Game/Maps/Demo";

}  // namespace host
