/*
 * Parses JSON text with nlohmann after a depth pre-check, and writes a Json tree back out through
 * a single-use Writer that walks it recursively into one string. String, integer and float output
 * go through free helpers that both modes share. Pretty mode changes only what begin_item,
 * end_container and the name separator add.
 */
#include "Host/Json/Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace host {
namespace {

// The deepest nesting of arrays and objects, counted on the text before any
// tree is built, so that a hostile document cannot exhaust the stack.
bool nests_deeper_than(std::string_view text, int max_depth) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        // Brackets inside string literals are skipped. escaped tracks a single backslash so that
        // an escaped quote, as in \", does not end the string.
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"')
            in_string = true;
        else if (c == '[' || c == '{') {
            // Returns at the first level past max_depth without scanning the rest. For example,
            // with max_depth 2, "[[[" is refused at the third bracket.
            if (++depth > max_depth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// These are exactly the characters JSON requires escaping: the quote, the backslash and bytes
// below 0x20.
bool needs_escape(char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }

void write_escape(std::string& out, char c) {
    switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            static constexpr char kHex[] = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(c);
            const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xf]};
            out.append(escape, sizeof escape);
        }
    }
}

// Copies the runs between escapes whole: most text has no escape at all.
// Everything but quotes, backslashes and control characters, UTF-8 sequences
// and stray bytes alike, goes out as is.
void write_string(std::string& out, std::string_view text) {
    out += '"';
    auto run = text.begin();
    for (auto c = text.begin(); c != text.end(); ++c) {
        if (!needs_escape(*c)) continue;
        // Flushes the unescaped run before this character, writes its escape, then starts the run
        // after it. For a"b, this appends a, then \", and the final flush appends b.
        out.append(run, c);
        write_escape(out, *c);
        run = c + 1;
    }
    out.append(run, text.end());
    out += '"';
}

template <typename Integer>
void write_integer(std::string& out, Integer value) {
    // 24 bytes hold any 64-bit value: the longest, INT64_MIN or UINT64_MAX, needs 20 characters,
    // and to_chars writes no terminator.
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}

void write_float(std::string& out, double value) {
    // JSON has no NaN or infinity, so these values are written as null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char text[32];
    // %.17g gives enough digits for any double to read back as the same value, so 0.1 is written
    // as 0.10000000000000001.
    const int length = std::snprintf(text, sizeof text, "%.17g", value);
    out.append(text, static_cast<std::size_t>(length));
}

// pretty: one member or element per line at one tab per level; otherwise
// no white space at all.
class Writer {
public:
    explicit Writer(bool pretty) : pretty_(pretty) {}

    std::string write(const Json& value) {
        // Enough for most replies in one allocation; larger ones grow.
        out_.reserve(kInitialCapacity);
        write_value(value, 0);
        // Moves the buffer out, so a Writer writes only once; the public functions make a fresh
        // one for each call.
        return std::move(out_);
    }

private:
    static constexpr std::size_t kInitialCapacity = 512;

    void write_value(const Json& value, int level) {
        switch (value.type()) {
            case Json::value_t::object: write_object(value.get_ref<const Json::object_t&>(), level); break;
            case Json::value_t::array: write_array(value.get_ref<const Json::array_t&>(), level); break;
            case Json::value_t::string: write_string(out_, value.get_ref<const Json::string_t&>()); break;
            case Json::value_t::boolean: out_ += value.get<bool>() ? "true" : "false"; break;
            case Json::value_t::number_integer: write_integer(out_, value.get<std::int64_t>()); break;
            case Json::value_t::number_unsigned: write_integer(out_, value.get<std::uint64_t>()); break;
            case Json::value_t::number_float: write_float(out_, value.get<double>()); break;
            // Binary values exist only in the binary formats, never in a reply.
            case Json::value_t::null:
            case Json::value_t::binary:
            case Json::value_t::discarded: out_ += "null"; break;
        }
    }

    void write_object(const Json::object_t& object, int level) {
        // Empty containers return before any line break, which is why they print as {} and [] even
        // in pretty mode.
        if (object.empty()) {
            out_ += "{}";
            return;
        }
        out_ += '{';
        bool first = true;
        for (const auto& [name, member] : object) {
            // begin_item puts a comma before every member but the first, and in pretty mode starts
            // the member's line one level deeper. So {"a":[1]} becomes {, CR LF, tab, "a": [, CR
            // LF, two tabs, 1, CR LF, tab, ], CR LF, }.
            begin_item(first, level + 1);
            write_string(out_, name);
            out_ += pretty_ ? ": " : ":";
            write_value(member, level + 1);
        }
        end_container('}', level);
    }

    void write_array(const Json::array_t& array, int level) {
        if (array.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        bool first = true;
        for (const Json& element : array) {
            begin_item(first, level + 1);
            write_value(element, level + 1);
        }
        end_container(']', level);
    }

    void begin_item(bool& first, int level) {
        if (!first) out_ += ',';
        first = false;
        if (pretty_) new_line(level);
    }

    void end_container(char close, int level) {
        // The closer goes on its own line at the container's level, one less than the level of its
        // items.
        if (pretty_) new_line(level);
        out_ += close;
    }

    void new_line(int level) {
        out_.append("\r\n", 2);
        out_.append(static_cast<std::size_t>(level), '\t');
    }

    bool pretty_;
    std::string out_;
};

}  // namespace

std::optional<Json> parse_json(std::string_view text, int max_depth) {
    // The depth check runs first because the parser recurses once per level. Text that is not JSON
    // can still pass this check, and the parse below then refuses it.
    if (nests_deeper_than(text, max_depth)) return std::nullopt;
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    // With exceptions off, nlohmann reports a parse error as a discarded value instead of
    // throwing.
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::string write_json_pretty(const Json& value) { return Writer(true).write(value); }

std::string write_json_condensed(const Json& value) { return Writer(false).write(value); }

}  // namespace host
