/*
 * Builds one set of sample assets linked to each other through shared pointers. The material
 * points at the texture, the skeletal mesh and the animation point at the skeleton, and the
 * animation points at the skeletal mesh as its preview. sample_section supplies the one triangle
 * that both meshes carry. add_all then places all six objects in a registry and marks each one's
 * package dirty.
 */
#pragma once
// A small but complete set of assets for the asset tests: a texture, a
// material, a two-bone skeleton, a skinned mesh, a static mesh and an
// animation, all in /Game/Samples and all linked as an import links them.
#include "Host/Assets/Assets.h"

#include <memory>

namespace test {

// Holds the six assets by shared pointer, so each link set between them names the same object that
// the test keeps and can inspect.
struct SampleAssets {
    std::shared_ptr<host::assets::Texture> texture;
    std::shared_ptr<host::assets::Material> material;
    std::shared_ptr<host::assets::Skeleton> skeleton;
    std::shared_ptr<host::assets::SkeletalMesh> mesh;
    std::shared_ptr<host::assets::StaticMesh> prop;
    std::shared_ptr<host::assets::AnimSequence> anim;
};

// Gives one triangle with indices 0, 2, 1, which is not the order of its positions. When skinned
// is true, each of the three vertices gets one skin entry made of two four-wide arrays; the third
// vertex's second array is split 0.25 and 0.75.
inline host::assets::MeshSection sample_section(bool skinned) {
    host::assets::MeshSection section;
    section.positions = {{0, 0, 0}, {10, 0, 0}, {0, 20, 30.75}};
    section.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    section.uvs = {{0, 0}, {1, 0}, {0, 1}};
    section.indices = {0, 2, 1};
    section.material_index = 0;
    if (skinned)
        section.skin = {{{0, 0, 0, 0}, {1, 0, 0, 0}}, {{1, 0, 0, 0}, {1, 0, 0, 0}}, {{0, 1, 0, 0}, {0.25, 0.75, 0, 0}}};
    return section;
}

// Made (not registered): the caller adds them to a registry.
inline SampleAssets make_sample_assets() {
    using namespace host::assets;
    SampleAssets s;
    s.texture = std::make_shared<Texture>("/Game/Samples/T_Skin", "T_Skin");
    s.texture->width = 2;
    s.texture->height = 1;
    s.texture->format = "image/png";
    s.texture->encoded = {0x89, 'P', 'N', 'G', 0, 255, 7};
    s.material = std::make_shared<Material>("/Game/Samples/M_Skin", "M_Skin");
    s.material->base_color_factor = {0.5, 0.25, 0.125, 1};
    s.material->base_color_texture = s.texture;
    s.skeleton = std::make_shared<Skeleton>("/Game/Samples/SK_Sample", "SK_Sample");
    // Bones name their parent by index, with -1 for the root. Spine's parent is 0, the root, and
    // spine carries a translation, a unit rotation (0.6² + 0.8² = 1) and a non-uniform scale.
    s.skeleton->bones = {{"root", -1, {}}, {"spine", 0, {{0, 0, 50}, {0, 0, 0.6, 0.8}, {1, 2, 1}}}};
    s.mesh = std::make_shared<SkeletalMesh>("/Game/Samples/Sample", "Sample");
    s.mesh->skeleton = s.skeleton;
    s.mesh->mesh.sections = {sample_section(true)};
    s.mesh->mesh.materials = {{"Skin", s.material}};
    // Runs after the sections are assigned, so the bounds come from the triangle; called earlier,
    // it would see no sections.
    s.mesh->imported_bounds = bounds_of(s.mesh->mesh.sections);
    s.prop = std::make_shared<StaticMesh>("/Game/Samples/SM_Prop", "SM_Prop");
    s.prop->mesh.sections = {sample_section(false)};
    s.prop->mesh.materials = {{"Skin", s.material}};
    s.prop->bounds = bounds_of(s.prop->mesh.sections);
    s.anim = std::make_shared<AnimSequence>("/Game/Samples/Sample_Wave", "Sample_Wave");
    s.anim->skeleton = s.skeleton;
    s.anim->preview_mesh = s.mesh;
    s.anim->data.number_of_frames = 2;
    // The track names its bone by text, which matches the skeleton's spine. It gives position,
    // rotation and scale keys in that order.
    s.anim->data.bone_tracks = {{"spine",
                                 {{0, 0, 50}, {0, 1, 50}, {0, 2, 50}},
                                 {{0, 0, 0, 1}, {0, 0, 0.6, 0.8}, {0, 0, 0, 1}},
                                 {{1, 1, 1}, {1, 1, 1}, {2, 2, 2}}}};
    s.anim->enable_root_motion = true;
    s.anim->root_motion_root_lock = RootMotionRootLock::Zero;
    return s;
}

// Casts each typed pointer to the Object base so that one loop can take them all. The texture is
// added first and the animation last, so each asset is added after the assets it links to.
inline void add_all(host::assets::AssetRegistry& registry, const SampleAssets& s) {
    for (std::shared_ptr<host::assets::Object> object :
         {std::shared_ptr<host::assets::Object>(s.texture), std::shared_ptr<host::assets::Object>(s.material),
          std::shared_ptr<host::assets::Object>(s.skeleton), std::shared_ptr<host::assets::Object>(s.mesh),
          std::shared_ptr<host::assets::Object>(s.prop), std::shared_ptr<host::assets::Object>(s.anim)}) {
        registry.add(object);
        registry.mark_package_dirty(*object);
    }
}

}  // namespace test
