// Ascending sort: a parallel multiway merge sort for ranges longer than
// `min`, the ordinary sort otherwise. Both give the same order where no two
// elements compare equal yet differ (as for 64-bit keys).
#pragma once

#include <algorithm>
#include <cstddef>
#include <parallel/algorithm>

#include <omp.h>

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
