/*
 * Builds and drives the Halvern bridge's editor panel: a header with status dots and an Open
 * button, a row of tab buttons, and five pages whose widgets read live state through attributes
 * each time they are read, not through manual refreshes. Free functions in the anonymous namespace
 * turn the bridge server, the Live Link source, the Sequencer link and the settings into status
 * lines with a coloured dot, and small factories build themed text, buttons and check boxes.
 * SHalvernPanel::Rebuild assembles everything from the current theme. tick rebuilds when the theme
 * revision changes, or else refills only the recent-import lists when the server's import count
 * moves. Check boxes write the settings default object and save its config at once, while buttons
 * hand their work to the callbacks given to the constructor, and the many lambdas that read the
 * server through the stored pointer need that server to outlive the panel.
 */
#include "HalvernPanel.h"

#include "HalvernBridgeEditor.h"
#include "HalvernBridgeSettings.h"
#include "HalvernLiveLink.h"
#include "HalvernSequencerLink.h"
#include "HalvernTheme.h"

#include "Host/Assets/AssetRegistry.h"
#include "Host/Assets/Mesh.h"
#include "Host/Assets/Skeleton.h"
#include "Host/Core/Config.h"
#include "Host/Core/Project.h"
#include "Host/Core/Strings.h"
#include "Host/Editor/EditorPerformance.h"
#include "Host/Ui/Notifications.h"
#include "Host/Ui/Platform.h"
#include "Host/Ui/Tabs.h"
#include "Host/World/World.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

// Namespace for every LOCTEXT key below. It is undefined again at the end of the file so that it
// cannot leak into other translation units.
#define LOCTEXT_NAMESPACE "HalvernPanel"

#ifndef HALVERN_BRIDGE_VERSION
#error "HALVERN_BRIDGE_VERSION comes from the build"
#endif

