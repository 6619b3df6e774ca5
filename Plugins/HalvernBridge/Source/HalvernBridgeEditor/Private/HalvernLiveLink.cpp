/*
 * Turns the web app's pose records into transforms and runs the bridge's Live Link source, which
 * publishes a skeleton and then poses under one subject. SetSkeleton must come first: it needs the
 * client from ReceiveClient and sets BoneCount, and PushPose and SetTake refuse while BoneCount is
 * zero. SetTake registers a ticker whose TickTake picks a time from the Sequencer playhead or from
 * the clock given to SetClock. SampleTake then blends two stored frames and publishes the result
 * through PushPose. The free functions find, create or reset the single source kept in
 * FHalvernBridgeState.
 */
#include "HalvernLiveLink.h"

#include "HalvernBridgeEditor.h"
#include "HalvernBridgeSettings.h"
#include "HalvernSequencerLink.h"

#include "Host/Core/Clock.h"
#include "Host/Core/Modules.h"
#include "Host/LiveLink/LiveLinkInstance.h"
#include "Host/World/World.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#define LOCTEXT_NAMESPACE "HalvernLiveLink"

namespace {

// A pose pushed less than this many seconds ago counts as streaming, both for GetSourceStatus and
// for IsStreaming.
constexpr double StreamingSeconds = 1.0;
// This is the float 1e-8 widened to double, so the tolerance equals that float's value rather than
// the double literal 1e-8.
constexpr double RotationTolerance = static_cast<double>(1e-8f);

// Records are little-endian, as is every machine the editor runs on, so a
// record's ten floats are copied out as they stand.
static_assert(std::endian::native == std::endian::little);

// The Index-th float of a record.
double ReadFloat(const std::uint8_t* Record, std::size_t Index) {
    // memcpy reads from any byte offset, since a record need not be float-aligned; the float then
    // widens to double on return.
    float Value;
    std::memcpy(&Value, Record + Index * sizeof(float), sizeof Value);
    return Value;
}

// Alpha 0 gives A and 1 gives B; with Alpha 0.25, a coordinate going from 0 to 8 gives 2.
host::Vector3 Lerp(const host::Vector3& A, const host::Vector3& B, double Alpha) { return A + (B - A) * Alpha; }

host::livelink::LiveLinkClient* FirstClient() { return host::livelink::find_client(); }

}  // namespace

bool UsesLiveLinkInstanceClass(const host::world::SkeletalMeshComponent& Component) {
    return host::world::world().anim_instance_classes.is_child_of(Component.anim_instance_class(),
                                                                  host::livelink::kLiveLinkInstanceClass);
}

host::livelink::LiveLinkInstance* GetLiveLinkInstance(const host::world::SkeletalMeshComponent& Component) {
    // Gives nullptr when the anim instance is absent or of another class.
    return dynamic_cast<host::livelink::LiveLinkInstance*>(Component.anim_instance());
}

host::Transform FHalvernPose::ToTransform(const std::uint8_t* Record) {
    // Each float is read straight into its double: going through an array of
    // ten floats made the reads wait on the stores.
    host::Transform Result;
    // Floats 0 to 2 are the translation, 3 to 6 the quaternion in the order the Quat constructor
    // takes, and 7 to 9 the scale.
    Result.translation = {ReadFloat(Record, 0), ReadFloat(Record, 1), ReadFloat(Record, 2)};
    Result.rotation =
        host::Quat{ReadFloat(Record, 3), ReadFloat(Record, 4), ReadFloat(Record, 5), ReadFloat(Record, 6)}.normalized(
            RotationTolerance);
    Result.scale = {ReadFloat(Record, 7), ReadFloat(Record, 8), ReadFloat(Record, 9)};
    return Result;
}

void FHalvernPose::ToTransforms(std::span<const std::uint8_t> Body, std::vector<host::Transform>& Out) {
    // The count rounds down, so an 85-byte body yields two records and its last 5 bytes are
    // ignored.
    const std::size_t Count = Body.size() / Bytes;
    Out.clear();
    Out.reserve(Count);
    for (std::size_t Index = 0; Index < Count; ++Index) Out.push_back(ToTransform(Body.data() + Index * Bytes));
}

