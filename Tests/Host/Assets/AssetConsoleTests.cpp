#include "Host/Assets/Assets.h"
#include "Host/Editor/Editor.h"
#include "SampleAssets.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace host::assets;

class AssetConsoleTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(editor.open_project(error)) << error;
        test::add_all(asset_registry(), samples);
    }

    std::string run(const std::string& line) {
        std::ostringstream out;
        EXPECT_TRUE(host::console().execute(line, out)) << line;
        return out.str();
    }

    test::TempDir project;
    host::Editor editor{{.project_dir = project.path(), .echo_log = false}};
    test::SampleAssets samples = test::make_sample_assets();
};

TEST_F(AssetConsoleTest, AssetShowsASkeletalMeshWithItsSkeletonBoundsAndMetadata) {
    asset_registry()
        .package_metadata(samples.mesh->package_name())
        .set_value(*samples.mesh, "HalvernCharacter", "{\"a\":1}");
    EXPECT_EQ(run("asset /Game/Samples/Sample.Sample"),
              "/Game/Samples/Sample.Sample\n"
              "  Class: /Script/Engine.SkeletalMesh\n"
              "  Skeleton: /Game/Samples/SK_Sample.SK_Sample\n"
              "  Sections: 1, vertices: 3, triangles: 1\n"
              "  Material slot Skin: /Game/Samples/M_Skin.M_Skin\n"
              "  Bounds: 10 x 20 x 31 cm\n"
              "  Metadata HalvernCharacter: {\"a\":1}\n"
              "  (unsaved changes)\n");
}

TEST_F(AssetConsoleTest, AssetShowsEachClassesCounts) {
    EXPECT_NE(run("asset /Game/Samples/SK_Sample.SK_Sample").find("  Bones: 2\n"), std::string::npos);
    EXPECT_NE(run("asset /Game/Samples/Sample_Wave.Sample_Wave")
                  .find("  Frames: 2 at 30/1 fps, tracks: 1\n  Root motion: on, root lock: 2\n"),
              std::string::npos);
    EXPECT_NE(run("asset /Game/Samples/T_Skin.T_Skin").find("  Size: 2 x 1, format: image/png, bytes: 7\n"),
              std::string::npos);
    EXPECT_EQ(run("asset /Game/Samples/Missing.Missing"), "No asset at /Game/Samples/Missing.Missing\n");
    EXPECT_EQ(run("asset"), "Usage: asset <object path>\n");
}

TEST_F(AssetConsoleTest, SaveWritesTheDirtyPackagesAndSaysWhich) {
    asset_registry().save_dirty_packages();
    samples.prop->mesh.sections.clear();
    asset_registry().mark_package_dirty(*samples.prop);
    EXPECT_EQ(run("save"), "Saved /Game/Samples/SM_Prop\n");
    EXPECT_TRUE(std::filesystem::exists(project / "Content/Samples/SM_Prop.hasset"));
    EXPECT_EQ(run("save"), "Nothing to save\n");
}

}  // namespace
