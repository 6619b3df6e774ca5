/*
 * Project::open finds a .hproject file in the folder and parses it as JSON. It collects the
 * enabled plug-in names and the startup level from it. Only after every check passes does it store
 * the name, root, plug-ins and level, so a failed open leaves earlier values in place.
 * write_descriptor writes a descriptor in the shape open reads back.
 */
#include "Host/Core/Project.h"

#include "Host/Core/Files.h"
#include "Host/Json/Json.h"

namespace host {

std::string EngineVersion::to_string() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// The member defaults, "5.4.4".
EngineVersion engine_version() { return EngineVersion{}; }

namespace {

std::filesystem::path find_descriptor(const std::filesystem::path& dir) {
    std::error_code error;
    // The error_code overload turns a missing or unreadable folder into no entries, and so into a
    // "no project descriptor" error. With several .hproject files, the directory's iteration order
    // decides which one is found.
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        if (entry.is_regular_file() && entry.path().extension() == ".hproject") return entry.path();
    }
    return {};
}

}  // namespace

bool Project::open(const std::filesystem::path& dir, std::string& error) {
    const auto descriptor_file = find_descriptor(dir);
    if (descriptor_file.empty()) {
        error = "no project descriptor (*.hproject) in " + dir.string();
        return false;
    }
    std::string text;
    if (!read_text_file(descriptor_file, text)) {
        error = "cannot read " + descriptor_file.string();
        return false;
    }
    auto descriptor = parse_json(text);
    if (!descriptor || !descriptor->is_object()) {
        error = descriptor_file.string() + " is not a JSON object";
        return false;
    }
    std::vector<std::string> enabled;
    auto plugins = descriptor->find("Plugins");
    if (plugins != descriptor->end() && plugins->is_array()) {
        for (const auto& plugin : *plugins) {
            if (!plugin.is_object() || !plugin.contains("Name") || !plugin["Name"].is_string()) continue;
            // A missing Enabled counts as on; any present value other than true leaves the plug-in
            // off.
            const bool on = !plugin.contains("Enabled") || plugin["Enabled"] == true;
            if (on) enabled.push_back(plugin["Name"].get<std::string>());
        }
    }
    const auto startup_level = descriptor->find("EditorStartupMap");
    const bool has_startup_level = startup_level != descriptor->end() && startup_level->is_string();
    // A missing or non-string EditorStartupMap gives an empty level.
    startup_level_ = has_startup_level ? startup_level->get<std::string>() : "";
    // The project is named after the file: "Demo.hproject" gives "Demo".
    name_ = descriptor_file.stem().string();
    // Made absolute against the working directory and normalised, so "proj/./sub/.." becomes
    // <cwd>/proj.
    root_ = std::filesystem::absolute(dir).lexically_normal();
    enabled_plugins_ = std::move(enabled);
    return true;
}

bool Project::is_plugin_enabled(const std::string& plugin) const {
    for (const auto& name : enabled_plugins_) {
        if (name == plugin) return true;
    }
    return false;
}

bool Project::write_descriptor(const std::filesystem::path& dir, const std::string& name,
                               const std::vector<std::string>& enabled_plugins, const std::string& startup_level) {
    // Every new descriptor records FileVersion 3 and the current engine version string.
    Json descriptor = {{"FileVersion", 3}, {"EngineAssociation", engine_version().to_string()}};
    Json plugins = Json::array();
    // Each plug-in is written with Enabled true, so open lists it as enabled.
    for (const auto& plugin : enabled_plugins) plugins.push_back({{"Name", plugin}, {"Enabled", true}});
    descriptor["Plugins"] = std::move(plugins);
    // An empty level is left out, which open reads back as empty.
    if (!startup_level.empty()) descriptor["EditorStartupMap"] = startup_level;
    // The file name comes from name, so open will report that name back.
    return write_file_atomic(dir / (name + ".hproject"), write_json_pretty(descriptor));
}

}  // namespace host
