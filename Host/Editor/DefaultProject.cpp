#include "Host/Editor/DefaultProject.h"

#include "Host/Assets/Assets.h"
#include "Host/Core/Files.h"
#include "Host/Core/Project.h"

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
    auto skeleton = std::make_shared<assets::Skeleton>("/Game/Characters/Mannequins/Rigs/SK_Mannequin", "SK_Mannequin");
    for (const auto& spec : kMannequinBones) {
        assets::Bone bone;
        bone.name = spec.name;
        for (std::size_t i = 0; i < skeleton->bones.size(); ++i) {
            if (spec.parent != nullptr && skeleton->bones[i].name == spec.parent) bone.parent = static_cast<int>(i);
        }
        bone.reference_pose.translation = {spec.x, spec.y, spec.z};
        skeleton->bones.push_back(bone);
    }
    return skeleton;
}

}  // namespace

bool create_default_project(const std::filesystem::path& dir, std::string& error) {
    if (!make_directories(dir / "Content")) {
        error = "cannot create the project folder " + dir.string();
        return false;
    }
    const std::vector<std::string> plugins = {"LiveLink", "PythonScriptPlugin", "TakeRecorder", "HalvernBridge"};
    if (!Project::write_descriptor(dir, kDefaultProjectName, plugins)) {
        error = "cannot write the project descriptor in " + dir.string();
        return false;
    }
    assets::AssetRegistry content;
    content.add(make_mannequin_skeleton());
    if (!content.save_all(dir / "Content")) {
        error = "cannot write the default content in " + dir.string();
        return false;
    }
    return true;
}

}  // namespace host
