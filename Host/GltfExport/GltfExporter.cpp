/*
 * Turns one asset into a glTF document and writes it as binary glTF. build_document creates the
 * document with one default scene and picks a builder by the asset's class. That builder reserves
 * buffer space, then adds skeleton, mesh or animation parts. Only after the asset succeeds are the
 * optional camera, light and metadata added; the camera frames the bounds that the parts gathered.
 * export_to_gltf chains the two steps, so a failed build writes nothing.
 */
#include "Host/GltfExport/GltfExporter.h"

#include "Host/Assets/AnimSequence.h"
#include "Host/Assets/Mesh.h"
#include "Host/Core/Files.h"
#include "Host/GltfExport/GltfExportParts.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <system_error>

namespace host::gltf_export {
namespace {

constexpr const char* kGenerator = "Halvern Editor glTF exporter";
constexpr const char* kLightsExtension = "KHR_lights_punctual";
constexpr double kCameraFieldOfView = 0.8;   // radians, vertical
constexpr double kCameraNear = 0.01;         // metres
constexpr double kCameraDepthMargin = 10.0;  // the far plane, in times the distance to the back of the scene
constexpr double kLightIntensity = 3.0;

// Builds the kinds of asset into builder; false with an error.
bool build_skeletal_mesh(DocumentBuilder& builder, const assets::SkeletalMesh& mesh) {
    if (!mesh.skeleton) {
        builder.messages.errors.push_back(mesh.name() + " has no Skeleton");
        return false;
    }
    // The reservation comes before any part writes geometry. Because && short-circuits, no mesh
    // node is added when add_skeleton fails.
    builder.buffer.reserve(geometry_bytes(mesh.mesh, mesh.skeleton.get()));
    return add_skeleton(builder, *mesh.skeleton) && add_mesh_node(builder, mesh.name(), mesh.mesh, mesh.skeleton.get());
}

bool add_preview_mesh(DocumentBuilder& builder, const assets::AnimSequence& animation) {
    // The preview mesh is held weakly. A missing one is only a suggestion, and the function
    // returns true, so the animation still exports.
    const auto preview = animation.preview_mesh.lock();
    if (!preview) {
        builder.messages.suggestions.push_back("Give " + animation.name() +
                                               " a preview mesh to export a character playing it");
        return true;
    }
    // The pointers are compared, so a preview on a different Skeleton object is left out even if
    // its bones match. When they match, the mesh skins to the joints that build_animation already
    // added.
    if (preview->skeleton != animation.skeleton) {
        builder.messages.warnings.push_back("Left out the preview mesh " + preview->name() + " of " + animation.name() +
                                            ": it is on another Skeleton");
        return true;
    }
    builder.buffer.reserve(geometry_bytes(preview->mesh, preview->skeleton.get()));
    return add_mesh_node(builder, preview->name(), preview->mesh, preview->skeleton.get());
}

bool build_animation(DocumentBuilder& builder, const assets::AnimSequence& animation, const ExportOptions& options) {
    if (!animation.skeleton) {
        builder.messages.errors.push_back(animation.name() + " has no Skeleton");
        return false;
    }
    builder.buffer.reserve(animation_bytes(animation.data));
    if (!add_skeleton(builder, *animation.skeleton) ||
        !add_animation(builder, animation.name(), animation.data, *animation.skeleton)) {
        return false;
    }
    // When the option is off, the animation alone counts as success.
    return !options.export_preview_mesh || add_preview_mesh(builder, animation);
}

// A nullptr skeleton means the mesh gets no skin and no joints.
bool build_static_mesh(DocumentBuilder& builder, const assets::StaticMesh& mesh) {
    builder.buffer.reserve(geometry_bytes(mesh.mesh, nullptr));
    return add_mesh_node(builder, mesh.name(), mesh.mesh, nullptr);
}

// A camera on glTF's front axis (+Z), looking back at the middle of the
// scene from far enough to see all of it.
void add_camera(DocumentBuilder& builder) {
    // With empty bounds, both corners stay at zero, so the camera frames the origin.
    const SceneBounds& b = builder.bounds;
    const Vector3 middle = (b.min + b.max) * 0.5;
    const Vector3 half = (b.max - b.min) * 0.5;
    // The radius is clamped to kCameraNear so that distance and the far plane stay positive for a
    // point-sized scene.
    const double radius = std::max(std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z), kCameraNear);
    tinygltf::Camera camera;
    camera.name = "Camera";
    camera.type = "perspective";
    camera.perspective.yfov = kCameraFieldOfView;
    camera.perspective.znear = kCameraNear;
    // radius / tan(fov/2) is the distance at which the radius fills half the vertical view; the
    // extra radius keeps the camera clear of the front. For a box (-1,0,-1) to (1,2,1): middle
    // (0,1,0), radius √3 ≈ 1.732, distance ≈ 1.732/0.4228 + 1.732 ≈ 5.83, zfar ≈ (5.83 + 1.732) ×
    // 10 ≈ 75.6.
    const double distance = radius / std::tan(kCameraFieldOfView / 2) + radius;
    camera.perspective.zfar = (distance + radius) * kCameraDepthMargin;
    builder.model.cameras.push_back(std::move(camera));
    tinygltf::Node node;
    node.name = "Camera";
    node.camera = static_cast<int>(builder.model.cameras.size()) - 1;
    // The node has no rotation. A glTF camera looks down its local -Z, so from +Z it faces the
    // middle.
    node.translation = {middle.x, middle.y, middle.z + distance};
    builder.add_root_node(std::move(node));
}

// A white sun shining down at 45 degrees from the front.
void add_light(DocumentBuilder& builder) {
    tinygltf::Light light;
    light.name = "Light";
    light.type = "directional";
    light.color = {1.0, 1.0, 1.0};
    light.intensity = kLightIntensity;
    builder.model.lights.push_back(std::move(light));
    tinygltf::Node node;
    node.name = "Light";
    // A quaternion uses half the turn angle, -π/8. A directional light shines along its local -Z,
    // which this turn sends to about (0, -0.707, -0.707): downward and away from the front.
    const double half_angle = -std::acos(-1.0) / 8;  // a turn of -45 degrees about X
    node.rotation = {std::sin(half_angle), 0.0, 0.0, std::cos(half_angle)};
    // The node names its light by the index of the light just pushed. extensionsUsed then declares
    // the extension once, since this runs once per document.
    tinygltf::Value::Object reference{{"light", tinygltf::Value(static_cast<int>(builder.model.lights.size()) - 1)}};
    node.extensions[kLightsExtension] = tinygltf::Value(std::move(reference));
    builder.add_root_node(std::move(node));
    builder.model.extensionsUsed.push_back(kLightsExtension);
}

void add_package_metadata(DocumentBuilder& builder, const ExportSource& source) {
    if (source.metadata == nullptr) return;
    const auto& all = source.metadata->all();
    // Metadata is looked up by the asset's name. A missing or empty entry adds no extras, and only
    // the scene's extras are set.
    const auto found = all.find(source.asset.name());
    if (found == all.end() || found->second.empty()) return;
    tinygltf::Value::Object values;
    for (const auto& [key, value] : found->second) values.emplace(key, tinygltf::Value(value));
    tinygltf::Value::Object extras{{"metadata", tinygltf::Value(std::move(values))}};
    builder.model.scenes.front().extras = tinygltf::Value(std::move(extras));
}

// The first matching class wins. Anything else is an error naming its class.
bool build_asset(DocumentBuilder& builder, const assets::Object& asset, const ExportOptions& options) {
    if (const auto* mesh = dynamic_cast<const assets::SkeletalMesh*>(&asset))
        return build_skeletal_mesh(builder, *mesh);
    if (const auto* animation = dynamic_cast<const assets::AnimSequence*>(&asset)) {
        return build_animation(builder, *animation, options);
    }
    if (const auto* mesh = dynamic_cast<const assets::StaticMesh*>(&asset)) return build_static_mesh(builder, *mesh);
    builder.messages.errors.push_back(asset.name() + " is a " + asset.class_path() +
                                      ": only Skeletal Meshes, Animation Sequences and Static Meshes export to glTF");
    return false;
}

}  // namespace

