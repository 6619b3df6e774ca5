#pragma once
// Modules by name, the plug-ins that provide them, and modular features.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace host {

// What a loadable module implements; the host calls these once each.
class ModuleInterface {
public:
    virtual ~ModuleInterface() = default;
    virtual void StartupModule() {}
    virtual void ShutdownModule() {}
};

class ModuleManager {
public:
    using Factory = std::function<std::unique_ptr<ModuleInterface>()>;

    // Makes a module loadable by name. The host registers its own engine
    // modules; programs and tests register the plug-ins' modules.
    void register_module(const std::string& name, Factory factory);
    bool is_registered(const std::string& name) const;

    // Creates and starts the module once; nullptr when no such module exists.
    ModuleInterface* load_module(const std::string& name);
    ModuleInterface* get_module(const std::string& name) const;
    bool is_loaded(const std::string& name) const { return get_module(name) != nullptr; }

    template <class T>
    T* get_module_as(const std::string& name) const {
        return dynamic_cast<T*>(get_module(name));
    }

    // Shuts modules down and destroys them, the last loaded first.
    void shutdown_all();
    std::vector<std::string> loaded_names() const;

private:
    std::map<std::string, Factory> factories_;
    std::vector<std::pair<std::string, std::unique_ptr<ModuleInterface>>> loaded_;
};

ModuleManager& modules();

// A plug-in on disk: a folder with "<Name>.hplugin" naming its modules.
struct PluginInfo {
    std::string name;
    std::filesystem::path base_dir;
    std::vector<std::string> modules;
};

class PluginManager {
public:
    // Reads base_dir/<name>.hplugin. False when it is missing or malformed.
    bool add_plugin(const std::filesystem::path& base_dir, const std::string& name);
    // Engine plug-ins that ship with the host (no folder of their own).
    void add_engine_plugin(const std::string& name, std::vector<std::string> modules);
    const PluginInfo* find(const std::string& name) const;
    const std::vector<PluginInfo>& plugins() const { return plugins_; }

private:
    std::vector<PluginInfo> plugins_;
};

PluginManager& plugin_manager();

// What a module offers other modules under a name (the Live Link client).
class ModularFeature {
public:
    virtual ~ModularFeature() = default;
};

// The modular features on offer, by name.
class ModularFeatures {
public:
    void register_feature(const std::string& name, ModularFeature& implementation);
    void unregister_feature(const std::string& name, ModularFeature& implementation);
    bool is_available(const std::string& name) const;
    // The first registered implementation, or nullptr.
    ModularFeature* get(const std::string& name) const;
    // The first registered implementation as a T; nullptr when there is none
    // or it is no T.
    template <class T>
    T* get_as(const std::string& name) const {
        return dynamic_cast<T*>(get(name));
    }

private:
    std::multimap<std::string, ModularFeature*> features_;
};

ModularFeatures& modular_features();

}  // namespace host

// A module's entry point, as the program that links it registers it:
//   IMPLEMENT_MODULE(FMyModule, MyModule) in the module's source, then
//   host::modules().register_module("MyModule", &InitializeModule_MyModule).
#define IMPLEMENT_MODULE(ModuleClass, ModuleName) \
    std::unique_ptr<host::ModuleInterface> InitializeModule_##ModuleName() { return std::make_unique<ModuleClass>(); }
#define DECLARE_MODULE_INITIALIZER(ModuleName) std::unique_ptr<host::ModuleInterface> InitializeModule_##ModuleName()
