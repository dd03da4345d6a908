// The loop-splitting engine: corner tables, picked sides, sectors around the
// cut points, the moved faces, strips along every split side and the corner
// fills.
#include "ops/loop_split.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace {

// Clears the hidden bit and keeps the rest, so strips beside a hidden face take its group without
// being hidden themselves.
constexpr int kWordMask = ~kHiddenBit;  // 0xbfffffff

// A run inside Engine::chains, kept as indices because that vector grows, and may move, while
// chains are added.
struct Chain
{
    int start = 0;
    int len = 0;
};

// Union-find over a small list.
int findRoot(std::vector<int>& parent, int i)
{
    while (parent[size_t(i)] != i)
    {
        // Hooks i to its grandparent on the way up, which shortens later walks without changing
        // the root.
        parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        i = parent[size_t(i)];
    }
    return i;
}

// Lengths up to 1e-20, and NaN, give the fallback instead of a division by almost nothing.
vec3 unitOr(vec3 d, vec3 fallback)
{
    const float l = length(d);
    return l > 1e-20f ? d / l : fallback;
}

// Drops each point equal to the one before it, then trailing points equal to
// the first.
void dedupe(std::vector<int>& p)
{
    size_t n = 0;
    for (size_t i = 0; i < p.size(); ++i)
        if (n == 0 || p[i] != p[n - 1])
            p[n++] = p[i];
    // The guard keeps one point when all are equal. {5, 5, 7, 5} is {5, 7, 5} after the loop above
    // and {5, 7} here.
    while (n > 1 && p[n - 1] == p[0])
        --n;
    p.resize(n);
}

// cornerTables numbers and pairs the sides, pickAndMark chooses those to open, sectors groups the
// corners that stay connected around the touched points, sectorPoints places a point for each
// group, moveFaces puts the old faces on those points, and strips and cornerFills close the gaps.
// The order is fixed, since later steps read the tables of earlier ones, and out must hold the
// source points, colours and mask before sectorPoints runs. src and opts are references and must
// outlive the engine.
struct Engine
{
    const Mesh& src;
    const SplitOpts& opts;
    int* counter;
    Mesh out;

    int F = 0;
    // A corner number also names the side leaving that corner. For a quad followed by a triangle
    // firstCorner is 0, 4, 7, so corner 5 is side 1 of face 1. twin is the neighbour's matching
    // side, or -1 without one.
    std::vector<int> firstCorner, cornerFace, twin;
    std::vector<uint8_t> marked, markedPoint;
    // A sector is a set of corners at one marked point still joined across unmarked sides. Sector
    // s owns sectorCorners from sectorStart[s] up to sectorStart[s + 1], belongs to source point
    // sectorV[s] and lands on output point sectorPoint[s]. Point v has sectorsAt[v] sectors,
    // numbered on from firstSector[v]. sectorOf stays -1 for corners at unmarked points.
    std::vector<int> sectorOf, sectorPoint, sectorV, sectorStart, sectorCorners, sectorsAt, firstSector;
    std::unordered_map<uint64_t, Chain> cache;
    std::vector<int> chains;
    int fresh = 1;
    bool words = false;

    Engine(const Mesh& s, const SplitOpts& o, int* c) : src(s), opts(o), counter(c) {}

    int faceOf(int c) const { return cornerFace[size_t(c)]; }
    int sideOf(int c) const { return c - firstCorner[size_t(faceOf(c))]; }
    int cornersOf(int f) const { return firstCorner[size_t(f) + 1] - firstCorner[size_t(f)]; }
    int pointOf(int c) const { return src.faces[size_t(faceOf(c))][size_t(sideOf(c))]; }
    int nextCorner(int c) const
    {
        const int f = faceOf(c);
        return firstCorner[size_t(f)] + (sideOf(c) + 1) % cornersOf(f);
    }
    // Adding n first makes side 0 wrap to n - 1 instead of going negative.
    int prevCorner(int c) const
    {
        const int f = faceOf(c);
        const int n = cornersOf(f);
        return firstCorner[size_t(f)] + (sideOf(c) + n - 1) % n;
    }
    int groupWord(int f) const { return words ? src.groups[size_t(f)] & kWordMask : 1; }

