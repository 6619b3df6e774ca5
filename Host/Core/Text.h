#pragma once
// Localisable texts: a namespace, a key and the source string. Formatting
// follows the engine's syntax: "{0}" inserts an argument, and
// "{0}|plural(one=...,other=...)" picks a form by the argument's number.
// Numbers are written with digit grouping ("12,345") unless asked not to.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>

namespace host {

class Text {
public:
    Text() = default;
    Text(std::string text_namespace, std::string key, std::string source)
        : namespace_(std::move(text_namespace)), key_(std::move(key)), string_(std::move(source)) {}

    // A culture-invariant text that no translation touches.
    static Text from_string(std::string text) { return Text({}, {}, std::move(text)); }

    const std::string& to_string() const { return string_; }
    const std::string& text_namespace() const { return namespace_; }
    const std::string& key() const { return key_; }
    bool empty() const { return string_.empty(); }

    friend bool operator==(const Text& a, const Text& b) { return a.string_ == b.string_; }

private:
    std::string namespace_;
    std::string key_;
    std::string string_;
};

// One argument of Text formatting.
class FormatArgument {
public:
    FormatArgument(int value) : value_(static_cast<std::int64_t>(value)) {}
    FormatArgument(std::int64_t value) : value_(value) {}
    FormatArgument(std::uint32_t value) : value_(static_cast<std::int64_t>(value)) {}
    FormatArgument(double value) : value_(value) {}
    FormatArgument(const char* value) : value_(std::string(value)) {}
    FormatArgument(std::string value) : value_(std::move(value)) {}
    FormatArgument(const Text& value) : value_(value.to_string()) {}

    // A number written without digit grouping ("41777").
    static FormatArgument ungrouped(std::int64_t value);

    bool is_number() const { return !std::holds_alternative<std::string>(value_); }
    double number() const;
    std::string to_string() const;

private:
    std::variant<std::int64_t, double, std::string> value_;
    bool grouping_ = true;
};

// Formats pattern with ordered arguments; the result keeps no key.
Text format_text(const Text& pattern, std::initializer_list<FormatArgument> arguments);

// Writes an integer with "," every three digits.
std::string group_digits(std::int64_t value);

}  // namespace host

// Localisable text literals in the engine's manner: define LOCTEXT_NAMESPACE
// in a source file, then LOCTEXT("Key", "Source text").
#define NSLOCTEXT(Namespace, Key, Source) host::Text(Namespace, Key, Source)
#define LOCTEXT(Key, Source) host::Text(LOCTEXT_NAMESPACE, Key, Source)