namespace {

using host::Text;
using host::ui::Attribute;
using host::ui::LinearColor;
using host::ui::WidgetPtr;

// Comes from the build define checked just above. The build fails rather than showing an empty
// version in the header and the report.
constexpr const char* BridgeVersion = HALVERN_BRIDGE_VERSION;
// The web app counts as connected this long after its last request.
constexpr double ConnectedSeconds = 10.0;
// SecondsSinceLastRequest reads above this until the first request.
constexpr double NeverHeardSeconds = 1e8;
// How long the "report copied" notification stays on screen, in seconds.
constexpr double CopiedSeconds = 3.0;
// Upper bound on the rows each recent-import list shows. With 8 recent imports, only the first 5
// get a button.
constexpr std::size_t ShownImports = 5;

// Three states for the status dots. DotColor maps them to the theme's accent, danger and faint
// colours.
enum class EDot { Good, Idle, Off };

// One status line as the panel shows it: the text beside the dot, and the dot state, which
// defaults to Idle.
struct FStatus {
    Text Line;
    EDot Dot = EDot::Idle;
};

// The theme is looked up on every call, so a dot picks up a theme change the next time its colour
// attribute is read.
LinearColor DotColor(EDot Dot) {
    const FHalvernTheme& Theme = FHalvernTheme::GetTheme();
    switch (Dot) {
        case EDot::Good: return Theme.Color(FHalvernTheme::EToken::Accent);
        case EDot::Off: return Theme.Color(FHalvernTheme::EToken::Danger);
        case EDot::Idle: break;
    }
    // Idle breaks out of the switch and lands here, and so would any value outside the three named
    // ones.
    return Theme.Color(FHalvernTheme::EToken::Faint);
}

// The format attribute lets the compiler check each call's arguments against its format string, as
// it does for printf.
std::string Printf(const char* Format, ...) __attribute__((format(printf, 1, 2)));
// Formats in two passes. The first vsnprintf only measures the result, and the second writes into
// a string of exactly that length.
std::string Printf(const char* Format, ...) {
    va_list Args;
    va_start(Args, Format);
    va_list Copy;
    // A va_list can be walked only once, so the measuring pass uses a copy and leaves Args intact
    // for the writing pass.
    va_copy(Copy, Args);
    const int Length = std::vsnprintf(nullptr, 0, Format, Copy);
    va_end(Copy);
    // A negative length, which vsnprintf returns on an encoding error, is clamped to 0, so the
    // call returns an empty string.
    std::string Result(static_cast<std::size_t>(std::max(Length, 0)), '\0');
    // The size + 1 bound lets vsnprintf put its terminating null into the slot that std::string
    // keeps past its last character. For "ab", the length is 2, the buffer holds 3 bytes and the
    // string stays 2 long.
    if (Length > 0) std::vsnprintf(Result.data(), Result.size() + 1, Format, Args);
    va_end(Args);
    return Result;
}

const char* OnOff(bool bOn) { return bOn ? "on" : "off"; }

// Read-only view of the settings default object. Every write goes through GetMutableDefault and is
// followed by SaveSettings.
const UHalvernBridgeSettings& Settings() { return *GetDefault<UHalvernBridgeSettings>(); }

// The origin the web app last called from, or its site when it has not said.
std::string OriginOrSite(const FHalvernBridgeServer& Server) {
    const std::string& Origin = Server.GetLastOrigin();
    return Origin.empty() ? std::string(UHalvernBridgeSettings::SiteOrigin) : Origin;
}

// Requires a running server and a request less than ConnectedSeconds ago. A last request 9.9 s ago
// counts as connected, one at exactly 10 s does not, and the large value reported before any
// request always fails the test.
bool IsConnected(const FHalvernBridgeServer& Server) {
    return Server.IsRunning() && Server.SecondsSinceLastRequest() < ConnectedSeconds;
}

// ---- Status lines --------------------------------------------------------

FStatus BridgeStatus(const FHalvernBridgeServer& Server) {
    // A stopped server short-circuits to the Off dot, so no port is shown.
    if (!Server.IsRunning()) return {LOCTEXT("Stopped", "Bridge stopped: Halvern can't reach Unreal."), EDot::Off};
    // The port is formatted ungrouped, so 8080 reads as 8080, not "8,080".
    return {host::format_text(LOCTEXT("Listening", "Bridge listening on 127.0.0.1:{0}"),
                              {host::FormatArgument::ungrouped(Server.GetPort())}),
            EDot::Good};
}

FStatus ConnectionStatus(const FHalvernBridgeServer& Server) {
    // Covers both a stopped server and a silent web app, and both show the neutral Idle dot, not a
    // danger colour.
    if (!IsConnected(Server)) {
        return {LOCTEXT("NotConnected", "Halvern not connected (closed, or its tab is in the background)."),
                EDot::Idle};
    }
    return {host::format_text(LOCTEXT("Connected", "Halvern is connected ({0})"), {OriginOrSite(Server)}), EDot::Good};
}

// Off when the Live Link plugin is missing. Otherwise Good only while the Halvern source exists
// and reports streaming, and Idle in every other case.
EDot LiveLinkDot() {
    if (!IsLiveLinkAvailable()) return EDot::Off;
    const auto Source = FindLiveLinkSource();
    return Source && Source->IsStreaming() ? EDot::Good : EDot::Idle;
}

// The checks run in priority order: plugin missing, then no source or no bones yet, then a loaded
// take, then live streaming, then paused.
Text LiveLinkLine() {
    if (!IsLiveLinkAvailable()) {
        return LOCTEXT("LiveLinkOff", "The Live Link plugin is off: turn it on in Edit > Plugins and restart.");
    }
    const auto Source = FindLiveLinkSource();
    if (!Source || Source->GetBoneCount() == 0) {
        return LOCTEXT("NotStreaming", "Not streaming. In Halvern: Settings > Unreal > Stream to Unreal (Pro).");
    }
    // A take with frames wins over live streaming, so the line says "Playing" even while live
    // poses still arrive.
    if (Source->GetTakeFrameCount() > 0) {
        return host::format_text(LOCTEXT("PlayingTake", "Playing Halvern's take: {0} frames at {1} fps."),
                                 {Source->GetTakeFrameCount(), static_cast<int>(std::lround(Source->GetTakeFps()))});
    }
    if (Source->IsStreaming()) {
        return host::format_text(LOCTEXT("Streaming", "Live poses ({0}/s) while Halvern works out an edit."),
                                 {Source->GetPosesPerSecond()});
    }
    return LOCTEXT("Paused", "Paused: Halvern isn't sending.");
}

FStatus LiveLinkStatus() { return {LiveLinkLine(), LiveLinkDot()}; }

// True only for a link to a Sequencer section, not for a connected animation asset. Several
// buttons and the view lock use it as their enabled test.
bool IsSectionLinked() {
    const FHalvernSequencerLink& Link = FHalvernSequencerLink::Get();
    return Link.IsActive() && Link.GetKind() == EHalvernLinkKind::Section;
}

// The linked animation's name, with its character's label when that is known.
Text LinkedName(const FHalvernSequencerLink& Link) {
    // With no cached component, or a component without an owner, the bare animation name is shown.
    // Otherwise it is "<anim> on <actor label>".
    const auto Component = Link.GetCachedComponent();
    const auto Actor = Component ? Component->owner() : nullptr;
    if (!Actor) return Text::from_string(Link.GetAnimName());
    return host::format_text(LOCTEXT("AnimOn", "{0} on {1}"), {Link.GetAnimName(), Actor->label()});
}

// An asset link is reported without sampling the playhead. A section link is Idle until
// SamplePlayhead succeeds, which the idle text ties to the Level Sequence being open, and playing
// or stopped both count as Good.
FStatus LinkStatus() {
    const FHalvernSequencerLink& Link = FHalvernSequencerLink::Get();
    if (!Link.IsActive()) return {LOCTEXT("NoLink", "Nothing linked."), EDot::Idle};
    if (Link.GetKind() == EHalvernLinkKind::Asset) {
        return {host::format_text(
                    LOCTEXT("AssetLinked", "{0} connected: Halvern's edits go into it. Play in Editor to try it."),
                    {Link.GetAnimName()}),
                EDot::Good};
    }
    const Text Name = LinkedName(Link);
    double Time = 0.0;
    double Rate = 1.0;
    bool bPlaying = false;
    // Time and Rate are filled in but unused here. Only bPlaying picks the wording.
    if (!Link.SamplePlayhead(Time, Rate, bPlaying)) {
        return {
            host::format_text(LOCTEXT("LinkedIdle", "{0} linked. Open its Level Sequence to drive Halvern."), {Name}),
            EDot::Idle};
    }
    if (bPlaying) {
        return {host::format_text(LOCTEXT("LinkedPlaying", "{0}: playing, Halvern follows."), {Name}), EDot::Good};
    }
    return {host::format_text(LOCTEXT("LinkedFollowing", "{0}: Halvern follows the playhead."), {Name}), EDot::Good};
}

FStatus TargetsStatus() {
    // Takes a copy of the labels, so this evaluation sees a fixed list.
    const std::vector<std::string> Labels = FHalvernSequencerLink::Get().GetTargetLabels();
    if (Labels.empty()) return {LOCTEXT("TargetsNoneYet", "No targets yet."), EDot::Idle};
    std::string Joined;
    // Joins the labels with ", ". For example, {"Crate", "Door"} gives "Targets: Crate, Door".
    for (const std::string& Label : Labels) Joined += (Joined.empty() ? "" : ", ") + Label;
    return {host::format_text(LOCTEXT("TargetsList", "Targets: {0}"), {Joined}), EDot::Good};
}

// The counterpart of IsSectionLinked. It enables Put back only while an Animation Sequence asset
// is connected.
bool IsAssetConnected() {
    const FHalvernSequencerLink& Link = FHalvernSequencerLink::Get();
    return Link.IsActive() && Link.GetKind() == EHalvernLinkKind::Asset;
}

FStatus OutboxStatus(const FHalvernBridgeServer& Server) {
    const auto& Outbox = Server.GetOutbox();
    if (Outbox.empty()) return {LOCTEXT("NothingWaiting", "Nothing waiting."), EDot::Idle};
    // The outbox size is cast to int for the text formatter. Any non-empty outbox shows the Good
    // dot.
    return {host::format_text(LOCTEXT("Waiting", "{0} waiting for Halvern."), {static_cast<int>(Outbox.size())}),
            EDot::Good};
}

// Python availability is checked before the setting, so with the plugin off the line asks for it
// even if Control Rigs are allowed.
FStatus RigsStatus() {
    if (!IsPythonAvailable()) {
        return {LOCTEXT("RigsNoPython", "Turn on the Python Editor Script Plugin (Edit > Plugins) and restart."),
                EDot::Off};
    }
    if (Settings().bAllowControlRigs) {
        return {LOCTEXT("RigsReady", "Ready. In Halvern: Export > Control Rig (Pro)."), EDot::Good};
    }
    return {LOCTEXT("RigsOff", "Off: Halvern saves the script instead."), EDot::Idle};
}

// ---- Widgets -------------------------------------------------------------

const FHalvernTheme& Theme() { return FHalvernTheme::GetTheme(); }

// Content is an attribute, so a text built from a lambda is re-read each time the block is drawn,
// while a plain Text stays fixed.
WidgetPtr MakeText(Attribute<Text> Content, const host::ui::TextBlockStyle& Style) {
    auto Block = std::make_shared<host::ui::TextBlock>();
    Block->text = std::move(Content);
    Block->style = Style;
    return Block;
}

WidgetPtr MakeHint(const Text& Hint) { return MakeText(Hint, Theme().SmallText); }

// The colour attribute calls State on each read, so the dot follows live state with no refresh
// code. An empty tooltip shows none.
WidgetPtr MakeDot(std::function<EDot()> State, const Text& Tooltip = {}) {
    auto Dot = std::make_shared<host::ui::Dot>();
    Dot->color = Attribute<LinearColor>([State = std::move(State)] { return DotColor(State()); });
    Dot->tooltip = Tooltip;
    return Dot;
}

// A dot and a text, both from one evaluation of Status.
WidgetPtr MakeStatusLine(std::function<FStatus()> Status) {
    auto Line = std::make_shared<host::ui::HorizontalBox>();
    // Puts 6 units of right padding between the dot and its text.
    Line->add(MakeDot([Status] { return Status().Dot; }), {0, 0, 6, 0});
    Line->add(MakeText(Attribute<Text>([Status] { return Status().Line; }), Theme().NormalText));
    return Line;
}

// bEnabled defaults to always enabled. Callers pass a lambda or a predicate to grey the button out
// based on live state.
std::shared_ptr<host::ui::Button> MakeButton(Attribute<Text> Label, const Text& Tooltip,
                                             std::function<void()> OnClicked, Attribute<bool> bEnabled = true) {
    auto Button = std::make_shared<host::ui::Button>();
    Button->label = std::move(Label);
    Button->tooltip = Tooltip;
    Button->style = Theme().Button;
    Button->on_clicked = std::move(OnClicked);
    Button->enabled = std::move(bEnabled);
    return Button;
}

// The check box shows whatever bChecked returns. OnChanged has to update the underlying state
// itself, or the tick snaps back on the next read.
std::shared_ptr<host::ui::CheckBox> MakeCheckBox(const Text& Label, const Text& Tooltip, Attribute<bool> bChecked,
                                                 std::function<void(bool)> OnChanged) {
    auto Box = std::make_shared<host::ui::CheckBox>();
    Box->label = Label;
    Box->tooltip = Tooltip;
    Box->checked = std::move(bChecked);
    Box->style = Theme().CheckBox;
    Box->text_style = Theme().NormalText;
    Box->on_changed = std::move(OnChanged);
    return Box;
}

// Persists every field of the settings default object to its config file, not only the one that
// just changed.
void SaveSettings() { GetMutableDefault<UHalvernBridgeSettings>()->SaveConfig(); }

// A check box bound to a boolean setting, which it writes and saves at once;
// AfterChange runs once the new value is saved.
WidgetPtr MakeSettingCheckBox(const Text& Label, const Text& Tooltip, bool UHalvernBridgeSettings::*Setting,
                              std::function<void(bool)> AfterChange = {}) {
    // The member pointer is read through the const default object for display and written through
    // the mutable one on change. Both name the same default object, so the tick follows the saved
    // value.
    return MakeCheckBox(Label, Tooltip, Attribute<bool>([Setting] { return Settings().*Setting; }),
                        [Setting, AfterChange = std::move(AfterChange)](bool bOn) {
                            // The order is write, then save, then AfterChange, so AfterChange
                            // already sees the saved value.
                            GetMutableDefault<UHalvernBridgeSettings>()->*Setting = bOn;
                            SaveSettings();
                            if (AfterChange) AfterChange(bOn);
                        });
}

// Every child, the last one included, gets 6 units of right padding.
WidgetPtr MakeRow(std::vector<WidgetPtr> Children) {
    auto Row = std::make_shared<host::ui::HorizontalBox>();
    for (auto& Child : Children) Row->add(std::move(Child), {0, 0, 6, 0});
    return Row;
}

// A title over a framed body.
WidgetPtr MakeSection(const Text& Title, std::vector<WidgetPtr> Body) {
    auto Section = std::make_shared<host::ui::VerticalBox>();
    Section->add(MakeText(Title, Theme().BoldText), {0, 8, 0, 4});
    auto Content = std::make_shared<host::ui::VerticalBox>();
    for (auto& Child : Body) Content->add(std::move(Child), {0, 2, 0, 2});
    auto Frame = std::make_shared<host::ui::Border>();
    Frame->brush = Theme().CardBrush;
    Frame->padding = {10, 8, 10, 8};
    Frame->content = std::move(Content);
    Section->add(std::move(Frame));
    return Section;
}

// A separate instance is built for each page it appears on. All instances read the same setting,
// so they always agree.
WidgetPtr MakeAddToSequencerCheckBox() {
    return MakeSettingCheckBox(
        LOCTEXT("AddToSequencer", "Add animations from Halvern to Sequencer"),
        LOCTEXT("AddToSequencerTip", "On the selected character, as a new top row at the playhead"),
        &UHalvernBridgeSettings::bAddToSequencer);
}

// Two check boxes that choose bLinkWholeSection, one ticked at a time.
WidgetPtr MakeRangeChoice() {
    // The inner handler ignores the ticked state the check box reports. Clicking the
    // already-ticked box sets the same value again, so one of the two boxes always stays ticked.
    const auto Choose = [](bool bWhole) {
        return [bWhole](bool) {
            GetMutableDefault<UHalvernBridgeSettings>()->bLinkWholeSection = bWhole;
            SaveSettings();
        };
    };
    // Both checked attributes derive from the single bLinkWholeSection flag, which keeps the pair
    // mutually exclusive without shared widget state.
    auto Range = std::make_shared<host::ui::VerticalBox>();
    Range->add(MakeText(LOCTEXT("RangeTitle", "Halvern works on"), Theme().SmallText));
    Range->add(MakeCheckBox(LOCTEXT("RangeWhole", "The whole section"),
                            LOCTEXT("RangeWholeTip",
                                    "Halvern's timeline is the section: the animation loops in it as "
                                    "Sequencer loops it, targets move across all of it, and Bake "
                                    "writes all of it"),
                            Attribute<bool>([] { return Settings().bLinkWholeSection; }), Choose(true)));
    Range->add(MakeCheckBox(LOCTEXT("RangeLoop", "One loop of the animation"),
                            LOCTEXT("RangeLoopTip", "Halvern works on one pass of the animation, baked as a loop"),
                            Attribute<bool>([] { return !Settings().bLinkWholeSection; }), Choose(false)));
    return Range;
}

// The tick reads the link's own lock state, so it clears when the lock is dropped from elsewhere.
WidgetPtr MakeViewLockCheckBox() {
    auto Box = MakeCheckBox(LOCTEXT("ViewLock", "Lock Halvern's camera to this viewport"),
                            LOCTEXT("ViewLockTip", "Moving Halvern's camera unlocks it"),
                            Attribute<bool>([] { return FHalvernSequencerLink::Get().IsViewLocked(); }),
                            [](bool bOn) { FHalvernSequencerLink::Get().SetViewLock(bOn, false); });
    // Can only be changed while a Sequencer section is linked.
    Box->enabled = Attribute<bool>(IsSectionLinked);
    return Box;
}

// ---- Imports block ---------------------------------------------------------

std::string AssetNameOf(const std::string& ObjectPath) {
    const std::size_t Dot = ObjectPath.rfind('.');
    if (Dot != std::string::npos) return ObjectPath.substr(Dot + 1);
    const std::size_t Slash = ObjectPath.rfind('/');
    return Slash == std::string::npos ? ObjectPath : ObjectPath.substr(Slash + 1);
}

// Reads the Content Browser's open folder at click time.
void UseCurrentFolder() {
    const std::string& Folder = host::world::world().content_browser.current_path;
    // Only folders under /Game, matched case-insensitively, are accepted. An /Engine or plugin
    // folder leaves the setting unchanged and shows no message.
    if (!host::starts_with_ignoring_case(Folder, "/Game")) return;
    GetMutableDefault<UHalvernBridgeSettings>()->TargetFolder.Path = Folder;
    SaveSettings();
}

// The first selected Skeleton, or the Skeleton of the first selected Skeletal Mesh.
void UseSelectedSkeleton() {
    // Walks the selection in the order the Content Browser returns it and stops at the first asset
    // that yields a skeleton path.
    const auto Selected = host::world::world().content_browser.selected_assets(host::assets::asset_registry());
    for (const auto& Asset : Selected) {
        std::string Skeleton;
        if (Asset.asset_class_path == host::assets::Skeleton::kClassPath) {
            Skeleton = Asset.object_path();
        } else if (Asset.asset_class_path == host::assets::SkeletalMesh::kClassPath) {
            // A Skeletal Mesh supplies its skeleton through the asset registry's "Skeleton" tag. A
            // mesh without that tag is skipped.
            if (const std::string* Tag = Asset.find_tag("Skeleton")) Skeleton = *Tag;
        }
        // Assets of any other class, and meshes without the tag, fall through to here. If nothing
        // qualifies, the setting stays as it was.
        if (Skeleton.empty()) continue;
        GetMutableDefault<UHalvernBridgeSettings>()->TargetSkeleton.path = Skeleton;
        SaveSettings();
        return;
    }
}

void FindImportedAsset(const std::string& AssetPath) {
    // The asset may have been deleted or moved since it was imported. In that case the click does
    // nothing instead of syncing the browser to a missing path.
    if (!host::assets::asset_registry().get_asset_by_object_path(AssetPath)) return;
    host::world::world().content_browser.sync_browser_to_objects({AssetPath});
}

}  // namespace

