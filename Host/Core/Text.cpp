/*
 * Formats Text patterns. format_text scans the pattern byte by byte and copies a backquote-escaped
 * byte as it is. On "{N}" with N in range it writes argument N's string, or, when "|plural(...)"
 * follows directly, the form chosen by that argument's number. Anything that does not parse,
 * including an index past the argument count, stays as literal text. Integers and doubles share
 * group_digit_run for their comma grouping.
 */
#include "Host/Core/Text.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace host {
namespace {

// Inserts "," every three digits of a run of digits.
std::string group_digit_run(std::string_view digits) {
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit whose count of digits from itself to the end is a
        // multiple of three. Example: "1234567" gets commas before indices 1 and 4, giving
        // "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Up to three fraction digits, trailing zeros trimmed, the integer part grouped.
std::string format_double(double value) {
    char buffer[400];
    // %.3f rounds to three places; the buffer has room for the largest finite double in fixed
    // notation, which runs past 300 digits.
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
    std::string_view text = buffer;
    // Infinity and NaN are returned as snprintf writes them, with no grouping or trimming.
    if (!std::isfinite(value)) return std::string(text);
    const bool negative = text.front() == '-';
    if (negative) text.remove_prefix(1);
    const std::size_t point = text.find('.');
    // Example: 1234.500 splits into "1234" and "500", trims to "5" and gives "1,234.5"; 2.000
    // trims to nothing and gives "2".
    std::string_view fraction = text.substr(point + 1);
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    std::string out = group_digit_run(text.substr(0, point));
    if (!fraction.empty()) out += "." + std::string(fraction);
    // -0.0001 rounds to zero, which has no sign.
    if (negative && out != "0") out.insert(out.begin(), '-');
    return out;
}

// The plural forms of "|plural(one=...,other=...)": keyword and text.
struct PluralForm {
    std::string keyword;
    std::string text;
};

// Reads one form's text up to an unescaped "," or ")". A form may be quoted
// ("one=\"a, b\"") to hold those characters; a backquote escapes one.
std::optional<std::string> read_form_text(std::string_view pattern, std::size_t& i) {
    std::string text;
    const bool quoted = i < pattern.size() && pattern[i] == '"';
    if (quoted) ++i;
    while (i < pattern.size()) {
        const char c = pattern[i];
        // A backquote before another byte copies that byte literally, so "`," keeps a comma in the
        // form text. A backquote as the last byte is copied as an ordinary character.
        if (c == '`' && i + 1 < pattern.size()) {
            text += pattern[i + 1];
            i += 2;
            continue;
        }
        if (quoted && c == '"') {
            ++i;
            return text;
        }
        if (!quoted && (c == ',' || c == ')')) return text;
        text += c;
        ++i;
    }
    // Running out of pattern before the closing quote, "," or ")" makes the whole plural clause
    // fail.
    return std::nullopt;
}

// Parses "|plural(...)" starting at i; on success i is just past the ")".
std::optional<std::vector<PluralForm>> read_plural_forms(std::string_view pattern, std::size_t& i) {
    constexpr std::string_view kOpening = "|plural(";
    if (pattern.substr(i, kOpening.size()) != kOpening) return std::nullopt;
    std::size_t at = i + kOpening.size();
    std::vector<PluralForm> forms;
    // Each pass reads "keyword=text" and an optional comma. Spaces before a keyword are skipped,
    // but the keyword keeps everything else up to "=".
    while (at < pattern.size() && pattern[at] != ')') {
        while (at < pattern.size() && pattern[at] == ' ') ++at;
        const std::size_t equals = pattern.find('=', at);
        if (equals == std::string_view::npos) return std::nullopt;
        PluralForm form{std::string(pattern.substr(at, equals - at)), {}};
        at = equals + 1;
        auto text = read_form_text(pattern, at);
        if (!text) return std::nullopt;
        form.text = std::move(*text);
        forms.push_back(std::move(form));
        if (at < pattern.size() && pattern[at] == ',') ++at;
    }
    // Without a closing ")" there is no plural clause. i moves only on success, so the caller then
    // writes the argument plainly.
    if (at >= pattern.size()) return std::nullopt;
    i = at + 1;
    return forms;
}

// English has two forms: "one" for exactly 1, "other" for everything else.
std::string choose_plural_form(const std::vector<PluralForm>& forms, const FormatArgument& argument) {
    // Only a number exactly equal to 1 picks "one"; strings and 1.5 pick "other". A form that is
    // not listed gives empty text.
    const bool one = argument.is_number() && argument.number() == 1.0;
    const std::string_view wanted = one ? "one" : "other";
    for (const auto& form : forms) {
        if (form.keyword == wanted) return form.text;
    }
    return {};
}

// The argument index of "{N}" at i, with end just past the "}".
std::optional<std::size_t> read_argument_index(std::string_view pattern, std::size_t i, std::size_t& end) {
    const std::size_t close = pattern.find('}', i);
    // "{}" and a "{" with no closing brace give no index.
    if (close == std::string_view::npos || close == i + 1) return std::nullopt;
    std::size_t index = 0;
    for (std::size_t at = i + 1; at < close; ++at) {
        const char c = pattern[at];
        // The bound is checked before the multiply, so a long digit run stops before size_t can
        // overflow. Such a brace, like one holding a non-digit, is copied as text.
        if (c < '0' || c > '9' || index > 100000) return std::nullopt;
        index = index * 10 + static_cast<std::size_t>(c - '0');
    }
    end = close + 1;
    return index;
}

}  // namespace

FormatArgument FormatArgument::ungrouped(std::int64_t value) {
    FormatArgument argument(value);
    argument.grouping_ = false;
    return argument;
}

double FormatArgument::number() const {
    // A string argument reads as zero here; is_number tells the caller whether the value is a
    // number.
    if (const auto* integer = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*integer);
    if (const auto* real = std::get_if<double>(&value_)) return *real;
    return 0.0;
}

std::string FormatArgument::to_string() const {
    if (const auto* integer = std::get_if<std::int64_t>(&value_)) {
        return grouping_ ? group_digits(*integer) : std::to_string(*integer);
    }
    if (const auto* real = std::get_if<double>(&value_)) return format_double(*real);
    return std::get<std::string>(value_);
}

std::string group_digits(std::int64_t value) {
    // The magnitude as unsigned, so the most negative number has one too.
    const std::uint64_t magnitude =
        value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
    const std::string grouped = group_digit_run(std::to_string(magnitude));
    return value < 0 ? "-" + grouped : grouped;
}

Text format_text(const Text& pattern_text, std::initializer_list<FormatArgument> arguments) {
    const std::string_view pattern = pattern_text.to_string();
    const std::span<const FormatArgument> args(arguments.begin(), arguments.size());
    std::string out;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '`' && i + 1 < pattern.size()) {
            out += pattern[i + 1];
            i += 2;
            continue;
        }
        std::size_t end = 0;
        // Only "{" can start an argument, and end is set only when an index is read.
        const auto index = c == '{' ? read_argument_index(pattern, i, end) : std::nullopt;
        if (!index || *index >= args.size()) {
            out += c;
            ++i;
            continue;
        }
        // i moves past "}" first; the plural check reads from there and, on success, moves i past
        // its ")".
        i = end;
        if (auto forms = read_plural_forms(pattern, i)) {
            out += choose_plural_form(*forms, args[*index]);
        } else {
            out += args[*index].to_string();
        }
    }
    // The result is built from plain text, so it carries no namespace or key.
    return Text::from_string(std::move(out));
}

}  // namespace host
