#pragma once
// Anim instances: what poses a skeletal mesh component each frame in
// animation blueprint mode, and the classes of them that modules offer by name.
#include "Host/Core/Math.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace host::world {

class SkeletalMeshComponent;

class AnimInstance {
public:
    virtual ~AnimInstance() = default;
    virtual std::string class_name() const = 0;
    // A few words for listings ("subject Halvern"); empty when there is nothing to say.
    virtual std::string summary() const { return {}; }
    // Runs once a frame while the component animates. pose arrives holding the
    // reference pose (local space, in the bone order of the component's
    // skeleton); the instance writes this frame's pose over it.
    virtual void update(const SkeletalMeshComponent& component, std::vector<Transform>& pose) = 0;
};

// Anim instance classes by name, each with the class it derives from (empty
// for none). A module that offers a class registers it at start-up and
// unregisters it at shut-down.
class AnimInstanceClasses {
public:
    using Factory = std::function<std::unique_ptr<AnimInstance>()>;

    // An existing name is replaced.
    void register_class(const std::string& name, Factory factory, std::string parent = {});
    void unregister_class(const std::string& name);
    bool contains(const std::string& name) const;
    // Whether name is base or derives from it through registered classes.
    // False for an empty name or an empty base.
    bool is_child_of(const std::string& name, const std::string& base) const;
    // A new instance; nullptr for an empty or unknown name.
    std::unique_ptr<AnimInstance> create(const std::string& name) const;

private:
    struct ClassInfo {
        Factory factory;
        std::string parent;
    };
    std::map<std::string, ClassInfo> classes_;
};

}  // namespace host::world