// ---- The panel -----------------------------------------------------------------

SHalvernPanel::SHalvernPanel(FHalvernPanelCallbacks InCallbacks, const FHalvernBridgeServer& InServer)
    : Callbacks(std::move(InCallbacks)), Server(&InServer) {
    // The last chosen tab lives in the per-project user settings, so each project reopens on its
    // own tab.
    const auto Saved =
        host::config().get(host::ConfigName::EditorPerProjectUserSettings).get_int(ConfigSection, ConfigTabKey);
    // A missing value means tab 0. A saved value out of range is clamped, so with NumTabs of 5 a
    // saved 9 opens tab 4 and -1 opens tab 0.
    TabIndex = static_cast<std::int32_t>(std::clamp<std::int64_t>(Saved.value_or(0), 0, NumTabs - 1));
    Rebuild();
}

// Theme changes need a full rebuild because styles are copied into widgets when they are built.
// Import changes only need the lists refilled.
void SHalvernPanel::tick(double DeltaSeconds) {
    if (FHalvernTheme::GetTheme().Revision != SeenThemeRevision) {
        Rebuild();
    } else if (!ImportLists.empty() && Server->GetImportCount() != SeenImportCount) {
        FillImportLists();
    }
    // Widgets tick after any rebuild, so new children tick in the same frame.
    VerticalBox::tick(DeltaSeconds);
}

