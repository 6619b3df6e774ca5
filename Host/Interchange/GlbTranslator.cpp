/*
 * Turns the bytes of a .glb into import content. It refuses an oversized file, then replaces
 * meshopt-compressed and then Draco-compressed geometry with the plain file it stands for. Next it
 * checks the container, keeps the node extras and parses with tinygltf. Files with unsupported
 * required extensions, broken cross-references or a bad node graph are refused. ContentBuilder
 * then makes textures, materials, meshes, the skeleton and the animations. Any fatal problem goes
 * through unreadable, which drops the content and appends the reason after any messages already
 * gathered. Problems that only skip one asset are logged as error messages while the rest of the
 * import goes on.
 */
#include "Host/Interchange/GlbTranslator.h"

#include "Host/Interchange/GlbCheck.h"
#include "Host/Interchange/GltfAnimations.h"
#include "Host/Interchange/GltfBindPose.h"
#include "Host/Interchange/GltfDraco.h"
#include "Host/Interchange/GltfMaterials.h"
#include "Host/Interchange/GltfMeshes.h"
#include "Host/Interchange/GltfMeshopt.h"
#include "Host/Interchange/GltfNodes.h"
#include "Host/Interchange/GltfSkeleton.h"
#include "Host/Interchange/TinyGltf.h"

#include <exception>
#include <set>

namespace host::interchange {
namespace {

// tinygltf's image callback: keeps the image file's bytes as they are. The
// check before parsing put every image's bytes inside its buffer.
bool keep_encoded(tinygltf::Image* image, int, std::string*, std::string*, int, int, const unsigned char* bytes,
                  int size, void*) {
    // Keeps the image's bytes undecoded, and returning true tells the loader the image was
    // handled.
    image->image.assign(bytes, bytes + size);
    return true;
}

std::optional<std::string> load_model(std::span<const std::uint8_t> bytes, tinygltf::Model& model) {
    tinygltf::TinyGLTF loader;
    // Images are not decoded while parsing, because this callback replaces the loader's own image
    // decoding.
    loader.SetImageLoader(keep_encoded, nullptr);
    std::string error, warning;
    try {
        if (loader.LoadBinaryFromMemory(&model, &error, &warning, bytes.data(), static_cast<unsigned>(bytes.size()))) {
            return std::nullopt;
        }
    } catch (const std::exception& exception) {
        // A throwing parser is handled like a failing one, and its text becomes the reason.
        error = exception.what();
    }
    while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
    return "the glTF could not be parsed: " + (error.empty() ? std::string("no reason given") : error);
}

template <class Items>
bool in_range(int index, const Items& items) {
    // A negative index or one at or past the end is out of range. Callers check the -1 "none"
    // value separately.
    return index >= 0 && static_cast<std::size_t>(index) < items.size();
}

// Indices between the parts that the steps after parsing rely on.
std::optional<std::string> reference_problem(const tinygltf::Model& model) {
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        const auto& node = model.nodes[i];
        if ((node.mesh != -1 && !in_range(node.mesh, model.meshes)) ||
            (node.skin != -1 && !in_range(node.skin, model.skins))) {
            // The first bad node found ends the check, so a message names only one node.
            return "node " + std::to_string(i) + " names a mesh or skin that does not exist";
        }
    }
    for (std::size_t i = 0; i < model.meshes.size(); ++i) {
        for (const auto& primitive : model.meshes[i].primitives) {
            if (primitive.material != -1 && !in_range(primitive.material, model.materials)) {
                return "mesh " + std::to_string(i) + " names a material that does not exist";
            }
        }
    }
    for (std::size_t i = 0; i < model.skins.size(); ++i) {
        // Each joint must be a node index, because steps after parsing index model.nodes with it.
        for (int joint : model.skins[i].joints) {
            if (!in_range(joint, model.nodes))
                return "skin " + std::to_string(i) + " names a joint that does not exist";
        }
    }
    return std::nullopt;
}

// The extensions a file may require: those whose data the importer reads.
// Any other required extension changes what the file's data means (it may
// be compressed, or placed differently), so such a file is refused rather
// than imported wrong. Quantised vertex data is integers, which accessors
// read as numbers; its dequantisation is in node transforms and inverse
// bind matrices.
const std::set<std::string> kHonouredExtensions = {"KHR_mesh_quantization"};

std::optional<std::string> unhonoured_extension(const tinygltf::Model& model) {
    for (const auto& extension : model.extensionsRequired) {
        // The first required extension missing from the set is named, and later ones are not
        // checked.
        if (!kHonouredExtensions.count(extension)) {
            return "it requires the extension " + extension + ", which the importer does not support";
        }
    }
    return std::nullopt;
}

// Replaces each byte outside the ASCII letters, digits, '_' and '-' with '_'. "Walk Cycle.01"
// becomes "Walk_Cycle_01", and a multi-byte character becomes several underscores.
std::string name_part(const std::string& text) {
    std::string part = text;
    for (char& c : part) {
        const bool keep =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!keep) c = '_';
    }
    return part;
}

