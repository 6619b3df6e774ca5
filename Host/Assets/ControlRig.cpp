/*
 * Looks up and adds controls on a Control Rig asset and clears its preview mesh when that asset is
 * deleted.
 */
#include "Host/Assets/ControlRig.h"

#include "Host/Assets/Mesh.h"

#include <algorithm>

namespace host::assets {

void ControlRigBlueprint::drop_references_to(const Object& gone) {
    if (refers_to(preview_mesh, gone)) preview_mesh.reset();
}

const RigControl* ControlRigBlueprint::find_control(const std::string& control_name) const {
    auto found =
        std::find_if(controls.begin(), controls.end(), [&](const RigControl& c) { return c.name == control_name; });
    return found == controls.end() ? nullptr : &*found;
}

bool ControlRigBlueprint::add_control(RigControl control) {
    // The parent must already be present, so parents come before children and no loop can form.
    if (control.name.empty() || find_control(control.name) != nullptr) return false;
    if (!control.parent.empty() && find_control(control.parent) == nullptr) return false;
    controls.push_back(std::move(control));
    return true;
}

}  // namespace host::assets
