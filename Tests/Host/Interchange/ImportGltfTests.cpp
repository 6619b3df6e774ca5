// Imports of small files built value by value, for what the fixtures do not
// show: interpolation modes, node matrices, nodes between joints, textures,
// rigid parts on named bones, clip names, and what is refused.
#include "ImportFixture.h"
#include "Support/CaseNames.h"

#include "Host/Core/Log.h"
#include "Host/Interchange/GltfMaterials.h"

#include <cmath>

namespace {

using namespace host::assets;
using test::GlbBuilder;
using test::ImportKind;
using test::ImportTest;

// One triangle, as a primitive of a new mesh; skinned to joints 0 and 1 when asked.
int add_triangle_mesh(GlbBuilder& b, bool skinned, int material = -1) {
    // Corners at the glTF origin, one metre along X and one metre along Y, given in metres as glTF
    // positions are.
    host::Json attributes = {{"POSITION", b.add_floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3")}};
    if (skinned) {
        // Four joint slots per vertex. Vertex 0 uses joints 0 and 1, and vertices 1 and 2 put
        // joint 1 in slot 0.
        attributes["JOINTS_0"] = b.add_u16({0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
        // Vertex 0's weights sum to 1, vertex 1's to 2 and vertex 2's to 0, so a skinned import
        // has both a rescale and a no-weight case to handle.
        attributes["WEIGHTS_0"] = b.add_floats({0.5, 0.5, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, "VEC4");
    }
    host::Json primitive = {{"attributes", attributes}, {"indices", b.add_u16({0, 1, 2}, "SCALAR")}};
    // The default of -1 leaves the primitive without a material member.
    if (material >= 0) primitive["material"] = material;
    b.json["meshes"].push_back({{"primitives", {primitive}}});
    // The new mesh's index, for a node's "mesh" member.
    return static_cast<int>(b.json["meshes"].size()) - 1;
}

// One node "bone" moved along glTF's X by a translation channel.
std::vector<std::uint8_t> sliding_bone(const std::string& interpolation, std::vector<float> times,
                                       std::vector<float> values) {
    GlbBuilder b;
    b.add_node({{"name", "bone"}});
    // Scene 0 lists the bone node as its root.
    b.json["scenes"] = {{{"nodes", {0}}}};
    const int input = b.add_floats(times, "SCALAR");
    // Outputs are translations in metres. A LINEAR or STEP sampler needs one VEC3 per time;
    // CUBICSPLINE needs three (in-tangent, value, out-tangent).
    const int output = b.add_floats(values, "VEC3");
    b.json["animations"] = {{{"name", "Slide"},
                             {"samplers", {{{"input", input}, {"output", output}, {"interpolation", interpolation}}}},
                             {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}}}}}};
    return b.build();
}

// One row of the interpolation test: a channel's keys and mode, the clip length in frames the
// import should report, and keys to sample with their expected editor X.
struct InterpolationCase {
    const char* title;
    std::string interpolation;
    std::vector<float> times;
    std::vector<float> values;
    // Expected number_of_frames. The track holds one key more, because both frame 0 and the last
    // frame get a key.
    int frames;
    std::vector<std::pair<int, double>> expected;  // key, editor X in centimetres
};

class Interpolation : public test::ImportTest, public testing::WithParamInterface<InterpolationCase> {};

// Each case imports one clip onto a one-bone skeleton and reads the track's positions at the
// listed keys; 1 glTF metre comes out as 100.
TEST_P(Interpolation, SamplesEveryKeyAtThirtyFramesASecond) {
    // The skeleton is registered before the import, and its only bone is named to match the node,
    // since the track is later found by that name.
    auto rig = std::make_shared<Skeleton>("/Game/Rigs/SK_One", "SK_One");
    rig->bones = {{"bone", -1, {}}};
    asset_registry().add(rig);
    const auto& c = GetParam();
    const auto objects = import(write("slide.glb", sliding_bone(c.interpolation, c.times, c.values)),
                                test::pipeline_for(ImportKind::Animation, "Slide", rig));
    ASSERT_EQ(objects.size(), 1u) << c.title;
    const auto& data = std::dynamic_pointer_cast<AnimSequence>(objects[0])->data;
    EXPECT_EQ(data.number_of_frames, c.frames) << c.title;
    const auto* track = data.find_track("bone");
    ASSERT_NE(track, nullptr);
    // An assertion rather than an expectation, because the loop below indexes positions by key.
    ASSERT_EQ(track->positions.size(), static_cast<std::size_t>(c.frames + 1));
    for (const auto& [key, x] : c.expected) {
        EXPECT_NEAR(track->positions[static_cast<std::size_t>(key)].x, x, 1e-3) << c.title << ", key " << key;
    }
}

// At 30 frames a second, key 3 is 0.1 s, a tenth of 1 m, so 10 cm. STEP holds 0 until the key at
// exactly 1 s. In the cubic case at key 15, s is 0.5, so the tangent terms 0.125 x 7 and -0.125 x
// 7 cancel, leaving 50 cm. The late start reads 2 m until 0.5 s; key 24 (0.8 s) is 0.6 of the way
// to 4 m, giving 320. 0.51 s is 15.3 frames, which rounds to 15.
INSTANTIATE_TEST_SUITE_P(
    Modes, Interpolation,
    testing::Values(
        InterpolationCase{
            "linear blends", "LINEAR", {0, 1}, {0, 0, 0, 1, 0, 0}, 30, {{0, 0}, {3, 10}, {15, 50}, {30, 100}}},
        InterpolationCase{"step holds", "STEP", {0, 1}, {0, 0, 0, 1, 0, 0}, 30, {{0, 0}, {15, 0}, {29, 0}, {30, 100}}},
        // 0.1 of the way: 0.081 x 7 (out of the first key) + 0.028 x 1 - 0.009 x 7 (into the second).
        InterpolationCase{"cubic spline follows its tangents",
                          "CUBICSPLINE",
                          {0, 1},
                          {7, 7, 7, 0, 0, 0, 7, 7, 7, 7, 7, 7, 1, 0, 0, 7, 7, 7},
                          30,
                          {{0, 0}, {3, 53.2}, {15, 50}, {30, 100}}},
        InterpolationCase{"before the first key the first value holds",
                          "LINEAR",
                          {0.5, 1},
                          {2, 0, 0, 4, 0, 0},
                          30,
                          {{0, 200}, {15, 200}, {24, 320}, {30, 400}}},
        InterpolationCase{"a single key still makes a frame", "LINEAR", {0}, {1, 0, 0}, 1, {{0, 100}, {1, 100}}},
        InterpolationCase{
            "a length between frames rounds", "LINEAR", {0, 0.51f}, {0, 0, 0, 0.51f, 0, 0}, 15, {{15, 50}}}),
    test::named_by(&InterpolationCase::title));

// glTF's cubic spline: each key holds an in-tangent, a value and an
// out-tangent (components each); tangents are per second.
std::vector<double> cubic_spline_at(const std::vector<float>& times, const std::vector<float>& keys, int components,
                                    double t) {
    // k ends on the segment whose start is at or before t, capped at the next-to-last key so that
    // k + 1 always names a key; a t past the last key stays on the final segment.
    std::size_t k = 0;
    while (k + 2 < times.size() && times[k + 1] <= t) ++k;
    const auto width = static_cast<std::size_t>(components);
    // Each key spans 3 x components floats, and which is 0 for the in-tangent, 1 for the value and
    // 2 for the out-tangent. For example, key 1's value X with three components sits at (1 x 3 +
    // 1) x 3 + 0 = 12.
    auto part = [&](std::size_t key, std::size_t which, std::size_t c) {
        return static_cast<double>(keys[(key * 3 + which) * width + c]);
    };
    std::vector<double> out(width);
    // Tangents are per second while s runs from 0 to 1 across the segment, so both tangent terms
    // are multiplied by the segment's length.
    const double span = times[k + 1] - times[k];
    const double s = (t - times[k]) / span;
    for (std::size_t c = 0; c < width; ++c) {
        // Hermite basis: the first and third terms blend the two values, the second carries the
        // first key's out-tangent and the fourth the second key's in-tangent.
        out[c] = (2 * s * s * s - 3 * s * s + 1) * part(k, 1, c) + span * (s * s * s - 2 * s * s + s) * part(k, 2, c) +
                 (-2 * s * s * s + 3 * s * s) * part(k + 1, 1, c) + span * (s * s * s - s * s) * part(k + 1, 0, c);
    }
    return out;
}

// Checks all 31 frames against the reference curve over two uneven segments, 0 to 0.4 s and 0.4 to
// 1 s. Both translation and rotation are checked, and the rotation keys are not unit quaternions.
TEST_F(ImportTest, CubicSplineKeysFollowGltfsCurveAtEveryFrame) {
    auto rig = std::make_shared<Skeleton>("/Game/Rigs/SK_One", "SK_One");
    rig->bones = {{"bone", -1, {}}};
    asset_registry().add(rig);
    const std::vector<float> times = {0, 0.4f, 1};
    // The last key's out-tangent (9, 9, 9) never enters cubic_spline_at, so the expected values
    // cannot depend on it.
    const std::vector<float> moves = {0,  0, 0, 0.5f, 0,    -1, 2, 1, 0,  // in, value, out
                                      -3, 1, 2, 1,    0.5f, 0,  4, 0, -2, 1, -1, 0.5f, 0, 1, 2, 9, 9, 9};
    const float h = std::sqrt(0.5f);
    const std::vector<float> turns = {0, 0, 0, 0,  0, 0,    0, 1, 0, 1, 0, 0, 0.5f, 0, 0, 0, 0, h,
                                      0, h, 0, -1, 0, 0.5f, 0, 0, 1, 0, h, 0, 0,    h, 0, 0, 0, 0};
    GlbBuilder b;
    b.add_node({{"name", "bone"}});
    const int input = b.add_floats(times, "SCALAR");
    b.json["animations"] = {
        {{"samplers",
          {{{"input", input}, {"output", b.add_floats(moves, "VEC3")}, {"interpolation", "CUBICSPLINE"}},
           {{"input", input}, {"output", b.add_floats(turns, "VEC4")}, {"interpolation", "CUBICSPLINE"}}}},
         {"channels",
          {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}},
           {{"sampler", 1}, {"target", {{"node", 0}, {"path", "rotation"}}}}}}}};
    const auto objects = import(write("curve.glb", b.build()), test::pipeline_for(ImportKind::Animation, "Curve", rig));
    ASSERT_EQ(objects.size(), 1u);
    const auto& track = std::dynamic_pointer_cast<AnimSequence>(objects[0])->data.bone_tracks.at(0);
    // One second at 30 frames a second: keys at frames 0 through 30.
    ASSERT_EQ(track.positions.size(), 31u);
    for (std::size_t key = 0; key < track.positions.size(); ++key) {
        const double t = static_cast<double>(key) / 30;
        const auto p = cubic_spline_at(times, moves, 3, t);
        // Editor X is glTF X, editor Y is glTF Z and editor Z is glTF Y, each times 100 for
        // centimetres.
        EXPECT_NEAR(track.positions[key].x, 100 * p[0], 1e-4) << "key " << key;
        EXPECT_NEAR(track.positions[key].y, 100 * p[2], 1e-4) << "key " << key;
        EXPECT_NEAR(track.positions[key].z, 100 * p[1], 1e-4) << "key " << key;
        const auto q = cubic_spline_at(times, turns, 4, t);
        // The blended quaternion need not be unit length, so the expected value is divided by its
        // length, since the import normalises each rotation.
        const double size = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        // Swapping Y and Z mirrors the frame, so the vector part of the quaternion also changes
        // sign while w keeps its sign.
        EXPECT_NEAR(track.rotations[key].x, -q[0] / size, 1e-6) << "key " << key;
        EXPECT_NEAR(track.rotations[key].y, -q[2] / size, 1e-6) << "key " << key;
        EXPECT_NEAR(track.rotations[key].z, -q[1] / size, 1e-6) << "key " << key;
        EXPECT_NEAR(track.rotations[key].w, q[3] / size, 1e-6) << "key " << key;
    }
}

TEST_F(ImportTest, RotationKeysComeOutNormalised) {
    auto rig = std::make_shared<Skeleton>("/Game/Rigs/SK_One", "SK_One");
    rig->bones = {{"bone", -1, {}}};
    asset_registry().add(rig);
    GlbBuilder b;
    b.add_node({{"name", "bone"}});
    // This sampler names no interpolation, so glTF's default, linear, applies.
    const int input = b.add_floats({0, 1}, "SCALAR");
    const float s = std::sin(0.5f), c = std::cos(0.5f);
    // The two keys have lengths 2 and 3: the identity, then one radian about Y (half-angle 0.5).
    // Neither the keys nor their blend is unit length before import.
    const int output = b.add_floats({0, 0, 0, 2, 0, 3 * s, 0, 3 * c}, "VEC4");
    b.json["animations"] = {{{"samplers", {{{"input", input}, {"output", output}}}},
                             {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "rotation"}}}}}}}};
    const auto objects = import(write("turn.glb", b.build()), test::pipeline_for(ImportKind::Animation, "Turn", rig));
    ASSERT_EQ(objects.size(), 1u);
    const auto& track = std::dynamic_pointer_cast<AnimSequence>(objects[0])->data.bone_tracks.at(0);
    for (const auto& rotation : track.rotations) EXPECT_NEAR(rotation.size_squared(), 1.0, 1e-12);
    // One radian about glTF's Y (up) is one radian about the editor's Z, the other way round.
    EXPECT_NEAR(track.rotations.back().z, -std::sin(0.5), 1e-6);
    EXPECT_NEAR(track.rotations.back().w, std::cos(0.5), 1e-6);
}