// The steps after parsing, with what they share.
class ContentBuilder {
public:
    // Holds only references, so the model, graph, settings and message list must outlive the
    // builder. translate_glb uses it as a temporary.
    ContentBuilder(const tinygltf::Model& model, const NodeGraph& graph, const ImportSettings& settings,
                   std::vector<ImportMessage>& messages)
        : model_(model), graph_(graph), settings_(settings), messages_(messages) {}

    // The order matters. Materials follow textures, and bind pose and skeleton come before any
    // mesh or clip that needs them. The skeletal mesh is made before the static one so that the
    // static one can take the "SM_" prefix. Clips come after both meshes so their names can depend
    // on whether a mesh was made.
    std::optional<std::string> build(ImportContent& content) {
        const bool everything = !settings_.import_only_animations;
        if (everything && settings_.import_textures) read_textures(model_, name(), content.textures);
        if (everything && settings_.import_materials) {
            if (auto problem = read_materials(model_, name(), settings_.import_textures, content.materials))
                return problem;
        }
        sort_mesh_nodes();
        // Skeletal output is wanted for skinned nodes. It is also wanted for unskinned nodes when
        // static meshes are off, since those nodes then join the skeletal mesh.
        const bool skeletal = everything && settings_.import_skeletal_meshes &&
                              (!skinned_.empty() || (!rigid_.empty() && !settings_.import_static_meshes));
        const bool statics = everything && settings_.import_static_meshes && !rigid_.empty();
        const bool animations = settings_.import_animations && !model_.animations.empty();
        if (skeletal || animations) {
            // A bad bind pose is a problem in the file and ends the whole import.
            if (auto problem = BindPose::read(model_, graph_, bind_pose_)) return problem;
            choose_skeleton();
        }
        // binding_ is empty when choose_skeleton logged an error. The skeletal mesh is then
        // skipped, with that message as its only trace.
        if (skeletal && binding_) {
            if (auto problem = make_skeletal_mesh(content)) return problem;
        }
        if (statics) {
            ImportedMesh mesh;
            mesh.name = content.skeletal_mesh ? "SM_" + name() : name();
            if (auto problem = build_static_mesh(mesh_source(), rigid_, mesh, messages_)) return problem;
            // A mesh with no sections is reported and left out, but the import continues.
            if (has_triangles(mesh)) content.static_mesh = std::move(mesh);
        }
        if (animations && binding_) {
            if (auto problem = make_animations(content)) return problem;
        }
        // A new skeleton is only emitted when it was built from the file and a skeletal mesh or a
        // clip uses it. A target skeleton yields nothing new.
        if (binding_ && binding_->made_from_file && (content.skeletal_mesh || !content.animations.empty())) {
            content.skeleton = ImportedSkeleton{name() + "_Skeleton", binding_->bones};
        }
        return std::nullopt;
    }

private:
    const std::string& name() const { return settings_.asset_name; }
    void error(std::string text) { messages_.push_back({true, std::move(text)}); }
    MeshSource mesh_source() const { return {model_, graph_, settings_.import_materials, &bind_pose_}; }

