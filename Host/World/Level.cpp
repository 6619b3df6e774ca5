#include "Host/World/Level.h"

#include "Host/Core/Files.h"
#include "Host/Core/Log.h"
#include "Host/Json/Json.h"

#include <utility>
#include <vector>

namespace host::world {
namespace {

const LogCategory LogLoad{"LogLoad"};
constexpr const char* kActorNameBase = "SkeletalMeshActor";

std::string string_member(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A component entry as read, its leader still a name.
struct ComponentEntry {
    std::string name;
    std::string mesh;
    std::string leader;
};

struct ActorEntry {
    std::string label;
    std::vector<ComponentEntry> components;
};

std::vector<ComponentEntry> read_components(const Json& actor) {
    std::vector<ComponentEntry> components;
    const auto list = actor.find("SkeletalMeshes");
    if (list == actor.end() || !list->is_array()) return components;
    for (const auto& entry : *list) {
        if (!entry.is_object()) continue;
        components.push_back(
            {string_member(entry, "Name"), string_member(entry, "Mesh"), string_member(entry, "Leader")});
    }
    return components;
}

// The actors of a level document, or nothing when it is not one.
std::optional<std::vector<ActorEntry>> read_actors(const Json& document, const std::filesystem::path& file) {
    const auto list = document.is_object() ? document.find("Actors") : document.end();
    if (!document.is_object() || list == document.end() || !list->is_array()) return std::nullopt;
    std::vector<ActorEntry> actors;
    for (const auto& entry : *list) {
        const std::string label = entry.is_object() ? string_member(entry, "Label") : std::string();
        if (label.empty()) {
            logf(LogLoad, Verbosity::Warning, "An actor without a label in %s was skipped", file.c_str());
            continue;
        }
        actors.push_back({label, read_components(entry)});
    }
    return actors;
}

void place_actor(World& world, const ActorEntry& entry, const assets::AssetRegistry& registry,
                 const std::filesystem::path& file) {
    const auto actor = world.spawn_actor({.label = entry.label, .name_base = kActorNameBase});
    for (const ComponentEntry& component_entry : entry.components) {
        const std::string name =
            actor->unique_component_name(component_entry.name.empty() ? "SkeletalMeshComponent" : component_entry.name);
        const auto component = actor->add_component<SkeletalMeshComponent>(name);
        if (component_entry.mesh.empty()) continue;
        const auto mesh = registry.find_as<assets::SkeletalMesh>(component_entry.mesh);
        if (!mesh) {
            logf(LogLoad, Verbosity::Warning, "%s of %s in %s shows %s, which the project does not have", name.c_str(),
                 entry.label.c_str(), file.c_str(), component_entry.mesh.c_str());
        }
        component->set_skeletal_mesh(mesh);
    }
    // Leaders are linked once every component of the actor exists.
    for (const ComponentEntry& component_entry : entry.components) {
        if (component_entry.leader.empty()) continue;
        const auto follower =
            std::dynamic_pointer_cast<SkeletalMeshComponent>(actor->find_component(component_entry.name));
        const auto leader =
            std::dynamic_pointer_cast<SkeletalMeshComponent>(actor->find_component(component_entry.leader));
        if (follower && leader && follower != leader) follower->leader_pose_component = leader;
    }
}

Json component_json(const SkeletalMeshComponent& component) {
    Json entry = {{"Name", component.name()}};
    if (const auto mesh = component.skeletal_mesh()) entry["Mesh"] = mesh->object_path();
    if (const auto leader = component.leader_pose_component.lock()) entry["Leader"] = leader->name();
    return entry;
}

}  // namespace

std::filesystem::path level_file(const std::filesystem::path& content_dir, const std::string& package_name) {
    auto file = assets::package_file(content_dir, package_name);
    if (!file.empty()) file.replace_extension(".hlevel");
    return file;
}

bool load_level(World& world, const std::filesystem::path& file, const assets::AssetRegistry& registry,
                std::string& error) {
    std::string text;
    if (!read_text_file(file, text)) {
        error = "cannot read " + file.string();
        return false;
    }
    const auto document = parse_json(text);
    const auto actors = document ? read_actors(*document, file) : std::nullopt;
    if (!actors) {
        error = file.string() + " is not a level (a JSON object with an \"Actors\" array)";
        return false;
    }
    for (const ActorEntry& entry : *actors) place_actor(world, entry, registry, file);
    return true;
}

bool save_level(const World& world, const std::filesystem::path& file) {
    Json actors = Json::array();
    for (const auto& actor : world.actors()) {
        if (actor->world_kind() != WorldKind::Editor || actor->is_template()) continue;
        Json components = Json::array();
        for (const auto& component : actor->skeletal_mesh_components())
            components.push_back(component_json(*component));
        actors.push_back({{"Label", actor->label()}, {"SkeletalMeshes", std::move(components)}});
    }
    return write_file_atomic(file, write_json_pretty(Json{{"Actors", std::move(actors)}}));
}

}  // namespace host::world
