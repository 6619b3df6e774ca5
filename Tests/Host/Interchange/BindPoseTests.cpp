// The pose skinned meshes were bound in: the imported skeleton's reference
// pose and the imported vertices, checked against glTF's own skinning of the
// same file, and files bound at rest, posed, or with a bind transform.
#include "ImportFixture.h"
#include "Support/CaseNames.h"
#include "Support/GltfModel.h"

#include "Host/Interchange/GltfAccessors.h"
#include "Host/Interchange/GltfSpace.h"
#include "Host/Interchange/TinyGltf.h"

#include <cmath>
#include <cstddef>

namespace {

using namespace host::assets;
using host::Quat;
using host::Transform;
using host::Vector3;
using host::interchange::Matrix4;
using test::GlbBuilder;
using test::ImportKind;
using test::ImportTest;

// glTF space from the editor's: metres, Y up, right-handed.
Vector3 gltf_position(const Vector3& editor) { return Vector3{editor.x, editor.z, editor.y} * 0.01; }

// Builds the glTF-space matrix of an editor transform: the translation goes through gltf_position,
// the scale swaps Y and Z, and the rotation's vector part swaps Y and Z and changes sign, since
// swapping two axes mirrors space and so reverses the sense of rotation.
Matrix4 gltf_matrix(const Transform& editor) {
    const Quat& r = editor.rotation;
    const Vector3& s = editor.scale;
    return host::interchange::matrix_of({gltf_position(editor.translation), {-r.x, -r.z, -r.y, r.w}, {s.x, s.z, s.y}});
}

// The world transforms of the file's nodes, composed here from the file's
// numbers.
std::vector<Matrix4> node_worlds(const tinygltf::Model& model) {
    // Each child records its parent's index; nodes listed in no children array stay -1 and are
    // roots.
    std::vector<int> parents(model.nodes.size(), -1);
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        for (int child : model.nodes[i].children) parents[static_cast<std::size_t>(child)] = static_cast<int>(i);
    }
    std::vector<Matrix4> worlds(model.nodes.size());
    // std::function lets the lambda call itself; each node's world walks its ancestors anew rather
    // than reading worlds, so the order nodes are visited in does not matter.
    std::function<Matrix4(int)> world = [&](int index) {
        const auto& node = model.nodes[static_cast<std::size_t>(index)];
        Matrix4 local;
        // A node gives either a matrix, whose 16 numbers are copied in the file's order, or
        // translation, rotation and scale, each left at Transform's default when absent. These
        // values stay in glTF space; no editor conversion applies here.
        if (!node.matrix.empty()) {
            std::copy(node.matrix.begin(), node.matrix.end(), local.m.begin());
        } else {
            Transform trs;
            if (!node.translation.empty())
                trs.translation = {node.translation[0], node.translation[1], node.translation[2]};
            if (!node.rotation.empty())
                trs.rotation = {node.rotation[0], node.rotation[1], node.rotation[2], node.rotation[3]};
            if (!node.scale.empty()) trs.scale = {node.scale[0], node.scale[1], node.scale[2]};
            local = host::interchange::matrix_of(trs);
        }
        const int parent = parents[static_cast<std::size_t>(index)];
        // A child's world is its parent's world times its local matrix, so the parent's transform
        // applies last.
        return parent < 0 ? local : world(parent) * local;
    };
    for (std::size_t i = 0; i < worlds.size(); ++i) worlds[i] = world(static_cast<int>(i));
    return worlds;
}

// read_accessor returns no error on success; any error fails the expectation, and the test goes on
// with whatever data then holds.
host::interchange::AccessorData accessor(const tinygltf::Model& model, int index, int type) {
    host::interchange::AccessorData data;
    EXPECT_EQ(host::interchange::read_accessor(model, index, {type}, data), std::nullopt);
    return data;
}

// One joint's term of the skinning sum: the point moved by the joint's matrix, scaled by its
// weight.
Vector3 transform(const Matrix4& m, const Vector3& p, double weight) { return m.transform_point(p) * weight; }