    // Logs the omission as an error message but does not fail the import.
    bool has_triangles(const ImportedMesh& mesh) {
        if (!mesh.sections.empty()) return true;
        error("Mesh " + mesh.name + " is not imported: the file has no triangles for it");
        return false;
    }

    void sort_mesh_nodes() {
        // Walks nodes in the graph's order and ignores nodes without a mesh, so both lists follow
        // that order.
        for (int node : graph_.order()) {
            const auto& gltf_node = model_.nodes[static_cast<std::size_t>(node)];
            if (gltf_node.mesh < 0) continue;
            (gltf_node.skin >= 0 ? skinned_ : rigid_).push_back(node);
        }
    }

    // None of these failures end the import. binding_ just stays empty, and the skeletal mesh and
    // clips are then skipped.
    void choose_skeleton() {
        if (settings_.target_bones) {
            binding_ = bind_to_target(graph_, model_, *settings_.target_bones);
        } else if (settings_.import_only_animations) {
            error("An animation-only import needs a skeleton to import onto; none was given");
        } else if (!model_.skins.empty()) {
            std::string problem;
            binding_ = skeleton_from_skins(graph_, bind_pose_, model_, problem);
            if (!binding_) error("No skeleton can be made from the file: " + problem);
        } else if (!skinned_.empty() || !rigid_.empty()) {
            // A file with meshes but no skins and no target gets a one-bone skeleton from the
            // graph.
            binding_ = single_bone_skeleton(graph_);
        } else {
            error("The file's animations have no skeleton to go onto: it has no skin and none was given");
        }
    }

    std::optional<std::string> make_skeletal_mesh(ImportContent& content) {
        std::vector<int> nodes = skinned_;
        // Unskinned nodes join the skeletal mesh only when static meshes are turned off.
        if (!settings_.import_static_meshes) nodes.insert(nodes.end(), rigid_.begin(), rigid_.end());
        // A joint the skeleton lacks drops only the skeletal mesh, so nullopt lets the static mesh
        // and clips go on.
        if (auto joint = missing_joint(model_, *binding_, nodes)) {
            error("The skeletal mesh is not imported: the skeleton has no bone named " + *joint);
            return std::nullopt;
        }
        ImportedMesh mesh;
        mesh.name = name();
        if (auto problem = build_skeletal_mesh(mesh_source(), *binding_, nodes, mesh, messages_)) return problem;
        if (has_triangles(mesh)) content.skeletal_mesh = std::move(mesh);
        return std::nullopt;
    }

    std::optional<std::string> make_animations(ImportContent& content) {
        std::vector<std::string> clip_names;
        // A single key budget is handed to each clip in turn rather than reset per clip.
        std::size_t keys_left = kMaxImportKeys;
        for (std::size_t i = 0; i < model_.animations.size(); ++i) {
            ImportedAnimation animation;
            auto outcome = build_animation(model_, graph_, *binding_, static_cast<int>(i), settings_.import_bone_tracks,
                                           keys_left, animation.data);
            // file_problem ends the whole import, while problem skips only this clip.
            if (outcome.file_problem) return outcome.file_problem;
            if (outcome.problem) {
                error("Animation not imported: " + *outcome.problem);
                continue;
            }
            const std::string& clip = model_.animations[i].name;
            // Names are pushed only for clips that were built, so clip_names[i] always belongs to
            // content.animations[i].
            clip_names.push_back(clip.empty() ? "Anim" + std::to_string(i) : name_part(clip));
            content.animations.push_back(std::move(animation));
        }
        // Named from what the file holds, not from what imported, so that a
        // clip keeps its name when another one fails.
        const bool alone = !content.skeletal_mesh && !content.static_mesh && model_.animations.size() == 1;
        std::set<std::string> taken;
        for (std::size_t i = 0; i < content.animations.size(); ++i) {
            std::string animation_name = alone ? name() : name() + "_" + clip_names[i];
            // A repeated name gets the clip's position as a suffix: two clips named "Run" become
            // "Name_Run" and "Name_Run_1".
            if (!taken.insert(animation_name).second) animation_name += "_" + std::to_string(i);
            taken.insert(animation_name);
            content.animations[i].name = std::move(animation_name);
        }
        return std::nullopt;
    }

