/*
 * Tests the package files an AssetRegistry writes and reads: every sample asset class survives a
 * save and a load into a fresh registry, and only dirty packages are written, with the saved and
 * failed ones reported. It also checks that package paths match in any letter case, that a path
 * cannot reach outside the content folder, and that a malformed file is skipped on load with a
 * warning naming the file and the reason. Most tests load an empty Content folder in a temporary
 * project, add the samples, save, then load the folder into a second registry to compare. The
 * refusals namespace checks that values the reader would reject are never written and leave the
 * package dirty, and that an unreadable file is overwritten only when the replace confirmation
 * returns true.
 */
#include "Host/Assets/Assets.h"
#include "Host/Assets/PackageFormat.h"
#include "Host/Core/Files.h"
#include "Host/Core/Log.h"
#include "SampleAssets.h"
#include "Support/CaseNames.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

using namespace host::assets;

// Compares every per-vertex array and the material slot section by section; the size ASSERT
// returns from this helper before any out-of-range index.
void expect_same_sections(const std::vector<MeshSection>& a, const std::vector<MeshSection>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].positions, b[i].positions);
        EXPECT_EQ(a[i].normals, b[i].normals);
        EXPECT_EQ(a[i].uvs, b[i].uvs);
        EXPECT_EQ(a[i].skin, b[i].skin);
        EXPECT_EQ(a[i].indices, b[i].indices);
        EXPECT_EQ(a[i].material_index, b[i].material_index);
    }
}

