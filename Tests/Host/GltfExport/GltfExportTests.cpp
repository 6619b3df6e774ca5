// The glTF exporter: every kind of asset written to a real .glb that the
// Khronos validator passes and three.js's GLTFLoader reads back with the
// same joints and keys; the options; and the exports that must fail
// without leaving a file.
#include "ExportAssets.h"
#include "Support/GlbTools.h"
#include "Support/GltfModel.h"
#include "Support/TempDir.h"

#include "Host/Core/Files.h"
#include "Host/GltfExport/GltfExporter.h"
#include "Host/Interchange/GltfAccessors.h"
#include "Host/Interchange/GltfSpace.h"
#include "Host/Interchange/TinyGltf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace host::assets;
using host::Quat;
using host::Vector3;
using host::gltf_export::ExportMessages;
using host::gltf_export::ExportOptions;
using host::gltf_export::ExportSource;
using host::interchange::Matrix4;

// Checks the glTF exporter at two levels: whole .glb files written by export_to_gltf into a
// temporary folder, then read back by an outside validator, by three.js through a helper, or by
// the tinygltf loader; and documents built in memory by build_document, where only the model's
// contents matter. The fixture builds fresh assets from ExportAssets.h for each test, the
// animation and the character sharing one skeleton, so a test may change them freely. Expected
// numbers come from the editor-space data through conversions written here, compared within a
// tolerance of 1e-4. After each failed export the folder must still be empty.
constexpr double kTolerance = 1e-4;

// The editor's space in glTF's, written out here rather than taken from the
// exporter: metres, Y up, right-handed.
Vector3 gltf_position(const Vector3& editor) { return Vector3{editor.x, editor.z, editor.y} * 0.01; }
// Swapping y and z flips handedness, so a rotation's vector part is negated along with the swap
// while w stays. Positions are also scaled by 0.01: the spine's (0,5,90) becomes (0,0.9,0.05).
Quat gltf_rotation(const Quat& editor) { return {-editor.x, -editor.z, -editor.y, editor.w}; }
// A scale has no direction, so its axes are only swapped, never negated.
Vector3 gltf_scale(const Vector3& editor) { return {editor.x, editor.z, editor.y}; }