TEST_F(ImportTest, BonePosesComeFromMatricesAndTheNodesBetweenJoints) {
    GlbBuilder b;
    // 0 mesh node > 1 root (joint) > 2 offset (not a joint) > 3 arm (joint, by matrix)
    b.add_node({{"name", "Body"}, {"mesh", add_triangle_mesh(b, true)}, {"skin", 0}, {"children", {1}}});
    b.add_node({{"name", "root"}, {"children", {2}}});
    b.add_node({{"name", "offset"}, {"translation", {0, 1, 0}}, {"children", {3}}});
    // A quarter turn about Y, scale 2, at (1, 2, 3).
    b.add_node({{"name", "arm"}, {"matrix", {0, 0, -2, 0, 0, 2, 0, 0, 2, 0, 0, 0, 1, 2, 3, 1}}});
    // Bound as the nodes stand: the inverse of each joint's world transform.
    const int inverse_binds = b.add_floats({1, 0, 0,   0, 0, 1,   0, 0, 0,    0, 1, 0, 0,   0,    0,    1,  //
                                            0, 0, 0.5, 0, 0, 0.5, 0, 0, -0.5, 0, 0, 0, 1.5, -1.5, -0.5, 1},
                                           "MAT4");
    // Joint 0 is node 1 (root) and joint 1 is node 3 (arm), so the mesh's joint indices 0 and 1
    // map to bones 0 and 1.
    b.json["skins"] = {{{"joints", {1, 3}}, {"inverseBindMatrices", inverse_binds}}};
    b.json["scenes"] = {{{"nodes", {0}}}};
    // No skeleton is passed for this Character import, so one is built from the file and returned
    // ahead of the mesh.
    const auto objects = import(write("arm.glb", b.build()), test::pipeline_for(ImportKind::Character, "Arm"));
    ASSERT_EQ(test::paths_of(objects),
              (std::vector<std::string>{"/Game/Halvern/Arm_Skeleton.Arm_Skeleton", "/Game/Halvern/Arm.Arm"}));
    auto rig = std::dynamic_pointer_cast<Skeleton>(objects[0]);
    ASSERT_EQ(rig->bones.size(), 2u);
    EXPECT_EQ(rig->bones[1].name, "arm");
    EXPECT_EQ(rig->bones[1].parent, 0);
    const auto& pose = rig->bones[1].reference_pose;
    // Arm sits at glTF (1, 3, 3) once the offset's metre in Y is added. In editor axes and
    // centimetres that is (100, 300, 300), and with root at the origin it is also the pose
    // relative to bone 0.
    EXPECT_NEAR(pose.translation.x, 100, 1e-9);
    EXPECT_NEAR(pose.translation.y, 300, 1e-9);
    EXPECT_NEAR(pose.translation.z, 300, 1e-9) << "2 m up plus the 1 m offset";
    EXPECT_NEAR(pose.scale.x, 2, 1e-9);
    EXPECT_NEAR(pose.scale.z, 2, 1e-9);
    // A quarter turn about glTF Y becomes one about editor Z. Absolute values are compared because
    // q and -q give the same turn.
    EXPECT_NEAR(std::abs(pose.rotation.z), std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(std::abs(pose.rotation.w), std::sqrt(0.5), 1e-9);

    auto mesh = std::dynamic_pointer_cast<SkeletalMesh>(objects[1]);
    const auto& section = mesh->mesh.sections.at(0);
    // Vertex 0's weights already sum to one, so they come through unchanged.
    EXPECT_EQ(section.skin[0], (SkinInfluence{{0, 1, 0, 0}, {0.5, 0.5, 0, 0}}));
    EXPECT_EQ(section.skin[1], (SkinInfluence{{1, 0, 0, 0}, {1, 0, 0, 0}})) << "weights scaled to sum to one";
    EXPECT_EQ(section.skin[2].weights[0], 1) << "no weight at all: the vertex stays on one bone";
    EXPECT_EQ(section.indices, (std::vector<std::uint32_t>{0, 2, 1})) << "the mirror reverses the corners";
    // The corner at 1 m along glTF X lands on editor X, and the one 1 m along glTF Y lands on
    // editor Z.
    EXPECT_EQ(section.positions[1], (host::Vector3{100, 0, 0}));
    EXPECT_EQ(section.positions[2], (host::Vector3{0, 0, 100}));
}

TEST_F(ImportTest, TexturesKeepTheImageFileAndMaterialsPointAtThem) {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                     0,    0,   0,   3,   0,    0,    0,    5,    8, 6, 0, 0,  0,   1,   2,   3};
    GlbBuilder b;
    // Image 0 is embedded through a buffer view holding the PNG bytes; image 1 only names a file
    // beside the model by URI.
    const int view = b.add_view(png.data(), png.size());
    b.json["images"] = {{{"bufferView", view}, {"mimeType", "image/png"}}, {{"uri", "textures/skin.jpg"}}};
    b.json["textures"] = {{{"source", 0}}, {{"source", 1}}};
    b.json["materials"] = {
        {{"name", "Painted"},
         {"pbrMetallicRoughness", {{"baseColorFactor", {1, 0.5, 0.25, 1}}, {"baseColorTexture", {{"index", 0}}}}}}};
    b.add_node({{"name", "Crate"}, {"mesh", add_triangle_mesh(b, false, 0)}});
    const auto file = write("crate.glb", b.build());

    // Textures come first, then materials, then the mesh. Each texture and material is named after
    // the import and its index in the file, and T_Crate_1 is imported although no material uses
    // it.
    const auto objects = import(file, test::pipeline_for(ImportKind::Defaults, "Crate"));
    ASSERT_EQ(test::paths_of(objects),
              (std::vector<std::string>{"/Game/Halvern/T_Crate_0.T_Crate_0", "/Game/Halvern/T_Crate_1.T_Crate_1",
                                        "/Game/Halvern/M_Crate_0.M_Crate_0", "/Game/Halvern/Crate.Crate"}));
    auto texture = std::dynamic_pointer_cast<Texture>(objects[0]);
    // The embedded image keeps its encoded bytes as given; width and height are read from its
    // header.
    EXPECT_EQ(texture->encoded, png);
    EXPECT_EQ(texture->format, "image/png");
    EXPECT_EQ(texture->width, 3);
    EXPECT_EQ(texture->height, 5);
    auto outside = std::dynamic_pointer_cast<Texture>(objects[1]);
    // The outside image is not read; its texture records only the URI.
    EXPECT_TRUE(outside->encoded.empty());
    EXPECT_EQ(outside->source_path, "textures/skin.jpg");
    auto material = std::dynamic_pointer_cast<Material>(objects[2]);
    EXPECT_EQ(material->base_color_texture, texture);
    EXPECT_EQ(material->base_color_factor, (LinearColor{1, 0.5, 0.25, 1}));
    // The mesh's first material slot points at the same Material object as the one returned.
    EXPECT_EQ(std::dynamic_pointer_cast<StaticMesh>(objects[3])->mesh.materials.at(0).material, material);

    auto no_textures = test::pipeline_for(ImportKind::Defaults, "Bare");
    // The same file is imported again with textures turned off: only the material and the mesh
    // come out, and the material has no texture to point at.
    no_textures->materials.textures.import_textures = false;
    const auto bare = import(file, no_textures);
    ASSERT_EQ(bare.size(), 2u);
    EXPECT_EQ(std::dynamic_pointer_cast<Material>(bare[0])->base_color_texture, nullptr);
}

