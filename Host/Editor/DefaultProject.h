#pragma once
#include <filesystem>
#include <string>

namespace host {

// The project that the editor makes when it is pointed at a missing or empty
// folder: "HalvernDemo", with Live Link, Python scripting, Take Recorder and
// the Halvern Bridge enabled; a mannequin Skeleton at
// /Game/Characters/Mannequins/Rigs/SK_Mannequin with a Skeletal Mesh on it (a
// cube at each bone), and a startup level where an actor labelled "Manny"
// shows that mesh; an Animation Sequence A_Wave on that Skeleton (2 s at 30
// fps) and a Level Sequence LS_Demo (30 fps, 0 to 4 s) that binds Manny and
// plays A_Wave on row 0 from 0 to 2 s.
bool create_default_project(const std::filesystem::path& dir, std::string& error);

inline constexpr const char* kDefaultProjectName = "HalvernDemo";
inline constexpr const char* kDefaultCharacterPackage = "/Game/Characters/Mannequins/Meshes/SKM_Manny";
inline constexpr const char* kDefaultLevelPackage = "/Game/Maps/Demo";
inline constexpr const char* kDefaultWavePackage = "/Game/Characters/Mannequins/Anims/A_Wave";
inline constexpr const char* kDefaultSequencePackage = "/Game/Cinematics/LS_Demo";

}  // namespace host
