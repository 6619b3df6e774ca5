// WriteCharacterExtras on hand-made containers: the rewritten JSON, the
// container around it, and the refusals that leave the bytes alone.
#include "GlbTestSupport.h"

#include "Host/Json/Json.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {
// mesh (0) > pelvis (1) > spine (2); joints [1, 2], so pelvis is the root.
constexpr const char* CharacterJson =
    R"({"asset":{"version":"2.0"},"nodes":[{"name":"mesh","mesh":0,"skin":0,"children":[1]},)"
    R"({"name":"pelvis","children":[2]},{"name":"spine","translation":[0,0.35,0]}],)"
    R"("meshes":[{"primitives":[]}],"skins":[{"joints":[1,2]}]})";

// The five bytes every built container carries as its BIN chunk; tests compare the written BIN
// chunk against them, so any change to binary data during a rewrite shows up as a mismatch.
const std::vector<uint8_t> CharacterBin = {10, 20, 30, 40, 50};

// Returns a builder with the given JSON text and CharacterBin. Callers change its fields, such as
// Version, the declared lengths, Bin or Trailing, before calling Build to make odd or malformed
// containers.
FHalvernGlbBuilder CharacterGlb(const char* Json = CharacterJson) {
    FHalvernGlbBuilder Glb;
    Glb.Json = Json;
    Glb.Bin = CharacterBin;
    return Glb;
}

// Parses the JSON chunk, padding included, into a value, so checks compare structure and not the
// exact spelling of the text.
host::Json WrittenJson(const std::vector<uint8_t>& Glb) { return host::Json::parse(JsonChunkText(Glb)); }

TEST(WriteCharacterExtras, PutsTheExtrasOnTheRootJointAndRewritesTheContainer) {
    std::vector<uint8_t> Bytes = CharacterGlb().Build();
    ASSERT_TRUE(WriteCharacterExtras(Bytes, R"({ "name" : "Wren", "height" : 1.1 })"));

    ExpectWrittenContainer(Bytes, CharacterBin);
    host::Json Expected = host::Json::parse(CharacterJson);
    // Node 1 (pelvis) is the root joint: the skin's joints are [1, 2], and spine (2) is a child of
    // pelvis, so only pelvis has no parent among the joints.
    Expected["nodes"][1]["extras"] = host::Json::parse(R"({"halvern":{"name":"Wren","height":1.1}})");
    const std::string Text = JsonChunkText(Bytes);
    // The exact text, without padding, keeps the input's key order and puts extras after the
    // node's existing members. Numbers are written again at round-trip precision, even in
    // untouched nodes: 1.1 becomes 1.1000000000000001, and spine's 0.35 becomes
    // 0.34999999999999998.
    EXPECT_EQ(Text.substr(0, Text.find_last_not_of(' ') + 1),
              R"({"asset":{"version":"2.0"},"nodes":[{"name":"mesh","mesh":0,"skin":0,"children":[1]},)"
              R"({"name":"pelvis","children":[2],"extras":{"halvern":{"name":"Wren","height":1.1000000000000001}}},)"
              R"({"name":"spine","translation":[0,0.34999999999999998,0]}],)"
              R"("meshes":[{"primitives":[]}],"skins":[{"joints":[1,2]}]})");
    // Those longer digits parse back to the same doubles, so the whole value still equals the
    // input plus the new extras.
    EXPECT_EQ(WrittenJson(Bytes), Expected);
    EXPECT_EQ(ReadCharacterExtras(Bytes), R"({"name":"Wren","height":1.1000000000000001})");
}

TEST(WriteCharacterExtras, KeepsOtherExtrasMembersAndReplacesHalvern) {
    std::vector<uint8_t> Bytes =
        CharacterGlb(R"({"nodes":[{"name":"root","extras":{"keep":[1,2],"halvern":{"old":true},"after":"x"},)"
                     R"("children":[1]},{}],"skins":[{"joints":[0,1]}]})")
            .Build();
    ASSERT_TRUE(WriteCharacterExtras(Bytes, R"({"new":1})"));

    // The halvern member is replaced where it stood, between keep and after. Node 0 is the root
    // here because the joints are [0, 1] and node 1 is its child.
    EXPECT_EQ(WrittenJson(Bytes)["nodes"][0].dump(),
              R"({"name":"root","extras":{"keep":[1,2],"halvern":{"new":1},"after":"x"},"children":[1]})");
}

