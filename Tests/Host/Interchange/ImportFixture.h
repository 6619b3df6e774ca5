/*
 * Sets each import test up on a fresh project in a temporary folder, with a Wren skeleton added to
 * the asset registry, and gives it helpers to build a pipeline per kind of import, write input
 * files and run imports. start only queues an import through the interchange manager; import calls
 * start, then wait pumps the main loop until the result's on_done fires, and the imported objects
 * are collected. restart_editor rebuilds the editor on the same folder so a test can check what a
 * save keeps.
 */
#pragma once
// An editor on a fresh default project for import tests, with the pipeline
// settings of the three kinds of import the bridge makes, and a way to run
// an import to its end on the game thread.
#include "GlbFiles.h"
#include "Host/Assets/Assets.h"
#include "Host/Core/Files.h"
#include "Host/Editor/Editor.h"
#include "Host/Interchange/InterchangeManager.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace test {

// kMannequin is expected in the default project as it opens; kWren is the skeleton SetUp adds.
inline constexpr const char* kMannequin = "/Game/Characters/Mannequins/Rigs/SK_Mannequin.SK_Mannequin";
inline constexpr const char* kWren = "/Game/Rigs/SK_Wren.SK_Wren";

enum class ImportKind { Animation, Character, Gear, Defaults };

// The generic assets pipeline set up for a kind of import, by role.
inline std::shared_ptr<host::interchange::GenericAssetsPipeline> pipeline_for(
    ImportKind kind, const std::string& name, std::shared_ptr<host::assets::Skeleton> skeleton = nullptr) {
    auto pipeline = std::make_shared<host::interchange::GenericAssetsPipeline>();
    pipeline->asset_name = name;
    // Defaults returns before any setting, so that import keeps the pipeline's own defaults.
    if (kind == ImportKind::Defaults) return pipeline;
    const bool animation = kind == ImportKind::Animation;
    pipeline->common_skeletal_meshes_and_animations.import_only_animations = animation;
    // Character imports make their own skeleton and never get the argument; Animation and Gear
    // take it as given, null included.
    if (kind != ImportKind::Character) pipeline->common_skeletal_meshes_and_animations.skeleton = skeleton;
    pipeline->meshes.import_static_meshes = false;
    // For example Animation turns off skeletal meshes, materials and textures and keeps
    // animations; Gear keeps meshes and materials and turns animations off; Character imports all
    // of them.
    pipeline->meshes.import_skeletal_meshes = !animation;
    pipeline->materials.import_materials = !animation;
    pipeline->materials.textures.import_textures = !animation;
    pipeline->animations.import_animations = kind != ImportKind::Gear;
    pipeline->animations.import_bone_tracks = true;
    return pipeline;
}

class ImportTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // ASSERT returns from SetUp on failure, so nothing is added to the registry of a project
        // that did not open.
        ASSERT_TRUE(editor_->open_project(error)) << error;
        // A skeleton shaped like the fixtures' character.
        auto wren = std::make_shared<host::assets::Skeleton>("/Game/Rigs/SK_Wren", "SK_Wren");
        // Each bone is a name, a parent index (-1 for the root) and a pose: root > hips > spine >
        // head, with both legs on hips.
        wren->bones = {{"root", -1, {}}, {"hips", 0, {}},    {"spine", 1, {}},
                       {"head", 2, {}},  {"leftLeg", 1, {}}, {"rightLeg", 1, {}}};
        host::assets::asset_registry().add(wren);
    }

    std::shared_ptr<host::assets::Skeleton> skeleton(const char* path) {
        return host::assets::asset_registry().find_as<host::assets::Skeleton>(path);
    }

    // Returns as soon as the import is queued, unless the manager refuses it at once.
    std::shared_ptr<host::interchange::ImportResult> start(
        const std::filesystem::path& file, std::shared_ptr<host::interchange::GenericAssetsPipeline> pipeline,
        const std::string& folder = "/Game/Halvern", bool replace_existing = true) {
        host::interchange::ImportAssetParameters parameters;
        parameters.pipeline = std::move(pipeline);
        parameters.replace_existing = replace_existing;
        auto& manager = host::interchange::interchange_manager();
        return manager.import_asset_async(folder, manager.create_source_data(file), parameters);
    }

    // Runs the import to its end; the result's objects, which must all live.
    std::vector<std::shared_ptr<host::assets::Object>> import(
        const std::filesystem::path& file, std::shared_ptr<host::interchange::GenericAssetsPipeline> pipeline,
        const std::string& folder = "/Game/Halvern", bool replace_existing = true) {
        auto result = start(file, std::move(pipeline), folder, replace_existing);
        wait(*result);
        std::vector<std::shared_ptr<host::assets::Object>> objects;
        for (const auto& object : result->imported_objects()) {
            // A null from lock() fails the expectation below but stays in the list, so counts and
            // paths_of still see it.
            objects.push_back(object.lock());
            EXPECT_NE(objects.back(), nullptr);
        }
        return objects;
    }

    void wait(host::interchange::ImportResult& result) {
        bool done = false;
        // done is set by the result's callback; run_until pumps the main loop until it is true or
        // the 20.0 limit is reached.
        result.on_done([&] { done = true; });
        EXPECT_TRUE(host::main_loop().run_until([&] { return done; }, 20.0)) << "the import did not finish";
    }

    std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const auto file = project_ / "Saved" / name;
        EXPECT_TRUE(host::write_file_atomic(file, bytes));
        return file;
    }

    void restart_editor() {
        // The old editor is destroyed before the new one is built on the same folder, so the two
        // never hold the project at once.
        editor_.reset();
        editor_ =
            std::make_unique<host::Editor>(host::EditorOptions{.project_dir = project_.path(), .echo_log = false});
        std::string error;
        ASSERT_TRUE(editor_->open_project(error)) << error;
    }

    // Declared before editor_, so the folder exists when editor_ is built from its path and is
    // destroyed after the editor.
    TempDir project_;
    std::unique_ptr<host::Editor> editor_ =
        std::make_unique<host::Editor>(host::EditorOptions{.project_dir = project_.path(), .echo_log = false});
};

inline std::vector<std::string> paths_of(const std::vector<std::shared_ptr<host::assets::Object>>& objects) {
    std::vector<std::string> paths;
    // A null object becomes "(gone)" instead of being dereferenced.
    for (const auto& object : objects) paths.push_back(object ? object->object_path() : "(gone)");
    return paths;
}

}  // namespace test
