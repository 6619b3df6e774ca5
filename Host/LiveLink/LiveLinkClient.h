#pragma once
// Live Link: sources publish subjects (a skeleton as static data, poses as
// frame data) to the client, which keeps each subject's latest frame for
// whatever follows it. The client is a modular feature: present only while
// the project enables the Live Link plug-in.
#include "Host/Core/Guid.h"
#include "Host/Core/Math.h"
#include "Host/Core/Modules.h"
#include "Host/Core/Text.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace host::livelink {

// The modular feature name under which the client registers.
inline constexpr const char* kClientFeatureName = "LiveLinkClient";

class LiveLinkClient;

struct SubjectKey {
    Guid source;
    std::string subject_name;
    friend bool operator==(const SubjectKey&, const SubjectKey&) = default;
};

enum class SubjectRole { Animation };

struct SkeletonStaticData {
    std::vector<std::string> bone_names;
    std::vector<std::int32_t> bone_parents;  // -1 for a root
    std::vector<std::string> property_names;
};

struct AnimationFrameData {
    std::vector<Transform> transforms;  // one per bone, in the static data's order
    double world_time = 0.0;            // host clock seconds when the frame was made
};

// What a Live Link source implements. The client calls these on the game thread.
class LiveLinkSource {
public:
    virtual ~LiveLinkSource() = default;
    // The client takes the source and gives it its id.
    virtual void ReceiveClient(LiveLinkClient* Client, Guid SourceGuid) = 0;
    virtual bool IsSourceStillValid() const = 0;
    // The client (or the user, in Live Link's window) removes the source.
    // True when the source may go at once.
    virtual bool RequestSourceShutdown() = 0;
    virtual Text GetSourceType() const = 0;
    virtual Text GetSourceMachineName() const = 0;
    virtual Text GetSourceStatus() const = 0;
};

struct SubjectState {
    SubjectKey key;
    SubjectRole role = SubjectRole::Animation;
    SkeletonStaticData static_data;
    std::optional<AnimationFrameData> latest_frame;
    std::uint64_t frames_received = 0;
    double frames_per_second = 0.0;  // over the last second of frames
};

class LiveLinkClient : public ModularFeature {
public:
    // Adds the source (the client keeps a reference) and calls its
    // ReceiveClient at once. Returns the source's new id.
    virtual Guid add_source(std::shared_ptr<LiveLinkSource> source) = 0;
    // Asks the source to shut down, drops it and its subjects.
    virtual void remove_source(const Guid& source) = 0;
    virtual std::vector<Guid> source_ids() const = 0;
    virtual std::shared_ptr<LiveLinkSource> find_source(const Guid& source) const = 0;

    // Replaces a subject's skeleton (its frames start over). Hands the data
    // over. Ignored for a source the client does not hold (never added, or
    // removed already).
    virtual void push_subject_static_data(const SubjectKey& key, SubjectRole role, SkeletonStaticData data) = 0;
    // Records a subject's newest frame; ignored for a subject without static
    // data, with a different bone count, or of a source the client does not hold.
    virtual void push_subject_frame_data(const SubjectKey& key, AnimationFrameData data) = 0;

    // A subject by name (across sources: the most recently updated one).
    virtual const SubjectState* find_subject(const std::string& subject_name) const = 0;
    virtual const SubjectState* find_subject(const SubjectKey& key) const = 0;
    virtual std::vector<const SubjectState*> subjects() const = 0;
};

// The first client among features, or nullptr when the project has no Live Link.
LiveLinkClient* find_client(const ModularFeatures& features);
// The same in the current editor's modular features.
LiveLinkClient* find_client();

}  // namespace host::livelink
