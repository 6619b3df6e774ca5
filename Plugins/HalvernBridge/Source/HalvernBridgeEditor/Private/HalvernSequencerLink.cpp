#include "HalvernSequencerLink.h"

#include "HalvernBridgeEditor.h"
#include "HalvernBridgeSettings.h"
#include "HalvernLiveLink.h"

#include "Host/Assets/AnimDataController.h"
#include "Host/Core/Clock.h"
#include "Host/Core/Strings.h"
#include "Host/Core/Transactions.h"
#include "Host/LiveLink/LiveLinkInstance.h"
#include "Host/Sequencer/Sequencer.h"
#include "Host/Sequencer/SequencerUndo.h"
#include "Host/Ui/Notifications.h"
#include "Host/World/WorldUndo.h"

#include <algorithm>
#include <cmath>

#define LOCTEXT_NAMESPACE "HalvernSequencerLink"

namespace {

using host::sequencer::FrameTime;
using host::sequencer::SkeletalAnimationSection;
using host::world::AnimationMode;
using host::world::SkeletalMeshComponent;

constexpr double ClockHoldSeconds = 1.0;
constexpr double TimeTolerance = 1e-6;
constexpr double ViewReleasedSeconds = 6.0;
constexpr double ReapplySeconds = 0.5;
constexpr double TargetsSettleSeconds = 0.25;
constexpr double RateStepSeconds = 0.01;
constexpr double LoopCrossingRate = 20.0;
constexpr const char* LiveLinkSubject = "Halvern";
constexpr const char* BakedSuffix = "_Halvern";

// The section's Level Sequence is the one focused in Sequencer.
bool IsFocused(const SkeletalAnimationSection& Section) {
    const auto Scene = Section.movie_scene();
    return Scene != nullptr && host::sequencer::sequencer().movie_scene() == Scene;
}

// Sections of this editor are never locked against edits, so marking one
// modified (recorded for undo inside a transaction) always lets it change.
bool TryModify(const std::shared_ptr<SkeletalAnimationSection>& Section) {
    host::sequencer::record_modify(host::transactions(), Section);
    return true;
}

host::livelink::LiveLinkInstance* LiveLinkInstanceOf(const SkeletalMeshComponent& Component) {
    return dynamic_cast<host::livelink::LiveLinkInstance*>(Component.anim_instance());
}

// The folder of a package: "/Game/A/B" is "/Game/A".
std::string LongPackagePath(const std::string& PackageName) {
    const auto Slash = PackageName.rfind('/');
    return Slash == std::string::npos ? std::string() : PackageName.substr(0, Slash);
}

bool StartsWithGame(const std::string& Folder) {
    return Folder.size() >= 5 && host::equals_ignoring_case(Folder.substr(0, 5), "/Game");
}

// Whole frames per second, half up, at least 1.
std::int32_t WholeFps(double Fps) { return std::max(static_cast<std::int32_t>(std::floor(Fps + 0.5)), 1); }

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
                        {"link", bActive ? BuildLinkObject() : host::Json(nullptr)},
                        {"active", bActive && bOpen},
                        {"time", std::max(0.0, Time)},
                        {"playing", bActive && bOpen && bPlaying},
                        {"rate", Rate},
                        {"takes", GetDefault<UHalvernBridgeSettings>()->bPlayTakes},
                        {"viewLock", bActive && Kind == EHalvernLinkKind::Section && bViewLock},
                        {"targetsVersion", TargetsVersion}};
    if (bSectionOpen && ClientTargetsVersion != TargetsVersion) Document["targets"] = TargetsJson;
    if (bSectionOpen && ViewJson) Document["view"] = *ViewJson;
    return Document;
}

