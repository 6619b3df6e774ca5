// "/import": the checks on a request, and real imports of glb files made by an
// independent exporter, answered when the importer has finished.
#include "Support/BridgeReplies.h"
#include "Support/GlbChunks.h"
#include "Support/TestEditor.h"

#include "HalvernBridgeImport.h"
#include "HalvernGlb.h"

#include "Host/Assets/AssetTools.h"
#include "Host/Core/Files.h"
#include "Host/Core/Log.h"
#include "Host/Interchange/InterchangeManager.h"
#include "Host/Ui/Notifications.h"
#include "Host/World/World.h"

#include <gtest/gtest.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace test;
using host::assets::AnimSequence;
using host::assets::SkeletalMesh;

// Reads a file from the test data's Glb folder. A failed read is reported but does not stop the
// test, which carries on with whatever Bytes holds.
std::string Fixture(const char* Name) {
    std::string Bytes;
    EXPECT_TRUE(host::read_text_file(std::filesystem::path(HALVERN_TEST_DATA_DIR) / "Glb" / Name, Bytes)) << Name;
    return Bytes;
}

// The character fixture without its animation: a glb that imports as a mesh.
std::string CharacterWithoutAnimation() {
    const std::string Character = Fixture("character.glb");
    FGlbContents Contents;
    EXPECT_TRUE(
        ReadGlb(std::span(reinterpret_cast<const std::uint8_t*>(Character.data()), Character.size()), Contents));
    // Dropping the animations member leaves the skin and the meshes, so the route imports the file
    // as a character mesh and not as an animation.
    Contents.Json->erase("animations");
    FHalvernGlbBuilder Builder;
    Builder.Json = host::write_json_condensed(*Contents.Json);
    while (Builder.Json.size() % 4 != 0) Builder.Json += ' ';
    Builder.Bin = std::vector<std::uint8_t>(Contents.Bin.begin(), Contents.Bin.end());
    const auto Bytes = Builder.Build();
    return {Bytes.begin(), Bytes.end()};
}

// The start of every 500 reply for an import that made no assets; tests append " First problem: "
// and the importer's first logged error.
const std::string kImportedNothing = "Interchange imported nothing. Check the Output Log (LogInterchangeEngine).";

// The text of the first error line the importer logged.
std::string FirstInterchangeError(const host::LogCapture& Log) {
    // Only Error lines from LogInterchangeEngine count; warnings and other categories are skipped.
    // If there are none, the test fails and an empty string is returned.
    for (const auto& Line : Log.lines()) {
        if (Line.category == "LogInterchangeEngine" && Line.verbosity == host::Verbosity::Error) return Line.text;
    }
    ADD_FAILURE() << "the importer logged no error";
    return {};
}

std::string AsText(const std::vector<std::uint8_t>& Bytes) { return {Bytes.begin(), Bytes.end()}; }

// A reply that does not parse fails the test but gives back an empty value, so later indexing
// still runs.
host::Json ParseBody(const HttpReply& Reply) {
    auto Json = host::parse_json(Reply.body);
    EXPECT_TRUE(Json) << Reply.body;
    return Json ? *Json : host::Json();
}

class ImportRouteTest : public ::testing::Test {
protected:
    // Declared before Editor, so the directory exists when the editor is built on it and outlives
    // the editor when the test ends.
    TempDir Project;
    TestEditor Editor{Project.path()};

    // Imports of large bodies take a while in the sanitizer build.
    std::optional<HttpReply> Import(const std::string& Query, const std::string& Body) {
        // "?" is added only for a non-empty query. The 180-second wait lets large bodies finish.
        return Editor.call("POST", "/import" + (Query.empty() ? "" : "?" + Query), Body, kAllowedOrigin, 180.0);
    }

    void ExpectError(const std::optional<HttpReply>& Reply, int Status, const std::string& Message) {
        // An ASSERT here returns only from this helper, so the calling test goes on after a
        // missing reply.
        ASSERT_TRUE(Reply);
        EXPECT_EQ(Reply->status, Status) << Reply->body;
        EXPECT_EQ(Reply->body, error_body(Message));
    }
};

TEST(ImportNameTest, NamesAreSanitisedTrimmedAndCut) {
    const std::pair<std::string, std::string> Cases[] = {
        {"  My Hero!  ", "My_Hero_"},
        {"***", "___"},
        {"", "HalvernAnim"},
        {"   ", "HalvernAnim"},
        {"walk-cycle_02", "walk-cycle_02"},
        {"../../etc/passwd", "______etc_passwd"},
        {"caf\xC3\xA9", "caf_"},
        {std::string(100, 'a'), std::string(80, 'a')},
        {"\xFF\xFE", "__"},
    };
    // Each byte outside the allowed set becomes one underscore, except that the two-byte é becomes
    // a single one while lone bytes FF FE become two. Spaces are trimmed first: "  My Hero!  "
    // gives "My_Hero_". The six bytes of "../../" become six underscores. Empty or all-space names
    // fall back to HalvernAnim, and 100 characters are cut to 80.
    for (const auto& [Input, Expected] : Cases) EXPECT_EQ(SanitizeImportName(Input), Expected) << Input;
}

