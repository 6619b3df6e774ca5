/*
 * Converts the triangle primitives of glTF mesh nodes into editor mesh sections, either as a
 * static mesh placed at each node's world transform or as a skeletal mesh at bind pose.
 * for_each_primitive drives both builds: it reads and checks each primitive into a Geometry, keeps
 * the vertex total under the import limit, assigns a material slot, and passes the geometry to a
 * builder callback. The callback transforms the geometry with section_of and, for skeletal meshes,
 * fills skin influences through skin_of. Slots are shared by all primitives of one mesh, and the
 * mesh's bounds are computed once every section is in.
 */
#include "Host/Interchange/GltfMeshes.h"

#include "Host/Core/Memory.h"
#include "Host/Interchange/GltfAccessors.h"
#include "Host/Interchange/GltfSpace.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

namespace host::interchange {
namespace {

// Empties out and makes room in it for count elements, to be appended
// rather than assigned over a zero-filled array: its memory is written once.
template <class T>
void make_room(std::vector<T>& out, std::size_t count) {
    out.clear();
    out.reserve(count);
    // The advice covers the block that reserve has just sized for count elements.
    advise_huge_pages(out.data(), count * sizeof(T));
}

// One primitive's vertex data as the file holds it (glTF space), viewed in
// the model's buffer; the indices checked and copied out.
struct Geometry {
    // An attribute the primitive lacks, or one left unread, stays a default view; builders test
    // count() to tell.
    AccessorView positions, normals, uvs, joints, weights;
    std::vector<std::uint32_t> indices;
};

// Reads the primitive. nullopt with usable false for a primitive the
// importer skips; a problem string when the file is broken.
std::optional<std::string> read_geometry(const tinygltf::Model& model, const tinygltf::Primitive& primitive,
                                         bool skinned, Geometry& out, bool& usable) {
    usable = false;
    // Points, lines and strips are skipped rather than refused: usable stays false and no problem
    // is returned.
    if (primitive.mode != TINYGLTF_MODE_TRIANGLES) return std::nullopt;
    auto attribute = [&](const char* name) {
        auto found = primitive.attributes.find(name);
        return found == primitive.attributes.end() ? -1 : found->second;
    };
    const int position = attribute("POSITION");
    if (position < 0) return std::nullopt;
    if (auto problem = view_accessor(model, position, {TINYGLTF_TYPE_VEC3}, out.positions)) return problem;
    // Every other attribute must match this count, and it is also the bound the indices are
    // checked against.
    const std::size_t count = out.positions.count();
    struct Optional {
        const char* name;
        int type;
        AccessorView& data;
    };
    const Optional optional[] = {{"NORMAL", TINYGLTF_TYPE_VEC3, out.normals},
                                 {"TEXCOORD_0", TINYGLTF_TYPE_VEC2, out.uvs},
                                 {"JOINTS_0", TINYGLTF_TYPE_VEC4, out.joints},
                                 {"WEIGHTS_0", TINYGLTF_TYPE_VEC4, out.weights}};
    for (const auto& [name, type, data] : optional) {
        const int index = attribute(name);
        // The first letter picks out JOINTS_0 and WEIGHTS_0, which are read only when the caller
        // asks for skinning.
        const bool is_skin = name[0] == 'J' || name[0] == 'W';
        if (index < 0 || (is_skin && !skinned)) continue;
        if (auto problem = view_accessor(model, index, {type}, data)) return problem;
        if (data.count() != count) return std::string(name) + " of a primitive does not have one element per position";
    }
    if (primitive.indices >= 0) {
        AccessorView indices;
        if (auto problem = view_accessor(model, primitive.indices, {TINYGLTF_TYPE_SCALAR}, indices)) return problem;
        make_room(out.indices, indices.count());
        // for_each_index gets count as its limit; it returns a count short of the accessor's when
        // an index reaches count, for example an index of 8 in a primitive with 8 vertices.
        const std::size_t checked = indices.for_each_index(
            count, [&](std::size_t, const std::uint32_t* index) { out.indices.push_back(*index); });
        if (checked != indices.count()) {
            return "accessor " + std::to_string(primitive.indices) + " holds an index past the primitive's vertices";
        }
    } else {
        // Without an index accessor the vertices form triangles in order: 0, 1, 2, then 3, 4, 5,
        // and so on.
        out.indices.reserve(count);
        for (std::size_t i = 0; i < count; ++i) out.indices.push_back(static_cast<std::uint32_t>(i));
    }
    // Seven indices, for example, leave one corner over and are refused.
    if (out.indices.size() % 3 != 0) return "a triangle primitive's index count is not a multiple of three";
    usable = true;
    return std::nullopt;
}

// The mesh's slot for a file material, made on first use.
int slot_for(const MeshSource& source, int material, std::map<int, int>& slots, ImportedMesh& mesh) {
    if (material < 0) return -1;
    // Slots are numbered in order of first use within the mesh: primitives with materials 5, 2, 5
    // get slots 0, 1, 0. A primitive without a material gets -1 and adds no slot.
    auto [found, added] = slots.try_emplace(material, static_cast<int>(mesh.slots.size()));
    if (added) {
        const std::string& name = source.model.materials[static_cast<std::size_t>(material)].name;
        mesh.slots.push_back(
            {name.empty() ? "Material_" + std::to_string(material) : name, source.link_materials ? material : -1});
    }
    return found->second;
}

std::string number_text(double value) {
    char text[32];
    // %g keeps short values short: 3 gives "3" and 2.5 gives "2.5".
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Makes out one T per element of data, each made by make from the element's
// numbers.
template <class T, class Make>
void convert_each(const AccessorView& data, std::vector<T>& out, Make make) {
    make_room(out, data.count());
    // The callback always returns true, so every element is converted.
    data.for_each_element([&](std::size_t, const double* v) {
        out.push_back(make(v));
        return true;
    });
}

// Positions, normals, uvs and triangles; place maps a file position into the
// mesh's space, orient a file normal. The corners of each triangle are
// reversed for the change of handedness, unless placing mirrors them too.
// Takes the geometry's indices.
template <class Place, class Orient>
assets::MeshSection section_of(Geometry& g, Place place, Orient orient, bool mirrored) {
    assets::MeshSection section;
    convert_each(g.positions, section.positions, [&](const double* v) {
        return to_editor_position(place(Vector3{v[0], v[1], v[2]}));
    });
    if (g.normals.count()) {
        convert_each(g.normals, section.normals, [&](const double* v) {
            return to_editor_direction(orient(Vector3{v[0], v[1], v[2]}));
        });
    }
    if (g.uvs.count()) convert_each(g.uvs, section.uvs, [](const double* v) { return assets::TexCoord{v[0], v[1]}; });
    // The geometry's indices are moved out, so g cannot supply another section's triangles.
    section.indices = std::move(g.indices);
    if (!mirrored) {
        for (std::size_t i = 0; i < section.indices.size(); i += 3) {
            // Swapping the second and third corners turns (0, 1, 2) into (0, 2, 1). When place
            // mirrors, the winding is already reversed, and a second swap would undo it.
            std::swap(section.indices[i + 1], section.indices[i + 2]);
        }
    }
    return section;
}

// Why vertex i's joints and weights cannot skin it: a joint that is not one
// of the skin's, or a negative weight, whichever comes first.
std::optional<std::string> influence_problem(const Geometry& g, std::size_t i, const tinygltf::Skin& skin) {
    for (int k = 0; k < 4; ++k) {
        // The joint and then the weight are checked for each k in order, so the message names
        // whichever fails first within the vertex.
        const double joint = g.joints.value(i, k);
        if (!is_index_below(joint, skin.joints.size())) {
            return "a vertex names joint " + number_text(joint) + " of a skin with " +
                   std::to_string(skin.joints.size()) + " joints";
        }
        if (g.weights.value(i, k) < 0) return "a vertex has a negative skin weight";
    }
    return std::nullopt;
}

// The joints, then the weights: each accessor is read in one sweep. The
// first vertex that cannot be skinned is found either way, and reported.
std::optional<std::string> skin_of(const Geometry& g, const tinygltf::Skin& skin, const SkeletonBinding& binding,
                                   int rigid_bone, std::vector<assets::SkinInfluence>& out) {
    const std::size_t count = g.positions.count();
    make_room(out, count);
    // The vertices before the first unusable one.
    std::size_t usable = g.joints.for_each_index(skin.joints.size(), [&](std::size_t, const std::uint32_t* joints) {
        assets::SkinInfluence& influence = out.emplace_back();
        for (std::size_t k = 0; k < 4; ++k) {
            const int node = skin.joints[joints[k]];
            // missing_joint names the first skin joint node for which this lookup has no bone.
            influence.bones[k] = binding.node_bone[static_cast<std::size_t>(node)];
        }
    });
    g.weights.for_each_element([&](std::size_t i, const double* weights) {
        // Vertices from the first bad joint on have no influence in out, so the weight sweep stops
        // there.
        if (i == usable) return false;
        if (std::any_of(weights, weights + 4, [](double weight) { return weight < 0; })) {
            // A negative weight before the bad joint moves the stop back, so usable ends at the
            // first vertex failing either check.
            usable = i;
            return false;
        }
        assets::SkinInfluence& influence = out[i];
        // The weights are scaled to sum to one: 1, 1, 2, 0 total 4 and become 0.25, 0.25, 0.5, 0.
        const double total = weights[0] + weights[1] + weights[2] + weights[3];
        if (total <= 0) {
            // Weights summing to zero or less cannot be scaled, so the vertex follows rigid_bone
            // alone with full weight.
            influence = {{rigid_bone, 0, 0, 0}, {1, 0, 0, 0}};
        } else {
            for (std::size_t k = 0; k < 4; ++k) influence.weights[k] = weights[k] / total;
        }
        return true;
    });
    // influence_problem looks again at just the failing vertex to word the message; out holds only
    // the vertices before it.
    return usable == count ? std::nullopt : influence_problem(g, usable, skin);
}

// Calls add(node, primitive geometry) for every usable primitive of the
// nodes' meshes, counting vertices against the import's limit.
template <class Add>
std::optional<std::string> for_each_primitive(const MeshSource& source, const std::vector<int>& nodes, bool skinned,
                                              ImportedMesh& mesh, std::vector<ImportMessage>& messages, Add add) {
    // The vertex total and the slot map span all the nodes, so both the limit and the slot
    // numbering apply to the mesh as a whole.
    std::size_t vertices = 0;
    std::map<int, int> slots;
    for (int node : nodes) {
        const auto& gltf_node = source.model.nodes[static_cast<std::size_t>(node)];
        const auto& gltf_mesh = source.model.meshes[static_cast<std::size_t>(gltf_node.mesh)];
        for (const auto& primitive : gltf_mesh.primitives) {
            Geometry geometry;
            bool usable = false;
            // Joints mean something only on a node with a skin.
            const bool skin = skinned && gltf_node.skin >= 0 && primitive.attributes.count("JOINTS_0") &&
                              primitive.attributes.count("WEIGHTS_0");
            if (auto problem = read_geometry(source.model, primitive, skin, geometry, usable)) return problem;
            if (!usable) {
                messages.push_back({false, "Skipped a primitive of mesh " + gltf_mesh.name +
                                               ": only triangles with positions are imported"});
                continue;
            }
            vertices += geometry.positions.count();
            // The limit is 2^21 = 2097152 positions, summed over every usable primitive; going
            // past it fails the whole mesh.
            if (vertices > kMaxImportVertices) return "the file holds more geometry than an import reads";
            const int slot = slot_for(source, primitive.material, slots, mesh);
            if (auto problem = add(node, geometry, slot)) return problem;
        }
    }
    // Bounds are taken once all sections exist; an early return leaves them unset.
    mesh.bounds = assets::bounds_of(mesh.sections);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> build_static_mesh(const MeshSource& source, const std::vector<int>& nodes, ImportedMesh& out,
                                             std::vector<ImportMessage>& messages) {
    return for_each_primitive(source, nodes, false, out, messages,
                              [&](int node, Geometry& geometry, int slot) -> std::optional<std::string> {
                                  // Positions go through the node's world transform and normals
                                  // through the matching NormalTransform. mirrors() tells
                                  // section_of whether that transform already flips the winding.
                                  const Matrix4& world = source.graph.world(node);
                                  auto section = section_of(
                                      geometry, [&](const Vector3& p) { return world.transform_point(p); },
                                      NormalTransform(world), world.mirrors());
                                  section.material_index = slot;
                                  out.sections.push_back(std::move(section));
                                  return std::nullopt;
                              });
}

std::optional<std::string> build_skeletal_mesh(const MeshSource& source, const SkeletonBinding& binding,
                                               const std::vector<int>& nodes, ImportedMesh& out,
                                               std::vector<ImportMessage>& messages) {
    auto add = [&](int node, Geometry& geometry, int slot) -> std::optional<std::string> {
        const auto& gltf_node = source.model.nodes[static_cast<std::size_t>(node)];
        // This bone carries a rigid primitive. For a skinned one, it takes the vertices whose
        // weights sum to zero or less.
        const int bone = binding.bone_following(node);
        assets::MeshSection section;
        if (geometry.joints.count()) {
            // Skinned vertices are placed by their skin's vertex_transform from the bind pose.
            const Matrix4& bind = source.bind_pose->skin(gltf_node.skin).vertex_transform;
            section = section_of(
                geometry, [&](const Vector3& p) { return bind.transform_point(p); }, NormalTransform(bind),
                bind.mirrors());
            const auto& skin = source.model.skins[static_cast<std::size_t>(gltf_node.skin)];
            if (auto problem = skin_of(geometry, skin, binding, bone, section.skin)) return problem;
        } else {
            // bone_node maps the bone back to its node. A negative entry means the bone has no
            // node, and the node's world transform is used alone.
            const int bone_node = binding.bone_node[static_cast<std::size_t>(bone)];
            const Matrix4 world = bone_node >= 0 ? source.bind_pose->unposing(bone_node) * source.graph.world(node)
                                                 : source.graph.world(node);
            section = section_of(
                geometry, [&](const Vector3& p) { return world.transform_point(p); }, NormalTransform(world),
                world.mirrors());
            // Every vertex of a rigid primitive follows bone with full weight.
            section.skin.assign(section.positions.size(), {{bone, 0, 0, 0}, {1, 0, 0, 0}});
        }
        section.material_index = slot;
        out.sections.push_back(std::move(section));
        return std::nullopt;
    };
    return for_each_primitive(source, nodes, true, out, messages, add);
}

std::optional<std::string> missing_joint(const tinygltf::Model& model, const SkeletonBinding& binding,
                                         const std::vector<int>& nodes) {
    for (int node : nodes) {
        const int skin = model.nodes[static_cast<std::size_t>(node)].skin;
        // Nodes without a skin have no joints to check.
        if (skin < 0) continue;
        for (int joint : model.skins[static_cast<std::size_t>(skin)].joints) {
            // The first joint without a bone is reported, taking the nodes in order and each
            // skin's joints in order. It is named by the node's name, or joint_<index> when the
            // node has none.
            if (binding.node_bone[static_cast<std::size_t>(joint)] < 0) {
                const std::string& name = model.nodes[static_cast<std::size_t>(joint)].name;
                return name.empty() ? "joint_" + std::to_string(joint) : name;
            }
        }
    }
    return std::nullopt;
}

}  // namespace host::interchange
