/*
 * Registers the asset, save and delete console commands, each printing to the stream it is handed.
 * show_asset resolves an object path in the registry and prints its path and class. It adds a
 * summary for the object's class, any package metadata stored under the object's name, and a note
 * when its package has unsaved changes. The lambdas capture the registry and tools by reference,
 * so both must outlive the registered commands.
 */
#include "Host/Assets/AssetConsole.h"

#include "Host/Assets/Assets.h"

#include <cstdio>

namespace host::assets {
namespace {

using Args = std::vector<std::string>;

// A null pointer prints "(none)"; for the preview mesh this also covers a weak pointer whose mesh
// is gone, since lock() then yields null.
std::string path_or_none(const std::shared_ptr<Object>& object) { return object ? object->object_path() : "(none)"; }

// box_extent is a half-size, so each axis is doubled, and %.0f rounds to whole centimetres.
// Example: extent 50, 25, 100 prints "100 x 50 x 200 cm". snprintf cuts text longer than the
// buffer.
std::string centimetres(const BoxSphereBounds& bounds) {
    char text[96];
    std::snprintf(text, sizeof text, "%.0f x %.0f x %.0f cm", bounds.box_extent.x * 2, bounds.box_extent.y * 2,
                  bounds.box_extent.z * 2);
    return text;
}

void describe_mesh(const MeshData& mesh, std::ostream& out) {
    out << "  Sections: " << mesh.sections.size() << ", vertices: " << mesh.vertex_count()
        << ", triangles: " << mesh.triangle_count() << "\n";
    // One line per material slot, with the slot's material path or "(none)".
    for (const auto& slot : mesh.materials)
        out << "  Material slot " << slot.name << ": " << path_or_none(slot.material) << "\n";
}

void describe_contents(const Object& object, std::ostream& out) {
    // The first branch whose cast succeeds prints and the rest are skipped; an object of any other
    // class prints nothing beyond its path and class.
    if (auto skeleton = dynamic_cast<const Skeleton*>(&object)) {
        out << "  Bones: " << skeleton->bones.size() << "\n";
    } else if (auto skeletal_mesh = dynamic_cast<const SkeletalMesh*>(&object)) {
        out << "  Skeleton: " << path_or_none(skeletal_mesh->skeleton) << "\n";
        describe_mesh(skeletal_mesh->mesh, out);
        out << "  Bounds: " << centimetres(skeletal_mesh->imported_bounds) << "\n";
    } else if (auto static_mesh = dynamic_cast<const StaticMesh*>(&object)) {
        describe_mesh(static_mesh->mesh, out);
        out << "  Bounds: " << centimetres(static_mesh->bounds) << "\n";
    } else if (auto anim = dynamic_cast<const AnimSequence*>(&object)) {
        const auto& data = anim->data;
        // The frame rate prints as its raw fraction, for example "30/1", and the root lock as its
        // enum number (0 RefPose, 1 AnimFirstFrame, 2 Zero).
        out << "  Skeleton: " << path_or_none(anim->skeleton) << "\n"
            << "  Preview mesh: " << path_or_none(anim->preview_mesh.lock()) << "\n"
            << "  Frames: " << data.number_of_frames << " at " << data.frame_rate.numerator << "/"
            << data.frame_rate.denominator << " fps, tracks: " << data.bone_tracks.size() << "\n"
            << "  Root motion: " << (anim->enable_root_motion ? "on" : "off")
            << ", root lock: " << static_cast<int>(anim->root_motion_root_lock) << "\n";
    } else if (auto material = dynamic_cast<const Material*>(&object)) {
        const auto& c = material->base_color_factor;
        out << "  Base colour: " << c.r << " " << c.g << " " << c.b << " " << c.a
            << ", texture: " << path_or_none(material->base_color_texture) << "\n";
    } else if (auto texture = dynamic_cast<const Texture*>(&object)) {
        out << "  Size: " << texture->width << " x " << texture->height << ", format: " << texture->format
            << ", bytes: " << texture->encoded.size() << "\n";
        // The source line appears only when a source path was recorded.
        if (!texture->source_path.empty()) out << "  Source: " << texture->source_path << "\n";
    }
}

void show_asset(AssetRegistry& registry, const Args& args, std::ostream& out) {
    // Exactly one argument is accepted; none, or several, prints the usage line.
    if (args.size() != 1) {
        out << "Usage: asset <object path>\n";
        return;
    }
    auto object = registry.find(args[0]);
    if (!object) {
        out << "No asset at " << args[0] << "\n";
        return;
    }
    out << object->object_path() << "\n  Class: " << object->class_path() << "\n";
    describe_contents(*object, out);
    if (const auto* metadata = registry.find_package_metadata(object->package_name())) {
        // Package metadata is keyed by object name inside the package; with no entry for this
        // object, no metadata lines print.
        auto pairs = metadata->all().find(object->name());
        if (pairs != metadata->all().end()) {
            for (const auto& [key, value] : pairs->second) out << "  Metadata " << key << ": " << value << "\n";
        }
    }
    if (registry.is_package_dirty(object->package_name())) out << "  (unsaved changes)\n";
}

void save_packages(AssetRegistry& registry, std::ostream& out) {
    const auto report = registry.save_dirty_packages();
    // "Nothing to save" prints only when the report lists no saved and no failed packages;
    // otherwise the saved packages are listed first, then the failures.
    if (report.saved.empty() && report.failed.empty()) out << "Nothing to save\n";
    for (const auto& package : report.saved) out << "Saved " << package << "\n";
    for (const auto& package : report.failed) out << "Could not save " << package << "\n";
}

void delete_assets(AssetTools& tools, const Args& paths, std::ostream& out) {
    if (paths.empty()) {
        out << "Usage: delete <object path>...\n";
        return;
    }
    // The reported count is what delete_assets returns, not the number of paths given; "asset" is
    // singular only for exactly 1.
    const int deleted = tools.delete_assets(paths);
    out << "Deleted " << deleted << (deleted == 1 ? " asset\n" : " assets\n");
}

}  // namespace

void register_console_commands(ConsoleManager& console, AssetRegistry& registry, AssetTools& tools) {
    console.register_command("asset", "Show an asset: asset <object path>",
                             [&registry](const Args& args, std::ostream& out) { show_asset(registry, args, out); });
    console.register_command("save", "Save every package with unsaved changes",
                             [&registry](const Args&, std::ostream& out) { save_packages(registry, out); });
    console.register_command("delete", "Delete assets (after confirming): delete <object path>...",
                             [&tools](const Args& args, std::ostream& out) { delete_assets(tools, args, out); });
}

}  // namespace host::assets