TEST_F(ImportRouteTest, BodyChecksComeFirst) {
    // Eleven bytes, one short of the twelve the checks need.
    ExpectError(Import("", "glTFabcdefg"), 400, "The request body is not a .glb file.");
    // The magic is compared with case, so GLTF is refused.
    ExpectError(Import("", "GLTFabcdefgh"), 400, "The request body is not a .glb file.");
    ExpectError(Import("", ""), 400, "The request body is not a .glb file.");
    // Twelve bytes with the magic pass the checks; the importer finds nothing in them.
    host::LogCapture Log;
    // Twelve bytes starting with glTF pass the route's checks, and the import then fails inside
    // the importer.
    ExpectError(Import("", "glTFabcdefgh"), 500,
                kImportedNothing +
                    " First problem: HalvernAnim.glb: The file cannot be imported: the file is too short for binary "
                    "glTF (12 bytes)");
    EXPECT_FALSE(Log.texts("LogInterchangeEngine").empty());
    // The body was written under the default name before the importer refused it, while the import
    // count stays 0.
    EXPECT_TRUE(std::filesystem::exists(ImportTempDir() / "HalvernAnim.glb"));
    EXPECT_EQ(Editor.server().GetImportCount(), 0);
}

TEST_F(ImportRouteTest, BodiesUpTo256MiBPassTheSizeCheck) {
    std::string Body(268435456, '\0');
    Body.replace(0, 4, "glTF");
    // 268435456 bytes is exactly 256 MiB and passes the size check. The version the importer reads
    // is 0 because bytes 4 to 7 are zero.
    ExpectError(Import("name=Big", Body), 500,
                kImportedNothing +
                    " First problem: Big.glb: The file cannot be imported: the file is binary glTF version 0, not 2");
    Body.push_back('\0');
    ExpectError(Import("name=Bigger", Body), 413, "The .glb is too large.");
    // A body one byte over the limit is refused before anything is written to the import folder.
    EXPECT_FALSE(std::filesystem::exists(ImportTempDir() / "Bigger.glb"));
}

TEST_F(ImportRouteTest, SkeletonMustBeASkeletonForAnimationsAndGear) {
    // With an empty target skeleton and no skeleton parameter, an animation has nothing to go
    // onto.
    GetMutableDefault<UHalvernBridgeSettings>()->TargetSkeleton.path.clear();
    const std::string Animation = Fixture("animation.glb");
    ExpectError(Import("", Animation), 404,
                "Target skeleton not found: . Set it in Editor Preferences > Plugins > Halvern Bridge.");
    ExpectError(Import("gear=1&mesh=0&skeleton=/Game/Nowhere/SK.SK", Fixture("gear.glb")), 404,
                "Gear needs its character's Skeleton, and /Game/Nowhere/SK.SK is not in the project.");
    // A Skeletal Mesh is not a Skeleton.
    ASSERT_TRUE(Import("mesh=1&name=Body", CharacterWithoutAnimation()));
    ExpectError(
        Import("skeleton=/Game/Halvern/Body.Body", Animation), 404,
        "Target skeleton not found: /Game/Halvern/Body.Body. Set it in Editor Preferences > Plugins > Halvern Bridge.");
    // None of the refused animation requests wrote a file, so the skeleton checks come before the
    // body is saved.
    EXPECT_FALSE(std::filesystem::exists(ImportTempDir() / "HalvernAnim.glb"));
}

TEST_F(ImportRouteTest, AnimationWithDefaultsLandsInTheTargetFolderOnTheTargetSkeleton) {
    host::LogCapture Log;
    // With an empty query, the defaults are the name HalvernAnim, the folder /Game/Halvern, the
    // settings' target skeleton and root motion off.
    auto Reply = Import("", Fixture("animation.glb"));
    ASSERT_TRUE(Reply);
    ASSERT_EQ(Reply->status, 200) << Reply->body;
    const host::Json Body = ParseBody(*Reply);
    EXPECT_EQ(Body["asset"], "/Game/Halvern/HalvernAnim.HalvernAnim");
    EXPECT_FALSE(Body.contains("sequencer"));
    const auto Animation =
        host::assets::asset_registry().find_as<AnimSequence>("/Game/Halvern/HalvernAnim.HalvernAnim");
    ASSERT_TRUE(Animation);
    EXPECT_EQ(Animation->skeleton, host::assets::asset_registry().find_as<host::assets::Skeleton>(
                                       "/Game/Characters/Mannequins/Rigs/SK_Mannequin.SK_Mannequin"));
    EXPECT_FALSE(Animation->enable_root_motion);
    EXPECT_TRUE(Log.contains("LogHalvernBridge: Importing " + (ImportTempDir() / "HalvernAnim.glb").string() +
                             " -> /Game/Halvern (animation)"));

    // The route records each finished import with its kind and main asset.
    const auto& Recent = Editor.server().GetRecentImports();
    ASSERT_EQ(Recent.size(), 1u);
    EXPECT_EQ(Recent[0].Kind, "animation");
    EXPECT_EQ(Recent[0].AssetPath, "/Game/Halvern/HalvernAnim.HalvernAnim");
    const auto& World = host::world::world();
    ASSERT_FALSE(World.content_browser.sync_requests.empty());
    EXPECT_EQ(World.content_browser.sync_requests.back(),
              std::vector<std::string>{"/Game/Halvern/HalvernAnim.HalvernAnim"});
    EXPECT_EQ(World.asset_editors.open_asset_paths(),
              std::vector<std::string>{"/Game/Halvern/HalvernAnim.HalvernAnim"});
    // The last notification is the success toast, shown for 4 seconds.
    const auto& Toast = host::ui::notifications().all().back().info;
    EXPECT_EQ(Toast.text.to_string(), "Halvern: imported HalvernAnim");
    EXPECT_EQ(Toast.state, host::ui::CompletionState::Success);
    EXPECT_DOUBLE_EQ(Toast.expire_duration, 4.0);
}

