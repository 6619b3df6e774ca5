// Imports of the three.js fixtures with the pipeline settings of each kind
// of import, and what they make.
#include "ImportFixture.h"
#include "Support/CaseNames.h"

#include "Host/Core/Log.h"

#include <cmath>
#include <numeric>

namespace {

using namespace host::assets;
using test::ImportKind;
using test::ImportTest;

// One row: the kind, the fixture file, the skeleton path to look up, null where none is passed,
// and the expected object paths.
struct PipelineCase {
    const char* title;
    ImportKind kind;
    const char* file;
    const char* skeleton;               // the resolved skeleton for animation and gear imports
    std::vector<std::string> expected;  // object paths in import order
};

class ImportByKind : public test::ImportTest, public testing::WithParamInterface<PipelineCase> {};

TEST_P(ImportByKind, MakesExactlyTheAssetsThePipelineAsksFor) {
    const auto& c = GetParam();
    // A null skeleton path passes a null skeleton, which Character and Defaults pipelines never
    // use.
    const auto target = c.skeleton ? skeleton(c.skeleton) : nullptr;
    const auto objects = import(test::fixture(c.file), test::pipeline_for(c.kind, "Hero", target));
    EXPECT_EQ(test::paths_of(objects), c.expected) << c.title;
    // Each object must be findable at its own path and its package marked dirty, so a save would
    // write it.
    for (const auto& object : objects) {
        EXPECT_TRUE(asset_registry().is_package_dirty(object->package_name())) << object->object_path();
        EXPECT_EQ(asset_registry().find(object->object_path()), object);
    }
}

// All rows name the import Hero: materials come out as M_Hero_0, a skeleton the import makes as
// Hero_Skeleton, and the clip beside a character mesh as Hero_Bow, while an animation-only import
// names the clip Hero itself.
INSTANTIATE_TEST_SUITE_P(
    Table, ImportByKind,
    testing::Values(PipelineCase{"character: mesh, skeleton, material, animation",
                                 ImportKind::Character,
                                 "character.glb",
                                 nullptr,
                                 {"/Game/Halvern/M_Hero_0.M_Hero_0", "/Game/Halvern/Hero_Skeleton.Hero_Skeleton",
                                  "/Game/Halvern/Hero.Hero", "/Game/Halvern/Hero_Bow.Hero_Bow"}},
                    PipelineCase{"animation: the clip alone, named after the import",
                                 ImportKind::Animation,
                                 "animation.glb",
                                 test::kWren,
                                 {"/Game/Halvern/Hero.Hero"}},
                    PipelineCase{"animation from a character file: still the clip alone",
                                 ImportKind::Animation,
                                 "character.glb",
                                 test::kWren,
                                 {"/Game/Halvern/Hero.Hero"}},
                    PipelineCase{"gear: an unskinned mesh becomes a skeletal mesh on the skeleton",
                                 ImportKind::Gear,
                                 "gear.glb",
                                 test::kMannequin,
                                 {"/Game/Halvern/M_Hero_0.M_Hero_0", "/Game/Halvern/Hero.Hero"}},
                    PipelineCase{"gear from a skinned file: the mesh on the given skeleton, no animation",
                                 ImportKind::Gear,
                                 "character.glb",
                                 test::kWren,
                                 {"/Game/Halvern/M_Hero_0.M_Hero_0", "/Game/Halvern/Hero.Hero"}},
                    PipelineCase{"character without a skin: a one-bone skeleton",
                                 ImportKind::Character,
                                 "gear.glb",
                                 nullptr,
                                 {"/Game/Halvern/M_Hero_0.M_Hero_0", "/Game/Halvern/Hero_Skeleton.Hero_Skeleton",
                                  "/Game/Halvern/Hero.Hero"}},
                    PipelineCase{"default settings: a static mesh",
                                 ImportKind::Defaults,
                                 "gear.glb",
                                 nullptr,
                                 {"/Game/Halvern/M_Hero_0.M_Hero_0", "/Game/Halvern/Hero.Hero"}}),
    test::named_by(&PipelineCase::title));

TEST_F(ImportTest, ACharacterBringsItsSkeletonMeshMaterialAndAnimation) {
    const auto objects = import(test::fixture("character.glb"), test::pipeline_for(ImportKind::Character, "Wren"));
    // Four objects in a fixed order: material, skeleton, mesh, animation, as the casts below take
    // them.
    ASSERT_EQ(objects.size(), 4u);
    auto material = std::dynamic_pointer_cast<Material>(objects[0]);
    auto skeleton = std::dynamic_pointer_cast<Skeleton>(objects[1]);
    auto mesh = std::dynamic_pointer_cast<SkeletalMesh>(objects[2]);
    auto anim = std::dynamic_pointer_cast<AnimSequence>(objects[3]);
    ASSERT_TRUE(material && skeleton && mesh && anim);

    // root > hips > (spine > head, leftLeg, rightLeg), metres Y up become centimetres Z up.
    const std::vector<std::pair<std::string, int>> hierarchy = {{"root", -1}, {"hips", 0},    {"spine", 1},
                                                                {"head", 2},  {"leftLeg", 1}, {"rightLeg", 1}};
    ASSERT_EQ(skeleton->bones.size(), hierarchy.size());
    for (std::size_t i = 0; i < hierarchy.size(); ++i) {
        EXPECT_EQ(skeleton->bones[i].name, hierarchy[i].first);
        EXPECT_EQ(skeleton->bones[i].parent, hierarchy[i].second);
    }
    // 1 m up in the file is 100 cm on Z.
    EXPECT_EQ(skeleton->bones[1].reference_pose.translation, (host::Vector3{0, 0, 100}));
    EXPECT_NEAR(skeleton->bones[4].reference_pose.translation.x, 15, 1e-4);
    EXPECT_NEAR(skeleton->bones[4].reference_pose.translation.z, -50, 1e-4);

    EXPECT_EQ(mesh->skeleton, skeleton);
    // 36 triangles are 108 corners over 48 vertices.
    EXPECT_EQ(mesh->mesh.vertex_count(), 48u);
    EXPECT_EQ(mesh->mesh.triangle_count(), 36u);
    // Box extents are half sizes: Z extent 100 around origin Z 100 puts the mesh from 0 to 200 cm.
    EXPECT_NEAR(mesh->imported_bounds.box_extent.x, 25, 1e-4);
    EXPECT_NEAR(mesh->imported_bounds.box_extent.y, 15, 1e-4);
    EXPECT_NEAR(mesh->imported_bounds.box_extent.z, 100, 1e-4);
    EXPECT_NEAR(mesh->imported_bounds.origin.z, 100, 1e-4);
    for (const auto& section : mesh->mesh.sections) {
        ASSERT_EQ(section.skin.size(), section.positions.size());
        EXPECT_EQ(section.normals.size(), section.positions.size());
        EXPECT_EQ(section.uvs.size(), section.positions.size());
        for (const auto& influence : section.skin) {
            // Each vertex's weights must sum to 1 and name only bones 0 to 5 of the 6 made.
            EXPECT_NEAR(std::accumulate(influence.weights.begin(), influence.weights.end(), 0.0), 1.0, 1e-9);
            for (int bone : influence.bones) EXPECT_TRUE(bone >= 0 && bone < 6);
        }
    }
    ASSERT_EQ(mesh->mesh.materials.size(), 1u);
    EXPECT_EQ(mesh->mesh.materials[0].name, "WrenSkin");
    // The mesh slot keeps the file's material name and points at the material asset the same
    // import made.
    EXPECT_EQ(mesh->mesh.materials[0].material, material);
    EXPECT_NEAR(material->base_color_factor.r, 0.5647115, 1e-6);
    EXPECT_EQ(material->base_color_texture, nullptr);

    // The clip is named after the asset and the clip: Wren plus Bow here.
    EXPECT_EQ(anim->object_path(), "/Game/Halvern/Wren_Bow.Wren_Bow");
    EXPECT_EQ(anim->skeleton, skeleton);
    EXPECT_EQ(anim->preview_mesh.lock(), mesh);
    EXPECT_FALSE(anim->enable_root_motion);
    EXPECT_EQ(anim->data.frame_rate, (FrameRate{30, 1}));
    // 30 frames at 30 per second give the 1.0 s length checked next.
    EXPECT_EQ(anim->data.number_of_frames, 30);
    EXPECT_DOUBLE_EQ(anim->data.play_length(), 1.0);
    EXPECT_EQ(anim->data.bone_tracks.size(), 6u);
    const auto* hips = anim->data.find_track("hips");
    ASSERT_NE(hips, nullptr);
    // 31 keys: one at each frame boundary, 0 through 30.
    ASSERT_EQ(hips->positions.size(), 31u);
    // The checked values fit a linear drop from 100 to 95 over frames 0 to 15: frame 3 is 100 − 5
    // × 3/15 = 99.
    EXPECT_NEAR(hips->positions[0].z, 100, 1e-4);
    EXPECT_NEAR(hips->positions[15].z, 95, 1e-4);  // the clip's middle key
    EXPECT_NEAR(hips->positions[3].z, 99, 1e-4);   // a tenth of the way down
    EXPECT_NEAR(hips->positions[30].z, 100, 1e-4);
    const auto* spine = anim->data.find_track("spine");
    ASSERT_NE(spine, nullptr);
    // 0.3 radians about glTF's X axis: about the editor's X axis the other way round.
    EXPECT_NEAR(spine->rotations[15].x, -std::sin(0.15), 1e-6);
    // A quaternion holds half the angle: 0.3 radians gives sin(0.15) and cos(0.15).
    EXPECT_NEAR(spine->rotations[15].w, std::cos(0.15), 1e-6);
    // Every key stays a unit quaternion, within 1e-12.
    for (const auto& rotation : spine->rotations) EXPECT_NEAR(rotation.size_squared(), 1.0, 1e-12);
    const auto* head = anim->data.find_track("head");
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->positions.front(), head->positions.back()) << "an unanimated bone holds its pose";
    EXPECT_NEAR(head->positions.front().z, 40, 1e-4);

