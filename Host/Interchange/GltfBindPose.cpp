/*
 * Decides per skin whether the file was exported at its bind pose, and records each node's world
 * transform at bind time. BindPose::read reads each skin's inverse bind matrices and lets bind_of
 * test whether every joint's world transform times its inverse bind matrix agrees within
 * tolerance. For skins that fail the test, it derives the bind worlds and unposing matrices from
 * the inverse bind matrices. Nodes not reached through a posed skin keep their file world
 * transform and an identity unposing.
 */
#include "Host/Interchange/GltfBindPose.h"

#include "Host/Interchange/GltfAccessors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace host::interchange {
namespace {

// The skin's inverse bind matrices, one per joint; identity when the skin
// has none, as glTF says.
std::optional<std::string> read_inverse_binds(const tinygltf::Model& model, int index, std::vector<Matrix4>& out) {
    const auto& skin = model.skins[static_cast<std::size_t>(index)];
    out.assign(skin.joints.size(), Matrix4::identity());
    if (skin.inverseBindMatrices < 0) return std::nullopt;
    AccessorData matrices;
    if (auto problem = read_accessor(model, skin.inverseBindMatrices, {TINYGLTF_TYPE_MAT4}, matrices)) return problem;
    if (matrices.count != skin.joints.size()) {
        return "skin " + std::to_string(index) + " has " + std::to_string(matrices.count) +
               " inverse bind matrices for " + std::to_string(skin.joints.size()) + " joints";
    }
    for (std::size_t joint = 0; joint < out.size(); ++joint) {
        // glTF stores matrices by column, so elements 12 to 14 are the translation that
        // translation_of reads.
        std::copy(matrices.element(joint), matrices.element(joint) + 16, out[joint].m.begin());
    }
    return std::nullopt;
}

Vector3 translation_of(const Matrix4& matrix) { return {matrix.m[12], matrix.m[13], matrix.m[14]}; }

// The length of the diagonal of the box around the joints' world positions.
double joint_extent(const NodeGraph& graph, const std::vector<int>& joints) {
    // Needs at least one joint; bind_of calls it only after checking that joints is not empty.
    Vector3 low = translation_of(graph.world(joints.front())), high = low;
    for (int joint : joints) {
        const Vector3 p = translation_of(graph.world(joint));
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    const Vector3 d{high.x - low.x, high.y - low.y, high.z - low.z};
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// The largest column of the rotation-and-scale part.
double linear_size(const Matrix4& matrix) {
    double size = 0;
    for (int column = 0; column < 3; ++column) {
        const double* c = matrix.m.data() + column * 4;
        size = std::max(size, std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]));
    }
    return size;
}

bool same_within(const Matrix4& a, const Matrix4& b, double linear_tolerance, double translation_tolerance) {
    for (std::size_t column = 0; column < 4; ++column) {
        const double tolerance = column < 3 ? linear_tolerance : translation_tolerance;
        for (std::size_t row = 0; row < 3; ++row) {
            // Only the top three rows are compared; the bottom row of each column is ignored.
            if (std::abs(a.m[column * 4 + row] - b.m[column * 4 + row]) > tolerance) return false;
        }
    }
    return true;
}

// Whether every joint's world transform times its inverse bind matrix is
// one matrix; the first joint's product is then the skin's bind transform.
SkinBind bind_of(const NodeGraph& graph, const std::vector<int>& joints, const std::vector<Matrix4>& inverse_binds) {
    SkinBind bind;
    if (joints.empty()) return bind;
    const Matrix4 first = graph.world(joints.front()) * inverse_binds.front();
    // Tolerances scale with the skin: a first product of scale 100 allows 0.01 per entry of its
    // rotation-and-scale part, and joints spanning a box of diagonal 2 allow 2e-4 in translation.
    const double linear_tolerance = kBindPoseTolerance * linear_size(first);
    const double translation_tolerance = kBindPoseTolerance * joint_extent(graph, joints);
    for (std::size_t joint = 1; joint < joints.size(); ++joint) {
        const Matrix4 product = graph.world(joints[joint]) * inverse_binds[joint];
        // The test stops at the first joint that disagrees, leaving vertex_transform as
        // constructed.
        if (!same_within(product, first, linear_tolerance, translation_tolerance)) {
            bind.exported_at_bind_pose = false;
            return bind;
        }
    }
    bind.vertex_transform = first;
    return bind;
}

}  // namespace

std::optional<std::string> BindPose::read(const tinygltf::Model& model, const NodeGraph& graph, BindPose& out) {
    out.skins_.clear();
    // Every per-node array is reset, so read can refill the same object.
    out.posed_.assign(graph.size(), false);
    out.bind_worlds_.assign(graph.size(), Matrix4::identity());
    for (std::size_t node = 0; node < graph.size(); ++node)
        out.bind_worlds_[node] = graph.world(static_cast<int>(node));
    out.unposings_.assign(graph.size(), Matrix4::identity());
    for (std::size_t index = 0; index < model.skins.size(); ++index) {
        const auto& joints = model.skins[index].joints;
        std::vector<Matrix4> inverse_binds;
        if (auto problem = read_inverse_binds(model, static_cast<int>(index), inverse_binds)) return problem;
        out.skins_.push_back(bind_of(graph, joints, inverse_binds));
        const SkinBind& bind = out.skins_.back();
        if (bind.exported_at_bind_pose) {
            // A bind transform with zero determinant would flatten the mesh, so the file is
            // refused.
            if (bind.vertex_transform.determinant() == 0) return "skin " + std::to_string(index) + " flattens its mesh";
            continue;
        }
        for (std::size_t joint = 0; joint < joints.size(); ++joint) {
            const auto node = static_cast<std::size_t>(joints[joint]);
            if (out.posed_[node]) continue;  // a joint of two skins keeps the first one's bind pose
            // inverse(IBM) is where the joint stood at bind time. Multiplying it by the inverse of
            // the file world moves anything placed at the file world back to bind time.
            const auto bind_world = inverse_of(inverse_binds[joint]);
            const auto unworld = inverse_of(graph.world(joints[joint]));
            if (!bind_world || !unworld) {
                return "joint " + std::to_string(joint) + " of skin " + std::to_string(index) +
                       " has a bind pose or world transform that cannot be inverted";
            }
            out.posed_[node] = true;
            out.bind_worlds_[node] = *bind_world;
            // For example, a joint at translation (1,0,0) in the file that was bound at the origin
            // gets an unposing that moves by (-1,0,0).
            out.unposings_[node] = *bind_world * *unworld;
        }
    }
    return std::nullopt;
}

}  // namespace host::interchange
