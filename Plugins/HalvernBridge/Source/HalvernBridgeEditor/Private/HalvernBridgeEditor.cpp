/*
 * Runs the bridge's editor module. Startup creates the shared state and may start the local
 * server. It then registers the icon style, a half-second upkeep tick, the panel tab, the menus
 * and two console commands. Shutdown takes these down in a fixed order and reports each step
 * through OnShutdownStep, before the server stops and the state is released. The panel, the menus
 * and the bridge console verbs call the same member functions, which act on the selected level
 * actors or Content Browser assets through FHalvernSequencerLink and the server and report by
 * notification.
 */
#include "HalvernBridgeEditor.h"

#include "HalvernBridgeOutbox.h"
#include "HalvernBridgeSettings.h"
#include "HalvernPanel.h"

#include "HalvernBridgeLog.h"

#include "Host/Core/Clock.h"
#include "Host/Core/RunMode.h"
#include "Host/Core/Transactions.h"
#include "Host/Editor/EditorPerformance.h"
#include "Host/LiveLink/LiveLinkInstance.h"
#include "Host/Sequencer/Sequencer.h"
#include "Host/TakeRecorder/TakeRecorder.h"
#include "Host/Ui/Notifications.h"
#include "Host/Ui/Platform.h"
#include "Host/Ui/Tabs.h"
#include "Host/World/World.h"
#include "Host/World/WorldUndo.h"

#include <algorithm>
#include <cstdlib>

#define LOCTEXT_NAMESPACE "HalvernBridge"

namespace {

constexpr const char* ModuleName = "HalvernBridgeEditor";
constexpr const char* PluginName = "HalvernBridge";
constexpr const char* MarkFile = "HalvernMark.svg";

struct FIconSpec {
    const char* StyleName;
    float Size;
};
// Every style name gets a brush from the same mark file at its own square size; TintIcons walks
// this table to recolour the same names.
constexpr FIconSpec Icons[] = {{"Halvern.Icon", 20}, {"Halvern.Icon.Small", 16}, {"Halvern.Logo", 32}};

// Period of the upkeep tick, in seconds.
constexpr double UpkeepSeconds = 0.5;
// A live link source with bones counts as streaming only while the server has had a request within
// this many seconds.
constexpr double StreamSilenceSeconds = 5.0;
// Throttling stays set aside this long after the last streaming or Sequencer link activity, so
// short gaps in the stream do not switch it back and forth.
constexpr double FullSpeedHoldSeconds = 10.0;
// How long toasts stay up: successes and plain notices for the shortest time, failures for longer,
// the backups result for its own time.
constexpr double SuccessSeconds = 5.0;
constexpr double FailureSeconds = 8.0;
constexpr double BackupsSeconds = 4.0;

// Runs a command and prints the texts of the toasts it showed.
template <class Command>
void PrintToastsOf(Command Run, std::ostream& Out) {
    // Only toasts past the count taken before Run are printed: if Run adds two to a list of five,
    // entries 5 and 6 print. When Run adds none, nothing prints.
    const std::size_t Before = host::ui::notifications().all().size();
    Run();
    const auto& Shown = host::ui::notifications().all();
    for (std::size_t Index = Before; Index < Shown.size(); ++Index) Out << Shown[Index].info.text.to_string() << "\n";
}

// Prints a command's message, unless it had none to show.
void PrintShown(const host::Text& Shown, std::ostream& Out) {
    if (!Shown.empty()) Out << Shown.to_string() << "\n";
}

// The Take Recorder source class is looked up by this path, and its subject is read and written
// through the property of this name.
constexpr const char* LiveLinkRecordingSourceClass = "/Script/LiveLinkSequencer.TakeRecorderLiveLinkSource";
constexpr const char* SubjectNameProperty = "SubjectName";

using FSkeletalMeshComponentPtr = std::shared_ptr<host::world::SkeletalMeshComponent>;

// Every skeletal mesh component of the selected level actors: an actor with
// two counts twice.
std::vector<FSkeletalMeshComponentPtr> SelectedCharacters() {
    std::vector<FSkeletalMeshComponentPtr> Characters;
    // selected_actors has already dropped expired entries.
    for (const auto& Actor : host::world::world().selected_actors()) {
        for (auto& Component : Actor->skeletal_mesh_components()) Characters.push_back(std::move(Component));
    }
    return Characters;
}

std::filesystem::path ResourcesDir() {
    const host::PluginInfo* Plugin = host::plugin_manager().find(PluginName);
    // Without the plugin registered, the icons are looked up in a relative Resources folder.
    return Plugin != nullptr ? Plugin->base_dir / "Resources" : std::filesystem::path("Resources");
}

}  // namespace

FHalvernBridgeState* FHalvernBridgeState::Find() {
    FHalvernBridgeEditorModule* Module = FHalvernBridgeEditorModule::Get();
    // Null while the module is not loaded, and after ShutdownModule has released the state.
    return Module != nullptr ? Module->State.get() : nullptr;
}

FHalvernBridgeState& FHalvernBridgeState::Get(const char* Caller) {
    // Get never returns without a state: it logs the caller's name and aborts. Find returns null
    // instead.
    if (FHalvernBridgeState* State = Find()) return *State;
    host::logf(LogHalvernBridge, host::Verbosity::Error, "%s needs the HalvernBridgeEditor module to be running.",
               Caller);
    std::abort();
}