    // `like` may be a source index, because out begins with the source points in the same order.
    // Colours and mask must already be as long as positions, or the new entries would belong to
    // another point.
    int addPoint(vec3 p, int like)
    {
        out.positions.push_back(p);
        out.colors.push_back(out.colors[size_t(like)]);
        out.mask.push_back(out.mask[size_t(like)]);
        return int(out.positions.size()) - 1;
    }

    // Expects at most four corners and removes repeats from p itself. A quad with two equal
    // neighbouring corners becomes a triangle; one pinched to an edge adds nothing and is not
    // counted.
    void addPoly(std::vector<int>& p, int group)
    {
        dedupe(p);
        if (p.size() < 3)
            return;
        out.faces.push_back({p[0], p[1], p[2], p.size() > 3 ? p[3] : -1});
        out.groups.push_back(group);
        ++*counter;
    }

    bool cornerTables();
    bool pickAndMark(std::vector<int>& markedList);
    void sectors();
    void sectorPoints();
    void moveFaces();
    std::vector<int> stripPoints(int v, int d, int e);
    void strips(const std::vector<int>& markedList);
    void cornerFills();
};

bool Engine::cornerTables()
{
    F = int(src.faces.size());
    firstCorner.assign(size_t(F) + 1, 0);
    for (int f = 0; f < F; ++f)
        firstCorner[size_t(f) + 1] = firstCorner[size_t(f)] + Mesh::cornerCount(src.faces[size_t(f)]);
    const int C = firstCorner[size_t(F)];
    if (C == 0)
        return false;
    cornerFace.resize(size_t(C));
    twin.assign(size_t(C), -1);
#pragma omp parallel for schedule(static, 4096)
    // Each pass writes only its own face's corner slots and reads the finished firstCorner, so the
    // passes do not depend on each other.
    for (int f = 0; f < F; ++f)
        for (int k = 0; k < cornersOf(f); ++k)
        {
            const int c = firstCorner[size_t(f)] + k;
            cornerFace[size_t(c)] = f;
            const int64_t o = otherSide(src, f, k);
            if (otherFace(o) >= 0)
                twin[size_t(c)] = firstCorner[size_t(otherFace(o))] + otherCorner(o);
        }
    return true;
}

bool Engine::pickAndMark(std::vector<int>& markedList)
{
    const int C = firstCorner[size_t(F)];
    const std::vector<int> picked = pickInOrder(C, [&](int c) {
        const int t = twin[size_t(c)];
        if (t < 0)
            return false;
        if (opts.edgeTest(faceOf(c), sideOf(c), faceOf(t)))
            return true;
        // The edge is offered from both faces, and one acceptance is enough. t's partner is looked
        // up rather than taken to be c: where three or more faces share an edge, two sides can
        // name the same twin.
        const int tt = twin[size_t(t)];
        return opts.edgeTest(faceOf(t), sideOf(t), tt < 0 ? -1 : faceOf(tt));
    });
    marked.assign(size_t(C), 0);
    markedPoint.assign(src.positions.size(), 0);
    for (int c : picked)
    {
        if (marked[size_t(c)])
            continue;
        const int t = twin[size_t(c)];
        marked[size_t(c)] = 1;
        marked[size_t(t)] = 1;
        markedPoint[size_t(pointOf(c))] = 1;
        markedPoint[size_t(pointOf(nextCorner(c)))] = 1;
        markedList.push_back(c);
        markedList.push_back(t);
    }
    // Ascending order makes the strips, and the points they add, follow the corner numbering.
    std::sort(markedList.begin(), markedList.end());
    markedList.erase(std::unique(markedList.begin(), markedList.end()), markedList.end());
    return !markedList.empty();
}

