/*
 * Tests the content browser's selection, its folder handling and its lookups against the asset
 * registry, and also the per-asset editor list. ContentBrowser exposes current_path,
 * selected_paths and sync_requests as plain state, which sync_browser_to_objects rewrites.
 * AssetEditors keeps one entry per object path, in the order the assets were first opened.
 */
#include "Host/Assets/AssetRegistry.h"
#include "Host/Assets/Mesh.h"
#include "Host/World/AssetEditors.h"
#include "Host/World/ContentBrowser.h"

#include <gtest/gtest.h>

namespace {

using host::world::AssetEditors;
using host::world::ContentBrowser;
using Paths = std::vector<std::string>;

TEST(ContentBrowser, SyncSelectsTheAssetsOpensTheFirstOnesFolderAndIsRecorded) {
    ContentBrowser browser;
    EXPECT_EQ(browser.current_path, "/Game");
    browser.selected_paths = {"/Game/Old.Old"};

    // A sync replaces the whole selection and moves current_path to the folder of the first path.
    // The second path's folder is not used.
    browser.sync_browser_to_objects({"/Game/Halvern/Anims/Walk.Walk", "/Game/Props/Crate.Crate"});
    EXPECT_EQ(browser.selected_paths, (Paths{"/Game/Halvern/Anims/Walk.Walk", "/Game/Props/Crate.Crate"}));
    EXPECT_EQ(browser.current_path, "/Game/Halvern/Anims");

    // An empty sync clears the selection but leaves the folder, and each request, empty or not, is
    // appended to sync_requests.
    browser.sync_browser_to_objects({});
    EXPECT_TRUE(browser.selected_paths.empty());
    EXPECT_EQ(browser.current_path, "/Game/Halvern/Anims") << "nothing to show: the folder stays";
    EXPECT_EQ(browser.sync_requests,
              (std::vector<Paths>{{"/Game/Halvern/Anims/Walk.Walk", "/Game/Props/Crate.Crate"}, {}}));
}

TEST(ContentBrowser, TheFolderOfAPath) {
    // folder_of drops the last path segment, whether or not it has an object suffix. "/Game"
    // yields "/", and a path without a slash yields "".
    const std::pair<const char*, const char*> cases[] = {
        {"/Game/A/Hero.Hero", "/Game/A"},
        {"/Game/A/B/Hero", "/Game/A/B"},
        {"/Game/Hero.Hero", "/Game"},
        {"/Game", "/"},
        {"Hero", ""},
    };
    for (const auto& [path, folder] : cases) EXPECT_EQ(host::world::folder_of(path), folder) << path;
}

TEST(ContentBrowser, SelectedAssetsAreTheRegistrysInSelectionOrder) {
    host::assets::AssetRegistry registry;
    registry.add(std::make_shared<host::assets::Skeleton>("/Game/Chars/SK_Hero", "SK_Hero"));
    registry.add(std::make_shared<host::assets::SkeletalMesh>("/Game/Chars/SKM_Hero", "SKM_Hero"));
    ContentBrowser browser;
    // Selection entries are object paths, written as package path, a dot and the name. Paths the
    // registry lacks are skipped.
    browser.selected_paths = {"/Game/Chars/SKM_Hero.SKM_Hero", "/Game/Gone.Gone", "/Game/Chars/SK_Hero.SK_Hero"};

    // Results follow selection order, not registry order, so the mesh comes before the skeleton.
    const auto assets = browser.selected_assets(registry);
    ASSERT_EQ(assets.size(), 2u);
    EXPECT_EQ(assets[0].object_path(), "/Game/Chars/SKM_Hero.SKM_Hero");
    EXPECT_EQ(assets[0].asset_class_path, host::assets::SkeletalMesh::kClassPath);
    EXPECT_EQ(assets[1].object_path(), "/Game/Chars/SK_Hero.SK_Hero");
    EXPECT_EQ(assets[1].asset_class_path, host::assets::Skeleton::kClassPath);
}

TEST(AssetEditors, OneEditorPerAssetInOpeningOrder) {
    AssetEditors editors;
    // Opening the same path twice keeps a single entry, in its original position.
    editors.open_editor_for_asset("/Game/A.A");
    editors.open_editor_for_asset("/Game/B.B");
    editors.open_editor_for_asset("/Game/A.A");
    EXPECT_EQ(editors.open_asset_paths(), (Paths{"/Game/A.A", "/Game/B.B"}));
    EXPECT_TRUE(editors.is_open("/Game/B.B"));

    // Closing returns whether an editor was open for the path, so the second close returns false.
    EXPECT_TRUE(editors.close_all_editors_for_asset("/Game/A.A"));
    EXPECT_FALSE(editors.close_all_editors_for_asset("/Game/A.A"));
    EXPECT_FALSE(editors.is_open("/Game/A.A"));
    EXPECT_EQ(editors.open_asset_paths(), Paths{"/Game/B.B"});
}

}  // namespace
