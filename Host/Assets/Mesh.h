#pragma once
// Mesh assets: geometry in sections (one material each), material slots and
// the bounds measured at import. Positions are in centimetres, Z up.
#include "Host/Assets/Material.h"
#include "Host/Assets/Object.h"
#include "Host/Assets/Skeleton.h"
#include "Host/Core/Math.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host::assets {

struct TexCoord {
    double u = 0, v = 0;
    friend bool operator==(const TexCoord&, const TexCoord&) = default;
};

// The bones that move one vertex: up to four, weights summing to one, unused
// entries with weight 0. Bones are indices into the mesh's Skeleton.
struct SkinInfluence {
    std::array<int, 4> bones{};
    std::array<double, 4> weights{};
    friend bool operator==(const SkinInfluence&, const SkinInfluence&) = default;
};

struct MeshSection {
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;        // one per position, or none
    std::vector<TexCoord> uvs;           // one per position, or none
    std::vector<SkinInfluence> skin;     // one per position on a Skeletal Mesh; none on a Static Mesh
    std::vector<std::uint32_t> indices;  // a triangle list into positions
    int material_index = -1;             // into the mesh's material slots; -1 for none
};

struct MaterialSlot {
    std::string name;
    std::shared_ptr<Material> material;  // none: the default material
};

// An axis-aligned box (centre and half size) and the sphere around it.
struct BoxSphereBounds {
    Vector3 origin;
    Vector3 box_extent;
    double sphere_radius = 0;
    friend bool operator==(const BoxSphereBounds&, const BoxSphereBounds&) = default;
};

// The bounds of every position of every section; all zero for no positions.
BoxSphereBounds bounds_of(const std::vector<MeshSection>& sections);

// What both mesh classes hold.
struct MeshData {
    std::vector<MeshSection> sections;
    std::vector<MaterialSlot> materials;

    std::size_t vertex_count() const;
    std::size_t triangle_count() const;
    void drop_material(const Object& gone);
};

// A skinned mesh on a Skeleton.
class SkeletalMesh : public ObjectOf<SkeletalMesh> {
public:
    using ObjectOf::ObjectOf;
    static constexpr const char* kClassPath = "/Script/Engine.SkeletalMesh";
    std::string class_path() const override { return kClassPath; }
    std::vector<AssetTag> tags() const override;
    void drop_references_to(const Object& gone) override;

    std::shared_ptr<Skeleton> skeleton;
    MeshData mesh;
    BoxSphereBounds imported_bounds;  // as measured when the mesh was imported
};

class StaticMesh : public ObjectOf<StaticMesh> {
public:
    using ObjectOf::ObjectOf;
    static constexpr const char* kClassPath = "/Script/Engine.StaticMesh";
    std::string class_path() const override { return kClassPath; }
    void drop_references_to(const Object& gone) override { mesh.drop_material(gone); }

    MeshData mesh;
    BoxSphereBounds bounds;
};

}  // namespace host::assets
