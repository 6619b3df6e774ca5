#pragma once
// Hand-made glb containers and checks of the containers the writer produces,
// shared by the Glb tests.
#include "HalvernGlb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

inline constexpr uint32_t GlbMagicValue = 0x46546C67;
inline constexpr uint32_t JsonChunkTypeValue = 0x4E4F534A;
inline constexpr uint32_t BinChunkTypeValue = 0x004E4942;

inline uint32_t ReadLittleEndian32(std::span<const uint8_t> Bytes, size_t Offset)
{
    return uint32_t(Bytes[Offset]) | uint32_t(Bytes[Offset + 1]) << 8 | uint32_t(Bytes[Offset + 2]) << 16 |
           uint32_t(Bytes[Offset + 3]) << 24;
}

// Builds a container field by field, so a test can get any field wrong on
// purpose. Left at their defaults, the fields give a well-formed file whose
// JSON chunk is Json unpadded and which has a BIN chunk only when Bin is set.
struct FHalvernGlbBuilder
{
    uint32_t Magic = GlbMagicValue;
    uint32_t Version = 2;
    std::optional<uint32_t> TotalLength;        // default: the real file length
    std::optional<uint32_t> DeclaredJsonLength; // default: Json.size()
    uint32_t JsonType = JsonChunkTypeValue;
    std::string Json = "{}";
    std::optional<std::vector<uint8_t>> Bin;    // no BIN chunk when unset
    std::optional<uint32_t> DeclaredBinLength;  // default: Bin->size()
    uint32_t BinType = BinChunkTypeValue;
    std::vector<uint8_t> Trailing;              // bytes after everything else

    std::vector<uint8_t> Build() const
    {
        std::vector<uint8_t> Out;
        AppendWord(Out, Magic);
        AppendWord(Out, Version);
        AppendWord(Out, 0); // total length, patched below
        AppendWord(Out, DeclaredJsonLength.value_or(uint32_t(Json.size())));
        AppendWord(Out, JsonType);
        Out.insert(Out.end(), Json.begin(), Json.end());
        if (Bin)
        {
            AppendWord(Out, DeclaredBinLength.value_or(uint32_t(Bin->size())));
            AppendWord(Out, BinType);
            Out.insert(Out.end(), Bin->begin(), Bin->end());
        }
        Out.insert(Out.end(), Trailing.begin(), Trailing.end());
        const uint32_t Total = TotalLength.value_or(uint32_t(Out.size()));
        for (int Index = 0; Index < 4; ++Index)
        {
            Out[8 + Index] = uint8_t(Total >> (8 * Index));
        }
        return Out;
    }

    static void AppendWord(std::vector<uint8_t>& Out, uint32_t Value)
    {
        for (int Shift = 0; Shift < 32; Shift += 8)
        {
            Out.push_back(uint8_t(Value >> Shift));
        }
    }
};

inline std::vector<uint8_t> BytesOf(std::string_view Text)
{
    return {Text.begin(), Text.end()};
}

// The JSON chunk's text of a container the writer produced, padding included.
inline std::string JsonChunkText(std::span<const uint8_t> Glb)
{
    const uint32_t JsonLength = ReadLittleEndian32(Glb, 12);
    return std::string(reinterpret_cast<const char*>(Glb.data() + 20), JsonLength);
}

// Checks everything the writer promises about its output: version 2, the
// total length, a JSON chunk padded with spaces to a multiple of 4, and a BIN
// chunk that holds exactly ExpectedBin (none at all when it is empty).
inline void ExpectWrittenContainer(std::span<const uint8_t> Glb, std::span<const uint8_t> ExpectedBin)
{
    ASSERT_GE(Glb.size(), 20u);
    EXPECT_EQ(ReadLittleEndian32(Glb, 0), GlbMagicValue);
    EXPECT_EQ(ReadLittleEndian32(Glb, 4), 2u);
    EXPECT_EQ(ReadLittleEndian32(Glb, 8), Glb.size());
    EXPECT_EQ(ReadLittleEndian32(Glb, 16), JsonChunkTypeValue);

    const uint32_t JsonLength = ReadLittleEndian32(Glb, 12);
    ASSERT_LE(20u + uint64_t(JsonLength), Glb.size());
    EXPECT_EQ(JsonLength % 4, 0u);
    const std::string Text = JsonChunkText(Glb);
    const size_t LastToken = Text.find_last_not_of(' ');
    ASSERT_NE(LastToken, std::string::npos);
    EXPECT_EQ(Text[LastToken], '}') << "the JSON text must end with its object, then only spaces";
    EXPECT_LT(Text.size() - LastToken - 1, 4u) << "more padding than a multiple of 4 needs";

    const size_t BinHeader = 20 + size_t(JsonLength);
    if (ExpectedBin.empty())
    {
        EXPECT_EQ(Glb.size(), BinHeader) << "an empty BIN chunk must be left out";
        return;
    }
    ASSERT_EQ(Glb.size(), BinHeader + 8 + ExpectedBin.size());
    EXPECT_EQ(ReadLittleEndian32(Glb, BinHeader), ExpectedBin.size());
    EXPECT_EQ(ReadLittleEndian32(Glb, BinHeader + 4), BinChunkTypeValue);
    EXPECT_TRUE(std::equal(ExpectedBin.begin(), ExpectedBin.end(), Glb.begin() + BinHeader + 8));
}
