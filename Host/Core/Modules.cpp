/*
 * ModuleManager maps names to factories and keeps the modules it creates in load order.
 * load_module starts each module the first time it is loaded, and shutdown_all stops them in
 * reverse order. PluginManager reads plug-in descriptors that name the modules a plug-in provides;
 * it does not load those modules itself. ModularFeatures keeps non-owning pointers to
 * implementations under names, and several implementations may share a name.
 */
#include "Host/Core/Modules.h"

#include "Host/Core/Files.h"
#include "Host/Core/Log.h"
#include "Host/Json/Json.h"

#include <algorithm>

namespace host {
namespace {
const LogCategory LogModuleManager{"LogModuleManager"};
}

// Registering a name again replaces its factory; a module already loaded under that name is
// unaffected.
void ModuleManager::register_module(const std::string& name, Factory factory) { factories_[name] = std::move(factory); }

bool ModuleManager::is_registered(const std::string& name) const { return factories_.count(name) != 0; }

ModuleInterface* ModuleManager::load_module(const std::string& name) {
    // An already loaded module is returned as is, so its factory and StartupModule run once per
    // name.
    if (ModuleInterface* loaded = get_module(name)) return loaded;
    auto factory = factories_.find(name);
    if (factory == factories_.end()) return nullptr;
    loaded_.emplace_back(name, factory->second());
    ModuleInterface* module = loaded_.back().second.get();
    // The message is logged before StartupModule, so lines the module logs while starting follow
    // it.
    logf(LogModuleManager, Verbosity::Log, "Loading module %s", name.c_str());
    module->StartupModule();
    return module;
}

ModuleInterface* ModuleManager::get_module(const std::string& name) const {
    // A linear search over the loaded modules in load order.
    auto found = std::find_if(loaded_.begin(), loaded_.end(), [&](const auto& entry) { return entry.first == name; });
    return found == loaded_.end() ? nullptr : found->second.get();
}

void ModuleManager::shutdown_all() {
    // Each module is shut down while the modules loaded before it still run.
    while (!loaded_.empty()) {
        // ShutdownModule runs while the module is still listed, and the unique_ptr destroys it on
        // pop_back. Modules loaded earlier are still available to it.
        loaded_.back().second->ShutdownModule();
        loaded_.pop_back();
    }
}

std::vector<std::string> ModuleManager::loaded_names() const {
    std::vector<std::string> names;
    for (const auto& entry : loaded_) names.push_back(entry.first);
    return names;
}

bool PluginManager::add_plugin(const std::filesystem::path& base_dir, const std::string& name) {
    std::string text;
    if (!read_text_file(base_dir / (name + ".hplugin"), text)) return false;
    auto descriptor = parse_json(text);
    if (!descriptor || !descriptor->is_object()) return false;
    PluginInfo plugin{name, base_dir, {}};
    // A missing or non-array Modules entry yields a plug-in with no modules that is still added;
    // entries without a string Name are skipped.
    auto modules = descriptor->find("Modules");
    if (modules != descriptor->end() && modules->is_array()) {
        for (const auto& module : *modules) {
            if (module.is_object() && module.contains("Name") && module["Name"].is_string()) {
                plugin.modules.push_back(module["Name"].get<std::string>());
            }
        }
    }
    // Duplicate names are not checked; find returns the first one added.
    plugins_.push_back(std::move(plugin));
    return true;
}

void PluginManager::add_engine_plugin(const std::string& name, std::vector<std::string> modules) {
    // An empty base_dir marks a plug-in with no folder.
    plugins_.push_back(PluginInfo{name, {}, std::move(modules)});
}

const PluginInfo* PluginManager::find(const std::string& name) const {
    auto found = std::find_if(plugins_.begin(), plugins_.end(), [&](const PluginInfo& p) { return p.name == name; });
    return found == plugins_.end() ? nullptr : &*found;
}

void ModularFeatures::register_feature(const std::string& name, ModularFeature& implementation) {
    // Only the pointer is stored, so the implementation must outlive its registration.
    features_.emplace(name, &implementation);
}

void ModularFeatures::unregister_feature(const std::string& name, ModularFeature& implementation) {
    // Removes only the first entry matching both the name and the pointer, and returns at once
    // because erase invalidates it.
    auto [first, last] = features_.equal_range(name);
    for (auto it = first; it != last; ++it) {
        if (it->second == &implementation) {
            features_.erase(it);
            return;
        }
    }
}

bool ModularFeatures::is_available(const std::string& name) const { return features_.count(name) != 0; }

// Equal names keep their registration order; find() may return any of them.
ModularFeature* ModularFeatures::get(const std::string& name) const {
    // lower_bound finds the first entry of the name, and emplace puts equal keys after existing
    // ones, so this is the earliest registration.
    const auto first = features_.lower_bound(name);
    return first == features_.end() || first->first != name ? nullptr : first->second;
}

}  // namespace host
