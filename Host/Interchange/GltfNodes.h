#pragma once
// The node hierarchy of a parsed glTF model, checked and flattened: every
// node's parent, an order with parents first, and local and world transforms
// in glTF space.
#include "Host/Core/Math.h"
#include "Host/Interchange/GltfSpace.h"
#include "Host/Interchange/TinyGltf.h"

#include <optional>
#include <string>
#include <vector>

namespace host::interchange {

// Where a node stands in a skeleton made of some of the nodes (the joints):
// its nearest joint ancestor (its anchor; -1 for none) and the transform of
// the nodes between that anchor and the node (the whole way up to the scene
// root for a node without one).
struct JointFrame {
    int anchor = -1;
    Matrix4 chain;
    bool chain_is_identity = true;
};

class NodeGraph {
public:
    // The graph of the model's nodes, or the reason it cannot be built: a
    // child index out of range, a node with two parents, a cycle, or a
    // transform of the wrong length or with a number that is not finite.
    static std::optional<std::string> build(const tinygltf::Model& model, NodeGraph& out);

    std::size_t size() const { return parents_.size(); }
    int parent(int node) const { return parents_[static_cast<std::size_t>(node)]; }
    // Every node, parents before their children.
    const std::vector<int>& order() const { return order_; }
    const Transform& local(int node) const { return locals_[static_cast<std::size_t>(node)]; }
    const Matrix4& world(int node) const { return worlds_[static_cast<std::size_t>(node)]; }

    // The frame of every node for the joints marked in is_joint (one flag per node).
    std::vector<JointFrame> frames_for(const std::vector<bool>& is_joint) const;
    // local composed with the frame's chain: the node's transform relative
    // to its anchor.
    static Transform relative_to_anchor(const JointFrame& frame, const Transform& local);

private:
    std::vector<int> parents_;
    std::vector<int> order_;
    std::vector<Transform> locals_;
    std::vector<Matrix4> worlds_;
};

}  // namespace host::interchange