TEST(PackageFiles, EveryAssetSurvivesASaveAndALoadIntoAFreshRegistry) {
    test::TempDir project;
    const auto content = project / "Content";
    // The originals stay alive here so the loaded copies can be compared against them.
    const auto s = test::make_sample_assets();
    {
        AssetRegistry registry;
        ASSERT_TRUE(registry.load_all(content));
        test::add_all(registry, s);
        // A value with quotes and a newline checks that metadata text is escaped and read back
        // exactly.
        registry.package_metadata(s.mesh->package_name()).set_value(*s.mesh, "HalvernCharacter", "{\"id\": \"c-1\"}\n");
        const auto report = registry.save_dirty_packages();
        // Six sample assets, each in its own package.
        EXPECT_EQ(report.saved.size(), 6u);
        EXPECT_TRUE(report.failed.empty());
        EXPECT_TRUE(registry.dirty_packages().empty());
    }
    // Each package becomes one .hasset file named after the last segment of its package path.
    EXPECT_EQ(test::file_names_in(content / "Samples"),
              (std::vector<std::string>{"M_Skin.hasset", "SK_Sample.hasset", "SM_Prop.hasset", "Sample.hasset",
                                        "Sample_Wave.hasset", "T_Skin.hasset"}));

    AssetRegistry loaded;
    host::LogCapture log;
    ASSERT_TRUE(loaded.load_all(content));
    // The message is streamed only when the expectation fails, so front() is reached only when
    // there is at least one line.
    EXPECT_TRUE(log.lines().empty()) << log.lines().front().formatted();
    // Loading does not mark anything dirty.
    EXPECT_TRUE(loaded.dirty_packages().empty());

    auto texture = loaded.find_as<Texture>("/Game/Samples/T_Skin.T_Skin");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->encoded, s.texture->encoded);
    EXPECT_EQ(texture->format, "image/png");
    EXPECT_EQ(texture->width, 2);

    auto material = loaded.find_as<Material>("/Game/Samples/M_Skin.M_Skin");
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->base_color_factor, s.material->base_color_factor);
    EXPECT_EQ(material->base_color_texture, texture) << "references resolve to the loaded objects";

    auto skeleton = loaded.find_as<Skeleton>("/Game/Samples/SK_Sample.SK_Sample");
    ASSERT_NE(skeleton, nullptr);
    ASSERT_EQ(skeleton->bones.size(), 2u);
    EXPECT_EQ(skeleton->bones[1].name, "spine");
    // A parent is stored as an index into the bones list, here the root at 0.
    EXPECT_EQ(skeleton->bones[1].parent, 0);
    EXPECT_EQ(skeleton->bones[1].reference_pose, s.skeleton->bones[1].reference_pose);

    auto mesh = loaded.find_as<SkeletalMesh>("/Game/Samples/Sample.Sample");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->skeleton, skeleton);
    expect_same_sections(mesh->mesh.sections, s.mesh->mesh.sections);
    ASSERT_EQ(mesh->mesh.materials.size(), 1u);
    EXPECT_EQ(mesh->mesh.materials[0].name, "Skin");
    EXPECT_EQ(mesh->mesh.materials[0].material, material);
    EXPECT_EQ(mesh->imported_bounds, s.mesh->imported_bounds);
    // Metadata is keyed by object as well as package, and the escaped text comes back unchanged.
    EXPECT_EQ(loaded.find_package_metadata(mesh->package_name())->find_value(*mesh, "HalvernCharacter"),
              "{\"id\": \"c-1\"}\n");

    auto prop = loaded.find_as<StaticMesh>("/Game/Samples/SM_Prop.SM_Prop");
    ASSERT_NE(prop, nullptr);
    expect_same_sections(prop->mesh.sections, s.prop->mesh.sections);
    EXPECT_EQ(prop->bounds, s.prop->bounds);

    auto anim = loaded.find_as<AnimSequence>("/Game/Samples/Sample_Wave.Sample_Wave");
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->skeleton, skeleton);
    // The preview mesh is held weakly, so it is locked before comparing.
    EXPECT_EQ(anim->preview_mesh.lock(), mesh);
    EXPECT_EQ(anim->data.frame_rate, (FrameRate{30, 1}));
    EXPECT_EQ(anim->data.number_of_frames, 2);
    ASSERT_EQ(anim->data.bone_tracks.size(), 1u);
    EXPECT_EQ(anim->data.bone_tracks[0].bone_name, "spine");
    EXPECT_EQ(anim->data.bone_tracks[0].positions, s.anim->data.bone_tracks[0].positions);
    EXPECT_EQ(anim->data.bone_tracks[0].rotations, s.anim->data.bone_tracks[0].rotations);
    EXPECT_EQ(anim->data.bone_tracks[0].scales, s.anim->data.bone_tracks[0].scales);
    EXPECT_TRUE(anim->enable_root_motion);
    // Root motion settings round-trip, including the enum value.
    EXPECT_EQ(anim->root_motion_root_lock, RootMotionRootLock::Zero);
}

TEST(PackageFiles, SavesOnlyDirtyPackagesAndReportsThem) {
    test::TempDir project;
    AssetRegistry registry;
    ASSERT_TRUE(registry.load_all(project / "Content"));
    auto s = test::make_sample_assets();
    test::add_all(registry, s);
    registry.save_dirty_packages();
    const auto skeleton_file = project / "Content/Samples/SK_Sample.hasset";
    // The write time of a package that stays clean shows later whether it was rewritten.
    const auto written = std::filesystem::last_write_time(skeleton_file);

    s.mesh->mesh.sections.clear();
    registry.mark_package_dirty(*s.mesh);
    // A dirty path with no asset is listed but ends up neither saved nor failed.
    registry.mark_package_dirty("/Game/Samples/NeverMade");  // nothing there to save
    // The list is expected in alphabetical order, not in the order the packages were marked.
    EXPECT_EQ(registry.dirty_packages(), (std::vector<std::string>{"/Game/Samples/NeverMade", "/Game/Samples/Sample"}));
    const auto report = registry.save_dirty_packages();
    EXPECT_EQ(report.saved, std::vector<std::string>{"/Game/Samples/Sample"});
    EXPECT_TRUE(report.failed.empty());
    // The asset-less path is cleared from the dirty list along with the saved one.
    EXPECT_TRUE(registry.dirty_packages().empty());
    EXPECT_EQ(std::filesystem::last_write_time(skeleton_file), written);

    AssetRegistry loaded;
    ASSERT_TRUE(loaded.load_all(project / "Content"));
    // Empty sections round-trip as an empty list.
    EXPECT_TRUE(loaded.find_as<SkeletalMesh>("/Game/Samples/Sample.Sample")->mesh.sections.empty());
}

