/*
 * Loads and saves level files as JSON in two stages. Loading parses the text and reads every actor
 * into plain entries with EntryReader, which keeps only the first member of the wrong type. Actors
 * are placed only if the whole document read cleanly; each actor's components are made first and
 * then linked to their parents and leaders by name. Saving walks the world's editor actors that
 * are not templates and writes each component's members, taking the animation setup from
 * substitutions where one is given. clear_level removes the same set of actors that saving writes.
 */
#include "Host/World/Level.h"

#include "Host/Core/Files.h"
#include "Host/Core/Log.h"
#include "Host/Json/Json.h"
#include "Host/World/Viewport.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace host::world {
namespace {

const LogCategory LogLoad{"LogLoad"};
// The name base passed to spawn_actor for every loaded actor, whatever its components are.
constexpr const char* kActorNameBase = "SkeletalMeshActor";

// A component entry as read; its parent and leader still names.
struct ComponentEntry {
    std::string name;
    // Defaults match a missing member: the class defaults to SkeletalMeshComponent, so entries of
    // the older SkeletalMeshes form, which have no Class, become skeletal components.
    std::string class_name = "SkeletalMeshComponent";
    Transform transform;
    std::string parent;
    bool is_instance = false;
    std::string mesh;
    std::string leader;
    AnimationMode animation_mode = AnimationMode::AnimationBlueprint;
    std::string anim_class;
    bool update_in_editor = false;
    // 90 stands when FieldOfView is missing; the value is applied only to camera components.
    double field_of_view = 90.0;
};

struct ActorEntry {
    std::string label;
    std::vector<ComponentEntry> components;
};

// Reads the members of one document, keeping the first mismatch of type.
class EntryReader {
public:
    explicit EntryReader(std::string& error) : error_(error) {}

    // Failure is shared state: error_ is the caller's string, so any earlier fail on the same
    // reader makes this true.
    bool failed() const { return !error_.empty(); }

    void text(const Json& object, const char* key, std::string& into) {
        const auto* value = member(object, key);
        if (value == nullptr) return;
        // A wrong type records the failure and leaves into untouched; reading goes on, so later
        // members are still parsed.
        if (!value->is_string()) return fail(key, "a text");
        into = value->get<std::string>();
    }
    void flag(const Json& object, const char* key, bool& into) {
        const auto* value = member(object, key);
        if (value == nullptr) return;
        if (!value->is_boolean()) return fail(key, "true or false");
        into = value->get<bool>();
    }
    void number(const Json& object, const char* key, double& into) {
        const auto* value = member(object, key);
        if (value == nullptr) return;
        if (!value->is_number()) return fail(key, "a number");
        into = value->get<double>();
    }
    void mode(const Json& object, const char* key, AnimationMode& into) {
        const auto* value = member(object, key);
        if (value == nullptr) return;
        // Accepts only the integers 0 to 2, the enumerator values; non-integers and any other
        // number fail.
        if (!value->is_number_integer() || value->get<std::int64_t>() < 0 || value->get<std::int64_t>() > 2) {
            return fail(key, "0, 1 or 2");
        }
        into = static_cast<AnimationMode>(value->get<std::int64_t>());
    }
    template <std::size_t N>
    void numbers(const Json& object, const char* key, std::array<double*, N> into) {
        const auto* value = member(object, key);
        if (value == nullptr) return;
        // A wrong length fails before any element is written, so into keeps its earlier values.
        if (!value->is_array() || value->size() != N) return fail(key, "a list of " + std::to_string(N) + " numbers");
        for (std::size_t index = 0; index < N; ++index) {
            // A non-number element stops the loop; the elements before it have already been
            // written.
            if (!(*value)[index].is_number()) return fail(key, "a list of " + std::to_string(N) + " numbers");
            *into[index] = (*value)[index].get<double>();
        }
    }
    void transform(const Json& object, Transform& into) {
        const auto* value = member(object, "Transform");
        if (value == nullptr) return;
        // Each missing part keeps the transform's existing value, so giving only "Translation"
        // leaves rotation and scale alone.
        if (!value->is_object()) return fail("Transform", "an object");
        auto& t = into.translation;
        auto& r = into.rotation;
        auto& s = into.scale;
        numbers<3>(*value, "Translation", {&t.x, &t.y, &t.z});
        // Rotation is read in x, y, z, w order, the same order transform_json writes.
        numbers<4>(*value, "Rotation", {&r.x, &r.y, &r.z, &r.w});
        numbers<3>(*value, "Scale", {&s.x, &s.y, &s.z});
    }

private:
    static const Json* member(const Json& object, const char* key) {
        const auto found = object.find(key);
        // JSON null counts as missing, so "Mesh": null keeps the default instead of failing.
        return found == object.end() || found->is_null() ? nullptr : &*found;
    }
    void fail(const char* key, const std::string& expected) {
        // Only the first failure is kept; a later mismatch cannot overwrite the message.
        if (error_.empty()) error_ = std::string("\"") + key + "\" is not " + expected;
    }

