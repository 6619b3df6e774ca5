// The panel's status lines, dots, buttons and check boxes in the states the
// bridge goes through, its diagnostics and report, and its saved tab.
#include "Plugin/Outbox/OutboxTestSupport.h"
#include "Plugin/Panel/PanelTestSupport.h"
#include "Plugin/SequencerLink/SequencerLinkTestSupport.h"

#include "HalvernBridgeSettings.h"
#include "HalvernLiveLink.h"
#include "HalvernTheme.h"

#include "Host/Assets/AnimSequence.h"
#include "Host/Assets/Mesh.h"
#include "Host/Core/Clock.h"
#include "Host/Core/Config.h"
#include "Host/Core/Files.h"
#include "Host/Core/Project.h"
#include "Host/Ui/Notifications.h"
#include "Host/Ui/Platform.h"
#include "Host/World/World.h"

#include <gtest/gtest.h>

namespace {

using namespace test;

// Per-project user settings file, where the panel's saved tab and the bridge settings are checked
// after clicks.
host::ConfigFile& UserSettings() { return host::config().get(host::ConfigName::EditorPerProjectUserSettings); }

// Clock is declared before Project and Editor, so it exists before the editor is built, with time
// starting at 1000 s. Project is declared before Editor, so Project.path() is ready when the
// constructor passes it on. Subclasses pass options, for example to change settings.
class PanelTest : public ::testing::Test {
protected:
    explicit PanelTest(TestEditorOptions Options = {}) : Editor(Project.path(), std::move(Options)) {}

    // Creates the Live Link source and gives subject "Halvern" bones "b0" to "b<Bones-1>", each
    // with parent -1. For example, 3 gives b0, b1, b2.
    std::shared_ptr<FHalvernLiveLinkSource> SendSkeleton(int Bones) {
        auto Source = GetOrCreateLiveLinkSource();
        EXPECT_NE(Source, nullptr);
        std::vector<std::string> Names;
        for (int Bone = 0; Bone < Bones; ++Bone) Names.push_back("b" + std::to_string(Bone));
        Source->SetSkeleton("Halvern", Names, std::vector<std::int32_t>(Names.size(), -1));
        return Source;
    }
    // The take holds bone count times frames default transforms. For example, 60 bones over 300
    // frames gives 18000. The take's frame count and rate are what the panel lines report.
    static void SendTake(FHalvernLiveLinkSource& Source, int Frames, double Fps) {
        const auto Bones = static_cast<std::size_t>(Source.GetBoneCount());
        Source.SetTake(std::vector<host::Transform>(Bones * static_cast<std::size_t>(Frames)), Frames, Fps, true);
    }