void SHalvernPanel::Rebuild() {
    // Recorded first, so a theme change during the rebuild triggers one more rebuild on the next
    // tick instead of being missed.
    SeenThemeRevision = FHalvernTheme::GetTheme().Revision;
    // The pages built below register fresh import lists, and the old ones would otherwise keep
    // receiving refills after they leave the tree.
    ImportLists.clear();
    clear_children();

    auto Pages = std::make_shared<host::ui::VerticalBox>();
    // All pages are built up front and stay in the tree. Switching tabs only flips visibility, so
    // page state such as check boxes never has to be rebuilt.
    const WidgetPtr PageWidgets[NumTabs] = {MakeSequencerPage(), MakeAnimationsPage(), MakeCharactersPage(),
                                            MakeRigsPage(), MakeAdvancedPage()};
    for (std::int32_t Index = 0; Index < NumTabs; ++Index) {
        // Each page is visible while TabIndex matches its position. The lambda captures this, so
        // the page widgets must not outlive the panel.
        PageWidgets[Index]->visible = Attribute<bool>([this, Index] { return TabIndex == Index; });
        Pages->add(PageWidgets[Index]);
    }

    auto Content = std::make_shared<host::ui::VerticalBox>();
    Content->add(MakeHeader(), {0, 0, 0, 8});
    Content->add(MakeTabRow(), {0, 0, 0, 4});
    Content->add(Pages);
    auto Background = std::make_shared<host::ui::Border>();
    Background->brush = Theme().BackgroundBrush;
    Background->padding = {12, 10, 12, 10};
    Background->content = Content;
    add(Background);
    // Runs last because the import lists exist only once the Animations and Characters pages have
    // built them.
    FillImportLists();
}