void FHalvernBridgeEditorModule::StartupModule() {
    // The state is created before anything else, so Find succeeds for whatever the later steps set
    // off.
    State = std::make_unique<FHalvernBridgeState>();
    // The server starts on its own only when the setting asks for it and the editor is not running
    // a commandlet.
    if (GetDefault<UHalvernBridgeSettings>()->bAutoStart && !host::is_running_commandlet()) Server.Start();
    RegisterStyle();
    // Runs every UpkeepSeconds, and UpdateFullSpeedInBackground always returns true, so it stays
    // scheduled until shutdown removes it.
    TickerHandle = host::core_ticker().add([this](float DeltaTime) { return UpdateFullSpeedInBackground(DeltaTime); },
                                           UpkeepSeconds);
    RegisterPanelTab();
    // The menus are filled when the menu system calls this callback, not during startup itself.
    host::ui::menus().register_startup_callback(ModuleName, [this] { RegisterMenus(); });
    // The help text lists every verb from BridgeVerbs, joined by " | ".
    BridgeCommandHandle = host::console().register_command(
        BridgeCommandName, "Halvern Bridge: " + BridgeVerbList(" | "),
        [this](const std::vector<std::string>& Args, std::ostream& Out) { RunBridgeCommand(Args, Out); });
    // This command writes nothing to the console stream it is given.
    SendCommandHandle = host::console().register_command(
        SendToHalvernCommandName, SendToHalvernHelp,
        [this](const std::vector<std::string>& Args, std::ostream&) { RunSendToHalvernCommand(Args); });
}

void FHalvernBridgeEditorModule::ShutdownModule() {
    // Reports each finished step to OnShutdownStep when one is set, so an observer can check the
    // order of teardown.
    const auto Done = [this](EShutdownStep Step) {
        if (OnShutdownStep) OnShutdownStep(Step);
    };
    // Handles are cleared after unregistering, so a second shutdown skips them.
    if (SendCommandHandle) host::console().unregister_command(SendCommandHandle);
    SendCommandHandle = {};
    if (BridgeCommandHandle) host::console().unregister_command(BridgeCommandHandle);
    BridgeCommandHandle = {};
    Done(EShutdownStep::ConsoleCommands);
    host::ui::menus().unregister_startup_callback(ModuleName);
    // Removes both the pending startup callback and any menu entries already added under the
    // module's name.
    host::ui::menus().unregister_owner(ModuleName);
    Done(EShutdownStep::Menus);
    host::ui::tab_manager().unregister_nomad_tab_spawner(PanelTabId);
    Done(EShutdownStep::PanelTab);
    // Unregistering the style also drops the theme's OnRevised hook, which captures this module.
    UnregisterStyle();
    Done(EShutdownStep::Style);
    // Take playback stops before the ticker and the server go.
    if (const auto Source = FindLiveLinkSource()) Source->StopTakePlayback();
    Done(EShutdownStep::TakePlayback);
    host::core_ticker().remove(TickerHandle);
    TickerHandle = {};
    Done(EShutdownStep::Ticker);
    Server.Stop(true);
    Done(EShutdownStep::Server);
    // The state goes last, once the commands, menus, tab and ticker that call into the module are
    // unregistered.
    State.reset();
}

bool FHalvernBridgeEditorModule::UpdateFullSpeedInBackground(float /*DeltaTime*/) {
    // The upkeep runs on every tick, before and regardless of the streaming checks.
    UpkeepPreviewedComponents();
    const double Now = host::now_seconds();
    const auto Source = FindLiveLinkSource();
    // Streaming needs a live link source with at least one bone and a server request within
    // StreamSilenceSeconds.
    const bool bStreaming =
        Source && Source->GetBoneCount() > 0 && Server.SecondsSinceLastRequest() < StreamSilenceSeconds;
    // An active Sequencer link counts as activity even without a stream.
    if (FHalvernSequencerLink::Get().IsActive() || bStreaming) LastStreamActivityTime = Now;
    const bool bWanted = GetDefault<UHalvernBridgeSettings>()->bFullSpeedWhileStreaming &&
                         Now - LastStreamActivityTime < FullSpeedHoldSeconds;
    auto* Performance = GetMutableDefault<host::EditorPerformanceSettings>();
    // bThrottleSetAside records that this module switched the setting off, and only then is it
    // switched back on. A setting the user already had off stays off and is never touched.
    if (bWanted && !bThrottleSetAside && Performance->bThrottleCPUWhenNotForeground) {
        Performance->bThrottleCPUWhenNotForeground = false;
        bThrottleSetAside = true;
        host::log(LogHalvernBridge, host::Verbosity::Log,
                  "Halvern streams: Use Less CPU when in Background is set aside meanwhile.");
    } else if (!bWanted && bThrottleSetAside) {
        Performance->bThrottleCPUWhenNotForeground = true;
        bThrottleSetAside = false;
        host::log(LogHalvernBridge, host::Verbosity::Log,
                  "Halvern stopped streaming: Use Less CPU when in Background is back on.");
    }
    return true;
}

void FHalvernBridgeEditorModule::PreviewLiveLinkOnSelection() {
    // One transaction covers every selected component, so a single undo restores them all.
    host::ScopedTransaction Transaction(host::transactions(),
                                        LOCTEXT("PreviewTransaction", "Preview Halvern Live Link").to_string());
    std::int32_t Count = 0;
    for (const FSkeletalMeshComponentPtr& Component : SelectedCharacters()) {
        // Recorded before any change, so undo brings back each component's mode, class and editor
        // update flag.
        host::world::record_modify(host::transactions(), Component);
        Component->set_animation_mode(host::world::AnimationMode::AnimationBlueprint, true);
        Component->set_anim_instance_class(host::livelink::kLiveLinkInstanceClass);
        Component->update_animation_in_editor = true;
        // The subject is set only when GetLiveLinkInstance finds an instance now; the upkeep tick
        // sets it again on later ticks.
        if (auto* Instance = GetLiveLinkInstance(*Component)) Instance->subject_name = HalvernSubjectName;
        // Each component is listed once, however often Preview runs on it.
        const bool bListed = std::any_of(PreviewedComponents.begin(), PreviewedComponents.end(),
                                         [&](const auto& Listed) { return Listed.lock() == Component; });
        if (!bListed) PreviewedComponents.push_back(Component);
        // Every selected component counts, including one already previewed, and an actor with two
        // meshes counts twice.
        ++Count;
    }
    // With Count 2 the text gets 2 and its plural picks the "other" form. With Count 0 the NoMesh
    // text shows as a failure.
    ShowCountResult(Count,
                    LOCTEXT("Previewing",
                            "{0} {0}|plural(one=character plays,other=characters play) Halvern's "
                            "pose live. In Halvern: Settings > Unreal > Stream to Unreal."),
                    LOCTEXT("NoMesh", "Select a character in the level first (an actor with a Skeletal Mesh)."));
}