bool FHalvernPose::AllFinite(std::span<const std::uint8_t> Body) {
    // A float is finite unless its exponent bits are all set; comparing bits
    // keeps this one pass over the body with no conversions.
    constexpr std::uint32_t ExponentBits = 0x7f800000u;
    // Trailing bytes short of a whole float are not checked. Both infinities and every NaN have
    // all exponent bits set.
    const std::size_t Count = Body.size() / sizeof(std::uint32_t);
    for (std::size_t Index = 0; Index < Count; ++Index) {
        std::uint32_t Bits;
        std::memcpy(&Bits, Body.data() + Index * sizeof Bits, sizeof Bits);
        if ((Bits & ExponentBits) == ExponentBits) return false;
    }
    return true;
}

FHalvernLiveLinkSource::~FHalvernLiveLinkSource() = default;

void FHalvernLiveLinkSource::ReceiveClient(host::livelink::LiveLinkClient* InClient, host::Guid InSourceGuid) {
    // A non-null Client is exactly what IsSourceStillValid reports, and every publishing method
    // needs it.
    Client = InClient;
    SourceGuid = InSourceGuid;
}

bool FHalvernLiveLinkSource::RequestSourceShutdown() {
    // With Client null, nothing publishes any more; with BoneCount zero, the status reads
    // "Waiting", and SetSkeleton is needed again before poses or takes are accepted.
    Client = nullptr;
    BoneCount = 0;
    return true;
}

host::Text FHalvernLiveLinkSource::GetSourceType() const { return LOCTEXT("Type", "Halvern"); }

host::Text FHalvernLiveLinkSource::GetSourceMachineName() const {
    return host::Text(LOCTEXT_NAMESPACE, "Machine", std::string(UHalvernBridgeSettings::SiteHost) + " in this browser");
}

host::Text FHalvernLiveLinkSource::GetSourceStatus() const {
    if (BoneCount == 0) return LOCTEXT("Waiting", "Waiting for Halvern");
    if (host::now_seconds() - LastPoseTime < StreamingSeconds) return LOCTEXT("Live", "Streaming");
    return LOCTEXT("Paused", "Paused");
}

void FHalvernLiveLinkSource::SetSkeleton(const std::string& InSubjectName, std::vector<std::string> Names,
                                         std::vector<std::int32_t> Parents) {
    // On a null client or mismatched lengths the call does nothing and the previous skeleton
    // stays.
    if (Client == nullptr || Names.size() != Parents.size()) return;
    SubjectName = InSubjectName;
    BoneCount = static_cast<std::int32_t>(Names.size());
    // This copy must happen before Names is moved into Data below.
    BoneNames = Names;
    // The old take was sized for the old bone count, so it cannot survive a skeleton change.
    ClearTake();
    host::livelink::SkeletonStaticData Data;
    Data.bone_names = std::move(Names);
    Data.bone_parents = std::move(Parents);
    Client->push_subject_static_data({SourceGuid, SubjectName}, host::livelink::SubjectRole::Animation,
                                     std::move(Data));
}

bool FHalvernLiveLinkSource::PushPose(std::vector<host::Transform> Transforms) {
    if (Client == nullptr || BoneCount == 0 || Transforms.size() != static_cast<std::size_t>(BoneCount)) return false;
    const double Now = host::now_seconds();
    LastPoseTime = Now;
    // Updates the window that GetPosesPerSecond reads.
    host::count_in_rate_window(Now, WindowStart, PosesThisWindow, PosesPerSecond);
    host::livelink::AnimationFrameData Frame;
    Frame.transforms = std::move(Transforms);
    Frame.world_time = Now;
    Client->push_subject_frame_data({SourceGuid, SubjectName}, std::move(Frame));
    return true;
}

