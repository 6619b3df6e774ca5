/*
 * Poses a skeletal mesh from Live Link: update finds the client among the modular features and the
 * subject by name, then apply_subject_frame copies the subject's latest transforms onto the
 * skeleton's bones matched by name.
 */
#include "Host/LiveLink/LiveLinkInstance.h"

#include "Host/World/Components.h"

#include <string_view>
#include <unordered_map>

namespace host::livelink {

std::string LiveLinkInstance::summary() const {
    return subject_name.empty() ? "no subject" : "subject " + subject_name;
}

void LiveLinkInstance::update(const world::SkeletalMeshComponent& component, std::vector<Transform>& pose) {
    if (subject_name.empty()) return;
    // The client is looked up on every update, so the instance follows a client registered or
    // withdrawn after it was made.
    const LiveLinkClient* client = find_client(features_);
    const SubjectState* subject = client == nullptr ? nullptr : client->find_subject(subject_name);
    const auto skeleton = component.skeleton();
    if (subject == nullptr || skeleton == nullptr) return;
    apply_subject_frame(*subject, *skeleton, pose);
}

void apply_subject_frame(const SubjectState& subject, const assets::Skeleton& skeleton, std::vector<Transform>& pose) {
    // pose is indexed in skeleton order, so a pose of another size is left untouched.
    if (!subject.latest_frame || pose.size() != skeleton.bones.size()) return;
    const auto& names = subject.static_data.bone_names;
    const auto& transforms = subject.latest_frame->transforms;
    std::unordered_map<std::string_view, std::size_t> subject_bone_index;
    // Only names that have a transform are indexed; for a duplicate name, emplace keeps the first.
    for (std::size_t i = 0; i < names.size() && i < transforms.size(); ++i) subject_bone_index.emplace(names[i], i);
    for (std::size_t bone = 0; bone < skeleton.bones.size(); ++bone) {
        auto found = subject_bone_index.find(skeleton.bones[bone].name);
        if (found != subject_bone_index.end()) pose[bone] = transforms[found->second];
    }
}

}  // namespace host::livelink
