/*
 * Tests the asset, save, confirm and delete console commands against an editor opened on a fresh
 * temporary project. SetUp opens the project and then registers the sample assets. Each test
 * compares the exact text that console_output returns for a command. The delete tests put an asker
 * on editor.dialogs so they can see whether a dialog reached it, and how a preset answer from
 * confirm takes its place for one dialog only.
 */
#include "Host/Assets/Assets.h"
#include "Host/Editor/Editor.h"
#include "SampleAssets.h"
#include "Support/ConsoleOutput.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace host::assets;

class AssetConsoleTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // If the project fails to open, the ASSERT stops the test before any samples are added.
        ASSERT_TRUE(editor.open_project(error)) << error;
        test::add_all(asset_registry(), samples);
    }

    test::TempDir project;
    // project is declared before editor, and members are built in declaration order, so its path
    // exists when the editor is constructed.
    host::Editor editor{{.project_dir = project.path(), .echo_log = false}};
    test::SampleAssets samples = test::make_sample_assets();
};

TEST_F(AssetConsoleTest, AssetShowsASkeletalMeshWithItsSkeletonBoundsAndMetadata) {
    asset_registry()
        .package_metadata(samples.mesh->package_name())
        .set_value(*samples.mesh, "HalvernCharacter", "{\"a\":1}");
    // Bounds are printed in centimetres. The listing ends with the unsaved marker because the
    // package has not been saved in this test.
    EXPECT_EQ(test::console_output("asset /Game/Samples/Sample.Sample"),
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
    // Only one line of each listing is checked, so other lines in the output may change freely.
    EXPECT_NE(test::console_output("asset /Game/Samples/SK_Sample.SK_Sample").find("  Bones: 2\n"), std::string::npos);
    EXPECT_NE(test::console_output("asset /Game/Samples/Sample_Wave.Sample_Wave")
                  .find("  Frames: 2 at 30/1 fps, tracks: 1\n  Root motion: on, root lock: 2\n"),
              std::string::npos);
    EXPECT_NE(
        test::console_output("asset /Game/Samples/T_Skin.T_Skin").find("  Size: 2 x 1, format: image/png, bytes: 7\n"),
        std::string::npos);
    EXPECT_EQ(test::console_output("asset /Game/Samples/Missing.Missing"),
              "No asset at /Game/Samples/Missing.Missing\n");
    EXPECT_EQ(test::console_output("asset"), "Usage: asset <object path>\n");
}

TEST_F(AssetConsoleTest, SaveWritesTheDirtyPackagesAndSaysWhich) {
    // Saves everything that is already dirty first, so the save command below writes only the
    // prop's package.
    asset_registry().save_dirty_packages();
    samples.prop->mesh.sections.clear();
    asset_registry().mark_package_dirty(*samples.prop);
    EXPECT_EQ(test::console_output("save"), "Saved /Game/Samples/SM_Prop\n");
    // The saved file mirrors the package path under Content, with the .hasset extension.
    EXPECT_TRUE(std::filesystem::exists(project / "Content/Samples/SM_Prop.hasset"));
    // With nothing dirty left, a second save reports that there is nothing to save.
    EXPECT_EQ(test::console_output("save"), "Nothing to save\n");
}

}  // namespace

namespace {

TEST_F(AssetConsoleTest, DeleteAsksTheDialogWhichTheConfirmCommandAnswersOnce) {
    const std::string prop = samples.prop->object_path();
    const std::string mesh = samples.mesh->object_path();
    std::vector<std::string> asked;
    // Records each question that reaches the asker and always answers No.
    editor.dialogs.set_asker([&](const std::string& question, host::ui::Choices choices) {
        asked.push_back(question);
        EXPECT_EQ(choices, host::ui::Choices::YesNo);
        return host::ui::Answer::No;
    });

    EXPECT_EQ(test::console_output("confirm yes"), "The next dialog will be answered yes.\n");
    // The path that does not exist is neither counted nor listed, so the question and the result
    // both cover one asset.
    EXPECT_EQ(test::console_output("delete " + prop + " /Game/Nowhere/X.X"), "Deleted 1 asset\n");
    EXPECT_EQ(editor.dialogs.last_question(), "Delete 1 asset?\n  " + prop);
    // The preset answered the dialog, so the asker was never called.
    EXPECT_TRUE(asked.empty()) << "the preset answer stood in for the user";
    EXPECT_EQ(asset_registry().find(prop), nullptr);

    // The preset was used up by the first delete. This dialog goes to the asker, whose No keeps
    // the mesh.
    EXPECT_EQ(test::console_output("delete " + mesh), "Deleted 0 assets\n") << "without a preset the asker answers: no";
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_NE(asset_registry().find(mesh), nullptr);

    EXPECT_EQ(test::console_output("confirm no"), "The next dialog will be answered no.\n");
    EXPECT_EQ(test::console_output("delete " + mesh), "Deleted 0 assets\n");
    // Presets of no and cancel also answer for the user, so the asker's count stays at 1.
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(test::console_output("confirm cancel"), "The next dialog will be answered cancel.\n");
    EXPECT_EQ(test::console_output("delete " + mesh), "Deleted 0 assets\n") << "a cancelled deletion deletes nothing";
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(test::console_output("confirm maybe"), "Usage: confirm yes|no|cancel\n");
    EXPECT_EQ(test::console_output("delete"), "Usage: delete <object path>...\n");
}

// The default is to delete when there is neither a preset answer nor an asker.
TEST_F(AssetConsoleTest, WithoutAPresetOrAnAskerTheDialogsDefaultDeletes) {
    const std::string prop = samples.prop->object_path();
    EXPECT_EQ(test::console_output("delete " + prop), "Deleted 1 asset\n");
    EXPECT_EQ(asset_registry().find(prop), nullptr);
}

}  // namespace
