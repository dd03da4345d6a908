// Ascending sort of 64-bit keys: a parallel multiway merge sort for large
// ranges, the ordinary sort otherwise. Both give the same order (ascending
// keys; equal keys are indistinguishable).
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
