/*
 * Turns a request target into a path and an ordered list of query pairs. The target is cut at its
 * first '?'; the path is percent-decoded with '+' kept as it is. Each non-empty '&'-separated part
 * of the query is cut at its first '=', and both sides are decoded with '+' read as a space.
 */
#include "Host/Http/HttpTarget.h"

namespace host::http {
namespace {

// Gives 0 to 15 for a hex digit of either case, or -1 so that the caller keeps the '%' as it is.
int hex_digit_value(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

// Only the first '=' splits the part, so "a=b=c" gives the name "a" and the value "b=c".
std::pair<std::string, std::string> decode_query_part(std::string_view part) {
    const std::size_t equals = part.find('=');
    if (equals == std::string_view::npos) return {percent_decode(part, true), std::string()};
    return {percent_decode(part.substr(0, equals), true), percent_decode(part.substr(equals + 1), true)};
}

}  // namespace

std::string percent_decode(std::string_view text, bool plus_is_space) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' && plus_is_space) {
            decoded += ' ';
            continue;
        }
        // The '%' needs two more characters after it, so a "%4" at the very end stays as typed.
        // "%41" gives 4*16+1 = 65, and the index then skips both digits.
        if (c == '%' && i + 2 < text.size()) {
            const int high = hex_digit_value(text[i + 1]);
            const int low = hex_digit_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        decoded += c;
    }
    return decoded;
}

DecodedTarget decode_target(std::string_view target) {
    DecodedTarget decoded;
    const std::size_t question = target.find('?');
    decoded.path = percent_decode(target.substr(0, question), false);
    if (question == std::string_view::npos) return decoded;

    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        const std::size_t ampersand = query.find('&');
        const std::string_view part = query.substr(0, ampersand);
        if (!part.empty()) decoded.query_params.push_back(decode_query_part(part));
        if (ampersand == std::string_view::npos) break;
        query.remove_prefix(ampersand + 1);
    }
    return decoded;
}

}  // namespace host::http