TEST(ImageSize, ComesFromPngAndJpegHeadersOnly) {
    std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0,    4,    0,    0,    0xFF,
                                      0xC0, 0,    11,   8,    0x01, 0x2C, 0x02, 0x80, 3};
    int width = 0, height = 0;
    // read_image_size fills width and height from the header alone and returns false when it
    // cannot find them.
    ASSERT_TRUE(host::interchange::read_image_size(jpeg, width, height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 300);
    jpeg.resize(12);
    EXPECT_FALSE(host::interchange::read_image_size(jpeg, width, height)) << "cut before the frame";
    // Other formats are refused, and so is a PNG cut off inside its eight-byte signature.
    EXPECT_FALSE(host::interchange::read_image_size(std::vector<std::uint8_t>{'G', 'I', 'F', '8'}, width, height));
    EXPECT_FALSE(host::interchange::read_image_size(std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}, width, height));
}

TEST_F(ImportTest, ARigidPartFollowsTheBoneNamedLikeItsParentNode) {
    GlbBuilder b;
    // hand_r is a plain node, not part of any skin. The unskinned Sword mesh is its child, so the
    // Gear import binds it to the mannequin bone of that name.
    b.add_node({{"name", "hand_r"}, {"translation", {0, 1, 0}}, {"children", {1}}});
    b.add_node({{"name", "Sword"}, {"mesh", add_triangle_mesh(b, false)}, {"translation", {0.5, 0, 0}}});
    auto mannequin = skeleton(test::kMannequin);
    const auto objects =
        import(write("sword.glb", b.build()), test::pipeline_for(ImportKind::Gear, "Sword", mannequin));
    ASSERT_EQ(objects.size(), 1u);
    const auto& section = std::dynamic_pointer_cast<SkeletalMesh>(objects[0])->mesh.sections.at(0);
    const int hand = mannequin->find_bone("hand_r");
    // The index must be above 0 so that vertices left on the default bone 0 could not pass for
    // ones bound to the hand.
    ASSERT_GT(hand, 0);
    for (const auto& influence : section.skin) EXPECT_EQ(influence, (SkinInfluence{{hand, 0, 0, 0}, {1, 0, 0, 0}}));
    // Vertex 0, at the mesh origin, moves by both node translations to glTF (0.5, 1, 0), which is
    // editor (50, 0, 100).
    EXPECT_EQ(section.positions[0], (host::Vector3{50, 0, 100})) << "placed where its nodes put it";
}