Vector3 plus(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// Where glTF puts each vertex of the first skinned node's first primitive:
// the sum over its joints of weight x joint world transform x inverse bind
// matrix x position.
std::vector<Vector3> skinned_by_gltf(const tinygltf::Model& model) {
    // Only the first node with a skin and its mesh's first primitive are used, with the four
    // influences of JOINTS_0 and WEIGHTS_0.
    const auto worlds = node_worlds(model);
    const auto node = std::find_if(model.nodes.begin(), model.nodes.end(), [](const auto& n) { return n.skin >= 0; });
    const auto& skin = model.skins.at(static_cast<std::size_t>(node->skin));
    const auto& primitive = model.meshes.at(static_cast<std::size_t>(node->mesh)).primitives.at(0);
    const auto positions = accessor(model, primitive.attributes.at("POSITION"), TINYGLTF_TYPE_VEC3);
    const auto joints = accessor(model, primitive.attributes.at("JOINTS_0"), TINYGLTF_TYPE_VEC4);
    const auto weights = accessor(model, primitive.attributes.at("WEIGHTS_0"), TINYGLTF_TYPE_VEC4);
    const auto inverse_binds = accessor(model, skin.inverseBindMatrices, TINYGLTF_TYPE_MAT4);
    std::vector<Vector3> out;
    for (std::size_t i = 0; i < positions.count; ++i) {
        const Vector3 p{positions.element(i)[0], positions.element(i)[1], positions.element(i)[2]};
        Vector3 sum;
        for (int k = 0; k < 4; ++k) {
            // The JOINTS_0 value indexes the skin: skin.joints maps it to the node whose world is
            // used, and the same index picks the inverse bind matrix.
            const auto joint = static_cast<std::size_t>(joints.element(i)[k]);
            Matrix4 inverse_bind;
            std::copy(inverse_binds.element(joint), inverse_binds.element(joint) + 16, inverse_bind.m.begin());
            // In arm_file's first case, vertex (1, 0, 0) is wholly on the arm: its world
            // translation (0, 1, 0) times the inverse bind translation (0, -1, 0) is the identity,
            // so the vertex stays at (1, 0, 0).
            sum = plus(sum, transform(worlds[static_cast<std::size_t>(skin.joints[joint])] * inverse_bind, p,
                                      weights.element(i)[k]));
        }
        out.push_back(sum);
    }
    return out;
}

// The imported mesh deformed by its skeleton posed as the file's nodes
// stand, in glTF space: each bone moves its vertices by its pose in the
// file after the inverse of its reference pose.
std::vector<Vector3> skinned_by_import(const tinygltf::Model& model, const Skeleton& skeleton,
                                       const MeshSection& section) {
    // The import is judged by the same deformation: each bone's matrix is its node's world in the
    // file times the inverse of the bone's imported reference world, so the result equals
    // skinned_by_gltf only if the reference pose and imported vertices together agree with the
    // file's inverse binds.
    const auto worlds = node_worlds(model);
    std::vector<Matrix4> moves;
    std::vector<Matrix4> references;
    for (const auto& bone : skeleton.bones) {
        const Matrix4 local = gltf_matrix(bone.reference_pose);
        // references[parent] must already exist, so each bone's parent precedes it in
        // skeleton.bones; the reference world composes as node_worlds does, parent on the left.
        references.push_back(bone.parent < 0 ? local : references[static_cast<std::size_t>(bone.parent)] * local);
        // Bones are matched to file nodes by name; the first node with that name is used.
        const auto node =
            std::find_if(model.nodes.begin(), model.nodes.end(), [&](const auto& n) { return n.name == bone.name; });
        const auto unbind = host::interchange::inverse_of(references.back());
        EXPECT_TRUE(node != model.nodes.end() && unbind) << bone.name;
        moves.push_back(worlds[static_cast<std::size_t>(node - model.nodes.begin())] * *unbind);
    }
    std::vector<Vector3> out;
    for (std::size_t i = 0; i < section.positions.size(); ++i) {
        Vector3 sum;
        // Each vertex has four influences; positions go to glTF space first so the results compare
        // with skinned_by_gltf in metres.
        for (std::size_t k = 0; k < 4; ++k) {
            const auto& influence = section.skin[i];
            sum = plus(sum, transform(moves[static_cast<std::size_t>(influence.bones[k])],
                                      gltf_position(section.positions[i]), influence.weights[k]));
        }
        out.push_back(sum);
    }
    return out;
}

// The skeleton and skeletal mesh picked out of one import's objects.
struct CharacterImport {
    std::shared_ptr<Skeleton> skeleton;
    std::shared_ptr<SkeletalMesh> mesh;
};

class BindPoseTest : public ImportTest {
protected:
    // Imports the file with the character pipeline under the given name and keeps objects by their
    // dynamic type; if a type appears more than once the last one is kept, and a missing one fails
    // the expectation and stays null.
    CharacterImport import_character(const std::filesystem::path& file, const std::string& name) {
        const auto objects = import(file, test::pipeline_for(ImportKind::Character, name));
        CharacterImport character;
        for (const auto& object : objects) {
            if (auto skeleton = std::dynamic_pointer_cast<Skeleton>(object)) character.skeleton = skeleton;
            if (auto mesh = std::dynamic_pointer_cast<SkeletalMesh>(object)) character.mesh = mesh;
        }
        EXPECT_TRUE(character.skeleton && character.mesh) << file;
        return character;
    }
};

// A fixture file for the deformation test; title names the test instance and prefixes each failure
// message.
struct SkinnedFile {
    const char* title;
    const char* fixture;
};

class DeformsAsGltfDoes : public BindPoseTest, public testing::WithParamInterface<SkinnedFile> {};

// Per vertex, the import deformed by its skeleton must land within 1e-5 m of glTF's own skinning
// of the same file, comparing the first section against the first primitive.
TEST_P(DeformsAsGltfDoes, AtTheFilesPose) {
    const auto file = test::fixture(GetParam().fixture);
    const auto character = import_character(file, "Hero");
    ASSERT_TRUE(character.mesh);
    const auto model = test::load_gltf(file);
    const auto expected = skinned_by_gltf(model);
    const auto actual = skinned_by_import(model, *character.skeleton, character.mesh->mesh.sections.at(0));
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-5) << GetParam().title << ", vertex " << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-5) << GetParam().title << ", vertex " << i;
        EXPECT_NEAR(actual[i].z, expected[i].z, 1e-5) << GetParam().title << ", vertex " << i;
    }
}