host::Json FHalvernSequencerLink::BuildLinkObject() const {
    host::Json Link{{"anim", AnimName}, {"id", OutboxId}, {"kind", Kind == EHalvernLinkKind::Asset ? "asset" : "section"}};
    if (const auto Mesh = Character.lock()) Link["character"] = Mesh->name();
    const auto LinkedSection = GetSection();
    const auto Scene = LinkedSection ? LinkedSection->movie_scene() : nullptr;
    if (!IsWholeSection() || Scene == nullptr) {
        Link["range"] = "loop";
        return Link;
    }
    const auto& Range = LinkedSection->range();
    const auto Resolution = Scene->tick_resolution();
    const auto Animation = LinkedSection->animation();
    const double PlayLength = Animation ? Animation->data.play_length() : 0.0;
    const double StartAnimTime = LinkedSection->map_time_to_animation(FrameTime{*Range.lower, 0.0}, Resolution);
    Link["range"] = "section";
    Link["duration"] = host::sequencer::to_seconds(static_cast<double>(*Range.upper) - *Range.lower, Resolution);
    Link["speed"] = LinkedSection->params().play_rate.as_fixed_play_rate();
    Link["phase"] = PlayLength > 0.0 ? StartAnimTime / PlayLength : 0.0;
    return Link;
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
    if (bActive && Kind == EHalvernLinkKind::Section) {
        const auto LinkedSection = GetSection();
        if (LinkedSection == nullptr || LinkedSection->is_active()) Unlink();
    } else if (bActive && Kind == EHalvernLinkKind::Asset && Asset.expired()) {
        Unlink();
    }

    double SampledTime = Time;
    double SampledRate = Rate;
    bool bSampledPlaying = false;
    const bool bSampledOpen = SamplePlayhead(SampledTime, SampledRate, bSampledPlaying);
    if (bSampledOpen) {
        const double Now = host::now_seconds();
        if (const auto Component = FindCharacterComponent()) {
            if (auto* Instance = LiveLinkInstanceOf(*Component)) {
                Instance->subject_name = LiveLinkSubject;
            } else if (Now - LastReapplyTime > ReapplySeconds) {
                LastReapplyTime = Now;
                ApplyLiveLinkInstance(Component, false);
            }
            if (UpdateView(*Component)) ++Serial;
        }
        const auto LinkedSection = GetSection();
        const auto Scene = LinkedSection ? LinkedSection->movie_scene() : nullptr;
        const bool bHasTargets =
            std::any_of(TargetActors.begin(), TargetActors.end(), [](const auto& Actor) { return !Actor.expired(); });
        if (Scene != nullptr && bHasTargets && !bTargetsDirty &&
            (Scene->signature() != TargetsSignature || IsWholeSection() != bTargetsWholeSection || TargetsMoved())) {
            bTargetsDirty = true;
            TargetsDirtySince = Now;
        }
        if (bTargetsDirty && !host::sequencer::sequencer().is_playing() && Now - TargetsDirtySince > TargetsSettleSeconds) {
            RecomputeTargets();
        }
    }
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

std::shared_ptr<SkeletalAnimationSection> FHalvernSequencerLink::GetSection() const {
    // A section taken out of its track, or whose track left the movie scene
    // with its binding, is gone as far as the link goes.
    auto Live = Section.lock();
    return Live && Live->movie_scene() ? Live : nullptr;
}

bool FHalvernSequencerLink::IsWholeSection() const {
    if (Kind != EHalvernLinkKind::Section) return false;
    const auto LinkedSection = GetSection();
    return LinkedSection != nullptr && LinkedSection->range().lower && LinkedSection->range().upper &&
           GetDefault<UHalvernBridgeSettings>()->bLinkWholeSection && LinkedSection->params().play_rate.is_fixed();
}

bool FHalvernSequencerLink::SamplePlayhead(double& OutTime, double& OutRate, bool& OutPlaying) const {
    const auto LinkedSection = bActive ? GetSection() : nullptr;
    const auto Scene = LinkedSection ? LinkedSection->movie_scene() : nullptr;
    if (Scene == nullptr || !IsFocused(*LinkedSection)) return false;
    const host::sequencer::Sequencer& Sequencer = host::sequencer::sequencer();
    OutPlaying = Sequencer.is_playing();

    FrameTime Position = Sequencer.local_position();
    const auto& Range = LinkedSection->range();
    bool bClamped = false;
    if (Range.lower && Position.as_decimal() < *Range.lower) {
        Position = {*Range.lower, 0.0};
        bClamped = true;
    }
    if (Range.upper && Position.frame >= *Range.upper - 1 && Position != FrameTime{*Range.upper - 1, 0.0}) {
        Position = {*Range.upper - 1, 0.0};
        bClamped = true;
    }
    const auto Resolution = Scene->tick_resolution();
    if (IsWholeSection()) {
        OutTime = host::sequencer::to_seconds(Position.as_decimal() - *Range.lower, Resolution);
        OutRate = bClamped ? 0.0 : Sequencer.playback_speed();
        return true;
    }
    OutTime = LinkedSection->map_time_to_animation(Position, Resolution);
    if (bClamped) {
        OutRate = 0.0;
        return true;
    }
    const double Step = RateStepSeconds * Resolution.as_decimal();
    const auto Shifted = [&](double Ticks) {
        return LinkedSection->map_time_to_animation(FrameTime::from_decimal(Position.as_decimal() + Ticks), Resolution);
    };
    double Derivative = (Shifted(Step) - OutTime) / RateStepSeconds;
    if (std::abs(Derivative) > LoopCrossingRate) Derivative = (OutTime - Shifted(-Step)) / RateStepSeconds;
    OutRate = Sequencer.playback_speed() * Derivative;
    return true;
}

std::shared_ptr<SkeletalMeshComponent> FHalvernSequencerLink::FindCharacterComponent() {
    if (auto Cached = ComponentCache.lock(); Cached && Cached->owner()) return Cached;
    ComponentCache.reset();
    const auto LinkedSection = GetSection();
    if (LinkedSection == nullptr || !IsFocused(*LinkedSection)) return nullptr;
    std::vector<std::shared_ptr<SkeletalMeshComponent>> Candidates;
    for (const auto& Bound : host::sequencer::sequencer().bound_objects(BindingId)) {
        if (Bound.component) {
            if (auto Mesh = std::dynamic_pointer_cast<SkeletalMeshComponent>(Bound.component)) {
                Candidates.push_back(std::move(Mesh));
            }
        } else {
            for (auto& Mesh : Bound.actor->skeletal_mesh_components()) Candidates.push_back(std::move(Mesh));
        }
    }
    if (Candidates.empty()) return nullptr;
    const auto Animation = LinkedSection->animation();
    const auto Skeleton = Animation ? Animation->skeleton : nullptr;
    auto Match = std::find_if(Candidates.begin(), Candidates.end(),
                              [&](const auto& Candidate) { return Skeleton && Candidate->skeleton() == Skeleton; });
    auto Found = Match != Candidates.end() ? *Match : Candidates.front();
    ComponentCache = Found;
    return Found;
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

void FHalvernSequencerLink::RecomputeTargets() {
    bTargetsDirty = false;
    TargetsJson = host::Json::array();
    ++TargetsVersion;
    ++Serial;
    const auto LinkedSection = Kind == EHalvernLinkKind::Section ? GetSection() : nullptr;
    if (const auto Scene = LinkedSection ? LinkedSection->movie_scene() : nullptr) TargetsSignature = Scene->signature();
    bTargetsWholeSection = IsWholeSection();
    // Sampling the targets over the section comes with the targets
    // themselves; until one can be chosen there is nothing to sample.
}

bool FHalvernSequencerLink::TargetsMoved() const {
    // Nothing is followed for movement until targets can be chosen.
    return false;
}

bool FHalvernSequencerLink::UpdateView(const SkeletalMeshComponent& /*Component*/) {
    // The view is built from the level viewport together with the view lock's camera.
    return false;
}

bool FHalvernSequencerLink::LinkSelectedSection(std::shared_ptr<host::assets::AnimSequence>& OutAnimation,
                                                host::Text& OutError) {
    host::sequencer::Sequencer& Sequencer = host::sequencer::sequencer();
    if (Sequencer.focused_sequence() == nullptr) {
        OutError = LOCTEXT("NoSequencer",
                           "Open a Level Sequence in Sequencer first, then select a character's Animation section.");
        return false;
    }
    std::shared_ptr<SkeletalAnimationSection> Selected;
    for (const auto& Candidate : Sequencer.selected_sections()) {
        if (Candidate->animation() != nullptr) {
            Selected = Candidate;
            break;
        }
    }
    if (Selected == nullptr) {
        OutError = LOCTEXT("NoSection",
                           "Select an Animation section in Sequencer (on a character's Animation track), then Link.");
        return false;
    }
    const auto Track = Selected->track();
    const auto Scene = Selected->movie_scene();
    const auto Binding = Track && Scene ? Scene->find_track_binding(*Track) : std::nullopt;
    if (!Binding) {
        OutError = LOCTEXT("NoBinding", "That section is not on a character's track.");
        return false;
    }

    Unlink();
    Kind = EHalvernLinkKind::Section;
    Asset.reset();
    Section = Selected;
    BindingId = *Binding;
    ComponentCache.reset();
    if (FindCharacterComponent() == nullptr) {
        Section.reset();
        OutError = LOCTEXT("NoMesh",
                           "No character is bound to that track right now: move the playhead into its range so "
                           "Sequencer spawns it, then Link again.");
        return false;
    }

    SavedAnimClass.clear();
    SavedAnimMode = AnimationMode::AnimationBlueprint;
    bSavedUpdateInEditor = false;
    std::shared_ptr<SkeletalMeshComponent> Component;
    {
        host::ScopedTransaction Transaction(host::transactions(), LOCTEXT("LinkTransaction", "Link to Halvern").to_string());
        if (TryModify(Selected)) Selected->set_active(false);
        Sequencer.force_update();
        ComponentCache.reset();
        Component = FindCharacterComponent();
        if (Component != nullptr) {
            const bool bWasLiveLink = Component->anim_instance_class() == host::livelink::kLiveLinkInstanceClass;
            const bool bWasCustom = Component->animation_mode() == AnimationMode::AnimationCustomMode;
            SavedAnimClass = bWasLiveLink ? std::string() : Component->anim_instance_class();
            SavedAnimMode = bWasCustom ? AnimationMode::AnimationBlueprint : Component->animation_mode();
            bSavedUpdateInEditor = bWasCustom ? false : Component->update_animation_in_editor;
            ApplyLiveLinkInstance(Component, true);
        }
    }

    const auto Animation = Selected->animation();
    bActive = true;
    AnimName = Animation->name();
    Character = Component ? Component->skeletal_mesh() : Animation->preview_mesh.lock();
    OutboxId.clear();
    Time = -1.0;
    ++Serial;
    OutAnimation = Animation;
    EnsureTicker();
    return true;
}

void FHalvernSequencerLink::ApplyLiveLinkInstance(const std::shared_ptr<SkeletalMeshComponent>& Component,
                                                  bool bMarkModified) {
    if (Component == nullptr) return;
    if (bMarkModified) host::world::record_modify(host::transactions(), Component);
    Component->set_animation_mode(AnimationMode::AnimationBlueprint, true);
    Component->set_anim_instance_class(host::livelink::kLiveLinkInstanceClass);
    Component->update_animation_in_editor = true;
    if (auto* Instance = LiveLinkInstanceOf(*Component)) Instance->subject_name = LiveLinkSubject;
}

void FHalvernSequencerLink::Unlink() {
    if (!bActive) return;
    if (Kind == EHalvernLinkKind::Asset) {
        bActive = false;
        Asset.reset();
        AnimName.clear();
        OutboxId.clear();
        ++Serial;
        FlushWaiting(true);
        return;
    }
    RestoreCharacter();
    if (const auto LinkedSection = GetSection(); LinkedSection && !LinkedSection->is_active() && TryModify(LinkedSection)) {
        LinkedSection->set_active(true);
    }
    bActive = false;
    Section.reset();
    ComponentCache.reset();
    AnimName.clear();
    OutboxId.clear();
    ++Serial;
    host::sequencer::sequencer().force_update();
    FlushWaiting(true);
}

void FHalvernSequencerLink::RestoreCharacter() {
    const auto Component = FindCharacterComponent();
    if (Component == nullptr) return;
    host::world::record_modify(host::transactions(), Component);
    Component->set_animation_mode(AnimationMode::AnimationBlueprint, true);
    Component->set_anim_instance_class(SavedAnimClass);
    if (SavedAnimMode != AnimationMode::AnimationBlueprint) Component->set_animation_mode(SavedAnimMode);
    Component->update_animation_in_editor = bSavedUpdateInEditor;
}

void FHalvernSequencerLink::SetOutboxId(std::string Id) {
    OutboxId = std::move(Id);
    ++Serial;
}

bool FHalvernSequencerLink::BakeIntoSection(host::Text& OutMessage) {
    const auto LinkedSection = bActive && Kind == EHalvernLinkKind::Section ? GetSection() : nullptr;
    const auto SectionAnimation = LinkedSection ? LinkedSection->animation() : nullptr;
    const auto Skeleton = SectionAnimation ? SectionAnimation->skeleton : nullptr;
    if (Skeleton == nullptr) {
        OutMessage = LOCTEXT("BakeNoLink", "Link a Sequencer section to Halvern first.");
        return false;
    }
    std::vector<host::Transform> Frames;
    std::int32_t FrameCount = 0;
    double Fps = 0.0;
    std::vector<std::string> BoneNames;
    const auto Source = FindLiveLinkSource();
    if (Source == nullptr || !Source->GetTake(Frames, FrameCount, Fps, BoneNames)) {
        OutMessage = LOCTEXT("BakeNoTake",
                             "Halvern has not sent its take yet: it does a moment after an edit settles while it "
                             "streams. Try again in a second.");
        return false;
    }
    // A take that shares no bone with the skeleton would bake an empty
    // animation over the section's own: refuse it before anything is made.
    const bool bAnyBone = std::any_of(BoneNames.begin(), BoneNames.end(), [&](const std::string& Name) {
        return !Name.empty() && Skeleton->find_bone(Name) >= 0;
    });
    if (!bAnyBone) {
        OutMessage = LOCTEXT("BakeNoBones", "Halvern's take has none of this skeleton's bones, so nothing was baked.");
        return false;
    }

    std::string Folder = LongPackagePath(SectionAnimation->package_name());
    if (!StartsWithGame(Folder)) Folder = GetDefault<UHalvernBridgeSettings>()->TargetFolder.Path;
    const auto Name = host::assets::asset_tools().create_unique_asset_name(
        host::assets::package_in_folder(Folder, AnimName + BakedSuffix), "");
    auto Baked = std::dynamic_pointer_cast<host::assets::AnimSequence>(host::assets::asset_tools().create_asset(
        std::make_shared<host::assets::AnimSequence>(Name.package_name, Name.asset_name)));
    if (Baked == nullptr) {
        OutMessage = host::format_text(
            LOCTEXT("BakeNoAsset", "Could not make {0}: check the Target Folder in the Halvern Bridge settings."),
            {Name.package_name});
        return false;
    }

    const bool bWholeSection = IsWholeSection();
    Baked->skeleton = Skeleton;
    Baked->preview_mesh = SectionAnimation->preview_mesh;
    const std::int32_t Bones = WriteTake(*Baked, Frames, FrameCount, Fps, BoneNames, true);
    host::assets::asset_registry().mark_package_dirty(*Baked);
    {
        host::ScopedTransaction Transaction(host::transactions(),
                                            LOCTEXT("BakeTransaction", "Bake Halvern into section").to_string());
        host::sequencer::record_modify(host::transactions(), LinkedSection);
        LinkedSection->set_animation(Baked);
        if (bWholeSection) {
            LinkedSection->set_play_rate(host::sequencer::PlayRate::fixed(1.0));
            LinkedSection->set_offsets(0, 0, 0);
        }
    }
    Unlink();
    OutMessage = host::format_text(
        LOCTEXT("Baked",
                "Baked into {0} ({1} bones, {2} frames at {3} fps). The section plays it now and is no longer linked; "
                "save to keep it."),
        {Name.asset_name, Bones, FrameCount, WholeFps(Fps)});
    return true;
}

std::int32_t FHalvernSequencerLink::WriteTake(host::assets::AnimSequence& Animation,
                                              const std::vector<host::Transform>& Frames, std::int32_t FrameCount,
                                              double Fps, const std::vector<std::string>& BoneNames, bool bNewAsset) {
    const auto Skeleton = Animation.skeleton;
    const std::size_t BoneCount = BoneNames.size();
    if (Skeleton == nullptr || FrameCount < 1 || Frames.size() < static_cast<std::size_t>(FrameCount) * BoneCount) {
        return 0;
    }
    host::assets::AnimDataController Controller(Animation);
    Controller.open_bracket(LOCTEXT("TakeBracket", "Halvern").to_string());
    if (bNewAsset) Controller.initialize_model();
    Controller.set_frame_rate({WholeFps(Fps), 1});
    Controller.set_number_of_frames(FrameCount - 1);
    std::int32_t Written = 0;
    const auto Keys = static_cast<std::size_t>(FrameCount);
    for (std::size_t Bone = 0; Bone < BoneCount; ++Bone) {
        const std::string& BoneName = BoneNames[Bone];
        if (BoneName.empty() || Skeleton->find_bone(BoneName) < 0) continue;
        std::vector<host::Vector3> Positions(Keys);
        std::vector<host::Quat> Rotations(Keys);
        std::vector<host::Vector3> Scales(Keys);
        for (std::size_t Frame = 0; Frame < Keys; ++Frame) {
            // Keys are single precision, as the data model stores them.
            const host::Transform& Pose = Frames[Frame * BoneCount + Bone];
            const auto Single = [](double Value) { return static_cast<double>(static_cast<float>(Value)); };
            Positions[Frame] = {Single(Pose.translation.x), Single(Pose.translation.y), Single(Pose.translation.z)};
            Rotations[Frame] = {Single(Pose.rotation.x), Single(Pose.rotation.y), Single(Pose.rotation.z),
                                Single(Pose.rotation.w)};
            Scales[Frame] = {Single(Pose.scale.x), Single(Pose.scale.y), Single(Pose.scale.z)};
        }
        if (bNewAsset || Animation.data.find_track(BoneName) == nullptr) Controller.add_bone_track(BoneName);
        if (Controller.set_bone_track_keys(BoneName, std::move(Positions), std::move(Rotations), std::move(Scales))) {
            ++Written;
        }
    }
    if (bNewAsset) Controller.notify_populated();
    Controller.close_bracket();
    host::assets::asset_registry().mark_package_dirty(Animation);
    return Written;
}

bool AddImportedAnimationToSequencer(const std::shared_ptr<host::assets::AnimSequence>& /*Animation*/,
                                     FHalvernSequencerPlacement& /*OutResult*/, host::Text& OutError) {
    // Placing an imported animation in the open sequence is not offered yet.
    OutError = {};
    return false;
}

#undef LOCTEXT_NAMESPACE
