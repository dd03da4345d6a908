// Point compaction and the edge-loop finder.
#include "scene/loop_finder.h"

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/parallel_count.h"

namespace {

// Finds edge loops through the regular grid parts of a mesh, and removes points that no face uses.
// find() builds its tables in a fixed order, each from the one before: the runs of faces around
// each point, the sorted links from a point to its neighbours, the link straight across for each,
// and last the walk that strings links into loops. The tables stay in the object, and callers read
// runs and loops from them until the next find().
constexpr int64_t kChunk = 4096;
// A walk never takes more steps than this.
constexpr int kMaxWalk = 1000000;

// A negative fourth index marks a triangle.
int cornersOf(const Face& f) { return f[3] < 0 ? 3 : 4; }

}  // namespace

// Keeps the used points in their old order. The mesh is replaced by one with only the fields set
// here, so the caller has to rebuild derived data, as deleteLoops does with topologyChanged().
void dropUnused(Mesh& m)
{
    const int64_t n = int64_t(m.positions.size());
    const int64_t F = int64_t(m.faces.size());
    std::vector<uint8_t> used(size_t(n), 0);
    const Face* fs = m.faces.data();
    uint8_t* u = used.data();
#pragma omp parallel for schedule(static, kChunk)
    for (int64_t f = 0; f < F; ++f)
    {
        // Faces share points, so several threads may set the same flag; hence the atomic write.
        const Face& q = fs[f];
        for (int k = 0; k < 4; ++k)
            if (q[size_t(k)] >= 0 || k < 3)
            {
#pragma omp atomic write
                u[q[size_t(k)]] = 1;
            }
    }
    // Gives each used point its new index: flags 1, 0, 1, 1 give 0, 1, 1, 2 and U = 3. An unused
    // point's entry equals that of the next used one, so the flag must be checked before the map
    // is read.
    std::vector<int> map;
    const int U = sumBefore(n, [&](int64_t i) { return int(u[i]); }, map);

    Mesh out;
    out.faces = std::move(m.faces);
    out.groups = std::move(m.groups);
    out.creases = std::move(m.creases);
    out.positions.resize(size_t(U));
    out.colors.resize(size_t(U));
    out.mask.resize(size_t(U));
    // An array that does not match the point count is replaced by white or by mask 0.
    const bool colors = int64_t(m.colors.size()) == n;
    const bool mask = int64_t(m.mask.size()) == n;
#pragma omp parallel for schedule(static, kChunk)
    for (int64_t i = 0; i < n; ++i)
    {
        if (!u[i])
            continue;
        const size_t j = size_t(map[size_t(i)]);
        out.positions[j] = m.positions[size_t(i)];
        out.colors[j] = colors ? m.colors[size_t(i)] : vec3(1, 1, 1);
        out.mask[j] = mask ? m.mask[size_t(i)] : 0.0f;
    }
    Face* of = out.faces.data();
#pragma omp parallel for schedule(static, kChunk)
    for (int64_t f = 0; f < F; ++f)
        for (int k = 0; k < 4; ++k)
            if (of[f][size_t(k)] >= 0)
                of[f][size_t(k)] = map[size_t(of[f][size_t(k)])];
    out.name = m.name;
    out.xf = m.xf;
    m = std::move(out);
}

// Adds up capacities, not sizes, since the vectors keep their buffers when find() runs again on a
// smaller mesh.
size_t LoopFinder::bytes() const
{
    size_t b = (runStart.capacity() + runFaces.capacity() + runCursor.capacity() + valence.capacity()) * sizeof(int);
    b += regular.capacity() + borderRegular.capacity() + linkDone.capacity() + sideOk.capacity();
    b += links.capacity() * sizeof(Link);
    for (const Loop& l : loops)
        b += sizeof(Loop) + l.points.capacity() * sizeof(int);
    return b;
}

