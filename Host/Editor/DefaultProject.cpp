/*
 * Builds the default project on disk: the Content folder and descriptor first, then a mannequin
 * skeleton, a skeletal mesh of cubes over its bones, a waving animation and a level sequence, all
 * saved through one asset registry. The last step writes a level showing the mesh. The assets are
 * made in dependency order: the mesh points at the skeleton, the animation at both, and the
 * sequence at the animation. The first failing step stops the build and fills error with a message
 * naming the project folder.
 */
#include "Host/Editor/DefaultProject.h"

#include "Host/Assets/Assets.h"
#include "Host/Core/Files.h"
#include "Host/Core/Project.h"
#include "Host/Sequencer/LevelSequence.h"
#include "Host/World/Level.h"

#include <cmath>

#include <memory>

namespace host {
namespace {

struct BoneSpec {
    const char* name;
    const char* parent;
    double x, y, z;  // offset from the parent, centimetres
};

// A humanoid hierarchy in the usual mannequin naming, Z up.
constexpr BoneSpec kMannequinBones[] = {
    {"root", nullptr, 0, 0, 0},
    {"pelvis", "root", 0, 0, 96},
    {"spine_01", "pelvis", 0, 0, 10},
    {"spine_02", "spine_01", 0, 0, 12},
    {"spine_03", "spine_02", 0, 0, 12},
    {"neck_01", "spine_03", 0, 0, 18},
    {"head", "neck_01", 0, 0, 10},
    {"clavicle_l", "spine_03", 4, 0, 14},
    {"upperarm_l", "clavicle_l", 14, 0, 0},
    {"lowerarm_l", "upperarm_l", 28, 0, 0},
    {"hand_l", "lowerarm_l", 26, 0, 0},
    {"clavicle_r", "spine_03", -4, 0, 14},
    {"upperarm_r", "clavicle_r", -14, 0, 0},
    {"lowerarm_r", "upperarm_r", -28, 0, 0},
    {"hand_r", "lowerarm_r", -26, 0, 0},
    {"thigh_l", "pelvis", 9, 0, -4},
    {"calf_l", "thigh_l", 0, 0, -42},
    {"foot_l", "calf_l", 0, 0, -40},
    {"ball_l", "foot_l", 0, 12, -8},
    {"thigh_r", "pelvis", -9, 0, -4},
    {"calf_r", "thigh_r", 0, 0, -42},
    {"foot_r", "calf_r", 0, 0, -40},
    {"ball_r", "foot_r", 0, 12, -8},
};

std::shared_ptr<assets::Skeleton> make_mannequin_skeleton() {
    // Parents are looked up among the bones already added, so each parent must come before its
    // children in kMannequinBones; that also gives every parent a lower index than its child.
    auto skeleton = std::make_shared<assets::Skeleton>("/Game/Characters/Mannequins/Rigs/SK_Mannequin", "SK_Mannequin");
    for (const auto& spec : kMannequinBones) {
        assets::Bone bone;
        bone.name = spec.name;
        // The scan does not stop at a match, so with repeated names the last one wins; a null
        // parent matches nothing, and the root keeps the Bone's default parent.
        for (std::size_t i = 0; i < skeleton->bones.size(); ++i) {
            if (spec.parent != nullptr && skeleton->bones[i].name == spec.parent) bone.parent = static_cast<int>(i);
        }
        bone.reference_pose.translation = {spec.x, spec.y, spec.z};
        skeleton->bones.push_back(bone);
    }
    return skeleton;
}

// Where a bone sits in the mesh: the sum of its chain's offsets (the
// reference pose has no rotations).
std::vector<Vector3> bone_positions(const assets::Skeleton& skeleton) {
    std::vector<Vector3> positions;
    for (const auto& bone : skeleton.bones) {
        // Reads the parent from the list being built, which works because parents come first.
        // Example: hand_l sums pelvis 96, spines 10+12+12 and clavicle_l (4,0,14) to (4,0,144),
        // then adds 14, 28 and 26 on X for (72,0,144).
        const Vector3 parent = bone.parent >= 0 ? positions[static_cast<std::size_t>(bone.parent)] : Vector3{};
        positions.push_back(parent + bone.reference_pose.translation);
    }
    return positions;
}

// A small cube around each bone but the root, skinned wholly to its bone: a
// stand-in body that follows every bone of a pose.
assets::MeshSection make_bone_cubes(const assets::Skeleton& skeleton) {
    constexpr double kHalfSize = 4.0;
    // Corner k has the signs of bits 0, 1, 2 on X, Y, Z.
    constexpr std::uint32_t kCubeTriangles[] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                                2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    const double kCornerNormal = 1.0 / std::sqrt(3.0);
    assets::MeshSection section;
    const auto positions = bone_positions(skeleton);
    // Starts at 1 to skip the root: 23 bones give 22 cubes, 176 vertices and 792 indices.
    for (std::size_t bone = 1; bone < positions.size(); ++bone) {
        // first shifts the shared triangle table onto this cube's corners: the second cube's
        // corner 3 becomes index 8 + 3 = 11.
        const auto first = static_cast<std::uint32_t>(section.positions.size());
        for (int corner = 0; corner < 8; ++corner) {
            // Corner 5 has bits 0 and 2 set, so its signs are (+,-,+), and the pelvis cube at
            // (0,0,96) puts it at (4,-4,100).
            const Vector3 sign{corner & 1 ? 1.0 : -1.0, corner & 2 ? 1.0 : -1.0, corner & 4 ? 1.0 : -1.0};
            section.positions.push_back(positions[bone] + sign * kHalfSize);
            // Each sign vector has length sqrt(3), so scaling by 1/sqrt(3) gives a unit normal
            // pointing out along the corner's diagonal.
            section.normals.push_back(sign * kCornerNormal);
            assets::SkinInfluence influence;
            influence.bones[0] = static_cast<int>(bone);
            influence.weights[0] = 1.0;
            section.skin.push_back(influence);
        }
        for (const std::uint32_t index : kCubeTriangles) section.indices.push_back(first + index);
    }
    return section;
}

std::shared_ptr<assets::SkeletalMesh> make_mannequin_mesh(const std::shared_ptr<assets::Skeleton>& skeleton) {
    auto mesh = std::make_shared<assets::SkeletalMesh>(kDefaultCharacterPackage, "SKM_Manny");
    mesh->skeleton = skeleton;
    // The bone cubes are the single section, using material 0; the bounds are taken after it is
    // added so they cover every cube.
    mesh->mesh.sections.push_back(make_bone_cubes(*skeleton));
    mesh->mesh.materials.push_back({"M_Mannequin", nullptr});
    mesh->mesh.sections.front().material_index = 0;
    mesh->imported_bounds = assets::bounds_of(mesh->mesh.sections);
    return mesh;
}

Quat axis_angle(const Vector3& axis, double radians) {
    // Half-angle form with w last; the result is a unit quaternion only when axis has length 1.
    const double s = std::sin(radians / 2);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(radians / 2)};
}

// A wave of the right arm: the upper arm raised sideways over the shoulder,
// the forearm swinging back and forth twice a second.
std::shared_ptr<assets::AnimSequence> make_wave_animation(const std::shared_ptr<assets::Skeleton>& skeleton,
                                                          const std::shared_ptr<assets::SkeletalMesh>& mesh) {
    constexpr int kFrames = 60;  // 2 s at 30 fps
    constexpr double kPi = 3.14159265358979323846;
    auto wave = std::make_shared<assets::AnimSequence>(kDefaultWavePackage, "A_Wave");
    wave->skeleton = skeleton;
    wave->preview_mesh = mesh;
    wave->data.frame_rate = {30, 1};
    wave->data.number_of_frames = kFrames;
    // Every bone gets a track with its reference translation and scale; only the two right-arm
    // bones rotate away from the reference.
    for (const auto& bone : skeleton->bones) {
        assets::BoneTrack track{bone.name, {}, {}, {}};
        // Includes kFrames, so each track holds 61 keys, from 0 s to 2 s.
        for (int frame = 0; frame <= kFrames; ++frame) {
            const double seconds = frame / 30.0;
            // ease is 0 at frames 0 and 60 and 1 at frame 30 (1 s).
            const double ease = std::sin(kPi * seconds / 2.0);  // up and back down over the 2 s
            Quat rotation = bone.reference_pose.rotation;
            if (bone.name == "upperarm_r") rotation = axis_angle({0, 1, 0}, -1.2 * ease);
            // sin(4*pi*t) has a 0.5 s period, so (1 + sin) swings between 0 and 2 twice a second;
            // at frame 30 the sine is 0 and the forearm angle is -0.6 radians.
            if (bone.name == "lowerarm_r")
                rotation = axis_angle({0, 1, 0}, -0.6 * ease * (1 + std::sin(4 * kPi * seconds)));
            track.positions.push_back(bone.reference_pose.translation);
            track.rotations.push_back(rotation);
            track.scales.push_back(bone.reference_pose.scale);
        }
        wave->data.bone_tracks.push_back(std::move(track));
    }
    return wave;
}

// Manny waving for the first two seconds of a four-second shot.
std::shared_ptr<sequencer::LevelSequence> make_demo_sequence(const std::shared_ptr<assets::AnimSequence>& wave) {
    auto sequence = std::make_shared<sequencer::LevelSequence>(kDefaultSequencePackage, "LS_Demo");
    auto& scene = *sequence->movie_scene();
    // At 24000 ticks per second, 4 * 24000 = 96000 ticks is 4 s, and each 30 fps display frame
    // spans 800 ticks.
    scene.set_tick_resolution({24000, 1});
    scene.set_display_rate({30, 1});
    scene.set_playback_range({0, 4 * 24000});
    const Guid manny = scene.add_possessable("Manny", "Manny");
    const auto section = scene.add_track<sequencer::SkeletalAnimationTrack>(manny)->add_section();
    section->set_animation(wave);
    // 0 to 48000 ticks is the first 2 s, the length of A_Wave.
    section->set_range({0, 2 * 24000});
    section->set_row_index(0);
    return sequence;
}

// The level the project opens with: the mannequin standing at the origin.
bool write_default_level(const std::filesystem::path& content_dir, const std::shared_ptr<assets::SkeletalMesh>& mesh) {
    world::World level;
    const auto manny = level.spawn_actor({.label = "Manny", .name_base = "SkeletalMeshActor"});
    manny->add_component<world::SkeletalMeshComponent>("SkeletalMeshComponent0")->set_skeletal_mesh(mesh);
    return world::save_level(level, world::level_file(content_dir, kDefaultLevelPackage));
}

}  // namespace

bool create_default_project(const std::filesystem::path& dir, std::string& error) {
    // Content is made first because both the registry and the level save into it below.
    if (!make_directories(dir / "Content")) {
        error = "cannot create the project folder " + dir.string();
        return false;
    }
    const std::vector<std::string> plugins = {"LiveLink", "PythonScriptPlugin", "TakeRecorder", "HalvernBridge"};
    if (!Project::write_descriptor(dir, kDefaultProjectName, plugins, kDefaultLevelPackage)) {
        error = "cannot write the project descriptor in " + dir.string();
        return false;
    }
    assets::AssetRegistry content;
    const auto skeleton = make_mannequin_skeleton();
    const auto mesh = make_mannequin_mesh(skeleton);
    const auto wave = make_wave_animation(skeleton, mesh);
    content.add(skeleton);
    content.add(mesh);
    content.add(wave);
    content.add(make_demo_sequence(wave));
    // save_all runs first, so the level is written only after the assets it refers to were saved;
    // either failure gives the same message.
    if (!content.save_all(dir / "Content") || !write_default_level(dir / "Content", mesh)) {
        error = "cannot write the default content in " + dir.string();
        return false;
    }
    return true;
}

}  // namespace host