// Every package file under content, relative to it.
std::vector<std::string> package_files_under(const std::filesystem::path& content) {
    // Paths are relative to content and use forward slashes through generic_string, then sorted so
    // comparisons do not depend on directory order.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(content)) {
        if (entry.is_regular_file()) files.push_back(std::filesystem::relative(entry.path(), content).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(PackageFiles, PathsInAnotherCaseNameTheAssetAsFirstMadeAndItsOneFile) {
    test::TempDir project;
    AssetRegistry registry;
    ASSERT_TRUE(registry.load_all(project / "Content"));
    auto first = std::make_shared<Skeleton>("/Game/Chars/SK_Hero", "SK_Hero");
    ASSERT_EQ(registry.add(first), first);
    registry.package_metadata("/Game/Chars/SK_Hero").set_value(*first, "Note", "kept");
    registry.mark_package_dirty(*first);
    ASSERT_EQ(registry.save_dirty_packages().saved, std::vector<std::string>{"/Game/Chars/SK_Hero"});

    // Three spellings that differ from the first only in letter case, one of them in the folder
    // part alone.
    for (const std::string package : {"/game/chars/sk_hero", "/GAME/CHARS/SK_HERO", "/Game/chars/SK_Hero"}) {
        SCOPED_TRACE(package);
        // The object name is the last segment of the package path, so the object path is built as
        // package plus "." plus that name.
        const std::string name = package.substr(package.rfind('/') + 1);
        EXPECT_EQ(registry.find(package + "." + name), first);
        EXPECT_TRUE(registry.has_package(package));
        ASSERT_NE(registry.find_package_metadata(package), nullptr);
        EXPECT_EQ(registry.package_metadata(package).find_value(*first, "Note"), "kept");

        auto again = std::make_shared<Skeleton>(package, name);
        again->bones = {{"root", -1, {}}};
        // Adding under another spelling returns the first object with the new contents copied into
        // it, so existing pointers see the change.
        EXPECT_EQ(registry.add(again), first);  // replaced in place
        EXPECT_EQ(first->bones.size(), 1u);
        registry.mark_package_dirty(package);
        EXPECT_TRUE(registry.is_package_dirty("/Game/Chars/SK_Hero"));
        // The dirty list and save report use the first spelling, whatever spelling was passed in.
        EXPECT_EQ(registry.dirty_packages(), std::vector<std::string>{"/Game/Chars/SK_Hero"});
        EXPECT_EQ(registry.save_dirty_packages().saved, std::vector<std::string>{"/Game/Chars/SK_Hero"});
    }
    EXPECT_EQ(first->object_path(), "/Game/Chars/SK_Hero.SK_Hero");
    EXPECT_EQ(registry.all_assets().size(), 1u);
    // Saves under three other spellings still wrote only the one file, named as first made.
    EXPECT_EQ(package_files_under(project / "Content"), std::vector<std::string>{"Chars/SK_Hero.hasset"});

    // Removal also matches the object-name part in any case, and takes the package's metadata with
    // it.
    EXPECT_TRUE(registry.remove("/game/chars/sk_hero.SK_HERO"));
    EXPECT_EQ(registry.find("/Game/Chars/SK_Hero.SK_Hero"), nullptr);
    EXPECT_EQ(registry.find_package_metadata("/Game/Chars/SK_Hero"), nullptr);
}

// With no load_all the registry has no content folder, so every save fails and each package stays
// dirty.
TEST(PackageFiles, WithoutAContentFolderNothingSavesAndEverythingStaysDirty) {
    AssetRegistry registry;
    auto s = test::make_sample_assets();
    test::add_all(registry, s);
    host::LogCapture log;
    const auto report = registry.save_dirty_packages();
    EXPECT_TRUE(report.saved.empty());
    EXPECT_EQ(report.failed.size(), 6u);
    EXPECT_EQ(registry.dirty_packages().size(), 6u);
    EXPECT_TRUE(log.contains("LogAssetRegistry: Error: Could not save /Game/Samples/Sample"));
}

// A package path using ".." to climb above /Game is refused and reported as failed.
TEST(PackageFiles, APackageOutsideGameIsNeverWrittenOutsideContent) {
    test::TempDir project;
    AssetRegistry registry;
    ASSERT_TRUE(registry.load_all(project / "Content"));
    registry.add(std::make_shared<Skeleton>("/Game/../../Escape", "Escape"));
    registry.mark_package_dirty("/Game/../../Escape");
    host::LogCapture log;
    EXPECT_EQ(registry.save_dirty_packages().failed, std::vector<std::string>{"/Game/../../Escape"});
    // Where the file would land if the path were followed literally.
    EXPECT_FALSE(std::filesystem::exists(project.path().parent_path() / "Escape.hasset"));
    // Not even the Content folder is created by the refused save.
    EXPECT_FALSE(std::filesystem::exists(project / "Content"));
}

// A valid package's JSON with one part broken.
struct BrokenPackage {
    const char* what;
    const char* file;  // under Content/Samples
    std::function<void(host::Json&)> break_it;
    const char* reason;  // what the warning gives after the file's name
};

// Runs the same load-and-check body once per BrokenPackage value.
class BrokenPackages : public testing::TestWithParam<BrokenPackage> {};

// Each run saves all six samples, spoils one file's JSON, writes it back and loads the folder into
// a fresh registry.
TEST_P(BrokenPackages, AreSkippedWithAWarningWhileTheOthersLoad) {
    test::TempDir project;
    const auto content = project / "Content";
    {
        AssetRegistry registry;
        ASSERT_TRUE(registry.load_all(content));
        test::add_all(registry, test::make_sample_assets());
        ASSERT_TRUE(registry.save_dirty_packages().failed.empty());
    }
    const auto file = content / "Samples" / GetParam().file;
    std::string text;
    ASSERT_TRUE(host::read_text_file(file, text));
    auto json = host::parse_json(text);
    ASSERT_TRUE(json);
    GetParam().break_it(*json);
    ASSERT_TRUE(host::write_file_atomic(file, json->dump()));

    AssetRegistry loaded;
    host::LogCapture log;
    ASSERT_TRUE(loaded.load_all(content));
    // The package name follows from the file's stem, as package files are named after their last
    // segment.
    const auto package = "/Game/Samples/" + std::filesystem::path(GetParam().file).stem().string();
    EXPECT_FALSE(loaded.has_package(package)) << GetParam().what;
    // The other five packages still load.
    EXPECT_EQ(loaded.all_assets().size(), 5u) << GetParam().what;
    const auto warnings = log.texts("LogAssetRegistry");
    // The expected warning reads "Skipped unreadable package ", the file path, ": " and the case's
    // reason.
    const std::string expected = "Skipped unreadable package " + file.string() + ": " + GetParam().reason;
    // The warning is searched for among all registry messages, since a skipped package can also
    // leave others logging a missing reference.
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), expected), warnings.end())
        << GetParam().what << "\n"
        << testing::PrintToString(warnings);
}

