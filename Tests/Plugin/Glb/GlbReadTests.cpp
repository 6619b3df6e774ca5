// ReadGlb, ReadCharacterExtras, FindCharacterExtras and DeclaredJsonChunkLength
// on hand-made containers.
#include "GlbTestSupport.h"

#include "Host/Json/Json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using namespace std::string_literals;

// Only the JSON text is set; every other header and chunk field keeps the builder's defaults.
FHalvernGlbBuilder WithJson(std::string Json) {
    FHalvernGlbBuilder Glb;
    Glb.Json = std::move(Json);
    return Glb;
}

struct FReadFailureCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
};

std::vector<FReadFailureCase> ReadFailureCases() {
    // With empty JSON text the build is exactly 20 bytes, the file header plus the first chunk
    // header. Dropping one byte leaves too few bytes to hold both.
    std::vector<uint8_t> Nineteen = WithJson("").Build();
    Nineteen.pop_back();

    FHalvernGlbBuilder WrongMagic;
    WrongMagic.Magic = 0x46546C68;
    FHalvernGlbBuilder WrongJsonType;
    // The first chunk is tagged as BIN, and the reader requires a JSON chunk first.
    WrongJsonType.JsonType = BinChunkTypeValue;
    FHalvernGlbBuilder OnePastEnd;
    // The chunk is declared 3 bytes long, one more than the bytes that follow its header.
    OnePastEnd.DeclaredJsonLength = 3;
    // 20 + J wraps to 19 and to 0 in 32-bit arithmetic.
    FHalvernGlbBuilder LargestJ;
    LargestJ.DeclaredJsonLength = 0xFFFFFFFF;
    FHalvernGlbBuilder WrapsToZero;
    WrapsToZero.DeclaredJsonLength = 0xFFFFFFEC;

    // Covers truncation, bad magic, a wrong chunk type, lengths that overrun or wrap, and JSON
    // text that is empty, not an object, cut off or followed by garbage.
    return {
        {"19 bytes", Nineteen},
        {"20 bytes with J = 0: empty JSON text", WithJson("").Build()},
        {"wrong magic", WrongMagic.Build()},
        {"first chunk is not JSON", WrongJsonType.Build()},
        {"JSON chunk one byte past the end", OnePastEnd.Build()},
        {"J = 2^32 - 1", LargestJ.Build()},
        {"J = 2^32 - 20", WrapsToZero.Build()},
        {"JSON chunk holding only a zero byte", WithJson("\0"s).Build()},
        {"JSON text is an array", WithJson("[1,2]").Build()},
        {"JSON text is a string", WithJson("\"glTF\"").Build()},
        {"JSON text cut off", WithJson("{\"asset\":").Build()},
        {"JSON text with trailing garbage", WithJson("{}x").Build()},
        {"text, not a container", BytesOf("this is not a glb file at all")},
        {"no bytes", {}},
    };
}

// Failure must leave the caller's result untouched, so ReadGlb may assign Json and Bin only after
// everything has parsed.
TEST(ReadGlb, RefusesBrokenContainersAndLeavesTheResultAlone) {
    for (const FReadFailureCase& Case : ReadFailureCases()) {
        SCOPED_TRACE(Case.Name);
        FGlbContents Contents;
        // The pointers are compared by address, so even replacing the sentinel with an equal value
        // would fail the check.
        const auto Sentinel = std::make_shared<host::Json>("untouched");
        Contents.Json = Sentinel;
        Contents.Bin = {9, 9};

        EXPECT_FALSE(ReadGlb(Case.Bytes, Contents));
        EXPECT_EQ(Contents.Json, Sentinel);
        EXPECT_EQ(Contents.Bin, (std::vector<uint8_t>{9, 9}));
    }
}

struct FReadCase {
    const char* Name;
    FHalvernGlbBuilder Glb;
    const char* ExpectedJson;
    std::vector<uint8_t> ExpectedBin;
};