// Ends every message with a newline, so the expected text of a single message is that message plus
// "\n".
std::string all_of(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

class GltfExportTest : public ::testing::Test {
protected:
    test::TempDir Folder;
    std::shared_ptr<Skeleton> skeleton = test::make_export_skeleton();
    std::shared_ptr<SkeletalMesh> character = test::make_export_character(skeleton);
    std::shared_ptr<AnimSequence> animation = test::make_export_animation(skeleton);
    std::shared_ptr<StaticMesh> prop = test::make_export_prop();

    // Writes the asset to its name plus .glb in the folder and returns the path even when the
    // export failed; the failure shows as a non-fatal expectation listing the errors.
    std::filesystem::path export_file(const Object& asset, const ExportOptions& options = {}) {
        const auto file = Folder / (asset.name() + ".glb");
        ExportMessages messages;
        EXPECT_TRUE(host::gltf_export::export_to_gltf({asset}, file, options, messages)) << all_of(messages.errors);
        return file;
    }
};

TEST_F(GltfExportTest, EveryKindPassesTheValidatorWithNoErrors) {
    // With a preview mesh set, the animation's file also holds the character's mesh and skin.
    animation->preview_mesh = character;
    const struct {
        const char* kind;
        const Object& asset;
    } cases[] = {{"character", *character}, {"animation with its preview mesh", *animation}, {"mesh", *prop}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto file = export_file(c.asset);
        ASSERT_TRUE(std::filesystem::exists(file));
        const auto report = test::validate_glb(file);
        EXPECT_EQ(report.exit_code, 0) << report.output;
        // Beyond a zero exit code, the report's own text must count no errors.
        EXPECT_NE(report.output.find(": 0 errors,"), std::string::npos) << report.output;
    }
}

TEST_F(GltfExportTest, ThreeLoadsTheCharacterWithTheSkeletonsJointNames) {
    std::string problem;
    const auto loaded = test::load_with_three(export_file(*character), problem);
    ASSERT_TRUE(loaded) << problem;
    // The joint names come back in the skeleton's bone order.
    EXPECT_EQ((*loaded)["joints"], (host::Json{"root", "spine", "head"}));
}

TEST_F(GltfExportTest, ThreeLoadsTheAnimationWithItsLengthAndKeys) {
    std::string problem;
    const auto loaded = test::load_with_three(export_file(*animation), problem);
    ASSERT_TRUE(loaded) << problem;
    const auto& clips = (*loaded)["animations"];
    ASSERT_EQ(clips.size(), 1u);
    // The duration three.js reports is checked against the source's play_length, not a number
    // written here.
    EXPECT_NEAR(clips[0]["duration"].get<double>(), animation->data.play_length(), kTolerance);
    // Each bone track becomes a position, a rotation and a scale track.
    ASSERT_EQ(clips[0]["tracks"].size(), 6u);
    std::size_t compared = 0;
    for (const auto& track : clips[0]["tracks"]) {
        const std::string name = track["name"];
        // Names are bone.property: "spine.quaternion" splits into spine and quaternion. Any
        // property other than position or quaternion is compared as a scale.
        const std::string bone = name.substr(0, name.find('.'));
        const std::string property = name.substr(name.find('.') + 1);
        const BoneTrack* source = animation->data.find_track(bone);
        ASSERT_NE(source, nullptr) << name;
        const auto& times = track["times"];
        const auto& values = track["values"];
        ASSERT_EQ(times.size(), static_cast<std::size_t>(animation->data.number_of_keys())) << name;
        for (std::size_t key = 0; key < times.size(); ++key) {
            // Key k sits at k/30 seconds, so the last of 25 keys is at 0.8.
            EXPECT_NEAR(times[key].get<double>(), static_cast<double>(key) / 30.0, kTolerance);
            std::vector<double> expected;
            if (property == "position") {
                const Vector3 p = gltf_position(source->positions[key]);
                expected = {p.x, p.y, p.z};
            } else if (property == "quaternion") {
                const Quat q = gltf_rotation(source->rotations[key]);
                expected = {q.x, q.y, q.z, q.w};
            } else {
                const Vector3 s = gltf_scale(source->scales[key]);
                expected = {s.x, s.y, s.z};
            }
            for (std::size_t c = 0; c < expected.size(); ++c) {
                // Values lie flat, expected.size() numbers per key: key 2 of a quaternion track
                // starts at index 8.
                EXPECT_NEAR(values[key * expected.size() + c].get<double>(), expected[c], kTolerance) << name;
                ++compared;
            }
        }
    }
    // Two bones, 25 keys each, and 3 + 4 + 3 numbers per key make 500 comparisons, so a loop that
    // silently compared nothing fails here.
    EXPECT_EQ(compared, 2u * 25u * (3u + 4u + 3u));
}

// Each joint's inverse bind matrix undoes its world transform at the
// reference pose, composed here from the file's nodes.
TEST_F(GltfExportTest, InverseBindMatricesUndoTheReferencePose) {
    const auto model = test::load_gltf(export_file(*character));
    ASSERT_EQ(model.skins.size(), 1u);
    const auto& skin = model.skins[0];
    ASSERT_EQ(skin.joints.size(), 3u);
    host::interchange::AccessorData matrices;
    // Requires a false result from read_accessor for this MAT4 accessor before any matrix is read.
    ASSERT_FALSE(host::interchange::read_accessor(model, skin.inverseBindMatrices, {TINYGLTF_TYPE_MAT4}, matrices));
    std::vector<Matrix4> worlds;
    for (std::size_t bone = 0; bone < skeleton->bones.size(); ++bone) {
        const auto& pose = skeleton->bones[bone].reference_pose;
        const Matrix4 local = host::interchange::matrix_of(
            {gltf_position(pose.translation), gltf_rotation(pose.rotation), gltf_scale(pose.scale)});
        const int parent = skeleton->bones[bone].parent;
        // Worlds are composed parent first, relying on each parent's index being below its
        // child's; the root's -1 leaves its local matrix as its world.
        worlds.push_back(parent >= 0 ? worlds[static_cast<std::size_t>(parent)] * local : local);
        // Joints are read in skin order, which must follow the skeleton's bone order for the name
        // check to pass.
        const auto& node = model.nodes[static_cast<std::size_t>(skin.joints[bone])];
        EXPECT_EQ(node.name, skeleton->bones[bone].name);
        Matrix4 ibm;
        for (std::size_t k = 0; k < 16; ++k) ibm.m[k] = matrices.element(bone)[k];
        // World times inverse bind must come out as the identity, element by element.
        const Matrix4 product = worlds.back() * ibm;
        for (std::size_t k = 0; k < 16; ++k) {
            EXPECT_NEAR(product.m[k], Matrix4::identity().m[k], kTolerance) << node.name << " element " << k;
        }
    }
}

TEST_F(GltfExportTest, CamerasLightsAndPackageMetadataFollowTheirOptions) {
    PackageMetadata metadata;
    metadata.set_value(*character, "Origin", "made here");
    ExportOptions all;
    ExportOptions none;
    // One options object turns all three off; the other keeps the defaults, which the test expects
    // to be on.
    none.export_cameras = none.export_lights = none.export_package_metadata = false;
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "defaults" : "all three off");
        tinygltf::Model model;
        ExportMessages messages;
        // build_document fills a tinygltf model without writing a file; the metadata goes beside
        // the asset so its value for the character can reach the scene's extras.
        ASSERT_TRUE(host::gltf_export::build_document({*character, &metadata}, on ? all : none, model, messages));
        EXPECT_EQ(model.cameras.size(), on ? 1u : 0u);
        EXPECT_EQ(model.lights.size(), on ? 1u : 0u);
        EXPECT_EQ(model.scenes[0].extras.Has("metadata"), on);
        if (on) {
            EXPECT_EQ(model.scenes[0].extras.Get("metadata").Get("Origin").Get<std::string>(), "made here");
        }
    }
}

