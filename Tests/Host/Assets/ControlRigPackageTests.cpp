// A Control Rig's package file: its controls and preview mesh survive a save
// and a load; a package with broken controls is skipped.
#include "Support/TempDir.h"

#include "Host/Assets/Assets.h"
#include "Host/Core/Files.h"
#include "Host/Core/Log.h"
#include "Host/Json/Json.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace host::assets;

// Saves a mesh and a rig with two controls into content.
void save_rig(const std::filesystem::path& content) {
    // Loading the not-yet-created Content folder gives this registry the folder its saves go to.
    AssetRegistry registry;
    ASSERT_TRUE(registry.load_all(content));
    auto mesh = std::make_shared<SkeletalMesh>("/Game/Rigs/SKM_Hero", "SKM_Hero");
    registry.add(mesh);
    auto rig = std::make_shared<ControlRigBlueprint>("/Game/Rigs/CR_Hero", "CR_Hero");
    // The preview mesh is a weak reference, so the rig does not keep the mesh alive.
    rig->preview_mesh = mesh;
    ASSERT_TRUE(rig->add_control({"root_ctrl", "", "Circle"}));
    // spine_ctrl names root_ctrl as parent, which was added before it.
    ASSERT_TRUE(rig->add_control({"spine_ctrl", "root_ctrl", "Square"}));
    registry.add(rig);
    registry.mark_package_dirty("/Game/Rigs/SKM_Hero");
    registry.mark_package_dirty("/Game/Rigs/CR_Hero");
    ASSERT_TRUE(registry.save_dirty_packages().failed.empty());
}

TEST(ControlRigPackage, ControlsAndPreviewMeshSurviveASaveAndALoad) {
    test::TempDir project;
    save_rig(project / "Content");
    AssetRegistry loaded;
    host::LogCapture log;
    ASSERT_TRUE(loaded.load_all(project / "Content"));
    // A clean package loads without any log line.
    EXPECT_TRUE(log.lines().empty());
    auto rig = loaded.find_as<ControlRigBlueprint>("/Game/Rigs/CR_Hero.CR_Hero");
    ASSERT_NE(rig, nullptr);
    // The saved reference resolves to the mesh object loaded from its own package.
    EXPECT_EQ(rig->preview_mesh.lock(), loaded.find("/Game/Rigs/SKM_Hero.SKM_Hero"));
    ASSERT_EQ(rig->controls.size(), 2u);
    EXPECT_EQ(rig->controls[1].name, "spine_ctrl");
    EXPECT_EQ(rig->controls[1].parent, "root_ctrl");
    EXPECT_EQ(rig->controls[1].shape, "Square");
}

// One way to spoil the saved rig's JSON, with a description for the trace.
struct BrokenRig {
    const char* what;
    std::function<void(host::Json&)> break_it;
};

TEST(ControlRigPackage, BrokenControlsSkipThePackage) {
    // Each case breaks one rule: controls must be a list of objects with unique names and text
    // shapes, and a parent must appear earlier in the list than its child.
    const BrokenRig cases[] = {
        {"controls that are no list", [](host::Json& j) { j["Controls"] = "root_ctrl"; }},
        {"a control that is no object", [](host::Json& j) { j["Controls"][0] = 3; }},
        {"a control named twice", [](host::Json& j) { j["Controls"][1]["Name"] = "root_ctrl"; }},
        {"a parent that comes later", [](host::Json& j) { j["Controls"][0]["Parent"] = "spine_ctrl"; }},
        {"a shape that is no text", [](host::Json& j) { j["Controls"][0]["Shape"] = 1; }},
    };
    // Every case gets its own project, so a spoiled file from one case never reaches the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir project;
        save_rig(project / "Content");
        const auto file = project / "Content" / "Rigs" / "CR_Hero.hasset";
        std::string text;
        ASSERT_TRUE(host::read_text_file(file, text));
        auto json = host::parse_json(text);
        ASSERT_TRUE(json);
        c.break_it(*json);
        ASSERT_TRUE(host::write_file_atomic(file, json->dump()));
        AssetRegistry loaded;
        host::LogCapture log;
        ASSERT_TRUE(loaded.load_all(project / "Content"));
        // Only the rig's package is skipped, while the mesh package beside it still loads and
        // exactly one registry message is logged.
        EXPECT_FALSE(loaded.has_package("/Game/Rigs/CR_Hero"));
        EXPECT_TRUE(loaded.has_package("/Game/Rigs/SKM_Hero"));
        EXPECT_EQ(log.texts("LogAssetRegistry").size(), 1u);
    }
}

}  // namespace