std::vector<FReadCase> ReadCases() {
    const std::vector<uint8_t> Bin = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<FReadCase> Cases;
    auto Add = [&Cases](const char* Name, FHalvernGlbBuilder Glb, const char* ExpectedJson,
                        std::vector<uint8_t> ExpectedBin) {
        Cases.push_back({Name, std::move(Glb), ExpectedJson, std::move(ExpectedBin)});
    };

    FHalvernGlbBuilder Glb = WithJson(R"({"asset":{"version":"2.0"}})");
    Glb.Version = 1;
    Glb.TotalLength = 12345;
    Glb.Bin = Bin;
    // The reader accepts a version other than 2 and ignores the total-length field in the header.
    Add("version 1 and a wrong total length", Glb, R"({"asset":{"version":"2.0"}})", Bin);

    Glb = WithJson(R"({"a":[1,2,3]})");
    Glb.Bin = {0xAA, 0xBB, 0xCC};
    // The 13-byte JSON chunk is not padded to a multiple of 4, and the reader must take the BIN
    // header from where the bytes actually are.
    Add("13-byte JSON chunk, BIN right after it", Glb, R"({"a":[1,2,3]})", {0xAA, 0xBB, 0xCC});

    Glb = WithJson("{\"a\":1}\0"s);
    Glb.Bin = Bin;
    // One final zero byte after the JSON text is dropped before parsing.
    Add("JSON chunk ending in a zero byte", Glb, R"({"a":1})", Bin);

    Glb = WithJson("\n{ \"a\" : 1 }\t\r\n   ");
    Add("white space around the JSON text", Glb, R"({"a":1})", {});

    Add("no BIN chunk", WithJson(R"({"b":true})"), R"({"b":true})", {});

    Glb = WithJson("{}");
    Glb.Bin = Bin;
    // A bad BIN length does not fail the read. The JSON is still returned and Bin is left empty.
    Glb.DeclaredBinLength = uint32_t(Bin.size() + 1);
    Add("BIN length one past the end", Glb, "{}", {});

    Glb.DeclaredBinLength = 0xFFFFFFFF;
    Add("BIN length 2^32 - 1", Glb, "{}", {});

    // Here J is 2 for "{}", so 28 + 2 + (2^32 - 30) = 2^32, and an end check done in 32 bits would
    // see 0.
    Glb.DeclaredBinLength = 0xFFFFFFFF - 29;  // 28 + J + B wraps to 0 in 32 bits
    Add("BIN length that wraps in 32 bits", Glb, "{}", {});

    Glb = WithJson("{}");
    Glb.Bin = Bin;
    // A second chunk that is not tagged BIN is ignored rather than taken as binary data.
    Glb.BinType = JsonChunkTypeValue;
    Add("second chunk is not BIN", Glb, "{}", {});

    Glb = WithJson("{}");
    // Seven bytes, one short of an 8-byte chunk header, so no BIN is read.
    Glb.Trailing = {8, 0, 0, 0, 'B', 'I', 'N'};
    Add("BIN chunk header cut short", Glb, "{}", {});

    Glb = WithJson("{}");
    Glb.Bin = Bin;
    // A declared length of 3 takes the first 3 of the 8 following bytes and leaves the rest
    // unread.
    Glb.DeclaredBinLength = 3;
    Add("BIN shorter than the bytes after it", Glb, "{}", {1, 2, 3});

    Glb = WithJson("{}");
    Glb.Bin = std::vector<uint8_t>{};
    Add("BIN of length 0", Glb, "{}", {});

    Glb = WithJson("{}");
    Glb.Bin = Bin;
    // An unknown chunk after BIN is skipped and does not change the BIN already read.
    Glb.Trailing = {4, 0, 0, 0, 'X', 'T', 'R', 'A', 0xEE, 0xEE, 0xEE, 0xEE};
    Add("a chunk after BIN", Glb, "{}", Bin);
    return Cases;
}

TEST(ReadGlb, ReadsJsonAndBinUnderTheContainerRules) {
    for (const FReadCase& Case : ReadCases()) {
        SCOPED_TRACE(Case.Name);
        FGlbContents Contents;
        // Each case's builder produces fresh bytes here, so no case shares a buffer with another.
        ASSERT_TRUE(ReadGlb(Case.Glb.Build(), Contents));
        ASSERT_NE(Contents.Json, nullptr);
        EXPECT_EQ(*Contents.Json, host::Json::parse(Case.ExpectedJson));
        EXPECT_EQ(Contents.Bin, Case.ExpectedBin);
    }
}