    std::string& error_;
};

ComponentEntry read_component(const Json& entry, EntryReader& reader) {
    ComponentEntry component;
    reader.text(entry, "Name", component.name);
    reader.text(entry, "Class", component.class_name);
    reader.transform(entry, component.transform);
    reader.text(entry, "Parent", component.parent);
    reader.flag(entry, "Instance", component.is_instance);
    reader.text(entry, "Mesh", component.mesh);
    reader.text(entry, "Leader", component.leader);
    reader.mode(entry, "AnimationMode", component.animation_mode);
    reader.text(entry, "AnimClass", component.anim_class);
    reader.flag(entry, "UpdateInEditor", component.update_in_editor);
    reader.number(entry, "FieldOfView", component.field_of_view);
    return component;
}

// "Components", or the skeletal mesh components of the earlier form.
std::vector<ComponentEntry> read_components(const Json& actor, EntryReader& reader) {
    std::vector<ComponentEntry> components;
    auto list = actor.find("Components");
    // Components wins when both lists are present, and SkeletalMeshes is used only when Components
    // is absent; a Components member that is not an array yields no components rather than falling
    // back.
    if (list == actor.end()) list = actor.find("SkeletalMeshes");
    if (list == actor.end() || !list->is_array()) return components;
    for (const auto& entry : *list) {
        // Non-object entries are dropped without failing the read.
        if (entry.is_object()) components.push_back(read_component(entry, reader));
    }
    return components;
}

// The actors of a level document, or nothing (error says why) when it is not one.
std::optional<std::vector<ActorEntry>> read_actors(const Json& document, const std::filesystem::path& file,
                                                   std::string& error) {
    const auto list = document.is_object() ? document.find("Actors") : document.end();
    if (!document.is_object() || list == document.end() || !list->is_array()) {
        error = file.string() + " is not a level (a JSON object with an \"Actors\" array)";
        return std::nullopt;
    }
    std::string why;
    EntryReader reader(why);
    std::vector<ActorEntry> actors;
    for (const auto& entry : *list) {
        std::string label;
        // A non-object entry, or one whose Label is not text, leaves label empty and is skipped; a
        // Label of the wrong type still fails the whole read.
        if (entry.is_object()) reader.text(entry, "Label", label);
        if (label.empty()) {
            logf(LogLoad, Verbosity::Warning, "An actor without a label in %s was skipped", file.c_str());
            continue;
        }
        actors.push_back({label, read_components(entry, reader)});
    }
    // Checked after every actor is read, so the message names the first mismatch in document
    // order, and nothing has been placed yet.
    if (reader.failed()) {
        error = file.string() + " is not a level the editor can read: " + why;
        return std::nullopt;
    }
    return actors;
}

std::shared_ptr<SceneComponent> add_component(Actor& actor, const ComponentEntry& entry) {
    // An unnamed entry falls back to its class name, and unique_component_name settles clashes
    // with components already on the actor.
    const std::string base = entry.name.empty() ? entry.class_name : entry.name;
    const std::string name = actor.unique_component_name(base);
    if (entry.class_name == "SkeletalMeshComponent") return actor.add_component<SkeletalMeshComponent>(name);
    if (entry.class_name == "CameraComponent") return actor.add_component<CameraComponent>(name);
    // Any other class string, including an unknown one, becomes a plain SceneComponent.
    return actor.add_component<SceneComponent>(name);
}

void set_up_skeletal(SkeletalMeshComponent& component, const ComponentEntry& entry,
                     const assets::AssetRegistry& registry, const std::string& label,
                     const std::filesystem::path& file) {
    if (!entry.mesh.empty()) {
        const auto mesh = registry.find_as<assets::SkeletalMesh>(entry.mesh);
        if (!mesh) {
            logf(LogLoad, Verbosity::Warning, "%s of %s in %s shows %s, which the project does not have",
                 component.name().c_str(), label.c_str(), file.c_str(), entry.mesh.c_str());
        }
        // Called even when the lookup failed, so the component then shows no mesh and its pose is
        // cleared.
        component.set_skeletal_mesh(mesh);
    }
    component.update_animation_in_editor = entry.update_in_editor;
    // The class is set before the mode, and the mode without reinitialise: the class change builds
    // the instance in the default blueprint mode, and set_animation_mode then drops it only when
    // the loaded mode differs.
    component.set_anim_instance_class(entry.anim_class);
    component.set_animation_mode(entry.animation_mode, false);
}

void place_actor(World& world, const ActorEntry& entry, const assets::AssetRegistry& registry,
                 const std::filesystem::path& file) {
    const auto actor = world.spawn_actor({.label = entry.label, .name_base = kActorNameBase});
    std::vector<std::shared_ptr<SceneComponent>> made;
    for (const ComponentEntry& component_entry : entry.components) {
        const auto component = add_component(*actor, component_entry);
        component->world_transform = component_entry.transform;
        component->is_instance_component = component_entry.is_instance;
        if (auto* skeletal = dynamic_cast<SkeletalMeshComponent*>(component.get())) {
            set_up_skeletal(*skeletal, component_entry, registry, entry.label, file);
        }
        if (auto* camera = dynamic_cast<CameraComponent*>(component.get())) {
            camera->field_of_view = component_entry.field_of_view;
        }
        made.push_back(component);
    }
    // Parents and leaders are linked once every component of the actor exists.
    for (std::size_t index = 0; index < made.size(); ++index) {
        const ComponentEntry& component_entry = entry.components[index];
        const auto& component = made[index];
        // The parent must be on the same actor; a name that is not found, or that names the
        // component itself, leaves attach_parent unset.
        if (const auto parent = actor->find_component(component_entry.parent); parent && parent != component) {
            component->attach_parent = parent;
        }
        auto follower = std::dynamic_pointer_cast<SkeletalMeshComponent>(component);
        const auto leader =
            std::dynamic_pointer_cast<SkeletalMeshComponent>(actor->find_component(component_entry.leader));
        // A leader that is not a skeletal mesh component, or that is the follower itself, is
        // ignored.
        if (follower && leader && follower != leader) follower->leader_pose_component = leader;
    }
}

Json vector_json(const Vector3& v) { return Json::array({v.x, v.y, v.z}); }

Json transform_json(const Transform& t) {
    return {{"Translation", vector_json(t.translation)},
            {"Rotation", Json::array({t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w})},
            {"Scale", vector_json(t.scale)}};
}

void add_skeletal_members(Json& entry, const SkeletalMeshComponent& component,
                          const assets::SaveSubstitutions& substitutions) {
    // A deleted mesh or a destroyed leader leaves the member out, which loading reads as none.
    if (const auto mesh = component.skeletal_mesh()) entry["Mesh"] = mesh->object_path();
    if (const auto leader = component.leader_pose_component.lock()) entry["Leader"] = leader->name();
    assets::SavedAnimationSetup setup{component.anim_instance_class(), static_cast<int>(component.animation_mode()),
                                      component.update_animation_in_editor};
    // The substitution is looked up by component address and replaces all three animation members
    // together.
    if (const auto held = substitutions.component_setup.find(&component); held != substitutions.component_setup.end()) {
        setup = held->second;
    }
    // AnimationMode is written as an integer, the form mode() reads back.
    entry["AnimationMode"] = setup.animation_mode;
    entry["AnimClass"] = setup.anim_instance_class;
    entry["UpdateInEditor"] = setup.update_animation_in_editor;
}

Json component_json(const SceneComponent& component, const assets::SaveSubstitutions& substitutions) {
    // An expired parent is written as an empty name.
    const auto parent = component.attach_parent.lock();
    Json entry = {{"Name", component.name()},
                  {"Class", component.class_name()},
                  {"Transform", transform_json(component.world_transform)},
                  {"Parent", parent ? parent->name() : std::string()},
                  {"Instance", component.is_instance_component}};
    if (const auto* skeletal = dynamic_cast<const SkeletalMeshComponent*>(&component)) {
        add_skeletal_members(entry, *skeletal, substitutions);
    }
    if (const auto* camera = dynamic_cast<const CameraComponent*>(&component)) {
        entry["FieldOfView"] = camera->field_of_view;
    }
    return entry;
}

// Template actors and actors of other world kinds are neither saved nor cleared.
bool belongs_to_level(const Actor& actor) { return actor.world_kind() == WorldKind::Editor && !actor.is_template(); }

}  // namespace

