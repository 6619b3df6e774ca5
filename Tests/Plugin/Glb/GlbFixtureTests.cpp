// The reader and writer on files the web app's exporter made (three.js's
// GLTFExporter, see Tests/Tools/make-fixtures.mjs), and the rewritten
// character checked by the glTF validator.
#include "GlbTestSupport.h"

#include "Host/Core/Files.h"
#include "Host/Json/Json.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

// The object make-fixtures.mjs puts on the character's root joint.
constexpr const char* FixtureCharacterExtras =
    R"({"schema":1,"characterId":"c-7f3a91","name":"Wren","bodyType":"slim","height":1.72,)"
    R"("palette":{"skin":"#c68642","hair":"#2b1d0e","eyes":"#3a6b35"},"outfit":["tunic","boots"]})";

constexpr const char* NewExtras = R"({"schema":2,"name":"Wren","outfit":["cloak"],"scale":0.95})";

const fs::path GlbDataDir = fs::path(HALVERN_TEST_DATA_DIR) / "Glb";
const fs::path ToolsDir = fs::path(HALVERN_TEST_DATA_DIR).parent_path() / "Tools";

std::vector<uint8_t> ReadFixture(const char* Name) {
    std::vector<uint8_t> Bytes;
    EXPECT_TRUE(host::read_file(GlbDataDir / Name, Bytes)) << "missing fixture " << Name;
    return Bytes;
}

TEST(GlbFixtures, CharacterCarriesItsExtrasOnTheRootJoint) {
    const std::vector<uint8_t> Bytes = ReadFixture("character.glb");
    FGlbContents Contents;
    ASSERT_TRUE(ReadGlb(Bytes, Contents));
    // The JSON chunk's declared length sits right after the 12-byte file header, at offset 12, and
    // every later offset below is built from it.
    const uint32_t JsonLength = ReadLittleEndian32(Bytes, 12);
    // The BIN chunk header follows the 12-byte file header, the 8-byte JSON chunk header and J
    // bytes of JSON text, so its length field is at 20 + J.
    EXPECT_EQ(Contents.Bin.size(), ReadLittleEndian32(Bytes, 20 + JsonLength));
    // Two chunk headers plus the file header make 28 bytes, so, say, J = 1000 and B = 500 give
    // 1528. Equality shows the exporter wrote exactly JSON then BIN with nothing after.
    EXPECT_EQ(Contents.Bin.size() + 28 + JsonLength, Bytes.size());

    const std::string Extras = ReadCharacterExtras(Bytes);
    // Comparing parsed values checks the content; the string comparison below also pins the exact
    // compact text the reader returns.
    EXPECT_EQ(host::Json::parse(Extras), host::Json::parse(FixtureCharacterExtras));
    EXPECT_EQ(Extras, host::write_json_condensed(host::Json::parse(FixtureCharacterExtras)));

    // The root joint must be the node named "root", the same node the extras were read from.
    const host::Json* Root = FindSkeletonRootNode(*Contents.Json);
    ASSERT_NE(Root, nullptr);
    EXPECT_EQ(Root->value("name", ""), "root");
}

TEST(GlbFixtures, AnimationAndGearHaveNoExtrasAndNoSkin) {
    // Neither file has a skin, so there is no root joint to carry extras.
    for (const char* Name : {"animation.glb", "gear.glb"}) {
        SCOPED_TRACE(Name);
        const std::vector<uint8_t> Bytes = ReadFixture(Name);
        FGlbContents Contents;
        ASSERT_TRUE(ReadGlb(Bytes, Contents));
        EXPECT_FALSE(Contents.Bin.empty());
        EXPECT_EQ(ReadCharacterExtras(Bytes), "");
        EXPECT_EQ(FindSkeletonRootNode(*Contents.Json), nullptr);

        std::vector<uint8_t> Rewritten = Bytes;
        // With no root joint the write must refuse, and the bytes must stay exactly as they were.
        EXPECT_FALSE(WriteCharacterExtras(Rewritten, NewExtras));
        EXPECT_EQ(Rewritten, Bytes);
    }
}

TEST(GlbFixtures, RewrittenCharacterChangesOnlyTheExtras) {
    const std::vector<uint8_t> Original = ReadFixture("character.glb");
    FGlbContents Before;
    ASSERT_TRUE(ReadGlb(Original, Before));

    std::vector<uint8_t> Bytes = Original;
    ASSERT_TRUE(WriteCharacterExtras(Bytes, NewExtras));
    // The BIN bytes read before the rewrite go to the helper, so the binary payload is checked
    // against the original.
    ExpectWrittenContainer(Bytes, Before.Bin);

    FGlbContents After;
    ASSERT_TRUE(ReadGlb(Bytes, After));
    // Applying the same one change to the original JSON builds the expected document.
    // Whole-document equality then shows the rewrite touched nothing else and put the object under
    // "halvern" in the root joint's extras.
    host::Json Expected = *Before.Json;
    host::Json* RootJoint = FindSkeletonRootNode(Expected);
    ASSERT_NE(RootJoint, nullptr);
    (*RootJoint)["extras"]["halvern"] = host::Json::parse(NewExtras);
    EXPECT_EQ(*After.Json, Expected);
    EXPECT_EQ(host::Json::parse(ReadCharacterExtras(Bytes)), host::Json::parse(NewExtras));
}