TEST_F(ImportRouteTest, RootMotionFlagFolderRulesAndSettingsFlags) {
    auto* Settings = GetMutableDefault<UHalvernBridgeSettings>();
    Settings->bOpenAfterImport = false;
    Settings->bSyncContentBrowser = false;
    struct Case {
        std::string Query;
        std::string Asset;
        bool bRootMotion;
    };
    // Query keys are matched without case, so ROOTMOTION=1 turns root motion on, but the value
    // "true" does not. A lower-case /game folder is kept as sent, while a path that climbs out of
    // /Game and a folder under /Engine both fall back to /Game/Halvern.
    const Case Cases[] = {
        {"name=A&ROOTMOTION=1", "/Game/Halvern/A.A", true},
        {"name=B&rootMotion=true", "/Game/Halvern/B.B", false},
        {"name=C&folder=/game/chars", "/game/chars/C.C", false},
        {"name=D&folder=/Game/../Engine", "/Game/Halvern/D.D", false},
        {"name=E&folder=/Engine/Props", "/Game/Halvern/E.E", false},
    };
    for (const auto& C : Cases) {
        auto Reply = Import(C.Query, Fixture("animation.glb"));
        ASSERT_TRUE(Reply);
        ASSERT_EQ(Reply->status, 200) << Reply->body;
        EXPECT_EQ(ParseBody(*Reply)["asset"], C.Asset) << C.Query;
        const auto Animation = host::assets::asset_registry().find_as<AnimSequence>(C.Asset);
        ASSERT_TRUE(Animation) << C.Asset;
        EXPECT_EQ(Animation->enable_root_motion, C.bRootMotion) << C.Query;
    }
    // With both settings off, no import syncs the content browser or opens an editor.
    EXPECT_TRUE(host::world::world().content_browser.sync_requests.empty());
    EXPECT_TRUE(host::world::world().asset_editors.open_asset_paths().empty());
}

TEST_F(ImportRouteTest, CharacterWithAnAnimationIsReportedAsTheAnimation) {
    // The full character file holds an animation, so the reply's main asset is an AnimSequence and
    // the kind is animation, even though the mesh Hero.Hero is also among the assets.
    auto Reply = Import("mesh=1&name=Hero&rootMotion=1", Fixture("character.glb"));
    ASSERT_TRUE(Reply);
    ASSERT_EQ(Reply->status, 200) << Reply->body;
    const host::Json Body = ParseBody(*Reply);
    const auto Assets = Body["assets"].get<std::vector<std::string>>();
    EXPECT_NE(std::find(Assets.begin(), Assets.end(), "/Game/Halvern/Hero.Hero"), Assets.end());
    const auto Main = host::assets::asset_registry().find_as<AnimSequence>(Body["asset"].get<std::string>());
    ASSERT_TRUE(Main) << Body["asset"];
    EXPECT_EQ(Editor.server().GetRecentImports().at(0).Kind, "animation");
    for (const auto& Path : Assets) {
        if (const auto Animation = host::assets::asset_registry().find_as<AnimSequence>(Path)) {
            EXPECT_TRUE(Animation->enable_root_motion) << Path;
        }
    }
    // The extras stay with a character only when the character is the main asset.
    const auto* Metadata = host::assets::asset_registry().find_package_metadata("/Game/Halvern/Hero");
    const auto Mesh = host::assets::asset_registry().find_as<SkeletalMesh>("/Game/Halvern/Hero.Hero");
    ASSERT_TRUE(Mesh);
    // The package may have no metadata at all; either way the mesh must not carry
    // HalvernCharacter.
    EXPECT_FALSE(Metadata && Metadata->find_value(*Mesh, "HalvernCharacter"));
}

TEST_F(ImportRouteTest, CharacterKeepsItsExtrasAndHeldComponentsGetTheNewMesh) {
    const std::string Character = CharacterWithoutAnimation();
    ASSERT_TRUE(Import("mesh=1&name=Hero", Character));
    const auto Mesh = host::assets::asset_registry().find_as<SkeletalMesh>("/Game/Halvern/Hero.Hero");
    ASSERT_TRUE(Mesh);

    auto& World = host::world::world();
    std::vector<std::weak_ptr<host::world::SkeletalMeshComponent>> Shown;
    for (const auto Kind :
         {host::world::WorldKind::Editor, host::world::WorldKind::Game, host::world::WorldKind::Preview}) {
        // One component for each world kind: editor (0), game (1) and preview (2).
        auto Actor = World.spawn_actor({.label = "Hero", .world_kind = Kind});
        auto Component = Actor->add_component<host::world::SkeletalMeshComponent>("Body");
        Component->set_skeletal_mesh(Mesh);
        Shown.push_back(Component);
    }
    auto Leader = World.spawn_actor({.label = "Rig"})->add_component<host::world::SkeletalMeshComponent>("Leader");
    // A leader pose on the editor component checks that it survives having its mesh held and given
    // back.
    Shown[0].lock()->leader_pose_component = Leader;
    World.asset_editors.open_editor_for_asset("/Game/Halvern/Hero.Hero");
    // The game actor is destroyed before the re-import, so its component is gone and must not be
    // counted.
    World.destroy_actor(*Shown[1].lock()->owner());  // one actor goes before the re-import

    host::LogCapture Log;
    auto Reply = Import("mesh=1&name=Hero", Character);
    ASSERT_TRUE(Reply);
    ASSERT_EQ(Reply->status, 200) << Reply->body;
    EXPECT_EQ(ParseBody(*Reply)["asset"], "/Game/Halvern/Hero.Hero");
    EXPECT_EQ(Editor.server().GetRecentImports().at(0).Kind, "character");
    const auto Replaced = host::assets::asset_registry().find_as<SkeletalMesh>("/Game/Halvern/Hero.Hero");
    // The registry hands back the same object, so the mesh was replaced in place and not created
    // again.
    EXPECT_EQ(Replaced, Mesh);  // replaced in place
    EXPECT_EQ(Shown[0].lock()->skeletal_mesh(), Mesh);
    EXPECT_EQ(Shown[0].lock()->leader_pose_component.lock(), Leader);
    EXPECT_EQ(Shown[2].lock()->skeletal_mesh(), Mesh);  // previews are left alone throughout
    bool bCountsHeld = false;
    // Looks for the summary line beginning "Imported Hero: ". The count is 1 because only the
    // editor component qualifies: the game actor is gone and previews are left alone.
    for (const auto& Line : Log.texts("LogHalvernBridge")) {
        bCountsHeld |= Line.rfind("Imported Hero: ", 0) == 0 &&
                       Line.find("(1 held components given the new mesh)") != std::string::npos;
    }
    EXPECT_TRUE(bCountsHeld);

    const auto* Metadata = host::assets::asset_registry().find_package_metadata("/Game/Halvern/Hero");
    ASSERT_TRUE(Metadata);
    const auto Extras = Metadata->find_value(*Mesh, "HalvernCharacter");
    ASSERT_TRUE(Extras);
    // The metadata stored on the mesh equals the extras read straight from the body that was sent.
    EXPECT_EQ(*Extras, ReadCharacterExtras(
                           std::span(reinterpret_cast<const std::uint8_t*>(Character.data()), Character.size())));
    EXPECT_FALSE(Extras->empty());
    EXPECT_TRUE(host::assets::asset_registry().is_package_dirty("/Game/Halvern/Hero"));
}