TEST_F(ImportTest, JointsOnANodeWithoutASkinMeanNothing) {
    GlbBuilder b;
    b.add_node({{"name", "Body"}, {"mesh", add_triangle_mesh(b, true)}, {"skin", 0}});
    b.add_node({{"name", "root"}, {"children", {2}}});
    b.add_node({{"name", "tip"}});
    b.add_node({{"name", "Badge"}, {"mesh", add_triangle_mesh(b, true)}});  // joints, but no skin
    b.json["skins"] = {{{"joints", {1, 2}}}};
    // The skeleton and one skeletal mesh come out, with the Body and Badge meshes as its two
    // sections.
    const auto objects = import(write("badge.glb", b.build()), test::pipeline_for(ImportKind::Character, "Badge"));
    ASSERT_EQ(objects.size(), 2u);
    const auto& sections = std::dynamic_pointer_cast<SkeletalMesh>(objects[1])->mesh.sections;
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].skin[0], (SkinInfluence{{0, 1, 0, 0}, {0.5, 0.5, 0, 0}}));
    // Badge's JOINTS_0 and WEIGHTS_0 are ignored, and every vertex goes wholly to bone 0.
    for (const auto& influence : sections[1].skin) EXPECT_EQ(influence, (SkinInfluence{{0, 0, 0, 0}, {1, 0, 0, 0}}));
}

