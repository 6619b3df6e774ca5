/*
 * Keeps a registry that maps each class name to a factory and a parent name, answers inheritance
 * questions by walking parent names, and creates instances through the stored factory.
 */
#include "Host/World/AnimInstance.h"

namespace host::world {

void AnimInstanceClasses::register_class(const std::string& name, Factory factory, std::string parent) {
    // Registering a name that already exists replaces its factory and parent.
    classes_[name] = ClassInfo{std::move(factory), std::move(parent)};
}

void AnimInstanceClasses::unregister_class(const std::string& name) { classes_.erase(name); }

bool AnimInstanceClasses::contains(const std::string& name) const { return classes_.count(name) != 0; }

bool AnimInstanceClasses::is_child_of(const std::string& name, const std::string& base) const {
    if (base.empty()) return false;
    // At most one step per registered class: a parent chain that loops ends here.
    std::string current = name;
    for (std::size_t steps = 0; !current.empty() && steps <= classes_.size(); ++steps) {
        // A class counts as a child of itself; a name that is neither base nor registered ends the
        // walk with false.
        if (current == base) return true;
        const auto found = classes_.find(current);
        if (found == classes_.end()) return false;
        current = found->second.parent;
    }
    return false;
}

std::unique_ptr<AnimInstance> AnimInstanceClasses::create(const std::string& name) const {
    auto found = classes_.find(name);
    // An unknown name gives nullptr.
    return found == classes_.end() ? nullptr : found->second.factory();
}

}  // namespace host::world
