// One pass of the tidy after a dynamic-topology stroke: points closer than
// the edge length to a region neighbour are folded into it, then the mesh is
// compacted.
#include <algorithm>

#include "ops/live_refine.h"

namespace ops {

namespace {

// The link test walks two rings side by side, which works only on ascending lists without repeats.
// Ring corners do arrive twice, since neighbouring faces around a point share a corner.
void sortUnique(std::vector<int>& v)
{
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

// Works greedily in region order: find the nearest neighbour q of p, test the join, then make p's
// faces name q and mark the two triangles on p-q dead. No point moves during the joins, so q keeps
// its place and the pointer P stays valid; the arrays shrink only in the compaction at the end.
// The mesh's own adjacency is read before the first join and is out of date after it, which is why
// the tests go through local lists.
int liveCollapse(Mesh& m, const std::vector<int>& region, float edge, std::vector<int>* survivors)
{
    const size_t V = m.vertexCount(), F = m.faceCount();
    if (V == 0 || !m.adjacencyCurrent())
        return 0;
    // Face words are read and moved only when there is one per face; otherwise no face counts as
    // hidden.
    const bool words = m.groups.size() == F;

    std::vector<uint8_t> inRegion(V, 0), done(V, 0), dead(F, 0);
    for (int p : region)
        if (p >= 0 && size_t(p) < V)
            inRegion[size_t(p)] = 1;
    // Face lists of the listed points, kept up to date by the joins.
    std::vector<int> listOf(V, -1);
    // The outer vector must not grow once the joins start, because facesAt hands out references
    // into it.
    std::vector<std::vector<int>> lists;
    for (int p : region)
    {
        if (p < 0 || size_t(p) >= V)
            continue;
        int& k = listOf[size_t(p)];
        if (k >= 0 && !lists[size_t(k)].empty())
            continue;
        if (k < 0)
        {
            k = int(lists.size());
            lists.emplace_back();
        }
        IdxSpan fs = m.facesOf(p);
        lists[size_t(k)].assign(fs.begin, fs.end);
    }
    static const std::vector<int> none;
    auto facesAt = [&](int v) -> const std::vector<int>& {
        const int k = listOf[size_t(v)];
        return k >= 0 ? lists[size_t(k)] : none;
    };

    const float best0 = edge * edge;
    const vec3* P = m.positions.data();
    std::vector<int> rp, rq, rall;
    int joined = 0;
    for (int p : region)
    {
        if (p < 0 || size_t(p) >= V || done[size_t(p)])
            continue;
        // 1. Nearest neighbour among the corners of p's live faces.
        float best = best0;
        int q = -1;
        bool blocked = false;
        const std::vector<int>& fp = facesAt(p);
        for (int f : fp)
        {
            if (dead[size_t(f)])
                continue;
            const Face& c = m.faces[size_t(f)];
            if (c[3] >= 0 || (words && (m.groups[size_t(f)] & kHiddenBit)))
            {
                blocked = true;
                break;
            }
            for (int k = 0; k < 3; ++k)
            {
                const int v = c[size_t(k)];
                // One neighbour outside the region rules p out, so a q that gets past this loop
                // has a face list of its own.
                if (!inRegion[size_t(v)])
                {
                    blocked = true;
                    break;
                }
                if (v == p || done[size_t(v)])
                    continue;
                const float d2 = length2(P[v] - P[p]);
                // The strict comparison leaves a neighbour at exactly `edge` alone and lets the
                // first of two equally near ones win. With edge 0.5, best starts at 0.25; a
                // neighbour 0.4 away (0.16) is taken and a later one at 0.45 (0.2025) is not.
                if (d2 < best)
                {
                    best = d2;
                    q = v;
                }
            }
            if (blocked)
                break;
        }
        if (blocked || q < 0)
            continue;
        // 2. p-q is an inner edge of exactly two triangles.
        int shared = 0;
        for (int f : fp)
        {
            if (dead[size_t(f)])
                continue;
            const Face& c = m.faces[size_t(f)];
            shared += (c[0] == q || c[1] == q || c[2] == q) ? 1 : 0;
        }
        if (shared != 2)
            continue;
        // 3. Link condition: the rings share only the two opposite corners.
        auto ring = [&](int a, int b, std::vector<int>& out) {
            out.clear();
            for (int f : facesAt(a))
            {
                if (dead[size_t(f)])
                    continue;
                const Face& c = m.faces[size_t(f)];
                for (int k = 0; k < Mesh::cornerCount(c); ++k)
                    if (c[size_t(k)] != a && c[size_t(k)] != b)
                        out.push_back(c[size_t(k)]);
            }
            sortUnique(out);
        };
        ring(p, q, rp);
        ring(q, p, rq);
        size_t common = 0;
        for (size_t i = 0, j = 0; i < rp.size() && j < rq.size();)
        {
            if (rp[i] < rq[j])
                ++i;
            else if (rq[j] < rp[i])
                ++j;
            else
            {
                ++common;
                ++i;
                ++j;
            }
        }
        // The two triangles on p-q account for two common corners. A third would be a point tied
        // to both p and q with no such triangle between, and the join would lay its two edges onto
        // one another.
        if (common != 2)
            continue;
        // 4. No face around p turns over or collapses.
        bool folds = false;
        for (int f : fp)
        {
            if (dead[size_t(f)])
                continue;
            const Face& c = m.faces[size_t(f)];
            if (c[0] == q || c[1] == q || c[2] == q)
                continue;
            vec3 k0 = P[c[0]], k1 = P[c[1]], k2 = P[c[2]];
            const vec3 b = cross(k1 - k0, k2 - k0);
            if (c[0] == p)
                k0 = P[q];
            else if (c[1] == p)
                k1 = P[q];
            else
                k2 = P[q];
            const vec3 a = cross(k1 - k0, k2 - k0);
            // The normal may tilt by up to about 78 degrees (cosine 0.2). Being negated, the test
            // also rejects a face with zero area before or after the move, and NaN. With p at
            // (0,0) and the others at (1,0) and (0,1), moving p to (1,1) turns the cross product
            // from 1 to -1: rejected.
            if (!(dot(a, b) > 0.2f * length(a) * length(b)))
            {
                folds = true;
                break;
            }
        }
        if (folds)
            continue;
        // 5. Join p into q.
        ring(p, -1, rall);
        int& kq = listOf[size_t(q)];
        for (int f : fp)
        {
            if (dead[size_t(f)])
                continue;
            Face& c = m.faces[size_t(f)];
            if (c[0] == q || c[1] == q || c[2] == q)
            {
                // The other corners' lists still hold this face, so each walk over a list has to
                // skip dead ones.
                dead[size_t(f)] = 1;
                continue;
            }
            for (int k = 0; k < 3; ++k)
                if (c[size_t(k)] == p)
                    c[size_t(k)] = q;
            // This face did not contain q, so q's list gains no repeat; its other corners already
            // list it.
            lists[size_t(kq)].push_back(f);
        }
        lists[size_t(listOf[size_t(p)])].clear();
        done[size_t(p)] = 1;
        // The ring includes q. Marking it prevents chains: q cannot itself be folded into a third
        // point later in the pass, carrying p's faces further than one edge.
        for (int v : rall)
            done[size_t(v)] = 1;
        ++joined;
    }
    if (joined == 0)
        return 0;

    // Compaction: live faces in order, the points they use in index order.
    std::vector<int> newIndex(V, -1);
    size_t keptFaces = 0;
    for (size_t f = 0; f < F; ++f)
    {
        if (dead[f])
            continue;
        const Face& c = m.faces[f];
        // Here 0 only flags a point as used; real indices are given out below. A joined p is in no
        // live face, stays at -1 and drops out.
        for (int k = 0; k < Mesh::cornerCount(c); ++k)
            newIndex[size_t(c[size_t(k)])] = 0;
        // keptFaces is at most f, so this overwrites only slots already read.
        m.faces[keptFaces] = c;
        if (words)
            m.groups[keptFaces] = m.groups[f];
        ++keptFaces;
    }
    m.faces.resize(keptFaces);
    if (words)
        m.groups.resize(keptFaces);
    const bool colours = m.colors.size() == V, masks = m.mask.size() == V, light = m.light.size() == V;
    size_t kept = 0;
    for (size_t v = 0; v < V; ++v)
    {
        if (newIndex[v] < 0)
            continue;
        newIndex[v] = int(kept);
        m.positions[kept] = m.positions[v];
        if (colours)
            m.colors[kept] = m.colors[v];
        if (masks)
            m.mask[kept] = m.mask[v];
        if (light)
            m.light[kept] = m.light[v];
        ++kept;
    }
    m.positions.resize(kept);
    if (colours)
        m.colors.resize(kept);
    if (masks)
        m.mask.resize(kept);
    if (light)
        m.light.resize(kept);
    m.normals.clear();
    for (Face& c : m.faces)
        for (int k = 0; k < Mesh::cornerCount(c); ++k)
            c[size_t(k)] = newIndex[size_t(c[size_t(k)])];
    if (survivors)
    {
        // Cleared before region is read, so survivors must be a different vector from region.
        survivors->clear();
        for (int p : region)
            if (p >= 0 && size_t(p) < V && newIndex[size_t(p)] >= 0)
                survivors->push_back(newIndex[size_t(p)]);
        sortUnique(*survivors);
    }
    m.topologyChanged();
    return joined;
}

}  // namespace ops