TEST_F(ImportTest, ClipsAreNamedAfterTheImportAndTheirOwnNames) {
    auto rig = std::make_shared<Skeleton>("/Game/Rigs/SK_One", "SK_One");
    rig->bones = {{"bone", -1, {}}};
    asset_registry().add(rig);
    GlbBuilder b;
    b.add_node({{"name", "bone"}});
    const int input = b.add_floats({0, 1}, "SCALAR");
    const int output = b.add_floats({0, 0, 0, 1, 0, 0}, "VEC3");
    const host::Json sampler = {{"input", input}, {"output", output}};
    const host::Json channel = {{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}};
    // "Run fast!" brings characters that cannot stand in a name, "" a missing name, and the second
    // "Walk" a clash with the first.
    for (const char* name : {"Walk", "Run fast!", "", "Walk"}) {
        b.json["animations"].push_back({{"name", name}, {"samplers", {sampler}}, {"channels", {channel}}});
    }
    auto pipeline = test::pipeline_for(ImportKind::Animation, "Moves", rig);
    // With bone tracks off, the clips are still made, each with its length.
    pipeline->animations.import_bone_tracks = false;
    const auto objects = import(write("moves.glb", b.build()), pipeline);
    // Each clip is named after the import, an underscore and its own name, with the space and the
    // "!" turned into underscores. The nameless clip becomes Anim plus its index, 2, and the
    // repeated Walk takes its index, 3, as a suffix.
    EXPECT_EQ(test::paths_of(objects),
              (std::vector<std::string>{
                  "/Game/Halvern/Moves_Walk.Moves_Walk", "/Game/Halvern/Moves_Run_fast_.Moves_Run_fast_",
                  "/Game/Halvern/Moves_Anim2.Moves_Anim2", "/Game/Halvern/Moves_Walk_3.Moves_Walk_3"}));
    const auto& data = std::dynamic_pointer_cast<AnimSequence>(objects[0])->data;
    // One second at 30 frames a second.
    EXPECT_EQ(data.number_of_frames, 30);
    EXPECT_TRUE(data.bone_tracks.empty()) << "bone tracks were not asked for";
}