void FHalvernBridgeEditorModule::StopLiveLinkOnSelection() {
    host::ScopedTransaction Transaction(host::transactions(),
                                        LOCTEXT("StopTransaction", "Stop Halvern Live Link").to_string());
    std::int32_t Count = 0;
    FHalvernSequencerLink& Link = FHalvernSequencerLink::Get();
    for (const FSkeletalMeshComponentPtr& Component : SelectedCharacters()) {
        // A component driven by the active Sequencer link is handed back through Unlink rather
        // than reset here.
        if (Link.IsActive() && Link.GetCachedComponent() == Component) {
            // Unlinking puts the character back as it was before the link.
            Link.Unlink();
            ++Count;
            continue;
        }
        // Components with neither the live link class nor a live link instance are left alone and
        // not counted.
        if (!UsesLiveLinkInstanceClass(*Component) && GetLiveLinkInstance(*Component) == nullptr) continue;
        host::world::record_modify(host::transactions(), Component);
        Component->set_animation_mode(host::world::AnimationMode::AnimationBlueprint, true);
        // The class is cleared and editor updates are turned off, leaving a plain animation
        // blueprint setup.
        Component->set_anim_instance_class({});
        Component->update_animation_in_editor = false;
        ++Count;
    }
    // Sequencer is updated at once after the loop, even when nothing was stopped.
    host::sequencer::sequencer().force_update();
    // The previewed list is left to the upkeep, which drops these within half a second.
    ShowCountResult(Count,
                    LOCTEXT("Stopped",
                            "{0} {0}|plural(one=character no longer follows,other="
                            "characters no longer follow) Halvern."),
                    LOCTEXT("NothingToStop", "None of the selected characters follow Halvern."));
}

void FHalvernBridgeEditorModule::OpenTakeRecorderWithLiveLink() {
    host::takes::TakeRecorderPanel* Panel = host::takes::open_take_recorder_panel();
    host::takes::TakeRecorderSources* Sources = Panel != nullptr ? &Panel->get_sources() : nullptr;
    // Both the source class and its subject property are needed; when either is missing, the
    // failure toast names the plugins to turn on.
    const host::takes::SourceClass* SourceClass = host::takes::find_source_class(LiveLinkRecordingSourceClass);
    const host::takes::SourceProperty* Subject =
        SourceClass != nullptr ? SourceClass->find_property(SubjectNameProperty) : nullptr;
    if (Sources == nullptr || Subject == nullptr) {
        ShowResult(LOCTEXT("TakesUnavailable",
                           "Take Recorder is not available: turn on the Take Recorder and Live "
                           "Link plugins (Edit > Plugins)."),
                   false);
        return;
    }
    const auto& Existing = Sources->get_sources();
    // A source of this class or a subclass already set to the subject means none is added, so
    // repeated calls do not stack sources.
    const bool bFollowsHalvern = std::any_of(Existing.begin(), Existing.end(), [&](const auto& Source) {
        return Source->get_class().is_child_of(*SourceClass) && Subject->get_value(*Source) == HalvernSubjectName;
    });
    // add_source returns the new source, and its subject is set straight away.
    if (!bFollowsHalvern) Subject->set_value(Sources->add_source(*SourceClass), HalvernSubjectName);
    ShowResult(LOCTEXT("TakesReady",
                       "Take Recorder records Halvern's Live Link stream: press Record there while "
                       "Halvern plays (Stream to Unreal on)."),
               true);
}

void FHalvernBridgeEditorModule::UpkeepPreviewedComponents() {
    // Drops expired components and those no longer using the live link class, for example after
    // StopLiveLinkOnSelection. The loop below therefore locks only live entries.
    std::erase_if(PreviewedComponents, [](const auto& Listed) {
        const FSkeletalMeshComponentPtr Component = Listed.lock();
        return Component == nullptr || !UsesLiveLinkInstanceClass(*Component);
    });
    // Anim instances are re-created (a re-initialisation, say) without a subject.
    for (const auto& Listed : PreviewedComponents) {
        if (auto* Instance = GetLiveLinkInstance(*Listed.lock())) Instance->subject_name = HalvernSubjectName;
    }
}

bool FHalvernBridgeEditorModule::IsPreviewing(const host::world::SkeletalMeshComponent& Component) const {
    // Matches by address, so an expired entry never matches.
    return std::any_of(PreviewedComponents.begin(), PreviewedComponents.end(),
                       [&](const auto& Listed) { return Listed.lock().get() == &Component; });
}

void FHalvernBridgeEditorModule::EndPreview(const host::world::SkeletalMeshComponent& Component) {
    // Only the list changes; the component keeps its animation setup.
    std::erase_if(PreviewedComponents, [&](const auto& Listed) { return Listed.lock().get() == &Component; });
}

void FHalvernBridgeEditorModule::RegisterStyle() {
    // The brushes take the current accent colour; later theme revisions retint them through
    // OnRevised.
    StyleSet = std::make_shared<host::ui::StyleSet>(StyleSetName);
    StyleSet->set_content_root(ResourcesDir());
    FHalvernTheme& Theme = FHalvernTheme::GetTheme();
    const host::ui::LinearColor Accent = Theme.Color(FHalvernTheme::EToken::Accent);
    for (const auto& Icon : Icons) {
        StyleSet->set(Icon.StyleName,
                      host::ui::Brush::svg(StyleSet->root_to_content_dir(MarkFile), {Icon.Size, Icon.Size}, Accent));
    }
    host::ui::styles().register_style_set(StyleSet);
    Theme.OnRevised = [this](const FHalvernTheme& Revised) { TintIcons(Revised.Color(FHalvernTheme::EToken::Accent)); };
}

