// Packed point-to-face and point-to-point tables.
#include <algorithm>

#include <omp.h>

#include "core/mesh.h"

namespace {

constexpr int kChunk = 4096;

template <class T>
void insertionSort(T* a, size_t n)
{
    for (size_t i = 1; i < n; ++i)
    {
        T x = a[i];
        size_t j = i;
        while (j > 0 && a[j - 1] > x)
        {
            a[j] = a[j - 1];
            --j;
        }
        a[j] = x;
    }
}

// Collects the sorted, unique edge neighbours of v from its face run.
void collectNeighbours(int v, const std::vector<Face>& faces, const int* fbeg, const int* fend,
                       std::vector<int>& out)
{
    out.clear();
    for (const int* p = fbeg; p != fend; ++p)
    {
        const Face& f = faces[size_t(*p)];
        int n = Mesh::cornerCount(f);
        int k = 0;
        while (k < n && f[size_t(k)] != v)
            ++k;
        if (k == n)
            continue;
        out.push_back(f[size_t((k + n - 1) % n)]);
        out.push_back(f[size_t((k + 1) % n)]);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace

void packAdjacency(int V, const std::vector<Face>& faces, std::vector<int>& faceStart,
                   std::vector<int>& faceItems, std::vector<int>& nbrStart, std::vector<int>& nbrItems)
{
    const long F = long(faces.size());
    faceStart.assign(size_t(V) + 1, 0);
    int* fs = faceStart.data();

    // Count corners per point.
#pragma omp parallel for schedule(static)
    for (long f = 0; f < F; ++f)
    {
        const Face& fc = faces[size_t(f)];
        int n = Mesh::cornerCount(fc);
        for (int k = 0; k < n; ++k)
        {
#pragma omp atomic
            fs[fc[size_t(k)] + 1]++;
        }
    }
    for (int v = 1; v <= V; ++v)
        fs[v] += fs[v - 1];
    faceItems.resize(size_t(fs[V]));

    // Scatter face indices; the order inside a run depends on timing until sorted.
    std::vector<int> cursor(faceStart.begin(), faceStart.end() - 1);
    int* cur = cursor.data();
    int* items = faceItems.data();
#pragma omp parallel for schedule(static)
    for (long f = 0; f < F; ++f)
    {
        const Face& fc = faces[size_t(f)];
        int n = Mesh::cornerCount(fc);
        for (int k = 0; k < n; ++k)
        {
            int slot;
#pragma omp atomic capture
            slot = cur[fc[size_t(k)]]++;
            items[slot] = int(f);
        }
    }

    nbrStart.assign(size_t(V) + 1, 0);
    int* ns = nbrStart.data();
#pragma omp parallel
    {
        std::vector<int> scratch;
        scratch.reserve(64);
#pragma omp for schedule(static, kChunk)
        for (int v = 0; v < V; ++v)
        {
            insertionSort(items + fs[v], size_t(fs[v + 1] - fs[v]));
            collectNeighbours(v, faces, items + fs[v], items + fs[v + 1], scratch);
            ns[v + 1] = int(scratch.size());
        }
    }
    for (int v = 1; v <= V; ++v)
        ns[v] += ns[v - 1];
    nbrItems.resize(size_t(ns[V]));
    int* nitems = nbrItems.data();
#pragma omp parallel
    {
        std::vector<int> scratch;
        scratch.reserve(64);
#pragma omp for schedule(static, kChunk)
        for (int v = 0; v < V; ++v)
        {
            collectNeighbours(v, faces, items + fs[v], items + fs[v + 1], scratch);
            std::copy(scratch.begin(), scratch.end(), nitems + ns[v]);
        }
    }
}

void Mesh::buildAdjacency()
{
    int V = int(positions.size());
    packAdjacency(V, faces, vertFaceStart, vertFaces, vertNbrStart, vertNbrs);
    overflowSlot.assign(size_t(V), -1);
    std::vector<std::vector<int>>().swap(overflowFaces);
    std::vector<std::vector<int>>().swap(overflowNbrs);
}

IdxSpan Mesh::facesOf(int v) const
{
    if (v < 0 || size_t(v) >= overflowSlot.size())
        return {};
    int s = overflowSlot[size_t(v)];
    if (s >= 0)
    {
        const std::vector<int>& l = overflowFaces[size_t(s)];
        return {l.data(), l.data() + l.size()};
    }
    if (size_t(v) + 1 >= vertFaceStart.size())
        return {};
    const int* base = vertFaces.data();
    return {base + vertFaceStart[size_t(v)], base + vertFaceStart[size_t(v) + 1]};
}

IdxSpan Mesh::neighbours(int v) const
{
    if (v < 0 || size_t(v) >= overflowSlot.size())
        return {};
    int s = overflowSlot[size_t(v)];
    if (s >= 0)
    {
        const std::vector<int>& l = overflowNbrs[size_t(s)];
        return {l.data(), l.data() + l.size()};
    }
    if (size_t(v) + 1 >= vertNbrStart.size())
        return {};
    const int* base = vertNbrs.data();
    return {base + vertNbrStart[size_t(v)], base + vertNbrStart[size_t(v) + 1]};
}
