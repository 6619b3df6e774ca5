/*
 * Links one Sequencer skeletal animation section, or one project animation asset, to the web app
 * that edits it, and answers the app's long-poll clock requests with a JSON document of the link,
 * playhead, target tracks and camera view. A section link mutes the section and puts its bound
 * character on a Live Link anim instance, keeping the character's old setup so Unlink, undo and
 * saves can give it back. A ticker and a save hook, both started by EnsureTicker, sample the
 * playhead each tick, bump Serial on every visible change and answer held requests. Takes from the
 * Live Link source are written into a new asset baked onto the section, or into the connected
 * asset, with the other tracks refitted to the new length. A free function also places an imported
 * animation on a selected character's Animation track.
 */
#include "HalvernSequencerLink.h"

#include "HalvernBridgeEditor.h"
#include "HalvernBridgeLog.h"
#include "HalvernBridgeSettings.h"
#include "HalvernLiveLink.h"

#include "Host/Assets/AnimDataController.h"
#include "Host/Assets/AssetUndo.h"
#include "Host/Core/Clock.h"
#include "Host/Core/Strings.h"
#include "Host/Core/Transactions.h"
#include "Host/Editor/Editor.h"
#include "Host/LiveLink/LiveLinkInstance.h"
#include "Host/Sequencer/Sequencer.h"
#include "Host/Sequencer/SequencerUndo.h"
#include "Host/Ui/Notifications.h"
#include "Host/World/Actor.h"
#include "Host/World/World.h"
#include "Host/World/WorldUndo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#define LOCTEXT_NAMESPACE "HalvernSequencerLink"

namespace {

using host::sequencer::FrameTime;
using host::sequencer::SkeletalAnimationSection;
using host::world::AnimationMode;
using host::world::SkeletalMeshComponent;

// A clock request whose serial is still current is held this long for a change, then answered
// anyway.
constexpr double ClockHoldSeconds = 1.0;
// Playhead times closer than this count as unchanged, so tiny drift bumps no serial and wakes no
// held request.
constexpr double TimeTolerance = 1e-6;
// How long the toast shown when View lock is released stays on screen.
constexpr double ViewReleasedSeconds = 6.0;
// Minimum gap between attempts to put the Live Link instance back on a character that lost it, so
// a failing re-apply is not retried every tick.
constexpr double ReapplySeconds = 0.5;
// Dirty targets are recomputed only after they have stayed dirty this long, and never while
// Sequencer plays.
constexpr double TargetsSettleSeconds = 0.25;
// The step in sequence seconds of the finite difference that gives the animation's rate.
constexpr double RateStepSeconds = 0.01;
// A forward difference steeper than this, in animation seconds per second, is taken as the jump at
// a loop's end, and the backward difference is used instead.
constexpr double LoopCrossingRate = 20.0;
constexpr const char* BakedSuffix = "_Halvern";
// DeleteBackups finds the copies to delete by this suffix, compared without case.
constexpr const char* BackupSuffix = "_BeforeHalvern";
// Selected actors beyond this count are left out of the targets.
constexpr std::size_t MaxTargets = 8;
// At 30 display frames per second this caps a target track at 100 seconds.
constexpr std::size_t MaxTargetSamples = 3000;
constexpr double MoveTolerance = 0.01;
// Used when the viewport has no height, so the aspect never divides by zero.
constexpr double FallbackAspect = 1.778;

// The section's Level Sequence is the one focused in Sequencer.
bool IsFocused(const SkeletalAnimationSection& Section) {
    // A section with no movie scene is never focused; otherwise the movie scene pointers are
    // compared.
    const auto Scene = Section.movie_scene();
    return Scene != nullptr && host::sequencer::sequencer().movie_scene() == Scene;
}

// Sections of this editor are never locked against edits, so marking one
// modified (recorded for undo inside a transaction) always lets it change.
bool TryModify(const std::shared_ptr<SkeletalAnimationSection>& Section) {
    // The modify is recorded unconditionally; callers still test the result.
    host::sequencer::record_modify(host::transactions(), Section);
    return true;
}

// Gives a character the animation setup a link saved for it: animation
// blueprint mode first (re-initialising), then the class, mode and flag.
void PutBackSetup(SkeletalMeshComponent& Component, const std::string& AnimClass, AnimationMode AnimMode,
                  bool bUpdateInEditor) {
    Component.set_animation_mode(AnimationMode::AnimationBlueprint, true);
    Component.set_anim_instance_class(AnimClass);
    // Only a saved mode other than animation blueprint triggers a second switch, made after the
    // class is set so the class is in place either way.
    if (AnimMode != AnimationMode::AnimationBlueprint) Component.set_animation_mode(AnimMode);
    Component.update_animation_in_editor = bUpdateInEditor;
}

// The folder of a package: "/Game/A/B" is "/Game/A".
std::string LongPackagePath(const std::string& PackageName) {
    // A name with no slash gives the empty folder, which StartsWithGame then rejects.
    const auto Slash = PackageName.rfind('/');
    return Slash == std::string::npos ? std::string() : PackageName.substr(0, Slash);
}

bool StartsWithGame(const std::string& Folder) {
    // Checks only the first five characters, without case; unlike IsProjectPackage it needs no
    // slash after them.
    return Folder.size() >= 5 && host::equals_ignoring_case(Folder.substr(0, 5), "/Game");
}

// A package of the project's own content, under "/Game/" (not an engine's
// or a plug-in's mount, even one whose name begins with "Game").
bool IsProjectPackage(const std::string& PackageName) {
    // The size test needs at least one character after "/Game/", so the bare mount itself is not a
    // project package.
    return PackageName.size() > 6 && host::equals_ignoring_case(PackageName.substr(0, 6), "/Game/");
}

bool EndsWithIgnoringCase(const std::string& Text, const std::string& Suffix) {
    // A suffix longer than the text is false before any compare; the view keeps the tail from
    // being copied.
    return Text.size() >= Suffix.size() &&
           host::equals_ignoring_case(std::string_view(Text).substr(Text.size() - Suffix.size()), Suffix);
}

// A mesh to show the animation on: its preview mesh, else the first mesh of
// the project on its skeleton.
std::shared_ptr<host::assets::SkeletalMesh> PreviewMeshOf(const host::assets::AnimSequence& Animation) {
    // The preview mesh is weakly held; once it is gone the registry is searched instead.
    if (auto Mesh = Animation.preview_mesh.lock()) return Mesh;
    const auto& Registry = host::assets::asset_registry();
    // Meshes are tried in the registry's order and the first whose skeleton is the very same
    // object wins; nullptr when none fits.
    for (const auto& Data : Registry.get_assets_by_class(host::assets::SkeletalMesh::kClassPath)) {
        auto Mesh = Registry.find_as<host::assets::SkeletalMesh>(Data.object_path());
        if (Mesh && Mesh->skeleton == Animation.skeleton) return Mesh;
    }
    return nullptr;
}

// v rounded to Decimals decimals, halves up.
double RoundHalfUp(double Value, int Decimals) {
    // Example: 1.23456 at 4 decimals is floor(12345.6 + 0.5) / 10000 = 1.2346; -0.00004 becomes
    // floor(-0.4 + 0.5) = 0, so 0.
    const double Scale = std::pow(10.0, Decimals);
    return std::floor(Value * Scale + 0.5) / Scale;
}

// The web app's axes and units: metres, its second and third axes swapped
// (Y up), and rotations mirrored to match; 4 decimals.
std::array<double, 3> WebPosition(const host::Vector3& Centimetres) {
    // Example: (100, 200, 300) cm becomes (1, 3, 2) in metres.
    return {RoundHalfUp(Centimetres.x * 0.01, 4), RoundHalfUp(Centimetres.z * 0.01, 4),
            RoundHalfUp(Centimetres.y * 0.01, 4)};
}

std::array<double, 4> WebRotation(const host::Quat& Rotation) {
    // Swapping two axes flips handedness, so the vector part is negated and swapped while w is
    // kept.
    return {RoundHalfUp(-Rotation.x, 4), RoundHalfUp(-Rotation.z, 4), RoundHalfUp(-Rotation.y, 4),
            RoundHalfUp(Rotation.w, 4)};
}

std::array<double, 3> WebDirection(const host::Vector3& Direction) {
    // Directions are unit vectors in either space, so only the swap applies: no scaling and no
    // negation.
    return {RoundHalfUp(Direction.x, 4), RoundHalfUp(Direction.z, 4), RoundHalfUp(Direction.y, 4)};
}

// An actor's place in the world: its root component's; the identity once
// either is gone.
host::Transform WorldTransformOf(const std::shared_ptr<host::world::Actor>& Actor) {
    // A null actor or a missing root component gives the identity, so a deleted target still has a
    // transform to record.
    const auto Root = Actor ? Actor->root_component() : nullptr;
    return Root ? Root->world_transform : host::Transform{};
}

// Two transforms no further apart than the movement check notices; a
// rotation and its negation are the same rotation.
bool NearlyEqual(const host::Transform& A, const host::Transform& B) {
    // One absolute tolerance of 0.01 is applied to centimetres, scale factors and quaternion
    // components alike.
    auto Close = [](double X, double Y) { return std::abs(X - Y) <= MoveTolerance; };
    auto CloseVector = [&](const host::Vector3& X, const host::Vector3& Y) {
        return Close(X.x, Y.x) && Close(X.y, Y.y) && Close(X.z, Y.z);
    };
    auto CloseQuat = [&](const host::Quat& X, const host::Quat& Y, double Sign) {
        return Close(X.x, Sign * Y.x) && Close(X.y, Sign * Y.y) && Close(X.z, Sign * Y.z) && Close(X.w, Sign * Y.w);
    };
    // The second quaternion test with sign -1 accepts q against -q.
    return CloseVector(A.translation, B.translation) && CloseVector(A.scale, B.scale) &&
           (CloseQuat(A.rotation, B.rotation, 1.0) || CloseQuat(A.rotation, B.rotation, -1.0));
}

// The frames the targets are sampled at, with their times for the web app,
// and per frame the character's and each target's world transform.
struct FHalvernTargetSamples {
    // Whole ticks at the scene's tick resolution, one per sample.
    std::vector<FrameTime> Frames;
    // Seconds sent to the web app, parallel to Frames.
    std::vector<double> Times;
    // The character's world transform at each sample.
    std::vector<host::Transform> Character;
    // Indexed first by target, then by sample.
    std::vector<std::vector<host::Transform>> Targets;

