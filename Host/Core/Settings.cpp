/*
 * Settings objects describe their fields as SettingsProperty entries. Each entry's value is a
 * variant of pointers into the object, so one set of visitors can load, save, parse and print any
 * field. LoadConfig and SaveConfig map each property name to a key in the object's config section.
 * SetFromText parses command words into a field, and OverrideForRun marks the field as set for
 * this run only, which SaveConfig then skips. ClassDefaults registers each new settings object
 * with the SettingsViewer, which finds pages by section text and prints them.
 */
#include "Host/Core/Settings.h"

#include "Host/Core/Strings.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <limits>

namespace host {
namespace {

// Merges the lambdas given to it into one visitor with an overloaded call operator for std::visit.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets Overloaded{...} deduce its lambda types from the arguments.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Case-insensitive: "TRUE", "On" and "1" give true, "off" gives false, and anything else, such as
// "yes", gives nullopt.
std::optional<bool> parse_bool_word(const std::string& word) {
    for (const char* yes : {"true", "1", "on"}) {
        if (equals_ignoring_case(word, yes)) return true;
    }
    for (const char* no : {"false", "0", "off"}) {
        if (equals_ignoring_case(word, no)) return false;
    }
    return std::nullopt;
}

// The whole word must be a base-10 number: "-5" parses, while "12a", "+5", " 5" and values beyond
// int64 give nullopt.
std::optional<std::int64_t> parse_int_word(const std::string& word) {
    std::int64_t number = 0;
    const char* end = word.data() + word.size();
    const auto [stop, error] = std::from_chars(word.data(), end, number);
    if (word.empty() || error != std::errc() || stop != end) return std::nullopt;
    return number;
}

// Joins with single spaces: {"a", "b"} gives "a b", and no words give "".
std::string join_words(const std::vector<std::string>& words) {
    std::string joined;
    for (const auto& word : words) {
        // Compares addresses, so only the first element goes without a space, even if a later word
        // has the same text.
        if (&word != &words.front()) joined += ' ';
        joined += word;
    }
    return joined;
}

// Applies the property's own limits first, then the int32 range. For example, 5000000000 with
// clamp_max 100 gives 100, and with no limits gives 2147483647.
std::int32_t clamp_to_property(const SettingsProperty& property, std::int64_t number) {
    if (property.clamp_min) number = std::max(number, *property.clamp_min);
    if (property.clamp_max) number = std::min(number, *property.clamp_max);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(number, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Loading uses this to ignore stored numbers that do not fit, rather than clamping them.
bool fits_int32(std::int64_t number) {
    return number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

std::string SettingsProperty::to_text() const {
    return std::visit(Overloaded{
                          [](const bool* flag) -> std::string { return *flag ? "True" : "False"; },
                          [](const std::int32_t* number) { return std::to_string(*number); },
                          [](const std::string* text) { return *text; },
                          [](const std::vector<std::string>* items) {
                              std::string out = "[";
                              for (const auto& item : *items) {
                                  // Once something follows the "[", a separator goes before every
                                  // later item, so {"a", "b"} prints as ["a", "b"].
                                  if (out.size() > 1) out += ", ";
                                  out += "\"" + item + "\"";
                              }
                              return out + "]";
                          },
                      },
                      value);
}

// Both of these overloads use the shared config cache.
void DeveloperSettings::LoadConfig() { LoadConfig(config()); }

bool DeveloperSettings::SaveConfig() { return SaveConfig(config()); }

void DeveloperSettings::LoadConfig(ConfigCache& config) {
    const ConfigFile& file = config.get(GetConfigName());
    const std::string section = GetConfigSection();
    for (const SettingsProperty& property : GetProperties()) {
        const std::string& key = property.name;
        std::visit(Overloaded{
                       [&](bool* flag) { *flag = file.get_bool(section, key).value_or(*flag); },
                       [&](std::int32_t* number) {
                           const auto stored = file.get_int(section, key);
                           // Out-of-range stored numbers are ignored, and clamp_min and clamp_max
                           // are not applied when loading.
                           if (stored && fits_int32(*stored)) *number = static_cast<std::int32_t>(*stored);
                       },
                       [&](std::string* text) { *text = file.get_string(section, key).value_or(*text); },
                       [&](std::vector<std::string>* items) { *items = file.get_array(section, key).value_or(*items); },
                   },
                   property.value);
    }
}

bool DeveloperSettings::SaveConfig(ConfigCache& config) {
    ConfigFile& file = config.get(GetConfigName());
    const std::string section = GetConfigSection();
    for (const SettingsProperty& property : GetProperties()) {
        // Run-only values are not written, so the file keeps whatever it held for them.
        if (run_overrides_.contains(property.name)) continue;
        const std::string& key = property.name;
        std::visit(Overloaded{
                       [&](const bool* flag) { file.set_bool(section, key, *flag); },
                       [&](const std::int32_t* number) { file.set_int(section, key, *number); },
                       [&](const std::string* text) { file.set_string(section, key, *text); },
                       [&](const std::vector<std::string>* items) { file.set_array(section, key, *items); },
                   },
                   property.value);
    }
    return file.flush();
}

std::optional<SettingsProperty> DeveloperSettings::FindProperty(const std::string& name) {
    for (SettingsProperty& property : GetProperties()) {
        // Case-insensitive. The returned property's value points into this object, so writes
        // through it change the setting itself.
        if (equals_ignoring_case(property.name, name)) return std::move(property);
    }
    return std::nullopt;
}

bool DeveloperSettings::SetFromText(const std::string& name, const std::vector<std::string>& words,
                                    std::string& error) {
    const auto property = FindProperty(name);
    if (!property) {
        error = "No setting named " + name;
        return false;
    }
    // Bools and numbers need exactly one word. Strings join all the words, and lists take them as
    // given, so no words give "" or an empty list.
    const bool single_word = words.size() == 1;
    const bool set = std::visit(Overloaded{
                                    [&](bool* flag) {
                                        const auto parsed = single_word ? parse_bool_word(words.front()) : std::nullopt;
                                        if (!parsed) {
                                            error = property->name + " takes one of true, false, on, off, 1, 0";
                                            return false;
                                        }
                                        *flag = *parsed;
                                        return true;
                                    },
                                    [&](std::int32_t* number) {
                                        const auto parsed = single_word ? parse_int_word(words.front()) : std::nullopt;
                                        if (!parsed) {
                                            error = property->name + " takes one whole number";
                                            return false;
                                        }
                                        *number = clamp_to_property(*property, *parsed);
                                        return true;
                                    },
                                    [&](std::string* text) {
                                        *text = join_words(words);
                                        return true;
                                    },
                                    [&](std::vector<std::string>* items) {
                                        *items = words;
                                        return true;
                                    },
                                },
                                property->value);
    // A plain set ends any earlier run-only override, so the next SaveConfig writes the field
    // again.
    if (set) run_overrides_.erase(property->name);
    return set;
}

bool DeveloperSettings::OverrideForRun(const std::string& name, const std::vector<std::string>& words,
                                       std::string& error) {
    if (!SetFromText(name, words, error)) return false;
    // Stores the property's declared name, not the name as typed, so that SaveConfig's exact
    // lookup matches. This runs after SetFromText has erased the name, so the override sticks.
    run_overrides_.insert(FindProperty(name)->name);
    return true;
}

// Every settings object created this way becomes visible to the viewer.
void ClassDefaults::on_created(DeveloperSettings* settings) { viewer_.register_settings(settings); }

void SettingsViewer::register_settings(DeveloperSettings* settings) {
    // A pointer registered twice is kept once, and pages stay in registration order.
    if (std::find(settings_.begin(), settings_.end(), settings) == settings_.end()) settings_.push_back(settings);
}

DeveloperSettings* SettingsViewer::find_section(const std::string& section) const {
    // Exact match on the section text; the first registered settings object wins.
    auto found = std::find_if(settings_.begin(), settings_.end(),
                              [&](DeveloperSettings* settings) { return settings->GetSectionText() == section; });
    return found == settings_.end() ? nullptr : *found;
}

void SettingsViewer::show_viewer(const std::string& container, const std::string& category,
                                 const std::string& section) {
    // Remembered even when no page matches.
    last_shown_ = container + "/" + category + "/" + section;
    if (DeveloperSettings* settings = find_section(section)) {
        print_page(*settings, std::cout);
        return;
    }
    std::cout << "Settings: no page " << container << " > " << category << " > " << section << "\n";
}

void SettingsViewer::print_page(DeveloperSettings& settings, std::ostream& out) {
    out << "Settings: " << settings.GetContainerName() << " > " << settings.GetCategoryName() << " > "
        << settings.GetSectionText() << "\n";
    for (const SettingsProperty& property : settings.GetProperties()) {
        // An empty display name falls back to the property name, giving lines such as "
        // [Category] Name = True".
        const std::string& shown_name = property.display_name.empty() ? property.name : property.display_name;
        out << "  [" << property.category << "] " << shown_name << " = " << property.to_text() << "\n";
    }
}

}  // namespace host