// Every file under the project's Content folder, relative to it.
std::vector<std::string> ContentFiles() {
    // Paths are relative to the content folder, with forward slashes, so they can be compared
    // against "Chars/".
    const auto Content = host::assets::asset_registry().content_dir();
    std::vector<std::string> Files;
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(Content)) {
        if (Entry.is_regular_file()) Files.push_back(std::filesystem::relative(Entry.path(), Content).generic_string());
    }
    return Files;
}

TEST_F(ImportRouteTest, ReimportThroughAnotherSpellingOfTheFolderReplacesTheCharacterAndClosesItsEditors) {
    GetMutableDefault<UHalvernBridgeSettings>()->bOpenAfterImport = false;
    const std::string Character = CharacterWithoutAnimation();
    const char* const Spellings[] = {"/Game/Chars", "/game/Chars", "/Game/Chars/", "/GAME/chars//"};
    for (std::size_t Index = 0; Index < std::size(Spellings); ++Index) {
        SCOPED_TRACE(Spellings[Index]);
        // A new name on each pass, so every spelling re-imports a fresh asset first imported
        // through /Game/Chars.
        const std::string Name = "Hero" + std::to_string(Index);
        const std::string Path = "/Game/Chars/" + Name + "." + Name;
        ASSERT_TRUE(Import("mesh=1&folder=/Game/Chars&name=" + Name, Character));
        const auto Mesh = host::assets::asset_registry().find_as<SkeletalMesh>(Path);
        ASSERT_TRUE(Mesh);
        auto& World = host::world::world();
        auto Component = World.spawn_actor({.label = Name})->add_component<host::world::SkeletalMeshComponent>("Body");
        Component->set_skeletal_mesh(Mesh);
        World.asset_editors.open_editor_for_asset(Path);

        host::LogCapture Log;
        auto Reply = Import("mesh=1&name=" + Name + "&folder=" + Spellings[Index], Character);
        ASSERT_TRUE(Reply);
        ASSERT_EQ(Reply->status, 200) << Reply->body;
        EXPECT_EQ(ParseBody(*Reply)["asset"], Path);
        EXPECT_EQ(host::assets::asset_registry().find_as<SkeletalMesh>(Path), Mesh);  // replaced in place
        EXPECT_EQ(Component->skeletal_mesh(), Mesh);
        EXPECT_TRUE(Log.contains("LogHalvernBridge: Importing " + (ImportTempDir() / (Name + ".glb")).string() +
                                 " -> " + host::assets::normalized_folder(Spellings[Index]) + " (character)"));
        bool bCountsHeld = false;
        for (const auto& Line : Log.texts("LogHalvernBridge")) {
            bCountsHeld |= Line.find("(1 held components given the new mesh)") != std::string::npos;
        }
        EXPECT_TRUE(bCountsHeld) << testing::PrintToString(Log.texts("LogHalvernBridge"));
        // The re-import closes the asset editor opened on the replaced mesh.
        EXPECT_FALSE(World.asset_editors.is_open(Path));
    }
    // One package file per asset, in the folder as first spelled.
    host::assets::asset_registry().save_dirty_packages();
    const auto Files = ContentFiles();
    for (const auto& File : Files) {
        for (const auto& Other : Files) {
            // The address test skips comparing a file with itself; any other pair must differ by
            // more than case.
            EXPECT_TRUE(&File == &Other || !host::equals_ignoring_case(File, Other)) << File << " and " << Other;
        }
        // A file is either outside any case-variant of Chars/ or under exactly "Chars/", the
        // folder as first spelled.
        EXPECT_TRUE(!host::starts_with_ignoring_case(File, "Chars/") || File.starts_with("Chars/")) << File;
    }
}

