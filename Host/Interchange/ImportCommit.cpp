/*
 * Turns the worker's ImportContent into registry assets through one Committer, in dependency
 * order. Textures come first so materials can point at them by index, and materials come before
 * the meshes' slots. The skeleton comes before the skeletal mesh and animations that use it. Each
 * asset is built at its folder path and passed through place, which applies the replace rules and
 * records what was added. The skeleton comes from the content or from the target, and a target
 * skeleton is used only while its bone names match those captured when the import started. Without
 * a skeleton, neither the skeletal mesh nor animations are made, while the static mesh still is.
 */
#include "Host/Interchange/ImportCommit.h"

#include "Host/Assets/AnimSequence.h"
#include "Host/Assets/AssetTools.h"
#include "Host/Assets/Material.h"
#include "Host/Assets/Mesh.h"
#include "Host/Core/Log.h"

#include <utility>

namespace host::interchange {
namespace {

const LogCategory LogInterchangeEngine{"LogInterchangeEngine"};

// textures_ and materials_ hold one entry per content item, with nullptr where place refused. This
// keeps the content's indices lining up with them.
class Committer {
public:
    Committer(assets::AssetRegistry& registry, const CommitTarget& target) : registry_(registry), target_(target) {}

    std::vector<std::weak_ptr<assets::Object>> commit(ImportContent& content) {
        // Each texture's encoded data is moved out of the content, which is why content is taken
        // non-const.
        for (auto& texture : content.textures) textures_.push_back(make_texture(texture));
        for (const auto& material : content.materials) materials_.push_back(make_material(material));
        // The skeleton is looked up only when something will use it, so a static-only import never
        // fails over a stale target skeleton.
        if (content.skeletal_mesh || !content.animations.empty()) skeleton_ = find_skeleton(content);
        if (content.skeletal_mesh && skeleton_) mesh_ = make_skeletal_mesh(*content.skeletal_mesh);
        if (content.static_mesh) make_static_mesh(*content.static_mesh);
        if (skeleton_) {
            // Animations are made even without a skeletal mesh; their preview mesh is then null.
            for (auto& animation : content.animations) make_animation(animation);
        }
        // imported_ is moved out, so each Committer is meant for a single commit.
        return std::move(imported_);
    }

private:
    // Registers made at folder/name, or gives its contents to the asset
    // already there; nullptr when that asset must stay as it is.
    template <class T>
    std::shared_ptr<T> place(std::shared_ptr<T> made) {
        const std::string path = made->object_path();
        // The import is refused when replacing is off or the existing asset is of another class. A
        // missing asset, or one of the same class, goes on to registry_.add.
        if (auto existing = registry_.find(path)) {
            if (!target_.replace_existing) {
                logf(LogInterchangeEngine, Verbosity::Warning, "%s already exists and is not replaced", path.c_str());
                return nullptr;
            }
            if (existing->class_path() != made->class_path()) {
                logf(LogInterchangeEngine, Verbosity::Error, "Cannot replace %s: it is a %s, the import makes a %s",
                     path.c_str(), existing->class_path().c_str(), made->class_path().c_str());
                return nullptr;
            }
        }
        // A null or differently typed result from add gives nullptr, with nothing dirtied or
        // recorded.
        auto placed = std::dynamic_pointer_cast<T>(registry_.add(std::move(made)));
        if (!placed) return nullptr;
        registry_.mark_package_dirty(*placed);
        imported_.push_back(placed);
        return placed;
    }

    template <class T>
    std::shared_ptr<T> make(const std::string& name) {
        // The package path depends only on target_.folder and name.
        return std::make_shared<T>(assets::package_in_folder(target_.folder, name), name);
    }

    std::shared_ptr<assets::Texture> make_texture(ImportedTexture& from) {
        auto texture = make<assets::Texture>(from.name);
        texture->width = from.width;
        texture->height = from.height;
        texture->format = from.format;
        texture->encoded = std::move(from.encoded);
        texture->source_path = from.source_path;
        return place(std::move(texture));
    }

