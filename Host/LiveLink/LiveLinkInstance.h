#pragma once
// The Live Link anim instance: poses its skeletal mesh component from a Live
// Link subject's latest frame, bone by bone by name.
#include "Host/Assets/Skeleton.h"
#include "Host/LiveLink/LiveLinkClient.h"
#include "Host/World/AnimInstance.h"

#include <string>
#include <vector>

namespace host::livelink {

// The anim instance class name the Live Link module offers.
inline constexpr const char* kLiveLinkInstanceClass = "LiveLinkInstance";

class LiveLinkInstance : public world::AnimInstance {
public:
    // Follows its subject through the client among features.
    explicit LiveLinkInstance(const ModularFeatures& features) : features_(features) {}

    // The subject followed (by name, across sources); empty follows none.
    std::string subject_name;

    std::string class_name() const override { return kLiveLinkInstanceClass; }
    std::string summary() const override;
    // Without a client, a subject of that name or a frame of it, the pose
    // stays the reference pose.
    void update(const world::SkeletalMeshComponent& component, std::vector<Transform>& pose) override;

private:
    const ModularFeatures& features_;
};

// Writes the subject's latest frame over pose (in skeleton's bone order) by
// bone name: skeleton bones the subject lacks keep their transform, subject
// bones the skeleton lacks are ignored. Nothing changes without a frame.
void apply_subject_frame(const SubjectState& subject, const assets::Skeleton& skeleton, std::vector<Transform>& pose);

}  // namespace host::livelink
