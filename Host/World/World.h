#pragma once
// The world of the editor: the actors of the level and of any game, play-in-
// editor or preview worlds (each actor says which), the level selection, the
// anim instance classes that modules offer, and the editor's Content Browser
// and asset editors.
//
// The world owns its actors and they own their components; everyone else
// holds weak references and checks them before use. A shared pointer from
// here is for the moment: kept, it would keep a destroyed actor in memory
// (though no longer in the world).
#include "Host/World/Actor.h"
#include "Host/World/AnimInstance.h"
#include "Host/World/AssetEditors.h"
#include "Host/World/Components.h"
#include "Host/World/ContentBrowser.h"
#include "Host/World/Viewport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace host::world {

struct ActorSpawnInfo {
    std::string label;
    WorldKind world_kind = WorldKind::Editor;
    bool is_template = false;
    // The start of the actor's unique name: "Actor" gives "Actor_0", "Actor_1", ...
    std::string name_base = "Actor";
};

class World {
public:
    World() = default;
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    std::shared_ptr<Actor> spawn_actor(ActorSpawnInfo info);
    // Takes the actor out of the world and the selection and destroys it with
    // its components. False when the world does not hold it.
    bool destroy_actor(const Actor& actor);
    // In spawn order.
    const std::vector<std::shared_ptr<Actor>>& actors() const { return actors_; }
    // The first actor with that label or name, or nullptr.
    std::shared_ptr<Actor> find_actor_by_label(std::string_view label) const;
    std::shared_ptr<Actor> find_actor_by_name(std::string_view name) const;
    // Every actor's skeletal mesh components, templates and all worlds included.
    std::vector<std::shared_ptr<SkeletalMeshComponent>> all_skeletal_mesh_components() const;

    // The level selection, in the order actors were selected.
    void select_actor(Actor& actor, bool selected = true);
    void select_none();
    bool is_selected(const Actor& actor) const;
    std::vector<std::shared_ptr<Actor>> selected_actors() const;

    // Poses every component that animates now: in game and play-in-editor
    // worlds all of them, in editor and preview worlds those set to update in
    // the editor; never a template's. The editor calls this once a frame.
    void update_animation();

    // Redraws the level viewports so that a change shows at once; counted,
    // as the headless editor has no viewport to draw.
    void redraw_level_viewports(bool invalidate_hit_proxies);
    std::uint64_t viewport_redraw_count() const { return viewport_redraws_; }

    // The package the level's actors are saved in (editor-world actors that
    // are not templates); empty while no level is open.
    const std::string& level_package() const { return level_package_; }
    void set_level_package(std::string package_name) { level_package_ = std::move(package_name); }
    // The level package when the actor belongs to the level, else empty.
    std::string level_package_of(const Actor& actor) const;

    AnimInstanceClasses anim_instance_classes;
    ContentBrowser content_browser;
    AssetEditors asset_editors;
    LevelViewport level_viewport;

private:
    std::vector<std::shared_ptr<Actor>> actors_;
    std::vector<std::weak_ptr<Actor>> selection_;
    std::uint64_t next_name_number_ = 0;
    std::uint64_t viewport_redraws_ = 0;
    std::string level_package_;
};

// Whether the component's pose follows its animation this frame.
bool animates_now(const SkeletalMeshComponent& component);

// The current editor's world.
World& world();

}  // namespace host::world