    const auto tagged = asset_registry().get_assets_by_tag("Skeleton", skeleton->object_path());
    EXPECT_EQ(tagged.size(), 2u);
}

TEST_F(ImportTest, AnAnimationGetsTracksOnlyForTheSkeletonsBonesTheFileHas) {
    auto partial = std::make_shared<Skeleton>("/Game/Rigs/SK_Partial", "SK_Partial");
    // root and hips are in the file; tail is not, so it gets no track.
    partial->bones = {{"root", -1, {}}, {"hips", 0, {}}, {"tail", 1, {}}};
    asset_registry().add(partial);
    const auto objects =
        import(test::fixture("animation.glb"), test::pipeline_for(ImportKind::Animation, "Bow", partial));
    ASSERT_EQ(objects.size(), 1u);
    auto anim = std::dynamic_pointer_cast<AnimSequence>(objects[0]);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->skeleton, partial);
    // No mesh is imported with an animation-only pipeline, so the clip has no preview mesh.
    EXPECT_TRUE(anim->preview_mesh.expired());
    ASSERT_EQ(anim->data.bone_tracks.size(), 2u);
    EXPECT_EQ(anim->data.bone_tracks[0].bone_name, "root");
    EXPECT_EQ(anim->data.bone_tracks[1].bone_name, "hips");
    EXPECT_EQ(anim->data.bone_tracks[1].positions.size(), 31u);
}

