#pragma once
// A level file (.hlevel beside the packages in Content): the editor world's
// placed actors with their components in order, as JSON:
//
//   {"Actors": [{"Label": "Manny", "Components": [
//       {"Name": "SkeletalMeshComponent0", "Class": "SkeletalMeshComponent",
//        "Transform": {"Translation": [0, 0, 0], "Rotation": [0, 0, 0, 1], "Scale": [1, 1, 1]},
//        "Parent": "", "Instance": false,
//        "Mesh": "/Game/Characters/Mannequins/Meshes/SKM_Manny.SKM_Manny",
//        "Leader": "OtherComponentOfTheSameActor",
//        "AnimationMode": 0, "AnimClass": "", "UpdateInEditor": false},
//       {"Name": "Camera", "Class": "CameraComponent", "FieldOfView": 90, ...}]}]}
//
// "Class" is SceneComponent, SkeletalMeshComponent or CameraComponent; every
// member but "Name" may be missing and then takes its default. Files written
// before components were kept whole hold "SkeletalMeshes" (skeletal mesh
// components with only "Name", "Mesh" and "Leader") in place of "Components"
// and still open. Only editor-world actors that are not templates belong to a
// level; game, play-in-editor and preview worlds come and go with their
// sessions.
#include "Host/Assets/AssetRegistry.h"
#include "Host/Assets/SaveSubstitutions.h"
#include "Host/World/World.h"

#include <filesystem>
#include <string>

namespace host::world {

// The file of a level's package name: "/Game/Maps/Demo" is
// content_dir/Maps/Demo.hlevel. Empty for a name that is not valid.
std::filesystem::path level_file(const std::filesystem::path& content_dir, const std::string& package_name);

// Adds the level's actors to world, each mesh found in registry. False with a
// reason, and the world untouched, when the file cannot be read or is not a
// level (a member of the wrong type counts). A mesh the project does not have
// leaves its component empty and an actor entry without a label is skipped;
// both are logged as warnings.
bool load_level(World& world, const std::filesystem::path& file, const assets::AssetRegistry& registry,
                std::string& error);

// The level file's text for the world's level actors; a component in
// substitutions is written with the animation setup given there.
std::string level_text(const World& world, const assets::SaveSubstitutions& substitutions = {});
// Writes the world's level actors to file (atomically). False when the write failed.
bool save_level(const World& world, const std::filesystem::path& file);

// Destroys the level's actors (those save_level writes); the others stay.
void clear_level(World& world);

}  // namespace host::world
