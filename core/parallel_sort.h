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

// Keys up to which sortKeys uses the ordinary sort.
constexpr size_t kKeySortMin = 65536;

// Ascending sort of 64-bit keys on several threads (the order is the one
// std::sort gives, at every thread count): the keys are dealt into 2048
// buckets by the highest 11 bits in which they differ, then each bucket is
// sorted on its own; a bucket of more than an eighth of the keys is sorted by
// parallelSort. The sorted keys may come back in other storage.
template <class Alloc>
void sortKeys(std::vector<uint64_t, Alloc>& keys)
{
    const size_t n = keys.size();
    if (n <= kKeySortMin)
    {
        std::sort(keys.begin(), keys.end());
        return;
    }
    constexpr int kDigit = 11;
    constexpr size_t kBuckets = size_t(1) << kDigit;
    std::vector<uint64_t, Alloc> other(n);
    sysmem::prepareLarge(other.data(), n * sizeof(uint64_t));
    const int T = std::max(1, omp_get_max_threads());
    std::vector<size_t> count(size_t(T) * kBuckets), place(size_t(T) * kBuckets), start(kBuckets + 1);
    std::vector<uint64_t> differ(size_t(T), 0);
    const uint64_t* from = keys.data();
    uint64_t* to = other.data();
    int shift = -1;
#pragma omp parallel num_threads(T)
    {
        const int nt = omp_get_num_threads(), t = omp_get_thread_num();
        const size_t b = n * size_t(t) / size_t(nt), e = n * size_t(t + 1) / size_t(nt);
        uint64_t x = 0;
        for (size_t i = b; i < e; ++i)
            x |= from[i] ^ from[0];
        differ[size_t(t)] = x;
#pragma omp barrier
#pragma omp single
        {
            uint64_t all = 0;
            for (int u = 0; u < nt; ++u)
                all |= differ[size_t(u)];
            if (all != 0)
                shift = std::max(0, 64 - __builtin_clzll(all) - kDigit);
        }
        if (shift >= 0)
        {
            size_t* c = count.data() + size_t(t) * kBuckets;
            std::fill(c, c + kBuckets, size_t(0));
            for (size_t i = b; i < e; ++i)
                ++c[(from[i] >> shift) & (kBuckets - 1)];
#pragma omp barrier
            // Every thread finds its own places: the keys of lower buckets,
            // then those of this bucket on lower threads.
            size_t* q = place.data() + size_t(t) * kBuckets;
            size_t at = 0;
            for (size_t d = 0; d < kBuckets; ++d)
            {
                if (t == 0)
                    start[d] = at;
                for (int u = 0; u < nt; ++u)
                {
                    const size_t k = count[size_t(u) * kBuckets + d];
                    if (u == t)
                        q[d] = at;
                    at += k;
                }
            }
            if (t == 0)
                start[kBuckets] = at;
            for (size_t i = b; i < e; ++i)
            {
                const uint64_t k = from[i];
                to[q[(k >> shift) & (kBuckets - 1)]++] = k;
            }
#pragma omp barrier
#pragma omp for schedule(dynamic, 8)
            for (size_t d = 0; d < kBuckets; ++d)
                if (start[d + 1] - start[d] <= n / 8)
                    std::sort(to + start[d], to + start[d + 1]);
        }
    }
    if (shift < 0)
        return;  // all keys alike
    for (size_t d = 0; d < kBuckets; ++d)
        if (start[d + 1] - start[d] > n / 8)
            parallelSort(to + start[d], to + start[d + 1]);
    keys.swap(other);
}
