/*
 * Measures mesh geometry and clears references when an asset they name is deleted.
 */
#include "Host/Assets/Mesh.h"

#include <algorithm>
#include <cmath>

namespace host::assets {

BoxSphereBounds bounds_of(const std::vector<MeshSection>& sections) {
    bool any = false;
    Vector3 low, high;
    for (const auto& section : sections) {
        for (const auto& p : section.positions) {
            if (!any) {
                // The first position seeds both corners. Positions (0,0,0) and (2,4,4) give origin
                // (1,2,2), extent (1,2,2) and radius 3.
                low = high = p;
                any = true;
                continue;
            }
            low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
            high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        }
    }
    if (!any) return {};
    const Vector3 extent = (high - low) * 0.5;
    return {(low + high) * 0.5, extent, std::sqrt(extent.x * extent.x + extent.y * extent.y + extent.z * extent.z)};
}

std::size_t MeshData::vertex_count() const {
    std::size_t count = 0;
    for (const auto& section : sections) count += section.positions.size();
    return count;
}

std::size_t MeshData::triangle_count() const {
    std::size_t count = 0;
    // Integer division: a trailing one or two indices count as no triangle.
    for (const auto& section : sections) count += section.indices.size() / 3;
    return count;
}

void MeshData::drop_material(const Object& gone) {
    for (auto& slot : materials) {
        if (refers_to(slot.material, gone)) slot.material.reset();
    }
}

std::vector<AssetTag> SkeletalMesh::tags() const {
    // No tag without a skeleton.
    if (!skeleton) return {};
    return {{"Skeleton", skeleton->object_path()}};
}

void SkeletalMesh::drop_references_to(const Object& gone) {
    if (refers_to(skeleton, gone)) skeleton.reset();
    // Materials are cleared slot by slot; the slots stay, so section material indices keep their
    // meaning.
    mesh.drop_material(gone);
}

}  // namespace host::assets
