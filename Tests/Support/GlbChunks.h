#pragma once
// The binary glTF container, built and taken apart byte by byte, for the
// tests, benchmarks and fuzzers. It shares nothing with the plug-in's reader
// and writer or the host's check on purpose: it is what they are checked
// against.
//
//   0  magic "glTF"   4  version   8  total length
//  12  JSON length   16  "JSON"   20  JSON text
//  then, when there is binary data: BIN length, "BIN\0", the data
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr uint32_t GlbMagicValue = 0x46546C67;       // "glTF"
inline constexpr uint32_t JsonChunkTypeValue = 0x4E4F534A;  // "JSON"
inline constexpr uint32_t BinChunkTypeValue = 0x004E4942;   // "BIN\0"

uint32_t ReadLittleEndian32(std::span<const uint8_t> Bytes, size_t Offset);
void AppendLittleEndian32(std::vector<uint8_t>& Out, uint32_t Value);

// Builds a container field by field, so a test can get any field wrong on
// purpose. Left at their defaults, the fields give a well-formed file whose
// JSON chunk is Json unpadded and which has a BIN chunk only when Bin is set.
struct FHalvernGlbBuilder {
    uint32_t Magic = GlbMagicValue;
    uint32_t Version = 2;
    std::optional<uint32_t> TotalLength;         // default: the real file length
    std::optional<uint32_t> DeclaredJsonLength;  // default: Json.size()
    uint32_t JsonType = JsonChunkTypeValue;
    std::string Json = "{}";
    std::optional<std::vector<uint8_t>> Bin;    // no BIN chunk when unset
    std::optional<uint32_t> DeclaredBinLength;  // default: Bin->size()
    uint32_t BinType = BinChunkTypeValue;
    std::vector<uint8_t> Trailing;  // bytes after everything else

    // A container as a writer must make it: the JSON text padded with spaces
    // and the binary data with zeros to multiples of four bytes, and no BIN
    // chunk when there is no binary data.
    static FHalvernGlbBuilder Padded(std::string Json, std::vector<uint8_t> Bin = {});

    std::vector<uint8_t> Build() const;
};

// The chunks of a container whose header and chunk lengths agree with its
// size; nullopt for anything else.
struct FGlbChunks {
    uint32_t Magic = 0;
    uint32_t Version = 0;
    uint32_t JsonType = 0;
    std::string_view Json;            // padding included
    std::optional<uint32_t> BinType;  // set when there is a second chunk
    std::span<const uint8_t> Bin;
};
std::optional<FGlbChunks> SplitGlbChunks(std::span<const uint8_t> Bytes);
