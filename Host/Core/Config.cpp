/*
 * Reads and writes INI-style config files, kept as ordered sections of ordered keys, each key
 * holding either one value or an array. load parses the file into sections_. The setters mark the
 * file dirty only on a real change, and flush writes serialize's output atomically only when
 * dirty. Arrays are written as one "+key=" line per item, and an empty array as "!key=ClearArray",
 * which parse turns back into an empty array. ConfigCache opens three fixed files from one folder
 * and flushes them together.
 */
#include "Host/Core/Config.h"

#include "Host/Core/Files.h"
#include "Host/Core/Log.h"
#include "Host/Core/Strings.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <string_view>
#include <utility>

namespace host {
namespace {

const LogCategory LogConfig{"LogConfig"};
constexpr std::string_view kClearArray = "ClearArray";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// A value reads back as written only when the reader's trimming and line
// splitting leave it alone; anything else is quoted.
bool needs_quotes(const std::string& value) {
    // Blanks at either end would be lost to trim on read, and quotes, backslashes and line breaks
    // need escaping; inner blanks and tabs survive unquoted.
    if (value.empty() || is_blank(value.front()) || is_blank(value.back())) return true;
    return value.find_first_of("\"\\\r\n") != std::string::npos;
}

std::string quote(const std::string& value) {
    std::string out = "\"";
    for (char c : value) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

std::string encode_value(const std::string& value) { return needs_quotes(value) ? quote(value) : value; }

// A quoted value is unescaped up to its closing quote; text after it is
// ignored. A value without an opening quote, or never closed, is taken as is.
std::string decode_value(std::string_view raw) {
    raw = trim(raw);
    // An unquoted value is kept verbatim after trimming, including any quote characters past its
    // first character.
    if (raw.empty() || raw.front() != '"') return std::string(raw);
    std::string out;
    for (std::size_t i = 1; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '"') return out;
        // Only n, r and t become control characters; any other escaped character, such as a quote
        // or backslash, stands for itself, and a backslash at the very end is kept as written.
        if (c == '\\' && i + 1 < raw.size()) {
            c = raw[++i];
            if (c == 'n')
                c = '\n';
            else if (c == 'r')
                c = '\r';
            else if (c == 't')
                c = '\t';
        }
        out += c;
    }
    // No closing quote was found, so the trimmed text is returned with its opening quote, e.g.
    // "abc stays "abc.
    return std::string(raw);
}

}  // namespace

ConfigFile::ConfigFile(std::filesystem::path file) : file_(std::move(file)) {}

bool ConfigFile::load() {
    sections_.clear();
    dirty_ = false;
    // A config without a path lives only in memory: load leaves it empty and flush never writes.
    if (file_.empty()) return true;
    std::error_code error;
    // A missing file counts as an empty config; only an error while checking for it fails the
    // load.
    if (!std::filesystem::exists(file_, error)) return !error;
    std::string text;
    if (!read_text_file(file_, text)) return false;
    parse(text);
    // parse leaves dirty_ set, so it is cleared here to stop freshly loaded content from being
    // rewritten by the next flush.
    dirty_ = false;
    return true;
}

bool ConfigFile::flush() {
    if (file_.empty() || !dirty_) return true;
    if (!write_file_atomic(file_, serialize())) return false;
    dirty_ = false;
    return true;
}

ConfigFile::Value* ConfigFile::find(const std::string& section, const std::string& key) {
    // Delegates to the const overload so both share one search.
    return const_cast<Value*>(std::as_const(*this).find(section, key));
}

const ConfigFile::Value* ConfigFile::find(const std::string& section, const std::string& key) const {
    // Sections and keys are matched by exact, case-sensitive name with a linear search in written
    // order.
    auto found_section =
        std::find_if(sections_.begin(), sections_.end(), [&](const auto& entry) { return entry.first == section; });
    if (found_section == sections_.end()) return nullptr;
    const Section& keys = found_section->second;
    auto found_key = std::find_if(keys.begin(), keys.end(), [&](const auto& entry) { return entry.first == key; });
    return found_key == keys.end() ? nullptr : &found_key->second;
}

ConfigFile::Value& ConfigFile::insert(const std::string& section, const std::string& key) {
    // A new key goes to the end of its section and a new section to the end of the file, keeping
    // written order; the returned reference is invalidated by the next insert into that section.
    if (Value* existing = find(section, key)) return *existing;
    auto found_section =
        std::find_if(sections_.begin(), sections_.end(), [&](const auto& entry) { return entry.first == section; });
    if (found_section == sections_.end()) {
        sections_.emplace_back(section, Section{});
        found_section = std::prev(sections_.end());
    }
    found_section->second.emplace_back(key, Value{});
    return found_section->second.back().second;
}

std::optional<std::string> ConfigFile::get_string(const std::string& section, const std::string& key) const {
    const Value* value = find(section, key);
    // An array never reads as a string, even with one item; set_string and parse store every plain
    // value with exactly one item, so front() has an element.
    if (value == nullptr || value->is_array) return std::nullopt;
    return value->items.front();
}

std::optional<bool> ConfigFile::get_bool(const std::string& section, const std::string& key) const {
    const auto text = get_string(section, key);
    if (!text) return std::nullopt;
    // Only true or false in any case, or 1 or 0, are accepted; any other text, such as yes, reads
    // as absent rather than false.
    if (equals_ignoring_case(*text, "true") || *text == "1") return true;
    if (equals_ignoring_case(*text, "false") || *text == "0") return false;
    return std::nullopt;
}

std::optional<std::int64_t> ConfigFile::get_int(const std::string& section, const std::string& key) const {
    const auto text = get_string(section, key);
    if (!text || text->empty()) return std::nullopt;
    std::int64_t number = 0;
    const char* end = text->data() + text->size();
    // from_chars must consume the whole text, so a plus sign, trailing characters or an
    // out-of-range number give nullopt: "42" reads 42, "42x" reads nothing.
    const auto [stop, error] = std::from_chars(text->data(), end, number);
    if (error != std::errc() || stop != end) return std::nullopt;
    return number;
}

std::optional<std::vector<std::string>> ConfigFile::get_array(const std::string& section,
                                                              const std::string& key) const {
    const Value* value = find(section, key);
    // A plain value reads as a one-item array.
    if (value == nullptr) return std::nullopt;
    return value->items;
}

void ConfigFile::set_string(const std::string& section, const std::string& key, const std::string& value) {
    Value& stored = insert(section, key);
    // Rewriting an equal value leaves dirty_ alone, so flush skips an unchanged file.
    if (!stored.is_array && stored.items.size() == 1 && stored.items.front() == value) return;
    stored = Value{false, {value}};
    dirty_ = true;
}

void ConfigFile::set_bool(const std::string& section, const std::string& key, bool value) {
    // get_bool reads these back in any case.
    set_string(section, key, value ? "True" : "False");
}

void ConfigFile::set_int(const std::string& section, const std::string& key, std::int64_t value) {
    set_string(section, key, std::to_string(value));
}

void ConfigFile::set_array(const std::string& section, const std::string& key, const std::vector<std::string>& values) {
    Value& stored = insert(section, key);
    if (stored.is_array && stored.items == values) return;
    stored = Value{true, values};
    dirty_ = true;
}

void ConfigFile::remove_key(const std::string& section, const std::string& key) {
    for (auto& [name, keys] : sections_) {
        if (name != section) continue;
        // If this empties the section, its header stays and is still written.
        const auto erased = std::erase_if(keys, [&](const auto& entry) { return entry.first == key; });
        if (erased > 0) dirty_ = true;
    }
}

std::string ConfigFile::serialize() const {
    std::string out;
    for (const auto& [name, keys] : sections_) {
        if (!out.empty()) out += '\n';
        out += "[" + name + "]\n";
        for (const auto& [key, value] : keys) {
            if (!value.is_array) {
                // Plain values hold exactly one item, as noted in get_string.
                out += key + "=" + encode_value(value.items.front()) + "\n";
            } else if (value.items.empty()) {
                // An empty array has no "+" lines to write, so the clear marker keeps it from
                // vanishing on the next read.
                out += "!" + key + "=" + std::string(kClearArray) + "\n";
            } else {
                for (const auto& item : value.items) out += "+" + key + "=" + encode_value(item) + "\n";
            }
        }
    }
    return out;
}

void ConfigFile::parse(const std::string& text) {
    sections_.clear();
    dirty_ = true;
    std::istringstream lines(text);
    std::string line;
    std::string section;
    bool in_section = false;
    while (std::getline(lines, line)) {
        // getline splits only on \n, so the \r of a CRLF file is removed here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string_view trimmed = trim(line);
        if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') continue;
        if (trimmed.front() == '[' && trimmed.back() == ']') {
            section = std::string(trimmed.substr(1, trimmed.size() - 2));
            in_section = true;
            // An empty section still exists once named.
            if (std::none_of(sections_.begin(), sections_.end(), [&](const auto& s) { return s.first == section; })) {
                sections_.emplace_back(section, Section{});
            }
            continue;
        }
        const std::size_t equals = trimmed.find('=');
        // Key lines before any section header, and lines without "=", are ignored; the key ends at
        // the first "=", so values may contain "=" but keys cannot.
        if (!in_section || equals == std::string_view::npos) continue;
        std::string_view key = trim(trimmed.substr(0, equals));
        const std::string_view raw_value = trimmed.substr(equals + 1);
        const char marker = key.empty() ? '\0' : key.front();
        // "!key" clears and "+key" appends, so "!Paths=ClearArray" followed by "+Paths=a" gives
        // the array [a].
        if (marker == '+' || marker == '!') key = trim(key.substr(1));
        if (key.empty()) continue;
        Value& value = insert(section, std::string(key));
        if (marker == '!') {
            // The text after "=" on a clear line is ignored.
            value = Value{true, {}};
        } else if (marker == '+') {
            // A plain value given before its "+" lines becomes the first entry.
            value.is_array = true;
            value.items.push_back(decode_value(raw_value));
        } else {
            // A plain line replaces the whole value, so a plain line after "+" lines discards the
            // array.
            value = Value{false, {decode_value(raw_value)}};
        }
    }
}

void ConfigCache::open(const std::filesystem::path& folder) {
    const std::pair<ConfigName, const char*> names[] = {
        {ConfigName::Engine, "Engine.ini"},
        {ConfigName::EditorSettings, "EditorSettings.ini"},
        {ConfigName::EditorPerProjectUserSettings, "EditorPerProjectUserSettings.ini"},
    };
    for (const auto& [name, file_name] : names) {
        ConfigFile file(folder / file_name);
        // A file that could not be read is still stored, empty, under its path; a later setter and
        // flush_all would overwrite it.
        if (!file.load()) logf(LogConfig, Verbosity::Warning, "Could not read %s", file.file().c_str());
        files_[name] = std::move(file);
    }
}

// A name that open did not load gets a new entry here rather than an error.
ConfigFile& ConfigCache::get(ConfigName name) { return files_[name]; }

void ConfigCache::flush_all() {
    for (auto& [name, file] : files_) {
        // Failures are only logged; the file stays dirty, so the next flush_all tries again.
        if (!file.flush()) logf(LogConfig, Verbosity::Error, "Could not write %s", file.file().c_str());
    }
}

}  // namespace host
