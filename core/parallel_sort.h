// Ascending sort: a parallel multiway merge sort for ranges longer than
// `min`, the ordinary sort otherwise. Both give the same order where no two
// elements compare equal yet differ (as for 64-bit keys).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <parallel/algorithm>
#include <vector>

#include <omp.h>

#include "core/no_init.h"
#include "core/sysmem.h"

constexpr std::ptrdiff_t kParallelSortMin = 200000;

template <class It>
void parallelSort(It first, It last)
{
    if (last - first > kParallelSortMin)
        __gnu_parallel::sort(first, last, __gnu_parallel::multiway_mergesort_exact_tag(omp_get_max_threads()));
    else
        std::sort(first, last);
}

template <class It, class Less>
void parallelSort(It first, It last, Less less, std::ptrdiff_t min)
{
    if (last - first > min)
        __gnu_parallel::sort(first, last, less, __gnu_parallel::multiway_mergesort_exact_tag(omp_get_max_threads()));
    else
        std::sort(first, last, less);
}

// Keys up to which sortAboveIndex uses the ordinary sort.
constexpr size_t kRadixSortMin = 65536;

// Ascending sort of 64-bit keys whose low `low` bits ascend through the input
// among keys equal above them (as when they hold each key's index): a stable
// radix sort of the bits above `low` on several threads, which gives the order
// of sorting the whole keys, at every thread count. The sorted keys may come
// back in other storage.
template <class Alloc>
void sortAboveIndex(std::vector<uint64_t, Alloc>& keys, int low)
{
    const size_t n = keys.size();
    if (n <= kRadixSortMin || low >= 64)
    {
        std::sort(keys.begin(), keys.end());
        return;
    }
    // Digits of at most 11 bits, as even as they come.
    constexpr int kDigit = 11;
    constexpr size_t kBuckets = size_t(1) << kDigit;
    const int bits = 64 - low;
    const int passes = (bits + kDigit - 1) / kDigit;
    std::vector<uint64_t, Alloc> other(n);
    sysmem::prepareLarge(other.data(), n * sizeof(uint64_t));
    const int T = std::max(1, omp_get_max_threads());
    std::vector<size_t> count(size_t(T) * kBuckets);
    uint64_t* from = keys.data();
    uint64_t* to = other.data();
    int shift = low;
    for (int pass = 0; pass < passes; ++pass)
    {
        const int width = (bits - (shift - low) + (passes - pass) - 1) / (passes - pass);
        const uint64_t mask = (uint64_t(1) << width) - 1;
        // Each thread's run of keys is fixed by the thread count; the order
        // the runs are written in is the input's, so the output is the same
        // at every count.
#pragma omp parallel num_threads(T)
        {
            const int nt = omp_get_num_threads(), t = omp_get_thread_num();
            const size_t b = n * size_t(t) / size_t(nt), e = n * size_t(t + 1) / size_t(nt);
            size_t* c = count.data() + size_t(t) * kBuckets;
            std::fill(c, c + kBuckets, size_t(0));
            for (size_t i = b; i < e; ++i)
                ++c[(from[i] >> shift) & mask];
#pragma omp barrier
#pragma omp single
            {
                size_t at = 0;
                for (size_t d = 0; d < kBuckets; ++d)
                    for (int u = 0; u < nt; ++u)
                    {
                        size_t& x = count[size_t(u) * kBuckets + d];
                        const size_t k = x;
                        x = at;
                        at += k;
                    }
            }
            for (size_t i = b; i < e; ++i)
            {
                const uint64_t k = from[i];
                to[c[(k >> shift) & mask]++] = k;
            }
        }
        std::swap(from, to);
        shift += width;
    }
    if (from != keys.data())
        keys.swap(other);
}
