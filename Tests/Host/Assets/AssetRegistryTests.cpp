/*
 * Unit tests of AssetRegistry and its helper functions. Adding at a path that is already taken
 * keeps the registered object and replaces its contents, by moving them or copying them. Lookups
 * are checked by path, class, tag and folder, and removing an asset is checked to clear references
 * to it. Package metadata is kept across a replacement but dropped on deletion, clones are
 * independent of their source, bounds are checked with worked numbers, and the rules for package
 * names and their files are checked case by case.
 */
#include "Host/Assets/Assets.h"
#include "SampleAssets.h"
#include "Support/CaseNames.h"

#include <gtest/gtest.h>

namespace {

using namespace host::assets;

TEST(AssetRegistry, AddingAtATakenPathReplacesTheContentsInPlace) {
    AssetRegistry registry;
    auto first = std::make_shared<Skeleton>("/Game/Rigs/SK_Hero", "SK_Hero");
    first->bones = {{"root", -1, {}}};
    // When the path is free, add returns the very object it was given.
    ASSERT_EQ(registry.add(first), first);
    std::weak_ptr<Skeleton> watcher = first;

    auto second = std::make_shared<Skeleton>("/Game/Rigs/SK_Hero", "SK_Hero");
    second->bones = {{"root", -1, {}}, {"hips", 0, {{0, 0, 90}, {}, {1, 1, 1}}}};
    // second's contents are copied into first, and first stays the registered object.
    auto kept = registry.add(second);

    EXPECT_EQ(kept, first) << "the registered object keeps its identity";
    ASSERT_FALSE(watcher.expired());
    ASSERT_EQ(watcher.lock()->bones.size(), 2u);
    // The new bone's translation is seen through the old object, which shows the contents changed
    // in place.
    EXPECT_EQ(watcher.lock()->bones[1].reference_pose.translation, (host::Vector3{0, 0, 90}));
    EXPECT_EQ(registry.all_assets().size(), 1u);
    EXPECT_EQ(first->object_path(), "/Game/Rigs/SK_Hero.SK_Hero");
}

// A replacement only add holds gives its contents up; one the caller still
// holds keeps them. Either way the registered object keeps its own path.
TEST(AssetRegistry, AReplacementHandedOverIsMovedAndOneStillHeldIsCopied) {
    for (const bool still_held : {false, true}) {
        SCOPED_TRACE(still_held ? "still held" : "handed over");
        AssetRegistry registry;
        auto first = std::make_shared<Skeleton>("/Game/Rigs/SK_Hero", "SK_Hero");
        registry.add(first);
        // This path differs only in letter case, yet it still replaces first's contents.
        auto second = std::make_shared<Skeleton>("/Game/rigs/sk_hero", "sk_hero");
        second->bones = {{"root", -1, {}}, {"hips", 0, {}}};
        const std::weak_ptr<Skeleton> watcher = second;
        // When still_held is true, held keeps a second reference, so add cannot take the object's
        // contents from the caller.
        auto held = still_held ? second : nullptr;

        EXPECT_EQ(registry.add(std::move(second)), first);
        EXPECT_EQ(first->bones.size(), 2u);
        // The registered object keeps its own spelling of the path, not the replacement's.
        EXPECT_EQ(first->object_path(), "/Game/Rigs/SK_Hero.SK_Hero");
        if (still_held) {
            EXPECT_EQ(held->bones.size(), 2u) << "the caller's object is unchanged";
            EXPECT_EQ(held->object_path(), "/Game/rigs/sk_hero.sk_hero");
        } else {
            // With add holding the only reference, its contents were moved out and the object was
            // released.
            EXPECT_TRUE(watcher.expired()) << "the handed-over object is gone";
        }
    }
}

TEST(AssetRegistry, AnObjectOfAnotherClassCannotTakeAPath) {
    AssetRegistry registry;
    auto skeleton = std::make_shared<Skeleton>("/Game/A/Thing", "Thing");
    skeleton->bones = {{"root", -1, {}}};
    registry.add(skeleton);
    // A different class at a taken path is refused with nullptr, and the skeleton keeps its single
    // bone.
    EXPECT_EQ(registry.add(std::make_shared<StaticMesh>("/Game/A/Thing", "Thing")), nullptr);
    EXPECT_EQ(registry.find("/Game/A/Thing.Thing"), skeleton);
    EXPECT_EQ(skeleton->bones.size(), 1u);
}

TEST(AssetRegistry, FindsAssetsByClassAndBySkeletonTag) {
    AssetRegistry registry;
    auto s = test::make_sample_assets();
    test::add_all(registry, s);
    auto other = std::make_shared<Skeleton>("/Game/Other/SK_Other", "SK_Other");
    registry.add(other);

    const auto skeletons = registry.get_assets_by_class(Skeleton::kClassPath);
    ASSERT_EQ(skeletons.size(), 2u);
    // The sample skeleton comes first, then the one added later.
    EXPECT_EQ(skeletons[0].object_path(), "/Game/Samples/SK_Sample.SK_Sample");
    EXPECT_EQ(skeletons[1].object_path(), "/Game/Other/SK_Other.SK_Other");

    // The Skeleton tag holds the skeleton's object path. The mesh and the animation both carry it.
    const auto on_sample = registry.get_assets_by_tag("Skeleton", "/Game/Samples/SK_Sample.SK_Sample");
    ASSERT_EQ(on_sample.size(), 2u);
    EXPECT_EQ(on_sample[0].asset_class_path, SkeletalMesh::kClassPath);
    EXPECT_EQ(on_sample[1].asset_class_path, AnimSequence::kClassPath);
    ASSERT_NE(on_sample[0].find_tag("Skeleton"), nullptr);
    EXPECT_EQ(*on_sample[0].find_tag("Skeleton"), "/Game/Samples/SK_Sample.SK_Sample");
    EXPECT_TRUE(registry.get_assets_by_tag("Skeleton", "/Game/Other/SK_Other.SK_Other").empty());
    EXPECT_EQ(registry.find_as<SkeletalMesh>("/Game/Samples/Sample.Sample"), s.mesh);
    // find_as returns nullptr when the object at the path is of another class.
    EXPECT_EQ(registry.find_as<Skeleton>("/Game/Samples/Sample.Sample"), nullptr);
}

TEST(AssetRegistry, FindsAssetsOfAClassInAFolderOrUnderItRecursively) {
    AssetRegistry registry;
    for (const char* package :
         {"/Game/A", "/Game/Anims/Walk", "/Game/Anims/Deep/Run", "/Game/AnimsOther/Jump", "/Engine/Anims/Idle"}) {
        // The name is the last segment of the package: "/Game/Anims/Deep/Run" gives "Run".
        const std::string name = std::string(package).substr(std::string(package).rfind('/') + 1);
        registry.add(std::make_shared<AnimSequence>(package, name));
    }
    // This skeleton shares the folder but not the class, so every query below leaves it out.
    registry.add(std::make_shared<Skeleton>("/Game/Anims/SK", "SK"));
    auto paths = [&](const std::string& folder, bool recursive) {
        std::vector<std::string> found;
        for (const auto& asset : registry.get_assets_by_class(AnimSequence::kClassPath, folder, recursive))
            found.push_back(asset.package_name);
        return found;
    };
    using Paths = std::vector<std::string>;
    // Without recursion only direct children count, so Deep/Run is left out.
    EXPECT_EQ(paths("/Game/Anims", false), (Paths{"/Game/Anims/Walk"}));
    // A lower-case folder with a trailing slash still matches. AnimsOther shares the prefix but is
    // not inside the folder.
    EXPECT_EQ(paths("/game/anims/", true), (Paths{"/Game/Anims/Walk", "/Game/Anims/Deep/Run"}))
        << "folders compare without case; a sibling folder sharing the prefix is not inside";
    // A recursive search from /Game covers everything under /Game, but /Engine/Anims/Idle is
    // outside it.
    EXPECT_EQ(paths("/Game", true),
              (Paths{"/Game/A", "/Game/Anims/Walk", "/Game/Anims/Deep/Run", "/Game/AnimsOther/Jump"}));
}

TEST(AssetRegistry, RemovingAnAssetMakesEveryReferenceToItReadAsGone) {
    AssetRegistry registry;
    auto s = test::make_sample_assets();
    test::add_all(registry, s);
    std::weak_ptr<Skeleton> skeleton = s.skeleton;
    std::weak_ptr<Material> material = s.material;
    std::weak_ptr<SkeletalMesh> mesh = s.mesh;
    // After this line the registry holds the only strong references to the samples.
    s = {};  // the test lets go of its own references

    ASSERT_TRUE(registry.remove("/Game/Samples/SK_Sample.SK_Sample"));
    ASSERT_TRUE(registry.remove("/Game/Samples/M_Skin.M_Skin"));
    // Both objects expired on removal, so the registry held the last reference to each.
    EXPECT_TRUE(skeleton.expired());
    EXPECT_TRUE(material.expired());
    ASSERT_FALSE(mesh.expired());
    // References to removed assets now read as null, while the slot keeps its name "Skin".
    EXPECT_EQ(mesh.lock()->skeleton, nullptr);
    EXPECT_EQ(mesh.lock()->mesh.materials[0].material, nullptr);
    EXPECT_EQ(mesh.lock()->mesh.materials[0].name, "Skin");
    auto anim = registry.find_as<AnimSequence>("/Game/Samples/Sample_Wave.Sample_Wave");
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->skeleton, nullptr);
    // A second removal of the same path reports false.
    EXPECT_FALSE(registry.remove("/Game/Samples/SK_Sample.SK_Sample"));
    EXPECT_TRUE(registry.get_assets_by_tag("Skeleton", "/Game/Samples/SK_Sample.SK_Sample").empty());
}