void FHalvernBridgeEditorModule::UnregisterStyle() {
    // Does nothing when no style is registered, for example on a second call.
    if (!StyleSet) return;
    FHalvernTheme::GetTheme().OnRevised = nullptr;
    host::ui::styles().unregister_style_set(StyleSet->name());
    StyleSet.reset();
}

void FHalvernBridgeEditorModule::TintIcons(const host::ui::LinearColor& Accent) {
    if (!StyleSet) return;
    for (const auto& Icon : Icons) {
        // Style names missing from the set are skipped.
        if (auto* Brush = StyleSet->get_mutable<host::ui::Brush>(Icon.StyleName)) Brush->tint = Accent;
    }
}

FHalvernBridgeEditorModule* FHalvernBridgeEditorModule::Get() {
    return host::modules().get_module_as<FHalvernBridgeEditorModule>(ModuleName);
}

void FHalvernBridgeEditorModule::ToggleBridge() {
    // A running server is stopped; otherwise it is started, and only a failed start shows a
    // notification.
    if (Server.IsRunning()) {
        Server.Stop(false);
        return;
    }
    if (!Server.Start()) {
        ShowNotification(LOCTEXT("StartFailed", "Halvern Bridge could not open its port. See the Output Log."));
    }
}

const std::vector<FHalvernBridgeEditorModule::FBridgeVerb>& FHalvernBridgeEditorModule::BridgeVerbs() {
    using FArgs = std::vector<std::string>;
    using FModule = FHalvernBridgeEditorModule;
    // Verbs whose result is a notification print its text, so that a script
    // driving the console sees what the user would.
    static const std::vector<FBridgeVerb> Verbs = {
        {"status", "", [](FModule& M, const FArgs&, std::ostream& Out) { M.PrintBridgeStatus(Out); }},
        {"toggle", "",
         [](FModule& M, const FArgs&, std::ostream& Out) {
             // Printing the status after the toggle shows the new state.
             M.ToggleBridge();
             M.PrintBridgeStatus(Out);
         }},
        {"site", "[URL]",
         [](FModule& M, const FArgs& Args, std::ostream&) { M.OpenSite(Args.size() > 1 ? Args[1] : std::string()); }},
        {"help", "", [](FModule& M, const FArgs&, std::ostream&) { M.OpenHelp(); }},
        {"settings", "", [](FModule& M, const FArgs&, std::ostream&) { M.OpenSettings(); }},
        {"send", "",
         [](FModule& M, const FArgs&, std::ostream& Out) { PrintToastsOf([&] { M.SendSelectedAssets(); }, Out); }},
        {"wear", "", [](FModule& M, const FArgs&, std::ostream& Out) { PrintToastsOf([&] { M.WearGear(); }, Out); }},
        {"preview", "", [](FModule& M, const FArgs&, std::ostream&) { M.PreviewLiveLinkOnSelection(); }},
        {"stop-preview", "", [](FModule& M, const FArgs&, std::ostream&) { M.StopLiveLinkOnSelection(); }},
        {"take-recorder", "", [](FModule& M, const FArgs&, std::ostream&) { M.OpenTakeRecorderWithLiveLink(); }},
        {"link", "",
         [](FModule& M, const FArgs&, std::ostream& Out) { PrintShown(M.LinkSelectedSequencerSection(), Out); }},
        {"unlink", "", [](FModule& M, const FArgs&, std::ostream& Out) { PrintShown(M.UnlinkFromHalvern(), Out); }},
        {"bake", "", [](FModule& M, const FArgs&, std::ostream& Out) { PrintShown(M.BakeIntoLinkedSection(), Out); }},
        {"connect", "[PATH...]",
         [](FModule& M, const FArgs& Args, std::ostream& Out) {
             // Everything after the verb is taken as a path: "bridge connect A B" passes {A, B}.
             // RunBridgeCommand turns an empty list into "status", so Args[0] is always present
             // here.
             Out << M.RunConnectCommand({Args.begin() + 1, Args.end()}).to_string() << "\n";
         }},
        {"restore", "",
         [](FModule& M, const FArgs&, std::ostream& Out) { Out << M.PutBackOriginal().to_string() << "\n"; }},
        {"delete-backups", "",
         [](FModule& M, const FArgs&, std::ostream& Out) { Out << M.DeleteBackups().to_string() << "\n"; }},
        {"targets", "[use|clear]",
         [](FModule& M, const FArgs& Args, std::ostream& Out) { M.RunTargetsCommand(Args, Out); }},
        {"viewlock", "on|off",
         [](FModule& M, const FArgs& Args, std::ostream& Out) { M.RunViewLockCommand(Args, Out); }},
    };
    // Built once on first use and shared by the command help, the usage text and the dispatch.
    return Verbs;
}

std::string FHalvernBridgeEditorModule::BridgeVerbList(const std::string& Separator) {
    std::string List;
    for (const FBridgeVerb& Verb : BridgeVerbs()) {
        // With separator "|" the list reads "status|toggle|site [URL]|..."; the separator goes
        // only between verbs.
        if (!List.empty()) List += Separator;
        List += Verb.Name;
        // Arguments is a C string, and an empty one means the verb takes none.
        if (*Verb.Arguments != '\0') List += std::string(" ") + Verb.Arguments;
    }
    return List;
}