std::filesystem::path level_file(const std::filesystem::path& content_dir, const std::string& package_name) {
    auto file = assets::package_file(content_dir, package_name);
    // An invalid package name stays an empty path rather than becoming a bare ".hlevel".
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
    // A parse failure gets the same message as a document of the wrong shape.
    if (!document) {
        error = file.string() + " is not a level (a JSON object with an \"Actors\" array)";
        return false;
    }
    const auto actors = read_actors(*document, file, error);
    if (!actors) return false;
    // Every actor has been read before any is placed.
    for (const ActorEntry& entry : *actors) place_actor(world, entry, registry, file);
    return true;
}

std::string level_text(const World& world, const assets::SaveSubstitutions& substitutions) {
    Json actors = Json::array();
    for (const auto& actor : world.actors()) {
        if (!belongs_to_level(*actor)) continue;
        Json components = Json::array();
        for (const auto& component : actor->components()) {
            components.push_back(component_json(*component, substitutions));
        }
        actors.push_back({{"Label", actor->label()}, {"Components", std::move(components)}});
    }
    return write_json_pretty(Json{{"Actors", std::move(actors)}});
}

bool save_level(const World& world, const std::filesystem::path& file) {
    // Saved without substitutions, so each component's current animation setup is written.
    return write_file_atomic(file, level_text(world));
}

void clear_level(World& world) {
    // Collected before destroying, so the loop over world.actors() does not run while actors are
    // being removed.
    std::vector<std::shared_ptr<Actor>> level_actors;
    for (const auto& actor : world.actors()) {
        if (belongs_to_level(*actor)) level_actors.push_back(actor);
    }
    for (const auto& actor : level_actors) world.destroy_actor(*actor);
}

}  // namespace host::world
