#include "Host/Json/Json.h"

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
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '[' || c == '{') {
            if (++depth > max_depth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

void write_string(std::string& out, const std::string& text) {
    out += '"';
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                    out += escape;
                } else {
                    // Everything else, UTF-8 sequences and stray bytes alike, as is.
                    out += c;
                }
        }
    }
    out += '"';
}

void write_float(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    out += text;
}

// pretty: one member or element per line at one tab per level; otherwise
// no white space at all.
class Writer {
public:
    explicit Writer(bool pretty) : pretty_(pretty) {}

    std::string write(const Json& value) {
        write_value(value, 0);
        return std::move(out_);
    }

private:
    void write_value(const Json& value, int level) {
        switch (value.type()) {
            case Json::value_t::object: write_object(value, level); break;
            case Json::value_t::array: write_array(value, level); break;
            case Json::value_t::string: write_string(out_, value.get_ref<const std::string&>()); break;
            case Json::value_t::boolean: out_ += value.get<bool>() ? "true" : "false"; break;
            case Json::value_t::number_integer: out_ += std::to_string(value.get<std::int64_t>()); break;
            case Json::value_t::number_unsigned: out_ += std::to_string(value.get<std::uint64_t>()); break;
            case Json::value_t::number_float: write_float(out_, value.get<double>()); break;
            // Binary values exist only in the binary formats, never in a reply.
            case Json::value_t::null:
            case Json::value_t::binary:
            case Json::value_t::discarded: out_ += "null"; break;
        }
    }

    void write_object(const Json& object, int level) {
        if (object.empty()) {
            out_ += "{}";
            return;
        }
        out_ += '{';
        bool first = true;
        for (const auto& [name, member] : object.items()) {
            begin_item(first, level + 1);
            write_string(out_, name);
            out_ += pretty_ ? ": " : ":";
            write_value(member, level + 1);
        }
        end_container('}', level);
    }

    void write_array(const Json& array, int level) {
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
        if (!pretty_) return;
        out_ += "\r\n";
        out_.append(static_cast<std::size_t>(level), '\t');
    }

    void end_container(char close, int level) {
        if (pretty_) {
            out_ += "\r\n";
            out_.append(static_cast<std::size_t>(level), '\t');
        }
        out_ += close;
    }

    bool pretty_;
    std::string out_;
};

}  // namespace

std::optional<Json> parse_json(std::string_view text, int max_depth) {
    if (nests_deeper_than(text, max_depth)) return std::nullopt;
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::string write_json_pretty(const Json& value) { return Writer(true).write(value); }

std::string write_json_condensed(const Json& value) { return Writer(false).write(value); }

}  // namespace host