// Corners around a marked point are merged when the side between them is unmarked; marked sides
// and borders keep them apart. Four quads with a cut straight through their common point give two
// sectors of two corners. If the cut ends there, the three unmarked sides still link all four
// corners into one sector.
void Engine::sectors()
{
    const int C = firstCorner[size_t(F)];
    sectorOf.assign(size_t(C), -1);
    const int V = int(src.positions.size());
    sectorsAt.assign(size_t(V), 0);
    firstSector.assign(size_t(V), -1);
    sectorStart.push_back(0);
    std::vector<int> list, parent, classSector;
    for (int v = 0; v < V; ++v)
    {
        if (!markedPoint[size_t(v)])
            continue;
        list.clear();
        const IdxSpan around = src.facesOf(v);
        for (const int* it = around.begin; it != around.end; ++it)
            for (int k = 0, g = *it; k < cornersOf(g); ++k)
                if (src.faces[size_t(g)][size_t(k)] == v)
                    list.push_back(firstCorner[size_t(g)] + k);
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        const int L = int(list.size());
        parent.resize(size_t(L));
        std::iota(parent.begin(), parent.end(), 0);
        for (int i = 0; i < L; ++i)
        {
            const int c = list[size_t(i)];
            for (int side : {c, prevCorner(c)})
            {
                const int t = twin[size_t(side)];
                if (marked[size_t(side)] || t < 0)
                    continue;
                // Picks the end of the twin that lies at v: the twin of the side leaving v arrives
                // there, so its next corner is meant, while the twin of the side arriving at v
                // starts there.
                const int at = pointOf(t) == v ? t : nextCorner(t);
                const auto it = std::lower_bound(list.begin(), list.end(), at);
                if (it != list.end() && *it == at)
                {
                    const int a = findRoot(parent, i), b = findRoot(parent, int(it - list.begin()));
                    // Hanging the larger root under the smaller keeps the root the smallest index,
                    // on which the numbering below rests.
                    parent[size_t(std::max(a, b))] = std::min(a, b);
                }
            }
        }
        // Roots are the smallest index of their class, so sectors come in
        // the order of their smallest corner.
        classSector.assign(size_t(L), -1);
        const int first = int(sectorV.size());
        for (int i = 0; i < L; ++i)
            if (findRoot(parent, i) == i)
            {
                classSector[size_t(i)] = int(sectorV.size());
                sectorV.push_back(v);
            }
        const int made = int(sectorV.size()) - first;
        std::vector<int> count(size_t(made), 0);
        for (int i = 0; i < L; ++i)
            ++count[size_t(classSector[size_t(findRoot(parent, i))] - first)];
        const int base = int(sectorCorners.size());
        sectorCorners.resize(size_t(base + L));
        std::vector<int> fill(static_cast<size_t>(made));
        int run = base;
        // Counting sort by sector: with base 10 and counts 3 and 2, fill starts at 10 and 13, and
        // sectorStart gains 13 and 15.
        for (int s = 0; s < made; ++s)
        {
            fill[size_t(s)] = run;
            run += count[size_t(s)];
            sectorStart.push_back(run);
        }
        for (int i = 0; i < L; ++i)
        {
            const int s = classSector[size_t(findRoot(parent, i))];
            sectorCorners[size_t(fill[size_t(s - first)]++)] = list[size_t(i)];
            sectorOf[size_t(list[size_t(i)])] = s;
        }
        sectorsAt[size_t(v)] = made;
        firstSector[size_t(v)] = first;
    }
}

