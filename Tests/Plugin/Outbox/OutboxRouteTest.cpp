// "/outbox": the list, fetching a file, removing an item, the linked
// character; and the queue's rules (one item per asset, a file leaves only
// with its item, ids never name a file).
#include "OutboxTestSupport.h"

#include "HalvernBridgeServer.h"

#include "Host/Core/Files.h"
#include "Host/Core/Log.h"

#include <regex>

namespace {

using namespace test;

std::string ReadAll(const std::filesystem::path& File) {
    std::string Bytes;
    EXPECT_TRUE(host::read_text_file(File, Bytes)) << File;
    return Bytes;
}

std::string Lower(std::string Text) {
    for (char& C : Text) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Text;
}

TEST_F(OutboxTest, AnEmptyQueueListsNoItems) {
    const auto Reply = Editor.call("GET", "/outbox");
    ASSERT_TRUE(Reply);
    EXPECT_EQ(Reply->status, 200);
    EXPECT_EQ(Reply->body, "{\r\n\t\"ok\": true,\r\n\t\"items\": []\r\n}");
    expect_cors_headers(*Reply);
}

TEST_F(OutboxTest, TheListDescribesEachItemInQueueOrder) {
    const auto Animation = AddAnimation("A_Walk");
    Send({Manny(), Animation});
    const host::Json Items = ListItems();
    ASSERT_EQ(Items.size(), 2u);
    const auto& Queue = Editor.server().GetOutbox();
    const struct {
        const char* Name;
        const char* Kind;
        std::string Asset;
    } Expected[] = {{"SKM_Manny", "character", kMannyPath}, {"A_Walk", "animation", "/Game/Anims/A_Walk.A_Walk"}};
    for (std::size_t Index = 0; Index < 2; ++Index) {
        const auto& Item = Items[Index];
        SCOPED_TRACE(Expected[Index].Name);
        EXPECT_TRUE(std::regex_match(Item["id"].get<std::string>(), std::regex("[0-9A-F]{32}"))) << Item["id"];
        EXPECT_EQ(Item["name"], Expected[Index].Name);
        EXPECT_EQ(Item["kind"], Expected[Index].Kind);
        EXPECT_EQ(Item["asset"], Expected[Index].Asset);
        EXPECT_EQ(Item["bytes"].get<std::int64_t>(),
                  static_cast<std::int64_t>(std::filesystem::file_size(FHalvernBridgeServer::OutboxDir() /
                                                                       (Item["id"].get<std::string>() + ".glb"))));
        EXPECT_TRUE(
            std::regex_match(Item["time"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
            << Item["time"];
        // Flags that are off are left out, never sent as false.
        EXPECT_FALSE(Item.contains("link"));
        EXPECT_FALSE(Item.contains("forLink"));
        EXPECT_EQ(Item["id"], Queue[Index].Id);
    }
}

TEST_F(OutboxTest, FetchingGivesTheFileTwiceAndARemovedItemNoMore) {
    Send({Manny()});
    const std::string Id = Editor.server().GetOutbox().front().Id;
    const auto File = FHalvernBridgeServer::OutboxDir() / (Id + ".glb");
    const std::string OnDisk = ReadAll(File);
    ASSERT_EQ(OnDisk.substr(0, 4), "glTF");
    // The id is compared without regard to case.
    for (const std::string& Asked : {Id, Lower(Id)}) {
        const auto Reply = Editor.call("GET", "/outbox?id=" + Asked);
        ASSERT_TRUE(Reply);
        EXPECT_EQ(Reply->status, 200);
        EXPECT_EQ(Reply->header("Content-Type"), "model/gltf-binary");
        expect_cors_headers(*Reply);
        EXPECT_EQ(Reply->body, OnDisk);
    }
    EXPECT_EQ(Call("POST", "/outbox?remove=" + Lower(Id))["removed"], 1);
    EXPECT_FALSE(std::filesystem::exists(File));
    EXPECT_TRUE(Editor.server().GetOutbox().empty());
    const auto Gone = Editor.call("GET", "/outbox?id=" + Id);
    ASSERT_TRUE(Gone);
    EXPECT_EQ(Gone->status, 404);
    EXPECT_EQ(Gone->body, error_body("That item is no longer waiting in Unreal."));
}

TEST_F(OutboxTest, RemovingAnUnknownOrEmptyIdRemovesNothing) {
    Send({Manny()});
    for (const char* Target : {"/outbox?remove=0123456789ABCDEF0123456789ABCDEF", "/outbox?remove=", "/outbox"}) {
        SCOPED_TRACE(Target);
        EXPECT_EQ(Call("POST", Target), (host::Json{{"ok", true}, {"removed", 0}}));
    }
    EXPECT_EQ(Editor.server().GetOutbox().size(), 1u);
}

// Ids select items only: an id that looks like a path never reaches a file
// outside the outbox, to read or to delete.
TEST_F(OutboxTest, IdsThatLookLikePathsNeverReachAFile) {
    Send({Manny()});
    const auto Outside = FHalvernBridgeServer::OutboxDir().parent_path() / "secret.glb";
    ASSERT_TRUE(host::write_file_atomic(Outside, std::string_view("glTF secret")));
    const std::string Id = Editor.server().GetOutbox().front().Id;
    const std::string Ids[] = {"../secret",      "..%2Fsecret",    "..%2F..%2FHalvernBridge%2Fsecret.glb",
                               Outside.string(), Id + "/../" + Id, std::string(4000, 'A'),
                               Id + "%00"};
    for (const std::string& Asked : Ids) {
        SCOPED_TRACE(Asked.substr(0, 60));
        const auto Reply = Editor.call("GET", "/outbox?id=" + Asked);
        ASSERT_TRUE(Reply);
        EXPECT_EQ(Reply->status, 404);
        EXPECT_EQ(Call("POST", "/outbox?remove=" + Asked)["removed"], 0);
    }
    EXPECT_EQ(ReadAll(Outside), "glTF secret");
    ASSERT_EQ(Editor.server().GetOutbox().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(Editor.server().GetOutbox().front().File));
}

TEST_F(OutboxTest, SendingAnAssetAgainReplacesItsItemAtTheEnd) {
    const auto Animation = AddAnimation("A_Walk");
    Send({Animation});
    Send({Manny()});
    const FOutboxItem First = Editor.server().GetOutbox().front();
    Send({Animation});
    const auto& Queue = Editor.server().GetOutbox();
    ASSERT_EQ(Queue.size(), 2u);
    EXPECT_EQ(Queue[0].AssetPath, kMannyPath);
    EXPECT_EQ(Queue[1].AssetPath, First.AssetPath);
    EXPECT_NE(Queue[1].Id, First.Id);
    EXPECT_FALSE(std::filesystem::exists(First.File));
    EXPECT_TRUE(std::filesystem::exists(Queue[1].File));
    EXPECT_EQ(file_names_in(FHalvernBridgeServer::OutboxDir()),
              (std::vector<std::string>{std::min(Queue[0].Id, Queue[1].Id) + ".glb",
                                        std::max(Queue[0].Id, Queue[1].Id) + ".glb"}));
}

TEST_F(OutboxTest, MarkLinkedFlagsTheOneItemOfThePath) {
    const auto Animation = AddAnimation("A_Walk");
    Send({Manny(), Animation});
    auto& Server = Editor.server();
    const std::string AnimationId = Server.GetOutbox()[1].Id;
    EXPECT_EQ(Server.MarkLinked("/game/anims/a_walk.A_WALK"), AnimationId);
    host::Json Items = ListItems();
    EXPECT_FALSE(Items[0].contains("link"));
    EXPECT_EQ(Items[1]["link"], true);
    EXPECT_EQ(Server.MarkLinked(kMannyPath), Server.GetOutbox()[0].Id);
    Items = ListItems();
    EXPECT_EQ(Items[0]["link"], true);
    EXPECT_FALSE(Items[1].contains("link"));
    EXPECT_EQ(Server.MarkLinked("/Game/Nothing.Nothing"), "");
    EXPECT_EQ(Server.MarkLinked(""), "");
    for (const auto& Item : ListItems()) EXPECT_FALSE(Item.contains("link"));
}

TEST_F(OutboxTest, TheLinkedCharacterIsRefusedWhileNothingLinkedHasOne) {
    for (const char* Target : {"/outbox?character=link", "/outbox?character=LINK"}) {
        SCOPED_TRACE(Target);
        host::LogCapture Log;
        const auto Reply = Editor.call("POST", Target);
        ASSERT_TRUE(Reply);
        EXPECT_EQ(Reply->status, 404);
        EXPECT_EQ(Reply->body, error_body("Nothing linked has a character in Unreal."));
        EXPECT_TRUE(Log.contains("LogHalvernBridge: Warning: Nothing linked has a character in Unreal."));
    }
    EXPECT_TRUE(Editor.server().GetOutbox().empty());
}

TEST_F(OutboxTest, AFailedExportLeavesNoFileAndNoItem) {
    const auto Broken = AddAnimation("A_Broken", 0);
    std::string Error;
    host::LogCapture Log;
    EXPECT_EQ(Editor.server().ExportAssetsToOutbox({DataOf(*Broken)}, Error), 0);
    EXPECT_EQ(Error, "Could not export A_Broken to .glb: A_Broken has no bone tracks to export");
    EXPECT_TRUE(Log.contains("LogHalvernBridge: Warning: " + Error));
    EXPECT_TRUE(Editor.server().GetOutbox().empty());
    EXPECT_TRUE(file_names_in(FHalvernBridgeServer::OutboxDir()).empty());
}

TEST_F(OutboxTest, EachSendIsLogged) {
    host::LogCapture Log;
    Send({Manny()});
    const auto& Item = Editor.server().GetOutbox().front();
    EXPECT_TRUE(Log.contains("LogHalvernBridge: Sent " + kMannyPath + " to Halvern (character, " +
                             std::to_string(Item.Bytes) + " bytes)"));
}

}  // namespace
