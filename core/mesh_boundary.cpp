// Open borders of a mesh as closed chains of points.
#include <algorithm>
#include <unordered_map>
#include <utility>

#include <omp.h>

#include "core/mesh.h"
#include "core/parallel_sort.h"

namespace {

// Face counts at or below which the side scan stays on one thread.
constexpr long kSerialFaces = 20000;

using Side = std::pair<int, int>;  // from, to in the face's winding

bool namesPoint(const Face& f, int v)
{
    return f[0] == v || f[1] == v || f[2] == v || (f[3] >= 0 && f[3] == v);
}

// Open sides from the adjacency tables: no other face around the start
// point names the end point. A face that names both points of a side is
// around its start point, so the side is known shared without the tables
// when the face found across the same corner slot of the face before, at the
// same distance in the list, names both: on grids of faces it nearly always
// does. Only the sides it misses walk the start point's run.
void openSidesFromAdjacency(const Mesh& m, std::vector<Side>& out)
{
    const long F = long(m.faces.size());
#pragma omp parallel if (F > kSerialFaces)
    {
        std::vector<Side> mine;
        // The walk waits on each corner's run in the tables (points are not
        // numbered in face order): while sides miss, runs of faces ahead are
        // loaded early.
        const int* slot = m.overflowSlot.data();
        const int* start = m.vertFaceStart.data();
        const int* items = m.vertFaces.data();
        const size_t V = m.positions.size();
        const bool packed = m.vertFaceStart.size() == V + 1;
        const Face* faces = m.faces.data();
        constexpr int kAhead = 32;
        long across[4] = {0, 0, 0, 0};  // per corner slot: offset of the face last found across
        int missing = 0;                // faces left to load ahead for since the last miss
#pragma omp for schedule(static) nowait
        for (long f = 0; f < F; ++f)
        {
            if (packed && missing > 0 && f + kAhead < F)
            {
                --missing;
                const Face& far = faces[f + kAhead];
                for (int k = 0; k < 4; ++k)
                    if (far[size_t(k)] >= 0 && size_t(far[size_t(k)]) < V)
                    {
                        __builtin_prefetch(slot + far[size_t(k)]);
                        __builtin_prefetch(start + far[size_t(k)]);
                    }
                const Face& near = faces[f + kAhead / 2];
                for (int k = 0; k < 4; ++k)
                    if (near[size_t(k)] >= 0 && size_t(near[size_t(k)]) < V)
                        __builtin_prefetch(items + start[near[size_t(k)]]);
            }
            const Face& fc = faces[f];
            const int n = Mesh::cornerCount(fc);
            for (int k = 0; k < n; ++k)
            {
                const int a = fc[size_t(k)], b = fc[size_t(k + 1 == n ? 0 : k + 1)];
                const long guess = f + across[k];
                if (guess != f && guess >= 0 && guess < F && namesPoint(faces[guess], a) &&
                    namesPoint(faces[guess], b))
                    continue;
                missing = kAhead;
                bool shared = false;
                IdxSpan around = m.facesOf(a);
                for (const int* g = around.begin; g != around.end && !shared; ++g)
                {
                    shared = *g != f && *g < F && namesPoint(faces[*g], b);
                    if (shared)
                        across[k] = *g - f;
                }
                if (!shared)
                    mine.emplace_back(a, b);
            }
        }
#pragma omp critical(boundarySides)
        out.insert(out.end(), mine.begin(), mine.end());
    }
}

inline uint64_t sideKey(int a, int b)
{
    uint32_t lo = uint32_t(std::min(a, b)), hi = uint32_t(std::max(a, b));
    return uint64_t(lo) << 32 | hi;
}

// Open sides by counting sorted side keys: a side whose key occurs once.
void openSidesFromKeys(const Mesh& m, std::vector<Side>& out)
{
    std::vector<uint64_t> keys;
    keys.reserve(m.faces.size() * 4);
    for (const Face& f : m.faces)
    {
        const int n = Mesh::cornerCount(f);
        for (int k = 0; k < n; ++k)
            keys.push_back(sideKey(f[size_t(k)], f[size_t((k + 1) % n)]));
    }
    parallelSort(keys.begin(), keys.end());
    for (const Face& f : m.faces)
    {
        const int n = Mesh::cornerCount(f);
        for (int k = 0; k < n; ++k)
        {
            const int a = f[size_t(k)], b = f[size_t((k + 1) % n)];
            auto r = std::equal_range(keys.begin(), keys.end(), sideKey(a, b));
            if (r.second - r.first == 1)
                out.emplace_back(a, b);
        }
    }
}

}  // namespace

std::vector<std::vector<int>> Mesh::boundaryLoops() const
{
    std::vector<Side> sides;
    if (!positions.empty() && overflowSlot.size() == positions.size())
        openSidesFromAdjacency(*this, sides);
    else
        openSidesFromKeys(*this, sides);
    return chainSides(sides);
}

std::vector<std::vector<int>> chainSides(std::vector<std::pair<int, int>>& sides)
{
    std::sort(sides.begin(), sides.end());

    // Walk from the end of each open side to its start.
    std::unordered_map<int, int> fromOf;
    fromOf.reserve(sides.size());
    for (const Side& s : sides)
        fromOf[s.second] = s.first;

    std::vector<std::vector<int>> loops;
    while (!fromOf.empty())
    {
        const int start = fromOf.begin()->first;
        std::vector<int> loop;
        int v = start;
        do
        {
            auto it = fromOf.find(v);
            if (it == fromOf.end())
                break;
            loop.push_back(v);
            v = it->second;
            fromOf.erase(it);
        } while (v != start);
        if (loop.size() > 2)
            loops.push_back(std::move(loop));
    }
    return loops;
}