TEST_F(ImportRouteTest, SkeletonParameterComparesWithoutCaseAndACharacterIgnoresIt) {
    const auto Mannequin = host::assets::asset_registry().find_as<host::assets::Skeleton>(
        "/Game/Characters/Mannequins/Rigs/SK_Mannequin.SK_Mannequin");
    ASSERT_TRUE(Mannequin);
    struct Case {
        std::string Query;
        std::string Body;
        std::string Asset;
        bool bOnMannequin;
    };
    // The first two cases give the mannequin path in other cases and must still land on it. The
    // last two are characters: the parameter is ignored, so a path that does not exist does not
    // fail the import and the real mannequin path is not used.
    const Case Cases[] = {
        {"name=Walk&skeleton=/game/characters/mannequins/rigs/sk_mannequin.SK_MANNEQUIN", Fixture("animation.glb"),
         "/Game/Halvern/Walk.Walk", true},
        {"gear=1&name=Hat&skeleton=/GAME/Characters/Mannequins/Rigs/SK_Mannequin.sk_mannequin", Fixture("gear.glb"),
         "/Game/Halvern/Hat.Hat", true},
        {"mesh=1&name=Body&skeleton=/Game/Nowhere/SK.SK", CharacterWithoutAnimation(), "/Game/Halvern/Body.Body",
         false},
        {"mesh=1&name=Other&skeleton=/Game/Characters/Mannequins/Rigs/SK_Mannequin.SK_Mannequin",
         CharacterWithoutAnimation(), "/Game/Halvern/Other.Other", false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Query);
        auto Reply = Import(C.Query, C.Body);
        ASSERT_TRUE(Reply);
        ASSERT_EQ(Reply->status, 200) << Reply->body;
        EXPECT_EQ(ParseBody(*Reply)["asset"], C.Asset);
        // The asset is either an animation or a mesh; the skeleton is taken from whichever one was
        // found.
        std::shared_ptr<host::assets::Skeleton> Skeleton;
        if (const auto Animation = host::assets::asset_registry().find_as<AnimSequence>(C.Asset))
            Skeleton = Animation->skeleton;
        if (const auto Mesh = host::assets::asset_registry().find_as<SkeletalMesh>(C.Asset)) Skeleton = Mesh->skeleton;
        ASSERT_TRUE(Skeleton);
        EXPECT_EQ(Skeleton == Mannequin, C.bOnMannequin) << Skeleton->object_path();
    }
}

TEST_F(ImportRouteTest, FailedReimportGivesHeldComponentsTheirOldMesh) {
    ASSERT_TRUE(Import("mesh=1&name=Hero", CharacterWithoutAnimation()));
    const auto Mesh = host::assets::asset_registry().find_as<SkeletalMesh>("/Game/Halvern/Hero.Hero");
    ASSERT_TRUE(Mesh);
    auto Component =
        host::world::world().spawn_actor({.label = "Hero"})->add_component<host::world::SkeletalMeshComponent>("Body");
    Component->set_skeletal_mesh(Mesh);
    // " and" read as the version field.
    ExpectError(Import("mesh=1&name=Hero", "glTF and then nothing of use"), 500,
                kImportedNothing +
                    " First problem: Hero.glb: The file cannot be imported: the file is binary glTF version "
                    "1684955424, not 2");
    // The import that made nothing gives the held component its old mesh back.
    EXPECT_EQ(Component->skeletal_mesh(), Mesh);
}

// The sender cannot see the editor's log: the reply names the importer's
// first reason, as the log line gives it.
TEST_F(ImportRouteTest, ImportOfNothingRepliesWithTheImportersFirstProblem) {
    const std::string Animation = Fixture("animation.glb");
    FHalvernGlbBuilder Lying;
    Lying.Json = R"({"asset":{"version":"2.0"}})";
    // A declared JSON length of 4000, far more than the short JSON text and the file hold.
    Lying.DeclaredJsonLength = 4000;
    FHalvernGlbBuilder Old;
    Old.Json = R"({"asset":{"version":"2.0"}})";
    Old.Version = 1;
    struct Case {
        const char* What;
        std::string Query;
        std::string Body;
        std::string Reason;
    };
    const Case Cases[] = {
        {"a truncated file", "name=Cut", Animation.substr(0, Animation.size() / 2),
         "Cut.glb: The file cannot be imported: the file is truncated: its header declares " +
             std::to_string(Animation.size()) + " bytes, it holds " + std::to_string(Animation.size() / 2)},
        {"a JSON length past the end", "name=Lying", AsText(Lying.Build()),
         "Lying.glb: The file cannot be imported: the JSON chunk runs past the end of the file"},
        {"version 1", "name=Old", AsText(Old.Build()),
         "Old.glb: The file cannot be imported: the file is binary glTF version 1, not 2"},
        {"a character from an animation-only file", "mesh=1&name=NoMesh", Animation,
         "NoMesh.glb: The file's animations have no skeleton to go onto: it has no skin and none was given"},
        {"gear from an animation-only file", "gear=1&name=NoGear", Animation,
         "Nothing was imported from " + (ImportTempDir() / "NoGear.glb").string()},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        host::LogCapture Log;
        ExpectError(Import(C.Query, C.Body), 500, kImportedNothing + " First problem: " + C.Reason);
        EXPECT_EQ(FirstInterchangeError(Log), C.Reason);
    }
    // The import count stays 0, so failed imports are not counted.
    EXPECT_EQ(Editor.server().GetImportCount(), 0);
}

