#pragma once
// Ini-style configuration files: [Section] headers, Key=Value lines, and arrays
// as ordered "+Key=Value" lines ("!Key=ClearArray" marks a stored empty array).
// Values that need it are written quoted with backslash escapes.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace host {

class ConfigFile {
public:
    ConfigFile() = default;
    explicit ConfigFile(std::filesystem::path file);

    // Reads the file; a missing file reads as empty. False on a read error.
    bool load();
    // Writes the file atomically when something changed since the last load or
    // flush. False when the write failed.
    bool flush();

    std::optional<std::string> get_string(const std::string& section, const std::string& key) const;
    std::optional<bool> get_bool(const std::string& section, const std::string& key) const;
    std::optional<std::int64_t> get_int(const std::string& section, const std::string& key) const;
    std::optional<std::vector<std::string>> get_array(const std::string& section, const std::string& key) const;

    void set_string(const std::string& section, const std::string& key, const std::string& value);
    void set_bool(const std::string& section, const std::string& key, bool value);
    void set_int(const std::string& section, const std::string& key, std::int64_t value);
    void set_array(const std::string& section, const std::string& key, const std::vector<std::string>& values);
    void remove_key(const std::string& section, const std::string& key);

    const std::filesystem::path& file() const { return file_; }
    bool dirty() const { return dirty_; }

    // The file's text as flush would write it.
    std::string serialize() const;
    // Replaces the contents with parsed text.
    void parse(const std::string& text);

private:
    struct Value {
        bool is_array = false;
        std::vector<std::string> items;  // one item for a plain value
    };
    using Section = std::vector<std::pair<std::string, Value>>;  // keys keep their order

    Value* find(const std::string& section, const std::string& key);
    const Value* find(const std::string& section, const std::string& key) const;
    Value& insert(const std::string& section, const std::string& key);

    std::filesystem::path file_;
    std::vector<std::pair<std::string, Section>> sections_;
    bool dirty_ = false;
};

// The configuration files of the running editor, under the project's
// Saved/Config folder.
enum class ConfigName { Engine, EditorSettings, EditorPerProjectUserSettings };

class ConfigCache {
public:
    // Loads (or starts empty) every named file in folder.
    void open(const std::filesystem::path& folder);
    ConfigFile& get(ConfigName name);
    void flush_all();

private:
    std::map<ConfigName, ConfigFile> files_;
};

ConfigCache& config();

}  // namespace host
