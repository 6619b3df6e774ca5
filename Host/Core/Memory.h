#pragma once
// Hints about memory to the system.
#include <cstddef>

namespace host {

// A large array about to fill fresh memory (a file read whole, a mesh's
// vertices): backing it with huge pages takes one page fault where there were
// hundreds. Only a hint; the whole 2 MiB pages inside the range are advised,
// so a small array is left alone.
void advise_huge_pages(void* data, std::size_t size);

}  // namespace host