TEST(AssetRegistry, KeepsPackageMetadataPerObjectAcrossReplacementButNotDeletion) {
    AssetRegistry registry;
    auto s = test::make_sample_assets();
    test::add_all(registry, s);
    auto& metadata = registry.package_metadata(s.mesh->package_name());
    metadata.set_value(*s.mesh, "HalvernCharacter", "{\"name\":\"Wren\"}");
    EXPECT_EQ(metadata.find_value(*s.mesh, "HalvernCharacter"), "{\"name\":\"Wren\"}");
    EXPECT_EQ(metadata.find_value(*s.mesh, "Other"), std::nullopt);
    EXPECT_EQ(metadata.find_value(*s.skeleton, "HalvernCharacter"), std::nullopt);

    // Adding a clone at the same path stands in for a re-import, which is a replacement.
    registry.add(s.mesh->clone_as(s.mesh->package_name(), s.mesh->name()));  // a re-import
    ASSERT_NE(registry.find_package_metadata(s.mesh->package_name()), nullptr);
    EXPECT_EQ(registry.find_package_metadata(s.mesh->package_name())->find_value(*s.mesh, "HalvernCharacter"),
              "{\"name\":\"Wren\"}");

    registry.remove(s.mesh->object_path());
    // Removing the object drops its package's metadata and leaves the package not dirty.
    EXPECT_EQ(registry.find_package_metadata(s.mesh->package_name()), nullptr);
    EXPECT_FALSE(registry.is_package_dirty(s.mesh->package_name()));
}

