#pragma once
// What a save writes in place of an object's live state while a tool holds
// the object in a temporary state of its own (a muted section, a character
// showing a live pose): the state the tool gives back when it lets go. Filled
// by the registry's save hooks just before packages are written; the live
// objects are not touched.
#include <map>
#include <string>

namespace host::world {
class SkeletalMeshComponent;
}
namespace host::sequencer {
class SkeletalAnimationSection;
}

namespace host::assets {

// A skeletal mesh component's animation setup as saved.
struct SavedAnimationSetup {
    std::string anim_instance_class;  // empty for none
    int animation_mode = 0;           // the editor's numbering: 0 blueprint, 1 single node, 2 custom
    bool update_animation_in_editor = false;
};

struct SaveSubstitutions {
    std::map<const sequencer::SkeletalAnimationSection*, bool> section_active;
    std::map<const world::SkeletalMeshComponent*, SavedAnimationSetup> component_setup;
};

}  // namespace host::assets