void Engine::sectorPoints()
{
    const int S = int(sectorV.size());
    sectorPoint.resize(size_t(S));
    std::vector<vec3> M, U;
    std::vector<int> added;
    for (int s = 0; s < S; ++s)
    {
        const int v = sectorV[size_t(s)];
        sectorPoint[size_t(s)] = v;
        float off = 0;
        for (int i = sectorStart[size_t(s)]; i < sectorStart[size_t(s) + 1]; ++i)
            off = std::max(off, opts.offset(faceOf(sectorCorners[size_t(i)])));
        // With a single sector the cut does not separate anything here, so the point stays and the
        // strips narrow to it. An offset that is zero, negative or NaN also leaves it in place.
        if (!(off > 0) || sectorsAt[size_t(v)] < 2)
            continue;
        const vec3 P = src.positions[size_t(v)];
        M.clear();
        U.clear();
        added.clear();
        vec3 centres(0, 0, 0);
        float dmin = 1e30f;
        const int n = sectorStart[size_t(s) + 1] - sectorStart[size_t(s)];
        for (int i = sectorStart[size_t(s)]; i < sectorStart[size_t(s) + 1]; ++i)
        {
            const int c = sectorCorners[size_t(i)];
            const int f = faceOf(c);
            const int w = pointOf(nextCorner(c)), u = pointOf(prevCorner(c));
            const vec3 dw = src.positions[size_t(w)] - P, du = src.positions[size_t(u)] - P;
            dmin = std::min(dmin, std::min(length(dw), length(du)));
            if (marked[size_t(c)])
                M.push_back(unitOr(dw, vec3(0, 0, 1)));
            else
            {
                U.push_back(unitOr(dw, vec3(0, 0, 1)));
                added.push_back(w);
            }
            const int p = prevCorner(c);
            if (marked[size_t(p)])
                M.push_back(unitOr(du, vec3(0, 0, 1)));
            else if (std::find(added.begin(), added.end(), u) == added.end())
            {
                U.push_back(unitOr(du, vec3(0, 0, 1)));
                added.push_back(u);
            }
            centres = centres + src.faceCenter(f);
        }
        size_t kept = 0;
        for (size_t i = 0; i < U.size(); ++i)
        {
            bool seen = false;
            // Directions within about 0.8 degrees count as one. This also catches a side entered
            // from both of its faces, which would otherwise pull the sum towards itself.
            for (size_t j = 0; j < kept && !seen; ++j)
                seen = dot(U[i], U[j]) > 0.9999f;
            if (!seen)
                U[kept++] = U[i];
        }
        U.resize(kept);
        vec3 np;
        // A sector of one corner between two marked sides has no unmarked side to slide along and
        // takes the face-centre branch.
        if (opts.average && !U.empty())
        {
            vec3 sum(0, 0, 0);
            for (const vec3& d : U)
                sum = sum + d;
            const vec3 dir = unitOr(sum, vec3(0, 0, 1));
            float k = 1;
            if (!M.empty())
            {
                k = 0;
                // k becomes the mean sine of the angle between dir and the marked sides, which
                // turns a width into a travel distance. At 45 degrees k is 0.707, so an offset of
                // 0.1 needs a travel of about 0.141.
                for (const vec3& m : M)
                    k += length(cross(dir, m));
                k /= float(M.size());
            }
            // Limits the travel to five times the offset when dir runs almost along the cut.
            k = std::max(k, 0.2f);
            const float d = opts.constant ? off / k : off * dmin;
            // At 0.45 of the shortest side, two points sliding towards each other along one side
            // still keep a tenth of it between them.
            np = P + dir * std::min(0.45f * dmin, d);
        }
        else
        {
            const vec3 g = centres / float(n);
            const float len = length(g - P);
            // If the mean face centre lies on P, the direction is zero and the new point sits on
            // P, yet remains a separate point.
            const vec3 dir = len > 1e-12f ? (g - P) / len : vec3(0, 0, 0);
            const float k = M.size() >= 2 ? std::max(length(cross(M[0], dir)), 0.2f) : 1.0f;
            // Without opts.constant the offset is a fraction of the way to the mean centre: 0.3
            // with len 2 moves 0.6, well under the cap of 1.8.
            const float d = opts.constant ? off / k : off * len;
            np = P + dir * std::min(0.9f * len, d);
        }
        sectorPoint[size_t(s)] = addPoint(np, v);
    }
}