TEST_F(ImportTest, AllClipsOfAFileShareOneBudgetOfKeys) {
    GlbBuilder b;
    b.add_node({{"name", "root"}});
    // At 30 frames a second, 40000 s is 1,200,000 frames; with the key at frame 0 that makes the
    // 1,200,001 keys checked below.
    const int input = b.add_floats({0, 40000}, "SCALAR");  // 1.2 million keys for the one bone
    const int output = b.add_floats({0, 0, 0, 1, 0, 0}, "VEC3");
    // Both clips share the same keys. Long fits the per-file limit alone, but Again would double
    // the total, so Again is refused while Long is kept.
    for (const char* name : {"Long", "Again"}) {
        b.json["animations"].push_back(
            {{"name", name},
             {"samplers", {{{"input", input}, {"output", output}}}},
             {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}}}}});
    }
    host::LogCapture log;
    const auto objects = import(write("long.glb", b.build()),
                                test::pipeline_for(ImportKind::Animation, "Clip", skeleton(test::kMannequin)));
    EXPECT_EQ(test::paths_of(objects), std::vector<std::string>{"/Game/Halvern/Clip_Long.Clip_Long"});
    EXPECT_EQ(std::dynamic_pointer_cast<AnimSequence>(objects.at(0))->data.number_of_keys(), 1200001);
    EXPECT_TRUE(
        log.contains("LogInterchangeEngine: Error: long.glb: Animation not imported: animation Again holds more "
                     "keys than an import reads (40000.000000 seconds)"));
}