TEST_F(ImportRouteTest, FoldersNoPackageCanLiveInFallBackToTheTargetFolder) {
    auto* Settings = GetMutableDefault<UHalvernBridgeSettings>();
    Settings->bOpenAfterImport = false;
    Settings->bSyncContentBrowser = false;
    const std::string Instead = " cannot hold assets; importing into /Game/Halvern instead.";
    struct Case {
        std::string Folder;  // as sent in the query
        std::string Kept;    // the folder the asset lands in
        std::string Warning;
    };
    // Escapes in the query are decoded before the folder check: %00 becomes a zero byte, which the
    // warning shows as \x00, and %5C becomes a backslash, shown as is. Empty segments and dots are
    // refused too. A trailing slash is trimmed with no warning, and /Engine falls back without a
    // warning.
    const Case Cases[] = {
        {"/Game/a%00b", "/Game/Halvern", "The folder /Game/a\\x00b" + Instead},
        {"/Game/a%0Ab", "/Game/Halvern", "The folder /Game/a\\x0Ab" + Instead},
        {"/Game/a%09b", "/Game/Halvern", "The folder /Game/a\\x09b" + Instead},
        {"/Game//x", "/Game/Halvern", "The folder /Game//x" + Instead},
        {"/Game/x//y", "/Game/Halvern", "The folder /Game/x//y" + Instead},
        {"/Game/a.b", "/Game/Halvern", "The folder /Game/a.b" + Instead},
        {"/Game/a%5Cb", "/Game/Halvern", "The folder /Game/a\\b" + Instead},
        {"/Game/Kept/", "/Game/Kept", ""},
        {"/Engine/Props", "/Game/Halvern", ""},
    };
    int Index = 0;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Folder);
        const std::string Name = "Clip" + std::to_string(Index++);
        host::LogCapture Log;
        auto Reply = Import("name=" + Name + "&folder=" + C.Folder, Fixture("animation.glb"));
        ASSERT_TRUE(Reply);
        ASSERT_EQ(Reply->status, 200) << Reply->body;
        EXPECT_EQ(ParseBody(*Reply)["asset"], C.Kept + "/" + Name + "." + Name);
        std::vector<std::string> Warnings;
        for (const auto& Line : Log.lines()) {
            if (Line.category == "LogHalvernBridge" && Line.verbosity == host::Verbosity::Warning)
                Warnings.push_back(Line.text);
        }
        // Exactly one warning for each refused folder, and none otherwise.
        EXPECT_EQ(Warnings, C.Warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{C.Warning});
    }
}

TEST_F(ImportRouteTest, JsonChunkDeclaredLongerThan64MiBIsRefusedBeforeAnyRead) {
    // The skeleton check comes after this one.
    GetMutableDefault<UHalvernBridgeSettings>()->TargetSkeleton.path.clear();
    struct Case {
        const char* What;
        std::string Query;
        std::uint32_t Declared;
        int Status;
    };
    const Case Cases[] = {
        {"64 MiB and one byte, before the skeleton", "name=Over", 67108865, 413},
        {"the largest length, for a character", "mesh=1&name=Huge", 0xFFFFFFFF, 413},
        {"exactly 64 MiB goes to the importer", "mesh=1&name=AtLimit", 67108864, 500},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        FHalvernGlbBuilder Builder;
        Builder.Json = R"({"asset":{"version":"2.0"},"nodes":[{"extras":{"halvern":{"a":1}}}]})";
        Builder.DeclaredJsonLength = C.Declared;
        host::LogCapture Log;
        auto Reply = Import(C.Query, AsText(Builder.Build()));
        if (C.Status == 413) {
            ExpectError(Reply, 413, "The .glb's JSON part is too large (more than 64 MiB).");
            EXPECT_TRUE(Log.texts("LogInterchangeEngine").empty());
            // The refusal happens before the import folder is even created.
            EXPECT_FALSE(std::filesystem::exists(ImportTempDir()));
            continue;
        }
        ExpectError(Reply, 500,
                    kImportedNothing +
                        " First problem: AtLimit.glb: The file cannot be imported: the JSON chunk runs past the end of "
                        "the file");
    }
}

TEST_F(ImportRouteTest, GearImportsOntoTheCharactersSkeleton) {
    // mesh=0 is sent with gear=1, and the gear still lands on the settings' mannequin skeleton.
    auto Reply = Import("gear=1&mesh=0&name=Helmet", Fixture("gear.glb"));
    ASSERT_TRUE(Reply);
    ASSERT_EQ(Reply->status, 200) << Reply->body;
    EXPECT_EQ(ParseBody(*Reply)["asset"], "/Game/Halvern/Helmet.Helmet");
    EXPECT_EQ(Editor.server().GetRecentImports().at(0).Kind, "gear");
    const auto Gear = host::assets::asset_registry().find_as<SkeletalMesh>("/Game/Halvern/Helmet.Helmet");
    ASSERT_TRUE(Gear);
    EXPECT_EQ(Gear->skeleton, host::assets::asset_registry().find_as<host::assets::Skeleton>(
                                  "/Game/Characters/Mannequins/Rigs/SK_Mannequin.SK_Mannequin"));
}

// The character file sent as each kind: what is imported shows the pipeline
// the route chose. Gear and animation go onto the skeleton the character
// import made, as the web app sends them.
TEST_F(ImportRouteTest, EachKindImportsTheCharacterFileThroughItsOwnPipeline) {
    const std::string Character = Fixture("character.glb");
    auto First = Import("mesh=1&name=Hero", Character);
    ASSERT_TRUE(First && First->status == 200);
    const auto Hero = host::assets::asset_registry().find_as<SkeletalMesh>("/Game/Halvern/Hero.Hero");
    ASSERT_TRUE(Hero && Hero->skeleton);
    const auto Target = Hero->skeleton;
    // The character's own skeleton is passed to each case, as the web app sends it.
    const std::string OnTarget = "&skeleton=" + Target->object_path();
    struct Case {
        std::string Query;
        std::size_t Meshes;
        bool bAnimations;
        std::size_t Skeletons;  // made by the import
        bool bOnTarget;
    };
    const Case Cases[] = {
        {"name=AsAnimation" + OnTarget, 0, true, 0, true},
        {"gear=1&name=AsGear" + OnTarget, 1, false, 0, true},
        {"mesh=1&name=AsCharacter" + OnTarget, 1, true, 1, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Query);
        auto Reply = Import(C.Query, Character);
        ASSERT_TRUE(Reply);
        ASSERT_EQ(Reply->status, 200) << Reply->body;
        std::size_t Meshes = 0;
        std::size_t Animations = 0;
        std::size_t Skeletons = 0;
        for (const auto& Path : ParseBody(*Reply)["assets"].get<std::vector<std::string>>()) {
            const auto Object = host::assets::asset_registry().find(Path);
            ASSERT_TRUE(Object) << Path;
            // Sorts each reply asset by its type: meshes and animations are checked against
            // Target, and skeletons are only counted.
            if (const auto Mesh = std::dynamic_pointer_cast<SkeletalMesh>(Object)) {
                ++Meshes;
                EXPECT_EQ(Mesh->skeleton == Target, C.bOnTarget) << Path;
            } else if (const auto Animation = std::dynamic_pointer_cast<AnimSequence>(Object)) {
                ++Animations;
                EXPECT_EQ(Animation->skeleton == Target, C.bOnTarget) << Path;
            } else if (std::dynamic_pointer_cast<host::assets::Skeleton>(Object)) {
                ++Skeletons;
            }
        }
        EXPECT_EQ(Meshes, C.Meshes) << Reply->body;
        EXPECT_EQ(Animations != 0, C.bAnimations) << Reply->body;
        EXPECT_EQ(Skeletons, C.Skeletons) << Reply->body;
    }
}

