#pragma once
// Memory of a benchmark process, two ways:
//
// - Copies of a body: linking this file replaces the program's operator
//   new/delete, so that every std::vector and std::string of the editor, the
//   bridge and the libraries is seen. Allocations whose usable size lies in a
//   chosen range (about a body's size) are counted, and the most alive at
//   once is kept.
// - Peak resident memory (VmHWM): process-wide and cumulative, so run one
//   benchmark per process (--benchmark_filter) for its own figure.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

namespace bench {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 when missing.
long StatusKilobytes(const std::string& Field);

// Starts a new peak (VmHWM) at the present resident size.
void ResetPeakResident();

// From now on, allocations of From to To bytes count as body-sized.
void CountBodySizedAllocations(std::size_t From, std::size_t To);

// Reports, as counters, the most body-sized allocations alive at once since it
// was made above those alive then ("body_copies"), the peak resident memory
// ("peak_rss_MB") and the peak above SetupKilobytes ("peak_above_setup_MB").
class FMemoryWatch {
public:
    explicit FMemoryWatch(long InSetupKilobytes);
    void Report(benchmark::State& State) const;

private:
    long SetupKilobytes;
    int AliveBefore;
};

}  // namespace bench