// Runs a shell command; its exit status and what it printed.
struct FCommandResult {
    // Stays -1 when the pipe cannot be opened or the command did not exit normally.
    int ExitStatus = -1;
    std::string Output;
};

FCommandResult RunCommand(const std::string& Command) {
    FCommandResult Result;
    // Redirecting stderr into stdout puts the validator's messages in Output whichever stream it
    // uses.
    FILE* Pipe = popen((Command + " 2>&1").c_str(), "r");
    // A failed popen leaves ExitStatus at -1 and Output empty, which the callers' exit-status
    // checks report as a failure.
    if (!Pipe) {
        return Result;
    }
    char Buffer[4096];
    // Reads until fread returns 0, at end of output or on a read error.
    while (const size_t Count = fread(Buffer, 1, sizeof Buffer, Pipe)) {
        Result.Output.append(Buffer, Count);
    }
    const int Status = pclose(Pipe);
    // A command killed by a signal gets -1 rather than a status that could look like success.
    Result.ExitStatus = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    return Result;
}

// Wraps the text in single quotes and turns each embedded quote into '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s' and the shell passes it as one word.
std::string ShellQuoted(const std::string& Text) {
    std::string Quoted = "'";
    for (const char Character : Text) {
        Quoted += Character == '\'' ? std::string("'\\''") : std::string(1, Character);
    }
    return Quoted + "'";
}

// A folder of its own under the test temp dir, deleted with everything in it.
struct FScopedTempDir {
    // The process id and the test name keep parallel runs and different tests from sharing a
    // folder.
    fs::path Path = fs::path(testing::TempDir()) / ("halvern-glb-" + std::to_string(getpid()) + "-" +
                                                    testing::UnitTest::GetInstance()->current_test_info()->name());

    FScopedTempDir() { host::make_directories(Path); }
    // Removal runs in the destructor, so the folder goes away even when an ASSERT leaves the test
    // early.
    ~FScopedTempDir() { host::delete_directory_tree(Path); }
};

// Why the glTF validator cannot run on this machine; empty when it can.
std::string ValidatorUnavailableReason() {
    // command -v exits non-zero when no node is on the PATH.
    if (std::system("command -v node >/dev/null 2>&1") != 0) {
        return "node is not installed; the glTF validator runs under Node "
               "(install nodejs, then run: npm ci --prefix Tests/Tools)";
    }
    if (!fs::exists(ToolsDir / "node_modules" / "gltf-validator")) {
        return "Tests/Tools/node_modules is missing; run: npm ci --prefix Tests/Tools";
    }
    return {};
}

TEST(GlbFixtures, FixturesAndTheRewrittenCharacterPassTheGltfValidator) {
    // A missing tool skips the test with the setup hint instead of failing it.
    if (const std::string Reason = ValidatorUnavailableReason(); !Reason.empty()) {
        GTEST_SKIP() << Reason;
    }

    FScopedTempDir TempDir;
    std::vector<uint8_t> Character = ReadFixture("character.glb");
    ASSERT_TRUE(WriteCharacterExtras(Character, NewExtras));
    const fs::path Rewritten = TempDir.Path / "character-rewritten.glb";
    // The validator reads from disk, so the rewritten bytes go to a file in the temp folder.
    ASSERT_TRUE(host::write_file_atomic(Rewritten, Character));

    const std::string Validator = ShellQuoted((ToolsDir / "validate-glb.mjs").string());
    for (const fs::path& File :
         {GlbDataDir / "character.glb", GlbDataDir / "animation.glb", GlbDataDir / "gear.glb", Rewritten}) {
        SCOPED_TRACE(File.string());
        // Both paths are quoted because the data directory or temp folder may contain spaces or
        // quotes.
        const FCommandResult Result = RunCommand("node " + Validator + " " + ShellQuoted(File.string()));
        EXPECT_EQ(Result.ExitStatus, 0) << Result.Output;
        // Both a zero exit status and a report of " 0 errors" are required for each file.
        EXPECT_NE(Result.Output.find(" 0 errors"), std::string::npos) << Result.Output;
    }
}

TEST(GlbFixtures, TheValidatorRejectsABrokenContainer) {
    if (const std::string Reason = ValidatorUnavailableReason(); !Reason.empty()) {
        GTEST_SKIP() << Reason;
    }

    // A wrong total length makes a file the validator must refuse, so a pass
    // above means something.
    FScopedTempDir TempDir;
    std::vector<uint8_t> Character = ReadFixture("character.glb");
    ASSERT_TRUE(WriteCharacterExtras(Character, NewExtras));
    // Byte 8 is the low byte of the little-endian total-length field in the header. Flipping bit 2
    // moves the declared length by 4, so it no longer matches the file size.
    Character[8] ^= 4;
    const fs::path Broken = TempDir.Path / "broken.glb";
    ASSERT_TRUE(host::write_file_atomic(Broken, Character));

    const FCommandResult Result = RunCommand("node " + ShellQuoted((ToolsDir / "validate-glb.mjs").string()) + " " +
                                             ShellQuoted(Broken.string()));
    // The validator must exit with status 1 and name the length mismatch.
    EXPECT_EQ(Result.ExitStatus, 1) << Result.Output;
    EXPECT_NE(Result.Output.find("GLB_LENGTH_MISMATCH"), std::string::npos) << Result.Output;
}

}  // namespace