    void Resize(std::size_t TargetCount) {
        // Sizes come from Times, so this must run after Times is final; it also zeroes any earlier
        // contents.
        Character.assign(Times.size(), {});
        Targets.assign(TargetCount, std::vector<host::Transform>(Times.size()));
    }
};

// One sample per display frame across the section (the playback range where
// the section is open), at most MaxTargetSamples. A sample's time is seconds
// since the section's start for the whole section, else the animation time,
// and then only up to where the animation loops.
FHalvernTargetSamples SampleFrames(const SkeletalAnimationSection& Section, const host::sequencer::MovieScene& Scene,
                                   bool bWholeSection) {
    FHalvernTargetSamples Samples;
    const auto& Range = Section.range();
    const auto& Playback = Scene.playback_range();
    // An open bound of the section falls back to the playback range's; when either bound is still
    // missing no samples are made.
    const auto Start = Range.lower ? Range.lower : Playback.lower;
    const auto End = Range.upper ? Range.upper : Playback.upper;
    if (!Start || !End) return Samples;
    const auto Resolution = Scene.tick_resolution();
    // Ticks per display frame, at least one tick: 24000 ticks per second at 30 fps gives 800.
    const double Step = std::max(Resolution.as_decimal() / Scene.display_rate().as_decimal(), 1.0);
    for (std::size_t Index = 0; Index < MaxTargetSamples; ++Index) {
        // Each sample is rounded to a whole tick, half up: at a step of 800.8 (29.97 fps), sample
        // 3 lands at floor(2402.4 + 0.5) = 2402 ticks past the start.
        const double Tick = std::floor(*Start + static_cast<double>(Index) * Step + 0.5);
        // The section's end is exclusive.
        if (Tick >= *End) break;
        const FrameTime Frame{static_cast<std::int32_t>(Tick), 0.0};
        const double SampleTime = bWholeSection ? host::sequencer::to_seconds(Tick - *Start, Resolution)
                                                : Section.map_time_to_animation(Frame, Resolution);
        // In loop mode the first time that falls below the previous one is the wrap, so sampling
        // stops after one pass of the animation.
        if (!bWholeSection && !Samples.Times.empty() && SampleTime < Samples.Times.back()) break;
        Samples.Frames.push_back(Frame);
        Samples.Times.push_back(SampleTime);
    }
    return Samples;
}

// Whole frames per second, half up, at least 1.
std::int32_t WholeFps(double Fps) { return std::max(static_cast<std::int32_t>(std::floor(Fps + 0.5)), 1); }

}  // namespace

FHalvernSequencerLink& FHalvernSequencerLink::Get() {
    return FHalvernBridgeState::Get("FHalvernSequencerLink::Get").SequencerLink;
}

// The ticker calls back into this object, so it never outlives it.
FHalvernSequencerLink::~FHalvernSequencerLink() {
    // Both the undo listener and the ticker capture this object, so both are removed before it
    // goes.
    if (UndoListener) host::transactions().remove_undo_listener(UndoListener);
    if (TickerHandle && host::core_ticker().contains(TickerHandle)) host::core_ticker().remove(TickerHandle);
    RemoveSaveHook();
}

void FHalvernSequencerLink::AnswerClock(std::uint32_t After, std::uint32_t InTargetsVersion, FReply Reply) {
    // The ticker is started before the request is held, since only Tick answers held requests.
    EnsureTicker();
    // A client already at the current serial waits for the next change or the deadline; any other
    // serial is answered at once.
    if (After == Serial) {
        Waiting.push_back({std::move(Reply), After, host::now_seconds() + ClockHoldSeconds, InTargetsVersion});
        return;
    }
    Reply(BuildDocument(InTargetsVersion));
}

host::Json FHalvernSequencerLink::BuildDocument(std::uint32_t ClientTargetsVersion) const {
    // Targets and view are only sent for a section link whose section is focused.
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
    // Target tracks can be large, so they are sent only to a client holding another version.
    if (bSectionOpen && ClientTargetsVersion != TargetsVersion) Document["targets"] = TargetsJson;
    if (bSectionOpen && ViewJson) Document["view"] = *ViewJson;
    return Document;
}

host::Json FHalvernSequencerLink::BuildLinkObject() const {
    host::Json Link{
        {"anim", AnimName}, {"id", OutboxId}, {"kind", Kind == EHalvernLinkKind::Asset ? "asset" : "section"}};
    if (const auto Mesh = Character.lock()) Link["character"] = Mesh->name();
    const auto LinkedSection = GetSection();
    const auto Scene = LinkedSection ? LinkedSection->movie_scene() : nullptr;
    // Without whole-section mode, or once the movie scene is gone, the app plays the animation as
    // a loop.
    if (!IsWholeSection() || Scene == nullptr) {
        Link["range"] = "loop";
        return Link;
    }
    const auto& Range = LinkedSection->range();
    const auto Resolution = Scene->tick_resolution();
    const auto Animation = LinkedSection->animation();
    const double PlayLength = Animation ? Animation->data.play_length() : 0.0;
    // Example for the phase below: a 2 s animation whose section starts at animation time 0.5 s
    // gives 0.25.
    const double StartAnimTime = LinkedSection->map_time_to_animation(FrameTime{*Range.lower, 0.0}, Resolution);
    Link["range"] = "section";
    // The section's length in ticks in seconds: 48000 ticks at 24000 per second is 2 s.
    Link["duration"] = host::sequencer::to_seconds(static_cast<double>(*Range.upper) - *Range.lower, Resolution);
    Link["speed"] = LinkedSection->params().play_rate.as_fixed_play_rate();
    Link["phase"] = PlayLength > 0.0 ? StartAnimTime / PlayLength : 0.0;
    return Link;
}

void FHalvernSequencerLink::FlushWaiting(bool bForce) {
    const double Now = host::now_seconds();
    std::vector<FHalvernClockWaiter> Answered;
    // Walking backwards lets erase by index leave every entry still to visit in place; answers go
    // out in reverse arrival order.
    for (std::size_t Index = Waiting.size(); Index-- > 0;) {
        const FHalvernClockWaiter& Waiter = Waiting[Index];
        // A waiter is kept only when not forced, its serial is still current and its deadline has
        // not passed.
        if (!bForce && Waiter.Serial == Serial && Now < Waiter.Deadline) continue;
        Answered.push_back(std::move(Waiting[Index]));
        Waiting.erase(Waiting.begin() + static_cast<std::ptrdiff_t>(Index));
    }
    // Waiters differ only in the targets version they hold, so each version's
    // document is built once however many wait.
    std::vector<std::pair<std::uint32_t, host::Json>> Documents;
    for (auto& Waiter : Answered) {
        auto Built = std::find_if(Documents.begin(), Documents.end(),
                                  [&](const auto& Entry) { return Entry.first == Waiter.TargetsVersion; });
        if (Built == Documents.end()) {
            Documents.emplace_back(Waiter.TargetsVersion, BuildDocument(Waiter.TargetsVersion));
            Built = Documents.end() - 1;
        }
        // Every waiter with the same targets version receives the same built document.
        Waiter.Reply(Built->second);
    }
}

