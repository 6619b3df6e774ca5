/*
 * Tests AssetTools against a registry whose content folder is a fresh temporary project, filled
 * with the sample assets and saved once, so each test starts with no dirty packages. The naming
 * test checks that a name already taken in a folder gets the next free numbered suffix. The
 * duplication test checks that a copy is registered, dirty, independent of the original and
 * carries its package metadata. The deletion tests check that the confirmation callback is asked
 * at most once per call, that answering no keeps everything, and that a yes removes the object,
 * its file and the references other assets held to it.
 */
#include "Host/Assets/Assets.h"
#include "Host/Core/Log.h"
#include "SampleAssets.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using namespace host::assets;

class AssetToolsTest : public testing::Test {
protected:
    // Loading the still-empty Content folder first gives the registry a folder to save into, and
    // saving here leaves no dirty packages for the tests to start from.
    void SetUp() override {
        ASSERT_TRUE(registry.load_all(project / "Content"));
        test::add_all(registry, samples);
        ASSERT_TRUE(registry.save_dirty_packages().failed.empty());
    }

    test::TempDir project;
    AssetRegistry registry;
    // Built from registry, so registry must stay declared before it.
    AssetTools tools{registry};
    test::SampleAssets samples = test::make_sample_assets();
};

TEST_F(AssetToolsTest, UniqueNamesSkipEveryNameTakenInTheFolder) {
    EXPECT_EQ(tools.unique_asset_name("/Game/Samples", "Fresh"), "Fresh");
    // The sample skeletal mesh already occupies "Sample" in this folder, so the first suffix is
    // tried.
    EXPECT_EQ(tools.unique_asset_name("/Game/Samples", "Sample"), "Sample_1");
    // A trailing slash is accepted, and the name is free in another folder.
    EXPECT_EQ(tools.unique_asset_name("/Game/Elsewhere/", "Sample"), "Sample");
    ASSERT_NE(tools.duplicate_asset(*samples.mesh, "/Game/Samples", "Sample_1"), nullptr);
    // With Sample and Sample_1 both taken, the counter moves on to 2 rather than reusing the first
    // suffix.
    EXPECT_EQ(tools.unique_asset_name("/Game/Samples/", "Sample"), "Sample_2");
}

TEST_F(AssetToolsTest, DuplicatesAreIndependentDirtyCopiesWithTheMetadata) {
    // Metadata is set on the original's package before copying, so the copy's package can be
    // checked for it.
    registry.package_metadata(samples.mesh->package_name()).set_value(*samples.mesh, "HalvernCharacter", "extras");
    auto copy = std::dynamic_pointer_cast<SkeletalMesh>(tools.duplicate_asset(*samples.mesh, "/Game/Copies/", "Hero"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->object_path(), "/Game/Copies/Hero.Hero");
    EXPECT_EQ(registry.find("/Game/Copies/Hero.Hero"), copy);
    // References are shared with the original, not copied: the copy points at the same skeleton
    // object.
    EXPECT_EQ(copy->skeleton, samples.skeleton);
    EXPECT_EQ(registry.find_package_metadata("/Game/Copies/Hero")->find_value(*copy, "HalvernCharacter"), "extras");
    // SetUp left nothing dirty, so only the new copy's package is listed.
    EXPECT_EQ(registry.dirty_packages(), std::vector<std::string>{"/Game/Copies/Hero"});
    // Clearing the copy's sections while the original keeps its one section shows the mesh data
    // was copied.
    copy->mesh.sections.clear();
    EXPECT_EQ(samples.mesh->mesh.sections.size(), 1u);

    host::LogCapture log;
    EXPECT_EQ(tools.duplicate_asset(*samples.mesh, "/Game/Copies", "Hero"), nullptr) << "taken";
    EXPECT_EQ(tools.duplicate_asset(*samples.mesh, "/Engine", "Hero"), nullptr) << "not under /Game";
    // Each refused duplicate logs exactly one line under the LogAssetTools category.
    EXPECT_EQ(log.texts("LogAssetTools").size(), 2u);
}

TEST_F(AssetToolsTest, DeletingAsksFirstAndTheAnswerNoKeepsEverything) {
    std::vector<std::string> asked;
    // The callback gets the paths about to be deleted and returns whether to go ahead.
    tools.set_delete_confirmation([&](const std::vector<std::string>& paths) {
        asked = paths;
        return false;
    });
    // The count returned is of assets actually deleted.
    EXPECT_EQ(tools.delete_assets({"/Game/Samples/SM_Prop.SM_Prop", "/Game/Nowhere/X.X"}), 0);
    EXPECT_EQ(asked, std::vector<std::string>{"/Game/Samples/SM_Prop.SM_Prop"}) << "only what exists is asked about";
    EXPECT_NE(registry.find("/Game/Samples/SM_Prop.SM_Prop"), nullptr);
    EXPECT_TRUE(std::filesystem::exists(project / "Content/Samples/SM_Prop.hasset"));
}

TEST_F(AssetToolsTest, DeletingRemovesTheAssetItsFileAndEveryReference) {
    int asked = 0;
    // Always answers yes while counting how often it is asked.
    tools.set_delete_confirmation([&](const std::vector<std::string>&) { return ++asked > 0; });
    std::weak_ptr<SkeletalMesh> mesh = samples.mesh;
    std::weak_ptr<StaticMesh> prop = samples.prop;
    // Dropping the test's own strong references lets expired() show whether the registry and other
    // assets let go of the objects.
    samples = {};

    EXPECT_EQ(tools.delete_assets({"/Game/Samples/Sample.Sample", "/Game/Samples/SM_Prop.SM_Prop"}), 2);
    EXPECT_EQ(asked, 1) << "one question for the whole selection";
    EXPECT_TRUE(mesh.expired());
    EXPECT_TRUE(prop.expired());
    EXPECT_FALSE(std::filesystem::exists(project / "Content/Samples/Sample.hasset"));
    EXPECT_FALSE(std::filesystem::exists(project / "Content/Samples/SM_Prop.hasset"));
    auto anim = registry.find_as<AnimSequence>("/Game/Samples/Sample_Wave.Sample_Wave");
    // The animation's weak preview-mesh reference to the deleted mesh has lapsed.
    EXPECT_TRUE(anim->preview_mesh.expired());
    EXPECT_EQ(tools.delete_assets({"/Game/Samples/Sample.Sample"}), 0);
    EXPECT_EQ(asked, 1) << "nothing to delete, nothing to ask";

    AssetRegistry reopened;
    ASSERT_TRUE(reopened.load_all(project / "Content"));
    // Four of the six sample packages are left on disk.
    EXPECT_EQ(reopened.all_assets().size(), 4u);
}

TEST_F(AssetToolsTest, WithoutAConfirmationDeletionGoesAhead) {
    EXPECT_EQ(tools.delete_assets({"/Game/Samples/T_Skin.T_Skin"}), 1);
    // Deleting the texture cleared the material's reference to it.
    EXPECT_EQ(samples.material->base_color_texture, nullptr);
}

}  // namespace
