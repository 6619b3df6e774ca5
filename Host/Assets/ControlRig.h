#pragma once
// A Control Rig asset: the controls an animator moves, laid over the bones of
// the Skeletal Mesh it was made for.
#include "Host/Assets/Object.h"

#include <memory>
#include <string>
#include <vector>

namespace host::assets {

class SkeletalMesh;

struct RigControl {
    std::string name;
    std::string parent;  // another control's name; empty for a top-level control
    std::string shape;   // the gizmo drawn in the viewport: "Circle", "Square", ...
};

class ControlRigBlueprint : public ObjectOf<ControlRigBlueprint> {
public:
    using ObjectOf::ObjectOf;
    static constexpr const char* kClassPath = "/Script/ControlRigDeveloper.ControlRigBlueprint";
    std::string class_path() const override { return kClassPath; }
    void drop_references_to(const Object& gone) override;

    // The control of that name, or nullptr.
    const RigControl* find_control(const std::string& control_name) const;
    // False (and nothing added) for an empty or taken name, or a parent that
    // is not a control of this rig.
    bool add_control(RigControl control);

    std::weak_ptr<SkeletalMesh> preview_mesh;
    std::vector<RigControl> controls;
};

}  // namespace host::assets