// The muting and the live pose are the link's, not the user's: a save while
// a section is linked writes the section and its character as Unlink would
// leave them, and leaves the running link alone.
void FHalvernSequencerLink::AddSaveSubstitutions(host::assets::SaveSubstitutions& Out) {
    // An asset link substitutes nothing.
    if (!bActive || Kind != EHalvernLinkKind::Section) return;
    if (const auto LinkedSection = GetSection(); LinkedSection && !LinkedSection->is_active()) {
        // Only a section the link muted is written as active.
        Out.section_active[LinkedSection.get()] = true;
    }
    auto Component = ComponentCache.lock();
    if (Component == nullptr) Component = FindCharacterComponent();
    // The saved setup replaces the component's only while it actually has the Live Link instance
    // class.
    if (Component == nullptr || Component->anim_instance_class() != host::livelink::kLiveLinkInstanceClass) return;
    Out.component_setup[Component.get()] = {SavedAnimClass, static_cast<int>(SavedAnimMode), bSavedUpdateInEditor};
}

void FHalvernSequencerLink::RemoveSaveHook() {
    // The registry is only asked when an editor is present; the id is dropped either way.
    if (SaveHookId && host::has_editor()) host::assets::asset_registry().remove_save_hook(*SaveHookId);
    SaveHookId.reset();
}

void FHalvernSequencerLink::EnsureTicker() {
    // The save hook is added once and lives until RemoveSaveHook, alongside the ticker.
    if (!SaveHookId) {
        SaveHookId = host::assets::asset_registry().add_save_hook(
            [this](host::assets::SaveSubstitutions& Out) { AddSaveSubstitutions(Out); });
    }
    // A ticker still registered is reused, so repeated calls never tick twice per frame.
    if (TickerHandle && host::core_ticker().contains(TickerHandle)) return;
    TickerHandle = host::core_ticker().add([this](float DeltaTime) { return Tick(DeltaTime); });
}

// Runs every frame while registered: ends links whose section or asset is gone, samples the
// playhead, keeps the character on Live Link, tracks view and targets, then answers held requests.
bool FHalvernSequencerLink::Tick(float /*DeltaTime*/) {
    if (bActive && Kind == EHalvernLinkKind::Section) {
        const auto LinkedSection = GetSection();
        // A section that is active again was unmuted by something else, so the link ends, which
        // restores the character.
        if (LinkedSection == nullptr || LinkedSection->is_active()) Unlink();
    } else if (bActive && Kind == EHalvernLinkKind::Asset && Asset.expired()) {
        Unlink();
    }

    // Defaults are the current values, so a closed link leaves time and rate as they were and only
    // open and playing can change.
    double SampledTime = Time;
    double SampledRate = Rate;
    bool bSampledPlaying = false;
    const bool bSampledOpen = SamplePlayhead(SampledTime, SampledRate, bSampledPlaying);
    if (bSampledOpen) {
        const double Now = host::now_seconds();
        if (const auto Component = FindCharacterComponent()) {
            // While the instance is there its subject is set every tick; without it, re-applying
            // is throttled to one try per ReapplySeconds.
            if (auto* Instance = GetLiveLinkInstance(*Component)) {
                Instance->subject_name = HalvernSubjectName;
            } else if (Now - LastReapplyTime > ReapplySeconds) {
                LastReapplyTime = Now;
                ApplyLiveLinkInstance(Component, false);
            }
            // A changed camera view is a change for the app, so it bumps the serial.
            if (UpdateView(*Component)) ++Serial;
        }
        const auto LinkedSection = GetSection();
        const auto Scene = LinkedSection ? LinkedSection->movie_scene() : nullptr;
        const auto LiveTargets = static_cast<std::size_t>(std::count_if(
            TargetActors.begin(), TargetActors.end(), [](const auto& Actor) { return !Actor.expired(); }));
        // A deleted target leaves the document at the next rebuild, even the last one.
        const bool bTargetGone = LiveTargets < TargetsJson.size();
        // Dirtiness is noted once, when a target exists or one was removed and the scene's
        // signature, the whole-section mode or a target's place has changed; TargetsDirtySince
        // keeps the first time seen.
        if (Scene != nullptr && (LiveTargets > 0 || bTargetGone) && !bTargetsDirty &&
            (bTargetGone || Scene->signature() != TargetsSignature || IsWholeSection() != bTargetsWholeSection ||
             TargetsMoved())) {
            bTargetsDirty = true;
            TargetsDirtySince = Now;
        }
        // Recomputing waits for playback to stop and for changes to settle, so editing or playing
        // evaluates the sequence at most once per pause.
        if (bTargetsDirty && !host::sequencer::sequencer().is_playing() &&
            Now - TargetsDirtySince > TargetsSettleSeconds) {
            RecomputeTargets();
        }
    }
    // A change of rate alone does not bump the serial; rate is stored only with a change of time,
    // open or playing.
    const bool bUnchanged =
        bSampledOpen == bOpen && bSampledPlaying == bPlaying && std::abs(SampledTime - Time) <= TimeTolerance;
    if (!bUnchanged) {
        ++Serial;
        Rate = SampledRate;
        Time = SampledTime;
        bOpen = bSampledOpen;
        bPlaying = bSampledPlaying;
    }
    // Held requests are answered after the state update, so a change wakes them with the new
    // serial.
    FlushWaiting(false);
    // Returning true keeps the ticker registered until Shutdown or the destructor removes it.
    return true;
}

void FHalvernSequencerLink::Shutdown(bool bAnswerWaiting) {
    if (bAnswerWaiting) {
        FlushWaiting(true);
    } else {
        // Dropping the waiters destroys their replies unanswered.
        Waiting.clear();
    }
    if (TickerHandle && host::core_ticker().contains(TickerHandle)) host::core_ticker().remove(TickerHandle);
    TickerHandle = {};
    RemoveSaveHook();
}

std::shared_ptr<SkeletalAnimationSection> FHalvernSequencerLink::GetSection() const {
    // A section taken out of its track, or whose track left the movie scene
    // with its binding, is gone as far as the link goes.
    auto Live = Section.lock();
    return Live && Live->movie_scene() ? Live : nullptr;
}

std::string FHalvernSequencerLink::GetCharacterLabel() const {
    // Only the cached component is used, so the label is empty until FindCharacterComponent has
    // found one.
    const auto Component = ComponentCache.lock();
    const auto Actor = Component ? Component->owner() : nullptr;
    return Actor ? Actor->label() : std::string();
}

bool FHalvernSequencerLink::IsWholeSection() const {
    if (Kind != EHalvernLinkKind::Section) return false;
    const auto LinkedSection = GetSection();
    // Whole-section mode needs both bounds, the setting turned on and a fixed play rate; anything
    // else links as a loop.
    return LinkedSection != nullptr && LinkedSection->range().lower && LinkedSection->range().upper &&
           GetDefault<UHalvernBridgeSettings>()->bLinkWholeSection && LinkedSection->params().play_rate.is_fixed();
}

bool FHalvernSequencerLink::SamplePlayhead(double& OutTime, double& OutRate, bool& OutPlaying) const {
    const auto LinkedSection = bActive ? GetSection() : nullptr;
    const auto Scene = LinkedSection ? LinkedSection->movie_scene() : nullptr;
    // A section in a sequence other than the focused one counts as closed.
    if (Scene == nullptr || !IsFocused(*LinkedSection)) return false;
    const host::sequencer::Sequencer& Sequencer = host::sequencer::sequencer();
    OutPlaying = Sequencer.is_playing();

    FrameTime Position = Sequencer.local_position();
    const auto& Range = LinkedSection->range();
    bool bClamped = false;
    // Before the section the playhead is held at its first tick.
    if (Range.lower && Position.as_decimal() < *Range.lower) {
        Position = {*Range.lower, 0.0};
        bClamped = true;
    }
    // At or past the last whole frame the playhead is held at upper - 1; exactly that frame is not
    // counted as clamped. For a range [0, 48000), 47999.5 becomes 47999 with rate 0.
    if (Range.upper && Position.frame >= *Range.upper - 1 && Position != FrameTime{*Range.upper - 1, 0.0}) {
        Position = {*Range.upper - 1, 0.0};
        bClamped = true;
    }
    const auto Resolution = Scene->tick_resolution();
    if (IsWholeSection()) {
        // Seconds since the section's start, whatever animation time the section maps that to.
        OutTime = host::sequencer::to_seconds(Position.as_decimal() - *Range.lower, Resolution);
        // A clamped playhead reports rate 0, so the app holds still at the section's edge.
        OutRate = bClamped ? 0.0 : Sequencer.playback_speed();
        return true;
    }
    OutTime = LinkedSection->map_time_to_animation(Position, Resolution);
    if (bClamped) {
        OutRate = 0.0;
        return true;
    }
    // The step in ticks: 0.01 s at 24000 ticks per second is 240 ticks.
    const double Step = RateStepSeconds * Resolution.as_decimal();
    const auto Shifted = [&](double Ticks) {
        return LinkedSection->map_time_to_animation(FrameTime::from_decimal(Position.as_decimal() + Ticks), Resolution);
    };
    // Animation seconds per sequence second; a section playing at rate 2 gives 2.
    double Derivative = (Shifted(Step) - OutTime) / RateStepSeconds;
    // A forward step across the loop's end jumps back by about the animation's length over 0.01 s,
    // far above the limit, so the backward step is used.
    if (std::abs(Derivative) > LoopCrossingRate) Derivative = (OutTime - Shifted(-Step)) / RateStepSeconds;
    // Scaled by Sequencer's playback speed, so the app plays at the speed the user sees.
    OutRate = Sequencer.playback_speed() * Derivative;
    return true;
}