// named_by builds each generated test's name from its description.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenPackages,
    testing::Values(BrokenPackage{"index past the vertices", "SM_Prop.hasset",
                                  [](host::Json& j) {
                                      // Index 3 points past the last vertex of the section.
                                      j["Sections"][0]["Indices"] = {0, 1, 3};
                                  },
                                  "a section's index is past its vertices"},
                    BrokenPackage{"normals of another length", "SM_Prop.hasset",
                                  [](host::Json& j) {
                                      j["Sections"][0]["Normals"] = {0, 0, 1};
                                  },
                                  "a section's vertex arrays differ in length"},
                    BrokenPackage{"material slot out of range", "SM_Prop.hasset",
                                  [](host::Json& j) { j["Sections"][0]["MaterialIndex"] = 1; },
                                  "MaterialIndex is out of range"},
                    BrokenPackage{"a non-number position", "SM_Prop.hasset",
                                  [](host::Json& j) { j["Sections"][0]["Positions"][4] = "x"; },
                                  "Positions holds something other than a finite number"},
                    BrokenPackage{"skin bone past the skeleton", "Sample.hasset",
                                  [](host::Json& j) { j["Sections"][0]["SkinBones"][4] = 2; },
                                  "a skin weight names a bone the skeleton does not have"},
                    BrokenPackage{"skin for some vertices only", "Sample.hasset",
                                  [](host::Json& j) {
                                      // Skin data given for only some vertices counts as a length
                                      // mismatch, like other per-vertex arrays.
                                      j["Sections"][0]["SkinBones"] = {0, 0, 0, 0};
                                  },
                                  "a section's vertex arrays differ in length"},
                    BrokenPackage{"a track short of keys", "Sample_Wave.hasset",
                                  [](host::Json& j) {
                                      j["BoneTracks"][0]["Scales"] = {1, 1, 1};
                                  },
                                  "bone track spine does not hold one key per frame"},
                    BrokenPackage{"a zero frame rate", "Sample_Wave.hasset",
                                  [](host::Json& j) {
                                      // A zero in the second number makes the rate invalid.
                                      j["FrameRate"] = {30, 0};
                                  },
                                  "FrameRate is not two positive whole numbers"},
                    BrokenPackage{"an unknown root lock", "Sample_Wave.hasset",
                                  [](host::Json& j) { j["RootMotionRootLock"] = 7; },
                                  "RootMotionRootLock is out of range"},
                    BrokenPackage{"a bone whose parent comes later", "SK_Sample.hasset",
                                  [](host::Json& j) { j["Bones"][0]["Parent"] = 1; }, "Parent is out of range"},
                    BrokenPackage{"a bone without a name", "SK_Sample.hasset",
                                  [](host::Json& j) { j["Bones"][1].erase("Name"); }, "a bone has no name"},
                    BrokenPackage{"texture data that is not base64", "T_Skin.hasset",
                                  [](host::Json& j) { j["Data"] = "a*=="; }, "Data is not base64"},
                    BrokenPackage{"an unknown class", "M_Skin.hasset",
                                  [](host::Json& j) { j["Class"] = "/Script/Engine.Blueprint"; },
                                  "the class \"/Script/Engine.Blueprint\" is not one the host knows"},
                    BrokenPackage{"metadata that is not text", "M_Skin.hasset",
                                  [](host::Json& j) {
                                      // Metadata values must be strings; a number under object
                                      // M_Skin is refused.
                                      j["Metadata"] = {{"M_Skin", {{"k", 1}}}};
                                  },
                                  "metadata k is not a string"},
                    BrokenPackage{"no name", "M_Skin.hasset", [](host::Json& j) { j.erase("Name"); },
                                  "the package names no class or object"}),
    test::named_by(&BrokenPackage::what));