// A skinned triangle with one material, on a skin of two joints so named.
std::vector<std::uint8_t> skinned_on_two_joints(const char* first, const char* second) {
    GlbBuilder b;
    b.json["materials"] = {{{"name", "Skin"}}};
    // The material is a separate asset, so it still comes out when the skeleton or the skeletal
    // mesh is refused.
    b.add_node({{"name", "Body"}, {"mesh", add_triangle_mesh(b, true, 0)}, {"skin", 0}});
    b.add_node({{"name", first}});
    b.add_node({{"name", second}});
    b.json["skins"] = {{{"joints", {1, 2}}}};
    return b.build();
}

// One refused case: bytes builds the file when the case runs, error is the logged text after the
// "part.glb: " prefix, and imported lists every asset path that still comes out.
struct RefusedPart {
    const char* title;
    std::function<std::vector<std::uint8_t>()> bytes;
    ImportKind kind;
    const char* error;
    std::vector<std::string> imported;
};

class RefusedParts : public test::ImportTest, public testing::WithParamInterface<RefusedPart> {};

TEST_P(RefusedParts, LeaveTheRestOfTheFileImported) {
    host::LogCapture log;
    const auto& c = GetParam();
    const auto objects =
        import(write("part.glb", c.bytes()), test::pipeline_for(c.kind, "Part", skeleton(test::kMannequin)));
    EXPECT_EQ(test::paths_of(objects), c.imported) << c.title;
    // The refusal must be logged under the engine category for this file; on failure, everything
    // that category logged is printed.
    EXPECT_TRUE(log.contains(std::string("LogInterchangeEngine: Error: part.glb: ") + c.error))
        << c.title << "; logged: " << testing::PrintToString(log.texts("LogInterchangeEngine"));
}