std::shared_ptr<SkeletalMeshComponent> FHalvernSequencerLink::FindCharacterComponent() {
    // The cache is trusted while its component still has an owner; otherwise it is cleared and the
    // search runs again.
    if (auto Cached = ComponentCache.lock(); Cached && Cached->owner()) return Cached;
    ComponentCache.reset();
    const auto LinkedSection = GetSection();
    // Bound objects are only looked up while the section's sequence is focused.
    if (LinkedSection == nullptr || !IsFocused(*LinkedSection)) return nullptr;
    std::vector<std::shared_ptr<SkeletalMeshComponent>> Candidates;
    // A component binding gives that component when it is a skeletal mesh; an actor binding gives
    // all its skeletal mesh components.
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
    // The first candidate on the animation's skeleton wins, else the first candidate of all; the
    // choice is cached.
    auto Found = Match != Candidates.end() ? *Match : Candidates.front();
    ComponentCache = Found;
    return Found;
}

void FHalvernSequencerLink::SetViewLock(bool bOn, bool bNotify) {
    if (bViewLock == bOn) return;
    bViewLock = bOn;
    // Clearing the last key makes the next UpdateView report a change, so the app learns of the
    // lock at once.
    LastViewKey.clear();
    ++Serial;
    // The toast appears only when the lock is turned off and the caller asks for it.
    if (bOn || !bNotify) return;
    host::ui::NotificationInfo Info;
    Info.text = LOCTEXT("ViewReleased",
                        "Halvern's camera was moved there, so it no longer follows this viewport. Turn View lock back "
                        "on in the Halvern panel (Sequencer tab) or in Halvern.");
    Info.expire_duration = ViewReleasedSeconds;
    host::ui::notifications().add_notification(std::move(Info));
}

bool FHalvernSequencerLink::UseSelectedAsTargets(host::Text& OutMessage) {
    if (!bActive || Kind != EHalvernLinkKind::Section) {
        OutMessage =
            LOCTEXT("TargetsNoLink", "Link a Sequencer section first: targets are found in its character's frame.");
        return false;
    }
    const auto Cached = ComponentCache.lock();
    // The linked character's own actor is never its own target.
    const auto Owner = Cached ? Cached->owner() : nullptr;
    // The selection replaces the targets, up to MaxTargets.
    TargetActors.clear();
    for (const auto& Actor : host::world::world().selected_actors()) {
        if (TargetActors.size() >= MaxTargets) break;
        if (Actor != Owner) TargetActors.push_back(Actor);
    }
    // Recomputing at once bumps the targets version, so the next document carries the new tracks.
    RecomputeTargets();
    const std::vector<std::string> Labels = GetTargetLabels();
    // Labels come only from live actors, so a selection of only the character, or none, yields
    // this message.
    if (Labels.empty()) {
        OutMessage = LOCTEXT("TargetsNone",
                             "Select actors in the level (a prop, a ledge, another character), then Use selected as "
                             "targets.");
        return false;
    }
    std::string Joined;
    // Labels joined with ", ".
    for (const auto& Label : Labels) Joined += (Joined.empty() ? "" : ", ") + Label;
    OutMessage = host::format_text(LOCTEXT("TargetsSet",
                                           "Targets for Halvern: {0}. In Halvern, pick one as a layer's Unreal target; "
                                           "where they move in Sequencer, Halvern follows."),
                                   {Joined});
    return true;
}

void FHalvernSequencerLink::ClearTargets() {
    // Recomputing with no targets sends an empty array under a new version, so the app drops the
    // old ones.
    TargetActors.clear();
    RecomputeTargets();
}

std::vector<std::string> FHalvernSequencerLink::GetTargetLabels() const {
    std::vector<std::string> Labels;
    for (const auto& Target : TargetActors) {
        if (const auto Actor = Target.lock()) Labels.push_back(Actor->label());
    }
    return Labels;
}

void FHalvernSequencerLink::RecomputeTargets() {
    // Reset before any early return, so an empty list still goes out under a new version.
    bTargetsDirty = false;
    MovementSnapshotTime = -1.0;
    TargetsJson = host::Json::array();
    ++TargetsVersion;
    ++Serial;
    const auto LinkedSection = Kind == EHalvernLinkKind::Section ? GetSection() : nullptr;
    const auto Scene = LinkedSection ? LinkedSection->movie_scene() : nullptr;
    // The signature and the mode are recorded here so Tick can tell when the sequence changes
    // under the targets.
    if (Scene != nullptr) TargetsSignature = Scene->signature();
    bTargetsWholeSection = IsWholeSection();

    std::vector<std::shared_ptr<host::world::Actor>> Live;
    for (const auto& Target : TargetActors) {
        if (auto Actor = Target.lock()) Live.push_back(std::move(Actor));
    }
    // With no live target nothing is sampled and the array stays empty.
    const auto Component = Scene != nullptr && !Live.empty() ? FindCharacterComponent() : nullptr;
    if (Component == nullptr) return;

    FHalvernTargetSamples Samples = SampleFrames(*LinkedSection, *Scene, bTargetsWholeSection);
    // Called once per evaluated sample with that sample's index, after Sequencer has posed the
    // world.
    auto Record = [&](std::size_t Index) {
        Samples.Character[Index] = Component->world_transform;
        for (std::size_t Target = 0; Target < Live.size(); ++Target) {
            Samples.Targets[Target][Index] = WorldTransformOf(Live[Target]);
        }
    };
    auto& Sequencer = host::sequencer::sequencer();
    // Full sampling needs a current sequence, the section focused and at least two samples; each
    // frame is mapped to root time, keeping the frame when mapping fails, since the focused
    // sequence may be a subsequence.
    if (Sequencer.current_sequence() != nullptr && IsFocused(*LinkedSection) && Samples.Times.size() >= 2) {
        Samples.Resize(Live.size());
        std::vector<FrameTime> RootTimes;
        for (const FrameTime& Frame : Samples.Frames)
            RootTimes.push_back(Sequencer.focused_to_root(Frame).value_or(Frame));
        Sequencer.evaluate_synchronously(RootTimes, Record);
    } else {
        // Otherwise a single sample at the current playhead: the time is the stored one, at least
        // 0, replaced by the sampled one when the link is open.
        double Now = std::max(0.0, Time);
        double IgnoredRate = 0.0;
        bool bIgnoredPlaying = false;
        SamplePlayhead(Now, IgnoredRate, bIgnoredPlaying);
        Samples.Frames = {Sequencer.local_position()};
        Samples.Times = {Now};
        Samples.Resize(Live.size());
        Record(0);
    }
    // Each track is flat, eight numbers per sample: time, three position values, four rotation
    // values. Two samples make sixteen numbers, all relative to the character.
    for (std::size_t Target = 0; Target < Live.size(); ++Target) {
        host::Json Track = host::Json::array();
        for (std::size_t Index = 0; Index < Samples.Times.size(); ++Index) {
            const host::Transform Relative =
                host::relative_to(Samples.Targets[Target][Index], Samples.Character[Index]);
            Track.push_back(Samples.Times[Index]);
            for (double Value : WebPosition(Relative.translation)) Track.push_back(Value);
            for (double Value : WebRotation(Relative.rotation)) Track.push_back(Value);
        }
        TargetsJson.push_back({{"name", Live[Target]->label()}, {"track", std::move(Track)}});
    }
}

std::vector<host::Transform> FHalvernSequencerLink::SnapshotTransforms(const SkeletalMeshComponent& Component) const {
    // The character comes first, then one entry per target with the identity for a deleted one, so
    // the size follows TargetActors.
    std::vector<host::Transform> Transforms{Component.world_transform};
    for (const auto& Target : TargetActors) Transforms.push_back(WorldTransformOf(Target.lock()));
    return Transforms;
}