// Source faces keep their index, corner count and whole group word, hidden bit included; only
// corners at marked points change. It sizes the face list to exactly F, so new polygons can be
// appended only afterwards.
void Engine::moveFaces()
{
    out.faces.resize(size_t(F));
    out.groups.resize(size_t(F));
#pragma omp parallel for schedule(static, 4096)
    for (int f = 0; f < F; ++f)
    {
        Face q = src.faces[size_t(f)];
        for (int k = 0; k < cornersOf(f); ++k)
        {
            const int s = sectorOf[size_t(firstCorner[size_t(f)] + k)];
            if (s >= 0)
                q[size_t(k)] = sectorPoint[size_t(s)];
        }
        out.faces[size_t(f)] = q;
        out.groups[size_t(f)] = words ? src.groups[size_t(f)] : 1;
    }
}

// Returns the points leading from sector d to sector e at v, opts.strips + 1 of them when strips
// is at least 1. A chain is made once per pair and stored from the lower sector to the higher, so
// strips and corner fills that meet there share the same points and leave no crack. A sector
// belongs to one source point, so the pair alone is enough as key.
std::vector<int> Engine::stripPoints(int v, int d, int e)
{
    const int lo = std::min(d, e), hi = std::max(d, e);
    const uint64_t key = (uint64_t(uint32_t(lo)) << 32) | uint32_t(hi);
    auto it = cache.find(key);
    if (it == cache.end())
    {
        const int A = sectorPoint[size_t(lo)], B = sectorPoint[size_t(hi)];
        const int n = opts.strips;
        Chain ch;
        ch.start = int(chains.size());
        // Repeating the point keeps the chain at full length, so callers can index it as usual
        // while addPoly drops the repeats.
        if (A == B)
        {
            for (int i = 0; i < n; ++i)
                chains.push_back(A);
            chains.push_back(B);
        }
        else if (n <= 1)
        {
            chains.push_back(A);
            chains.push_back(B);
        }
        else
        {
            chains.push_back(A);
            const vec3 P = src.positions[size_t(v)];
            for (int i = 1; i < n; ++i)
            {
                // Taken by value, because addPoint grows out.positions and may move it.
                const vec3 a = out.positions[size_t(A)], b = out.positions[size_t(B)];
                const float t = float(i) / float(n);
                vec3 p;
                // The rounded form is a quadratic curve with P as control point: at t = 0.5 it is
                // a quarter a, half P and a quarter b. The other form follows a-P-b in straight
                // legs: with 4 strips, points 1, 2 and 3 lie midway from a to P, on P, and midway
                // from P to b.
                if (opts.round)
                    p = a * ((1 - t) * (1 - t)) + P * (2 * t * (1 - t)) + b * (t * t);
                else if (2 * i == n)
                    p = P;
                else if (2 * i < n)
                    p = a + (P - a) * (2 * t);
                else
                    p = P + (b - P) * (2 * t - 1);
                chains.push_back(addPoint(p, v));
            }
            chains.push_back(B);
        }
        ch.len = int(chains.size()) - ch.start;
        it = cache.emplace(key, ch).first;
    }
    std::vector<int> r(chains.begin() + it->second.start, chains.begin() + it->second.start + it->second.len);
    if (e < d)
        std::reverse(r.begin(), r.end());
    return r;
}

void Engine::strips(const std::vector<int>& markedList)
{
    std::vector<int> poly;
    for (int c : markedList)
    {
        const int t = twin[size_t(c)];
        if (t < c)
            continue;
        const int A = faceOf(c), B = faceOf(t);
        const int a = pointOf(c), b = pointOf(t);
        // t runs from b to a, so face B's corner at a is nextCorner(t) and its corner at b is t.
        // Both chains therefore lead from face A to face B.
        const std::vector<int> chain1 = stripPoints(a, sectorOf[size_t(c)], sectorOf[size_t(nextCorner(t))]);
        const std::vector<int> chain2 = stripPoints(b, sectorOf[size_t(nextCorner(c))], sectorOf[size_t(t)]);
        const int gA = groupWord(A), gB = groupWord(B);
        for (int i = 0; i < opts.strips; ++i)
        {
            // Going from b's chain to a's runs against A's own side a-b, as a neighbour facing the
            // same way must.
            poly = {chain2[size_t(i)], chain1[size_t(i)], chain1[size_t(i) + 1], chain2[size_t(i) + 1]};
            int g = opts.newGroup;
            // The halves take the groups of their own side and an odd middle strip takes the fresh
            // one: 3 strips give gA, fresh, gB; 4 give gA, gA, gB, gB; a single strip is fresh.
            if (g < 0)
                g = 2 * i + 1 < opts.strips ? gA : 2 * i < opts.strips ? fresh : gB;
            addPoly(poly, g);
        }
    }
}