TEST_F(ImportTest, OnAnotherRigOnlyTheBonesOfTheSameNameGetTracks) {
    // The mannequin shares only root and head with the file's bones.
    auto mannequin = skeleton(test::kMannequin);
    const auto objects =
        import(test::fixture("animation.glb"), test::pipeline_for(ImportKind::Animation, "Bow", mannequin));
    ASSERT_EQ(objects.size(), 1u);
    const auto& data = std::dynamic_pointer_cast<AnimSequence>(objects[0])->data;
    ASSERT_EQ(data.bone_tracks.size(), 2u);
    EXPECT_EQ(data.bone_tracks[0].bone_name, "root");
    EXPECT_EQ(data.bone_tracks[1].bone_name, "head");
    EXPECT_EQ(data.number_of_frames, 30) << "the clip's length, though it moves no bone of this rig";
    // The head hangs off the root through hips and spine, which this rig does
    // not have: their poses of the file count, their animation does not.
    for (const auto& position : data.bone_tracks[1].positions) {
        // Every key is the same 175 cm, so the hips' dip to 95 in the clip never reaches the head
        // here.
        EXPECT_NEAR(position.z, 175, 1e-4);
        EXPECT_NEAR(position.x, 0, 1e-9);
    }
}

TEST_F(ImportTest, AnAnimationSharingNoBoneNameWithTheSkeletonImportsNothing) {
    auto stranger = std::make_shared<Skeleton>("/Game/Rigs/SK_Stranger", "SK_Stranger");
    // Neither pelvis nor spine_01 names a node of the file.
    stranger->bones = {{"pelvis", -1, {}}, {"spine_01", 0, {}}};
    asset_registry().add(stranger);
    host::LogCapture log;
    EXPECT_TRUE(
        import(test::fixture("animation.glb"), test::pipeline_for(ImportKind::Animation, "Bow", stranger)).empty());
    EXPECT_TRUE(
        log.contains("LogInterchangeEngine: Error: animation.glb: Animation not imported: "
                     "animation Bow has no node named like a bone of the skeleton"));
    // A second error reports that the whole import produced nothing.
    EXPECT_TRUE(log.contains("LogInterchangeEngine: Error: Nothing was imported from " +
                             test::fixture("animation.glb").string()));
    EXPECT_FALSE(asset_registry().has_package("/Game/Halvern/Bow"));
}

