#pragma once
// The bridge's Live Link source: publishes the web app's skeleton and poses as
// one subject, keeps the streaming statistics, and plays a baked take back on
// every editor frame against the web app's (or Sequencer's) clock.
#include "Host/Core/Math.h"
#include "Host/Core/Ticker.h"
#include "Host/LiveLink/LiveLinkClient.h"
#include "Host/LiveLink/LiveLinkInstance.h"
#include "Host/World/Components.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// One bone's pose as the web app sends it: ten little-endian 32-bit floats.
struct FHalvernPose {
    static constexpr std::size_t Bytes = 40;

    // Translation and scale widened unchanged; the rotation widened and
    // normalised (the identity when its squares sum below 1e-8).
    static host::Transform ToTransform(const std::uint8_t* Record);
    // Converts Body (a whole number of records) in one pass; Out is replaced.
    static void ToTransforms(std::span<const std::uint8_t> Body, std::vector<host::Transform>& Out);
    // Whether every float of Body is finite: a NaN or an infinity would reach
    // the characters and the animations written from a take, whose files
    // cannot hold it.
    static bool AllFinite(std::span<const std::uint8_t> Body);
};

// The subject the bridge publishes unless the web app names another, and the
// one that previewed characters and Take Recorder follow.
inline constexpr const char* HalvernSubjectName = "Halvern";

// The component's anim instance class is the Live Link instance or derives from it.
bool UsesLiveLinkInstanceClass(const host::world::SkeletalMeshComponent& Component);
// The component's anim instance when it is a Live Link instance; nullptr otherwise.
host::livelink::LiveLinkInstance* GetLiveLinkInstance(const host::world::SkeletalMeshComponent& Component);

class FHalvernLiveLinkSource : public host::livelink::LiveLinkSource,
                               public std::enable_shared_from_this<FHalvernLiveLinkSource> {
public:
    ~FHalvernLiveLinkSource() override;

    // Live Link's calls.
    void ReceiveClient(host::livelink::LiveLinkClient* InClient, host::Guid InSourceGuid) override;
    bool IsSourceStillValid() const override { return Client != nullptr; }
    bool RequestSourceShutdown() override;
    host::Text GetSourceType() const override;
    host::Text GetSourceMachineName() const override;
    host::Text GetSourceStatus() const override;

    // Replaces the skeleton, drops the take, and publishes the skeleton.
    void SetSkeleton(const std::string& InSubjectName, std::vector<std::string> Names,
                     std::vector<std::int32_t> Parents);
    // Publishes one pose (one transform per bone). False when it cannot.
    bool PushPose(std::vector<host::Transform> Transforms);
    // Keeps a take (FrameCount frames of BoneCount transforms) and plays it on
    // every editor frame from now on.
    void SetTake(std::vector<host::Transform> Transforms, std::int32_t FrameCount, double Fps, bool bInLoop);
    void ClearTake();
    void SetClock(double Time, bool bInPlaying, double InRate);
    void StopTakePlayback();
    bool GetTake(std::vector<host::Transform>& OutTransforms, std::int32_t& OutFrameCount, double& OutFps,
                 std::vector<std::string>& OutBoneNames) const;
    // Publishes the take's pose at take time T (seconds).
    void SampleTake(double T);

    bool IsStreaming() const;
    std::int32_t GetPosesPerSecond() const;
    double GetTakeAgeSeconds() const;
    std::int32_t GetBoneCount() const { return BoneCount; }
    std::int32_t GetTakeFrameCount() const { return TakeFrameCount; }
    double GetTakeFps() const { return TakeFps; }
    const std::string& GetSubjectName() const { return SubjectName; }
    const host::Guid& GetSourceGuid() const { return SourceGuid; }

private:
    bool TickTake(float DeltaTime);

    host::livelink::LiveLinkClient* Client = nullptr;
    host::Guid SourceGuid;
    std::string SubjectName = HalvernSubjectName;
    std::int32_t BoneCount = 0;
    std::vector<std::string> BoneNames;
    double LastPoseTime = 0.0;
    std::vector<host::Transform> TakeFrames;
    std::int32_t TakeFrameCount = 0;
    double TakeArrivedTime = 0.0;
    double TakeFps = 30.0;
    bool bLoop = true;
    double ClockTime = 0.0;
    double ClockSetAt = 0.0;
    double Rate = 1.0;
    bool bPlaying = false;
    host::TickerHandle TakeTicker;
    std::int32_t PosesThisWindow = 0;
    std::int32_t PosesPerSecond = 0;
    double WindowStart = 0.0;
};

// The engine's Live Link client is present in this editor.
bool IsLiveLinkAvailable();
// The module's source while it is still valid; never makes one. Null outside
// a module run.
std::shared_ptr<FHalvernLiveLinkSource> FindLiveLinkSource();
// The module's source, made and added to Live Link when needed; null when the
// editor has no Live Link, or outside a module run.
std::shared_ptr<FHalvernLiveLinkSource> GetOrCreateLiveLinkSource();
// Stops the take, removes the source from Live Link, and forgets it.
void ResetLiveLinkSource();
