#pragma once
// Building "/livelink" requests as the web app sends them.
#include "Support/TestEditor.h"

#include "HalvernLiveLink.h"

#include "Host/LiveLink/LiveLinkClient.h"

#include <cstring>
#include <string>
#include <vector>

namespace test {

// One bone's record: translation, rotation (x, y, z, w), scale.
struct PoseRecord {
    float Translation[3] = {0, 0, 0};
    float Rotation[4] = {0, 0, 0, 1};
    float Scale[3] = {1, 1, 1};
};

inline void AppendRecord(std::string& Body, const PoseRecord& Record) {
    float Values[10];
    std::memcpy(Values, Record.Translation, sizeof Record.Translation);
    std::memcpy(Values + 3, Record.Rotation, sizeof Record.Rotation);
    std::memcpy(Values + 7, Record.Scale, sizeof Record.Scale);
    Body.append(reinterpret_cast<const char*>(Values), sizeof Values);  // the test machines are little-endian
}

// A take whose bone b in frame f sits at translation (f, b, 0).
inline std::string NumberedTake(int Frames, int Bones) {
    std::string Body;
    for (int Frame = 0; Frame < Frames; ++Frame) {
        for (int Bone = 0; Bone < Bones; ++Bone) {
            PoseRecord Record;
            Record.Translation[0] = static_cast<float>(Frame);
            Record.Translation[1] = static_cast<float>(Bone);
            AppendRecord(Body, Record);
        }
    }
    return Body;
}

// {"bones": ["b0", ...], "parents": [-1, 0, 1, ...]}
inline std::string ChainSkeleton(int Bones, const std::string& ExtraMembers = {}) {
    std::string Names;
    std::string Parents;
    for (int Bone = 0; Bone < Bones; ++Bone) {
        Names += (Bone ? ",\"b" : "\"b") + std::to_string(Bone) + "\"";
        Parents += (Bone ? "," : "") + std::to_string(Bone - 1);
    }
    return "{\"bones\":[" + Names + "],\"parents\":[" + Parents + "]" + ExtraMembers + "}";
}

inline const host::livelink::SubjectState* FindSubject(const std::string& Name) {
    auto* Client = host::livelink::find_client();
    return Client ? Client->find_subject(Name) : nullptr;
}

}  // namespace test