// Three fixtures: bound at rest, exported posed with vertices blended between bones, and quantised
// accessors from another producer.
INSTANTIATE_TEST_SUITE_P(Fixtures, DeformsAsGltfDoes,
                         testing::Values(SkinnedFile{"exported at rest", "character.glb"},
                                         SkinnedFile{"exported posed, vertices blended between bones",
                                                     "character-posed.glb"},
                                         SkinnedFile{"quantised by another producer", "character-quantized.glb"}),
                         test::named_by(&SkinnedFile::title));

// Compares two transforms within 1e-4 per component; q and -q are the same rotation, so when the
// quaternions' dot product is negative the actual one is negated first. For actual w = -1 against
// expected w = 1 the dot is -1, the sign -1, and -1 x -1 matches 1.
void expect_same_pose(const Transform& actual, const Transform& expected, const std::string& what) {
    EXPECT_NEAR(actual.translation.x, expected.translation.x, 1e-4) << what;
    EXPECT_NEAR(actual.translation.y, expected.translation.y, 1e-4) << what;
    EXPECT_NEAR(actual.translation.z, expected.translation.z, 1e-4) << what;
    const double sign = actual.rotation.x * expected.rotation.x + actual.rotation.y * expected.rotation.y +
                                    actual.rotation.z * expected.rotation.z + actual.rotation.w * expected.rotation.w <
                                0
                            ? -1
                            : 1;
    EXPECT_NEAR(actual.rotation.x * sign, expected.rotation.x, 1e-4) << what;
    EXPECT_NEAR(actual.rotation.y * sign, expected.rotation.y, 1e-4) << what;
    EXPECT_NEAR(actual.rotation.z * sign, expected.rotation.z, 1e-4) << what;
    EXPECT_NEAR(actual.rotation.w * sign, expected.rotation.w, 1e-4) << what;
    EXPECT_NEAR(actual.scale.x, expected.scale.x, 1e-4) << what;
    EXPECT_NEAR(actual.scale.y, expected.scale.y, 1e-4) << what;
    EXPECT_NEAR(actual.scale.z, expected.scale.z, 1e-4) << what;
}

