#pragma once
// Export of an asset to binary glTF (".glb"): a Skeletal Mesh (geometry,
// skin, skeleton hierarchy, materials), an Animation Sequence (its
// skeleton's joints and the animation's tracks, and when asked its preview
// mesh) or a Static Mesh.
//
// The file is in glTF's space: right-handed, Y up, metres (see
// Host/Interchange/GltfSpace.h for the editor's), so that an export imports
// back as it was. Bones become joint nodes under the scene, in the
// skeleton's order; a skin's inverse bind matrices are the inverses of the
// reference pose; key times are frame / frame rate.
//
// The export is two steps, so that each can be measured: build_document
// converts the asset into a tinygltf document (every number once, in its
// buffer), write_glb writes it.
#include "Host/Assets/AssetRegistry.h"
#include "Host/Assets/Object.h"
#include "Host/Interchange/TinyGltf.h"

#include <filesystem>
#include <string>
#include <vector>

namespace host::gltf_export {

struct ExportOptions {
    // A standalone animation carries its preview mesh, skinned to its joints.
    bool export_preview_mesh = true;
    // A camera framing the asset and a light over it, for viewers that open
    // the file as a scene of its own.
    bool export_cameras = true;
    bool export_lights = true;
    // The asset's package metadata, as the scene's "extras"."metadata":
    // data of the project around the asset rather than of the asset.
    bool export_package_metadata = true;
};

// What an export has to say, from the least to the most serious. An export
// with an error writes no file.
struct ExportMessages {
    std::vector<std::string> suggestions;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
};

// The package metadata the export may carry; nullptr for none.
struct ExportSource {
    const assets::Object& asset;
    const assets::PackageMetadata* metadata = nullptr;
};

// The asset as a glTF document. False, with the reason in messages.errors,
// for an asset of another class or one that cannot be exported (a mesh
// without a skeleton, a skin naming a bone the skeleton lacks, an animation
// without tracks).
bool build_document(const ExportSource& source, const ExportOptions& options, tinygltf::Model& out,
                    ExportMessages& messages);

// Writes the document as a .glb with write_file_atomic, so that file is
// either the new one whole or as it was. False, with the reason in messages.errors
// and no file left behind, when it cannot be written.
bool write_glb(const tinygltf::Model& document, const std::filesystem::path& file, ExportMessages& messages);

// build_document then write_glb.
bool export_to_gltf(const ExportSource& source, const std::filesystem::path& file, const ExportOptions& options,
                    ExportMessages& messages);

}  // namespace host::gltf_export
