#pragma once
// What the web app sends the bridge, built for benchmarks: skeletons, pose
// records and whole requests, and the percentiles the figures report.
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// {"bones":["b0",...],"parents":[-1,0,1,...]}
std::string ChainSkeletonJson(int Bones);

// Frames × Bones records of a slow bend: each bone turned a little further
// about Z every frame, its rotation given unnormalised as a web page may.
std::vector<std::uint8_t> BendRecords(int Bones, int Frames);

// A POST of Body to Target as the web page sends it, on 127.0.0.1:Port.
std::string PostBytes(const std::string& Target, std::uint16_t Port, const std::string& Body);
// A GET of Target as the web page sends it.
std::string GetBytes(const std::string& Target, std::uint16_t Port);

// The value at Fraction (0.5 for the median) of Values, which are reordered;
// 0 for none.
double Percentile(std::vector<double>& Values, double Fraction);

}  // namespace bench
