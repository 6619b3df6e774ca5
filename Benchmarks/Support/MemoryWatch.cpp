/*
 * Counts allocations whose usable size falls in a chosen range through replaced global operator
 * new and delete, keeping the number alive and the most at once. Peak resident memory is read from
 * /proc. CountBodySizedAllocations must run before the allocations it should see. An FMemoryWatch
 * takes the alive count at construction as its baseline and resets the maximum to it.
 */
#include "MemoryWatch.h"

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <new>

namespace bench {
namespace {

// No allocation is body-sized until a range is chosen.
std::atomic<std::size_t> BodySizedFrom{SIZE_MAX};
std::atomic<std::size_t> BodySizedTo{0};
std::atomic<int> BodySizedAlive{0};
std::atomic<int> BodySizedMostAlive{0};

bool IsBodySized(const void* Pointer) {
    if (Pointer == nullptr) return false;
    // The size is malloc_usable_size, which can exceed the requested size. New and delete test the
    // same pointer the same way, so the alive count stays balanced.
    const std::size_t Bytes = malloc_usable_size(const_cast<void*>(Pointer));
    return Bytes >= BodySizedFrom && Bytes <= BodySizedTo;
}

}  // namespace

long StatusKilobytes(const std::string& Field) {
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line)) {
        // Matches the field name plus a colon at a line start; atol skips the spaces and stops
        // before the kB unit.
        if (Line.rfind(Field + ":", 0) == 0) return std::atol(Line.c_str() + Field.size() + 1);
    }
    return 0;
}

void ResetPeakResident() {
    std::ofstream ClearRefs("/proc/self/clear_refs");
    ClearRefs << "5";
}

void CountBodySizedAllocations(std::size_t From, std::size_t To) {
    BodySizedFrom = From;
    BodySizedTo = To;
}

FMemoryWatch::FMemoryWatch(long InSetupKilobytes) : SetupKilobytes(InSetupKilobytes), AliveBefore(BodySizedAlive) {
    BodySizedMostAlive = AliveBefore;
}

void FMemoryWatch::Report(benchmark::State& State) const {
    State.counters["body_copies"] = BodySizedMostAlive - AliveBefore;
    const long PeakKilobytes = StatusKilobytes("VmHWM");
    State.counters["peak_rss_MB"] = static_cast<double>(PeakKilobytes) / 1024.0;
    State.counters["peak_above_setup_MB"] = static_cast<double>(PeakKilobytes - SetupKilobytes) / 1024.0;
}

}  // namespace bench

// Every allocation of the program passes here. Aligned allocations are not
// counted: no body is over-aligned.
void* operator new(std::size_t Bytes) {
    void* Pointer = std::malloc(Bytes == 0 ? 1 : Bytes);
    if (Pointer == nullptr) throw std::bad_alloc();
    if (bench::IsBodySized(Pointer)) {
        const int Alive = ++bench::BodySizedAlive;
        int Most = bench::BodySizedMostAlive;
        // Raises the maximum only when Alive is larger; a failed exchange reloads Most and
        // compares again.
        while (Alive > Most && !bench::BodySizedMostAlive.compare_exchange_weak(Most, Alive)) {}
    }
    return Pointer;
}

void operator delete(void* Pointer) noexcept {
    if (bench::IsBodySized(Pointer)) --bench::BodySizedAlive;
    std::free(Pointer);
}

void operator delete(void* Pointer, std::size_t) noexcept { operator delete(Pointer); }