TEST(ReadGlb, FindsTheBinChunkRightAfterAnUnroundedJsonChunk) {
    FHalvernGlbBuilder Glb = WithJson(R"({"a":[1,2,3]})");
    Glb.Bin = {0xAA, 0xBB, 0xCC};
    const std::vector<uint8_t> Bytes = Glb.Build();
    // J = 13 puts the BIN header at 20 + 13 = 33, with its type at 37. A reader rounding J up to
    // 16 would look at 36 instead.
    ASSERT_EQ(ReadLittleEndian32(Bytes, 12), 13u);
    ASSERT_EQ(ReadLittleEndian32(Bytes, 33), 3u) << "the BIN chunk header sits at offset 33";
    ASSERT_EQ(ReadLittleEndian32(Bytes, 37), BinChunkTypeValue);

    FGlbContents Contents;
    ASSERT_TRUE(ReadGlb(Bytes, Contents));
    EXPECT_EQ(Contents.Bin, (std::vector<uint8_t>{0xAA, 0xBB, 0xCC}));
}

// Exactly one terminal zero byte is dropped. Two zeros, a zero inside the text, or a zero followed
// by more text all fail to parse.
TEST(ReadGlb, DropsOnlyOneFinalZeroByte) {
    FGlbContents Contents;
    EXPECT_TRUE(ReadGlb(WithJson("{}\0"s).Build(), Contents));
    EXPECT_FALSE(ReadGlb(WithJson("{}\0\0"s).Build(), Contents));
    EXPECT_FALSE(ReadGlb(WithJson("{\0}"s).Build(), Contents));
    EXPECT_FALSE(ReadGlb(WithJson("{}\0junk"s).Build(), Contents));
}

struct FExtrasReadCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    std::string Expected;
};

std::vector<FExtrasReadCase> ExtrasReadCases() {
    // Magic 0 makes the container unreadable, so the JSON's extras must not be returned.
    FHalvernGlbBuilder BrokenMagic = WithJson(R"({"nodes":[{"extras":{"halvern":{"a":1}}}]})");
    BrokenMagic.Magic = 0;
    // The cases pin the rules: only the "nodes" array is searched, and the first node whose extras
    // hold an object under "halvern" wins. The found object is written compactly in its own member
    // order, and "" means none was found.
    return {
        {"the first of two nodes wins",
         WithJson(R"({"nodes":[{"name":"a"},{"extras":{"halvern":{"who":"first"}}},)"
                  R"({"extras":{"halvern":{"who":"second"}}}]})")
             .Build(),
         R"({"who":"first"})"},
        {"written back compactly, members in their order",
         WithJson("{\"nodes\":[{\"extras\":{\"other\":1,\"halvern\":{ \"z\" : 1,\n \"a\" : [ true, null ],"
                  " \"m\" : { \"s\" : \"x y\" } }}}]}")
             .Build(),
         R"({"z":1,"a":[true,null],"m":{"s":"x y"}})"},
        {"an empty object counts", WithJson(R"({"nodes":[{"extras":{"halvern":{}}}]})").Build(), "{}"},
        {"a halvern member that is not an object is passed over",
         WithJson(R"({"nodes":[{"extras":{"halvern":"text"}},{"extras":{"halvern":[1]}},)"
                  R"({"extras":{"halvern":{"ok":true}}}]})")
             .Build(),
         R"({"ok":true})"},
        {"extras that are not an object are passed over",
         WithJson(R"({"nodes":[{"extras":["halvern"]},{"extras":{"halvern":{"ok":1}}}]})").Build(), R"({"ok":1})"},
        {"nodes that are not objects are passed over",
         WithJson(R"({"nodes":[7,null,"x",{"extras":{"halvern":{"ok":2}}}]})").Build(), R"({"ok":2})"},
        {"only nodes are looked at",
         WithJson(R"({"extras":{"halvern":{"root":1}},"scenes":[{"extras":{"halvern":{"scene":1}}}],)"
                  R"("meshes":[{"extras":{"halvern":{"mesh":1}}}],"nodes":[{"name":"plain"}]})")
             .Build(),
         ""},
        {"no nodes", WithJson(R"({"asset":{"version":"2.0"}})").Build(), ""},
        {"nodes not an array", WithJson(R"({"nodes":{"extras":{"halvern":{"a":1}}}})").Build(), ""},
        {"a container that cannot be read", BrokenMagic.Build(), ""},
    };
}