TEST(AssetRegistry, CloneCopiesContentsUnderTheNewPathAndIsIndependent) {
    auto s = test::make_sample_assets();
    auto copy = std::dynamic_pointer_cast<AnimSequence>(s.anim->clone_as("/Game/Copies/Wave", "Wave"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->object_path(), "/Game/Copies/Wave.Wave");
    // The skeleton reference is shared with the source, not cloned.
    EXPECT_EQ(copy->skeleton, s.skeleton);
    EXPECT_EQ(copy->data.bone_tracks[0].positions, s.anim->data.bone_tracks[0].positions);
    copy->data.bone_tracks.clear();
    // Clearing the copy's tracks leaves the source's single track in place.
    EXPECT_EQ(s.anim->data.bone_tracks.size(), 1u);
    EXPECT_EQ(s.anim->object_path(), "/Game/Samples/Sample_Wave.Sample_Wave");
    // Copying contents between different classes is refused with false.
    EXPECT_FALSE(s.anim->copy_contents_from(*s.skeleton)) << "another class";
}

TEST(AssetRegistry, MeasuresBoundsOfEverySection) {
    MeshSection a, b;
    a.positions = {{-10, 0, 0}, {10, 4, 0}};
    b.positions = {{0, -4, 200}};
    const auto bounds = bounds_of({a, b});
    // x spans -10 to 10, y spans -4 to 4 and z spans 0 to 200. That gives origin (0, 0, 100) and
    // extent (10, 4, 100).
    EXPECT_EQ(bounds.origin, (host::Vector3{0, 0, 100}));
    EXPECT_EQ(bounds.box_extent, (host::Vector3{10, 4, 100}));
    // The radius is the length of the extent: sqrt(10² + 4² + 100²) = sqrt(10116), about 100.58.
    EXPECT_DOUBLE_EQ(bounds.sphere_radius, std::sqrt(100.0 + 16.0 + 10000.0));
    // No sections give default-constructed bounds.
    EXPECT_EQ(bounds_of({}), BoxSphereBounds{});
}

struct PackageNameCase {
    const char* name;
    bool valid;
};

class PackageNames : public testing::TestWithParam<PackageNameCase> {};

TEST_P(PackageNames, AreValidOnlyUnderGameWithPlainSegments) {
    EXPECT_EQ(is_valid_package_name(GetParam().name), GetParam().valid);
    // package_file returns an empty path exactly when the name is invalid.
    EXPECT_EQ(package_file("/content", GetParam().name).empty(), !GetParam().valid);
}

// The /Game root matches in any case, and at least one segment must follow it. Empty segments,
// "..", dots, backslashes, newlines, other roots and names without a leading slash are all
// rejected.
INSTANTIATE_TEST_SUITE_P(Cases, PackageNames,
                         testing::Values(PackageNameCase{"/Game/Hero", true},
                                         PackageNameCase{"/Game/A/B-c_d/Hero", true},
                                         PackageNameCase{"/game/chars/Hero", true}, PackageNameCase{"/Game/", false},
                                         PackageNameCase{"/Game", false}, PackageNameCase{"/Engine/Hero", false},
                                         PackageNameCase{"/Game/../Hero", false},
                                         PackageNameCase{"/Game/A//Hero", false}, PackageNameCase{"/Game/A/", false},
                                         PackageNameCase{"/Game/Hero.Hero", false},
                                         PackageNameCase{"/Game/A\\B", false}, PackageNameCase{"/Game/A\nB", false},
                                         PackageNameCase{"Game/Hero", false}),
                         test::numbered_by(&PackageNameCase::name));

TEST(AssetRegistry, PackageFilesMirrorTheContentFolders) {
    EXPECT_EQ(package_file("/p/Content", "/Game/Characters/Hero"),
              std::filesystem::path("/p/Content/Characters/Hero.hasset"));
    // The root is stripped whatever its case, while the rest of the path keeps its case as typed.
    EXPECT_EQ(package_file("/p/Content", "/GAME/chars/Hero"), std::filesystem::path("/p/Content/chars/Hero.hasset"));
}

}  // namespace