void FHalvernLiveLinkSource::SetTake(std::vector<host::Transform> Transforms, std::int32_t FrameCount, double Fps,
                                     bool bInLoop) {
    // A take needs at least two frames and exactly BoneCount times FrameCount transforms, for
    // example 6000 for 50 bones and 120 frames; otherwise the previous take stays.
    if (BoneCount == 0 || FrameCount < 2 ||
        Transforms.size() != static_cast<std::size_t>(BoneCount) * static_cast<std::size_t>(FrameCount)) {
        return;
    }
    TakeFrames = std::move(Transforms);
    TakeFrameCount = FrameCount;
    // An Fps below 1 becomes 1, which keeps the duration in SampleTake bounded.
    TakeFps = std::max(Fps, 1.0);
    bLoop = bInLoop;
    TakeArrivedTime = host::now_seconds();
    // Only one ticker is registered; a new take that arrives while it runs just replaces the data
    // it reads.
    if (TakeTicker && host::core_ticker().contains(TakeTicker)) return;
    // The ticker goes away by itself if the source does first.
    TakeTicker = host::core_ticker().add([Weak = weak_from_this()](float DeltaTime) {
        const auto Self = Weak.lock();
        return Self && Self->TickTake(DeltaTime);
    });
}

void FHalvernLiveLinkSource::ClearTake() {
    // Swapping with an empty vector frees the memory, which clear() would keep.
    std::vector<host::Transform>().swap(TakeFrames);
    TakeFrameCount = 0;
}

void FHalvernLiveLinkSource::SetClock(double Time, bool bInPlaying, double InRate) {
    ClockTime = Time;
    bPlaying = bInPlaying;
    Rate = InRate;
    ClockSetAt = host::now_seconds();
}

void FHalvernLiveLinkSource::StopTakePlayback() {
    if (TakeTicker && host::core_ticker().contains(TakeTicker)) host::core_ticker().remove(TakeTicker);
    // Clearing the handle makes the next SetTake register a fresh ticker.
    TakeTicker = {};
    ClearTake();
}

bool FHalvernLiveLinkSource::GetTake(std::vector<host::Transform>& OutTransforms, std::int32_t& OutFrameCount,
                                     double& OutFps, std::vector<std::string>& OutBoneNames) const {
    // Fails when there is no take or the bone names no longer match BoneCount; on success the
    // outputs receive copies.
    if (TakeFrameCount == 0 || BoneNames.size() != static_cast<std::size_t>(BoneCount)) return false;
    OutTransforms = TakeFrames;
    OutFrameCount = TakeFrameCount;
    OutFps = TakeFps;
    OutBoneNames = BoneNames;
    return true;
}

bool FHalvernLiveLinkSource::TickTake(float DeltaTime) {
    // Always returns true, so the ticker keeps running through gaps with no take or client; it
    // ends only through StopTakePlayback or once the source is gone.
    if (Client == nullptr || TakeFrameCount == 0 || BoneCount == 0) return true;
    double Time = 0.0;
    double PlayheadRate = 0.0;
    bool bPlayheadPlaying = false;
    // The Sequencer playhead wins when it answers and is advanced by this frame's DeltaTime times
    // its rate. Otherwise the clock is extrapolated: a time of 2.0 set 0.5 s ago at rate 2 gives
    // 3.0.
    if (FHalvernSequencerLink::Get().SamplePlayhead(Time, PlayheadRate, bPlayheadPlaying)) {
        if (bPlayheadPlaying) Time += DeltaTime * PlayheadRate;
    } else {
        Time = ClockTime;
        if (bPlaying) Time += (host::now_seconds() - ClockSetAt) * Rate;
    }
    SampleTake(Time);
    return true;
}

