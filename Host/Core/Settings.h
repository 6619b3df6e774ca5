#pragma once
// Settings objects in the manner of the editor's developer settings: a class
// with config properties (metadata for the settings page, one config key per
// property), one default object per class, and a settings viewer.
#include "Host/Core/Config.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <typeindex>
#include <variant>
#include <vector>

namespace host {

struct SettingsProperty {
    std::string name{};
    std::string category{};
    std::string display_name{};  // empty: the page shows the name
    std::string tooltip{};
    std::variant<bool*, std::int32_t*, std::string*, std::vector<std::string>*> value{};
    std::optional<std::int64_t> clamp_min{};
    std::optional<std::int64_t> clamp_max{};

    // The value as the settings page shows it (arrays as a list in brackets).
    std::string to_text() const;
};

class DeveloperSettings {
public:
    virtual ~DeveloperSettings() = default;

    virtual std::string GetContainerName() const { return "Project"; }
    virtual std::string GetCategoryName() const { return "Plugins"; }
    // The page's title, also the section name of the settings viewer.
    virtual std::string GetSectionText() const = 0;
    // The config section, "/Script/Module.Class".
    virtual std::string GetConfigSection() const = 0;
    virtual ConfigName GetConfigName() const { return ConfigName::EditorPerProjectUserSettings; }
    // Properties in declaration order.
    virtual std::vector<SettingsProperty> GetProperties() = 0;

    // Reads every property that the config file holds; others keep their value.
    void LoadConfig(ConfigCache& config);
    // Writes every property but those overridden for this run, and flushes
    // the file.
    bool SaveConfig(ConfigCache& config);
    // The same with the current editor's config.
    void LoadConfig();
    bool SaveConfig();

    // Sets a property from words as a user types them, clamping numbers to the
    // property's range. Arrays take one word per entry. False with a reason.
    bool SetFromText(const std::string& name, const std::vector<std::string>& words, std::string& error);
    // The same for this run only (a command-line option): saving leaves the
    // property's config entry as it is, until the property is set again.
    bool OverrideForRun(const std::string& name, const std::vector<std::string>& words, std::string& error);
    std::optional<SettingsProperty> FindProperty(const std::string& name);

private:
    std::set<std::string> run_overrides_;  // property names
};

class SettingsViewer;

// One default object per settings class, made and loaded from config on first
// use, alive as long as the editor.
class ClassDefaults {
public:
    // Loads the objects from config and shows them in viewer.
    ClassDefaults(ConfigCache& config, SettingsViewer& viewer) : config_(config), viewer_(viewer) {}

    template <class T>
    T* get() {
        auto found = objects_.find(std::type_index(typeid(T)));
        if (found != objects_.end()) return static_cast<T*>(found->second.get());
        auto object = std::make_unique<T>();
        T* raw = object.get();
        objects_.emplace(std::type_index(typeid(T)), std::move(object));
        raw->LoadConfig(config_);
        on_created(raw);
        return raw;
    }

private:
    void on_created(DeveloperSettings* settings);
    ConfigCache& config_;
    SettingsViewer& viewer_;
    std::map<std::type_index, std::unique_ptr<DeveloperSettings>> objects_;
};

ClassDefaults& class_defaults();

template <class T>
const T* GetDefault() {
    return class_defaults().get<T>();
}
template <class T>
T* GetMutableDefault() {
    return class_defaults().get<T>();
}

// The Editor Preferences / Project Settings viewer.
class SettingsViewer {
public:
    void register_settings(DeveloperSettings* settings);
    DeveloperSettings* find_section(const std::string& section) const;
    const std::vector<DeveloperSettings*>& all() const { return settings_; }

    // Shows a page: recorded (last_shown) and printed as text.
    void show_viewer(const std::string& container, const std::string& category, const std::string& section);
    std::string last_shown() const { return last_shown_; }

    // The page as text: title, then each property with its category and value.
    static void print_page(DeveloperSettings& settings, std::ostream& out);

private:
    std::vector<DeveloperSettings*> settings_;
    std::string last_shown_;
};

SettingsViewer& settings_viewer();

}  // namespace host
