// Packed point-to-face and point-to-point tables.
#include <algorithm>

#include <omp.h>

#include "core/mesh.h"

namespace {

constexpr int kChunk = 4096;
// Corner counts below which the tables are built on the calling thread.
constexpr size_t kSerialCorners = 65536;
// Points per bucket of the scatter: a bucket's counters stay in the cache.
constexpr int kBucketBits = 13;
// Face runs longer than this get their neighbours from a bit set, once,
// after the ordinary points.
constexpr size_t kLongRun = size_t(1) << 15;

// Appends v's edge neighbours from its face run (two per face, unsorted).
void gatherNeighbours(int v, const std::vector<Face>& faces, const int* fbeg, const int* fend, int* out, size_t& n)
{
    for (const int* p = fbeg; p != fend; ++p)
    {
        const Face& f = faces[size_t(*p)];
        int c = Mesh::cornerCount(f);
        int k = 0;
        while (k < c && f[size_t(k)] != v)
            ++k;
        if (k == c)
            continue;
        out[n++] = f[size_t((k + c - 1) % c)];
        out[n++] = f[size_t((k + 1) % c)];
    }
}

// Collects the sorted, unique edge neighbours of v from its face run.
void collectNeighbours(int v, const std::vector<Face>& faces, const int* fbeg, const int* fend,
                       std::vector<int>& out)
{
    out.resize(2 * size_t(fend - fbeg));
    size_t n = 0;
    gatherNeighbours(v, faces, fbeg, fend, out.data(), n);
    out.resize(n);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace

// The point-to-face table with every run in face order: a stable counting
// sort of the corners by point, in buckets of 2^kBucketBits points. Blocks of
// faces count their corners per bucket and write each corner's face to their
// own slots of the bucket's range of the table; each bucket is then sorted
// by point within its range, keeping that order. The result is independent
// of the thread count and linear in the corner count whatever a point's
// valence.
void pointFaces(int V, const std::vector<Face>& faces, std::vector<int>& faceStart, std::vector<int>& faceItems)
{
    const size_t F = faces.size();
    const Face* fc = faces.data();
    faceStart.assign(size_t(V) + 1, 0);
    int* fs = faceStart.data();
    size_t C = 0;
    for (size_t f = 0; f < F; ++f)
        C += size_t(Mesh::cornerCount(fc[f]));
    faceItems.resize(C);
    int* items = faceItems.data();
    if (C < kSerialCorners)
    {
        for (size_t f = 0; f < F; ++f)
            for (int k = 0; k < Mesh::cornerCount(fc[f]); ++k)
                fs[fc[f][size_t(k)] + 1]++;
        for (int v = 1; v <= V; ++v)
            fs[v] += fs[v - 1];
        std::vector<int> cur(faceStart.begin(), faceStart.end() - 1);
        for (size_t f = 0; f < F; ++f)
            for (int k = 0; k < Mesh::cornerCount(fc[f]); ++k)
                items[cur[size_t(fc[f][size_t(k)])]++] = int(f);
        return;
    }
    constexpr uint32_t kLocal = (1u << kBucketBits) - 1;
    const size_t nb = (size_t(V) >> kBucketBits) + 1;
    const int T = omp_get_max_threads();
    std::vector<size_t> count(size_t(T) * nb, 0);  // per block and bucket; then write cursors
    std::vector<size_t> bucketStart(nb + 1, 0);
#pragma omp parallel num_threads(T)
    {
        const int t = omp_get_thread_num(), nt = omp_get_num_threads();
        const size_t f0 = F * size_t(t) / size_t(nt), f1 = F * size_t(t + 1) / size_t(nt);
        size_t* cnt = count.data() + size_t(t) * nb;
        for (size_t f = f0; f < f1; ++f)
            for (int k = 0; k < Mesh::cornerCount(fc[f]); ++k)
                cnt[size_t(fc[f][size_t(k)]) >> kBucketBits]++;
#pragma omp barrier
#pragma omp single
        {
            // Bucket b's slots: blocks in order, so every bucket lists its
            // corners in face order.
            size_t at = 0;
            for (size_t b = 0; b < nb; ++b)
            {
                bucketStart[b] = at;
                for (int u = 0; u < nt; ++u)
                {
                    size_t& c = count[size_t(u) * nb + b];
                    const size_t n = c;
                    c = at;
                    at += n;
                }
            }
            bucketStart[nb] = at;
        }
        for (size_t f = f0; f < f1; ++f)
            for (int k = 0; k < Mesh::cornerCount(fc[f]); ++k)
                items[cnt[size_t(fc[f][size_t(k)]) >> kBucketBits]++] = int(f);
#pragma omp barrier
        // Sort each bucket's range by point. A face's corners in one bucket
        // lie side by side in corner order, so the j-th entry of a run of
        // face f is f's j-th corner in the bucket.
        std::vector<int> run, local(size_t(1) << kBucketBits);
        std::vector<uint16_t> slot;
#pragma omp for schedule(dynamic, 1)
        for (size_t b = 0; b < nb; ++b)
        {
            const size_t v0 = b << kBucketBits;
            const size_t nv = std::min(size_t(1) << kBucketBits, size_t(V) - std::min(size_t(V), v0));
            const size_t s0 = bucketStart[b], n = bucketStart[b + 1] - s0;
            run.assign(items + s0, items + s0 + n);
            slot.resize(n);
            std::fill(local.begin(), local.begin() + long(nv), 0);
            for (size_t i = 0; i < n;)
            {
                const Face& fa = fc[run[i]];
                for (int k = 0; k < Mesh::cornerCount(fa); ++k)
                {
                    const uint32_t v = uint32_t(fa[size_t(k)]);
                    if ((v >> kBucketBits) != b)
                        continue;
                    slot[i++] = uint16_t(v & kLocal);
                    local[v & kLocal]++;
                }
            }
            size_t at = s0;
            for (size_t i = 0; i < nv; ++i)
            {
                const int c = local[i];
                fs[v0 + i] = int(at);
                local[i] = int(at);
                at += size_t(c);
            }
            for (size_t i = 0; i < n; ++i)
                items[local[slot[i]]++] = run[i];
        }
    }
    fs[V] = int(C);
}

void packAdjacency(int V, const std::vector<Face>& faces, std::vector<int>& faceStart,
                   std::vector<int>& faceItems, std::vector<int>& nbrStart, std::vector<int>& nbrItems)
{
    pointFaces(V, faces, faceStart, faceItems);
    const int* fs = faceStart.data();
    const int* items = faceItems.data();
    const bool par = faceItems.size() >= kSerialCorners;

    // Neighbour counts; points with very long face runs wait for the pass
    // after.
    nbrStart.assign(size_t(V) + 1, 0);
    int* ns = nbrStart.data();
    std::vector<int> longRuns;
#pragma omp parallel if (par)
    {
        std::vector<int> scratch, mine;
        scratch.reserve(64);
#pragma omp for schedule(static, kChunk) nowait
        for (int v = 0; v < V; ++v)
        {
            if (size_t(fs[v + 1] - fs[v]) > kLongRun)
            {
                mine.push_back(v);
                continue;
            }
            collectNeighbours(v, faces, items + fs[v], items + fs[v + 1], scratch);
            ns[v + 1] = int(scratch.size());
        }
#pragma omp critical(adjacencyLongRuns)
        longRuns.insert(longRuns.end(), mine.begin(), mine.end());
    }
    // A long run marks its neighbours in a bit set over the points and reads
    // them back in order: linear in the run, whatever the valence.
    std::sort(longRuns.begin(), longRuns.end());
    std::vector<std::vector<int>> longNbrs(longRuns.size());
    std::vector<uint64_t> bits(longRuns.empty() ? 0 : size_t(V) / 64 + 1, 0);
    for (size_t i = 0; i < longRuns.size(); ++i)
    {
        const int v = longRuns[i];
        int pair[2];
        for (const int* p = items + fs[v]; p != items + fs[v + 1]; ++p)
        {
            size_t k = 0;
            gatherNeighbours(v, faces, p, p + 1, pair, k);
            for (size_t j = 0; j < k; ++j)
                bits[size_t(pair[j]) >> 6] |= uint64_t(1) << (pair[j] & 63);
        }
        std::vector<int>& out = longNbrs[i];
        for (size_t w = 0; w < bits.size(); ++w)
            for (uint64_t x = bits[w]; x; x &= x - 1)
                out.push_back(int(64 * w) + __builtin_ctzll(x));
        for (int u : out)
            bits[size_t(u) >> 6] = 0;
        ns[v + 1] = int(out.size());
    }
    for (int v = 1; v <= V; ++v)
        ns[v] += ns[v - 1];
    nbrItems.resize(size_t(ns[V]));
    int* nitems = nbrItems.data();
#pragma omp parallel if (par)
    {
        std::vector<int> scratch;
        scratch.reserve(64);
#pragma omp for schedule(static, kChunk)
        for (int v = 0; v < V; ++v)
        {
            if (size_t(fs[v + 1] - fs[v]) > kLongRun)
                continue;
            collectNeighbours(v, faces, items + fs[v], items + fs[v + 1], scratch);
            std::copy(scratch.begin(), scratch.end(), nitems + ns[v]);
        }
    }
    for (size_t i = 0; i < longRuns.size(); ++i)
        std::copy(longNbrs[i].begin(), longNbrs[i].end(), nitems + ns[longRuns[i]]);
}

void Mesh::buildAdjacency()
{
    int V = int(positions.size());
    packAdjacency(V, faces, vertFaceStart, vertFaces, vertNbrStart, vertNbrs);
    overflowSlot.assign(size_t(V), -1);
    std::vector<std::vector<int>>().swap(overflowFaces);
    std::vector<std::vector<int>>().swap(overflowNbrs);
}