void FHalvernBridgeEditorModule::RunBridgeCommand(const std::vector<std::string>& Args, std::ostream& Out) {
    // No arguments runs status.
    const std::string Name = Args.empty() ? "status" : Args[0];
    const auto& Verbs = BridgeVerbs();
    const auto Verb =
        std::find_if(Verbs.begin(), Verbs.end(), [&](const FBridgeVerb& Each) { return Name == Each.Name; });
    if (Verb == Verbs.end()) {
        Out << "Usage: bridge [" << BridgeVerbList("|") << "]\n";
        return;
    }
    // The verb gets the whole argument list, with its own name still at Args[0].
    Verb->Run(*this, Args, Out);
}

void FHalvernBridgeEditorModule::PrintBridgeStatus(std::ostream& Out) const {
    if (Server.IsRunning()) {
        Out << "Halvern Bridge: listening on http://127.0.0.1:" << Server.GetPort() << "\n";
    } else {
        Out << "Halvern Bridge: stopped\n";
    }
}

void FHalvernBridgeEditorModule::OpenSite(const std::string& Url) {
    // An empty URL opens the site origin from the settings.
    host::ui::platform().launch_url(Url.empty() ? std::string(UHalvernBridgeSettings::SiteOrigin) : Url);
}

void FHalvernBridgeEditorModule::OpenHelp() {
    host::ui::platform().launch_url(std::string(UHalvernBridgeSettings::SiteOrigin) + "/unreal-bridge.html");
}

void FHalvernBridgeEditorModule::OpenSettings() {
    host::settings_viewer().show_viewer("Editor", "Plugins", "Halvern Bridge");
}

void FHalvernBridgeEditorModule::ShowNotification(const host::Text& Message) {
    host::ui::NotificationInfo Info;
    Info.text = Message;
    // Plain notices get the success duration and no success or fail icon.
    Info.expire_duration = SuccessSeconds;
    host::ui::notifications().add_notification(std::move(Info));
}

void FHalvernBridgeEditorModule::ShowResult(const host::Text& Message, bool bSuccess) {
    host::ui::NotificationInfo Info;
    Info.text = Message;
    Info.use_success_fail_icons = true;
    Info.state = bSuccess ? host::ui::CompletionState::Success : host::ui::CompletionState::Fail;
    // Failures stay up longer than successes.
    Info.expire_duration = bSuccess ? SuccessSeconds : FailureSeconds;
    host::ui::notifications().add_notification(std::move(Info));
}

void FHalvernBridgeEditorModule::ShowCountResult(std::int32_t Count, const host::Text& Counted,
                                                 const host::Text& NoneDone) {
    // A count of zero or less shows NoneDone as a failure.
    if (Count > 0) {
        ShowResult(host::format_text(Counted, {Count}), true);
    } else {
        ShowResult(NoneDone, false);
    }
}

host::Text FHalvernBridgeEditorModule::LinkSelectedSequencerSection() {
    // Each failure both shows a toast and returns the same text, which the console verb prints.
    if (!Server.IsRunning()) {
        const host::Text Message = LOCTEXT("LinkNoBridge", "Start the bridge first: Tools > Halvern Bridge.");
        ShowResult(Message, false);
        return Message;
    }
    FHalvernSequencerLink& Link = FHalvernSequencerLink::Get();
    std::shared_ptr<host::assets::AnimSequence> Animation;
    host::Text Error;
    // On failure the link supplies the message in Error.
    if (!Link.LinkSelectedSection(Animation, Error)) {
        ShowResult(Error, false);
        return Error;
    }
    std::string OutboxId;
    std::string ExportError;
    // A null Animation means the section plays something other than a sequence. Either that or a
    // failed export undoes the link, and an export error, when there is one, replaces the generic
    // message.
    if (Animation == nullptr || !SendLinkedAnimation(*Animation, OutboxId, ExportError)) {
        Link.Unlink();
        const host::Text Message =
            !ExportError.empty()
                ? host::Text::from_string(ExportError)
                : NSLOCTEXT("HalvernSequencerLink", "LinkNotSequence",
                            "Halvern links Animation Sequences: that section plays a Montage or a Composite.");
        ShowResult(Message, false);
        return Message;
    }
    // The id from MarkLinked is stored on the link only after a successful export.
    Link.SetOutboxId(OutboxId);
    const host::Text Message = host::format_text(
        NSLOCTEXT("HalvernSequencerLink", "Linked",
                  "{0} is linked to Halvern. Halvern plays it as its base clip and follows Sequencer's playhead; the "
                  "section stays muted until you Unlink."),
        {Animation->name()});
    ShowLinkedResult(Message);
    return Message;
}

void FHalvernBridgeEditorModule::ShowLinkedResult(const host::Text& Message) {
    const std::string Url = GetOpenHalvernUrl();
    host::ui::NotificationInfo Info;
    Info.text = Message;
    Info.use_success_fail_icons = true;
    Info.state = host::ui::CompletionState::Success;
    // Linked results stay up for the longer time and carry a button that opens the address from
    // GetOpenHalvernUrl.
    Info.expire_duration = FailureSeconds;
    Info.buttons.push_back({NSLOCTEXT("HalvernSequencerLink", "OpenHalvern", "Open Halvern"),
                            host::Text::from_string(Url), [Url] { host::ui::platform().launch_url(Url); }});
    host::ui::notifications().add_notification(std::move(Info));
}