bool FHalvernSequencerLink::TargetsMoved() {
    const auto Component = FindCharacterComponent();
    double PlayheadTime = Time;
    double IgnoredRate = 0.0;
    bool bIsPlaying = false;
    // While closed or playing the snapshot time is reset, so the next still moment only stores a
    // snapshot.
    if (Component == nullptr || !SamplePlayhead(PlayheadTime, IgnoredRate, bIsPlaying) || bIsPlaying) {
        MovementSnapshotTime = -1.0;
        return false;
    }
    std::vector<host::Transform> Now = SnapshotTransforms(*Component);
    // Only snapshots taken at the same playhead time are compared, so scrubbing is never mistaken
    // for a move.
    const bool bSameLook =
        std::abs(PlayheadTime - MovementSnapshotTime) < TimeTolerance && Now.size() == MovementSnapshot.size();
    const bool bMoved = bSameLook && !std::equal(Now.begin(), Now.end(), MovementSnapshot.begin(), NearlyEqual);
    MovementSnapshot = std::move(Now);
    MovementSnapshotTime = PlayheadTime;
    return bMoved;
}

bool FHalvernSequencerLink::UpdateView(const SkeletalMeshComponent& Component) {
    // The view is rebuilt every tick and stays absent without View lock or a perspective viewport.
    ViewJson.reset();
    const host::world::LevelViewport& Viewport = host::world::world().level_viewport;
    if (bViewLock && Viewport.perspective) {
        // The camera is expressed relative to the character, as the targets are.
        const host::Transform Relative = host::relative_to(Viewport.view_transform(), Component.world_transform);
        double FieldOfView = Viewport.field_of_view;
        // A camera component being viewed through supplies its own field of view.
        if (const auto Camera = std::dynamic_pointer_cast<host::world::CameraComponent>(Viewport.view_component())) {
            FieldOfView = Camera->field_of_view;
        }
        // Example: 1920 by 1080 gives 1.7777… rounded to 1.778.
        const double Aspect = Viewport.height < 1
                                  ? FallbackAspect
                                  : RoundHalfUp(static_cast<double>(Viewport.width) / Viewport.height, 3);
        // Forward is the view's local X and up its local Z, both turned into web axes.
        ViewJson =
            std::make_shared<host::Json>(host::Json{{"p", WebPosition(Relative.translation)},
                                                    {"f", WebDirection(host::rotate(Relative.rotation, {1, 0, 0}))},
                                                    {"u", WebDirection(host::rotate(Relative.rotation, {0, 0, 1}))},
                                                    {"hfov", RoundHalfUp(FieldOfView, 2)},
                                                    {"aspect", Aspect}});
    }
    // The key is the condensed JSON of the view, with {} for none, so turning the lock off also
    // counts as one change.
    const std::string Key = host::write_json_condensed(host::Json{{"v", ViewJson ? *ViewJson : host::Json::object()}});
    if (Key == LastViewKey) return false;
    LastViewKey = Key;
    return true;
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
    // The first selected section that has an animation is linked; the rest are ignored.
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
    // A section whose track has no object binding cannot be linked to a character.
    const auto Binding = Track && Scene ? Scene->find_track_binding(*Track) : std::nullopt;
    if (!Binding) {
        OutError = LOCTEXT("NoBinding", "That section is not on a character's track.");
        return false;
    }

    // Any earlier link is ended first, which restores its character before these fields are
    // overwritten.
    Unlink();
    Kind = EHalvernLinkKind::Section;
    Asset.reset();
    Section = Selected;
    BindingId = *Binding;
    ComponentCache.reset();
    // The character must be bound before anything is muted; on failure Section is cleared so
    // nothing stays linked.
    if (FindCharacterComponent() == nullptr) {
        Section.reset();
        OutError = LOCTEXT("NoMesh",
                           "No character is bound to that track right now: move the playhead into its range so "
                           "Sequencer spawns it, then Link again.");
        return false;
    }

    // The saved setup is reset, so a link whose character vanishes during muting saves blueprint
    // mode and no class.
    SavedAnimClass.clear();
    SavedAnimMode = AnimationMode::AnimationBlueprint;
    bSavedUpdateInEditor = false;
    std::shared_ptr<SkeletalMeshComponent> Component;
    {
        host::ScopedTransaction Transaction(host::transactions(),
                                            LOCTEXT("LinkTransaction", "Link to Halvern").to_string());
        // Muting and the character's new setup share one transaction, so one undo reverses the
        // link.
        if (TryModify(Selected)) Selected->set_active(false);
        Sequencer.force_update();
        // The component is searched again after the forced update, since muting the section can
        // change what is bound.
        ComponentCache.reset();
        Component = FindCharacterComponent();
        if (Component != nullptr) {
            const bool bWasLiveLink = UsesLiveLinkInstanceClass(*Component);
            const bool bWasCustom = Component->animation_mode() == AnimationMode::AnimationCustomMode;
            // A character already on Live Link keeps no class, so Unlink does not put it back on
            // Live Link.
            SavedAnimClass = bWasLiveLink ? std::string() : Component->anim_instance_class();
            // Custom mode is saved as blueprint mode.
            SavedAnimMode = bWasCustom ? AnimationMode::AnimationBlueprint : Component->animation_mode();
            // A character on Live Link (a preview) plays its section once the
            // link ends, as stopping the preview would leave it: updating
            // itself in the editor would pose it from an empty anim instance.
            bSavedUpdateInEditor = bWasCustom || bWasLiveLink ? false : Component->update_animation_in_editor;
            ApplyLiveLinkInstance(Component, true);
        }
    }
    // Recorded after the transaction, so undo can later unmute this section and restore this
    // character.
    RememberLinked(Selected, Component);

    const auto Animation = Selected->animation();
    bActive = true;
    AnimName = Animation->name();
    // The character's mesh, else the animation's preview mesh, names the character in the link
    // object.
    Character = Component ? Component->skeletal_mesh() : Animation->preview_mesh.lock();
    OutboxId.clear();
    // The -1 time differs from any sampled time, so the first open tick bumps the serial.
    Time = -1.0;
    ++Serial;
    OutAnimation = Animation;
    EnsureTicker();
    return true;
}

void FHalvernSequencerLink::ApplyLiveLinkInstance(const std::shared_ptr<SkeletalMeshComponent>& Component,
                                                  bool bMarkModified) {
    if (Component == nullptr) return;
    // Only the link's own first application is recorded for undo; Tick's re-applications are not.
    if (bMarkModified) host::world::record_modify(host::transactions(), Component);
    // Re-initialising first so the new class takes a fresh instance.
    Component->set_animation_mode(AnimationMode::AnimationBlueprint, true);
    Component->set_anim_instance_class(host::livelink::kLiveLinkInstanceClass);
    Component->update_animation_in_editor = true;
    // The instance may not exist yet; Tick sets the subject once it does.
    if (auto* Instance = GetLiveLinkInstance(*Component)) Instance->subject_name = HalvernSubjectName;
}

void FHalvernSequencerLink::Unlink() {
    if (!bActive) return;
    // An asset link has no character or section to restore.
    if (Kind == EHalvernLinkKind::Asset) {
        Asset.reset();
        EndLink();
        FlushWaiting(true);
        return;
    }
    // The character is restored before the section is unmuted, so the section takes over a
    // character in its old setup.
    RestoreCharacter();
    if (const auto LinkedSection = GetSection();
        LinkedSection && !LinkedSection->is_active() && TryModify(LinkedSection)) {
        LinkedSection->set_active(true);
    }
    EndLink();
    // Forcing an update makes Sequencer pose the character from the unmuted section at once.
    host::sequencer::sequencer().force_update();
    FlushWaiting(true);
}

void FHalvernSequencerLink::EndLink() {
    // Kind, saved setup and targets stay; only the live link ends, and the serial bump tells
    // waiting clients.
    bActive = false;
    Section.reset();
    ComponentCache.reset();
    AnimName.clear();
    OutboxId.clear();
    ++Serial;
}

void FHalvernSequencerLink::RestoreCharacter() {
    const auto Component = FindCharacterComponent();
    if (Component == nullptr) return;
    // Recorded for undo, in whatever transaction the caller has open.
    host::world::record_modify(host::transactions(), Component);
    PutBackSetup(*Component, SavedAnimClass, SavedAnimMode, bSavedUpdateInEditor);
    // Ends any preview the module runs on this component.
    if (auto* Module = FHalvernBridgeEditorModule::Get()) Module->EndPreview(*Component);
}

void FHalvernSequencerLink::RememberLinked(const std::shared_ptr<SkeletalAnimationSection>& Muted,
                                           const std::shared_ptr<SkeletalMeshComponent>& Component) {
    // Each section and character ever linked is kept once, with expired entries pruned, so an undo
    // can put back any of them.
    std::erase_if(MutedSections, [&](const auto& Known) { return Known.expired() || Known.lock() == Muted; });
    MutedSections.push_back(Muted);
    std::erase_if(LinkedCharacters, [&](const FHalvernCharacterSetup& Known) {
        return Known.Component.expired() || Known.Component.lock() == Component;
    });
    if (Component != nullptr) {
        LinkedCharacters.push_back({Component, SavedAnimClass, SavedAnimMode, bSavedUpdateInEditor});
    }
    // One undo listener serves every link and lasts until the destructor.
    if (!UndoListener) UndoListener = host::transactions().add_undo_listener([this] { SettleAfterUndo(); });
}