TEST(WriteCharacterExtras, ReplacesExtrasThatAreNotAnObject) {
    std::vector<uint8_t> Bytes =
        CharacterGlb(R"({"nodes":[{"name":"root","extras":"a note"}],"skins":[{"joints":[0]}]})").Build();
    ASSERT_TRUE(WriteCharacterExtras(Bytes, R"({"new":1})"));

    // Extras that are not an object, here a string, are dropped whole; the new extras object holds
    // only halvern.
    EXPECT_EQ(WrittenJson(Bytes)["nodes"][0].dump(), R"({"name":"root","extras":{"halvern":{"new":1}}})");
}

TEST(WriteCharacterExtras, WritesTheSameFileWhenAppliedTwice) {
    std::vector<uint8_t> Bytes = CharacterGlb().Build();
    ASSERT_TRUE(WriteCharacterExtras(Bytes, R"({"a":{"b":[1,2,{"c":null}]}})"));
    const std::vector<uint8_t> Once = Bytes;
    ASSERT_TRUE(WriteCharacterExtras(Bytes, R"({"a":{"b":[1,2,{"c":null}]}})"));
    // A second write over already-written bytes gives an identical file, so padding and BIN from
    // the first write are read back and rewritten without growing.
    EXPECT_EQ(Bytes, Once);
}

// Node names of every length mod 4 give every amount of padding.
TEST(WriteCharacterExtras, PadsTheJsonChunkWithSpacesToAMultipleOfFour) {
    std::set<size_t> PaddingSeen;
    // Each name is one byte longer than the last, so the written JSON lengths cover all four
    // remainders mod 4, and each of the paddings 0 to 3 must appear once.
    for (const std::string Name : {"a", "ab", "abc", "abcd"}) {
        SCOPED_TRACE(Name);
        const std::string Json = R"({"nodes":[{"name":")" + Name + R"("}],"skins":[{"joints":[0]}]})";
        std::vector<uint8_t> Bytes = CharacterGlb(Json.c_str()).Build();
        ASSERT_TRUE(WriteCharacterExtras(Bytes, "{}"));

        ExpectWrittenContainer(Bytes, CharacterBin);
        const std::string Text = JsonChunkText(Bytes);
        // Padding is the run of trailing spaces: the text size minus the index just past the last
        // non-space byte, the closing '}'.
        PaddingSeen.insert(Text.size() - (Text.find_last_not_of(' ') + 1));
    }
    EXPECT_EQ(PaddingSeen, (std::set<size_t>{0, 1, 2, 3}));
}

// The JSON text followed by as many spaces as make its length Remainder mod 4.
std::string WithLengthModFour(std::string Json, size_t Remainder) {
    // Appends spaces until the length mod 4 equals Remainder; a Remainder of 4 or more would never
    // end the loop. For example, a length of 201 with Remainder 2 gets one space.
    while (Json.size() % 4 != Remainder) {
        Json += ' ';
    }
    return Json;
}

// A container that WriteCharacterExtras must accept, and the BIN chunk the output must carry. An
// empty ExpectedBin means the output has no BIN chunk.
struct FContainerCase {
    const char* Name;
    FHalvernGlbBuilder Glb;
    std::vector<uint8_t> ExpectedBin;
};