// The posed export must give the same bones, in the same order, with the same reference poses and
// the same vertex positions as the export at rest, within 1e-4.
TEST_F(BindPoseTest, ACharacterExportedPosedImportsAtItsRestPose) {
    const auto rest = import_character(test::fixture("character.glb"), "Rest");
    const auto posed = import_character(test::fixture("character-posed.glb"), "Posed");
    ASSERT_TRUE(rest.mesh && posed.mesh);
    ASSERT_EQ(posed.skeleton->bones.size(), rest.skeleton->bones.size());
    for (std::size_t i = 0; i < rest.skeleton->bones.size(); ++i) {
        EXPECT_EQ(posed.skeleton->bones[i].name, rest.skeleton->bones[i].name);
        expect_same_pose(posed.skeleton->bones[i].reference_pose, rest.skeleton->bones[i].reference_pose,
                         rest.skeleton->bones[i].name);
    }
    const auto& rest_positions = rest.mesh->mesh.sections.at(0).positions;
    const auto& posed_positions = posed.mesh->mesh.sections.at(0).positions;
    ASSERT_EQ(posed_positions.size(), rest_positions.size());
    for (std::size_t i = 0; i < rest_positions.size(); ++i) {
        EXPECT_NEAR(posed_positions[i].x, rest_positions[i].x, 1e-4) << "vertex " << i;
        EXPECT_NEAR(posed_positions[i].y, rest_positions[i].y, 1e-4) << "vertex " << i;
        EXPECT_NEAR(posed_positions[i].z, rest_positions[i].z, 1e-4) << "vertex " << i;
    }
}

