// Small queries and hints about the machine's memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Physical memory currently available to the process, in bytes; 0 when the
// system cannot tell.
uint64_t freeMemoryBytes();

// Resident memory of this process, in bytes; 0 when the system cannot tell.
uint64_t residentBytes();

// Makes freeMemoryBytes() answer `bytes` (0 meaning unknown) until called
// again with a negative value, which restores the system query.
void setFreeMemoryOverride(int64_t bytes);

// Makes every allocation of more than `bytes` on the calling thread fail with
// std::bad_alloc, as when memory runs out, until called again with 0.
void setAllocationLimit(size_t bytes);

namespace sysmem {

// Asks the kernel to back [p, p + bytes) with huge pages where it can; a hint
// only, for large arrays about to be filled.
void adviseHugePages(void* p, size_t bytes);

// Advises [p, p + bytes) for huge pages and, when it is large, touches its
// pages on several threads: a fresh block's page faults (the kernel clears
// every page) then run side by side instead of in the first serial pass
// that writes it. For fresh storage only: what it holds is not kept.
void prepareLarge(void* p, size_t bytes);

// Reserves room for n elements; when `v` must grow, its new storage is
// advised for huge pages and touched (see prepareLarge) before anything is
// written to it.
template <class T>
void reserveLarge(std::vector<T>& v, size_t n)
{
    if (v.capacity() >= n)
        return;
    std::vector<T> grown;
    grown.reserve(n);
    prepareLarge(grown.data(), n * sizeof(T));
    grown.insert(grown.end(), v.begin(), v.end());
    v.swap(grown);
}

// Sizes `v` to n elements, growing it as reserveLarge does.
template <class T>
void resizeLarge(std::vector<T>& v, size_t n)
{
    reserveLarge(v, n);
    v.resize(n);
}

}  // namespace sysmem
