/*
 * Exports a mesh, and when a skeleton is given its skin, as one glTF node. add_mesh_node first
 * adds one material per slot, embedding PNG or JPEG base color images in the buffer. It then
 * checks each section with problem_of, and any section that fails ends the export with an error.
 * Each valid non-empty section becomes a triangle primitive. Its position bounds feed the
 * builder's bounds, and normals and UVs are written only when there is one per vertex. Skinned
 * sections get four joints and weights per vertex, and winding is reversed for glTF's handedness.
 * The mesh node is added with a skin of inverse bind matrices. geometry_bytes estimates the buffer
 * space beforehand.
 */
#include "Host/GltfExport/GltfExportParts.h"

#include <algorithm>
#include <cmath>

namespace host::gltf_export {
namespace {

// Four influences per vertex, matching the VEC4 JOINTS_0 and WEIGHTS_0 attributes.
constexpr std::size_t kInfluences = 4;

// glTF's default material is white, fully metallic and smooth; the editor's
// default surface is neither.
constexpr double kDefaultMetallic = 0.0;
constexpr double kDefaultRoughness = 1.0;

bool is_embeddable_image(const assets::Texture& texture) {
    // Only encoded PNG or JPEG data is embedded; those are the two image types that core glTF
    // accepts.
    return !texture.encoded.empty() && (texture.format == "image/png" || texture.format == "image/jpeg");
}

// The texture as a glTF texture of an image in the buffer; -1 when its
// image cannot travel in the file.
int add_texture(DocumentBuilder& builder, const assets::Texture& texture) {
    if (!is_embeddable_image(texture)) {
        builder.messages.warnings.push_back("Texture " + texture.name() +
                                            " has no PNG or JPEG image in the project: exported without it");
        return -1;
    }
    tinygltf::Image image;
    image.name = texture.name();
    image.mimeType = texture.format;
    // The image's bytes go into a buffer view of their own, with the mime type that glTF requires
    // for buffer-view images.
    image.bufferView = builder.buffer.add_view(texture.encoded);
    builder.model.images.push_back(std::move(image));
    tinygltf::Texture gltf_texture;
    gltf_texture.name = texture.name();
    // The texture points at the image that was just added.
    gltf_texture.source = static_cast<int>(builder.model.images.size()) - 1;
    builder.model.textures.push_back(std::move(gltf_texture));
    return static_cast<int>(builder.model.textures.size()) - 1;
}

// One glTF material per slot, in slot order; their indices.
std::vector<int> add_materials(DocumentBuilder& builder, const assets::MeshData& mesh) {
    std::vector<int> indices;
    for (const auto& slot : mesh.materials) {
        tinygltf::Material material;
        // The material asset's name when the slot has one, otherwise the slot's own name.
        material.name = slot.material ? slot.material->name() : slot.name;
        auto& pbr = material.pbrMetallicRoughness;
        pbr.metallicFactor = kDefaultMetallic;
        pbr.roughnessFactor = kDefaultRoughness;
        if (slot.material) {
            const auto& color = slot.material->base_color_factor;
            pbr.baseColorFactor = {color.r, color.g, color.b, color.a};
            if (slot.material->base_color_texture) {
                // add_texture returns -1 for an image that cannot be embedded, after warning.
                pbr.baseColorTexture.index = add_texture(builder, *slot.material->base_color_texture);
            }
        }
        builder.model.materials.push_back(std::move(material));
        indices.push_back(static_cast<int>(builder.model.materials.size()) - 1);
    }
    return indices;
}

// The reason the section cannot be exported, or empty.
std::string problem_of(const assets::MeshSection& section, const assets::Skeleton* skeleton) {
    const std::size_t count = section.positions.size();
    // Checks run in order and the first problem found is returned; 7 indices fail here.
    if (section.indices.size() % 3 != 0) return "a triangle list whose index count is not a multiple of three";
    for (const std::uint32_t index : section.indices) {
        // With 4 vertices, index 4 gives "an index past its 4 vertices".
        if (index >= count) return "an index past its " + std::to_string(count) + " vertices";
    }
    // A mesh with no skeleton skips every skin check.
    if (skeleton == nullptr) return {};
    if (section.skin.size() != count) {
        return std::to_string(section.skin.size()) + " skin influences for " + std::to_string(count) + " vertices";
    }
    const auto bones = static_cast<int>(skeleton->bones.size());
    for (const auto& influence : section.skin) {
        for (std::size_t k = 0; k < kInfluences; ++k) {
            // An influence of weight 0 may name any bone, since it is written as joint 0.
            if (influence.weights[k] > 0 && (influence.bones[k] < 0 || influence.bones[k] >= bones)) {
                return "a vertex moved by bone " + std::to_string(influence.bones[k]) + " of a skeleton with " +
                       std::to_string(bones) + " bones";
            }
        }
    }
    return {};
}

void put_vector(std::span<float> out, std::size_t i, const Vector3& v) {
    out[i * 3] = static_cast<float>(v.x);
    out[i * 3 + 1] = static_cast<float>(v.y);
    out[i * 3 + 2] = static_cast<float>(v.z);
}

// A unit normal in glTF space; straight up for a normal of no length.
Vector3 unit_normal(const Vector3& editor_normal) {
    const Vector3 n = to_gltf_direction(editor_normal);
    const double size = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // A zero normal becomes (0, 1, 0); any other is scaled to length 1.
    return size > 0 ? n * (1.0 / size) : Vector3{0, 1, 0};
}

void add_skin_attributes(DocumentBuilder& builder, const assets::MeshSection& section, tinygltf::Primitive& primitive) {
    const std::size_t count = section.positions.size();
    primitive.attributes["JOINTS_0"] = builder.buffer.add<std::uint16_t>(
        count, TINYGLTF_TYPE_VEC4, TINYGLTF_TARGET_ARRAY_BUFFER, false, [&](std::span<std::uint16_t> out) {
            for (std::size_t i = 0; i < count; ++i) {
                for (std::size_t k = 0; k < kInfluences; ++k) {
                    const auto& influence = section.skin[i];
                    // An unused influence names joint 0, as glTF asks.
                    const bool used = influence.weights[k] > 0;
                    // problem_of has already checked every used bone index against the skeleton's
                    // bone count.
                    out[i * kInfluences + k] = used ? static_cast<std::uint16_t>(influence.bones[k]) : 0;
                }
            }
        });
    primitive.attributes["WEIGHTS_0"] = builder.buffer.add<float>(
        count, TINYGLTF_TYPE_VEC4, TINYGLTF_TARGET_ARRAY_BUFFER, false, [&](std::span<float> out) {
            for (std::size_t i = 0; i < count; ++i) {
                const auto& weights = section.skin[i].weights;
                double total = 0;
                // Negative weights count as 0. Weights 0.5, 0.3, 0, 0 total 0.8 and are written as
                // 0.625, 0.375, 0, 0; a total of 0 writes 1, 0, 0, 0, so the vertex follows joint
                // 0.
                for (const double w : weights) total += w > 0 ? w : 0;
                for (std::size_t k = 0; k < kInfluences; ++k) {
                    const double w = total > 0 ? (weights[k] > 0 ? weights[k] / total : 0) : (k == 0 ? 1 : 0);
                    out[i * kInfluences + k] = static_cast<float>(w);
                }
            }
        });
}

tinygltf::Primitive primitive_of(DocumentBuilder& builder, const assets::MeshSection& section, bool skinned) {
    const std::size_t count = section.positions.size();
    tinygltf::Primitive primitive;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    const int positions = builder.buffer.add<float>(count, TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER, true,
                                                    [&](std::span<float> out) {
                                                        for (std::size_t i = 0; i < count; ++i) {
                                                            put_vector(out, i, to_gltf_position(section.positions[i]));
                                                        }
                                                    });
    primitive.attributes["POSITION"] = positions;
    // The positions accessor already holds glTF-space min and max, so its two corners grow the
    // builder's bounds.
    const auto& accessor = builder.model.accessors[static_cast<std::size_t>(positions)];
    builder.bounds.add({accessor.minValues[0], accessor.minValues[1], accessor.minValues[2]});
    builder.bounds.add({accessor.maxValues[0], accessor.maxValues[1], accessor.maxValues[2]});
    // Normals are written only when there is one per vertex; otherwise the attribute is left out.
    if (section.normals.size() == count) {
        primitive.attributes["NORMAL"] = builder.buffer.add<float>(
            count, TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER, false, [&](std::span<float> out) {
                for (std::size_t i = 0; i < count; ++i) put_vector(out, i, unit_normal(section.normals[i]));
            });
    }
    // UVs follow the same rule: one per vertex, or none are written.
    if (section.uvs.size() == count) {
        primitive.attributes["TEXCOORD_0"] = builder.buffer.add<float>(
            count, TINYGLTF_TYPE_VEC2, TINYGLTF_TARGET_ARRAY_BUFFER, false, [&](std::span<float> out) {
                for (std::size_t i = 0; i < count; ++i) {
                    out[i * 2] = static_cast<float>(section.uvs[i].u);
                    out[i * 2 + 1] = static_cast<float>(section.uvs[i].v);
                }
            });
    }
    if (skinned) add_skin_attributes(builder, section, primitive);
    // The change of handedness turns each triangle over: its corners go back
    // to the order they face outwards in.
    primitive.indices = builder.buffer.add<std::uint32_t>(
        section.indices.size(), TINYGLTF_TYPE_SCALAR, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER, false,
        [&](std::span<std::uint32_t> out) {
            // Triangle (0, 1, 2) is written as (0, 2, 1); problem_of has made the index count a
            // multiple of three.
            for (std::size_t i = 0; i < section.indices.size(); i += 3) {
                out[i] = section.indices[i];
                out[i + 1] = section.indices[i + 2];
                out[i + 2] = section.indices[i + 1];
            }
        });
    return primitive;
}

int add_skin(DocumentBuilder& builder, const std::string& name, const assets::Skeleton& skeleton) {
    // Each bone's world matrix in the reference pose, in bone order.
    const auto worlds = bind_worlds(skeleton);
    std::vector<interchange::Matrix4> inverses;
    for (std::size_t bone = 0; bone < worlds.size(); ++bone) {
        const auto inverse = interchange::inverse_of(worlds[bone]);
        // A matrix with no inverse stops the skin with an error, and add_mesh_node then fails.
        if (!inverse) {
            builder.messages.errors.push_back("The reference pose of bone " + skeleton.bones[bone].name +
                                              " of Skeleton " + skeleton.name() + " flattens space");
            return -1;
        }
        inverses.push_back(*inverse);
    }
    tinygltf::Skin skin;
    skin.name = name;
    // Joints are the bone nodes in bone order, matching the order of the inverse matrices.
    skin.joints = builder.bone_nodes;
    // The common root of the joints, when the skeleton has one.
    const auto roots =
        std::count_if(skeleton.bones.begin(), skeleton.bones.end(), [](const auto& b) { return b.parent < 0; });
    if (roots == 1) skin.skeleton = builder.bone_nodes.front();
    skin.inverseBindMatrices =
        builder.buffer.add<float>(inverses.size(), TINYGLTF_TYPE_MAT4, 0, false, [&](std::span<float> out) {
            for (std::size_t j = 0; j < inverses.size(); ++j) {
                for (std::size_t k = 0; k < 16; ++k) out[j * 16 + k] = static_cast<float>(inverses[j].m[k]);
            }
            // Exactly affine, as glTF asks of these matrices.
            for (std::size_t j = 0; j < inverses.size(); ++j) {
                // In glTF's column-major order, elements 3, 7 and 11 are the bottom row; forcing
                // it to 0, 0, 0, 1 clears any rounding left by the inversion.
                out[j * 16 + 3] = out[j * 16 + 7] = out[j * 16 + 11] = 0.0f;
                out[j * 16 + 15] = 1.0f;
            }
        });
    builder.model.skins.push_back(std::move(skin));
    return static_cast<int>(builder.model.skins.size()) - 1;
}

}  // namespace

std::size_t geometry_bytes(const assets::MeshData& mesh, const assets::Skeleton* skeleton) {
    // Position, normal, uv, joints and weights per vertex, an index per
    // corner, a matrix per bone, and the padding of each view.
    const std::size_t per_vertex = 12 + 12 + 8 + (skeleton != nullptr ? 8 + 16 : 0);
    // 64 bytes for each bone's matrix, plus 4 bytes of padding.
    std::size_t bytes = skeleton != nullptr ? skeleton->bones.size() * 64 + 4 : 0;
    for (const auto& section : mesh.sections) {
        bytes += section.positions.size() * per_vertex + section.indices.size() * 4 + 64;
    }
    return bytes;
}

bool add_mesh_node(DocumentBuilder& builder, const std::string& name, const assets::MeshData& mesh,
                   const assets::Skeleton* skeleton) {
    const std::vector<int> materials = add_materials(builder, mesh);
    tinygltf::Mesh gltf_mesh;
    gltf_mesh.name = name;
    for (const auto& section : mesh.sections) {
        // Empty sections are skipped without a message.
        if (section.positions.empty() || section.indices.empty()) continue;
        if (const std::string problem = problem_of(section, skeleton); !problem.empty()) {
            builder.messages.errors.push_back("A section of " + name + " has " + problem);
            return false;
        }
        tinygltf::Primitive primitive = primitive_of(builder, section, skeleton != nullptr);
        const int slot = section.material_index;
        // A slot outside the material list leaves the primitive without a material.
        if (slot >= 0 && static_cast<std::size_t>(slot) < materials.size()) {
            primitive.material = materials[static_cast<std::size_t>(slot)];
        }
        gltf_mesh.primitives.push_back(std::move(primitive));
    }
    // Reached when every section was empty.
    if (gltf_mesh.primitives.empty()) {
        builder.messages.errors.push_back(name + " has no triangles to export");
        return false;
    }
    builder.model.meshes.push_back(std::move(gltf_mesh));
    tinygltf::Node node;
    node.name = name;
    node.mesh = static_cast<int>(builder.model.meshes.size()) - 1;
    if (skeleton != nullptr) {
        // add_skin records its own error when it returns -1.
        node.skin = add_skin(builder, name, *skeleton);
        if (node.skin < 0) return false;
    }
    // The node is added only after the mesh and skin have succeeded.
    builder.add_root_node(std::move(node));
    return true;
}

}  // namespace host::gltf_export
