#pragma once
// The open project: a folder with "<Name>.hproject" (JSON naming the enabled
// plug-ins), Content/ for assets, Saved/ for logs, config and the bridge's files.
#include <filesystem>
#include <string>
#include <vector>

namespace host {

struct EngineVersion {
    int major = 5, minor = 4, patch = 4;
    std::string to_string() const;  // "5.4.4"
};

EngineVersion engine_version();

class Project {
public:
    // Opens the project in dir. False with a reason when dir holds no
    // descriptor or it cannot be read.
    bool open(const std::filesystem::path& dir, std::string& error);

    const std::string& name() const { return name_; }
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path content_dir() const { return root_ / "Content"; }
    std::filesystem::path saved_dir() const { return root_ / "Saved"; }
    std::filesystem::path config_dir() const { return saved_dir() / "Config"; }
    std::filesystem::path logs_dir() const { return saved_dir() / "Logs"; }

    // The package name of the level the editor opens with ("EditorStartupMap"
    // in the descriptor, e.g. "/Game/Maps/Demo"); empty for none.
    const std::string& startup_level() const { return startup_level_; }

    bool is_plugin_enabled(const std::string& plugin) const;
    const std::vector<std::string>& enabled_plugins() const { return enabled_plugins_; }

    // Writes a descriptor for a new project named name in dir.
    static bool write_descriptor(const std::filesystem::path& dir, const std::string& name,
                                 const std::vector<std::string>& enabled_plugins,
                                 const std::string& startup_level = {});

private:
    std::string name_;
    std::filesystem::path root_;
    std::vector<std::string> enabled_plugins_;
    std::string startup_level_;
};

Project& project();

}  // namespace host