// The second case asks for the mannequin, which has no bone named tentacle. At 30 frames a second,
// the third case's 100000 s is 3,000,001 keys for one clip, past the limit on its own.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedParts,
    testing::Values(
        RefusedPart{
            "joints sharing a name",
            [] { return skinned_on_two_joints("joint", "joint"); },
            ImportKind::Character,
            "No skeleton can be made from the file: two joints are named joint; a skeleton needs unique bone names",
            {"/Game/Halvern/M_Part_0.M_Part_0"}},
        RefusedPart{"a skin onto a skeleton without its joints",
                    [] { return skinned_on_two_joints("root", "tentacle"); },
                    ImportKind::Gear,
                    "The skeletal mesh is not imported: the skeleton has no bone named tentacle",
                    {"/Game/Halvern/M_Part_0.M_Part_0"}},
        RefusedPart{
            "a clip of more keys than an import reads",
            [] {
                GlbBuilder b;
                b.add_node({{"name", "root"}});
                const int input = b.add_floats({0, 100000}, "SCALAR");
                const int output = b.add_floats({0, 0, 0, 1, 0, 0}, "VEC3");
                b.json["animations"] = {
                    {{"name", "Forever"},
                     {"samplers", {{{"input", input}, {"output", output}}}},
                     {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}}}}}};
                return b.build();
            },
            ImportKind::Animation,
            "Animation not imported: animation Forever holds more keys than an import reads (100000.000000 seconds)",
            {}},
        RefusedPart{"lines instead of triangles",
                    [] {
                        GlbBuilder b;
                        b.add_node({{"name", "Wire"}, {"mesh", add_triangle_mesh(b, false)}});
                        // Mode 1 is glTF's LINES, so the only primitive holds no triangles.
                        b.json["meshes"][0]["primitives"][0]["mode"] = 1;
                        return b.build();
                    },
                    ImportKind::Defaults,
                    "Mesh Part is not imported: the file has no triangles for it",
                    {}}),
    test::named_by(&RefusedPart::title));

}  // namespace
