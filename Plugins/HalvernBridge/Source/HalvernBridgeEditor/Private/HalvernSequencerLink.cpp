#include "HalvernSequencerLink.h"

#include "HalvernBridgeEditor.h"
#include "HalvernBridgeSettings.h"

#include "Host/Core/Clock.h"
#include "Host/Ui/Notifications.h"

#include <algorithm>
#include <cmath>

#define LOCTEXT_NAMESPACE "HalvernSequencerLink"

namespace {

constexpr double ClockHoldSeconds = 1.0;
constexpr double TimeTolerance = 1e-6;
constexpr double ViewReleasedSeconds = 6.0;

}  // namespace

FHalvernSequencerLink& FHalvernSequencerLink::Get() {
    return FHalvernBridgeState::Get("FHalvernSequencerLink::Get").SequencerLink;
}

// The ticker calls back into this object, so it never outlives it.
FHalvernSequencerLink::~FHalvernSequencerLink() {
    if (TickerHandle && host::core_ticker().contains(TickerHandle)) host::core_ticker().remove(TickerHandle);
}

void FHalvernSequencerLink::AnswerClock(std::uint32_t After, std::uint32_t InTargetsVersion, FReply Reply) {
    EnsureTicker();
    if (After == Serial) {
        Waiting.push_back({std::move(Reply), After, host::now_seconds() + ClockHoldSeconds, InTargetsVersion});
        return;
    }
    Reply(BuildDocument(InTargetsVersion));
}

host::Json FHalvernSequencerLink::BuildDocument(std::uint32_t ClientTargetsVersion) const {
    const bool bSectionOpen = bActive && Kind == EHalvernLinkKind::Section && bOpen;
    host::Json Document{{"ok", true},
                        {"serial", Serial},
                        {"link", nullptr},
                        {"active", bActive && bOpen},
                        {"time", std::max(0.0, Time)},
                        {"playing", bActive && bOpen && bPlaying},
                        {"rate", Rate},
                        {"takes", GetDefault<UHalvernBridgeSettings>()->bPlayTakes},
                        {"viewLock", bActive && Kind == EHalvernLinkKind::Section && bViewLock},
                        {"targetsVersion", TargetsVersion}};
    if (bSectionOpen && ClientTargetsVersion != TargetsVersion) Document["targets"] = TargetsJson;
    return Document;
}

void FHalvernSequencerLink::FlushWaiting(bool bForce) {
    const double Now = host::now_seconds();
    std::vector<FHalvernClockWaiter> Answered;
    for (std::size_t Index = Waiting.size(); Index-- > 0;) {
        const FHalvernClockWaiter& Waiter = Waiting[Index];
        if (!bForce && Waiter.Serial == Serial && Now < Waiter.Deadline) continue;
        Answered.push_back(std::move(Waiting[Index]));
        Waiting.erase(Waiting.begin() + static_cast<std::ptrdiff_t>(Index));
    }
    for (auto& Waiter : Answered) Waiter.Reply(BuildDocument(Waiter.TargetsVersion));
}

void FHalvernSequencerLink::EnsureTicker() {
    if (TickerHandle && host::core_ticker().contains(TickerHandle)) return;
    TickerHandle = host::core_ticker().add([this](float DeltaTime) { return Tick(DeltaTime); });
}

bool FHalvernSequencerLink::Tick(float /*DeltaTime*/) {
    double SampledTime = Time;
    double SampledRate = Rate;
    bool bSampledPlaying = false;
    const bool bSampledOpen = SamplePlayhead(SampledTime, SampledRate, bSampledPlaying);
    const bool bUnchanged =
        bSampledOpen == bOpen && bSampledPlaying == bPlaying && std::abs(SampledTime - Time) <= TimeTolerance;
    if (!bUnchanged) {
        ++Serial;
        Rate = SampledRate;
        Time = SampledTime;
        bOpen = bSampledOpen;
        bPlaying = bSampledPlaying;
    }
    FlushWaiting(false);
    return true;
}

void FHalvernSequencerLink::Shutdown(bool bAnswerWaiting) {
    if (bAnswerWaiting) {
        FlushWaiting(true);
    } else {
        Waiting.clear();
    }
    if (TickerHandle && host::core_ticker().contains(TickerHandle)) host::core_ticker().remove(TickerHandle);
    TickerHandle = {};
}

bool FHalvernSequencerLink::SamplePlayhead(double& /*OutTime*/, double& /*OutRate*/, bool& /*OutPlaying*/) const {
    // Only a linked section has a playhead to follow, and no section is linked.
    return false;
}

void FHalvernSequencerLink::SetViewLock(bool bOn, bool bNotify) {
    if (bViewLock == bOn) return;
    bViewLock = bOn;
    LastViewKey.clear();
    ++Serial;
    if (bOn || !bNotify) return;
    host::ui::NotificationInfo Info;
    Info.text = LOCTEXT("ViewReleased",
                        "Halvern's camera was moved there, so it no longer follows this viewport. Turn View lock back "
                        "on in the Halvern panel (Sequencer tab) or in Halvern.");
    Info.expire_duration = ViewReleasedSeconds;
    host::ui::notifications().add_notification(std::move(Info));
}

bool AddImportedAnimationToSequencer(const std::shared_ptr<host::assets::AnimSequence>& /*Animation*/,
                                     FHalvernSequencerPlacement& /*OutResult*/, host::Text& OutError) {
    // This editor has no Level Sequence open to place the animation in.
    OutError = {};
    return false;
}

#undef LOCTEXT_NAMESPACE
