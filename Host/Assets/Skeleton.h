#pragma once
// The Skeleton asset: a bone hierarchy with its reference pose.
#include "Host/Assets/Object.h"
#include "Host/Core/Math.h"

#include <string>
#include <vector>

namespace host::assets {

struct Bone {
    std::string name;
    int parent = -1;                 // index of the parent bone, always lower than the bone's own; -1 for the root
    host::Transform reference_pose;  // relative to the parent, centimetres
};

class Skeleton : public ObjectOf<Skeleton> {
public:
    using ObjectOf::ObjectOf;
    static constexpr const char* kClassPath = "/Script/Engine.Skeleton";
    std::string class_path() const override { return kClassPath; }

    // The index of the bone of that name (compared exactly), or -1.
    int find_bone(const std::string& bone_name) const {
        for (std::size_t i = 0; i < bones.size(); ++i) {
            if (bones[i].name == bone_name) return static_cast<int>(i);
        }
        return -1;
    }

    std::vector<Bone> bones;
};

}  // namespace host::assets