    host::ManualClock Clock{1000.0};
    TempDir Project;
    TestEditor Editor;
};

class StoppedPanelTest : public PanelTest {
protected:
    // With auto start off, the bridge is not running when the panel first opens.
    StoppedPanelTest() : PanelTest({.configure = [](UHalvernBridgeSettings& S) { S.bAutoStart = false; }}) {}
};

// Tab 4 is Advanced (see the saved-tab test), where the status lines are drawn. Each header dot is
// drawn on its own line with a two-space indent.
TEST_F(StoppedPanelTest, StoppedBridgeShowsOffAndIdleDotsAndOffersStart) {
    auto Tab = OpenPanelTab(Editor);
    ASSERT_TRUE(Tab);
    ASSERT_TRUE(host::ui::click_tab(Tab->content(), 4) == host::ui::ClickResult::Done);
    const std::string Drawing = Draw(Tab);
    // The header's dots: bridge, web app, Live Link.
    EXPECT_TRUE(HasLine(Drawing, kOffDot)) << Drawing;
    EXPECT_NE(Drawing.find(std::string(kOffDot) + "\n  " + kIdleDot + "\n  " + kIdleDot), std::string::npos) << Drawing;
    EXPECT_TRUE(HasLine(Drawing, DotLine(kOffDot, "Bridge stopped: Halvern can't reach Unreal.")));
    EXPECT_TRUE(
        HasLine(Drawing, DotLine(kIdleDot, "Halvern not connected (closed, or its tab is in the background).")));
    EXPECT_TRUE(HasLine(Drawing, "[Start bridge]"));

    // Clicking Start starts the server, and the line and button switch to the running wording on
    // the next draw.
    ASSERT_TRUE(host::ui::click_button(Tab->content(), "Start bridge") == host::ui::ClickResult::Done);
    EXPECT_TRUE(Editor.server().IsRunning());
    const std::string Running = Draw(Tab);
    // The port as the setting gives it, without a grouping separator.
    EXPECT_TRUE(HasLine(Running, DotLine(kGoodDot, "Bridge listening on 127.0.0.1:41777")));
    EXPECT_TRUE(HasLine(Running, "[Stop bridge]"));
}

// The ping happens at 1000 s. At 9.9 s after it the web app still counts as connected; at exactly
// 10.0 s it no longer does.
TEST_F(PanelTest, ConnectionLineFollowsTheLastRequestForTenSeconds) {
    auto Tab = OpenPanelTab(Editor);
    host::ui::click_tab(Tab->content(), 4);
    ASSERT_TRUE(Editor.call("GET", "/ping"));
    Clock.advance(9.9);
    EXPECT_TRUE(HasLine(Draw(Tab), DotLine(kGoodDot, "Halvern is connected (https://halvern.app)")));
    Clock.advance(0.1);
    EXPECT_TRUE(
        HasLine(Draw(Tab), DotLine(kIdleDot, "Halvern not connected (closed, or its tab is in the background).")));
}

// With no skeleton the line says "not streaming". With a skeleton but no poses it says "paused".
TEST_F(PanelTest, LiveLinkLineInEachState) {
    auto Tab = OpenPanelTab(Editor);
    host::ui::click_tab(Tab->content(), 4);
    EXPECT_TRUE(HasLine(Draw(Tab),
                        DotLine(kIdleDot, "Not streaming. In Halvern: Settings > Unreal > Stream to Unreal (Pro).")));

    auto Source = SendSkeleton(3);
    EXPECT_TRUE(HasLine(Draw(Tab), DotLine(kIdleDot, "Paused: Halvern isn't sending.")));

    // Poses streamed over a second: the rate window has closed once.
    for (int Pose = 0; Pose < 4; ++Pose) {
        ASSERT_TRUE(Source->PushPose(std::vector<host::Transform>(3)));
        Clock.advance(0.3);
    }
    const int Rate = Source->GetPosesPerSecond();
    EXPECT_TRUE(HasLine(
        Draw(Tab), DotLine(kGoodDot, "Live poses (" + std::to_string(Rate) + "/s) while Halvern works out an edit.")));

    // The take wins over streaming; its rate rounds to a whole number.
    SendTake(*Source, 300, 29.97);
    EXPECT_TRUE(HasLine(Draw(Tab), DotLine(kGoodDot, "Playing Halvern's take: 300 frames at 30 fps.")));

    // Switching takes off drops the take at once.
    ASSERT_TRUE(host::ui::set_check_box(Tab->content(), "Play Halvern's take", false) == host::ui::ClickResult::Done);
    EXPECT_EQ(Source->GetTakeFrameCount(), 0);
    EXPECT_FALSE(GetDefault<UHalvernBridgeSettings>()->bPlayTakes);
    EXPECT_EQ(UserSettings().get_bool(GetDefault<UHalvernBridgeSettings>()->GetConfigSection(), "bPlayTakes"), false);
    EXPECT_TRUE(HasLine(
        Draw(Tab), DotLine(kGoodDot, "Live poses (" + std::to_string(Rate) + "/s) while Halvern works out an edit.")));
    Clock.advance(5.0);
    EXPECT_TRUE(HasLine(Draw(Tab), DotLine(kIdleDot, "Paused: Halvern isn't sending.")));
}

// Built without Live Link, the Live Link dot is off and the diagnostics say the plugin is off.
TEST(PanelWithoutLiveLinkTest, LiveLinkOffShowsTheOffDotAndLine) {
    TempDir Project;
    TestEditor Editor(Project.path(), {.live_link = false});
    auto Tab = OpenPanelTab(Editor);
    host::ui::click_tab(Tab->content(), 4);
    const std::string Drawing = Draw(Tab);
    EXPECT_TRUE(
        HasLine(Drawing, DotLine(kOffDot, "The Live Link plugin is off: turn it on in Edit > Plugins and restart.")));
    EXPECT_NE(Drawing.find("Live Link: the plugin is off in this project"), std::string::npos) << Drawing;
}

// Before anything happens, each of the four diagnostics lines reports its empty state.
TEST_F(PanelTest, DiagnosticsAndReportReadExactly) {
    auto Tab = OpenPanelTab(Editor);
    auto Panel = PanelOf(Tab);
    ASSERT_TRUE(Panel);
    EXPECT_EQ(Panel->DiagnosticsText(),
              "Halvern: not heard from yet\n"
              "Live Link: no skeleton from Halvern yet\n"
              "Sequencer: nothing linked\n"
              "Editor: Use Less CPU when in Background on");

    // Three requests, then one in the next second: the raw rate says 3 from
    // then on, but the web app has been quiet for 3.4 s when the panel reads it.
    for (int Request = 0; Request < 3; ++Request) ASSERT_TRUE(Editor.call("GET", "/ping"));
    Clock.advance(1.2);
    ASSERT_TRUE(Editor.call("GET", "/ping"));
    auto Source = SendSkeleton(60);
    SendTake(*Source, 300, 30.0);
    Clock.advance(3.4);
    const std::string Diagnostics =
        "Halvern: 0 requests/s, last 3.4 s ago from https://halvern.app\n"
        "Live Link: 60 bones, 0 poses/s, take 300 frames at 30 fps (0.7 MB), 3 s old\n"
        "Sequencer: nothing linked\n"
        "Editor: Use Less CPU when in Background on";
    EXPECT_EQ(Panel->DiagnosticsText(), Diagnostics);

    host::ui::click_tab(Tab->content(), 4);
    // The report is a header line, the bridge line, the same diagnostics, then a settings line
    // with the current settings. Its toast is keyed "Copied", lasts 3 s, has no success or fail
    // icon and has state None.
    ASSERT_TRUE(host::ui::click_button(Tab->content(), "Copy report") == host::ui::ClickResult::Done);
    EXPECT_EQ(host::ui::platform().clipboard(),
              "Halvern Bridge 1.2.0, Unreal 5.4.4, project " + host::project().name() +
                  "\nBridge: listening on 127.0.0.1:41777\n" + Diagnostics +
                  "\nSettings: full speed in background on, takes on, log requests off");
    const auto& Shown = host::ui::notifications().all();
    ASSERT_FALSE(Shown.empty());
    EXPECT_EQ(Shown.back().info.text.to_string(), "Halvern report copied to the clipboard.");
    EXPECT_EQ(Shown.back().info.text.key(), "Copied");
    EXPECT_DOUBLE_EQ(Shown.back().info.expire_duration, 3.0);
    EXPECT_FALSE(Shown.back().info.use_success_fail_icons);
    EXPECT_EQ(Shown.back().info.state, host::ui::CompletionState::None);
}

// A saved tab outside 0 to 4 is clamped when the panel opens: 7 shows Advanced (4) and -1 shows
// Sequencer (0); 2 stays Characters.
TEST_F(PanelTest, SavedTabIsClampedAndEveryClickIsSaved) {
    struct FCase {
        std::int64_t Saved;
        std::int32_t Shown;
        const char* Line;
    };
    for (const FCase& Case : {FCase{7, 4, "[Advanced]*"}, FCase{-1, 0, "[Sequencer]*"}, FCase{2, 2, "[Characters]*"}}) {
        SCOPED_TRACE(Case.Saved);
        // Closing the tab first makes each reopening read the saved value afresh.
        Editor.editor().tab_manager.close_tab(FHalvernBridgeEditorModule::PanelTabId);
        UserSettings().set_int("HalvernPanel", "Tab", Case.Saved);
        auto Tab = OpenPanelTab(Editor);
        EXPECT_EQ(PanelOf(Tab)->GetTabIndex(), Case.Shown);
        EXPECT_NE(Draw(Tab).find(Case.Line), std::string::npos) << Draw(Tab);
    }
    auto Tab = Editor.editor().tab_manager.find_existing_live_tab(FHalvernBridgeEditorModule::PanelTabId);
    // Clicking tab 3 stores 3 and leaves nothing unsaved in the settings file. The Control Rigs
    // page replaces the Advanced page's contents.
    ASSERT_TRUE(host::ui::click_tab(Tab->content(), 3) == host::ui::ClickResult::Done);
    EXPECT_EQ(UserSettings().get_int("HalvernPanel", "Tab"), 3);
    EXPECT_FALSE(UserSettings().dirty());
    const std::string Drawing = Draw(Tab);
    EXPECT_NE(Drawing.find("[Control Rigs]*"), std::string::npos);
    EXPECT_EQ(Drawing.find("Play Halvern's take"), std::string::npos) << "another page shows";
}

// The two range boxes act as one choice: ticking either one unticks the other and writes
// bLinkWholeSection, true for the whole section and false for one loop.
TEST_F(PanelTest, RangeChoiceTicksOneBoxAndSavesTheSetting) {
    auto Tab = OpenPanelTab(Editor);
    const std::string Section = GetDefault<UHalvernBridgeSettings>()->GetConfigSection();
    EXPECT_TRUE(HasLine(Draw(Tab), "[x] The whole section"));
    EXPECT_TRUE(HasLine(Draw(Tab), "[ ] One loop of the animation"));

    ASSERT_TRUE(host::ui::set_check_box(Tab->content(), "One loop of the animation", true) ==
                host::ui::ClickResult::Done);
    EXPECT_FALSE(GetDefault<UHalvernBridgeSettings>()->bLinkWholeSection);
    EXPECT_EQ(UserSettings().get_bool(Section, "bLinkWholeSection"), false);
    std::string Drawing = Draw(Tab);
    EXPECT_TRUE(HasLine(Drawing, "[ ] The whole section"));
    EXPECT_TRUE(HasLine(Drawing, "[x] One loop of the animation"));

    ASSERT_TRUE(host::ui::set_check_box(Tab->content(), "The whole section", true) == host::ui::ClickResult::Done);
    EXPECT_TRUE(GetDefault<UHalvernBridgeSettings>()->bLinkWholeSection);
    EXPECT_EQ(UserSettings().get_bool(Section, "bLinkWholeSection"), true);
    Drawing = Draw(Tab);
    EXPECT_TRUE(HasLine(Drawing, "[x] The whole section"));
    EXPECT_TRUE(HasLine(Drawing, "[ ] One loop of the animation"));
}

// Reuses OutboxTest's asset and send helpers with no additions.
class PanelOutboxTest : public OutboxTest {};

// Tab 1 shows the outbox. The count and the comma-separated names follow the queue, in the order
// sent.
TEST_F(PanelOutboxTest, OutboxLineAndNamesFollowTheQueue) {
    auto Tab = OpenPanelTab(Editor);
    host::ui::click_tab(Tab->content(), 1);
    std::string Drawing = Draw(Tab);
    EXPECT_TRUE(HasLine(Drawing, DotLine(kIdleDot, "Nothing waiting.")));
    EXPECT_TRUE(HasLine(Drawing, "[Send selected assets]"));

    Send({AddProp("Crate"), AddAnimation("Hop")});
    ASSERT_EQ(Editor.server().GetOutbox().size(), 2u);
    Drawing = Draw(Tab);
    EXPECT_TRUE(HasLine(Drawing, DotLine(kGoodDot, "2 waiting for Halvern.")));
    EXPECT_TRUE(HasLine(Drawing, "Crate, Hop"));
}

// Searches the currently shown widgets for a button by its label text. It returns nullptr when
// none matches.
TEST_F(PanelTest, ANewThemeRebuildsTheWidgetsInItsColours) {
    auto Tab = OpenPanelTab(Editor);
    auto FindButton = [&](const std::string& Label) -> std::shared_ptr<host::ui::Button> {
        for (const auto& Widget : host::ui::shown_widgets(Tab->content())) {
            auto Button = std::dynamic_pointer_cast<host::ui::Button>(Widget);
            if (Button && Button->label.get().to_string() == Label) return Button;
        }
        return nullptr;
    };
    // Drawing first makes sure the page's widgets exist before the button is looked up.
    Draw(Tab);
    auto Before = FindButton("Link selected section");
    ASSERT_TRUE(Before);
    EXPECT_EQ(Before->style.get().normal.tint, host::ui::LinearColor::from_srgb8(0x1f, 0x1f, 0x1f));

    // Every token is set to #203040 and then the accent to #ff8800. The button tint moves from
    // 1f1f1f to 203040 on a new widget object, and the bridge dot shows the accent.
    host::Json Tokens = host::Json::object();
    for (const char* Token : FHalvernTheme::TokenNames) Tokens[Token] = "#203040";
    Tokens["accent"] = "#ff8800";
    std::string Message;
    ASSERT_TRUE(FHalvernTheme::ApplyTheme(host::Json{{"tokens", Tokens}}, Message)) << Message;

    const std::string Drawing = Draw(Tab);
    auto After = FindButton("Link selected section");
    ASSERT_TRUE(After);
    EXPECT_NE(After, Before) << "the widgets are made anew";
    EXPECT_EQ(After->style.get().normal.tint, host::ui::LinearColor::from_srgb8(0x20, 0x30, 0x40));
    EXPECT_TRUE(HasLine(Drawing, "(\u25CF #ff8800)")) << "the bridge dot wears the new accent";
}

// Sequencer adding and opening after import are off, so each import only makes an asset. Six
// imports show Clip6 to Clip2, newest first, and Clip1 drops off the list.
TEST(PanelImportsTest, SixImportsShowFiveRowsNewestFirstAndARowFindsItsAsset) {
    TempDir Project;
    TestEditor Editor(Project.path(), {.configure = [](UHalvernBridgeSettings& S) {
                          S.bAddToSequencer = false;
                          S.bOpenAfterImport = false;
                      }});
    auto Tab = OpenPanelTab(Editor);
    host::ui::click_tab(Tab->content(), 2);
    EXPECT_TRUE(HasLine(Draw(Tab), "Nothing imported yet."));

    std::string Body;
    ASSERT_TRUE(host::read_text_file(std::filesystem::path(HALVERN_TEST_DATA_DIR) / "Glb" / "animation.glb", Body));
    for (int Import = 1; Import <= 6; ++Import) {
        const auto Reply =
            Editor.call("POST", "/import?name=Clip" + std::to_string(Import), Body, kAllowedOrigin, 180.0);
        ASSERT_TRUE(Reply);
        ASSERT_EQ(Reply->status, 200) << Reply->body;
    }
    const std::string Drawing = Draw(Tab);
    EXPECT_TRUE(HasLine(Drawing, "Recent (click to find):"));
    const std::size_t First = Drawing.find("[Clip6  (animation)]");
    ASSERT_NE(First, std::string::npos) << Drawing;
    std::size_t Previous = First;
    for (int Import = 5; Import >= 2; --Import) {
        const std::size_t At = Drawing.find("[Clip" + std::to_string(Import) + "  (animation)]");
        EXPECT_GT(At, Previous) << Drawing;
        Previous = At;
    }
    EXPECT_EQ(Drawing.find("[Clip1  (animation)]"), std::string::npos);

    // The recent list is newest first, so index 2 is Clip4 (6, 5, 4). Clicking its row selects
    // exactly that asset path in the Content Browser.
    const std::string Clip4 = Editor.server().GetRecentImports().at(2).AssetPath;
    Editor.editor().world.content_browser.selected_paths.clear();
    ASSERT_TRUE(host::ui::click_button(Tab->content(), "Clip4  (animation)") == host::ui::ClickResult::Done);
    EXPECT_EQ(Editor.editor().world.content_browser.selected_paths, std::vector<std::string>{Clip4});
}

// "/Engine/Props" is not taken and the folder stays "/Game/Halvern". "/game/Anims" is taken as
// written, in lower case.
TEST_F(PanelTest, ImportTargetsComeFromTheContentBrowser) {
    auto Tab = OpenPanelTab(Editor);
    host::ui::click_tab(Tab->content(), 1);
    auto& Browser = Editor.editor().world.content_browser;
    const auto& Settings = *GetDefault<UHalvernBridgeSettings>();

    Browser.current_path = "/Engine/Props";
    host::ui::click_button(Tab->content(), "Use current folder");
    EXPECT_EQ(Settings.TargetFolder.Path, "/Game/Halvern");
    Browser.current_path = "/game/Anims";
    host::ui::click_button(Tab->content(), "Use current folder");
    EXPECT_EQ(Settings.TargetFolder.Path, "/game/Anims");
    EXPECT_TRUE(HasLine(Draw(Tab), "Imports go to  /game/Anims"));

    const auto Meshes = Editor.editor().asset_registry.get_assets_by_class(host::assets::SkeletalMesh::kClassPath);
    const auto Animations = Editor.editor().asset_registry.get_assets_by_class(host::assets::AnimSequence::kClassPath);
    ASSERT_FALSE(Meshes.empty());
    ASSERT_FALSE(Animations.empty());
    // The Skeleton path comes from the mesh asset's "Skeleton" tag, and the expected value is
    // compared against it.
    const std::string* Skeleton = Meshes.front().find_tag("Skeleton");
    ASSERT_NE(Skeleton, nullptr);
    GetMutableDefault<UHalvernBridgeSettings>()->TargetSkeleton.path.clear();
    EXPECT_TRUE(HasLine(Draw(Tab), "Skeleton  none yet"));
    // An animation is no skeleton: the Skeletal Mesh after it gives its own.
    Browser.selected_paths = {Animations.front().object_path(), Meshes.front().object_path()};
    host::ui::click_button(Tab->content(), "Use selected skeleton");
    EXPECT_EQ(Settings.TargetSkeleton.path, *Skeleton);
    EXPECT_EQ(UserSettings().get_string(Settings.GetConfigSection(), "TargetSkeleton"), *Skeleton);
    // The label shows only the part after the last '.', for example "SK_X" from
    // "/Game/Y/SK_X.SK_X".
    EXPECT_TRUE(HasLine(Draw(Tab), "Skeleton  " + Skeleton->substr(Skeleton->rfind('.') + 1)));
}

// Runs once with the Python plugin and once without it.
class RigsPanelTest : public ::testing::TestWithParam<bool> {};

TEST_P(RigsPanelTest, RigsLineFollowsPythonAndTheSetting) {
    const bool bPython = GetParam();
    TempDir Project;
    TestEditor Editor(Project.path(), {.python = bPython});
    auto Tab = OpenPanelTab(Editor);
    host::ui::click_tab(Tab->content(), 3);
    // Without Python only the off line is checked; the check box is not looked at.
    if (!bPython) {
        EXPECT_TRUE(HasLine(Draw(Tab), DotLine(kOffDot,
                                               "Turn on the Python Editor Script Plugin (Edit > Plugins) "
                                               "and restart.")));
        return;
    }
    EXPECT_TRUE(HasLine(Draw(Tab), DotLine(kGoodDot, "Ready. In Halvern: Export > Control Rig (Pro).")));
    EXPECT_TRUE(HasLine(Draw(Tab), "[x] Build Control Rigs sent from Halvern"));
    // Unticking clears bAllowControlRigs, and the line switches to the idle "Off" wording.
    ASSERT_TRUE(host::ui::set_check_box(Tab->content(), "Build Control Rigs sent from Halvern", false) ==
                host::ui::ClickResult::Done);
    EXPECT_FALSE(GetDefault<UHalvernBridgeSettings>()->bAllowControlRigs);
    EXPECT_TRUE(HasLine(Draw(Tab), DotLine(kIdleDot, "Off: Halvern saves the script instead.")));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutPython, RigsPanelTest, ::testing::Bool());

// Link states, on the default project's demo sequence.
class PanelLinkTest : public SequencerLinkTest {};

// Bake stays disabled while linked until a take arrives. The line and the diagnostics change as
// playback starts and as the sequence closes, and Unlink returns the panel to "Nothing linked".
TEST_F(PanelLinkTest, LinkLineButtonsAndDiagnosticsFollowTheLink) {
    auto Tab = OpenPanelTab(Editor);
    std::string Drawing = Draw(Tab);
    EXPECT_TRUE(HasLine(Drawing, DotLine(kIdleDot, "Nothing linked.")));
    EXPECT_TRUE(HasLine(Drawing, "[Link selected section]  [Bake into section] (disabled)  [Unlink] (disabled)"));
    EXPECT_TRUE(HasLine(Drawing, "[ ] Lock Halvern's camera to this viewport (disabled)"));

    ASSERT_TRUE(LinkManny());
    const std::string Name = Link().GetAnimName();
    Drawing = Draw(Tab);
    EXPECT_TRUE(HasLine(Drawing, DotLine(kGoodDot, Name + " on Manny: Halvern follows the playhead.")));
    // Bake waits for a take.
    EXPECT_TRUE(HasLine(Drawing, "[Link selected section]  [Bake into section] (disabled)  [Unlink]"));
    EXPECT_TRUE(HasLine(Drawing, "[ ] Lock Halvern's camera to this viewport"));
    EXPECT_NE(PanelOf(Tab)->DiagnosticsText().find("Sequencer: " + Name + " at "), std::string::npos);

    SendTake({"root", "pelvis"}, 10, 30.0);
    EXPECT_TRUE(HasLine(Draw(Tab), "[Link selected section]  [Bake into section]  [Unlink]"));

    Sequencer().play();
    // Frame lets the link notice the playback change before the panel is drawn.
    Frame();
    EXPECT_TRUE(HasLine(Draw(Tab), DotLine(kGoodDot, Name + " on Manny: playing, Halvern follows.")));

    Sequencer().close();
    Frame();
    Drawing = Draw(Tab);
    EXPECT_TRUE(
        HasLine(Drawing, DotLine(kIdleDot, Name + " on Manny linked. Open its Level Sequence to drive Halvern.")))
        << Drawing;
    EXPECT_NE(PanelOf(Tab)->DiagnosticsText().find("Sequencer: " + Name + " linked, its sequence not open"),
              std::string::npos);

    ASSERT_TRUE(host::ui::click_button(Tab->content(), "Unlink") == host::ui::ClickResult::Done);
    EXPECT_FALSE(Link().IsActive());
    EXPECT_TRUE(HasLine(Draw(Tab), DotLine(kIdleDot, "Nothing linked.")));
}

// "Use selected" is enabled once a link exists and actors are selected. The targets line lists the
// actors' labels in selection order, and Clear is enabled only while targets are set.
TEST_F(PanelLinkTest, TargetsLineAndButtonsFollowTheLinkAndTheTargets) {
    auto Tab = OpenPanelTab(Editor);
    std::string Drawing = Draw(Tab);
    EXPECT_TRUE(HasLine(Drawing, DotLine(kIdleDot, "No targets yet.")));
    EXPECT_TRUE(HasLine(Drawing, "[Use selected as targets] (disabled)  [Clear targets] (disabled)"));

    ASSERT_TRUE(LinkManny());
    auto& World = Editor.editor().world;
    const auto Ledge = World.spawn_actor({.label = "Ledge", .name_base = "StaticMeshActor"});
    const auto Lamp = World.spawn_actor({.label = "Lamp", .name_base = "StaticMeshActor"});
    World.select_none();
    World.select_actor(*Ledge);
    World.select_actor(*Lamp);
    EXPECT_TRUE(HasLine(Draw(Tab), "[Use selected as targets]  [Clear targets] (disabled)"));
    ASSERT_TRUE(host::ui::click_button(Tab->content(), "Use selected as targets") == host::ui::ClickResult::Done);
    Drawing = Draw(Tab);
    EXPECT_TRUE(HasLine(Drawing, DotLine(kGoodDot, "Targets: Ledge, Lamp")));
    EXPECT_TRUE(HasLine(Drawing, "[Use selected as targets]  [Clear targets]"));

    ASSERT_TRUE(host::ui::click_button(Tab->content(), "Clear targets") == host::ui::ClickResult::Done);
    EXPECT_TRUE(HasLine(Draw(Tab), DotLine(kIdleDot, "No targets yet.")));

    // The camera lock box writes through to the link: after ticking it, the link reports the view
    // as locked.
    ASSERT_TRUE(host::ui::set_check_box(Tab->content(), "Lock Halvern's camera to this viewport", true) ==
                host::ui::ClickResult::Done);
    EXPECT_TRUE(Link().IsViewLocked());
    EXPECT_TRUE(HasLine(Draw(Tab), "[x] Lock Halvern's camera to this viewport"));
}

// On tab 1, connecting the selected Wave animation makes the link active, enables "Put back" and
// Unlink, and queues one outbox item. Putting the original back ends in a success toast.
TEST_F(PanelLinkTest, ConnectingTheSelectedAnimationFromTheAnimationsTab) {
    auto Tab = OpenPanelTab(Editor);
    ASSERT_TRUE(host::ui::click_tab(Tab->content(), 1) == host::ui::ClickResult::Done);
    std::string Drawing = Draw(Tab);
    EXPECT_TRUE(
        HasLine(Drawing, "[Connect selected animation]  [Put back the original] (disabled)  [Unlink] (disabled)"));
    EXPECT_TRUE(HasLine(Drawing, "[Delete _BeforeHalvern copies]"));

    Editor.editor().world.content_browser.selected_paths = {Wave()->object_path()};
    ASSERT_TRUE(host::ui::click_button(Tab->content(), "Connect selected animation") == host::ui::ClickResult::Done);
    ASSERT_TRUE(Link().IsActive());
    Drawing = Draw(Tab);
    EXPECT_TRUE(HasLine(Drawing, DotLine(kGoodDot, Wave()->name() + " connected: Halvern's edits go into it. Play in "
                                                                    "Editor to try it.")));
    EXPECT_TRUE(HasLine(Drawing, "[Connect selected animation]  [Put back the original]  [Unlink]"));
    EXPECT_TRUE(HasLine(Drawing, DotLine(kGoodDot, "1 waiting for Halvern.")));

    ASSERT_TRUE(host::ui::click_button(Tab->content(), "Put back the original") == host::ui::ClickResult::Done);
    EXPECT_TRUE(host::ui::notifications().all().back().info.state == host::ui::CompletionState::Success)
        << host::ui::notifications().all().back().info.text.to_string();
}

}  // namespace