// Index is not range-checked here. Callers pass positions of tab buttons, and the constructor
// clamps whatever was saved.
void SHalvernPanel::SelectTab(std::int32_t Index) {
    TabIndex = Index;
    auto& Config = host::config().get(host::ConfigName::EditorPerProjectUserSettings);
    Config.set_int(ConfigSection, ConfigTabKey, Index);
    // Flushing writes the choice right away, so it survives an editor crash as well as a normal
    // restart.
    Config.flush();
}

WidgetPtr SHalvernPanel::MakeHeader() {
    auto Logo = std::make_shared<host::ui::Image>();
    Logo->brush = host::ui::style_from<host::ui::Brush>(FHalvernBridgeEditorModule::StyleSetName, "Halvern.Logo");

    auto Brand = std::make_shared<host::ui::VerticalBox>();
    // A copy of the bold style, so raising the font size does not change the theme's shared style.
    host::ui::TextBlockStyle BrandStyle = Theme().BoldText;
    BrandStyle.font.size = 12;  // the editor's "HeadingExtraSmall"
    Brand->add(MakeText(LOCTEXT("Brand", "HALVERN"), BrandStyle));
    Brand->add(MakeText(host::format_text(LOCTEXT("Version", "Bridge {0}"), {BridgeVersion}), Theme().SmallText));

    // The dot lambdas capture this reference, which binds to the server the panel was built with.
    const FHalvernBridgeServer& Bridge = *Server;
    auto Open = MakeButton(LOCTEXT("Open", "Open Halvern"), LOCTEXT("OpenTip", "Open Halvern in your browser"),
                           Callbacks.OpenSite);
    Open->style = Theme().AccentButton;
    // From left to right: logo, name and version, the bridge, web app and Live Link dots, then the
    // Open button.
    return MakeRow({Logo, Brand,
                    MakeDot([&Bridge] { return Bridge.IsRunning() ? EDot::Good : EDot::Off; },
                            LOCTEXT("DotBridge", "The bridge (listening, or stopped)")),
                    MakeDot([&Bridge] { return IsConnected(Bridge) ? EDot::Good : EDot::Idle; },
                            LOCTEXT("DotHalvern", "Halvern (connected, or not heard from)")),
                    MakeDot(LiveLinkDot, LOCTEXT("DotLiveLink", "Live Link (streaming, or idle)")), Open});
}

WidgetPtr SHalvernPanel::MakeTabRow() {
    // One row per tab, holding the label and then the tooltip, in the same order as the pages in
    // Rebuild.
    const Text Labels[NumTabs][2] = {
        {LOCTEXT("TabSequencer", "Sequencer"), LOCTEXT("TabSequencerTip", "Link a section, bake it, Live Link")},
        {LOCTEXT("TabAnimations", "Animations"),
         LOCTEXT("TabAnimationsTip", "Edit animations live; send them to and from Halvern")},
        {LOCTEXT("TabCharacters", "Characters"), LOCTEXT("TabCharactersTip", "Live Link, gear, sending characters")},
        {LOCTEXT("TabRigs", "Control Rigs"), LOCTEXT("TabRigsTip", "Control Rigs built from Halvern")},
        {LOCTEXT("TabAdvanced", "Advanced"), LOCTEXT("TabAdvancedTip", "Connection, settings and diagnostics")}};
    std::vector<WidgetPtr> Tabs;
    for (std::int32_t Index = 0; Index < NumTabs; ++Index) {
        auto Tab = MakeButton(Labels[Index][0], Labels[Index][1], [this, Index] { SelectTab(Index); });
        Tab->role = host::ui::ButtonRole::Tab;
        Tab->selected = Attribute<bool>([this, Index] { return TabIndex == Index; });
        // Both styles are copied out of the theme now, which is why tick must rebuild the panel
        // when the theme revision changes.
        const host::ui::ButtonStyle Ghost = Theme().GhostButton;
        const host::ui::ButtonStyle Selected = Theme().SelectedTabButton;
        Tab->style = Attribute<host::ui::ButtonStyle>(
            [this, Index, Ghost, Selected] { return TabIndex == Index ? Selected : Ghost; });
        Tabs.push_back(std::move(Tab));
    }
    return MakeRow(std::move(Tabs));
}

WidgetPtr SHalvernPanel::MakeSequencerPage() {
    auto Bake = MakeButton(
        LOCTEXT("Bake", "Bake into section"),
        LOCTEXT("BakeTip", "Save Halvern's result as a new Animation Sequence on the section and end the link"),
        Callbacks.Bake, Attribute<bool>([] {
            const auto Source = FindLiveLinkSource();
            return IsSectionLinked() && Source && Source->GetTakeFrameCount() > 0;
        }));
    auto Page = std::make_shared<host::ui::VerticalBox>();
    Page->add(MakeSection(
        LOCTEXT("SequencerTitle", "Sequencer link"),
        {MakeStatusLine(LinkStatus),
         MakeRow({MakeButton(LOCTEXT("Link", "Link selected section"),
                             LOCTEXT("LinkTip",
                                     "Halvern plays the selected Animation section as a base clip to layer "
                                     "on; Sequencer's playhead drives it (Pro)"),
                             Callbacks.LinkSection),
                  Bake, MakeUnlinkButton()}),
         MakeRangeChoice(), MakeViewLockCheckBox(), MakeAddToSequencerCheckBox(),
         MakeHint(LOCTEXT(
             "SectionHint",
             "Select an Animation section in Sequencer, then Link. Bake keeps the result; Unlink drops it."))}));
    // Use selected is enabled only with a section linked. Clear is enabled only while at least one
    // target label exists.
    Page->add(MakeSection(
        LOCTEXT("TargetsTitle", "Targets in the level"),
        {MakeStatusLine(TargetsStatus),
         MakeRow({MakeButton(LOCTEXT("UseTargets", "Use selected as targets"),
                             LOCTEXT("UseTargetsTip",
                                     "Selected level actors become targets Halvern's layers can "
                                     "reach, look at or stand on (with a section linked)"),
                             Callbacks.UseTargets, Attribute<bool>(IsSectionLinked)),
                  MakeButton(LOCTEXT("ClearTargets", "Clear targets"), LOCTEXT("ClearTargetsTip", "Remove all targets"),
                             Callbacks.ClearTargets,
                             Attribute<bool>([] { return !FHalvernSequencerLink::Get().GetTargetLabels().empty(); }))}),
         MakeHint(LOCTEXT("TargetsHint",
                          "Pick one as a layer's Unreal target in Halvern (Hand IK, Foot lock, Chain "
                          "IK, look-ats). Move it here and Halvern follows."))}));
    // Preview and Stop preview are built again here and on the Characters page, with both copies
    // bound to the same callbacks.
    Page->add(MakeSection(
        LOCTEXT("LiveLinkTitle", "Live Link on characters"),
        {MakeStatusLine(LiveLinkStatus),
         MakeRow({MakePreviewButton(), MakeStopPreviewButton(),
                  MakeButton(LOCTEXT("RecordTakes", "Record with Take Recorder"),
                             LOCTEXT("RecordTakesTip",
                                     "Opens Take Recorder with Halvern as a Live Link source; press Record there"),
                             Callbacks.RecordTakes)}),
         MakeHint(LOCTEXT("PreviewHint", "Select characters in the level first. Live Link subject: Halvern."))}));
    return Page;
}