// Two joints: "root" at the origin and "arm" 1 m up glTF's Y, a triangle
// skinned to both, and a "Sword" child of the arm; the skin's inverse bind
// matrices (root's, then arm's) are the case's, none when it gives none.
std::vector<std::uint8_t> arm_file(const std::vector<float>& inverse_binds) {
    GlbBuilder b;
    // The triangle's corners in metres: the origin, 1 m along X and 1 m along Y.
    const int positions = b.add_floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    // Vertex 0 is shared half and half by joints 0 and 1; vertices 1 and 2 are wholly on joint 1,
    // the arm.
    const int joints = b.add_u16({0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    const int weights = b.add_floats({0.5, 0.5, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    const int indices = b.add_u16({0, 1, 2}, "SCALAR");
    // Mesh 0 is the skinned triangle; mesh 1 reuses the same positions and indices without skin
    // attributes, for the sword.
    b.json["meshes"] = {{{"primitives",
                          {{{"attributes", {{"POSITION", positions}, {"JOINTS_0", joints}, {"WEIGHTS_0", weights}}},
                            {"indices", indices}}}}},
                        {{"primitives", {{{"attributes", {{"POSITION", positions}}}, {"indices", indices}}}}}};
    // Node indices follow the order of add_node: Body 0, root 1, arm 2, Sword 3, so root's child
    // is the arm and the arm's is the sword.
    b.add_node({{"name", "Body"}, {"mesh", 0}, {"skin", 0}});
    b.add_node({{"name", "root"}, {"children", {2}}});
    b.add_node({{"name", "arm"}, {"translation", {0, 1, 0}}, {"children", {3}}});
    b.add_node({{"name", "Sword"}, {"mesh", 1}, {"translation", {0.5, 0, 0}}});
    // Joint 0 is node 1, root, and joint 1 is node 2, arm, matching the weights above and the
    // order of each case's two matrices.
    b.json["skins"] = {{{"joints", {1, 2}}}};
    // Each 16-float matrix is column-major as glTF stores it, so floats 12 to 14 are its
    // translation; the arm's (0, -1, 0) in the first case undoes its 1 m up.
    if (!inverse_binds.empty()) b.json["skins"][0]["inverseBindMatrices"] = b.add_floats(inverse_binds, "MAT4");
    b.json["scenes"] = {{{"nodes", {0, 1}}}};
    return b.build();
}

// One arm_file variant and what importing it must give: arm_height is editor Z, which holds glTF's
// Y, and vertex_scale multiplies the triangle's 100 cm corners.
struct BindCase {
    const char* title;
    std::vector<float> inverse_binds;
    double arm_height;           // of the reference pose, in centimetres
    double vertex_scale;         // of the skinned triangle as imported
    host::Vector3 sword_corner;  // the sword's second corner as imported
};

class BindCases : public BindPoseTest, public testing::WithParamInterface<BindCase> {};

TEST_P(BindCases, ChooseTheReferencePoseAndTheVertices) {
    const auto& c = GetParam();
    // A character import leaves out static meshes: the sword joins the skeletal mesh.
    const auto character = import_character(write("arm.glb", arm_file(c.inverse_binds)), "Arm");
    ASSERT_TRUE(character.mesh) << c.title;
    ASSERT_EQ(character.skeleton->bones.size(), 2u);
    // bones[1] is the arm, and its reference translation along editor Z shows where it was bound:
    // an inverse bind translation of -1 m gives 100 cm, -2 m gives 200 cm, none gives 0.
    EXPECT_NEAR(character.skeleton->bones[1].reference_pose.translation.z, c.arm_height, 1e-4) << c.title;
    const auto& sections = character.mesh->mesh.sections;
    ASSERT_EQ(sections.size(), 2u) << c.title;
    // Vertex 1 at glTF (1, 0, 0) m is editor X 100 cm and vertex 2 at glTF Y 1 m is editor Z 100
    // cm, both times the case's scale.
    EXPECT_NEAR(sections[0].positions[1].x, 100 * c.vertex_scale, 1e-4) << c.title;
    EXPECT_NEAR(sections[0].positions[2].z, 100 * c.vertex_scale, 1e-4) << c.title;
    // The sword's corner 1 m along its X, with the sword 0.5 m along the arm's X, lies at glTF
    // (1.5, 1, 0) m, that is editor (150, 0, 100) cm for an arm bound 1 m up.
    EXPECT_NEAR(sections[1].positions[1].x, c.sword_corner.x, 1e-4) << c.title;
    EXPECT_NEAR(sections[1].positions[1].y, c.sword_corner.y, 1e-4) << c.title;
    EXPECT_NEAR(sections[1].positions[1].z, c.sword_corner.z, 1e-4) << c.title;
}

// Differences of 0.00005 in the arm's matrix still count as the bind pose, while 0.0003 m in its
// translation is kept as a pose and moves the sword's corner to 149.97 cm. A scale of 2 on both
// joints lands on the vertices, 200 cm, not on the arm's height, and no inverse bind matrices
// means both joints were bound at the origin.
INSTANTIATE_TEST_SUITE_P(
    Table, BindCases,
    testing::Values(
        BindCase{"bound as the nodes stand",
                 {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1},
                 100,
                 1,
                 {150, 0, 100}},
        BindCase{"rounding left by the exporter is still the bind pose",
                 {1, 0, 0,        0, 0, 1, 0, 0, 0, 0, 1, 0, 0,        0,  0, 1,
                  1, 0, 0.00005f, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.00005f, -1, 0, 1},
                 100,
                 1,
                 {150, 0, 100}},
        BindCase{
            "a difference past the rounding is a pose",
            {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.0003f, -1, 0, 1},
            100,
            1,
            {149.97, 0, 100}},
        BindCase{"a bind transform shared by every joint scales the vertices",
                 {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, -1, 0, 1},
                 100,
                 2,
                 {150, 0, 100}},
        BindCase{"posed: the arm was bound 2 m up, the sword with it",
                 {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -2, 0, 1},
                 200,
                 1,
                 {150, 0, 200}},
        BindCase{"without inverse bind matrices every joint was bound at the origin", {}, 0, 1, {150, 0, 0}}),
    test::named_by(&BindCase::title));

}  // namespace