    std::shared_ptr<assets::Material> make_material(const ImportedMaterial& from) {
        auto material = make<assets::Material>(from.name);
        material->base_color_factor = from.base_color_factor;
        // An out-of-range index leaves the texture unset. A texture that place refused is stored
        // here as nullptr.
        if (from.base_color_texture >= 0 && static_cast<std::size_t>(from.base_color_texture) < textures_.size()) {
            material->base_color_texture = textures_[static_cast<std::size_t>(from.base_color_texture)];
        }
        return place(std::move(material));
    }

    std::shared_ptr<assets::Skeleton> find_skeleton(const ImportContent& content) {
        if (content.skeleton) {
            auto skeleton = make<assets::Skeleton>(content.skeleton->name);
            skeleton->bones = content.skeleton->bones;
            auto placed = place(std::move(skeleton));
            // A content skeleton that cannot be placed leaves skeleton_ null, which stops the
            // skeletal mesh and all animations.
            if (!placed)
                log(LogInterchangeEngine, Verbosity::Error, "No skeleton: the meshes and animations are not imported");
            return placed;
        }
        auto skeleton = target_.skeleton.lock();
        if (!skeleton) {
            log(LogInterchangeEngine, Verbosity::Error,
                "The skeleton to import onto was deleted during the import: the meshes and animations are not "
                "imported");
            return nullptr;
        }
        // The content's bone indices were computed against bone_names, so any rename, insertion or
        // reorder since then rejects the skeleton. Captured names {root, spine} against current
        // {root, hip, spine} differ, so nothing skeletal is made.
        if (!target_.bone_names || bone_names_of(*skeleton) != *target_.bone_names) {
            logf(LogInterchangeEngine, Verbosity::Error,
                 "%s changed during the import: the meshes and animations are not imported",
                 skeleton->object_path().c_str());
            return nullptr;
        }
        return skeleton;
    }

    std::vector<assets::MaterialSlot> slots_of(const ImportedMesh& from) const {
        std::vector<assets::MaterialSlot> slots;
        for (const auto& slot : from.slots) {
            // An unknown material index gives a slot with no material rather than failing the
            // mesh.
            const bool known = slot.material >= 0 && static_cast<std::size_t>(slot.material) < materials_.size();
            slots.push_back({slot.name, known ? materials_[static_cast<std::size_t>(slot.material)] : nullptr});
        }
        return slots;
    }

    std::shared_ptr<assets::SkeletalMesh> make_skeletal_mesh(ImportedMesh& from) {
        auto mesh = make<assets::SkeletalMesh>(from.name);
        mesh->skeleton = skeleton_;
        // Sections are moved out of the content, while slots are rebuilt from materials_.
        mesh->mesh = {std::move(from.sections), slots_of(from)};
        mesh->imported_bounds = from.bounds;
        return place(std::move(mesh));
    }

    void make_static_mesh(ImportedMesh& from) {
        auto mesh = make<assets::StaticMesh>(from.name);
        mesh->mesh = {std::move(from.sections), slots_of(from)};
        mesh->bounds = from.bounds;
        place(std::move(mesh));
    }

    void make_animation(ImportedAnimation& from) {
        auto animation = make<assets::AnimSequence>(from.name);
        animation->skeleton = skeleton_;
        // mesh_ is null when the content had no skeletal mesh or place refused it.
        animation->preview_mesh = mesh_;
        animation->data = std::move(from.data);
        place(std::move(animation));
    }

    assets::AssetRegistry& registry_;
    const CommitTarget& target_;
    std::vector<std::shared_ptr<assets::Texture>> textures_;
    std::vector<std::shared_ptr<assets::Material>> materials_;
    std::shared_ptr<assets::Skeleton> skeleton_;
    std::shared_ptr<assets::SkeletalMesh> mesh_;
    std::vector<std::weak_ptr<assets::Object>> imported_;
};

}  // namespace

std::vector<std::weak_ptr<assets::Object>> commit_import(assets::AssetRegistry& registry, ImportContent&& content,
                                                         const CommitTarget& target) {
    return Committer(registry, target).commit(content);
}

// find_skeleton compares the whole list, so bone order matters as well as the names.
std::vector<std::string> bone_names_of(const assets::Skeleton& skeleton) {
    std::vector<std::string> names;
    for (const auto& bone : skeleton.bones) names.push_back(bone.name);
    return names;
}

}  // namespace host::interchange