WidgetPtr SHalvernPanel::MakeAnimationsPage() {
    auto Page = std::make_shared<host::ui::VerticalBox>();
    // The link and Live Link status lines here are separate instances of the ones on the Sequencer
    // and Advanced pages, and they read the same state.
    Page->add(
        MakeSection(LOCTEXT("LiveEditTitle", "Live editing"),
                    {MakeStatusLine(LinkStatus), MakeStatusLine(LiveLinkStatus),
                     MakeRow({MakeButton(LOCTEXT("ConnectAnim", "Connect selected animation"),
                                         LOCTEXT("ConnectAnimTip",
                                                 "Open the selected Animation Sequence in Halvern; each edit is "
                                                 "written back into it (Pro)"),
                                         Callbacks.ConnectAnimation),
                              MakeButton(LOCTEXT("PutBack", "Put back the original"),
                                         LOCTEXT("PutBackTip", "Restore the animation from its _BeforeHalvern copy"),
                                         Callbacks.PutBack, Attribute<bool>(IsAssetConnected)),
                              MakeUnlinkButton()}),
                     MakeButton(LOCTEXT("DeleteBackups", "Delete _BeforeHalvern copies"),
                                LOCTEXT("DeleteBackupsTip",
                                        "Find every _BeforeHalvern copy in the project and delete them (Unreal "
                                        "asks first). A connected animation's copy stays"),
                                Callbacks.DeleteBackups),
                     MakeHint(LOCTEXT(
                         "AnimationHint",
                         "Select an Animation Sequence, then Connect. The original stays as <name>_BeforeHalvern."))}));
    // Both this page and the Characters page build their own send and imports blocks. Each imports
    // block registers its own list in ImportLists.
    Page->add(MakeSection(LOCTEXT("SendTitle", "Send to Halvern"), {MakeSendBlock()}));
    Page->add(MakeSection(LOCTEXT("ImportsTitle", "From Halvern"), {MakeAddToSequencerCheckBox(), MakeImportsBlock()}));
    return Page;
}

WidgetPtr SHalvernPanel::MakeCharactersPage() {
    auto Page = std::make_shared<host::ui::VerticalBox>();
    Page->add(MakeSection(
        LOCTEXT("CharactersTitle", "Characters in the level"),
        {MakeRow({MakePreviewButton(), MakeStopPreviewButton(),
                  MakeButton(LOCTEXT("Wear", "Wear selected gear"),
                             LOCTEXT("WearTip",
                                     "Put the gear selected in the Content Browser on the selected "
                                     "characters; it follows their pose"),
                             Callbacks.WearGear)}),
         MakeHint(LOCTEXT("CharactersHint",
                          "Select characters in the level first. Gear comes from Halvern's Export > Gear."))}));
    Page->add(MakeSection(LOCTEXT("SendTitle", "Send to Halvern"), {MakeSendBlock()}));
    Page->add(MakeSection(LOCTEXT("ImportsTitle", "From Halvern"), {MakeImportsBlock()}));
    return Page;
}

WidgetPtr SHalvernPanel::MakeRigsPage() {
    // The rig job's status text is read on every draw, and the line is hidden while that text is
    // empty.
    auto JobLine = MakeText(Attribute<Text>([this] { return Text::from_string(Server->GetRigJob().StatusLine()); }),
                            Theme().NormalText);
    JobLine->visible = Attribute<bool>([this] { return !Server->GetRigJob().StatusLine().empty(); });
    auto Page = std::make_shared<host::ui::VerticalBox>();
    Page->add(MakeSection(LOCTEXT("RigsTitle", "Control Rigs"),
                          {MakeStatusLine(RigsStatus),
                           MakeSettingCheckBox(LOCTEXT("AllowRigs", "Build Control Rigs sent from Halvern"),
                                               LOCTEXT("AllowRigsTip",
                                                       "Let Halvern build Control Rigs here: it sends Python scripts, "
                                                       "and the editor runs one only when its signature checks out "
                                                       "against Halvern's key."),
                                               &UHalvernBridgeSettings::bAllowControlRigs),
                           JobLine}));
    return Page;
}