void FHalvernSequencerLink::SettleAfterUndo() {
    const bool bSectionLink = bActive && Kind == EHalvernLinkKind::Section;
    bool bChanged = false;
    if (bSectionLink) {
        // Only the undo of its Link unmutes the linked section: that undo
        // already put the section and the character back as they were.
        if (const auto Linked = GetSection(); Linked == nullptr || Linked->is_active()) {
            EndLink();
            bChanged = true;
        }
    }
    const auto HeldSection = bActive && Kind == EHalvernLinkKind::Section ? GetSection() : nullptr;
    // The section still linked and its character are left as they are.
    const auto HeldComponent = HeldSection ? FindCharacterComponent() : nullptr;
    std::erase_if(MutedSections, [](const auto& Known) { return Known.expired(); });
    for (const auto& Known : MutedSections) {
        const auto Muted = Known.lock();
        // Any other remembered section found muted after an undo is unmuted.
        if (Muted == HeldSection || Muted->is_active()) continue;
        Muted->set_active(true);
        bChanged = true;
    }
    std::erase_if(LinkedCharacters, [](const FHalvernCharacterSetup& Known) { return Known.Component.expired(); });
    const FHalvernBridgeEditorModule* Module = FHalvernBridgeEditorModule::Get();
    for (const FHalvernCharacterSetup& Setup : LinkedCharacters) {
        const auto Component = Setup.Component.lock();
        // Characters held by the link, off Live Link or in a module preview are left alone; the
        // rest get their saved setup back.
        if (Component == HeldComponent || !UsesLiveLinkInstanceClass(*Component)) continue;
        if (Module != nullptr && Module->IsPreviewing(*Component)) continue;
        PutBackSetup(*Component, Setup.AnimClass, Setup.AnimMode, Setup.bUpdateInEditor);
        bChanged = true;
    }
    // The update and the answers are only paid for when something changed.
    if (!bChanged) return;
    host::sequencer::sequencer().force_update();
    FlushWaiting(true);
}

void FHalvernSequencerLink::SetOutboxId(std::string Id) {
    OutboxId = std::move(Id);
    // A new outbox id changes the link object, so clients are woken.
    ++Serial;
}

bool FHalvernSequencerLink::BakeIntoSection(host::Text& OutMessage) {
    const auto LinkedSection = bActive && Kind == EHalvernLinkKind::Section ? GetSection() : nullptr;
    const auto SectionAnimation = LinkedSection ? LinkedSection->animation() : nullptr;
    const auto Skeleton = SectionAnimation ? SectionAnimation->skeleton : nullptr;
    // Without a section link, animation or skeleton there is nothing to bake onto.
    if (Skeleton == nullptr) {
        OutMessage = LOCTEXT("BakeNoLink", "Link a Sequencer section to Halvern first.");
        return false;
    }
    std::vector<host::Transform> Frames;
    std::int32_t FrameCount = 0;
    double Fps = 0.0;
    std::vector<std::string> BoneNames;
    const auto Source = FindLiveLinkSource();
    // The take comes from the Live Link source; failing that nothing is made.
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
    // The folder beside the section's animation is used unless it does not start with /Game, then
    // the settings' target folder.
    if (!StartsWithGame(Folder)) Folder = GetDefault<UHalvernBridgeSettings>()->TargetFolder.Path;
    const auto Name = host::assets::asset_tools().create_unique_asset_name(
        host::assets::package_in_folder(Folder, AnimName + BakedSuffix), "");
    // Read before the transaction, since Unlink inside it ends the link.
    const bool bWholeSection = IsWholeSection();
    std::int32_t Bones = 0;
    {
        // One step: undo removes the baked asset and gives the section its
        // animation back, and the link, ended here, stays ended.
        host::ScopedTransaction Transaction(host::transactions(),
                                            LOCTEXT("BakeTransaction", "Bake Halvern into section").to_string());
        auto& Registry = host::assets::asset_registry();
        auto Baked = std::dynamic_pointer_cast<host::assets::AnimSequence>(host::assets::asset_tools().create_asset(
            std::make_shared<host::assets::AnimSequence>(Name.package_name, Name.asset_name)));
        if (Baked == nullptr) {
            OutMessage = host::format_text(
                LOCTEXT("BakeNoAsset", "Could not make {0}: check the Target Folder in the Halvern Bridge settings."),
                {Name.package_name});
            // Returning here leaves the scope, so the transaction object is destroyed with nothing
            // created.
            return false;
        }
        // Recorded as created, so undo removes the new asset.
        host::assets::record_created(host::transactions(), Registry, Baked);
        Baked->skeleton = Skeleton;
        Baked->preview_mesh = SectionAnimation->preview_mesh;
        // A new asset: the take's tracks only, with no old tracks to refit.
        Bones = WriteTake(*Baked, Frames, FrameCount, Fps, BoneNames, true);
        Registry.mark_package_dirty(*Baked);

        host::sequencer::record_modify(host::transactions(), LinkedSection);
        LinkedSection->set_animation(Baked);
        // In whole-section mode the take runs in section seconds from zero, so the section plays
        // it at rate 1 with no offsets; a loop link keeps both.
        if (bWholeSection) {
            LinkedSection->set_play_rate(host::sequencer::PlayRate::fixed(1.0));
            LinkedSection->set_offsets(0, 0, 0);
        }
        Unlink();
    }
    OutMessage = host::format_text(
        LOCTEXT("Baked",
                "Baked into {0} ({1} bones, {2} frames at {3} fps). The section plays it now and is no longer linked; "
                "save to keep it."),
        {Name.asset_name, Bones, FrameCount, WholeFps(Fps)});
    return true;
}

bool FHalvernSequencerLink::ConnectAnimation(const std::shared_ptr<host::assets::AnimSequence>& Animation,
                                             host::Text& OutError) {
    if (Animation == nullptr || Animation->skeleton == nullptr) {
        OutError = LOCTEXT("AssetNone", "Pick an Animation Sequence on a Skeleton.");
        return false;
    }
    // Only project content is edited in place.
    if (!IsProjectPackage(Animation->package_name())) {
        OutError = LOCTEXT("AssetNotProject",
                           "That animation is not the project's own (an engine or plugin asset): duplicate it into the "
                           "project first.");
        return false;
    }
    Unlink();
    const std::string Folder = LongPackagePath(Animation->package_name());
    const std::string CopyName = Animation->name() + BackupSuffix;
    // The object path of the copy beside the animation, named with BackupSuffix.
    BackupPath = host::assets::package_in_folder(Folder, CopyName) + "." + CopyName;
    auto& Registry = host::assets::asset_registry();
    // An existing copy is reused, so it keeps the animation as it was at the first connect; only a
    // failed new copy stops the connect.
    if (Registry.find(BackupPath) == nullptr &&
        host::assets::asset_tools().duplicate_asset(*Animation, Folder, CopyName) == nullptr) {
        OutError = LOCTEXT("AssetNoCopy", "Could not make a copy of the animation as it is, so it was not connected.");
        return false;
    }
    Kind = EHalvernLinkKind::Asset;
    Asset = Animation;
    Section.reset();
    ComponentCache.reset();
    bActive = true;
    AnimName = Animation->name();
    // The animation's preview mesh, else the first project mesh on its skeleton.
    Character = PreviewMeshOf(*Animation);
    OutboxId.clear();
    Time = -1.0;
    ++Serial;
    EnsureTicker();
    return true;
}

void FHalvernSequencerLink::WriteTakeIntoConnected(const FHalvernLiveLinkSource& Source) {
    // Does nothing unless an asset link is active and its asset still exists.
    const auto Animation = bActive && Kind == EHalvernLinkKind::Asset ? Asset.lock() : nullptr;
    if (Animation == nullptr) return;
    std::vector<host::Transform> Frames;
    std::int32_t FrameCount = 0;
    double Fps = 0.0;
    std::vector<std::string> BoneNames;
    // Without a take the asset is left untouched.
    if (!Source.GetTake(Frames, FrameCount, Fps, BoneNames)) return;
    const std::int32_t Bones = WriteTake(*Animation, Frames, FrameCount, Fps, BoneNames, false);
    host::logf(LogHalvernBridge, host::Verbosity::Log, "Halvern's edit is in %s (%d bones, %d frames at %.0f fps).",
               Animation->name().c_str(), Bones, FrameCount, Animation->data.frame_rate.as_decimal());
}

