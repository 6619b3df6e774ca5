// Sending assets: the kinds that go and those skipped, the toasts with their
// singular and plural texts, the console command, and a stopped bridge.
#include "OutboxTestSupport.h"

#include "HalvernBridgeOutbox.h"
#include "HalvernBridgeServer.h"

#include "Host/Core/Console.h"
#include "Host/Core/Log.h"
#include "Host/Ui/Platform.h"
#include "Host/World/World.h"

#include <sstream>

namespace {

using namespace test;

constexpr const char* kLater = " to Halvern: it shows up in Halvern in a moment.";

void ExpectSuccessToast(const host::ui::Notification& Toast, const std::string& Text) {
    EXPECT_EQ(Toast.info.text.to_string(), Text);
    EXPECT_EQ(Toast.info.state, host::ui::CompletionState::Success);
    EXPECT_TRUE(Toast.info.use_success_fail_icons);
    EXPECT_EQ(Toast.info.expire_duration, 8.0);
    ASSERT_EQ(Toast.info.buttons.size(), 1u);
    EXPECT_EQ(Toast.info.buttons[0].text.to_string(), "Open Halvern");
    EXPECT_EQ(Toast.info.buttons[0].tooltip.to_string(), "https://halvern.app/?from=unreal");
}

void ExpectFailureToast(const host::ui::Notification& Toast, const std::string& Text) {
    EXPECT_EQ(Toast.info.text.to_string(), Text);
    EXPECT_EQ(Toast.info.state, host::ui::CompletionState::Fail);
    EXPECT_TRUE(Toast.info.use_success_fail_icons);
    EXPECT_EQ(Toast.info.expire_duration, 8.0);
    EXPECT_TRUE(Toast.info.buttons.empty());
}

TEST_F(OutboxTest, TheToastNamesOneAssetAndCountsSeveral) {
    const auto Walk = AddAnimation("A_Walk");
    const auto Material = AddMaterial("M_Skin");
    const auto Prop = AddProp("SM_Crate");
    const struct {
        const char* What;
        std::vector<std::shared_ptr<host::assets::Object>> Assets;
        std::string Text;
        std::size_t Queued;
    } Cases[] = {
        {"one animation", {Walk}, "Sent A_Walk" + std::string(kLater), 1},
        {"an animation and a material", {Walk, Material}, "Sent 1 asset" + std::string(kLater), 1},
        {"a character, an animation and a material",
         {Manny(), Walk, Material},
         "Sent 2 assets" + std::string(kLater),
         2},
        {"a character, an animation and a mesh", {Manny(), Walk, Prop}, "Sent 3 assets" + std::string(kLater), 3},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.What);
        for (const auto& Item : std::vector<FOutboxItem>(Editor.server().GetOutbox())) {
            Call("POST", "/outbox?remove=" + Item.Id);
        }
        Send(Case.Assets);
        ExpectSuccessToast(LastToast(), Case.Text);
        EXPECT_EQ(Editor.server().GetOutbox().size(), Case.Queued);
    }
    const auto& Queue = Editor.server().GetOutbox();
    EXPECT_EQ(Queue[0].Kind, "character");
    EXPECT_EQ(Queue[1].Kind, "animation");
    EXPECT_EQ(Queue[2].Kind, "mesh");
}

TEST_F(OutboxTest, NothingToSendIsAFailureToast) {
    const auto Material = AddMaterial("M_Skin");
    for (const auto& Assets : {std::vector<std::shared_ptr<host::assets::Object>>{},
                               std::vector<std::shared_ptr<host::assets::Object>>{Material}}) {
        Send(Assets);
        ExpectFailureToast(LastToast(), "Nothing to send: pick a Skeletal Mesh, Animation Sequence or Static Mesh.");
    }
    EXPECT_TRUE(Editor.server().GetOutbox().empty());
}