WidgetPtr SHalvernPanel::MakeAdvancedPage() {
    const FHalvernBridgeServer& Bridge = *Server;
    // The label follows the server's running state. The click itself goes to
    // Callbacks.ToggleBridge.
    auto Toggle = MakeButton(
        Attribute<Text>([&Bridge] {
            return Bridge.IsRunning() ? LOCTEXT("StopBridge", "Stop bridge") : LOCTEXT("StartBridge", "Start bridge");
        }),
        LOCTEXT("ToggleTip", "Send to Unreal, Live Link and links need the bridge running"), Callbacks.ToggleBridge);

    // DiagnosticsText is rebuilt on each read, so these lines update live while the Advanced page
    // is shown.
    auto Diagnostics =
        MakeText(Attribute<Text>([this] { return Text::from_string(DiagnosticsText()); }), Theme().SmallText);

    auto Page = std::make_shared<host::ui::VerticalBox>();
    Page->add(MakeSection(
        LOCTEXT("ConnectionTitle", "Connection"),
        {MakeStatusLine([&Bridge] { return BridgeStatus(Bridge); }),
         MakeStatusLine([&Bridge] { return ConnectionStatus(Bridge); }), MakeStatusLine(LiveLinkStatus), Toggle}));
    Page->add(MakeSection(
        LOCTEXT("AdvancedTitle", "Live Link and logging"),
        {MakeSettingCheckBox(LOCTEXT("FullSpeed", "Full speed in the background"),
                             LOCTEXT("FullSpeedTip",
                                     "Turns off Use Less CPU when in Background while Halvern streams "
                                     "or a section is linked, then puts it back"),
                             &UHalvernBridgeSettings::bFullSpeedWhileStreaming),
         MakeSettingCheckBox(
             LOCTEXT("Takes", "Play Halvern's take"),
             LOCTEXT("TakesTip", "Unreal plays the baked take every frame. Off: only live poses, for comparing"),
             &UHalvernBridgeSettings::bPlayTakes,
             [](bool bOn) {
                 // Turning takes off clears any loaded take on the source. Turning them on does
                 // nothing here.
                 if (const auto Source = FindLiveLinkSource(); Source && !bOn) Source->ClearTake();
             }),
         MakeSettingCheckBox(
             LOCTEXT("LogRequests", "Log every bridge request"),
             LOCTEXT("LogRequestsTip", "Every request goes to the Output Log (many a second while streaming)"),
             &UHalvernBridgeSettings::bLogRequests),
         Diagnostics,
         MakeRow(
             {MakeButton(LOCTEXT("CopyReport", "Copy report"),
                         LOCTEXT("CopyReportTip", "Copy the bridge, Live Link and Sequencer status to the clipboard"),
                         [this] { CopyReport(); }),
              MakeButton(LOCTEXT("ResetLiveLink", "Reset Live Link"),
                         LOCTEXT("ResetLiveLinkTip",
                                 "Restart the Halvern Live Link source; Halvern sends its skeleton and take again"),
                         [] { ResetLiveLinkSource(); }),
              MakeButton(LOCTEXT("OutputLog", "Open Output Log"),
                         LOCTEXT("OutputLogTip", "Bridge messages are under LogHalvernBridge"),
                         [] { host::ui::tab_manager().try_invoke_tab(host::ui::kOutputLogTab); })})}));
    Page->add(MakeRow(
        {MakeButton(LOCTEXT("Settings", "Settings"),
                    LOCTEXT("SettingsTip", "Port, allowed pages, import folder and skeleton"), Callbacks.OpenSettings),
         MakeButton(
             LOCTEXT("Help", "Help"),
             host::format_text(LOCTEXT("HelpTip", "How the bridge works, on {0}"), {UHalvernBridgeSettings::SiteHost}),
             Callbacks.OpenHelp)}));
    return Page;
}

// Used on both the Sequencer and Characters pages, so both buttons share one callback.
WidgetPtr SHalvernPanel::MakePreviewButton() {
    return MakeButton(LOCTEXT("Preview", "Preview on selected"),
                      LOCTEXT("PreviewTip", "Selected characters play Halvern's pose live"), Callbacks.Preview);
}

WidgetPtr SHalvernPanel::MakeStopPreviewButton() {
    return MakeButton(LOCTEXT("StopPreview", "Stop on selected"),
                      LOCTEXT("StopPreviewTip", "Selected characters go back to their own animation"),
                      Callbacks.StopPreview);
}

WidgetPtr SHalvernPanel::MakeUnlinkButton() {
    return MakeButton(LOCTEXT("Unlink", "Unlink"),
                      LOCTEXT("UnlinkTip",
                              "End the link. A section plays its own animation again; a connected "
                              "animation keeps Halvern's edits"),
                      Callbacks.Unlink, Attribute<bool>([] { return FHalvernSequencerLink::Get().IsActive(); }));
}

WidgetPtr SHalvernPanel::MakeSendBlock() {
    const FHalvernBridgeServer& Bridge = *Server;
    // The names are joined with ", " on each read, and the text is shown only while the outbox has
    // items.
    auto Names = MakeText(Attribute<Text>([&Bridge] {
                              std::string Joined;
                              for (const auto& Item : Bridge.GetOutbox()) {
                                  if (!Joined.empty()) Joined += ", ";
                                  Joined += Item.Name;
                              }
                              return Text::from_string(Joined);
                          }),
                          Theme().SmallText);
    Names->visible = Attribute<bool>([&Bridge] { return !Bridge.GetOutbox().empty(); });

    auto Block = std::make_shared<host::ui::VerticalBox>();
    Block->add(MakeStatusLine([&Bridge] { return OutboxStatus(Bridge); }));
    Block->add(Names);
    Block->add(MakeButton(
        LOCTEXT("SendSelected", "Send selected assets"),
        LOCTEXT("SendTip", "Send the selected Skeletal Meshes, Animation Sequences and Static Meshes to Halvern"),
        Callbacks.SendSelected));
    Block->add(
        MakeHint(LOCTEXT("SendHint", "A character to animate, an animation to play as a clip, or a mesh to rig.")));
    return Block;
}

WidgetPtr SHalvernPanel::MakeImportsBlock() {
    // Reads the folder setting live, so Use current folder shows up here as soon as it saves.
    auto Folder = MakeRow({MakeText(LOCTEXT("ImportsTo", "Imports go to"), Theme().SmallText),
                           MakeText(Attribute<Text>([] { return Text::from_string(Settings().TargetFolder.Path); }),
                                    Theme().NormalText)});
    auto Skeleton = MakeRow({MakeText(LOCTEXT("ImportsSkeleton", "Skeleton"), Theme().SmallText),
                             MakeText(Attribute<Text>([] {
                                          const auto& Path = Settings().TargetSkeleton;
                                          // A null skeleton path reads "none yet". Otherwise only
                                          // the asset name after the last '.' or '/' is shown.
                                          return Path.is_null() ? LOCTEXT("NoSkeletonYet", "none yet")
                                                                : Text::from_string(AssetNameOf(Path.to_string()));
                                      }),
                                      Theme().NormalText)});
    auto List = std::make_shared<host::ui::VerticalBox>();
    // Registered so that FillImportLists can refill this list in place. The list is empty until
    // that first fill.
    ImportLists.push_back(List);

    auto Block = std::make_shared<host::ui::VerticalBox>();
    Block->add(Folder);
    Block->add(Skeleton);
    Block->add(MakeRow(
        {MakeButton(LOCTEXT("UseFolder", "Use current folder"),
                    LOCTEXT("UseFolderTip", "Import into the folder open in the Content Browser"), UseCurrentFolder),
         MakeButton(LOCTEXT("UseSkeleton", "Use selected skeleton"),
                    LOCTEXT("UseSkeletonTip",
                            "Make the Skeleton selected in the Content Browser the default for "
                            "animations"),
                    UseSelectedSkeleton)}));
    Block->add(List);
    return Block;
}

