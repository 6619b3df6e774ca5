#pragma once
// Live Link test helpers. A source that records what the client calls and can
// push through the client it was given, as a real source does.
#include "Host/LiveLink/LiveLinkClient.h"

#include <functional>
#include <string>
#include <vector>

namespace test {

class FakeSource : public host::livelink::LiveLinkSource {
public:
    void ReceiveClient(host::livelink::LiveLinkClient* Client, host::Guid SourceGuid) override {
        client = Client;
        guid = SourceGuid;
        ++clients_received;
        if (on_receive_client) on_receive_client(*this);
    }
    bool IsSourceStillValid() const override { return client != nullptr; }
    bool RequestSourceShutdown() override {
        ++shutdown_requests;
        client = nullptr;
        return true;
    }
    host::Text GetSourceType() const override { return host::Text::from_string(type); }
    host::Text GetSourceMachineName() const override { return host::Text::from_string("test machine"); }
    host::Text GetSourceStatus() const override { return host::Text::from_string("Streaming"); }

    host::livelink::LiveLinkClient* client = nullptr;
    host::Guid guid;
    int clients_received = 0;
    int shutdown_requests = 0;
    std::string type = "Fake";
    std::function<void(FakeSource&)> on_receive_client;
};

inline host::livelink::SkeletonStaticData skeleton_data(std::vector<std::string> bone_names) {
    host::livelink::SkeletonStaticData data;
    data.bone_parents.assign(bone_names.size(), -1);
    data.bone_names = std::move(bone_names);
    return data;
}

// A frame whose bone i is translated by (i + offset, 0, 0).
inline host::livelink::AnimationFrameData frame_data(std::size_t bone_count, double offset = 0.0) {
    host::livelink::AnimationFrameData frame;
    for (std::size_t i = 0; i < bone_count; ++i) {
        host::Transform transform;
        transform.translation = {static_cast<double>(i) + offset, 0, 0};
        frame.transforms.push_back(transform);
    }
    return frame;
}

}  // namespace test