TEST_F(OutboxTest, AFailedExportIsToldAloneOrAfterTheOthers) {
    const auto Broken = AddAnimation("A_Broken", 0);
    const std::string Error = "Could not export A_Broken to .glb: A_Broken has no bone tracks to export";
    Send({Broken});
    ExpectFailureToast(LastToast(), Error);
    Send({Broken, Manny()});
    ExpectSuccessToast(LastToast(), "Sent 1 asset" + std::string(kLater) + " " + Error);
    EXPECT_EQ(Editor.server().GetOutbox().size(), 1u);
}

TEST_F(OutboxTest, WithTheBridgeStoppedNothingIsExported) {
    Editor.module().ToggleBridge();
    ASSERT_FALSE(Editor.server().IsRunning());
    Send({Manny()});
    ExpectFailureToast(LastToast(), "Start the bridge first: Tools > Halvern Bridge.");
    EXPECT_TRUE(Editor.server().GetOutbox().empty());
    EXPECT_FALSE(std::filesystem::exists(FHalvernBridgeServer::OutboxDir()));
}

TEST_F(OutboxTest, TheConsoleCommandSendsAssetsByPath) {
    const auto* Command = host::console().find("Halvern.SendToHalvern");
    ASSERT_NE(Command, nullptr);
    EXPECT_EQ(Command->help,
              "Send assets to Halvern, as Send to Halvern in the Content Browser does: Halvern.SendToHalvern "
              "/Game/Folder/Asset ...");
    AddAnimation("A_Walk");
    std::ostringstream Out;
    ASSERT_TRUE(host::console().execute(
        "Halvern.SendToHalvern " + std::string(host::kDefaultCharacterPackage) + " /Game/Anims/A_Walk.A_Walk", Out));
    const auto& Queue = Editor.server().GetOutbox();
    ASSERT_EQ(Queue.size(), 2u);
    EXPECT_EQ(Queue[0].AssetPath, kMannyPath);
    EXPECT_EQ(Queue[1].AssetPath, "/Game/Anims/A_Walk.A_Walk");
    ExpectSuccessToast(LastToast(), "Sent 2 assets" + std::string(kLater));
}

TEST_F(OutboxTest, TheConsoleCommandWarnsOfAPathToNothing) {
    host::LogCapture Log;
    std::ostringstream Out;
    ASSERT_TRUE(host::console().execute("Halvern.SendToHalvern /Game/Chars/Nobody", Out));
    EXPECT_TRUE(Log.contains("LogHalvernBridge: Warning: No asset at /Game/Chars/Nobody.Nobody"));
    ExpectFailureToast(LastToast(), "Nothing to send: pick a Skeletal Mesh, Animation Sequence or Static Mesh.");
}

TEST_F(OutboxTest, BridgeSendSendsTheContentBrowserSelectionAndPrintsTheToast) {
    AddAnimation("A_Walk");
    host::world::world().content_browser.selected_paths = {"/Game/Anims/A_Walk.A_Walk"};
    std::ostringstream Out;
    ASSERT_TRUE(host::console().execute("bridge send", Out));
    EXPECT_EQ(Out.str(), "Sent A_Walk" + std::string(kLater) + "\n");
    ASSERT_EQ(Editor.server().GetOutbox().size(), 1u);
    host::world::world().content_browser.selected_paths.clear();
    Out.str("");
    ASSERT_TRUE(host::console().execute("bridge send", Out));
    EXPECT_EQ(Out.str(), "Nothing to send: pick a Skeletal Mesh, Animation Sequence or Static Mesh.\n");
}

TEST_F(OutboxTest, TheOpenHalvernButtonOpensTheSite) {
    Send({Manny()});
    ASSERT_EQ(LastToast().info.buttons.size(), 1u);
    LastToast().info.buttons[0].on_clicked();
    const auto& Opened = host::ui::platform().launched_urls();
    ASSERT_FALSE(Opened.empty());
    EXPECT_EQ(Opened.back(), "https://halvern.app/?from=unreal");
}

}  // namespace