TEST_F(ImportTest, AnAnimationOnlyImportWithoutASkeletonImportsNothing) {
    host::LogCapture log;
    // Animation pipeline with no skeleton argument, so the skeleton is null.
    EXPECT_TRUE(import(test::fixture("animation.glb"), test::pipeline_for(ImportKind::Animation, "Bow")).empty());
    EXPECT_TRUE(
        log.contains("LogInterchangeEngine: Error: animation.glb: An animation-only import needs a skeleton to import "
                     "onto; none was given"));
}

TEST_F(ImportTest, GearMovesRigidlyWithTheRootBoneOfTheGivenSkeleton) {
    auto mannequin = skeleton(test::kMannequin);
    const auto objects = import(test::fixture("gear.glb"), test::pipeline_for(ImportKind::Gear, "Shield", mannequin));
    ASSERT_EQ(objects.size(), 2u);
    auto mesh = std::dynamic_pointer_cast<SkeletalMesh>(objects[1]);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->skeleton, mannequin);
    // Two skeletons in all, kWren from SetUp and the mannequin, so the gear import made none of
    // its own.
    EXPECT_EQ(asset_registry().get_assets_by_class(Skeleton::kClassPath).size(), 2u) << "no skeleton was made";
    EXPECT_EQ(mesh->mesh.vertex_count(), 76u);
    for (const auto& influence : mesh->mesh.sections.at(0).skin) {
        // Each vertex has all its weight, 1, on bone 0 and none on the other three slots.
        EXPECT_EQ(influence, (SkinInfluence{{0, 0, 0, 0}, {1, 0, 0, 0}}));
    }
    // 0.8 m square, 5 cm thick, facing glTF's +Z: the editor's Y.
    EXPECT_NEAR(mesh->imported_bounds.box_extent.x, 40, 1e-4);
    EXPECT_NEAR(mesh->imported_bounds.box_extent.y, 2.5, 1e-4);
    EXPECT_NEAR(mesh->imported_bounds.box_extent.z, 40, 1e-4);
    ASSERT_EQ(mesh->mesh.materials.size(), 1u);
    EXPECT_EQ(mesh->mesh.materials[0].name, "ShieldSteel");
}

TEST_F(ImportTest, ReimportReplacesEveryAssetInPlace) {
    const auto first = import(test::fixture("character.glb"), test::pipeline_for(ImportKind::Character, "Hero"));
    ASSERT_EQ(first.size(), 4u);
    // Weak pointers show whether the first objects are freed by the re-import.
    std::vector<std::weak_ptr<Object>> watchers(first.begin(), first.end());
    auto mesh = std::dynamic_pointer_cast<SkeletalMesh>(first[2]);
    mesh->mesh.sections.clear();  // edits the re-import must undo
    std::dynamic_pointer_cast<Skeleton>(first[1])->bones.resize(1);
    // Metadata set on the package before the re-import must survive it.
    asset_registry().package_metadata(mesh->package_name()).set_value(*mesh, "HalvernCharacter", "kept");
    // The asset count must not grow: the re-import adds nothing beside the existing assets.
    const auto count = asset_registry().all_assets().size();

    const auto second = import(test::fixture("character.glb"), test::pipeline_for(ImportKind::Character, "Hero"));
    // The same shared pointers come back, so the objects were updated rather than replaced.
    EXPECT_EQ(second, first) << "the same objects";
    for (const auto& watcher : watchers) EXPECT_FALSE(watcher.expired());
    EXPECT_EQ(mesh->mesh.vertex_count(), 48u);
    EXPECT_EQ(mesh->skeleton->bones.size(), 6u);
    EXPECT_EQ(asset_registry().all_assets().size(), count);
    EXPECT_EQ(asset_registry().find_package_metadata(mesh->package_name())->find_value(*mesh, "HalvernCharacter"),
              "kept");
}