bool FHalvernSequencerLink::PutBackOriginal(host::Text& OutMessage) {
    // Asset is cleared when an asset link ends, so there is only something to put back while the
    // asset is connected.
    const auto Animation = Asset.lock();
    const auto Copy =
        Animation ? host::assets::asset_registry().find_as<host::assets::AnimSequence>(BackupPath) : nullptr;
    if (Copy == nullptr) {
        OutMessage = LOCTEXT("NoOriginal", "There is no copy of the animation as it was to put back.");
        return false;
    }
    // The controller bracket rebuilds the model from the copy's rate, length and tracks in one
    // edit.
    host::assets::AnimDataController Controller(*Animation);
    Controller.open_bracket(LOCTEXT("PutBackBracket", "Put back before Halvern").to_string());
    Controller.initialize_model();
    Controller.set_frame_rate(Copy->data.frame_rate);
    Controller.set_number_of_frames(Copy->data.number_of_frames);
    for (const auto& Track : Copy->data.bone_tracks) {
        Controller.add_bone_track(Track.bone_name);
        Controller.set_bone_track_keys(Track.bone_name, Track.positions, Track.rotations, Track.scales);
    }
    Controller.notify_populated();
    Controller.close_bracket();
    host::assets::asset_registry().mark_package_dirty(*Animation);
    OutMessage = host::format_text(LOCTEXT("PutBack", "{0} is as it was before Halvern again (from {1})."),
                                   {Animation->name(), Copy->name()});
    return true;
}

std::int32_t FHalvernSequencerLink::DeleteBackups(host::Text& OutMessage) {
    const auto& Registry = host::assets::asset_registry();
    // The copy of the animation connected now is never deleted.
    const std::string Keep = bActive && Kind == EHalvernLinkKind::Asset ? BackupPath : std::string();
    bool bKeptConnectedCopy = false;
    std::vector<std::string> Doomed;
    for (const auto& Data :
         Registry.get_assets_by_class(host::assets::AnimSequence::kClassPath, "/Game", /*recursive=*/true)) {
        if (!EndsWithIgnoringCase(Data.asset_name, BackupSuffix)) continue;
        const std::string Path = Data.object_path();
        if (!Keep.empty() && host::equals_ignoring_case(Path, Keep)) {
            bKeptConnectedCopy = true;
            continue;
        }
        // Only paths that the registry's find resolves are passed on to delete.
        if (Registry.find(Path) != nullptr) Doomed.push_back(Path);
    }
    if (Doomed.empty()) {
        OutMessage =
            bKeptConnectedCopy
                ? LOCTEXT("BackupsOnlyKept", "Only the connected animation's copy was found; it stays while connected.")
                : LOCTEXT("BackupsNone", "No _BeforeHalvern copies in the project.");
        return 0;
    }
    // The count deleted can be lower than asked.
    const std::int32_t Deleted = host::assets::asset_tools().delete_assets(Doomed);
    if (Deleted == 0) {
        OutMessage = LOCTEXT("BackupsKept", "Nothing deleted.");
        return 0;
    }
    const host::Text Kept =
        bKeptConnectedCopy ? LOCTEXT("BackupsKeptOne", " The connected animation's copy stays.") : host::Text();
    OutMessage = host::format_text(
        LOCTEXT("BackupsDeleted", "Deleted {0} _BeforeHalvern {0}|plural(one=copy,other=copies).{1}"), {Deleted, Kept});
    return Deleted;
}

namespace {

// Keys are single precision, as the data model stores them.
double Single(double Value) { return static_cast<double>(static_cast<float>(Value)); }

// The keys of one bone, filled one frame at a time.
struct FTrackKeys {
    std::vector<host::Vector3> Positions;
    std::vector<host::Quat> Rotations;
    std::vector<host::Vector3> Scales;

    explicit FTrackKeys(std::size_t Keys) : Positions(Keys), Rotations(Keys), Scales(Keys) {}

    // Every component of the pose is rounded to single precision at its frame.
    void Set(std::size_t Frame, const host::Transform& Pose) {
        Positions[Frame] = {Single(Pose.translation.x), Single(Pose.translation.y), Single(Pose.translation.z)};
        Rotations[Frame] = {Single(Pose.rotation.x), Single(Pose.rotation.y), Single(Pose.rotation.z),
                            Single(Pose.rotation.w)};
        Scales[Frame] = {Single(Pose.scale.x), Single(Pose.scale.y), Single(Pose.scale.z)};
    }
};

// A track the take does not carry, fitted to the new frames: each new frame
// takes the pose the old track had at the same time, so the bone moves as it
// did for as long as the old animation ran and holds its last key after.
// A track without keys stands still in the bone's reference pose.
FTrackKeys KeepInTime(const host::assets::BoneTrack& Old, const host::assets::AnimationDataModel& Before,
                      const host::assets::Skeleton& Skeleton, std::size_t Keys, double Fps) {
    FTrackKeys Result(Keys);
    // A track missing any of its three key arrays stands still instead of being sampled.
    const bool bHasKeys = !Old.positions.empty() && !Old.rotations.empty() && !Old.scales.empty();
    const int Bone = Skeleton.find_bone(Old.bone_name);
    const host::Transform Still =
        Bone >= 0 ? Skeleton.bones[static_cast<std::size_t>(Bone)].reference_pose : host::Transform{};
    for (std::size_t Frame = 0; Frame < Keys; ++Frame) {
        // Example: at 30 fps new frame 45 samples the old track at 1.5 s, in the old frame rate
        // and length.
        const double Seconds = static_cast<double>(Frame) / Fps;
        Result.Set(Frame, bHasKeys
                              ? host::assets::sample_track(Old, Before.frame_rate, Before.number_of_frames, Seconds)
                              : Still);
    }
    return Result;
}

}  // namespace

std::int32_t FHalvernSequencerLink::WriteTake(host::assets::AnimSequence& Animation,
                                              const std::vector<host::Transform>& Frames, std::int32_t FrameCount,
                                              double Fps, const std::vector<std::string>& BoneNames, bool bNewAsset) {
    const auto Skeleton = Animation.skeleton;
    const std::size_t BoneCount = BoneNames.size();
    // Frames is frame-major, bone Bone of frame F at F * BoneCount + Bone, so it must hold
    // FrameCount * BoneCount entries; otherwise nothing is written and 0 is returned.
    if (Skeleton == nullptr || FrameCount < 1 || Frames.size() < static_cast<std::size_t>(FrameCount) * BoneCount) {
        return 0;
    }
    // The tracks as they were, for the bones the take leaves out.
    const host::assets::AnimationDataModel Before = bNewAsset ? host::assets::AnimationDataModel{} : Animation.data;
    host::assets::AnimDataController Controller(Animation);
    Controller.open_bracket(LOCTEXT("TakeBracket", "Halvern").to_string());
    if (bNewAsset) Controller.initialize_model();
    // The rate is whole frames, e.g. 29.97 fps stored as 30.
    const host::assets::FrameRate Rate{WholeFps(Fps), 1};
    Controller.set_frame_rate(Rate);
    // The frame count set is one less than the number of keys: 60 keys make 59.
    Controller.set_number_of_frames(FrameCount - 1);
    std::int32_t Written = 0;
    std::vector<std::string> Carried;
    const auto Keys = static_cast<std::size_t>(FrameCount);
    for (std::size_t Bone = 0; Bone < BoneCount; ++Bone) {
        const std::string& BoneName = BoneNames[Bone];
        // Bones the skeleton lacks, or unnamed, are skipped and not counted.
        if (BoneName.empty() || Skeleton->find_bone(BoneName) < 0) continue;
        FTrackKeys Track(Keys);
        for (std::size_t Frame = 0; Frame < Keys; ++Frame) Track.Set(Frame, Frames[Frame * BoneCount + Bone]);
        // A track is added only when the animation has none for that bone.
        if (bNewAsset || Animation.data.find_track(BoneName) == nullptr) Controller.add_bone_track(BoneName);
        // Only keys the controller accepts count as written and mark the bone as carried.
        if (Controller.set_bone_track_keys(BoneName, std::move(Track.Positions), std::move(Track.Rotations),
                                           std::move(Track.Scales))) {
            ++Written;
            Carried.push_back(BoneName);
        }
    }
    // Every track holds one key per frame of the new length, whichever bones the take carried.
    for (const auto& Old : Before.bone_tracks) {
        if (std::find(Carried.begin(), Carried.end(), Old.bone_name) != Carried.end()) continue;
        // Refitted at the stored whole rate, so old tracks get as many keys as the take's.
        FTrackKeys Track = KeepInTime(Old, Before, *Skeleton, Keys, Rate.as_decimal());
        Controller.set_bone_track_keys(Old.bone_name, std::move(Track.Positions), std::move(Track.Rotations),
                                       std::move(Track.Scales));
    }
    // Only a freshly initialised model is announced as populated.
    if (bNewAsset) Controller.notify_populated();
    Controller.close_bracket();
    host::assets::asset_registry().mark_package_dirty(Animation);
    return Written;
}