host::Text FHalvernBridgeEditorModule::ConnectAnimation(const std::vector<host::assets::AssetData>& Assets) {
    // Fail shows the message as a failure and returns it, so every early return below both reports
    // and yields its text.
    auto Fail = [this](const host::Text& Message) {
        ShowResult(Message, false);
        return Message;
    };
    if (!Server.IsRunning()) return Fail(LOCTEXT("ConnectNoBridge", "Start the bridge first: Tools > Halvern Bridge."));
    std::shared_ptr<host::assets::AnimSequence> Animation;
    for (const auto& Data : Assets) {
        // The first asset that resolves to an AnimSequence is used, and the rest are ignored.
        Animation = host::assets::asset_registry().find_as<host::assets::AnimSequence>(Data.object_path());
        if (Animation != nullptr) break;
    }
    if (Animation == nullptr) {
        return Fail(NSLOCTEXT("HalvernSequencerLink", "ConnectNone",
                              "Select an Animation Sequence in the Content Browser, then Connect."));
    }
    FHalvernSequencerLink& Link = FHalvernSequencerLink::Get();
    host::Text Error;
    if (!Link.ConnectAnimation(Animation, Error)) return Fail(Error);
    std::string OutboxId;
    std::string ExportError;
    if (!SendLinkedAnimation(*Animation, OutboxId, ExportError)) {
        // A failed export undoes the connection, as in LinkSelectedSequencerSection.
        Link.Unlink();
        return Fail(ExportError.empty() ? NSLOCTEXT("HalvernSequencerLink", "ConnectNotSent",
                                                    "The animation could not be sent to Halvern.")
                                        : host::Text::from_string(ExportError));
    }
    Link.SetOutboxId(OutboxId);
    const host::Text Message = host::format_text(
        NSLOCTEXT("HalvernSequencerLink", "Connected",
                  "{0} is connected to Halvern: each edit there goes into it as it settles (Play in Editor shows it). "
                  "A copy as it was: {0}_BeforeHalvern."),
        {Animation->name()});
    ShowLinkedResult(Message);
    return Message;
}

host::Text FHalvernBridgeEditorModule::PutBackOriginal() {
    host::Text Message;
    const bool bPutBack = FHalvernSequencerLink::Get().PutBackOriginal(Message);
    ShowResult(Message, bPutBack);
    return Message;
}

host::Text FHalvernBridgeEditorModule::DeleteBackups() {
    host::Text Message;
    const std::int32_t Deleted = FHalvernSequencerLink::Get().DeleteBackups(Message);
    host::ui::NotificationInfo Info;
    Info.text = Message;
    // When nothing was deleted, the notice shows without a success or fail icon rather than as a
    // failure.
    Info.use_success_fail_icons = Deleted > 0;
    Info.state = Deleted > 0 ? host::ui::CompletionState::Success : host::ui::CompletionState::None;
    Info.expire_duration = BackupsSeconds;
    host::ui::notifications().add_notification(std::move(Info));
    return Message;
}

host::Text FHalvernBridgeEditorModule::UseSelectedAsTargets() {
    host::Text Message;
    const bool bSet = FHalvernSequencerLink::Get().UseSelectedAsTargets(Message);
    ShowResult(Message, bSet);
    return Message;
}

void FHalvernBridgeEditorModule::ClearTargets() { FHalvernSequencerLink::Get().ClearTargets(); }

void FHalvernBridgeEditorModule::RunTargetsCommand(const std::vector<std::string>& Args, std::ostream& Out) {
    // Args[1] is the subverb. Without one, the targets and the view are just printed.
    const std::string Verb = Args.size() > 1 ? Args[1] : std::string();
    if (Verb == "use") {
        Out << UseSelectedAsTargets().to_string() << "\n";
        return;
    }
    if (Verb == "clear") {
        // "clear" falls through to the printing below, so the emptied targets show.
        ClearTargets();
    } else if (!Verb.empty()) {
        Out << "Usage: bridge targets [use|clear]\n";
        return;
    }
    const FHalvernSequencerLink& Link = FHalvernSequencerLink::Get();
    Out << "targets: " << host::write_json_condensed(Link.GetTargetsJson()) << "\n";
    Out << "view: " << host::write_json_condensed(Link.GetViewJson()) << "\n";
}

void FHalvernBridgeEditorModule::RunViewLockCommand(const std::vector<std::string>& Args, std::ostream& Out) {
    // Only a single "on" or "off" is accepted.
    if (Args.size() != 2 || (Args[1] != "on" && Args[1] != "off")) {
        Out << "Usage: bridge viewlock on|off\n";
        return;
    }
    FHalvernSequencerLink& Link = FHalvernSequencerLink::Get();
    Link.SetViewLock(Args[1] == "on", false);
    // Prints the state read back from the link, not the argument.
    Out << "View lock: " << (Link.IsViewLocked() ? "on" : "off") << "\n";
}

host::Text FHalvernBridgeEditorModule::RunConnectCommand(const std::vector<std::string>& Paths) {
    auto& Browser = host::world::world().content_browser;
    // Given paths replace the browser's selection, each mapped through ObjectPathOf. Without
    // paths, the current selection is used.
    if (!Paths.empty()) {
        Browser.selected_paths.clear();
        for (const std::string& Path : Paths) Browser.selected_paths.push_back(ObjectPathOf(Path));
    }
    return ConnectAnimation(Browser.selected_assets(host::assets::asset_registry()));
}

host::Text FHalvernBridgeEditorModule::UnlinkFromHalvern() {
    // Unlink's changes land in this transaction, so one undo covers them.
    host::ScopedTransaction Transaction(host::transactions(),
                                        LOCTEXT("UnlinkTransaction", "Unlink from Halvern").to_string());
    FHalvernSequencerLink& Link = FHalvernSequencerLink::Get();
    // No toast here: the text reaches only the console or is dropped by the panel.
    if (!Link.IsActive()) return LOCTEXT("NothingLinked", "Nothing was linked.");
    // Kind and name are read before Unlink, so the message can still use them.
    const bool bSection = Link.GetKind() == EHalvernLinkKind::Section;
    const std::string Name = Link.GetAnimName();
    Link.Unlink();
    if (bSection) return LOCTEXT("UnlinkedSection", "Unlinked: the section plays from Sequencer again.");
    return host::format_text(LOCTEXT("UnlinkedAsset", "Unlinked: {0} no longer takes Halvern's edits."), {Name});
}

host::Text FHalvernBridgeEditorModule::BakeIntoLinkedSection() {
    host::Text Message;
    const bool bBaked = FHalvernSequencerLink::Get().BakeIntoSection(Message);
    ShowResult(Message, bBaked);
    return Message;
}