void Engine::cornerFills()
{
    const int V = int(src.positions.size());
    const int group = opts.newGroup >= 0 ? opts.newGroup : fresh;
    const bool normals = src.normals.size() == src.positions.size();
    std::vector<int> ring, poly;
    for (int v = 0; v < V; ++v)
    {
        // Where two sectors meet, the strips share one chain and leave no hole; from three on, the
        // chains enclose one.
        if (sectorsAt[size_t(v)] < 3)
            continue;
        const int s0 = firstSector[size_t(v)];
        bool open = false;
        for (int i = sectorStart[size_t(s0)]; i < sectorStart[size_t(s0 + sectorsAt[size_t(v)])] && !open; ++i)
        {
            const int c = sectorCorners[size_t(i)];
            open = twin[size_t(c)] < 0 || twin[size_t(prevCorner(c))] < 0;
        }
        if (open)
            continue;
        ring.clear();
        const int start = sectorCorners[size_t(sectorStart[size_t(s0)])];
        int c = start;
        // Steps from face to face around v, appending a chain at each marked side without its last
        // point, which begins the next chain. The border test above ensures that twin is valid
        // here; the step limit ends the walk even if it does not return to start.
        for (int step = 0; step < 64; ++step)
        {
            const int next = nextCorner(twin[size_t(c)]);
            if (marked[size_t(c)])
            {
                const std::vector<int> ch = stripPoints(v, sectorOf[size_t(c)], sectorOf[size_t(next)]);
                ring.insert(ring.end(), ch.begin(), ch.end() - 1);
            }
            c = next;
            if (c == start)
                break;
        }
        const size_t m = ring.size();
        if (m < 3)
            continue;
        // The walk turns clockwise seen from the front: turned round, the
        // ring winds like the faces even when its area vanishes (every
        // other point on v itself, as with even strip counts). Reversals
        // keep the ring's first point.
        std::reverse(ring.begin() + 1, ring.end());
        vec3 nrm(0, 0, 0);
        // The summed cross products point along the ring's normal. A zero sum fails the test below
        // and leaves the winding alone.
        for (size_t i = 0; i < m; ++i)
            nrm = nrm + cross(out.positions[size_t(ring[i])], out.positions[size_t(ring[(i + 1) % m])]);
        const vec3 ref = normals ? src.normals[size_t(v)] : vec3(0, 0, 1);
        if (dot(nrm, ref) < 0)
            std::reverse(ring.begin() + 1, ring.end());
        // With one strip, three marked sides give a triangle and four a quad, so no centre point
        // is needed.
        if (m <= 4)
        {
            poly = ring;
            addPoly(poly, group);
            continue;
        }
        vec3 centre(0, 0, 0);
        for (int r : ring)
            centre = centre + out.positions[size_t(r)];
        centre = centre / float(m);
        if (opts.round)
            centre = centre + (src.positions[size_t(v)] - centre) * 0.5f;
        const int ci = addPoint(centre, v);
        // A quad uses up two ring sides, so m must be even: 8 points give four quads, or eight
        // triangles with triCorners.
        if (opts.triCorners || m % 2 == 1)
            for (size_t i = 0; i < m; ++i)
            {
                poly = {ci, ring[i], ring[(i + 1) % m]};
                addPoly(poly, group);
            }
        else
            for (size_t i = 0; i < m; i += 2)
            {
                poly = {ci, ring[i], ring[i + 1], ring[(i + 2) % m]};
                addPoly(poly, group);
            }
    }
}

}  // namespace