namespace {

using host::Guid;
using host::sequencer::MovieScene;
using host::sequencer::SkeletalAnimationTrack;

void AddOnce(std::vector<Guid>& Bindings, const Guid& Binding) {
    // Keeps the first occurrence, so order follows the first time a binding was met.
    if (std::find(Bindings.begin(), Bindings.end(), Binding) == Bindings.end()) Bindings.push_back(Binding);
}

// The bindings the user points at: those selected in Sequencer, those of the
// selected tracks and of the tracks of the selected sections, then those
// bound to actors selected in the level (or to their components).
std::vector<Guid> CandidateBindings(const host::sequencer::Sequencer& Sequencer, const MovieScene& Scene) {
    std::vector<Guid> Result;
    for (const Guid& Binding : Sequencer.selected_bindings()) AddOnce(Result, Binding);
    std::vector<std::shared_ptr<host::sequencer::MovieSceneTrack>> Tracks = Sequencer.selected_tracks();
    // The tracks of selected sections join the selected tracks; null tracks are skipped below.
    for (const auto& Section : Sequencer.selected_sections()) Tracks.push_back(Section->track());
    for (const auto& Track : Tracks) {
        if (Track == nullptr) continue;
        if (const auto Binding = Scene.find_track_binding(*Track)) AddOnce(Result, *Binding);
    }
    const auto& World = host::world::world();
    // Only possessables are matched against the level selection.
    for (const auto& Possessable : Scene.possessables()) {
        for (const auto& Bound : Sequencer.bound_objects(Possessable.guid)) {
            if (Bound.actor != nullptr && World.is_selected(*Bound.actor)) AddOnce(Result, Possessable.guid);
        }
    }
    return Result;
}

// The candidate and the bindings of its components.
std::vector<Guid> GroupOf(const MovieScene& Scene, const Guid& Candidate) {
    // The candidate first, then possessables whose parent it is.
    std::vector<Guid> Group{Candidate};
    for (const auto& Possessable : Scene.possessables()) {
        if (Possessable.parent == Candidate) AddOnce(Group, Possessable.guid);
    }
    return Group;
}

// The one Skeletal Mesh Component a bound object stands for: a bound
// component itself; for an actor its root when that is one, else its only one.
std::shared_ptr<host::world::SkeletalMeshComponent> SkeletalComponentOf(const host::sequencer::BoundObject& Bound) {
    using host::world::SkeletalMeshComponent;
    // A bound component that is not a skeletal mesh gives null.
    if (Bound.component != nullptr) return std::dynamic_pointer_cast<SkeletalMeshComponent>(Bound.component);
    if (Bound.actor == nullptr) return nullptr;
    if (auto Root = std::dynamic_pointer_cast<SkeletalMeshComponent>(Bound.actor->root_component())) return Root;
    auto Components = Bound.actor->skeletal_mesh_components();
    // An actor with several skeletal mesh components and a different root is ambiguous, so null.
    return Components.size() == 1 ? Components.front() : nullptr;
}

std::shared_ptr<host::world::SkeletalMeshComponent> FittingComponent(const host::sequencer::Sequencer& Sequencer,
                                                                     const Guid& Binding,
                                                                     const host::assets::Skeleton& Skeleton) {
    for (const auto& Bound : Sequencer.bound_objects(Binding)) {
        auto Component = SkeletalComponentOf(Bound);
        // The skeleton must be the same object.
        if (Component != nullptr && Component->skeleton().get() == &Skeleton) return Component;
    }
    return nullptr;
}

std::shared_ptr<SkeletalAnimationTrack> FindAnimationTrack(const MovieScene& Scene, const Guid& Binding) {
    const host::sequencer::ObjectBinding* Found = Scene.find_binding(Binding);
    if (Found == nullptr) return nullptr;
    for (const auto& Track : Found->tracks) {
        // The first Animation track on the binding wins.
        if (auto Animation = std::dynamic_pointer_cast<SkeletalAnimationTrack>(Track)) return Animation;
    }
    return nullptr;
}

struct FHalvernPick {
    Guid Binding;
    std::shared_ptr<host::world::SkeletalMeshComponent> Component;
};

// The first fitting binding, unless a later one already has an Animation
// track: the first of those wins.
std::optional<FHalvernPick> PickBinding(const host::sequencer::Sequencer& Sequencer, const MovieScene& Scene,
                                        const std::vector<Guid>& Candidates, const host::assets::Skeleton& Skeleton) {
    std::optional<FHalvernPick> Chosen;
    for (const Guid& Candidate : Candidates) {
        for (const Guid& Binding : GroupOf(Scene, Candidate)) {
            auto Component = FittingComponent(Sequencer, Binding, Skeleton);
            if (Component == nullptr) continue;
            const bool bHasTrack = FindAnimationTrack(Scene, Binding) != nullptr;
            // The first fit is kept until a fit with an Animation track is found, which ends the
            // search.
            if (!Chosen || bHasTrack) Chosen = FHalvernPick{Binding, std::move(Component)};
            if (bHasTrack) return Chosen;
        }
    }
    return Chosen;
}

// A frame rounded to the nearest whole one, halves up.
std::int32_t RoundFrame(const host::sequencer::FrameTime& Time) {
    // Example: 1.5 becomes 2; -1.5 becomes floor(-1.0) = -1.
    return static_cast<std::int32_t>(std::floor(Time.as_decimal() + 0.5));
}

}  // namespace

bool AddImportedAnimationToSequencer(const std::shared_ptr<host::assets::AnimSequence>& Animation,
                                     FHalvernSequencerPlacement& OutResult, host::Text& OutError) {
    // Cleared first, so a bare false with no message means no scene or no animation.
    OutError = {};
    auto& Sequencer = host::sequencer::sequencer();
    const auto Scene = Sequencer.movie_scene();
    if (Scene == nullptr || Animation == nullptr) return false;
    const auto Skeleton = Animation->skeleton;

    const std::vector<Guid> Candidates = CandidateBindings(Sequencer, *Scene);
    if (Candidates.empty()) {
        OutError = LOCTEXT("AddNoPick", "Select a character in Sequencer to add the animation there.");
        return false;
    }
    // An animation without a skeleton fits no character and gets the same message.
    const auto Pick = Skeleton ? PickBinding(Sequencer, *Scene, Candidates, *Skeleton) : std::nullopt;
    if (!Pick) {
        OutError = LOCTEXT("AddNoFit", "No selected character is on this animation's Skeleton.");
        return false;
    }

    using host::sequencer::convert_time;
    // The playhead snapped to a display frame and back to ticks: at 24000 ticks per second and 30
    // fps, 1234 ticks is frame 1.5425, rounded to 2, so the section starts at 1600 ticks.
    const std::int32_t Frame =
        RoundFrame(convert_time(Sequencer.local_position(), Scene->tick_resolution(), Scene->display_rate()));
    const std::int32_t Start = RoundFrame(convert_time({Frame, 0.0}, Scene->display_rate(), Scene->tick_resolution()));
    // The length in ticks, rounded to nearest: 2.5 s at 24000 ticks per second is 60000.
    const auto Length =
        static_cast<std::int32_t>(std::llround(Animation->data.play_length() * Scene->tick_resolution().as_decimal()));

    std::shared_ptr<host::sequencer::SkeletalAnimationSection> Added;
    {
        auto& Transactions = host::transactions();
        host::ScopedTransaction Transaction(
            Transactions, LOCTEXT("AddToSequencer", "Add Halvern animation to Sequencer").to_string());
        auto Track = FindAnimationTrack(*Scene, Pick->Binding);
        OutResult.bNewTrack = Track == nullptr;
        if (OutResult.bNewTrack) {
            Track = Scene->add_track<SkeletalAnimationTrack>(Pick->Binding);
            // Returning inside the scope ends the transaction with nothing added.
            if (Track == nullptr) return false;
            host::sequencer::record_created(Transactions, Track);
        }
        // Existing sections move down a row, recorded for undo, so the new one takes row 0.
        for (const auto& Section : Track->sections()) {
            host::sequencer::record_modify(Transactions, Section);
            Section->set_row_index(Section->row_index() + 1);
        }
        Added = Track->add_section();
        Added->set_animation(Animation);
        // Never shorter than one tick, even for an animation of zero length.
        Added->set_range({Start, Start + std::max(Length, 1)});
        Added->set_row_index(0);
        host::sequencer::record_created(Transactions, Added);
    }
    Sequencer.refresh();
    Sequencer.empty_selection();
    // The new section is left as the only selection, ready for Link.
    Sequencer.select_sections({Added});

    const auto Owner = Pick->Component->owner();
    // The actor's label, else the binding's display name when the component has no owner.
    OutResult.CharacterName = Owner ? Owner->label() : Scene->object_display_name(Pick->Binding);
    OutResult.Frame = Frame;
    return true;
}

#undef LOCTEXT_NAMESPACE
