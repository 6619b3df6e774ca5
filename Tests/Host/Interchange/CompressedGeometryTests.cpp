// Characters made smaller by another producer import as the plain character
// does, within the step their compression rounds to.
#include "ImportFixture.h"
#include "Support/CaseNames.h"

#include <array>
#include <cmath>
#include <set>

namespace {

using namespace host::assets;
using test::ImportKind;
using test::ImportTest;

// Straight-line distance between two points, used both for positions (in centimetres, per
// Tolerance) and for unit normals, where it measures how far the two directions have moved apart.
double distance(const host::Vector3& a, const host::Vector3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Largest differences allowed per vertex attribute: normal is the distance between the two normal
// vectors, uv is applied to u and v separately, and weight to each of the four skin weights on its
// own.
struct Tolerance {
    double position;  // centimetres
    double normal;
    double uv;
    double weight;
};

// Called with the compressed section as a and the plain one as b. Bones are compared only in slots
// where the plain weight is above zero. For example, a plain weight of 0 against a compressed
// 0.004, with a weight tolerance of 0.005, passes whatever bone either side names in that slot.
bool same_vertex(const MeshSection& a, std::size_t i, const MeshSection& b, std::size_t j, const Tolerance& tolerance) {
    if (distance(a.positions[i], b.positions[j]) > tolerance.position) return false;
    if (distance(a.normals[i], b.normals[j]) > tolerance.normal) return false;
    if (std::abs(a.uvs[i].u - b.uvs[j].u) > tolerance.uv || std::abs(a.uvs[i].v - b.uvs[j].v) > tolerance.uv)
        return false;
    for (std::size_t k = 0; k < 4; ++k) {
        const double weight = b.skin[j].weights[k];
        if (std::abs(a.skin[i].weights[k] - weight) > tolerance.weight) return false;
        if (weight > 0 && a.skin[i].bones[k] != b.skin[j].bones[k]) return false;
    }
    return true;
}

// A triangle's corners turned to start at the lowest: the same triangle
// whichever corner a producer lists first, but not mirrored.
std::array<std::uint32_t, 3> canonical(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    // For example, (5, 2, 7) gives (2, 7, 5), while the mirrored (2, 5, 7) stays distinct. When
    // two corners tie for the lowest, the order is kept as given.
    if (b < a && b < c) return {b, c, a};
    if (c < a && c < b) return {c, a, b};
    return {a, b, c};
}

// Every vertex of the compressed section matches one of the plain section's,
// and the triangles are the same over that match, in any order and from any
// first corner.
void expect_same_section(const MeshSection& plain, const MeshSection& compressed, const Tolerance& tolerance) {
    // These sizes are checked before any indexing, so same_vertex and match never read past the
    // compressed arrays; the plain section's attribute sizes are not checked here.
    ASSERT_EQ(compressed.positions.size(), plain.positions.size());
    ASSERT_EQ(compressed.indices.size(), plain.indices.size());
    ASSERT_EQ(compressed.normals.size(), compressed.positions.size());
    ASSERT_EQ(compressed.uvs.size(), compressed.positions.size());
    ASSERT_EQ(compressed.skin.size(), compressed.positions.size());
    // match[i] is the first plain vertex within tolerance of compressed vertex i, found by a
    // linear scan, so the search is quadratic in the vertex count.
    std::vector<std::uint32_t> match(compressed.positions.size());
    for (std::size_t i = 0; i < compressed.positions.size(); ++i) {
        std::size_t j = 0;
        while (j < plain.positions.size() && !same_vertex(compressed, i, plain, j, tolerance)) ++j;
        // ASSERT returns only from this helper, ending the section's check at the first unmatched
        // vertex, and prints its position.
        ASSERT_LT(j, plain.positions.size()) << "vertex " << i << " at " << compressed.positions[i].x << ", "
                                             << compressed.positions[i].y << ", " << compressed.positions[i].z;
        match[i] = static_cast<std::uint32_t>(j);
    }
    // A multiset, so a triangle listed twice must be matched twice; erasing one copy per find
    // stops one plain triangle from answering two compressed ones.
    std::multiset<std::array<std::uint32_t, 3>> triangles;
    for (std::size_t t = 0; t < plain.indices.size(); t += 3) {
        triangles.insert(canonical(plain.indices[t], plain.indices[t + 1], plain.indices[t + 2]));
    }
    for (std::size_t t = 0; t < compressed.indices.size(); t += 3) {
        const auto triangle =
            canonical(match[compressed.indices[t]], match[compressed.indices[t + 1]], match[compressed.indices[t + 2]]);
        const auto found = triangles.find(triangle);
        ASSERT_NE(found, triangles.end()) << "triangle " << t / 3;
        triangles.erase(found);
    }
}

struct CompressedCase {
    const char* title;
    const char* fixture;
    Tolerance tolerance;
};

class CompressedCharacters : public ImportTest, public testing::WithParamInterface<CompressedCase> {};

// The same character is imported plain and from a compressed fixture, then compared by asset
// paths, skeleton bones and each mesh section under the case's tolerance.
TEST_P(CompressedCharacters, ImportAsThePlainCharacterDoes) {
    const auto& c = GetParam();
    const auto plain = import(test::fixture("character.glb"), test::pipeline_for(ImportKind::Character, "Plain"));
    const auto compressed = import(test::fixture(c.fixture), test::pipeline_for(ImportKind::Character, "Small"));
    // The order matters below: index 1 must be the skeleton and index 2 the mesh.
    ASSERT_EQ(
        test::paths_of(compressed),
        (std::vector<std::string>{"/Game/Halvern/M_Small_0.M_Small_0", "/Game/Halvern/Small_Skeleton.Small_Skeleton",
                                  "/Game/Halvern/Small.Small", "/Game/Halvern/Small_Bow.Small_Bow"}))
        << c.title;
    // at() on the plain list throws if it is too short; the compressed list's length is already
    // fixed by the paths assertion.
    const auto plain_skeleton = std::dynamic_pointer_cast<Skeleton>(plain.at(1));
    const auto skeleton = std::dynamic_pointer_cast<Skeleton>(compressed[1]);
    ASSERT_EQ(skeleton->bones.size(), plain_skeleton->bones.size());
    for (std::size_t i = 0; i < skeleton->bones.size(); ++i) {
        EXPECT_EQ(skeleton->bones[i].name, plain_skeleton->bones[i].name);
        // Bone translations must agree within 1e-4 in every case, whatever the case's mesh
        // tolerance.
        EXPECT_LT(distance(skeleton->bones[i].reference_pose.translation,
                           plain_skeleton->bones[i].reference_pose.translation),
                  1e-4)
            << c.title << ", " << skeleton->bones[i].name;
    }
    const auto& plain_mesh = std::dynamic_pointer_cast<SkeletalMesh>(plain.at(2))->mesh;
    const auto& mesh = std::dynamic_pointer_cast<SkeletalMesh>(compressed[2])->mesh;
    ASSERT_EQ(mesh.sections.size(), plain_mesh.sections.size());
    for (std::size_t s = 0; s < mesh.sections.size(); ++s) {
        // Tags failures inside expect_same_section with the case's title.
        SCOPED_TRACE(c.title);
        expect_same_section(plain_mesh.sections[s], mesh.sections[s], c.tolerance);
    }
}

// gltf-transform's defaults: positions in 14 bits over the mesh's 2 m,
// normals in 10, texture coordinates in 12, weights in 8.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, CompressedCharacters,
    testing::Values(CompressedCase{"quantised", "character-quantized.glb", {0.02, 0.005, 0.001, 0.005}},
                    CompressedCase{"meshoptimizer's codecs", "character-meshopt.glb", {0.02, 0.01, 0.001, 0.005}},
                    CompressedCase{"Draco", "character-draco.glb", {0.02, 0.01, 0.001, 0.005}}),
    test::named_by(&CompressedCase::title));

}  // namespace