TEST_F(GltfExportTest, AnAnimationCarriesItsPreviewMeshOnlyWhenAsked) {
    ExportOptions with_mesh;
    ExportOptions without_mesh;
    without_mesh.export_preview_mesh = false;
    tinygltf::Model model;
    ExportMessages messages;
    // Without a preview mesh the animation still builds, with no meshes and a suggestion rather
    // than an error.
    ASSERT_TRUE(host::gltf_export::build_document({*animation}, with_mesh, model, messages));
    EXPECT_TRUE(model.meshes.empty());
    EXPECT_EQ(all_of(messages.suggestions), "Give A_Export a preview mesh to export a character playing it\n");

    animation->preview_mesh = character;
    // The same model is reused for both option sets, so the counts of zero after a run with one
    // mesh show build_document replaces what the earlier call left.
    for (const bool on : {true, false}) {
        ExportMessages quiet;
        ASSERT_TRUE(host::gltf_export::build_document({*animation}, on ? with_mesh : without_mesh, model, quiet));
        EXPECT_EQ(model.meshes.size(), on ? 1u : 0u);
        EXPECT_EQ(model.skins.size(), on ? 1u : 0u);
        // Once a preview mesh is set no suggestion is made, whether or not the mesh is exported.
        EXPECT_TRUE(quiet.suggestions.empty());
    }
}

TEST_F(GltfExportTest, ATrackOfAMissingBoneIsSkippedWithAWarning) {
    // tail is not among the skeleton's bones; the two real tracks still give their 6 channels.
    animation->data.bone_tracks.push_back({"tail", {{0, 0, 0}}, {}, {}});
    tinygltf::Model model;
    ExportMessages messages;
    ASSERT_TRUE(host::gltf_export::build_document({*animation}, {}, model, messages));
    EXPECT_EQ(all_of(messages.warnings), "Skipped the track of bone tail: Skeleton SK_Export has no such bone\n");
    EXPECT_EQ(model.animations[0].channels.size(), 6u);
}

TEST_F(GltfExportTest, AFailedExportLeavesNoFile) {
    auto material = std::make_shared<Material>("/Game/Export/M_Skin", "M_Skin");
    auto orphan = test::make_export_character(nullptr);
    auto stray_bone = test::make_export_character(skeleton);
    // Weight 1 on bone 7 for the first vertex points past the skeleton's three bones.
    stray_bone->mesh.sections[0].skin[0] = {{7, 0, 0, 0}, {1, 0, 0, 0}};
    auto stray_index = test::make_export_prop();
    // 12 is one past the last of the prop's 12 vertices, 0 to 11.
    stray_index->mesh.sections[0].indices[0] = 12;
    auto silent = test::make_export_animation(skeleton);
    // Its only track names a bone the skeleton lacks, so once that track is skipped nothing is
    // left, which is an error here rather than a warning.
    silent->data.bone_tracks = {{"tail", {{0, 0, 0}}, {}, {}}};
    const struct {
        const char* what;
        const Object& asset;
        std::string error;
    } cases[] = {
        {"a material", *material,
         "M_Skin is a /Script/Engine.Material: only Skeletal Meshes, Animation Sequences and Static Meshes export to "
         "glTF"},
        {"a character without a skeleton", *orphan, "SKM_Export has no Skeleton"},
        {"a vertex on a bone the skeleton lacks", *stray_bone,
         "A section of SKM_Export has a vertex moved by bone 7 of a skeleton with 3 bones"},
        {"an index past the vertices", *stray_index, "A section of SM_Export has an index past its 12 vertices"},
        {"an animation of no bone of its skeleton", *silent, "A_Export has no bone tracks to export"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case writes to the same name, and the folder must hold no file after each failure.
        const auto file = Folder / "failed.glb";
        ExportMessages messages;
        EXPECT_FALSE(host::gltf_export::export_to_gltf({c.asset}, file, {}, messages));
        EXPECT_EQ(all_of(messages.errors), c.error + "\n");
        EXPECT_TRUE(test::file_names_in(Folder.path()).empty());
    }
}

TEST_F(GltfExportTest, AFileThatCannotBeWrittenIsAnErrorAndLeavesNothing) {
    // The parent folder does not exist, so the write fails.
    const auto file = Folder / "missing-folder" / "SKM_Export.glb";
    ExportMessages messages;
    EXPECT_FALSE(host::gltf_export::export_to_gltf({*character}, file, {}, messages));
    EXPECT_EQ(all_of(messages.errors), "Could not write " + file.string() + "\n");
    EXPECT_TRUE(test::file_names_in(Folder.path()).empty());
}

TEST_F(GltfExportTest, ARewriteReplacesTheEarlierFileWhole) {
    const auto file = export_file(*prop);
    std::uintmax_t first_size = std::filesystem::file_size(file);
    // Without uvs the second file is smaller; a smaller size under the one file name shows the
    // rewrite replaced the first file instead of leaving its bytes or a second file.
    prop->mesh.sections[0].uvs.clear();
    export_file(*prop);
    EXPECT_LT(std::filesystem::file_size(file), first_size);
    EXPECT_EQ(test::file_names_in(Folder.path()), std::vector<std::string>{"SM_Export.glb"});
}

}  // namespace