// A missing referenced package does not stop its dependents from loading.
TEST(PackageFiles, AReferenceToAMissingAssetLoadsAsNone) {
    test::TempDir project;
    const auto content = project / "Content";
    {
        AssetRegistry registry;
        ASSERT_TRUE(registry.load_all(content));
        test::add_all(registry, test::make_sample_assets());
        registry.save_dirty_packages();
    }
    // Deleting the skeleton's file leaves the mesh with a reference to nothing.
    std::filesystem::remove(content / "Samples/SK_Sample.hasset");
    AssetRegistry loaded;
    host::LogCapture log;
    ASSERT_TRUE(loaded.load_all(content));
    auto mesh = loaded.find_as<SkeletalMesh>("/Game/Samples/Sample.Sample");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->skeleton, nullptr);
    EXPECT_EQ(mesh->mesh.sections.front().skin, test::sample_section(true).skin)
        << "kept for when the skeleton is back";
    // Each unresolved reference is logged as a warning naming its object path.
    EXPECT_TRUE(log.contains("LogAssetRegistry: Warning: Missing referenced asset /Game/Samples/SK_Sample.SK_Sample"));
}

}  // namespace

namespace refusals {

// One way to spoil an animation in memory, with the reason the reader gives for such data.
struct UnreadableValue {
    const char* what;
    std::function<void(AnimSequence&)> spoil;
    const char* reason;  // the reader's
};

// The sample project saved once, so that each case has a file to keep.
class SavedSamples : public testing::Test {
protected:
    // Saved once up front, so every test starts with the six files on disk and nothing dirty.
    void SetUp() override {
        ASSERT_TRUE(registry.load_all(content));
        test::add_all(registry, samples);
        ASSERT_TRUE(registry.save_dirty_packages().failed.empty());
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a function returning void.
    std::string text_of(const std::filesystem::path& file) {
        std::string text;
        EXPECT_TRUE(host::read_text_file(file, text)) << file;
        return text;
    }

    // Declared before content, which is initialized from it.
    test::TempDir project;
    std::filesystem::path content = project / "Content";
    test::SampleAssets samples = test::make_sample_assets();
    AssetRegistry registry;
};

TEST_F(SavedSamples, AValueTheReaderRefusesIsNeverWrittenAndThePackageStaysDirty) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const UnreadableValue cases[] = {
        {"a NaN key", [nan](AnimSequence& a) { a.data.bone_tracks[0].positions[1].y = nan; },
         "Positions holds something other than a finite number"},
        {"an infinite scale", [](AnimSequence& a) { a.data.bone_tracks[0].scales[2].x = HUGE_VAL; },
         "Scales holds something other than a finite number"},
        {"a track one key short", [](AnimSequence& a) { a.data.number_of_frames = 3; },
         "bone track spine does not hold one key per frame"},
    };
    // The file's text before any case, compared after each refused save.
    const auto file = content / "Samples/Sample_Wave.hasset";
    const std::string before = text_of(file);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy of the valid data, restored after the case so the next one starts from a good,
        // saved state.
        const AnimationDataModel good = samples.anim->data;
        c.spoil(*samples.anim);
        registry.mark_package_dirty(*samples.anim);
        host::LogCapture log;
        const auto report = registry.save_dirty_packages();
        EXPECT_EQ(report.failed, std::vector<std::string>{"/Game/Samples/Sample_Wave"});
        EXPECT_TRUE(report.saved.empty());
        EXPECT_TRUE(registry.is_package_dirty("/Game/Samples/Sample_Wave"));
        // The error text is "Could not save ", the package, ": " and the same reason the reader
        // would give.
        EXPECT_TRUE(log.contains(std::string("LogAssetRegistry: Error: Could not save /Game/Samples/Sample_Wave: ") +
                                 c.reason))
            << testing::PrintToString(log.texts("LogAssetRegistry"));
        EXPECT_EQ(text_of(file), before);
        // Still six files, so the refused save left no temporary file behind.
        EXPECT_EQ(test::file_names_in(content / "Samples").size(), 6u) << "no temporary file left";

