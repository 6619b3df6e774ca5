#include "HalvernBridgeEditor.h"

#include "HalvernBridgeOutbox.h"
#include "HalvernBridgeSettings.h"

#include "HalvernBridgeLog.h"

#include "Host/Core/Clock.h"
#include "Host/Core/RunMode.h"
#include "Host/Editor/EditorPerformance.h"
#include "Host/Ui/Notifications.h"
#include "Host/Ui/Platform.h"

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
constexpr FIconSpec Icons[] = {{"Halvern.Icon", 20}, {"Halvern.Icon.Small", 16}, {"Halvern.Logo", 32}};

constexpr double UpkeepSeconds = 0.5;
constexpr double StreamSilenceSeconds = 5.0;
constexpr double FullSpeedHoldSeconds = 10.0;
constexpr double SuccessSeconds = 5.0;
constexpr double FailureSeconds = 8.0;

// Runs a command and prints the texts of the toasts it showed.
template <class Command>
void PrintToastsOf(Command Run, std::ostream& Out) {
    const std::size_t Before = host::ui::notifications().all().size();
    Run();
    const auto& Shown = host::ui::notifications().all();
    for (std::size_t Index = Before; Index < Shown.size(); ++Index) Out << Shown[Index].info.text.to_string() << "\n";
}

std::filesystem::path ResourcesDir() {
    const host::PluginInfo* Plugin = host::plugin_manager().find(PluginName);
    return Plugin != nullptr ? Plugin->base_dir / "Resources" : std::filesystem::path("Resources");
}

}  // namespace

FHalvernBridgeState* FHalvernBridgeState::Find() {
    FHalvernBridgeEditorModule* Module = FHalvernBridgeEditorModule::Get();
    return Module != nullptr ? Module->State.get() : nullptr;
}

FHalvernBridgeState& FHalvernBridgeState::Get(const char* Caller) {
    if (FHalvernBridgeState* State = Find()) return *State;
    host::logf(LogHalvernBridge, host::Verbosity::Error, "%s needs the HalvernBridgeEditor module to be running.",
               Caller);
    std::abort();
}

void FHalvernBridgeEditorModule::StartupModule() {
    State = std::make_unique<FHalvernBridgeState>();
    if (GetDefault<UHalvernBridgeSettings>()->bAutoStart && !host::is_running_commandlet()) Server.Start();
    RegisterStyle();
    TickerHandle = host::core_ticker().add([this](float DeltaTime) { return UpdateFullSpeedInBackground(DeltaTime); },
                                           UpkeepSeconds);
    BridgeCommandHandle = host::console().register_command(
        BridgeCommandName, "Halvern Bridge: status | toggle | site [URL] | help | settings | send | wear",
        [this](const std::vector<std::string>& Args, std::ostream& Out) { RunBridgeCommand(Args, Out); });
    SendCommandHandle = host::console().register_command(
        SendToHalvernCommandName, SendToHalvernHelp,
        [this](const std::vector<std::string>& Args, std::ostream&) { RunSendToHalvernCommand(Args); });
}

void FHalvernBridgeEditorModule::ShutdownModule() {
    if (SendCommandHandle) host::console().unregister_command(SendCommandHandle);
    SendCommandHandle = {};
    if (BridgeCommandHandle) host::console().unregister_command(BridgeCommandHandle);
    BridgeCommandHandle = {};
    UnregisterStyle();
    if (const auto Source = FindLiveLinkSource()) Source->StopTakePlayback();
    host::core_ticker().remove(TickerHandle);
    TickerHandle = {};
    Server.Stop(true);
    State.reset();
}

bool FHalvernBridgeEditorModule::UpdateFullSpeedInBackground(float /*DeltaTime*/) {
    const double Now = host::now_seconds();
    const auto Source = FindLiveLinkSource();
    const bool bStreaming =
        Source && Source->GetBoneCount() > 0 && Server.SecondsSinceLastRequest() < StreamSilenceSeconds;
    if (FHalvernSequencerLink::Get().IsActive() || bStreaming) LastStreamActivityTime = Now;
    const bool bWanted = GetDefault<UHalvernBridgeSettings>()->bFullSpeedWhileStreaming &&
                         Now - LastStreamActivityTime < FullSpeedHoldSeconds;
    auto* Performance = GetMutableDefault<host::EditorPerformanceSettings>();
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

void FHalvernBridgeEditorModule::RegisterStyle() {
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
    if (!StyleSet) return;
    FHalvernTheme::GetTheme().OnRevised = nullptr;
    host::ui::styles().unregister_style_set(StyleSet->name());
    StyleSet.reset();
}

void FHalvernBridgeEditorModule::TintIcons(const host::ui::LinearColor& Accent) {
    if (!StyleSet) return;
    for (const auto& Icon : Icons) {
        if (auto* Brush = StyleSet->get_mutable<host::ui::Brush>(Icon.StyleName)) Brush->tint = Accent;
    }
}

FHalvernBridgeEditorModule* FHalvernBridgeEditorModule::Get() {
    return host::modules().get_module_as<FHalvernBridgeEditorModule>(ModuleName);
}

void FHalvernBridgeEditorModule::ToggleBridge() {
    if (Server.IsRunning()) {
        Server.Stop(false);
        return;
    }
    if (!Server.Start()) {
        ShowNotification(LOCTEXT("StartFailed", "Halvern Bridge could not open its port. See the Output Log."));
    }
}

void FHalvernBridgeEditorModule::RunBridgeCommand(const std::vector<std::string>& Args, std::ostream& Out) {
    const std::string Verb = Args.empty() ? "status" : Args[0];
    if (Verb == "toggle") {
        ToggleBridge();
    } else if (Verb == "site") {
        OpenSite(Args.size() > 1 ? Args[1] : std::string());
        return;
    } else if (Verb == "help") {
        OpenHelp();
        return;
    } else if (Verb == "settings") {
        OpenSettings();
        return;
    } else if (Verb == "send" || Verb == "wear") {
        PrintToastsOf([&] { Verb == "send" ? SendSelectedAssets() : WearGear(); }, Out);
        return;
    } else if (Verb != "status") {
        Out << "Usage: bridge [status|toggle|site [URL]|help|settings|send|wear]\n";
        return;
    }
    if (Server.IsRunning()) {
        Out << "Halvern Bridge: listening on http://127.0.0.1:" << Server.GetPort() << "\n";
    } else {
        Out << "Halvern Bridge: stopped\n";
    }
}

void FHalvernBridgeEditorModule::OpenSite(const std::string& Url) {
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
    Info.expire_duration = SuccessSeconds;
    host::ui::notifications().add_notification(std::move(Info));
}

void FHalvernBridgeEditorModule::ShowResult(const host::Text& Message, bool bSuccess) {
    host::ui::NotificationInfo Info;
    Info.text = Message;
    Info.use_success_fail_icons = true;
    Info.state = bSuccess ? host::ui::CompletionState::Success : host::ui::CompletionState::Fail;
    Info.expire_duration = bSuccess ? SuccessSeconds : FailureSeconds;
    host::ui::notifications().add_notification(std::move(Info));
}

#undef LOCTEXT_NAMESPACE

IMPLEMENT_MODULE(FHalvernBridgeEditorModule, HalvernBridgeEditor)