TEST_F(ImportRouteTest, RecentImportsKeepTheLastFiveNewestFirst) {
    const std::string Animation = Fixture("animation.glb");
    for (int Index = 1; Index <= 6; ++Index) {
        // Six imports, one more than the recent list keeps.
        auto Reply = Import("name=Take" + std::to_string(Index), Animation);
        ASSERT_TRUE(Reply && Reply->status == 200);
    }
    const auto& Recent = Editor.server().GetRecentImports();
    ASSERT_EQ(Recent.size(), 5u);
    EXPECT_EQ(Recent.front().Name, "Take6");
    // Newest first, so Take1 has been dropped, while the import count still counts all six.
    EXPECT_EQ(Recent.back().Name, "Take2");
    EXPECT_EQ(Editor.server().GetImportCount(), 6);
}

// Sends one request on its own connection and thread, without pumping.
std::string PostFromThread(std::uint16_t Port, const std::string& Target, const std::string& Body) {
    namespace http = boost::beast::http;
    boost::asio::io_context Io;
    boost::asio::ip::tcp::socket Socket(Io);
    Socket.connect({boost::asio::ip::make_address("127.0.0.1"), Port});
    // HTTP/1.1, with the allowed Origin. prepare_payload sets Content-Length from the body.
    http::request<http::string_body> Request{http::verb::post, Target, 11};
    Request.set(http::field::host, "127.0.0.1:" + std::to_string(Port));
    Request.set("Origin", kAllowedOrigin);
    Request.body() = Body;
    Request.prepare_payload();
    http::write(Socket, Request);
    boost::beast::flat_buffer Buffer;
    http::response<http::string_body> Response;
    // These calls take no error_code, so a failure throws. The read blocks until the server
    // answers, which happens only while the main thread runs the editor loop.
    http::read(Socket, Buffer, Response);
    return Response.body();
}

TEST_F(ImportRouteTest, SeveralImportsInFlightAnswerEachItsOwnRequest) {
    const std::string Animation = Fixture("animation.glb");
    constexpr std::size_t Count = 4;
    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates.
    std::vector<std::string> Replies(Count);
    std::atomic<std::size_t> Done{0};
    std::vector<std::thread> Clients;
    for (std::size_t Index = 0; Index < Count; ++Index) {
        // Index is captured by value so each thread keeps its own.
        Clients.emplace_back([&, Index] {
            Replies[Index] = PostFromThread(Editor.port(), "/import?name=Clip" + std::to_string(Index), Animation);
            ++Done;
        });
    }
    // Runs the loop on the main thread, which serves all four requests, until every client has its
    // reply.
    host::main_loop().run_until([&] { return Done == Count; }, 60.0);
    for (auto& Client : Clients) Client.join();
    for (std::size_t Index = 0; Index < Count; ++Index) {
        const auto Body = host::parse_json(Replies[Index]);
        ASSERT_TRUE(Body) << Replies[Index];
        const std::string Name = "Clip" + std::to_string(Index);
        EXPECT_EQ((*Body)["asset"], "/Game/Halvern/" + Name + "." + Name);
    }
    EXPECT_EQ(Editor.server().GetImportCount(), static_cast<std::int32_t>(Count));
}