std::vector<FContainerCase> ContainerCases() {
    std::vector<FContainerCase> Cases;
    FHalvernGlbBuilder Glb = CharacterGlb();
    // A wrong version and a total length of 3 are not refused; the output still carries version 2
    // and the true length.
    Glb.Version = 1;
    Glb.TotalLength = 3;
    Cases.push_back({"version 1 and a wrong total length", Glb, CharacterBin});

    Glb = CharacterGlb();
    // The declared BIN length runs one byte past the data. The write goes ahead and leaves BIN out
    // instead of refusing.
    Glb.DeclaredBinLength = uint32_t(CharacterBin.size() + 1);
    Cases.push_back({"BIN length past the end: written without BIN", Glb, {}});

    Glb = CharacterGlb();
    Glb.DeclaredBinLength = 0xFFFFFFFF;
    Cases.push_back({"BIN length 2^32 - 1: written without BIN", Glb, {}});

    Glb = CharacterGlb();
    Glb.Bin.reset();
    Cases.push_back({"no BIN chunk", Glb, {}});

    Glb = CharacterGlb();
    Glb.Bin = std::vector<uint8_t>{};
    Cases.push_back({"empty BIN chunk: left out", Glb, {}});

    Glb = CharacterGlb();
    // Padding to 2 mod 4 plus one zero byte gives a JSON chunk of length 3 mod 4 that ends in
    // zero. ExpectWrittenContainer requires the output text to end with '}' and spaces, so the
    // zero byte must not be carried over.
    Glb.Json = WithLengthModFour(CharacterJson, 2) + '\0';
    Cases.push_back({"J = 3 mod 4, the last JSON byte zero", Glb, CharacterBin});

    Glb = CharacterGlb();
    Glb.Json = WithLengthModFour(CharacterJson, 1);
    Cases.push_back({"J = 1 mod 4", Glb, CharacterBin});

    Glb = CharacterGlb();
    // A whole chunk laid out the glb way: a length of 4, a four-byte type, then four data bytes.
    // The split in ExpectWrittenContainer must add up to the file, so the output cannot still hold
    // this chunk.
    Glb.Trailing = {4, 0, 0, 0, 'X', 'T', 'R', 'A', 1, 2, 3, 4};
    Cases.push_back({"a chunk after BIN: dropped", Glb, CharacterBin});
    return Cases;
}

TEST(WriteCharacterExtras, WritesBinAsReadWithVersionTwoAndTheTrueLength) {
    for (const FContainerCase& Case : ContainerCases()) {
        SCOPED_TRACE(Case.Name);
        std::vector<uint8_t> Bytes = Case.Glb.Build();
        ASSERT_TRUE(WriteCharacterExtras(Bytes, R"({"v":1})"));
        ExpectWrittenContainer(Bytes, Case.ExpectedBin);
        // Each accepted quirk still leaves the extras readable.
        EXPECT_EQ(ReadCharacterExtras(Bytes), R"({"v":1})");
    }
}

struct FRefusalCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    std::string ExtrasText;
};

std::vector<FRefusalCase> RefusalCases() {
    // Built once and shared by the extras-text cases, so in those cases only the extras text
    // differs.
    const std::vector<uint8_t> Character = CharacterGlb().Build();
    FHalvernGlbBuilder WrongMagic = CharacterGlb();
    WrongMagic.Magic = 0x46546C47;
    FHalvernGlbBuilder HugeJsonLength = CharacterGlb();
    HugeJsonLength.DeclaredJsonLength = 0xFFFFFFFF;
    // In "no root joint" the nodes 0 and 1 are each other's child, so every joint has a parent and
    // none can be the root.
    return {
        {"empty extras text", Character, ""},
        {"extras text is an array", Character, R"([{"a":1}])"},
        {"extras text is a string", Character, R"("{}")"},
        {"extras text is a number", Character, "42"},
        {"extras text is null", Character, "null"},
        {"extras text cut off", Character, R"({"a":)"},
        {"extras text with trailing garbage", Character, R"({"a":1} x)"},
        {"container with a wrong magic", WrongMagic.Build(), R"({"a":1})"},
        {"container with J = 2^32 - 1", HugeJsonLength.Build(), R"({"a":1})"},
        {"container too short", {'g', 'l', 'T', 'F'}, R"({"a":1})"},
        {"no skins", CharacterGlb(R"({"nodes":[{"name":"root"}]})").Build(), R"({"a":1})"},
        {"no root joint",
         CharacterGlb(R"({"nodes":[{"children":[1]},{"children":[0]}],"skins":[{"joints":[0,1]}]})").Build(),
         R"({"a":1})"},
    };
}

TEST(WriteCharacterExtras, RefusesAndLeavesTheBytesExactlyAsTheyWere) {
    for (const FRefusalCase& Case : RefusalCases()) {
        SCOPED_TRACE(Case.Name);
        std::vector<uint8_t> Bytes = Case.Bytes;
        EXPECT_FALSE(WriteCharacterExtras(Bytes, Case.ExtrasText));
        // Comparing with the untouched copy in Case.Bytes catches any partial write left behind by
        // a refusal.
        EXPECT_EQ(Bytes, Case.Bytes);
    }
}

}  // namespace
