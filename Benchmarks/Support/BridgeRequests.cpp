/*
 * Builds what benchmarks send to the bridge: chain skeleton JSON, float pose records and raw
 * HTTP/1.1 request text, plus a percentile helper for timing figures.
 */
#include "BridgeRequests.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace bench {

// Records are copied from native floats byte for byte, so the body is little-endian only on a
// little-endian host, and the build stops on any other.
static_assert(std::endian::native == std::endian::little, "the records are built with memcpy");

std::string ChainSkeletonJson(int Bones) {
    std::string Names;
    std::string Parents;
    for (int Bone = 0; Bone < Bones; ++Bone) {
        Names += (Bone ? ",\"b" : "\"b") + std::to_string(Bone) + "\"";
        // Each bone's parent is the bone before it, so Bones = 3 gives names "b0","b1","b2" and
        // parents -1,0,1.
        Parents += (Bone ? "," : "") + std::to_string(Bone - 1);
    }
    return "{\"bones\":[" + Names + "],\"parents\":[" + Parents + "]}";
}

std::vector<std::uint8_t> BendRecords(int Bones, int Frames) {
    constexpr std::size_t RecordBytes = 10 * sizeof(float);
    // Each record is ten floats (40 bytes), written frame-major: all bones of frame 0, then all
    // bones of frame 1, and so on.
    std::vector<std::uint8_t> Body(static_cast<std::size_t>(Bones) * static_cast<std::size_t>(Frames) * RecordBytes);
    std::uint8_t* Out = Body.data();
    for (int Frame = 0; Frame < Frames; ++Frame) {
        for (int Bone = 0; Bone < Bones; ++Bone) {
            // Half grows by 0.001 per bone and per frame; the sixth and seventh floats are its
            // sine and cosine scaled by 1.01, so their squares sum to about 1.02 rather than 1.
            const float Half = 0.001f * static_cast<float>(Bone + Frame);
            const float Record[10] = {0.0f,
                                      0.0f,
                                      10.0f + 0.01f * static_cast<float>(Frame),
                                      0.0f,
                                      0.0f,
                                      1.01f * std::sin(Half),
                                      1.01f * std::cos(Half),
                                      1.0f,
                                      1.0f,
                                      1.0f};
            std::memcpy(Out, Record, sizeof Record);
            Out += sizeof Record;
        }
    }
    return Body;
}

std::string PostBytes(const std::string& Target, std::uint16_t Port, const std::string& Body) {
    return "POST " + Target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(Port) +
           "\r\nOrigin: https://halvern.app\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(Body.size()) + "\r\n\r\n" + Body;
}

std::string GetBytes(const std::string& Target, std::uint16_t Port) {
    return "GET " + Target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(Port) +
           "\r\nOrigin: https://halvern.app\r\n\r\n";
}

double Percentile(std::vector<double>& Values, double Fraction) {
    if (Values.empty()) return 0.0;
    // Rank truncates Fraction × (n−1): 5 values at 0.9 give 3.6, so index 3; nth_element puts that
    // order statistic there without a full sort.
    const auto Rank = static_cast<std::size_t>(Fraction * static_cast<double>(Values.size() - 1));
    std::nth_element(Values.begin(), Values.begin() + static_cast<std::ptrdiff_t>(Rank), Values.end());
    return Values[Rank];
}

}  // namespace bench