        samples.anim->data = good;
        // Restoring the data lets the save go through, which also clears the dirty flag for the
        // next case.
        EXPECT_EQ(registry.save_dirty_packages().saved, std::vector<std::string>{"/Game/Samples/Sample_Wave"});
    }
}

TEST_F(SavedSamples, AnUnreadablePackageIsReplacedOnlyOnTheUsersWord) {
    const auto file = content / "Samples/SM_Prop.hasset";
    // Sections holds a number, which the reader refuses.
    const std::string unreadable = "{\"Class\": \"/Script/Engine.StaticMesh\", \"Name\": \"SM_Prop\", \"Sections\": 7}";
    ASSERT_TRUE(host::write_file_atomic(file, unreadable));

    AssetRegistry reopened;
    std::vector<std::filesystem::path> asked;
    bool answer = false;
    // The callback gets the unreadable file's path; answer is captured by reference so the test
    // can change it between saves.
    reopened.set_replace_confirmation([&](const std::filesystem::path& unreadable_file) {
        asked.push_back(unreadable_file);
        return answer;
    });
    host::LogCapture log;
    // Loading still succeeds with the package skipped.
    ASSERT_TRUE(reopened.load_all(content));
    EXPECT_FALSE(reopened.has_package("/Game/Samples/SM_Prop"));
    const auto warnings = log.texts("LogAssetRegistry");
    const std::string named = "Skipped unreadable package " + file.string() + ": ";
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(),
                            [&](const std::string& line) { return line.starts_with(named); }))
        << testing::PrintToString(warnings);
    EXPECT_EQ(text_of(file), unreadable) << "left on disk as it was";

    auto prop = std::make_shared<StaticMesh>("/Game/Samples/SM_Prop", "SM_Prop");
    prop->mesh = samples.prop->mesh;
    prop->mesh.materials = {{"Skin", nullptr}};
    prop->bounds = samples.prop->bounds;
    ASSERT_TRUE(reopened.add(prop));
    reopened.mark_package_dirty(*prop);
    auto report = reopened.save_dirty_packages();
    // Answering no makes the save fail, keeps the file as it was and leaves the package dirty.
    EXPECT_EQ(report.failed, std::vector<std::string>{"/Game/Samples/SM_Prop"});
    EXPECT_EQ(asked, std::vector<std::filesystem::path>{file});
    EXPECT_EQ(text_of(file), unreadable);
    EXPECT_TRUE(reopened.is_package_dirty("/Game/Samples/SM_Prop"));
    EXPECT_TRUE(log.contains("LogAssetRegistry: Error: Could not save /Game/Samples/SM_Prop: the unreadable package " +
                             file.string() + " was kept"));

    answer = true;
    // Answering yes lets the new package overwrite the unreadable file.
    report = reopened.save_dirty_packages();
    EXPECT_EQ(report.saved, std::vector<std::string>{"/Game/Samples/SM_Prop"});
    EXPECT_EQ(asked.size(), 2u);
    AssetRegistry again;
    ASSERT_TRUE(again.load_all(content));
    EXPECT_TRUE(again.has_package("/Game/Samples/SM_Prop")) << "the new package reads back";

    // Once the file holds a readable package, further saves write it without asking.
    reopened.mark_package_dirty(*prop);
    EXPECT_EQ(reopened.save_dirty_packages().saved, std::vector<std::string>{"/Game/Samples/SM_Prop"});
    EXPECT_EQ(asked.size(), 2u) << "once replaced, the package is the user's new one";
}

// With no replace confirmation set, an unreadable file is never overwritten.
TEST_F(SavedSamples, WithoutAConfirmationAnUnreadablePackageIsKept) {
    const auto file = content / "Samples/SM_Prop.hasset";
    ASSERT_TRUE(host::write_file_atomic(file, std::string_view("not json")));
    AssetRegistry reopened;
    ASSERT_TRUE(reopened.load_all(content));
    ASSERT_TRUE(reopened.add(samples.prop));
    reopened.mark_package_dirty(*samples.prop);
    // The save is reported failed and the file keeps its text.
    EXPECT_EQ(reopened.save_dirty_packages().failed, std::vector<std::string>{"/Game/Samples/SM_Prop"});
    EXPECT_EQ(text_of(file), "not json");
}

}  // namespace refusals
