/*
 * Builds a NodeGraph from a parsed glTF model in two passes. The first pass reads each node's
 * local transform and records each child's parent, rejecting bad child indices and second parents.
 * The second pass walks down from the parentless nodes with an explicit stack. It records a
 * parents-first order and sets each world matrix to the parent's world times the local. Any node
 * the walk never reaches sits on a cycle, and build fails. frames_for follows the same order to
 * give each node its nearest joint ancestor and the chain of non-joint transforms in between,
 * which relative_to_anchor folds into a local transform.
 */
#include "Host/Interchange/GltfNodes.h"

#include <algorithm>
#include <cmath>

namespace host::interchange {
namespace {

bool all_finite(const std::vector<double>& values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// A matrix takes precedence: when node.matrix is set, translation, rotation and scale are ignored.
// A missing TRS part leaves that field of out as it was, which in build is Transform{}.
std::optional<std::string> local_transform(const tinygltf::Node& node, int index, Transform& out) {
    const std::string name = "node " + std::to_string(index);
    if (!all_finite(node.matrix) || !all_finite(node.translation) || !all_finite(node.rotation) ||
        !all_finite(node.scale)) {
        return name + " has a transform with a number that is not finite";
    }
    if (!node.matrix.empty()) {
        if (node.matrix.size() != 16) return name + "'s matrix does not hold 16 numbers";
        Matrix4 matrix;
        std::copy(node.matrix.begin(), node.matrix.end(), matrix.m.begin());
        out = decompose(matrix);
        return std::nullopt;
    }
    const auto& t = node.translation;
    const auto& r = node.rotation;
    const auto& s = node.scale;
    if ((!t.empty() && t.size() != 3) || (!r.empty() && r.size() != 4) || (!s.empty() && s.size() != 3)) {
        return name + " has a translation, rotation or scale of the wrong length";
    }
    if (!t.empty()) out.translation = {t[0], t[1], t[2]};
    // The file's quaternion is normalised here, so a nearly unit rotation does not carry its error
    // into later matrices.
    if (!r.empty()) out.rotation = Quat{r[0], r[1], r[2], r[3]}.normalized();
    if (!s.empty()) out.scale = {s[0], s[1], s[2]};
    return std::nullopt;
}

}  // namespace

std::optional<std::string> NodeGraph::build(const tinygltf::Model& model, NodeGraph& out) {
    const std::size_t count = model.nodes.size();
    // -1 means no parent seen yet, so a child whose slot is already set has a second parent.
    out.parents_.assign(count, -1);
    out.locals_.assign(count, Transform{});
    out.worlds_.assign(count, Matrix4::identity());
    out.order_.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const int index = static_cast<int>(i);
        if (auto problem = local_transform(model.nodes[i], index, out.locals_[i])) return problem;
        for (int child : model.nodes[i].children) {
            if (child < 0 || static_cast<std::size_t>(child) >= count) {
                return "node " + std::to_string(i) + " has a child that does not exist: " + std::to_string(child);
            }
            if (out.parents_[static_cast<std::size_t>(child)] != -1) {
                return "node " + std::to_string(child) + " has more than one parent";
            }
            out.parents_[static_cast<std::size_t>(child)] = index;
        }
    }
    // Walks down from the roots without recursion: a long chain of nodes
    // must not exhaust the stack. A node never reached is in a cycle.
    std::vector<int> pending;
    // Roots are pushed in reverse, and children are also pushed in reverse below, so the lowest
    // index is popped first and the walk runs depth-first in file order.
    for (std::size_t i = count; i-- > 0;) {
        if (out.parents_[i] == -1) pending.push_back(static_cast<int>(i));
    }
    while (!pending.empty()) {
        const int node = pending.back();
        pending.pop_back();
        out.order_.push_back(node);
        const auto n = static_cast<std::size_t>(node);
        const Matrix4 local = matrix_of(out.locals_[n]);
        // The parent was popped earlier, so its world matrix is already final. For example, a
        // parent translated by (1,0,0) with a child translated by (0,2,0) gives the child a world
        // translation of (1,2,0).
        out.worlds_[n] = out.parents_[n] == -1 ? local : out.worlds_[static_cast<std::size_t>(out.parents_[n])] * local;
        const auto& children = model.nodes[n].children;
        for (auto child = children.rbegin(); child != children.rend(); ++child) pending.push_back(*child);
    }
    // Each node has at most one parent, so it is pushed at most once. A short count means some
    // nodes lie only on cycles, which have no root to start from.
    if (out.order_.size() != count) return "the node hierarchy has a cycle";
    return std::nullopt;
}

// order_ puts a parent's frame before its child reads it. A node whose parent is a joint anchors
// on that parent with an identity chain. Otherwise it takes the parent's anchor and appends the
// parent's local matrix. For joint A, plain B and child C, C's anchor is A and its chain is B's
// local. Root nodes keep the default frame with anchor -1.
std::vector<JointFrame> NodeGraph::frames_for(const std::vector<bool>& is_joint) const {
    std::vector<JointFrame> frames(size());
    for (int node : order_) {
        const int parent = parents_[static_cast<std::size_t>(node)];
        if (parent == -1) continue;
        const auto p = static_cast<std::size_t>(parent);
        auto& frame = frames[static_cast<std::size_t>(node)];
        if (is_joint[p]) {
            frame.anchor = parent;
            continue;
        }
        frame.anchor = frames[p].anchor;
        frame.chain = frames[p].chain * matrix_of(locals_[p]);
        frame.chain_is_identity = frames[p].chain_is_identity && locals_[p] == Transform{};
    }
    return frames;
}

// An identity chain returns local untouched, so no decompose round trip changes the file's numbers
// by rounding.
Transform NodeGraph::relative_to_anchor(const JointFrame& frame, const Transform& local) {
    if (frame.chain_is_identity) return local;
    return decompose(frame.chain * matrix_of(local));
}

}  // namespace host::interchange