TEST(ReadCharacterExtras, ReturnsTheFirstNodeObjectAsCompactText) {
    for (const FExtrasReadCase& Case : ExtrasReadCases()) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(ReadCharacterExtras(Case.Bytes), Case.Expected);
    }
}

TEST(ReadCharacterExtras, WritesNumbersWithSeventeenSignificantDigits) {
    const std::vector<uint8_t> Bytes =
        WithJson(R"({"nodes":[{"extras":{"halvern":{"height":1.1,"count":3,"half":0.5}}}]})").Build();
    // Doubles are printed to 17 significant digits, so 1.1 becomes 1.1000000000000001. The exact
    // 0.5 stays short and the integer 3 keeps no decimal point.
    EXPECT_EQ(ReadCharacterExtras(Bytes), R"({"height":1.1000000000000001,"count":3,"half":0.5})");
}

// The node extras an importer hands over give what the file's read gives.
TEST(FindCharacterExtras, GivesWhatReadingTheFileGives) {
    for (const FExtrasReadCase& Case : ExtrasReadCases()) {
        SCOPED_TRACE(Case.Name);
        FGlbContents Contents;
        std::vector<host::Json> NodeExtras;
        // Collects the extras an importer would pass: only object nodes that have "extras", in
        // node order. An unreadable container gives an empty list, whose expected answer is "".
        if (ReadGlb(Case.Bytes, Contents) && Contents.Json->contains("nodes") && (*Contents.Json)["nodes"].is_array()) {
            for (const host::Json& Node : (*Contents.Json)["nodes"]) {
                if (Node.is_object() && Node.contains("extras")) NodeExtras.push_back(Node["extras"]);
            }
        }
        EXPECT_EQ(FindCharacterExtras(NodeExtras), Case.Expected);
    }
}

struct FDeclaredLengthCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    // nullopt marks a file whose header or first chunk header cannot be accepted.
    std::optional<uint32_t> Expected;
};

TEST(DeclaredJsonChunkLength, ReadsTheFirstChunkHeaderOnly) {
    // The length is returned as declared even when it is far larger than the file, since only the
    // header is read.
    FHalvernGlbBuilder Largest = WithJson("{}");
    Largest.DeclaredJsonLength = 0xFFFFFFFF;
    FHalvernGlbBuilder OverLimit = WithJson("");
    OverLimit.DeclaredJsonLength = 67108865;
    FHalvernGlbBuilder NotJson = WithJson("{}");
    NotJson.JsonType = BinChunkTypeValue;
    FHalvernGlbBuilder WrongMagic = WithJson("{}");
    WrongMagic.Magic = 0x46546C68;
    // Dropping one byte from the 20-byte header-only build cuts the first chunk header short.
    std::vector<uint8_t> Nineteen = OverLimit.Build();
    Nineteen.pop_back();
    const FDeclaredLengthCase Cases[] = {
        {"a well-formed file", WithJson("{}").Build(), 2u},
        {"the largest length in a small file", Largest.Build(), 0xFFFFFFFFu},
        {"a header and nothing after it", OverLimit.Build(), 67108865u},
        {"19 bytes", Nineteen, std::nullopt},
        {"a first chunk that is not JSON", NotJson.Build(), std::nullopt},
        {"no glb magic", WrongMagic.Build(), std::nullopt},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(DeclaredJsonChunkLength(Case.Bytes), Case.Expected);
    }
}

}  // namespace
