#pragma once
// What the importer's worker makes of a file: plain data, no registry
// objects. The game thread turns it into assets (ImportCommit.h). Indices
// link the parts: a material names its texture, a mesh slot its material.
#include "Host/Assets/AnimSequence.h"
#include "Host/Assets/Material.h"
#include "Host/Assets/Mesh.h"
#include "Host/Assets/Skeleton.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host::interchange {

// The pipeline's settings as the worker needs them, copied on the game thread
// when the import starts.
struct ImportSettings {
    std::string asset_name;
    bool import_only_animations = false;
    // The bones of the skeleton to import onto; none to make one from the file.
    std::optional<std::vector<assets::Bone>> target_bones;
    bool import_static_meshes = true;
    bool import_skeletal_meshes = true;
    bool import_materials = true;
    bool import_textures = true;
    bool import_animations = true;
    bool import_bone_tracks = true;
};

struct ImportedTexture {
    std::string name;
    int width = 0;
    int height = 0;
    std::string format;
    std::vector<std::uint8_t> encoded;
    std::string source_path;
};

struct ImportedMaterial {
    std::string name;
    assets::LinearColor base_color_factor;
    int base_color_texture = -1;  // into ImportContent::textures; -1 for none
};

struct ImportedSlot {
    std::string name;
    int material = -1;  // into ImportContent::materials; -1 for none
};

struct ImportedMesh {
    std::string name;
    std::vector<assets::MeshSection> sections;  // skin bone indices are into the import's skeleton
    std::vector<ImportedSlot> slots;
    assets::BoxSphereBounds bounds;
};

struct ImportedSkeleton {
    std::string name;
    std::vector<assets::Bone> bones;
};

struct ImportedAnimation {
    std::string name;
    assets::AnimationDataModel data;
};

// A problem with one part of the file (an error: that part is not imported)
// or something the user may want to know (a warning).
struct ImportMessage {
    bool error = false;
    std::string text;
};

struct ImportContent {
    std::vector<ImportedTexture> textures;
    std::vector<ImportedMaterial> materials;
    // The skeleton made from the file; none when the import uses the target
    // skeleton (or has no use for one).
    std::optional<ImportedSkeleton> skeleton;
    // The skeletal mesh and the animations are on skeleton when it is set,
    // else on the target skeleton.
    std::optional<ImportedMesh> skeletal_mesh;
    std::optional<ImportedMesh> static_mesh;
    std::vector<ImportedAnimation> animations;
};

}  // namespace host::interchange