void FHalvernLiveLinkSource::SampleTake(double T) {
    if (TakeFrameCount == 0 || BoneCount == 0) return;
    // The frames are samples at both ends, so 31 frames at 30 fps last exactly 1.0 s.
    const double Duration = (TakeFrameCount - 1) / TakeFps;
    double U;
    // Looping wraps negative times too: T of -0.25 with a 1 s duration gives 0.75. Without
    // looping, T is held between 0 and the duration.
    if (bLoop && Duration > 0.0) {
        U = std::fmod(T, Duration);
        if (U < 0.0) U += Duration;
    } else {
        U = std::max(std::min(T, Duration), 0.0);
    }
    // A clock that is not a number (a garbled "t" or "rate") holds the first frame.
    if (!std::isfinite(U)) U = 0.0;
    // For example, U = 0.51 at 30 fps gives X = 15.3, so I0 = 15, I1 = 16 and Alpha is about 0.3.
    // At the end, I0 and I1 are both the last frame.
    const double X = U * TakeFps;
    const std::int32_t Last = TakeFrameCount - 1;
    const std::int32_t I0 = static_cast<std::int32_t>(std::clamp(std::floor(X), 0.0, static_cast<double>(Last)));
    const std::int32_t I1 = std::min(I0 + 1, Last);
    const float Alpha = static_cast<float>(std::clamp(X - I0, 0.0, 1.0));

    std::vector<host::Transform> Pose(static_cast<std::size_t>(BoneCount));
    // Frames are stored frame-major: bone b of frame f is at index f times BoneCount plus b.
    const host::Transform* FrameA = &TakeFrames[static_cast<std::size_t>(I0) * static_cast<std::size_t>(BoneCount)];
    const host::Transform* FrameB = &TakeFrames[static_cast<std::size_t>(I1) * static_cast<std::size_t>(BoneCount)];
    for (std::int32_t Bone = 0; Bone < BoneCount; ++Bone) {
        const host::Transform& A = FrameA[Bone];
        const host::Transform& B = FrameB[Bone];
        host::Transform& Out = Pose[static_cast<std::size_t>(Bone)];
        // The slerp result is normalised afterwards with the same tolerance that ToTransform uses.
        Out.rotation = host::slerp_not_normalized(A.rotation, B.rotation, Alpha).normalized(RotationTolerance);
        Out.translation = Lerp(A.translation, B.translation, Alpha);
        Out.scale = Lerp(A.scale, B.scale, Alpha);
    }
    // Going through PushPose updates LastPoseTime and the rate window exactly as a live pose does.
    PushPose(std::move(Pose));
}

bool FHalvernLiveLinkSource::IsStreaming() const {
    return BoneCount >= 1 && host::now_seconds() - LastPoseTime < StreamingSeconds;
}

std::int32_t FHalvernLiveLinkSource::GetPosesPerSecond() const {
    return host::read_rate_window(host::now_seconds(), WindowStart, PosesPerSecond);
}

double FHalvernLiveLinkSource::GetTakeAgeSeconds() const {
    return TakeFrameCount == 0 ? 0.0 : host::now_seconds() - TakeArrivedTime;
}

bool IsLiveLinkAvailable() { return host::modular_features().is_available(host::livelink::kClientFeatureName); }

std::shared_ptr<FHalvernLiveLinkSource> FindLiveLinkSource() {
    const FHalvernBridgeState* State = FHalvernBridgeState::Find();
    if (State == nullptr) return nullptr;
    const auto& Source = State->LiveLinkSource;
    // A source whose client has been dropped is reported as absent.
    return Source && Source->IsSourceStillValid() ? Source : nullptr;
}

std::shared_ptr<FHalvernLiveLinkSource> GetOrCreateLiveLinkSource() {
    // An existing but invalid source is replaced below, and the state's reference to it is
    // released.
    if (auto Existing = FindLiveLinkSource()) return Existing;
    FHalvernBridgeState* State = FHalvernBridgeState::Find();
    host::livelink::LiveLinkClient* Client = IsLiveLinkAvailable() ? FirstClient() : nullptr;
    if (State == nullptr || Client == nullptr) return nullptr;
    State->LiveLinkSource = std::make_shared<FHalvernLiveLinkSource>();
    Client->add_source(State->LiveLinkSource);
    return State->LiveLinkSource;
}

void ResetLiveLinkSource() {
    FHalvernBridgeState* State = FHalvernBridgeState::Find();
    if (State == nullptr || !State->LiveLinkSource) return;
    std::shared_ptr<FHalvernLiveLinkSource>& Source = State->LiveLinkSource;
    // The ticker is stopped and the take freed first. The source is removed from Live Link only
    // while it still has a client, and the state then forgets it.
    Source->StopTakePlayback();
    if (IsLiveLinkAvailable() && Source->IsSourceStillValid()) {
        if (auto* Client = FirstClient()) Client->remove_source(Source->GetSourceGuid());
    }
    Source.reset();
}

#undef LOCTEXT_NAMESPACE
