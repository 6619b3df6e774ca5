/*
 * Implements the world's console commands and puts its animation update on the core ticker. Each
 * registration captures the world by reference, so the world must outlive the console and ticker
 * entries. The helpers only format state as text lines on the given stream, except three: select
 * rebuilds the level selection, browser changes the Content Browser's selection or folder, and
 * editors opens or closes asset editors. browser and editors print usage and change nothing on bad
 * arguments; otherwise they print the resulting state.
 */
#include "Host/World/WorldCommands.h"

#include "Host/World/PoseText.h"

namespace host::world {
namespace {

using Args = std::vector<std::string>;

std::string mesh_path(const SkeletalMeshComponent& component) {
    const auto mesh = component.skeletal_mesh();
    // A component without a mesh prints "none" rather than an empty path.
    return mesh == nullptr ? "none" : mesh->object_path();
}

// "AnimationBlueprint LiveLinkInstance (subject Halvern)"
std::string animation_text(const SkeletalMeshComponent& component) {
    std::string text = animation_mode_name(component.animation_mode());
    // The class and the summary are added only when they are set, so a component with neither
    // prints just the mode name.
    if (!component.anim_instance_class().empty()) text += " " + component.anim_instance_class();
    const AnimInstance* instance = component.anim_instance();
    if (instance != nullptr && !instance->summary().empty()) text += " (" + instance->summary() + ")";
    return text;
}

void print_component(const SkeletalMeshComponent& component, std::ostream& out) {
    out << "    " << component.name() << ": mesh " << mesh_path(component) << ", " << animation_text(component);
    if (component.update_animation_in_editor) out << ", updates in editor";
    // Only a leader that is still alive is named; an expired one prints nothing.
    if (const auto leader = component.leader_pose_component.lock()) out << ", follows " << leader->name();
    out << "\n";
}

void list_actors(const World& world, std::ostream& out) {
    out << "Actors: " << world.actors().size() << "\n";
    for (const auto& actor : world.actors()) {
        out << "  " << actor->label() << "  [" << world_kind_name(actor->world_kind()) << "] " << actor->name();
        if (actor->is_template()) out << " template";
        if (world.is_selected(*actor)) out << " selected";
        out << "\n";
        // Each actor's mesh components are listed under it, one per line, indented one level
        // deeper.
        for (const auto& component : actor->skeletal_mesh_components()) print_component(*component, out);
    }
}

void select_actors(World& world, const Args& labels, std::ostream& out) {
    // Clearing first makes the labels the whole new selection: without labels the selection ends
    // empty and prints "Selected: none".
    world.select_none();
    for (const auto& label : labels) {
        // Only the first actor with the label is selected. An unknown label is reported and the
        // remaining labels still run.
        if (auto actor = world.find_actor_by_label(label)) {
            world.select_actor(*actor);
        } else {
            out << "No actor is labelled " << label << "\n";
        }
    }
    out << "Selected:";
    for (const auto& actor : world.selected_actors()) out << " " << actor->label();
    // The selection is read again here; an empty one prints " none" on the same line.
    out << (world.selected_actors().empty() ? " none\n" : "\n");
}

void print_pose(const World& world, const Args& args, std::ostream& out) {
    if (args.size() != 1) {
        out << "Usage: pose LABEL\n";
        return;
    }
    const auto actor = world.find_actor_by_label(args[0]);
    if (actor == nullptr) {
        out << "No actor is labelled " << args[0] << "\n";
        return;
    }
    const auto components = actor->skeletal_mesh_components();
    // The loop below then runs zero times, so no early return is needed.
    if (components.empty()) out << args[0] << " has no skeletal mesh component\n";
    for (const auto& component : components) {
        out << component->name() << " (" << animation_text(*component) << ")\n";
        const auto skeleton = component->skeleton();
        const auto& pose = component->pose();
        // Bone i is named by the skeleton and posed by pose[i], so a missing skeleton or any
        // length mismatch prints "no pose" instead of reading past either list.
        if (skeleton == nullptr || pose.size() != skeleton->bones.size()) {
            out << "  no pose\n";
            continue;
        }
        for (std::size_t bone = 0; bone < pose.size(); ++bone) {
            out << "  " << skeleton->bones[bone].name << "  " << pose_text(pose[bone]) << "\n";
        }
    }
}

void run_browser_command(ContentBrowser& browser, const Args& args, std::ostream& out) {
    // "select" with no paths empties the browser's selection.
    if (!args.empty() && args[0] == "select") {
        browser.selected_paths.assign(args.begin() + 1, args.end());
    } else if (args.size() == 2 && args[0] == "folder") {
        browser.current_path = args[1];
    } else if (!args.empty()) {
        out << "Usage: browser [select PATH...|folder PATH]\n";
        return;
    }
    out << "Folder: " << browser.current_path << "\n";
    out << "Selected assets: " << browser.selected_paths.size() << "\n";
    for (const auto& path : browser.selected_paths) out << "  " << path << "\n";
}

void run_editors_command(AssetEditors& editors, const Args& args, std::ostream& out) {
    if (args.size() == 2 && args[0] == "open") {
        editors.open_editor_for_asset(args[1]);
    } else if (args.size() == 2 && args[0] == "close") {
        // Opening is not checked here; closing reports when no editor was open for that path.
        if (!editors.close_all_editors_for_asset(args[1])) out << "No editor is open for " << args[1] << "\n";
    } else if (!args.empty()) {
        out << "Usage: editors [open PATH|close PATH]\n";
        return;
    }
    out << "Asset editors open: " << editors.open_asset_paths().size() << "\n";
    for (const auto& path : editors.open_asset_paths()) out << "  " << path << "\n";
}

}  // namespace

void install_world_services(World& world, CoreTicker& ticker, ConsoleManager& console) {
    // Returning true keeps the entry on the ticker, so the world is posed on every tick until the
    // ticker removes it.
    ticker.add([&world](float) {
        world.update_animation();
        return true;
    });
    console.register_command("actors", "List the actors with their skeletal mesh components",
                             [&world](const Args&, std::ostream& out) { list_actors(world, out); });
    console.register_command("select", "Select the actors with these labels in the level: select LABEL...",
                             [&world](const Args& args, std::ostream& out) { select_actors(world, args, out); });
    console.register_command("pose", "Print the current pose of an actor's skeletal meshes: pose LABEL",
                             [&world](const Args& args, std::ostream& out) { print_pose(world, args, out); });
    console.register_command(
        "browser", "Content Browser selection and folder: browser [select PATH...|folder PATH]",
        [&world](const Args& args, std::ostream& out) { run_browser_command(world.content_browser, args, out); });
    console.register_command(
        "editors", "Open asset editors: editors [open PATH|close PATH]",
        [&world](const Args& args, std::ostream& out) { run_editors_command(world.asset_editors, args, out); });
    // The viewport commands get the same world, so the same lifetime rule holds for them.
    register_viewport_commands(console, world);
}

}  // namespace host::world
