// The module's start-up and shutdown, its commands, and the bridge settings.
#include "Plugin/LiveLink/LiveLinkTestSupport.h"
#include "Support/TestEditor.h"

#include "Host/Core/Config.h"
#include "Host/Core/Console.h"
#include "Host/Core/Log.h"
#include "Host/Core/Ticker.h"
#include "Host/Ui/Menus.h"
#include "Host/Ui/Notifications.h"
#include "Host/Ui/Platform.h"
#include "Host/Ui/Style.h"
#include "Host/Ui/Tabs.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <sstream>

namespace {

using test::TempDir;
using test::TestEditor;

// With bAutoStart off the server stays stopped. ToggleBridge starts it so that a ping answers 200,
// then stops it again. A successful toggle shows no notification.
TEST(ModuleTest, AutoStartOffLeavesTheBridgeStoppedUntilToggled) {
    TempDir Project;
    TestEditor Editor(Project.path(), {.configure = [](UHalvernBridgeSettings& S) { S.bAutoStart = false; }});
    auto& Module = Editor.module();
    EXPECT_FALSE(Module.GetServer().IsRunning());
    Module.ToggleBridge();
    EXPECT_TRUE(Module.GetServer().IsRunning());
    auto Reply = Editor.call("GET", "/ping");
    ASSERT_TRUE(Reply);
    EXPECT_EQ(Reply->status, 200);
    Module.ToggleBridge();
    EXPECT_FALSE(Module.GetServer().IsRunning());
    EXPECT_TRUE(host::ui::notifications().all().empty());
}

// bAutoStart stays true, yet in a commandlet editor the server is never started.
TEST(ModuleTest, CommandletNeverStartsTheBridge) {
    TempDir Project;
    TestEditor Editor(Project.path(), {.commandlet = true});
    EXPECT_TRUE(GetDefault<UHalvernBridgeSettings>()->bAutoStart);
    EXPECT_FALSE(Editor.server().IsRunning());
}

TEST(ModuleTest, FailedToggleShowsTheStartFailedToast) {
    TempDir Project;
    boost::asio::io_context Io;
    // Port 0 lets the system pick a free port. The acceptor keeps it bound for the whole test, so
    // the bridge cannot open it.
    boost::asio::ip::tcp::acceptor Holder(Io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    // The editor is told to use the port Holder keeps bound, with auto-start off, so that the
    // first start comes from the toggle.
    TestEditor Editor(Project.path(), {.stand_in_port = Holder.local_endpoint().port(),
                                       .configure = [](UHalvernBridgeSettings& S) { S.bAutoStart = false; }});
    Editor.module().ToggleBridge();
    EXPECT_FALSE(Editor.server().IsRunning());
    const auto& Shown = host::ui::notifications().all();
    ASSERT_EQ(Shown.size(), 1u);
    // One toast appears, a localized text with key StartFailed in the HalvernBridge namespace, and
    // it expires after 5 s.
    EXPECT_EQ(Shown[0].info.text.to_string(), "Halvern Bridge could not open its port. See the Output Log.");
    EXPECT_EQ(Shown[0].info.text.key(), "StartFailed");
    EXPECT_EQ(Shown[0].info.text.text_namespace(), "HalvernBridge");
    EXPECT_DOUBLE_EQ(Shown[0].info.expire_duration, 5.0);
}

TEST(ModuleTest, ShutdownUnregistersEverythingAndStopsTheBridgeLast) {
    TempDir Project;
    // The editor is held in a unique_ptr so that it outlives the explicit shutdown call below.
    auto Editor = std::make_unique<TestEditor>(Project.path());
    ASSERT_TRUE(host::ui::styles().find("HalvernBridgeStyle"));
    ASSERT_TRUE(host::console().find("bridge"));
    ASSERT_TRUE(host::console().find("Halvern.SendToHalvern"));
    host::LogCapture Log;
    // After the editor shuts down, the style and both console commands are gone, and the last
    // bridge log line is the stop message.
    Editor->editor().shutdown();
    EXPECT_FALSE(host::ui::styles().find("HalvernBridgeStyle"));
    EXPECT_FALSE(host::console().find("bridge"));
    EXPECT_FALSE(host::console().find("Halvern.SendToHalvern"));
    const auto Lines = Log.texts("LogHalvernBridge");
    ASSERT_FALSE(Lines.empty());
    EXPECT_EQ(Lines.back(), "Halvern Bridge stopped.");
}

// An editor whose Live Link source plays a three-frame take: the module then
// has its take playback ticker to stop at shutdown.
std::shared_ptr<FHalvernLiveLinkSource> PlayATake(TestEditor& Editor) {
    // This posts a two-bone chain skeleton, then a three-frame take at 30 fps. It returns nullptr
    // unless the skeleton answers 200 and the take answers 204.
    const auto Skeleton = Editor.call("POST", "/livelink?kind=skeleton", test::ChainSkeleton(2));
    const auto Take = Editor.call("POST", "/livelink?kind=take&frames=3&fps=30", test::NumberedTake(3, 2));
    if (!Skeleton || Skeleton->status != 200 || !Take || Take->status != 204) return nullptr;
    return FindLiveLinkSource();
}

// The module's own shutdown, with Live Link still loaded: what it registered
// goes, the Live Link source stops playing and is let go but stays with Live Link.
TEST(ModuleTest, ShutdownLeavesTheLiveLinkSourceRegisteredButLetsItGo) {
    // After shutdown exactly two tickers are removed. The take is emptied, and the bridge state
    // and source lookups return null. The stream client still holds the source, and the source
    // still reports itself valid.
    TempDir Project;
    TestEditor Editor(Project.path());
    const std::shared_ptr<FHalvernLiveLinkSource> Source = PlayATake(Editor);
    ASSERT_TRUE(Source);
    ASSERT_EQ(Source->GetTakeFrameCount(), 3);
    ASSERT_NE(FHalvernBridgeState::Find(), nullptr);
    // The module's upkeep and the take's playback.
    const std::size_t TickersBefore = host::core_ticker().size();

    host::LogCapture Log;
    Editor.module().ShutdownModule();
    EXPECT_EQ(host::core_ticker().size(), TickersBefore - 2);
    EXPECT_EQ(Source->GetTakeFrameCount(), 0);
    EXPECT_EQ(FHalvernBridgeState::Find(), nullptr);
    EXPECT_EQ(FindLiveLinkSource(), nullptr);
    EXPECT_EQ(GetOrCreateLiveLinkSource(), nullptr);
    auto* Client = host::livelink::find_client();
    ASSERT_NE(Client, nullptr);
    EXPECT_EQ(Client->find_source(Source->GetSourceGuid()), Source);
    EXPECT_TRUE(Source->IsSourceStillValid());
    EXPECT_FALSE(host::console().find("bridge"));
    EXPECT_FALSE(host::ui::styles().find("HalvernBridgeStyle"));
    EXPECT_FALSE(Editor.server().IsRunning());
    EXPECT_EQ(Log.texts("LogHalvernBridge"), std::vector<std::string>{"Halvern Bridge stopped."});
    // Shutting down again, as the editor does on exit, changes nothing.
    Editor.module().ShutdownModule();
    EXPECT_EQ(host::core_ticker().size(), TickersBefore - 2);
}

// Each step of the shutdown as it is told: what is gone by then, in the
// order console, menus, tab, style, take playback, server ("1" gone), the
// tickers left, and the bridge's log lines so far.
TEST(ModuleTest, ShutdownTakesItsStepsInOrder) {
    TempDir Project;
    TestEditor Editor(Project.path());
    const std::shared_ptr<FHalvernLiveLinkSource> Source = PlayATake(Editor);
    ASSERT_TRUE(Source);
    auto& Module = Editor.module();
    using EStep = FHalvernBridgeEditorModule::EShutdownStep;
    // The record for one step: what is already gone as six flags, the ticker count, and how many
    // bridge lines have been logged so far.
    struct FSeen {
        EStep Step;
        std::string Gone;
        std::size_t Tickers;
        std::size_t LogLines;
    };
    std::vector<FSeen> Seen;
    host::LogCapture Log;
    // Maps gone to '1' and still present to '0'.
    const auto Flag = [](bool bGone) { return bGone ? '1' : '0'; };
    // The hook runs at every shutdown step and samples, in a fixed order, the console commands,
    // the Tools menu entry, the panel tab spawner, the style, the take playback and the server.
    Module.OnShutdownStep = [&](EStep Step) {
        const auto Tools = host::ui::menus().generate_menu("LevelEditor.MainMenu.Tools");
        std::string Gone;
        Gone += Flag(!host::console().find("bridge") && !host::console().find("Halvern.SendToHalvern"));
        Gone += Flag(!Tools || Tools->find_entry("HalvernBridgeMenu") == nullptr);
        Gone += Flag(!host::ui::tab_manager().has_tab_spawner("HalvernPanel"));
        Gone += Flag(!host::ui::styles().find("HalvernBridgeStyle"));
        Gone += Flag(Source->GetTakeFrameCount() == 0);
        Gone += Flag(!Module.GetServer().IsRunning());
        Seen.push_back({Step, Gone, host::core_ticker().size(), Log.texts("LogHalvernBridge").size()});
    };
    const std::size_t Tickers = host::core_ticker().size();
    Module.ShutdownModule();
    // The hook is cleared so that later calls into the module do not write into the local vector.
    Module.OnShutdownStep = nullptr;

    // Each step adds one '1' in order, except Ticker. The module's upkeep has no flag of its own
    // and shows only in the ticker count.
    const std::vector<std::pair<EStep, std::string>> Expected = {
        {EStep::ConsoleCommands, "100000"}, {EStep::Menus, "110000"}, {EStep::PanelTab, "111000"},
        {EStep::Style, "111100"},           {EStep::TakePlayback, "111110"}, {EStep::Ticker, "111110"},
        {EStep::Server, "111111"},
    };
    ASSERT_EQ(Seen.size(), Expected.size());
    for (std::size_t Index = 0; Index < Expected.size(); ++Index) {
        SCOPED_TRACE(Index);
        EXPECT_EQ(Seen[Index].Step, Expected[Index].first);
        EXPECT_EQ(Seen[Index].Gone, Expected[Index].second);
        // Only the Server step has logged a line: the stop message.
        EXPECT_EQ(Seen[Index].LogLines, Seen[Index].Step == EStep::Server ? 1u : 0u) << "only the stop logs";
    }
    // The counts are checked at Style, TakePlayback and Ticker. They drop by one at the take
    // playback step, then by one more at the upkeep step.
    EXPECT_EQ(Seen[3].Tickers, Tickers) << "no ticker goes before the take playback";
    EXPECT_EQ(Seen[4].Tickers, Tickers - 1) << "the take's playback ticker";
    EXPECT_EQ(Seen[5].Tickers, Tickers - 2) << "the module's upkeep";
    EXPECT_EQ(Log.texts("LogHalvernBridge"), std::vector<std::string>{"Halvern Bridge stopped."});
}

struct BridgeCommandCase {
    std::string Line;
    std::string Output;
    std::vector<std::string> Urls;
};

TEST(ModuleTest, BridgeConsoleCommandReportsAndDrivesTheBridge) {
    TempDir Project;
    TestEditor Editor(Project.path());
    const std::string Listening =
        "Halvern Bridge: listening on http://127.0.0.1:" + std::to_string(Editor.server().GetPort()) + "\n";
    // launched_urls accumulates across cases, so each case lists every URL opened so far. A bare
    // "bridge" acts as status. A toggle stopped the bridge and the next one brought it back. site
    // opens the given URL or the default site, help opens the help page, and an unknown word
    // prints the usage and opens nothing.
    const BridgeCommandCase Cases[] = {
        {"bridge", Listening, {}},
        {"bridge status", Listening, {}},
        {"bridge toggle", "Halvern Bridge: stopped\n", {}},
        {"bridge toggle", Listening, {}},
        {"bridge site", "", {"https://halvern.app"}},
        {"bridge site https://halvern.app/x", "", {"https://halvern.app", "https://halvern.app/x"}},
        {"bridge help", "", {"https://halvern.app", "https://halvern.app/x", "https://halvern.app/unreal-bridge.html"}},
        {"bridge nonsense",
         "Usage: bridge [status|toggle|site [URL]|help|settings|send|wear|preview|stop-preview|take-recorder|link|"
         "unlink|bake|connect [PATH...]|restore|delete-backups|targets [use|clear]|viewlock on|off]\n",
         {"https://halvern.app", "https://halvern.app/x", "https://halvern.app/unreal-bridge.html"}},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Line);
        std::ostringstream Out;
        EXPECT_TRUE(host::console().execute(Case.Line, Out));
        EXPECT_EQ(Out.str(), Case.Output);
        EXPECT_EQ(host::ui::platform().launched_urls(), Case.Urls);
    }
    std::ostringstream Out;
    // "settings" prints nothing and opens the settings page under Editor/Plugins.
    EXPECT_TRUE(host::console().execute("bridge settings", Out));
    EXPECT_EQ(Out.str(), "");
    EXPECT_EQ(host::settings_viewer().last_shown(), "Editor/Plugins/Halvern Bridge");
    const auto* Entry = host::console().find("bridge");
    ASSERT_TRUE(Entry);
    // The command's help text lists the same subcommands as the usage line, separated by " | ".
    EXPECT_EQ(
        Entry->help,
        "Halvern Bridge: status | toggle | site [URL] | help | settings | send | wear | preview | stop-preview | "
        "take-recorder | link | unlink | bake | connect [PATH...] | restore | delete-backups | targets [use|clear] | "
        "viewlock on|off");
}

// The style's content root is the plugin's Resources folder. Each of the three brushes has its own
// square size and the same tint. Rendering the image with that tint writes the tint as the SVG
// fill, and "#ffffff" no longer appears.
TEST(ModuleTest, IconStyleDrawsTheMarkTintedWithTheAccent) {
    TempDir Project;
    TestEditor Editor(Project.path());
    auto Style = host::ui::styles().find("HalvernBridgeStyle");
    ASSERT_TRUE(Style);
    EXPECT_EQ(Style->content_root(), std::filesystem::path(HALVERN_PLUGIN_DIR) / "Resources");
    const struct {
        const char* Name;
        float Size;
    } Icons[] = {{"Halvern.Icon", 20}, {"Halvern.Icon.Small", 16}, {"Halvern.Logo", 32}};
    for (const auto& Icon : Icons) {
        const auto* Brush = Style->get<host::ui::Brush>(Icon.Name);
        ASSERT_NE(Brush, nullptr) << Icon.Name;
        EXPECT_EQ(Brush->image_size, (host::ui::Vector2{Icon.Size, Icon.Size}));
        EXPECT_EQ(Brush->tint, host::ui::LinearColor::from_srgb8(0xd7, 0xff, 0x10));
        const std::string Svg = host::ui::render_tinted_svg(Brush->image, Brush->tint);
        EXPECT_NE(Svg.find("fill=\"#d7ff10\""), std::string::npos) << Svg;
        EXPECT_EQ(Svg.find("#ffffff"), std::string::npos);
    }
}

TEST(ModuleTest, SiteHelpSettingsAndToasts) {
    TempDir Project;
    TestEditor Editor(Project.path());
    auto& Module = Editor.module();
    // OpenSite with no argument opens the default site, and with an argument opens that URL.
    // OpenHelp opens the help page.
    Module.OpenSite();
    Module.OpenSite("https://halvern.app/editor");
    Module.OpenHelp();
    EXPECT_EQ(host::ui::platform().launched_urls(),
              (std::vector<std::string>{"https://halvern.app", "https://halvern.app/editor",
                                        "https://halvern.app/unreal-bridge.html"}));
    Module.OpenSettings();
    EXPECT_EQ(host::settings_viewer().last_shown(), "Editor/Plugins/Halvern Bridge");

    // A success toast expires after 5 s and uses the success and fail icons. A failure toast gets
    // Fail and lasts 8 s.
    Module.ShowResult(host::Text::from_string("done"), true);
    Module.ShowResult(host::Text::from_string("failed"), false);
    const auto& Shown = host::ui::notifications().all();
    ASSERT_EQ(Shown.size(), 2u);
    EXPECT_EQ(Shown[0].info.state, host::ui::CompletionState::Success);
    EXPECT_DOUBLE_EQ(Shown[0].info.expire_duration, 5.0);
    EXPECT_TRUE(Shown[0].info.use_success_fail_icons);
    EXPECT_EQ(Shown[1].info.state, host::ui::CompletionState::Fail);
    EXPECT_DOUBLE_EQ(Shown[1].info.expire_duration, 8.0);
}

TEST(SettingsTest, DefaultsAreTheDocumentedOnes) {
    TempDir Project;
    TestEditor Editor(Project.path());
    // A freshly built object is checked, so the values are the class defaults, not anything loaded
    // from config.
    UHalvernBridgeSettings Fresh;
    EXPECT_EQ(Fresh.Port, 41777);
    EXPECT_TRUE(Fresh.bAutoStart);
    EXPECT_EQ(Fresh.TargetFolder.Path, "/Game/Halvern");
    EXPECT_EQ(Fresh.TargetSkeleton.to_string(), "/Game/Characters/Mannequins/Rigs/SK_Mannequin.SK_Mannequin");
    EXPECT_TRUE(Fresh.bAddToSequencer && Fresh.bOpenAfterImport && Fresh.bSyncContentBrowser);
    EXPECT_EQ(Fresh.AllowedOrigins, (std::vector<std::string>{"https://halvern.app", "https://www.halvern.app",
                                                              "http://localhost:8080", "http://127.0.0.1:8080"}));
    EXPECT_TRUE(Fresh.bAllowControlRigs && Fresh.bFullSpeedWhileStreaming && Fresh.bPlayTakes &&
                Fresh.bLinkWholeSection);
    EXPECT_FALSE(Fresh.bLogRequests);
    EXPECT_EQ(Fresh.GetContainerName(), "Editor");
    EXPECT_EQ(Fresh.GetCategoryName(), "Plugins");

    // The properties are listed in declaration order, which is the order the settings page shows
    // them.
    std::vector<std::string> Names;
    for (const auto& Property : Fresh.GetProperties()) Names.push_back(Property.name);
    EXPECT_EQ(Names, (std::vector<std::string>{"Port", "bAutoStart", "TargetFolder", "TargetSkeleton",
                                               "bAddToSequencer", "bOpenAfterImport", "bSyncContentBrowser",
                                               "AllowedOrigins", "bAllowControlRigs", "bFullSpeedWhileStreaming",
                                               "bPlayTakes", "bLinkWholeSection", "bLogRequests"}));
}

// SetFromText clamps the port into 1024..65535: 80 becomes 1024 and 99999 becomes 65535. It
// accepts an empty AllowedOrigins. SaveConfig writes the values before the first editor goes out
// of scope.
TEST(SettingsTest, SettingsPageClampsThePortAndSettingsPersistAcrossRuns) {
    TempDir Project;
    {
        TestEditor Editor(Project.path());
        auto* Settings = GetMutableDefault<UHalvernBridgeSettings>();
        std::string Error;
        ASSERT_TRUE(Settings->SetFromText("Port", {"80"}, Error)) << Error;
        EXPECT_EQ(Settings->Port, 1024);
        ASSERT_TRUE(Settings->SetFromText("Port", {"99999"}, Error)) << Error;
        EXPECT_EQ(Settings->Port, 65535);
        ASSERT_TRUE(Settings->SetFromText("AllowedOrigins", {}, Error)) << Error;
        ASSERT_TRUE(Settings->SetFromText("bLogRequests", {"true"}, Error)) << Error;
        ASSERT_TRUE(Settings->SetFromText("TargetFolder", {"/Game/Takes"}, Error)) << Error;
        EXPECT_TRUE(Settings->SaveConfig());
    }
    // A second editor opens the same project directory and loads the saved values, including the
    // empty allow list.
    host::Editor Editor({.project_dir = Project.path(), .echo_log = false});
    std::string Error;
    ASSERT_TRUE(Editor.open_project(Error)) << Error;
    const auto* Settings = GetDefault<UHalvernBridgeSettings>();
    EXPECT_EQ(Settings->Port, 65535);
    EXPECT_TRUE(Settings->AllowedOrigins.empty());
    EXPECT_TRUE(Settings->bLogRequests);
    EXPECT_EQ(Settings->TargetFolder.Path, "/Game/Takes");
    // The port is stored under the HalvernBridgeSettings section of the per-project user settings
    // config.
    EXPECT_EQ(host::config()
                  .get(host::ConfigName::EditorPerProjectUserSettings)
                  .get_int("/Script/HalvernBridgeEditor.HalvernBridgeSettings", "Port"),
              65535);
}

}  // namespace
