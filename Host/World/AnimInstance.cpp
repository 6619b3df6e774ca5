#include "Host/World/AnimInstance.h"

namespace host::world {

void AnimInstanceClasses::register_class(const std::string& name, Factory factory) {
    factories_[name] = std::move(factory);
}

void AnimInstanceClasses::unregister_class(const std::string& name) { factories_.erase(name); }

bool AnimInstanceClasses::contains(const std::string& name) const { return factories_.count(name) != 0; }

std::unique_ptr<AnimInstance> AnimInstanceClasses::create(const std::string& name) const {
    auto found = factories_.find(name);
    return found == factories_.end() ? nullptr : found->second();
}

}  // namespace host::world