// Updating SeenImportCount first stops tick from refilling again until the server's count changes.
void SHalvernPanel::FillImportLists() {
    SeenImportCount = Server->GetImportCount();
    const auto& Imports = Server->GetRecentImports();
    for (const auto& List : ImportLists) {
        // Every list is rebuilt from scratch, so old rows and their buttons are dropped.
        List->clear_children();
        if (Imports.empty()) {
            List->add(MakeHint(LOCTEXT("NoImports", "Nothing imported yet.")));
            continue;
        }
        List->add(MakeText(LOCTEXT("LastImports", "Recent (click to find):"), Theme().SmallText));
        // Imports are shown in the order the server keeps them, capped at ShownImports. With 2
        // recent imports both show, and with 12 only the first 5 do.
        const std::size_t Shown = std::min(Imports.size(), ShownImports);
        for (std::size_t Index = 0; Index < Shown; ++Index) {
            const FRecentImport& Import = Imports[Index];
            auto Row = MakeButton(host::format_text(LOCTEXT("ImportRow", "{0}  ({1})"), {Import.Name, Import.Kind}), {},
                                  [AssetPath = Import.AssetPath] { FindImportedAsset(AssetPath); });
            Row->style = Theme().GhostButton;
            List->add(Row);
        }
    }
}

// ---- Diagnostics and report ------------------------------------------------

std::string SHalvernPanel::DiagnosticsText() const {
    // The default text stays until a request has arrived. Before then, SecondsSinceLastRequest
    // reads above NeverHeardSeconds and the test fails.
    std::string WebApp = "Halvern: not heard from yet";
    if (Server->SecondsSinceLastRequest() <= NeverHeardSeconds) {
        WebApp = Printf("Halvern: %d requests/s, last %.1f s ago from %s", Server->GetRequestsPerSecond(),
                        Server->SecondsSinceLastRequest(), OriginOrSite(*Server).c_str());
    }

    std::string LiveLink = "Live Link: no skeleton from Halvern yet";
    const auto Source = FindLiveLinkSource();
    // Plugin availability is checked first, so a source left behind with the plugin off still
    // reports the plugin as off.
    if (!IsLiveLinkAvailable()) {
        LiveLink = "Live Link: the plugin is off in this project";
    } else if (Source && Source->GetBoneCount() > 0) {
        std::string Take = "no take (live poses)";
        if (const std::int32_t Frames = Source->GetTakeFrameCount(); Frames > 0) {
            // The size on the wire, as the web app sent it.
            const std::int64_t Bytes =
                std::int64_t{Frames} * Source->GetBoneCount() * static_cast<std::int64_t>(FHalvernPose::Bytes);
            Take = Printf("take %d frames at %.0f fps (%.1f MB), %.0f s old", Frames, Source->GetTakeFps(),
                          static_cast<double>(Bytes) / 1000000.0, Source->GetTakeAgeSeconds());
        }
        LiveLink = Printf("Live Link: %d bones, %d poses/s, %s", Source->GetBoneCount(), Source->GetPosesPerSecond(),
                          Take.c_str());
    }

    std::string Sequencer = "Sequencer: nothing linked";
    double Time = 0.0;
    double Rate = 1.0;
    bool bPlaying = false;
    const FHalvernSequencerLink& Link = FHalvernSequencerLink::Get();
    // A successful sample gives the time and rate. An active link that cannot be sampled is
    // reported as linked with its sequence not open.
    if (Link.SamplePlayhead(Time, Rate, bPlaying)) {
        Sequencer = Printf("Sequencer: %s at %.3f s, rate %.2f, %s", Link.GetAnimName().c_str(), Time, Rate,
                           bPlaying ? "playing" : "paused");
    } else if (Link.IsActive()) {
        Sequencer = Printf("Sequencer: %s linked, its sequence not open", Link.GetAnimName().c_str());
    }

    const FHalvernBridgeEditorModule* Module = FHalvernBridgeEditorModule::Get();
    // Starts from the editor's own background-throttle setting.
    const char* Throttle = OnOff(GetDefault<host::EditorPerformanceSettings>()->bThrottleCPUWhenNotForeground);
    // The module may be absent, and then the editor setting is shown as it is. When the module
    // reports the throttle set aside, that takes precedence.
    if (Module != nullptr && Module->IsThrottleSetAside()) Throttle = "set aside while Halvern streams";
    const std::string Editor = Printf("Editor: Use Less CPU when in Background %s", Throttle);

    // Four lines joined by newlines, with no trailing newline. ReportText embeds this same block.
    return WebApp + "\n" + LiveLink + "\n" + Sequencer + "\n" + Editor;
}

std::string SHalvernPanel::ReportText() const {
    const UHalvernBridgeSettings& Current = Settings();
    // The port is cast to int so that it matches %d whatever its declared type.
    return Printf(
        "Halvern Bridge %s, Unreal %s, project %s\nBridge: %s on 127.0.0.1:%d\n%s\nSettings: full speed in "
        "background %s, takes %s, log requests %s",
        BridgeVersion, host::engine_version().to_string().c_str(), host::project().name().c_str(),
        Server->IsRunning() ? "listening" : "stopped", static_cast<int>(Server->GetPort()), DiagnosticsText().c_str(),
        OnOff(Current.bFullSpeedWhileStreaming), OnOff(Current.bPlayTakes), OnOff(Current.bLogRequests));
}

void SHalvernPanel::CopyReport() const {
    // The report is rebuilt at click time, so it reflects the state at that moment.
    host::ui::platform().clipboard_copy(ReportText());
    host::ui::NotificationInfo Info;
    Info.text = LOCTEXT("Copied", "Halvern report copied to the clipboard.");
    // The notification expires after CopiedSeconds, which is 3 seconds.
    Info.expire_duration = CopiedSeconds;
    host::ui::notifications().add_notification(std::move(Info));
}

#undef LOCTEXT_NAMESPACE