TEST_F(ImportRouteTest, TwoImportsOfOneNameInFlightEachImportTheirOwnBody) {
    // The importer's worker is held on a pipe until both requests have
    // written Clip.glb, so the first import would read the second's body if
    // it read the file.
    const std::filesystem::path Pipe = Project.path() / "hold.glb";
    // A FIFO: the held import's read blocks until every writer end is closed.
    ASSERT_EQ(::mkfifo(Pipe.c_str(), 0600), 0);
    // Open for both ends, so neither the importer's open nor this one waits:
    // its read waits for data until the pipe is released, on every way out.
    struct FPipeHold {
        int Fd;
        ~FPipeHold() { Release(); }
        void Release() {
            if (Fd >= 0) ::close(Fd);
            Fd = -1;
        }
    } Hold{::open(Pipe.c_str(), O_RDWR)};
    ASSERT_GE(Hold.Fd, 0);
    auto& Importer = host::interchange::interchange_manager();
    const auto Holder =
        Importer.import_asset_async("/Game/Held", Importer.create_source_data(Pipe), host::interchange::ImportAssetParameters{});

    const std::string Large = Fixture("animation.glb");
    std::string Small(64, '\0');
    Small.replace(0, 4, "glTF");
    host::LogCapture Log;
    // Counts route log lines beginning "Importing ", one for each request that has written its
    // file and started its import.
    auto Importing = [&](std::size_t Count) {
        std::size_t Seen = 0;
        for (const auto& Line : Log.texts("LogHalvernBridge")) Seen += Line.rfind("Importing ", 0) == 0 ? 1u : 0u;
        return Seen >= Count;
    };
    std::string LargeReply;
    std::string SmallReply;
    std::atomic<int> Answered{0};
    // Port is captured by value, so the thread never touches Editor.
    std::thread LargeClient([&, Port = Editor.port()] {
        LargeReply = PostFromThread(Port, "/import?name=Clip", Large);
        ++Answered;
    });
    // Waits for the large request's "Importing" line before sending the small one, so the small
    // body is the second to be written to Clip.glb.
    ASSERT_TRUE(host::main_loop().run_until([&] { return Importing(1); }, 60.0));
    std::thread SmallClient([&, Port = Editor.port()] {
        SmallReply = PostFromThread(Port, "/import?name=Clip", Small);
        ++Answered;
    });
    ASSERT_TRUE(host::main_loop().run_until([&] { return Importing(2); }, 60.0));

    // Releasing the pipe lets the held import end, and the two queued imports go on after it.
    Hold.Release();  // the held import reads an empty file and goes on
    EXPECT_TRUE(host::main_loop().run_until([&] { return Answered == 2; }, 120.0));
    EXPECT_TRUE(Holder->is_done());
    LargeClient.join();
    SmallClient.join();

    const auto LargeBody = host::parse_json(LargeReply);
    ASSERT_TRUE(LargeBody) << LargeReply;
    EXPECT_EQ((*LargeBody)["ok"], true) << LargeReply;
    EXPECT_EQ((*LargeBody)["asset"], "/Game/Halvern/Clip.Clip");
    // The small body's own fault, not the large body's content.
    EXPECT_EQ(SmallReply, error_body("Interchange imported nothing. Check the Output Log (LogInterchangeEngine). "
                                     "First problem: Clip.glb: The file cannot be imported: the file is binary "
                                     "glTF version 0, not 2"));
    std::string Kept;
    ASSERT_TRUE(host::read_text_file(ImportTempDir() / "Clip.glb", Kept));
    EXPECT_EQ(Kept, Small) << "the last import of a name leaves its body";
}

// Sends one request on its own connection, without pumping, and waits for
// the reply: its status, or 0 when the connection closed without one.
int StatusOfPostFromThread(std::uint16_t Port, const std::string& Target, const std::string& Body) {
    namespace http = boost::beast::http;
    boost::asio::io_context Io;
    boost::beast::tcp_stream Stream(Io);
    // The expiry bounds the wait: a reply that never comes gives an error and so 0 after at most
    // 120 seconds.
    Stream.expires_after(std::chrono::seconds(120));
    boost::system::error_code Error;
    Stream.connect(boost::asio::ip::tcp::endpoint{boost::asio::ip::make_address("127.0.0.1"), Port}, Error);
    if (Error) return 0;
    http::request<http::string_body> Request{http::verb::post, Target, 11};
    Request.set(http::field::host, "127.0.0.1:" + std::to_string(Port));
    Request.set("Origin", kAllowedOrigin);
    Request.body() = Body;
    Request.prepare_payload();
    http::write(Stream, Request, Error);
    boost::beast::flat_buffer Buffer;
    http::response<http::string_body> Response;
    if (!Error) http::read(Stream, Buffer, Response, Error);
    // These calls take an error_code, so connect, write and read failures all end up here as 0 and
    // never throw.
    return Error ? 0 : static_cast<int>(Response.result_int());
}

TEST(ImportShutdownTest, ImportStillRunningWhenTheModuleShutsDownIsLeftUnansweredAndGivesHeldMeshesBack) {
    TempDir Project;
    auto Editor = std::make_unique<TestEditor>(Project.path());
    const std::string Character = CharacterWithoutAnimation();
    ASSERT_TRUE(Editor->call("POST", "/import?mesh=1&name=Hero", Character, kAllowedOrigin, 180.0));
    const auto Mesh = host::assets::asset_registry().find_as<SkeletalMesh>("/Game/Halvern/Hero.Hero");
    ASSERT_TRUE(Mesh);
    auto Component =
        host::world::world().spawn_actor({.label = "Hero"})->add_component<host::world::SkeletalMeshComponent>("Body");
    Component->set_skeletal_mesh(Mesh);
    host::ui::notifications().clear();

    host::LogCapture Log;
    std::atomic<int> Status{-1};
    std::thread Client(
        [&, Port = Editor->port()] { Status = StatusOfPostFromThread(Port, "/import?mesh=1&name=Hero", Character); });
    // The loop serves one piece of work at a time: once the route has logged
    // the import, the importer's completion is still to come.
    auto Started = [&] {
        for (const auto& Line : Log.texts("LogHalvernBridge")) {
            if (Line.rfind("Importing ", 0) == 0) return true;
        }
        return false;
    };
    ASSERT_TRUE(host::main_loop().run_until(Started, 60.0));
    // A re-import starts by taking the mesh off components that hold it.
    EXPECT_EQ(Component->skeletal_mesh(), nullptr);  // held for the re-import
    const auto Server = Editor->server().GetWeakHandle();
    ASSERT_FALSE(Server.expired());

    // Shutting down the editor ends the server while the import is still running, which the weak
    // handle confirms.
    Editor->editor().shutdown();
    EXPECT_TRUE(Server.expired());
    // The import finishes after the module went: the component gets its mesh
    // back, and nothing of the gone module is reached.
    EXPECT_TRUE(host::main_loop().run_until([&] { return Component->skeletal_mesh() == Mesh; }, 120.0));
    // Pumps a little longer so that a late toast would have time to appear.
    test::pump_for(0.2);
    EXPECT_TRUE(host::ui::notifications().all().empty());

    // Tearing down the editor closes the unanswered connection, so the client thread's read
    // returns and it can be joined.
    Editor.reset();
    Client.join();
    EXPECT_EQ(Status, 0);  // the connection closed unanswered
}

}  // namespace
