#pragma once
// A level file (.hlevel beside the packages in Content): the editor world's
// placed actors with their skeletal mesh components, as JSON:
//
//   {"Actors": [{"Label": "Manny", "SkeletalMeshes": [
//       {"Name": "SkeletalMeshComponent0",
//        "Mesh": "/Game/Characters/Mannequins/Meshes/SKM_Manny.SKM_Manny",
//        "Leader": "OtherComponentOfTheSameActor"}]}]}
//
// "Mesh" and "Leader" may be missing. Only editor-world actors that are not
// templates belong to a level; game, play-in-editor and preview worlds come
// and go with their sessions.
#include "Host/Assets/AssetRegistry.h"
#include "Host/World/World.h"

#include <filesystem>
#include <string>

namespace host::world {

// The file of a level's package name: "/Game/Maps/Demo" is
// content_dir/Maps/Demo.hlevel. Empty for a name that is not valid.
std::filesystem::path level_file(const std::filesystem::path& content_dir, const std::string& package_name);

// Adds the level's actors to world, each mesh found in registry. False with a
// reason, and the world untouched, when the file cannot be read or is not a
// level. A mesh the project does not have leaves its component empty and an
// actor entry without a label is skipped; both are logged as warnings.
bool load_level(World& world, const std::filesystem::path& file, const assets::AssetRegistry& registry,
                std::string& error);

// Writes the world's level actors to file (atomically). False when the write failed.
bool save_level(const World& world, const std::filesystem::path& file);

}  // namespace host::world