    const tinygltf::Model& model_;
    const NodeGraph& graph_;
    const ImportSettings& settings_;
    std::vector<ImportMessage>& messages_;
    // Mesh node indices in graph order, split by whether the node has a skin. sort_mesh_nodes
    // fills them.
    std::vector<int> skinned_, rigid_;
    BindPose bind_pose_;
    // Stays empty until choose_skeleton finds or makes a skeleton, and every later step checks it.
    std::optional<SkeletonBinding> binding_;
};

// Moved out of the document, which the import has no further use for.
std::vector<Json> take_node_extras(Json& document) {
    // Only nodes whose extras is an object contribute an entry, so an entry's position need not
    // equal its node's index.
    std::vector<Json> extras;
    auto nodes = document.find("nodes");
    if (nodes == document.end() || !nodes->is_array()) return extras;
    for (auto& node : *nodes) {
        if (!node.is_object()) continue;
        auto found = node.find("extras");
        if (found != node.end() && found->is_object()) extras.push_back(std::move(*found));
    }
    return extras;
}

// Earlier messages are kept, so the reason comes last, and node_extras stays as it was.
Translation unreadable(Translation translation, std::string reason) {
    translation.content.reset();
    translation.messages.push_back({true, "The file cannot be imported: " + std::move(reason)});
    return translation;
}

}  // namespace

Translation translate_glb(std::span<const std::uint8_t> bytes, const ImportSettings& settings) {
    Translation translation;
    // The size check comes first, before any decoding or parsing reads the bytes.
    if (bytes.size() > kMaxGlbBytes) {
        return unreadable(std::move(translation),
                          "it holds " + std::to_string(bytes.size()) + " bytes, more than an import reads");
    }
    // Compressed geometry becomes the plain file it stands for first.
    std::vector<std::uint8_t> unpacked;
    // Meshopt runs before Draco, and an empty output means that codec had nothing to do. bytes is
    // re-pointed at the result, so Draco and every later step read the unpacked file.
    for (auto unpack : {unpack_meshopt, unpack_draco}) {
        std::vector<std::uint8_t> plain;
        if (auto problem = unpack(bytes, plain)) return unreadable(std::move(translation), *problem);
        if (plain.empty()) continue;
        unpacked = std::move(plain);
        bytes = unpacked;
    }
    Json document;
    if (auto problem = glb_problem(bytes, document)) return unreadable(std::move(translation), *problem);
    // Extras are taken before tinygltf parses, so they are returned even when a later step refuses
    // the file.
    translation.node_extras = take_node_extras(document);
    tinygltf::Model model;
    if (auto problem = load_model(bytes, model)) return unreadable(std::move(translation), *problem);
    // Extensions are checked before references, so a file whose data means something else is
    // refused on that account first.
    if (auto problem = unhonoured_extension(model)) return unreadable(std::move(translation), *problem);
    if (auto problem = reference_problem(model)) return unreadable(std::move(translation), *problem);
    NodeGraph graph;
    if (auto problem = NodeGraph::build(model, graph)) return unreadable(std::move(translation), *problem);
    ImportContent content;
    // Messages go straight into translation, so warnings logged before a fatal problem stay ahead
    // of its reason.
    if (auto problem = ContentBuilder(model, graph, settings, translation.messages).build(content)) {
        return unreadable(std::move(translation), *problem);
    }
    translation.content = std::move(content);
    return translation;
}

}  // namespace host::interchange
