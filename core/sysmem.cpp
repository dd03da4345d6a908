/*
 * Reads free and resident memory from Linux's proc files and readies large fresh blocks for
 * filling. A forced value, held in one atomic for all threads, takes precedence over the system's
 * free figure. Elsewhere than Linux the system figures are 0 and the huge-page advice does
 * nothing, but page touching still runs.
 */
#include "core/sysmem.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include <omp.h>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

std::atomic<int64_t> freeOverride{-1};

// Large enough that huge pages pay off.
constexpr size_t kHugeMin = size_t(4) << 20;
// Blocks from which page faults are taken on several threads.
constexpr size_t kTouchMin = size_t(16) << 20;
constexpr size_t kPage = 4096;

}  // namespace

void setFreeMemoryOverride(int64_t bytes) { freeOverride.store(bytes < 0 ? -1 : bytes); }

uint64_t freeMemoryBytes()
{
    int64_t forced = freeOverride.load();
    if (forced >= 0)
        return uint64_t(forced);
#if defined(__linux__)
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f)
        return 0;
    char line[256];
    uint64_t bytes = 0;
    while (std::fgets(line, sizeof line, f))
    {
        unsigned long long kb = 0;
        // Other lines fail on the literal label and give 0 conversions, so the scan goes on;
        // without a match bytes stays 0.
        if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1)
        {
            bytes = uint64_t(kb) * 1024;
            break;
        }
    }
    std::fclose(f);
    return bytes;
#else
    return 0;
#endif
}

uint64_t residentBytes()
{
#if defined(__linux__)
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    unsigned long long size = 0, resident = 0;
    const int got = std::fscanf(f, "%llu %llu", &size, &resident);
    std::fclose(f);
    const long page = sysconf(_SC_PAGESIZE);
    // The second field counts pages, not bytes: 2560 pages of 4096 bytes give 10 MiB.
    return got == 2 && page > 0 ? uint64_t(resident) * uint64_t(page) : 0;
#else
    return 0;
#endif
}

namespace sysmem {

void adviseHugePages(void* p, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (!p || bytes < kHugeMin)
        return;
    const uintptr_t page = 4096;
    // Rounds inwards, since madvise needs an aligned start and neighbouring data should stay out:
    // address 4100 becomes 8192.
    uintptr_t lo = (uintptr_t(p) + page - 1) & ~(page - 1);
    uintptr_t hi = (uintptr_t(p) + bytes) & ~(page - 1);
    if (hi > lo)
        madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

void prepareLarge(void* p, size_t bytes)
{
    // Advice comes first because the first touch settles which page size backs the memory.
    adviseHugePages(p, bytes);
    if (!p || bytes < kTouchMin)
        return;
    // One write per page (a read first would map the zero page and fault
    // twice); a page already mapped costs a cache line.
    char* c = static_cast<char*>(p);
    const long pages = long(bytes / kPage);
#pragma omp parallel for schedule(static) if (!omp_in_parallel())
    for (long i = 0; i < pages; ++i)
    {
        // volatile keeps the compiler from dropping the store.
        volatile char* at = c + size_t(i) * kPage;
        *at = 0;
    }
}

}  // namespace sysmem
