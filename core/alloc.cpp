// Global allocation with transparent huge pages for large blocks.
//
// Copying a dense mesh allocates hundreds of megabytes at once; faulting that
// in 4 KiB pages costs far more than the copy itself. Large blocks are marked
// for huge pages before their first touch. Everything else is plain malloc.
#include <cstdint>
#include <cstdlib>
#include <new>

#include "core/sysmem.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kLargeBlock = size_t(4) << 20;

void adviseHuge(void* p, size_t n)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (n >= kLargeBlock)
    {
        uintptr_t lo = (uintptr_t(p) + kHugePage - 1) & ~(kHugePage - 1);
        uintptr_t hi = (uintptr_t(p) + n) & ~(kHugePage - 1);
        if (hi > lo)
            madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
    }
#else
    (void)p;
    (void)n;
#endif
}

// Allocations above this many bytes fail on this thread; 0: no limit.
thread_local size_t failAbove = 0;

void* allocate(size_t n)
{
    if (failAbove != 0 && n > failAbove)
        throw std::bad_alloc();
    if (n == 0)
        n = 1;
    void* p = std::malloc(n);
    if (!p)
        throw std::bad_alloc();
    adviseHuge(p, n);
    return p;
}

// Over-aligned blocks (cache-line records) get the same treatment.
void* allocateAligned(size_t n, std::align_val_t a)
{
    if (failAbove != 0 && n > failAbove)
        throw std::bad_alloc();
    const size_t align = size_t(a) < sizeof(void*) ? sizeof(void*) : size_t(a);
    if (n == 0)
        n = 1;
    void* p = nullptr;
    if (posix_memalign(&p, align, n) != 0 || !p)
        throw std::bad_alloc();
    adviseHuge(p, n);
    return p;
}

#if defined(__GLIBC__)
// Blocks below 64 MiB come from the heap, and up to 1 GiB of freed heap stays
// mapped: a mesh rebuilt or copied again reuses pages already faulted in
// instead of mapping fresh ones every time.
struct HeapTuning
{
    HeapTuning()
    {
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        mallopt(M_TOP_PAD, 64 << 20);
    }
};
const HeapTuning kHeapTuning;
#endif

}  // namespace

void setAllocationLimit(size_t bytes) { failAbove = bytes; }

void* operator new(size_t n) { return allocate(n); }
void* operator new[](size_t n) { return allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(n);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void* operator new(size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void* operator new[](size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
