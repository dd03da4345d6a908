// Thread-count independent parallel helpers: an exclusive prefix count and a
// plain loop over indices.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// Exclusive prefix count: out[i] = f(0) + ... + f(i - 1); returns the sum over
// all n. The range is cut into n / 32768 chunks (1 to 64); one chunk runs as
// a serial pass, more run as two parallel passes that call f twice per index,
// so f must have no side effects. The result never depends on the thread
// count.
template <class F>
int sumBefore(int64_t n, F&& f, std::vector<int>& out)
{
    out.resize(size_t(std::max<int64_t>(n, 0)));
    const int64_t k = std::clamp<int64_t>(n / 32768, 1, 64);
    if (k == 1)
    {
        int s = 0;
        for (int64_t i = 0; i < n; ++i)
        {
            out[size_t(i)] = s;
            s += int(f(i));
        }
        return s;
    }
    std::vector<int> start(size_t(k) + 1, 0);
#pragma omp parallel for schedule(static)
    for (int64_t c = 0; c < k; ++c)
    {
        int s = 0;
        for (int64_t i = c * n / k; i < (c + 1) * n / k; ++i)
            s += int(f(i));
        start[size_t(c) + 1] = s;
    }
    for (int64_t c = 0; c < k; ++c)
        start[size_t(c) + 1] += start[size_t(c)];
#pragma omp parallel for schedule(static)
    for (int64_t c = 0; c < k; ++c)
    {
        int s = start[size_t(c)];
        for (int64_t i = c * n / k; i < (c + 1) * n / k; ++i)
        {
            out[size_t(i)] = s;
            s += int(f(i));
        }
    }
    return start[size_t(k)];
}

// Calls f(i) once for every i in [0, n): in static runs of `run` indices
// (1024 unless given) dealt out to the threads when `parallel` is set, else
// in ascending order. A loop over large blocks of work takes runs of 1: a
// few thousand blocks in runs of 1024 would go to one or two threads.
template <class F>
void forEach(int64_t n, bool parallel, F&& f, int run = 1024)
{
    if (!parallel)
    {
        for (int64_t i = 0; i < n; ++i)
            f(i);
        return;
    }
#pragma omp parallel for schedule(static, run)
    for (int64_t i = 0; i < n; ++i)
        f(i);
}
