/*
 * Checks base64_encode against padded encodings for inputs of zero to six bytes and round-trips
 * all 256 byte values, then checks that base64_decode returns std::nullopt for input that is
 * unpadded, wrongly padded, has data after its padding or holds characters outside the alphabet.
 */
#include "Host/Assets/Base64.h"

#include <gtest/gtest.h>

namespace {

using host::assets::base64_decode;
using host::assets::base64_encode;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesWithPaddingAndDecodesBack) {
    // Lengths 0 to 6 cover each remainder modulo 3 twice, so both one and two padding characters
    // appear.
    const std::pair<const char*, const char*> cases[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64_encode(bytes_of(plain)), encoded);
        EXPECT_EQ(base64_decode(encoded), bytes_of(plain)) << encoded;
    }
    std::vector<std::uint8_t> every;
    for (int i = 0; i < 256; ++i) every.push_back(static_cast<std::uint8_t>(i));
    EXPECT_EQ(base64_decode(base64_encode(every)), every);
}

TEST(Base64, RefusesWhatIsNotPaddedBase64) {
    // Each string breaks one rule: missing padding, too much, a character after or inside the
    // padding, a stray symbol, two padded blocks joined, or a space.
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zg=a", "Z=g=", "Zm9v*A==", "Zg==Zg==", "Zm 9v"}) {
        EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
    }
}

}  // namespace