// Keeps a pointer to fl, so that vector must outlive the use of the runs. Corner indices must be
// below pointCount. A dead list of another length than fl is ignored and all faces count as live.
void LoopFinder::find(int pointCount, const std::vector<Face>& fl, const std::vector<uint8_t>& dead, bool partial)
{
    faces = &fl;
    const int64_t n = std::max(pointCount, 0);
    const int64_t F = int64_t(fl.size());
    const Face* fs = fl.data();
    const uint8_t* dd = dead.size() == fl.size() ? dead.data() : nullptr;
    auto live = [&](int64_t f) { return !dd || dd[f] == 0; };

    // Corner uses per point, then run starts.
    runStart.assign(size_t(n) + 1, 0);
    int* rs = runStart.data();
#pragma omp parallel for schedule(static)
    for (int64_t f = 0; f < F; ++f)
    {
        if (!live(f))
            continue;
        const int m = cornersOf(fs[f]);
        for (int k = 0; k < m; ++k)
        {
#pragma omp atomic
            ++rs[fs[f][size_t(k)] + 1];
        }
    }
    // The counts were written one slot up, so the running sum turns them into starts: 2, 3 and 1
    // uses give 0, 2, 5, 6.
    for (int64_t p = 0; p < n; ++p)
        rs[p + 1] += rs[p];
    runFaces.assign(size_t(rs[n]), 0);
    runCursor.assign(runStart.begin(), runStart.begin() + n);
    int* cur = runCursor.data();
    int* rf = runFaces.data();
#pragma omp parallel for schedule(static)
    for (int64_t f = 0; f < F; ++f)
    {
        if (!live(f))
            continue;
        const int m = cornersOf(fs[f]);
        for (int k = 0; k < m; ++k)
        {
            // Each use claims its own slot from the point's cursor, so threads never write the
            // same one, but the order within a run depends on timing.
            int slot;
#pragma omp atomic capture
            slot = cur[fs[f][size_t(k)]]++;
            rf[slot] = int(f);
        }
    }

    // Sorted runs, neighbours, kinds of point.
    valence.assign(size_t(n), 0);
    regular.assign(size_t(n), 0);
    borderRegular.assign(size_t(n), 0);
    // Each face around a point adds at most two neighbours, so twice the run length is enough and
    // the links of p can start at 2 * rs[p].
    links.assign(size_t(rs[n]) * 2, Link());
#pragma omp parallel
    {
        std::vector<int> scratch;
        scratch.reserve(64);
#pragma omp for schedule(static, kChunk)
        for (int64_t p = 0; p < n; ++p)
        {
            int* b = rf + rs[p];
            int* e = rf + rs[p + 1];
            // Sorting by face index removes the effect of thread timing; runs are short, so an
            // insertion sort will do.
            for (int* i = b + 1; i < e; ++i)
                for (int* j = i; j > b && j[-1] > j[0]; --j)
                    std::swap(j[-1], j[0]);
            scratch.clear();
            bool quads = true;
            for (int* i = b; i < e; ++i)
            {
                const Face& q = fs[*i];
                const int m = cornersOf(q);
                quads = quads && m == 4;
                for (int k = 0; k < m; ++k)
                    if (q[size_t(k)] == int(p))
                    {
                        scratch.push_back(q[size_t((k + m - 1) % m)]);
                        scratch.push_back(q[size_t((k + 1) % m)]);
                        break;
                    }
            }
            // Faces next to each other name the shared neighbour twice. The sorted order is also
            // what the binary search for back links relies on.
            std::sort(scratch.begin(), scratch.end());
            scratch.erase(std::unique(scratch.begin(), scratch.end()), scratch.end());
            const int v = int(scratch.size());
            valence[size_t(p)] = v;
            Link* l = links.data() + size_t(2) * size_t(rs[p]);
            for (int i = 0; i < v; ++i)
                l[i].point = scratch[size_t(i)];
            const int runs = int(e - b);
            // Four quads and four neighbours make an inner point of a grid; two quads and three
            // neighbours make a point on its open side.
            regular[size_t(p)] = quads && runs == 4 && v == 4;
            borderRegular[size_t(p)] = quads && runs == 2 && v == 3;
        }
    }

    // Back and across links.
#pragma omp parallel for schedule(static, kChunk)
    for (int64_t p = 0; p < n; ++p)
    {
        const int v = valence[size_t(p)];
        Link* l = links.data() + size_t(2) * size_t(rs[p]);
        for (int i = 0; i < v; ++i)
        {
            // Link i of p stands for the step from p to q. Its back is the index of the step from
            // q to p, and its across the step that leaves q straight ahead, or -1 when q is not
            // regular.
            const int q = l[i].point;
            const int qs = 2 * rs[q];
            const Link* ql = links.data() + qs;
            const int qv = valence[size_t(q)];
            const Link* hit = std::lower_bound(ql, ql + qv, int(p), [](const Link& a, int x) { return a.point < x; });
            l[i].back = hit != ql + qv && hit->point == int(p) ? qs + int(hit - ql) : -1;
            l[i].across = -1;
            if (l[i].back < 0 || !regular[size_t(q)])
                continue;
            // Room for p and two neighbours from each of the four quads around a regular point.
            // Coming from the west, the two quads on that edge exclude west, north and south,
            // which leaves east.
            int excluded[9];
            int ne = 0;
            excluded[ne++] = int(p);
            for (const int* f = rf + rs[q]; f != rf + rs[q + 1]; ++f)
            {
                const Face& face = fs[*f];
                for (int k = 0; k < 4; ++k)
                    if (face[size_t(k)] == q)
                    {
                        const int before = face[size_t((k + 3) % 4)], after = face[size_t((k + 1) % 4)];
                        if ((before == int(p) || after == int(p)) && ne + 2 <= 9)
                        {
                            excluded[ne++] = before;
                            excluded[ne++] = after;
                        }
                        break;
                    }
            }
            for (int j = 0; j < qv; ++j)
            {
                if (std::find(excluded, excluded + ne, ql[j].point) == excluded + ne)
                {
                    l[i].across = qs + j;
                    break;
                }
            }
        }
    }

    // Walk.
    loops.clear();
    linkDone.assign(links.size(), 0);
    // An edge has a link in each direction; both are marked under the smaller index, so no edge is
    // walked again from its other end.
    auto mark = [&](int e) {
        const int b = links[size_t(e)].back;
        linkDone[size_t(b >= 0 ? std::min(e, b) : e)] = 1;
    };
    auto marked = [&](int e) {
        const int b = links[size_t(e)].back;
        return linkDone[size_t(b >= 0 ? std::min(e, b) : e)] != 0;
    };
    std::vector<int> fwd, bwd;
    // A walk goes on only through regular points, so any chain of three or more points holds one,
    // and starting from these alone misses none.
    for (int64_t s = 0; s < n; ++s)
    {
        if (!regular[size_t(s)] || valence[size_t(s)] <= 0)
            continue;
        const int first = 2 * rs[s];
        for (int e = first; e < first + valence[size_t(s)]; ++e)
        {
            if (marked(e))
                continue;
            fwd.assign({int(s), links[size_t(e)].point});
            mark(e);
            int current = e;
            bool closed = false;
            for (int step = 0; step < kMaxWalk; ++step)
            {
                if (fwd.back() == int(s))
                {
                    // The start is not stored twice: 5, 6, 7, 8, 5 becomes 5, 6, 7, 8, and the
                    // closed flag stands for the last edge.
                    fwd.pop_back();
                    closed = true;
                    break;
                }
                const int x = links[size_t(current)].across;
                if (x < 0)
                    break;
                fwd.push_back(links[size_t(x)].point);
                mark(x);
                current = x;
            }
            Loop loop;
            loop.closed = closed;
            if (closed)
                loop.points = std::move(fwd);
            else
            {
                // The second half runs from s the other way, beginning with the same edge
                // reversed.
                bwd.assign({links[size_t(e)].point, int(s)});
                current = links[size_t(e)].back;
                if (current >= 0)
                    for (int step = 0; step < kMaxWalk; ++step)
                    {
                        const int x = links[size_t(current)].across;
                        if (x < 0)
                            break;
                        bwd.push_back(links[size_t(x)].point);
                        mark(x);
                        current = x;
                    }
                loop.points.assign(bwd.rbegin(), bwd.rend());
                // Both halves hold the starting edge, so the first two points of fwd are left out:
                // bwd q, s, c, d and fwd s, q, a, b give d, c, s, q, a, b.
                loop.points.insert(loop.points.end(), fwd.begin() + 2, fwd.end());
                // An open chain counts only with partial set and both ends on an open side of the
                // grid. A rejected one stays marked, so it is not walked again.
                if (!partial || !borderRegular[size_t(loop.points.front())] ||
                    !borderRegular[size_t(loop.points.back())])
                    continue;
            }
            if (loop.points.size() < 3)
                continue;
            loops.push_back(std::move(loop));
        }
    }
}
