// libFuzzer target for the glb reader and writer. Beyond "no crash, no
// sanitizer report" it checks what the writer promises on every input:
// a refusal leaves the bytes alone; a rewrite is a well-formed container that
// reads back with the same BIN data and the extras on the same root joint,
// and rewriting it again changes nothing; the JSON length an import checks
// before any parse is the one the first chunk header declares.
#include "GlbChunks.h"
#include "HalvernGlb.h"

#include "Host/Json/Json.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {
void Check(bool bCondition, const char* What) {
    if (!bCondition) {
        std::fprintf(stderr, "GlbFuzzer: %s\n", What);
        std::abort();
    }
}

void CheckContainerLayout(const std::vector<uint8_t>& Glb, const std::vector<uint8_t>& ExpectedBin) {
    const std::optional<FGlbChunks> Chunks = SplitGlbChunks(Glb);
    Check(Chunks.has_value(), "the rewrite's chunk lengths do not add up to its total length");
    Check(Chunks->Magic == GlbMagicValue && Chunks->Version == 2, "rewrite has a wrong magic or version");
    Check(Chunks->JsonType == JsonChunkTypeValue, "the first chunk is not JSON");
    Check(Chunks->Json.size() % 4 == 0, "JSON chunk length is not a multiple of 4");
    if (ExpectedBin.empty()) {
        Check(!Chunks->BinType, "an empty BIN chunk was written");
        return;
    }
    Check(Chunks->BinType == BinChunkTypeValue && Chunks->Bin.size() == ExpectedBin.size(),
          "BIN chunk header is wrong");
}

void CheckRewrite(const std::vector<uint8_t>& Original, std::string_view ExtrasText) {
    FGlbContents Before;
    const bool bReadable = ReadGlb(Original, Before);
    std::vector<uint8_t> Glb = Original;
    if (!WriteCharacterExtras(Glb, ExtrasText)) {
        Check(Glb == Original, "a refused rewrite changed the bytes");
        return;
    }
    Check(bReadable, "rewrote a container that does not read");
    CheckContainerLayout(Glb, Before.Bin);

    FGlbContents After;
    Check(ReadGlb(Glb, After), "the rewrite does not read back");
    Check(After.Bin == Before.Bin, "the BIN data changed");
    const host::Json* RootJoint = FindSkeletonRootNode(*After.Json);
    Check(RootJoint != nullptr, "the rewrite lost its root joint");
    const std::optional<host::Json> Extras = host::parse_json(ExtrasText);
    const host::Json* Landed = RootJoint->contains("extras") ? &(*RootJoint)["extras"] : nullptr;
    Check(Extras && Landed && Landed->is_object() && Landed->contains("halvern") && (*Landed)["halvern"] == *Extras,
          "the extras did not land on the root joint");

    // Compared as JSON: "%.17g" writes -0.0 as "-0", which reads back as the
    // integer 0, so only the bytes of that one number may differ.
    std::vector<uint8_t> Again = Glb;
    FGlbContents Reread;
    Check(WriteCharacterExtras(Again, ExtrasText) && ReadGlb(Again, Reread), "a second rewrite failed");
    Check(*Reread.Json == *After.Json && Reread.Bin == After.Bin, "a second rewrite changed the document");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::vector<uint8_t> Bytes(Data, Data + Size);
    ReadCharacterExtras(Bytes);
    // The declared JSON length is read from the header alone, whatever the rest holds.
    if (const std::optional<uint32_t> Declared = DeclaredJsonChunkLength(Bytes)) {
        Check(Size >= 20 && ReadLittleEndian32(Bytes, 12) == *Declared, "a declared JSON length read wrong");
    }

    FGlbContents Contents;
    if (ReadGlb(Bytes, Contents)) {
        Check(Contents.Json && Contents.Json->is_object(), "a read gave no JSON object");
        Check(Contents.Bin.size() + 20 <= Size, "BIN data larger than the file");
        // The input's own JSON as the extras: arbitrary objects, numbers and strings.
        CheckRewrite(Bytes, host::write_json_condensed(*Contents.Json));
    }
    CheckRewrite(Bytes, R"({"schema":1,"name":"Wren","height":1.1,"tags":["a","\u00e9"]})");
    return 0;
}