bool build_document(const ExportSource& source, const ExportOptions& options, tinygltf::Model& out,
                    ExportMessages& messages) {
    // The document is built locally and moved into out only on success, so out is left untouched
    // on failure.
    tinygltf::Model document;
    document.asset.version = "2.0";
    document.asset.generator = kGenerator;
    document.scenes.emplace_back();
    document.scenes.front().name = source.asset.name();
    document.defaultScene = 0;
    DocumentBuilder builder(document, messages);
    // The camera, light and metadata are added only after the asset itself built.
    if (!build_asset(builder, source.asset, options)) return false;
    if (options.export_cameras) add_camera(builder);
    if (options.export_lights) add_light(builder);
    if (options.export_package_metadata) add_package_metadata(builder, source);
    out = std::move(document);
    return true;
}

bool write_glb(const tinygltf::Model& document, const std::filesystem::path& file, ExportMessages& messages) {
    // An export goes into a folder the user picked, never into one made for it.
    std::error_code ignored;
    // A bare file name has no parent path and is accepted. An error from is_directory counts as no
    // folder.
    const bool folder_there = !file.has_parent_path() || std::filesystem::is_directory(file.parent_path(), ignored);
    std::ostringstream stream;
    tinygltf::TinyGLTF writer;
    // Serialization goes to memory first, unindented and binary, and the atomic write follows. Any
    // failure in the chain gives the same error.
    if (!folder_there || !writer.WriteGltfSceneToStream(&document, stream, false, true) ||
        !write_file_atomic(file, stream.view())) {
        messages.errors.push_back("Could not write " + file.string());
        return false;
    }
    return true;
}

bool export_to_gltf(const ExportSource& source, const std::filesystem::path& file, const ExportOptions& options,
                    ExportMessages& messages) {
    tinygltf::Model document;
    return build_document(source, options, document, messages) && write_glb(document, file, messages);
}

}  // namespace host::gltf_export
