/*
 * Writes and reads the binary glTF layout at fixed offsets with little-endian 32-bit fields. The
 * builder emits the header, the JSON chunk, an optional BIN chunk and trailing bytes, and each
 * declared value can be overridden. SplitGlbChunks accepts input only when its lengths account for
 * every byte. It returns views into the caller's buffer, which must outlive the result.
 */
#include "GlbChunks.h"

#include <utility>

uint32_t ReadLittleEndian32(std::span<const uint8_t> Bytes, size_t Offset) {
    return uint32_t(Bytes[Offset]) | uint32_t(Bytes[Offset + 1]) << 8 | uint32_t(Bytes[Offset + 2]) << 16 |
           uint32_t(Bytes[Offset + 3]) << 24;
}

// The least significant byte comes first: 0x12345678 appends 78 56 34 12.
void AppendLittleEndian32(std::vector<uint8_t>& Out, uint32_t Value) {
    for (int Shift = 0; Shift < 32; Shift += 8) {
        Out.push_back(uint8_t(Value >> Shift));
    }
}

FHalvernGlbBuilder FHalvernGlbBuilder::Padded(std::string Json, std::vector<uint8_t> Bin) {
    FHalvernGlbBuilder Glb;
    Glb.Json = std::move(Json);
    // (4 - size % 4) % 4 is the padding: a 5-byte text gets 3 spaces, and an 8-byte text gets
    // none.
    Glb.Json.append((4 - Glb.Json.size() % 4) % 4, ' ');
    // Empty binary data leaves Bin unset, so Build writes no BIN chunk.
    if (!Bin.empty()) {
        Bin.resize(Bin.size() + (4 - Bin.size() % 4) % 4, 0);
        Glb.Bin = std::move(Bin);
    }
    return Glb;
}

std::vector<uint8_t> FHalvernGlbBuilder::Build() const {
    std::vector<uint8_t> Out;
    Out.reserve(28 + Json.size() + (Bin ? Bin->size() : 0) + Trailing.size());
    AppendLittleEndian32(Out, Magic);
    AppendLittleEndian32(Out, Version);
    // The total is known only after every part, Trailing included, has been appended.
    AppendLittleEndian32(Out, 0);  // total length, patched below
    AppendLittleEndian32(Out, DeclaredJsonLength.value_or(uint32_t(Json.size())));
    AppendLittleEndian32(Out, JsonType);
    Out.insert(Out.end(), Json.begin(), Json.end());
    if (Bin) {
        AppendLittleEndian32(Out, DeclaredBinLength.value_or(uint32_t(Bin->size())));
        AppendLittleEndian32(Out, BinType);
        Out.insert(Out.end(), Bin->begin(), Bin->end());
    }
    Out.insert(Out.end(), Trailing.begin(), Trailing.end());
    // A set TotalLength is written as given, even when it disagrees with the real size.
    const uint32_t Total = TotalLength.value_or(uint32_t(Out.size()));
    for (size_t Index = 0; Index < 4; ++Index) {
        Out[8 + Index] = uint8_t(Total >> (8 * Index));
    }
    return Out;
}

std::optional<FGlbChunks> SplitGlbChunks(std::span<const uint8_t> Bytes) {
    // The declared total must equal the input size exactly. The 20 bytes cover the header and the
    // JSON chunk header.
    if (Bytes.size() < 20 || ReadLittleEndian32(Bytes, 8) != Bytes.size()) {
        return std::nullopt;
    }
    FGlbChunks Chunks;
    Chunks.Magic = ReadLittleEndian32(Bytes, 0);
    Chunks.Version = ReadLittleEndian32(Bytes, 4);
    Chunks.JsonType = ReadLittleEndian32(Bytes, 16);
    // Widened to 64 bits so a JSON length near 4 GiB cannot wrap the sum.
    const uint64_t JsonEnd = 20 + uint64_t(ReadLittleEndian32(Bytes, 12));
    if (JsonEnd > Bytes.size()) {
        return std::nullopt;
    }
    Chunks.Json = std::string_view(reinterpret_cast<const char*>(Bytes.data()) + 20, size_t(JsonEnd - 20));
    // Input that ends with the JSON chunk has no second chunk, and BinType stays unset.
    if (JsonEnd == Bytes.size()) {
        return Chunks;
    }
    // Anything after the JSON chunk must hold a whole 8-byte chunk header, and that chunk must end
    // exactly at the input's end. Trailing bytes or a third chunk reject the file.
    if (JsonEnd + 8 > Bytes.size()) {
        return std::nullopt;
    }
    const uint64_t BinEnd = JsonEnd + 8 + ReadLittleEndian32(Bytes, size_t(JsonEnd));
    if (BinEnd != Bytes.size()) {
        return std::nullopt;
    }
    Chunks.BinType = ReadLittleEndian32(Bytes, size_t(JsonEnd) + 4);
    Chunks.Bin = Bytes.subspan(size_t(JsonEnd) + 8);
    return Chunks;
}
