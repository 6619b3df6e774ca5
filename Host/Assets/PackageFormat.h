#pragma once
// The JSON of a package file (.hasset): one object with its class, name,
// package metadata and contents. Geometry and animation keys are flat number
// arrays (x, y, z, x, y, z, ...); texture bytes are base64. References to
// other assets are object paths, resolved when the package is loaded.
//
//   {"Class": "/Script/Engine.SkeletalMesh", "Name": "Hero",
//    "Metadata": {"Hero": {"HalvernCharacter": "..."}},
//    "Skeleton": "/Game/Halvern/Hero_Skeleton.Hero_Skeleton", "Materials": [...],
//    "Sections": [{"MaterialIndex": 0, "Positions": [...], "Normals": [...], "UVs": [...],
//                  "SkinBones": [...], "SkinWeights": [...], "Indices": [...]}],
//    "ImportedBounds": {"Origin": [...], "BoxExtent": [...], "SphereRadius": 0}}
#include "Host/Assets/AssetRegistry.h"
#include "Host/Assets/Object.h"
#include "Host/Assets/SaveSubstitutions.h"
#include "Host/Json/Json.h"

#include <functional>
#include <memory>
#include <string>

namespace host::assets {

// Objects in substitutions are written as given there.
Json package_to_json(const Object& object, const PackageMetadata* metadata,
                     const SaveSubstitutions& substitutions = {});

// Finds an already loaded asset by object path; nullptr when missing.
using FindObject = std::function<std::shared_ptr<Object>(const std::string& object_path)>;

struct LoadedPackage {
    std::shared_ptr<Object> object;
    PackageMetadata metadata;
};

// The object of a package's JSON, or nullptr with the reason in error. Every
// array is checked against the others (counts, indices in range), so a
// loaded asset is as consistent as an imported one.
std::optional<LoadedPackage> package_from_json(const std::string& package_name, const Json& json,
                                               const FindObject& find, std::string& error);

// Packages load in this order of their classes, so that references resolve:
// textures, materials, skeletons, meshes, animations, rigs, Level Sequences.
// Unknown classes last.
int load_order_of(const Json& json);

}  // namespace host::assets
