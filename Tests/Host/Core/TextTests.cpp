/*
 * Tests format_text, which fills numbered placeholders in a Text pattern from a list of
 * FormatArgument values, along with English plural forms, backquote escapes, and the number
 * formatting that FormatArgument and group_digits apply. Each table row binds its arguments
 * through with(), so one loop can run patterns against arguments of different types. Patterns are
 * made with Text::from_string, and results are compared through to_string.
 */
#include "Host/Core/Text.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace {

using host::FormatArgument;
using host::Text;

struct FormatCase {
    const char* pattern;
    std::function<Text(const Text&)> format;  // the arguments, bound
    const char* expected;
};

// Captures the arguments by value and wraps each in FormatArgument, so the function can sit in the
// table and be called later with the pattern.
template <class... Args>
std::function<Text(const Text&)> with(Args... args) {
    return [=](const Text& pattern) { return host::format_text(pattern, {FormatArgument(args)...}); };
}

TEST(FormatText, FormatsArgumentsPluralFormsAndEscapes) {
    // Argument text goes in as it stands and is never scanned again, so a {1} inside an argument
    // stays literal. The "one" form is chosen only when the argument is the number 1, so 1.0 is
    // singular while 1.5, -1 and the text "1" take "other".
    const FormatCase cases[] = {
        // Arguments by index, reused and out of order.
        {"Hello {0}!", with("World"), "Hello World!"},
        {"{1}{0}{1}", with("a", "b"), "bab"},
        {"{0}", with(Text("NS", "Key", "a text")), "a text"},
        {"{0}", with(std::string("with {1} inside")), "with {1} inside"},
        // Unknown or malformed placeholders stay as written.
        {"{5} and {0}", with("x"), "{5} and x"},
        {"{x} {} {-1} { 0} {0", with("x"), "{x} {} {-1} { 0} {0"},
        {"{99999999999999999999999}", with("x"), "{99999999999999999999999}"},
        // A backquote escapes the next character.
        {"`{0} is {0}", with(1), "{0} is 1"},
        {"``{0}`", with(1), "`1`"},
        // Plural forms, as the bridge's texts use them.
        {"{0} {0}|plural(one=character plays,other=characters play) live.", with(1), "1 character plays live."},
        {"{0} {0}|plural(one=character plays,other=characters play) live.", with(3), "3 characters play live."},
        {"{0} {0}|plural(one=character plays,other=characters play) live.", with(0), "0 characters play live."},
        {"{0} {0}|plural(one=piece of gear is,other=pieces of gear are) on, following {1}|plural(one=its "
         "character,other=their characters).",
         with(2, 1), "2 pieces of gear are on, following its character."},
        {"{0}|plural(one=copy,other=copies)", with(1.0), "copy"},
        {"{0}|plural(one=copy,other=copies)", with(1.5), "copies"},
        {"{0}|plural(one=copy,other=copies)", with(-1), "copies"},
        {"{0}|plural(one=copy,other=copies)", with("1"), "copies"},
        // English ignores the other forms; without "other" there is nothing to show.
        {"{0}|plural(zero=none,one=one,two=pair,few=few,many=many,other=some)", with(0), "some"},
        {"{0}|plural(zero=none,one=one,two=pair,few=few,many=many,other=some)", with(2), "some"},
        {"[{0}|plural(one=single)]", with(2), "[]"},
        // Form texts may hold "," and ")" when quoted or escaped, and spaces after ",".
        {"{0}|plural(one=\"a, b\", other=c`)d)!", with(2), "c)d!"},
        {"{0}|plural(one=\"a, b\", other=c`)d)!", with(1), "a, b!"},
        // An unfinished plural is no plural: the argument and the text stay.
        {"{0}|plural(one=x", with(5), "5|plural(one=x"},
        {"{0}|plural", with(5), "5|plural"},
    };
    for (const FormatCase& c : cases) {
        // Each pattern is formatted and then rendered; the pattern itself is reported on failure.
        EXPECT_EQ(c.format(Text::from_string(c.pattern)).to_string(), c.expected) << c.pattern;
    }
}

TEST(FormatText, TheResultKeepsNoKey) {
    // A keyed pattern yields an unkeyed result: the formatted text is new text, not the keyed
    // entry.
    const Text result = host::format_text(Text("HalvernBridge", "Listening", "Bridge listening on 127.0.0.1:{0}"),
                                          {FormatArgument::ungrouped(41777)});
    // ungrouped keeps 41777 free of a thousands separator.
    EXPECT_EQ(result.to_string(), "Bridge listening on 127.0.0.1:41777");
    EXPECT_TRUE(result.key().empty());
    EXPECT_TRUE(result.text_namespace().empty());
}

TEST(FormatArgument, WritesNumbersGroupedUnlessAskedNotTo) {
    // Doubles show at most three decimals, rounded, with trailing zeros dropped: 0.1234 gives
    // 0.123, 0.9996 rounds to 1, and -0.0001 rounds to 0 with no minus sign. LLONG_MIN must group
    // correctly even though its magnitude has no positive int64.
    const std::pair<FormatArgument, const char*> cases[] = {
        {FormatArgument(0), "0"},
        {FormatArgument(999), "999"},
        {FormatArgument(1000), "1,000"},
        {FormatArgument(12345), "12,345"},
        {FormatArgument(-1234), "-1,234"},
        {FormatArgument(-999), "-999"},
        {FormatArgument(std::int64_t{1234567890123}), "1,234,567,890,123"},
        {FormatArgument(std::int64_t{LLONG_MIN}), "-9,223,372,036,854,775,808"},
        {FormatArgument(std::uint32_t{4000000000u}), "4,000,000,000"},
        {FormatArgument::ungrouped(41777), "41777"},
        {FormatArgument::ungrouped(-1234567), "-1234567"},
        {FormatArgument(1234.5), "1,234.5"},
        {FormatArgument(2.0), "2"},
        {FormatArgument(0.1234), "0.123"},
        {FormatArgument(0.9996), "1"},
        {FormatArgument(-1234567.891), "-1,234,567.891"},
        {FormatArgument(-0.0001), "0"},
        {FormatArgument("12345"), "12345"},
    };
    for (const auto& [argument, expected] : cases) EXPECT_EQ(argument.to_string(), expected);
}

TEST(FormatArgument, TellsNumbersFromTexts) {
    EXPECT_TRUE(FormatArgument(3).is_number());
    EXPECT_DOUBLE_EQ(FormatArgument(3).number(), 3.0);
    EXPECT_DOUBLE_EQ(FormatArgument(2.5).number(), 2.5);
    // An ungrouped argument still carries its numeric value.
    EXPECT_DOUBLE_EQ(FormatArgument::ungrouped(41777).number(), 41777.0);
    // A string of digits stays text, which is why the argument "1" takes the "other" plural form.
    EXPECT_FALSE(FormatArgument("3").is_number());
}

TEST(GroupDigits, PutsACommaEveryThreeDigits) {
    EXPECT_EQ(host::group_digits(0), "0");
    EXPECT_EQ(host::group_digits(100), "100");
    EXPECT_EQ(host::group_digits(100000), "100,000");
    EXPECT_EQ(host::group_digits(1000000), "1,000,000");
    EXPECT_EQ(host::group_digits(-100000), "-100,000");
    // LLONG_MAX, the widest value, has 19 digits in seven groups.
    EXPECT_EQ(host::group_digits(LLONG_MAX), "9,223,372,036,854,775,807");
}

}  // namespace
