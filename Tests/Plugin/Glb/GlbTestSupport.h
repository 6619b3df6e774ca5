#pragma once
// Checks of the containers the writer produces, shared by the Glb tests.
#include "HalvernGlb.h"
#include "Support/GlbChunks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline std::vector<uint8_t> BytesOf(std::string_view Text) { return {Text.begin(), Text.end()}; }

// The JSON chunk's text of a container the writer produced, padding included.
inline std::string JsonChunkText(std::span<const uint8_t> Glb) {
    const std::optional<FGlbChunks> Chunks = SplitGlbChunks(Glb);
    return Chunks ? std::string(Chunks->Json) : std::string();
}

// Checks everything the writer promises about its output: version 2, the
// total length, a JSON chunk padded with spaces to a multiple of 4, and a BIN
// chunk that holds exactly ExpectedBin (none at all when it is empty).
inline void ExpectWrittenContainer(std::span<const uint8_t> Glb, std::span<const uint8_t> ExpectedBin) {
    const std::optional<FGlbChunks> Chunks = SplitGlbChunks(Glb);
    ASSERT_TRUE(Chunks) << "the header's total length and the chunk lengths do not add up to the file";
    EXPECT_EQ(Chunks->Magic, GlbMagicValue);
    EXPECT_EQ(Chunks->Version, 2u);
    EXPECT_EQ(Chunks->JsonType, JsonChunkTypeValue);

    const std::string_view Text = Chunks->Json;
    EXPECT_EQ(Text.size() % 4, 0u);
    const size_t LastToken = Text.find_last_not_of(' ');
    ASSERT_NE(LastToken, std::string_view::npos);
    EXPECT_EQ(Text[LastToken], '}') << "the JSON text must end with its object, then only spaces";
    EXPECT_LT(Text.size() - LastToken - 1, 4u) << "more padding than a multiple of 4 needs";

    if (ExpectedBin.empty()) {
        EXPECT_FALSE(Chunks->BinType.has_value()) << "an empty BIN chunk must be left out";
        return;
    }
    ASSERT_TRUE(Chunks->BinType.has_value()) << "the BIN chunk is missing";
    EXPECT_EQ(*Chunks->BinType, BinChunkTypeValue);
    EXPECT_TRUE(std::ranges::equal(Chunks->Bin, ExpectedBin));
}
