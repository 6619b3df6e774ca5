/*
 * Builds the in-memory assets the glTF export tests write out, each from fixed numbers so the
 * tests can work out what the file must hold. The skeleton is made first: the character and the
 * animation each take it by pointer, and passing nullptr yields a character without one. The
 * character and the prop share one geometry builder, which writes skin influences only for the
 * character.
 */
#pragma once
// Small assets to export: a three-bone skeleton posed with rotations and a
// scale, a character skinned to it, an animation of two bones, a prop.
#include "Host/Assets/Assets.h"

#include <cmath>
#include <memory>

namespace test {

// A unit quaternion in x, y, z, w order with half the angle in sine and cosine: turn_about_z(0.3)
// is about (0, 0, 0.1494, 0.9888).
inline host::Quat turn_about_z(double radians) { return {0, 0, std::sin(radians / 2), std::cos(radians / 2)}; }

inline std::shared_ptr<host::assets::Skeleton> make_export_skeleton() {
    using host::assets::Bone;
    auto skeleton = std::make_shared<host::assets::Skeleton>("/Game/Export/SK_Export", "SK_Export");
    // Parents are indices into this list, with -1 for none, and each parent comes before its
    // child. The head's rotation is a unit quaternion since 0.01 + 0.04 + 0.95 = 1, and its 1.5
    // scale puts a scale into the pose.
    skeleton->bones = {Bone{"root", -1, {{0, 0, 0}, {}, {1, 1, 1}}},
                       Bone{"spine", 0, {{0, 5, 90}, turn_about_z(0.3), {1, 1, 1}}},
                       Bone{"head", 1, {{2, 0, 40}, {0.1, 0.2, 0, std::sqrt(0.95)}, {1.5, 1.5, 1.5}}}};
    return skeleton;
}

// A quad per bone at the bone's height, wholly on that bone, with normals,
// uvs and one material.
inline host::assets::MeshData make_export_geometry(bool skinned) {
    host::assets::MeshSection section;
    for (int bone = 0; bone < 3; ++bone) {
        const double z = bone * 50.0;
        // Index of this quad's corner 0, taken before its corners are added: 0, 4 and 8 for the
        // three bones.
        const auto first = static_cast<std::uint32_t>(section.positions.size());
        for (int corner = 0; corner < 4; ++corner) {
            // Bit 0 of corner picks x and bit 1 picks y, so corners 0 to 3 are (-10,-10),
            // (10,-10), (-10,10) and (10,10).
            section.positions.push_back({corner & 1 ? 10.0 : -10.0, corner & 2 ? 10.0 : -10.0, z});
            section.normals.push_back({0, 0, 2});  // not unit: the export makes it so
            section.uvs.push_back({corner & 1 ? 1.0 : 0.0, corner & 2 ? 1.0 : 0.0});
            if (skinned) {
                host::assets::SkinInfluence influence;
                // The head's quad is split 0.75 to bone 2 and 0.25 to bone 1; the other quads
                // weigh 1 on their own bone, with unused slots at weight 0.
                influence.bones = {bone, bone == 2 ? 1 : 0, 0, 0};
                influence.weights = {bone == 2 ? 0.75 : 1.0, bone == 2 ? 0.25 : 0.0, 0, 0};
                section.skin.push_back(influence);
            }
        }
        // Two triangles per quad, (0,1,2) and (1,3,2) offset by first: 18 indices over 12
        // vertices.
        section.indices.insert(section.indices.end(), {first, first + 1, first + 2, first + 1, first + 3, first + 2});
    }
    section.material_index = 0;
    host::assets::MeshData mesh;
    mesh.sections.push_back(std::move(section));
    auto material = std::make_shared<host::assets::Material>("/Game/Export/M_Skin", "M_Skin");
    material->base_color_factor = {0.8, 0.5, 0.25, 1};
    mesh.materials.push_back({"Skin", material});
    return mesh;
}

inline std::shared_ptr<host::assets::SkeletalMesh> make_export_character(
    const std::shared_ptr<host::assets::Skeleton>& skeleton) {
    auto mesh = std::make_shared<host::assets::SkeletalMesh>("/Game/Export/SKM_Export", "SKM_Export");
    mesh->skeleton = skeleton;
    mesh->mesh = make_export_geometry(true);
    return mesh;
}

// 24 frames at 30 a second: the spine turns, the head bobs and grows.
inline std::shared_ptr<host::assets::AnimSequence> make_export_animation(
    const std::shared_ptr<host::assets::Skeleton>& skeleton) {
    auto animation = std::make_shared<host::assets::AnimSequence>("/Game/Export/A_Export", "A_Export");
    animation->skeleton = skeleton;
    animation->data.frame_rate = {30, 1};
    animation->data.number_of_frames = 24;
    host::assets::BoneTrack spine{"spine", {}, {}, {}};
    host::assets::BoneTrack head{"head", {}, {}, {}};
    // The loop runs number_of_keys times; the export tests expect 25 keys for these 24 frames.
    for (int key = 0; key < animation->data.number_of_keys(); ++key) {
        spine.positions.push_back({0, 5, 90});
        spine.rotations.push_back(turn_about_z(0.3 + 0.05 * key));
        spine.scales.push_back({1, 1, 1});
        // Only the head's z position and x scale change from key to key, by 0.5 and 0.01; the
        // spine turns by 0.05 radians a key and nothing else.
        head.positions.push_back({2, 0, 40 + key * 0.5});
        head.rotations.push_back({0.1, 0.2, 0, std::sqrt(0.95)});
        head.scales.push_back({1.5 + key * 0.01, 1.5, 1.5});
    }
    // Only spine and head get tracks; root has none.
    animation->data.bone_tracks = {spine, head};
    return animation;
}

inline std::shared_ptr<host::assets::StaticMesh> make_export_prop() {
    auto prop = std::make_shared<host::assets::StaticMesh>("/Game/Export/SM_Export", "SM_Export");
    prop->mesh = make_export_geometry(false);
    return prop;
}

}  // namespace test
