#pragma once
// The settings of an import: the generic assets pipeline's settings (grouped
// by role, as its property pages group them) and the import's parameters.
#include "Host/Assets/Skeleton.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace host::interchange {

struct GenericAssetsPipeline {
    // Names the main asset (see GlbTranslator.h); empty: the file's name.
    std::string asset_name;

    struct CommonSkeletalMeshesAndAnimations {
        bool import_only_animations = false;
        // The skeleton to import onto; none to make one from the file.
        std::weak_ptr<assets::Skeleton> skeleton;
    } common_skeletal_meshes_and_animations;

    struct Meshes {
        bool import_static_meshes = true;
        bool import_skeletal_meshes = true;
    } meshes;

    struct Materials {
        bool import_materials = true;
        struct Textures {
            bool import_textures = true;
        } textures;
    } materials;

    struct Animations {
        bool import_animations = true;
        bool import_bone_tracks = true;
    } animations;
};

struct ImportAssetParameters {
    // No import dialog: this host never shows one, so every import is
    // automated; the flag says what the caller asked for.
    bool automated = true;
    // An asset already at an imported asset's path takes the new contents in
    // place; when off, that asset is left alone and not imported.
    bool replace_existing = true;
    // The pipeline; none for the default settings.
    std::shared_ptr<GenericAssetsPipeline> pipeline;
};

// What an import reads: the file, or the bytes given with it. The file
// names the source either way (the asset's default name, the log lines).
struct SourceData {
    std::filesystem::path file;
    // When set, the import reads these and never opens the file, so that a
    // later write of the same file cannot change what this import reads.
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

}  // namespace host::interchange