// Packs the side into the upper 32 bits and the face into the lower, so side 2 of face 7 is 2 *
// 2^32 + 7; -1 means none. A match must run the edge the opposite way, so a neighbour wound
// against f is not found. Of several matches the first in facesOf(b) is returned.
int64_t otherSide(const Mesh& m, int f, int k)
{
    const Face& q = m.faces[size_t(f)];
    const int n = Mesh::cornerCount(q);
    const int a = q[size_t(k)], b = q[size_t((k + 1) % n)];
    const IdxSpan around = m.facesOf(b);
    for (const int* it = around.begin; it != around.end; ++it)
    {
        const int g = *it;
        if (g == f)
            continue;
        const Face& p = m.faces[size_t(g)];
        const int ng = Mesh::cornerCount(p);
        for (int j = 0; j < ng; ++j)
            if (p[size_t(j)] == b && p[size_t((j + 1) % ng)] == a)
                return int64_t(uint64_t(uint32_t(j)) << 32 | uint32_t(g));
    }
    return -1;
}

// Returns an empty mesh when src has no faces, no side is picked, or a fresh group is wanted and
// no id is left. src needs its adjacency, since facesOf is read throughout. *newPolys is added to
// rather than set, so the caller has to start it at 0.
Mesh splitAlong(const Mesh& src, const SplitOpts& opts, int* newPolys)
{
    int scratch = 0;
    Engine e(src, opts, newPolys ? newPolys : &scratch);
    if (!e.cornerTables())
        return Mesh();
    std::vector<int> markedList;
    if (!e.pickAndMark(markedList))
        return Mesh();
    e.words = src.groups.size() == src.faces.size();
    // Held in 64 bits so that top + 1 cannot overflow.
    int64_t top = 0;
    if (e.words)
        for (int w : src.groups)
            top = std::max<int64_t>(top, w & kWordMask);
    else if (e.F > 0)
        top = 1;
    e.fresh = e.F > 0 ? int(std::min<int64_t>(top + 1, INT32_MAX)) : 1;
    // A fresh id past the id bits would read as hidden.
    if (opts.newGroup < 0 && top + 1 > kGroupMask)
        return Mesh();
    e.sectors();
    // The source points go in first under their old indices, which addPoint and the unsplit
    // sectors rely on. Missing colours become white and missing mask values 0.
    e.out.positions = src.positions;
    e.out.colors = src.colors;
    e.out.mask = src.mask;
    e.out.colors.resize(src.positions.size(), vec3(1, 1, 1));
    e.out.mask.resize(src.positions.size(), 0.0f);
    e.sectorPoints();
    e.moveFaces();
    e.strips(markedList);
    e.cornerFills();
    Mesh out = std::move(e.out);
    out.ensureAttributes();
    out.buildAdjacency();
    out.computeNormals();
    return out;
}

// Longer polygons are fanned from p[0] in quads, with a triangle left over when the count is odd:
// 5 points give 0-1-2-3 and 0-3-4, 6 give 0-1-2-3 and 0-3-4-5. Repeated points are not removed,
// and groups grows in step with faces.
void emitPoly(Mesh& m, const std::vector<int>& p, int group)
{
    const size_t n = p.size();
    if (n < 3)
        return;
    if (n <= 4)
    {
        m.faces.push_back({p[0], p[1], p[2], n == 4 ? p[3] : -1});
        m.groups.push_back(group);
        return;
    }
    size_t i = 1;
    for (; i + 2 < n; i += 2)
    {
        m.faces.push_back({p[0], p[i], p[i + 1], p[i + 2]});
        m.groups.push_back(group);
    }
    if (n % 2 == 1)
    {
        m.faces.push_back({p[0], p[n - 2], p[n - 1], -1});
        m.groups.push_back(group);
    }
}