std::string FHalvernBridgeEditorModule::GetOpenHalvernUrl() const {
    const std::string& Origin = Server.GetLastOrigin();
    // Without a last origin from the server, the site origin from the settings is used.
    return (Origin.empty() ? std::string(UHalvernBridgeSettings::SiteOrigin) : Origin) + "/?from=unreal";
}

bool FHalvernBridgeEditorModule::SendLinkedAnimation(const host::assets::AnimSequence& Animation, std::string& OutId,
                                                     std::string& OutError) {
    const host::assets::AssetData Data{Animation.package_name(), Animation.name(), Animation.class_path(), {}};
    // Zero exported assets means failure, with the reason left in OutError by the server.
    if (Server.ExportAssetsToOutbox({Data}, OutError) == 0) return false;
    // The animation is marked only after its export succeeded.
    OutId = Server.MarkLinked(Animation.object_path());
    return true;
}

// ---- Panel tab and menus ----------------------------------------------------

namespace {

host::ui::SlateIcon BridgeIcon() {
    // Both icon names come from the style set registered at startup.
    return {FHalvernBridgeEditorModule::StyleSetName, "Halvern.Icon", "Halvern.Icon.Small"};
}

// The assets a Content Browser context menu was opened on; none without one.
std::vector<host::assets::AssetData> ContextAssets(const host::ui::MenuContext& Context) {
    std::vector<host::assets::AssetData> Assets;
    // Without a Content Browser in the context the list stays empty, and paths the registry cannot
    // resolve are skipped.
    if (!Context.content_browser) return Assets;
    for (const std::string& Path : Context.content_browser->selected_objects) {
        if (auto Asset = host::assets::asset_registry().get_asset_by_object_path(Path)) Assets.push_back(*Asset);
    }
    return Assets;
}

bool IsAnythingLinked() { return FHalvernSequencerLink::Get().IsActive(); }

}  // namespace

void FHalvernBridgeEditorModule::OpenPanel() { host::ui::tab_manager().try_invoke_tab(PanelTabId); }

void FHalvernBridgeEditorModule::RegisterPanelTab() {
    // Each spawn builds a new panel whose callbacks call back into this module and which is given
    // the server.
    const auto Spawn = [this](const host::ui::SpawnTabArgs&) {
        FHalvernPanelCallbacks Callbacks{
            .ToggleBridge = [this] { ToggleBridge(); },
            .OpenSite = [this] { OpenSite(); },
            .OpenSettings = [this] { OpenSettings(); },
            .OpenHelp = [this] { OpenHelp(); },
            .LinkSection = [this] { LinkSelectedSequencerSection(); },
            .Unlink = [this] { UnlinkFromHalvern(); },
            .Bake = [this] { BakeIntoLinkedSection(); },
            .ConnectAnimation =
                [this] {
                    ConnectAnimation(
                        host::world::world().content_browser.selected_assets(host::assets::asset_registry()));
                },
            .PutBack = [this] { PutBackOriginal(); },
            .DeleteBackups = [this] { DeleteBackups(); },
            .UseTargets = [this] { UseSelectedAsTargets(); },
            .ClearTargets = [this] { ClearTargets(); },
            .Preview = [this] { PreviewLiveLinkOnSelection(); },
            .StopPreview = [this] { StopLiveLinkOnSelection(); },
            .RecordTakes = [this] { OpenTakeRecorderWithLiveLink(); },
            .WearGear = [this] { WearGear(); },
            .SendSelected = [this] { SendSelectedAssets(); },
        };
        return std::make_shared<host::ui::DockTab>(std::make_shared<SHalvernPanel>(std::move(Callbacks), Server));
    };
    // When no entry comes back, the tab gets no display name, tooltip, group or icon.
    if (auto* Entry = host::ui::tab_manager().register_nomad_tab_spawner(PanelTabId, Spawn)) {
        Entry->set_display_name(LOCTEXT("PanelTitle", "Halvern"))
            .set_tooltip_text(LOCTEXT("PanelTip",
                                      "The Halvern panel: the bridge, Live Link, Sequencer links and "
                                      "sending assets to Halvern"))
            .set_group("Tools")
            .set_icon(BridgeIcon());
    }
}

void FHalvernBridgeEditorModule::RegisterMenus() {
    host::ui::MenuRegistry& Menus = host::ui::menus();
    // Each extension is skipped when that menu does not exist.
    if (host::ui::Menu* Tools = Menus.extend_menu("LevelEditor.MainMenu.Tools")) {
        Tools->find_or_add_section("HalvernBridge", LOCTEXT("SectionLabel", "Halvern Bridge"))
            .add_sub_menu("HalvernBridgeMenu", LOCTEXT("MenuLabel", "Halvern Bridge"),
                          host::format_text(LOCTEXT("MenuTip", "Receive animations from {0} in this editor"),
                                            {UHalvernBridgeSettings::SiteHost}),
                          [this](host::ui::Menu& Menu, const host::ui::MenuContext&) { FillBridgeMenu(Menu); });
    }
    if (host::ui::Menu* Toolbar = Menus.extend_menu("LevelEditor.LevelEditorToolBar.User")) {
        Toolbar->find_or_add_section("Halvern").add_toolbar_button(
            "HalvernPanel", LOCTEXT("ToolbarLabel", "Halvern"), LOCTEXT("ToolbarTip", "Open the Halvern panel"),
            BridgeIcon(), host::ui::MenuAction::simple([this] { OpenPanel(); }));
    }
    const std::string AnimSequenceMenu = "ContentBrowser.AssetContextMenu.AnimSequence";
    // Send to Halvern goes on the skeletal mesh, animation sequence and static mesh context menus;
    // Connect goes only on the animation sequence one.
    for (const std::string& MenuName : {std::string("ContentBrowser.AssetContextMenu.SkeletalMesh"), AnimSequenceMenu,
                                        std::string("ContentBrowser.AssetContextMenu.StaticMesh")}) {
        host::ui::Menu* Menu = Menus.extend_menu(MenuName);
        if (Menu == nullptr) continue;
        host::ui::MenuSection& Section = Menu->find_or_add_section("Halvern", LOCTEXT("HalvernSection", "Halvern"));
        Section.add_menu_entry(
            "SendToHalvern", LOCTEXT("SendToHalvern", "Send to Halvern"),
            host::format_text(LOCTEXT("SendToHalvernTip",
                                      "Export to .glb and hand it to Halvern: a character to animate, an animation "
                                      "to play as a clip, or a mesh to rig. Halvern picks it up while {0} is open."),
                              {UHalvernBridgeSettings::SiteHost}),
            {},
            {.execute =
                 [this](const host::ui::MenuContext& Context) {
                     // Entries act only when opened from the Content Browser.
                     if (Context.content_browser) SendAssets(ContextAssets(Context));
                 },
             .can_execute = {}});
        if (MenuName != AnimSequenceMenu) continue;
        Section.add_menu_entry(
            "ConnectToHalvern", LOCTEXT("ConnectToHalvern", "Connect to Halvern (live)"),
            LOCTEXT("ConnectToHalvernTip",
                    "Edit this animation in Halvern: each change there is written into it as it settles, so Play in "
                    "Editor shows it straight away. A copy as it is now is kept (<name>_BeforeHalvern). Halvern Pro."),
            {},
            {.execute =
                 [this](const host::ui::MenuContext& Context) {
                     if (Context.content_browser) ConnectAnimation(ContextAssets(Context));
                 },
             .can_execute = {}});
    }
}