TEST_F(ImportTest, WithoutReplacingExistingAssetsStayAsTheyAre) {
    import(test::fixture("gear.glb"), test::pipeline_for(ImportKind::Defaults, "Prop"));
    auto mesh = asset_registry().find_as<StaticMesh>("/Game/Halvern/Prop.Prop");
    ASSERT_NE(mesh, nullptr);
    mesh->mesh.sections.clear();
    host::LogCapture log;
    // replace_existing false: the existing Prop keeps its cleared sections, nothing is returned,
    // and a warning, not an error, is logged.
    EXPECT_TRUE(
        import(test::fixture("gear.glb"), test::pipeline_for(ImportKind::Defaults, "Prop"), "/Game/Halvern", false)
            .empty());
    EXPECT_TRUE(mesh->mesh.sections.empty());
    EXPECT_TRUE(
        log.contains("LogInterchangeEngine: Warning: /Game/Halvern/Prop.Prop already exists and is not replaced"));
}

TEST_F(ImportTest, AnAssetOfAnotherClassAtThePathIsNotReplaced) {
    import(test::fixture("gear.glb"), test::pipeline_for(ImportKind::Defaults, "Thing"));
    host::LogCapture log;
    // A gear import wants a skeletal mesh at the static mesh's path: the mesh is refused, while
    // its material is still made and returned.
    const auto objects =
        import(test::fixture("gear.glb"), test::pipeline_for(ImportKind::Gear, "Thing", skeleton(test::kMannequin)));
    EXPECT_EQ(test::paths_of(objects), std::vector<std::string>{"/Game/Halvern/M_Thing_0.M_Thing_0"});
    EXPECT_NE(asset_registry().find_as<StaticMesh>("/Game/Halvern/Thing.Thing"), nullptr);
    EXPECT_TRUE(
        log.contains("LogInterchangeEngine: Error: Cannot replace /Game/Halvern/Thing.Thing: it is a "
                     "/Script/Engine.StaticMesh, the import makes a /Script/Engine.SkeletalMesh"));
}

TEST_F(ImportTest, ASkeletonDeletedDuringTheImportLeavesTheAnimationOut) {
    host::LogCapture log;
    auto result =
        start(test::fixture("animation.glb"), test::pipeline_for(ImportKind::Animation, "Bow", skeleton(test::kWren)));
    // start only queues the import, so the skeleton can be deleted before the main loop runs it; 1
    // is the count of assets deleted.
    ASSERT_EQ(host::assets::asset_tools().delete_assets({test::kWren}), 1);  // before the game thread commits
    wait(*result);
    EXPECT_TRUE(result->imported_objects().empty());
    EXPECT_TRUE(
        log.contains("LogInterchangeEngine: Error: The skeleton to import onto was deleted during the import: "
                     "the meshes and animations are not imported"));
}

TEST_F(ImportTest, AnImportSurvivesASaveAndARestart) {
    import(test::fixture("character.glb"), test::pipeline_for(ImportKind::Character, "Hero"));
    auto mesh = asset_registry().find_as<SkeletalMesh>("/Game/Halvern/Hero.Hero");
    asset_registry().package_metadata(mesh->package_name()).set_value(*mesh, "HalvernCharacter", "{\"name\":\"Wren\"}");
    // The four packages the import made are saved, in this order, and nothing else.
    const auto report = asset_registry().save_dirty_packages();
    EXPECT_EQ(report.saved, (std::vector<std::string>{"/Game/Halvern/Hero", "/Game/Halvern/Hero_Bow",
                                                      "/Game/Halvern/Hero_Skeleton", "/Game/Halvern/M_Hero_0"}));
    // The test's reference is dropped before the restart so no old object is kept alive by it.
    mesh.reset();

    restart_editor();
    auto loaded = asset_registry().find_as<SkeletalMesh>("/Game/Halvern/Hero.Hero");
    ASSERT_NE(loaded, nullptr);
    // After the restart the mesh's skeleton is the reloaded skeleton asset, found by its path.
    EXPECT_EQ(loaded->skeleton, asset_registry().find_as<Skeleton>("/Game/Halvern/Hero_Skeleton.Hero_Skeleton"));
    EXPECT_EQ(loaded->mesh.vertex_count(), 48u);
    EXPECT_NEAR(loaded->imported_bounds.box_extent.z, 100, 1e-4);
    EXPECT_EQ(asset_registry().find_package_metadata(loaded->package_name())->find_value(*loaded, "HalvernCharacter"),
              "{\"name\":\"Wren\"}");
    auto anim = asset_registry().find_as<AnimSequence>("/Game/Halvern/Hero_Bow.Hero_Bow");
    ASSERT_NE(anim, nullptr);
    // The clip's preview mesh links to the reloaded mesh.
    EXPECT_EQ(anim->preview_mesh.lock(), loaded);
    EXPECT_EQ(anim->data.bone_tracks.size(), 6u);
}

}  // namespace