void FHalvernBridgeEditorModule::FillBridgeMenu(host::ui::Menu& Menu) {
    using host::ui::MenuAction;
    host::ui::MenuSection& Section = Menu.find_or_add_section("Bridge");
    Section.add_menu_entry("Panel", LOCTEXT("PanelEntry", "Halvern panel"),
                           LOCTEXT("PanelEntryTip", "Open the Halvern panel (also in Window and on the toolbar)"),
                           BridgeIcon(), MenuAction::simple([this] { OpenPanel(); }));
    // Dynamic, so each time the menu opens the label shows whether the server runs, and on which
    // port.
    Section.add_dynamic_entry("Status", [this](host::ui::MenuSection& Status, const host::ui::MenuContext&) {
        const host::Text Label = Server.IsRunning()
                                     ? host::format_text(LOCTEXT("Stop", "Stop bridge (listening on 127.0.0.1:{0})"),
                                                         {host::FormatArgument::ungrouped(Server.GetPort())})
                                     : LOCTEXT("Start", "Start bridge");
        // The port is formatted ungrouped, so 8080 reads as 8080 rather than 8,080.
        Status.add_menu_entry("Toggle", Label,
                              LOCTEXT("ToggleTip", "Halvern's Send to Unreal needs the bridge running"), {},
                              MenuAction::simple([this] { ToggleBridge(); }));
    });
    Section.add_menu_entry("LiveLinkPreview", LOCTEXT("LiveLinkPreview", "Preview Halvern Live Link on selected"),
                           LOCTEXT("LiveLinkPreviewTip",
                                   "The selected characters play Halvern's pose live, from the Live Link subject "
                                   "\"Halvern\" (Halvern: Settings > Unreal > Stream to Unreal)"),
                           {}, MenuAction::simple([this] { PreviewLiveLinkOnSelection(); }));
    Section.add_menu_entry("LiveLinkStop", LOCTEXT("LiveLinkStop", "Stop Halvern Live Link on selected"),
                           LOCTEXT("LiveLinkStopTip",
                                   "The selected characters stop following Halvern: the Live Link Instance comes off "
                                   "(a Preview, or a character still linked), so Sequencer can play them again"),
                           {}, MenuAction::simple([this] { StopLiveLinkOnSelection(); }));
    Section.add_menu_entry("LinkSection", LOCTEXT("LinkSection", "Link selected Sequencer section to Halvern"),
                           LOCTEXT("LinkSectionTip",
                                   "Halvern plays the selected Animation section as its base clip, you layer on it "
                                   "there, and Sequencer's playhead drives it: the character shows the result live "
                                   "(Halvern Pro, Live Link)"),
                           {}, MenuAction::simple([this] { LinkSelectedSequencerSection(); }));
    Section.add_menu_entry(
        "Unlink", LOCTEXT("Unlink", "Unlink from Halvern"),
        LOCTEXT("UnlinkTip",
                "The section plays in Sequencer again and the character gets its own animation setup back"),
        {}, MenuAction::simple([this] { UnlinkFromHalvern(); }, IsAnythingLinked));
    Section.add_menu_entry(
        "Bake", LOCTEXT("Bake", "Bake Halvern into the linked section"),
        LOCTEXT("BakeTip",
                "Halvern's result becomes a new Animation Sequence on the section (Sequencer, Bake "
                "Animation Sequence and Movie Render Queue play it like any other) and the link ends"),
        {}, MenuAction::simple([this] { BakeIntoLinkedSection(); }, IsAnythingLinked));
    Section.add_menu_entry("Settings", LOCTEXT("Settings", "Settings..."),
                           LOCTEXT("SettingsTip", "Port, target folder and skeleton"), {},
                           MenuAction::simple([this] { OpenSettings(); }));
    Section.add_menu_entry("Open", host::format_text(LOCTEXT("Open", "Open {0}"), {UHalvernBridgeSettings::SiteHost}),
                           LOCTEXT("OpenTip", "Author animations in the browser, then Send to Unreal"), {},
                           MenuAction::simple([this] { OpenSite(); }));
}

#undef LOCTEXT_NAMESPACE

// Registers the class under the name that Get looks up through ModuleName.
IMPLEMENT_MODULE(FHalvernBridgeEditorModule, HalvernBridgeEditor)
