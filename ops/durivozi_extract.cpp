// Extraction of polygons from the solved lattice of rung 0: point clusters,
// corners, the edge graph with its pruning, and the face walks.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "ops/durivozi.h"

namespace flow
{
namespace
{
// Turns a solved per-point lattice into a polygon mesh. Points that agree on a lattice position
// are clustered into corners, and pairs one lattice step apart become edges between those corners.
// The edge graph is pruned and its neighbour lists sorted by angle, and the walks depend on that
// order and on each edge being listed at both ends. Corner numbers change while clusters split and
// merge, so edges are kept as point pairs until the numbering is final. The walks then trace the
// graph's faces into the mesh, and corners no face uses are dropped.
constexpr long kParallelMin = 8192;
constexpr float kTwoPi = 6.28318530717958647692f;
// The longest walk that can still close has 12 corners, since the closing test comes before the
// step is counted.
constexpr int kWalkSteps = 12;

// Pair codes of step 1, one per adjacency entry.
enum : uint8_t
{
    kIgnore = 0,
    kJoin = 1,
    kEdge = 2,
};

// Points of each corner, ascending, as offsets into one list.
void pointsByCorner(const std::vector<int>& cornerOf, size_t C, std::vector<int>& start, std::vector<int>& items)
{
    // A counting sort that needs each entry of cornerOf in 0 to C - 1. For {1, 0, 1} and two
    // corners, start becomes {0, 1, 3} and items {1, 0, 2}.
    start.assign(C + 1, 0);
    for (int c : cornerOf)
        ++start[size_t(c) + 1];
    for (size_t c = 0; c < C; ++c)
        start[c + 1] += start[c];
    items.resize(cornerOf.size());
    std::vector<int> top(start.begin(), start.end() - 1);
    for (size_t i = 0; i < cornerOf.size(); ++i)
        items[size_t(top[size_t(cornerOf[i])]++)] = int(i);
}

// Weight, position and normal of every corner from its points. A corner
// whose points carry no area takes their plain means.
void cornerValues(const Level& lv, CornerGraph& g, size_t C)
{
    // Rebuilt from nothing on each call, so it must run again after any change to cornerOf and
    // before the positions are used.
    g.weights.assign(C, 0.0f);
    std::vector<vec3> wo(C), wn(C), o(C), nn(C);
    std::vector<int> count(C, 0);
    for (size_t i = 0; i < g.cornerOf.size(); ++i)
    {
        const size_t c = size_t(g.cornerOf[i]);
        const float w = lv.areas[i];
        g.weights[c] += w;
        wo[c] += lv.posField[i] * w;
        wn[c] += lv.normals[i] * w;
        o[c] += lv.posField[i];
        nn[c] += lv.normals[i];
        ++count[c];
    }
    g.positions.resize(C);
    g.normals.resize(C);
    for (size_t c = 0; c < C; ++c)
    {
        const float W = g.weights[c];
        vec3 p, n;
        if (W > 0)
        {
            p = wo[c] / std::max(1e-20f, W);
            n = wn[c];
        }
        else
        {
            // The lower bound of 1 keeps a corner without points from dividing by zero.
            p = o[c] / float(std::max(1, count[c]));
            n = nn[c];
        }
        const float l = length(n);
        g.positions[c] = p;
        // Normals that cancel out leave no direction, so a fixed unit vector stands in and later
        // steps can count on unit length.
        g.normals[c] = l > 1e-20f ? n / l : vec3(0, 0, 1);
    }
}

void removeFrom(std::vector<int>& list, int x) { list.erase(std::remove(list.begin(), list.end(), x), list.end()); }

void sortByAngle(CornerGraph& g)
{
    const long C = long(g.nbrs.size());
#pragma omp parallel for schedule(dynamic, 256) if (C >= kParallelMin)
    for (long c = 0; c < C; ++c)
    {
        std::vector<int>& list = g.nbrs[size_t(c)];
        if (list.size() < 2)
            continue;
        std::vector<std::pair<float, int>> keyed(list.size());
        // Equal angles fall back to the smaller corner number, so the order does not depend on how
        // the list was arranged before. Each thread rewrites only its own corner's list.
        for (size_t k = 0; k < list.size(); ++k)
            keyed[k] = {neighbourAngle(g.normals, g.positions, int(c), list[k]), list[k]};
        std::sort(keyed.begin(), keyed.end());
        for (size_t k = 0; k < list.size(); ++k)
            list[k] = keyed[k].second;
    }
}

}  // namespace

// Follows the parents to the root, pointing each visited entry at its grandparent to shorten later
// searches. With 5 -> 4 -> 3 and 3 its own parent, a search from 5 sets parent[5] to 3 and returns
// 3.
int findRoot(std::vector<int>& parent, int i)
{
    while (parent[size_t(i)] != i)
    {
        parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        i = parent[size_t(i)];
    }
    return i;
}

// Angle in radians, from -pi to pi, of the direction from c to b within the tangent plane at c.
// The reference direction depends on the normal alone, so angles around one corner compare with
// each other, but not with those of another corner. Rising angles run counter-clockwise seen from
// the tip of the normal.
float neighbourAngle(const std::vector<vec3>& normals, const std::vector<vec3>& positions, int c, int b)
{
    const vec3 n = normals[size_t(c)];
    vec3 d = positions[size_t(b)] - positions[size_t(c)];
    d = d - n * dot(n, d);
    const vec3 u = fallbackTangent(n);
    const vec3 v = cross(n, u);
    return std::atan2(dot(v, d), dot(u, d));
}

// Fills g from the level and adds to the counters in n without clearing them. If the level is
// empty or one of the checked arrays has the wrong size, g stays empty and extract then fails for
// want of faces.
void cornerGraph(const Level& lv, float s, CornerGraph& g, ExtractCounts& n)
{
    const size_t N = lv.size();
    const long Nl = long(N);
    const float s2 = s * s;
    g = CornerGraph();
    if (N == 0 || lv.adjStart.size() != N + 1 || lv.orient.size() != N || lv.posField.size() != N ||
        lv.normals.size() != N || lv.areas.size() != N)
        return;

    // 1. Point clusters. The pair tests only read, so they run side by side;
    // the joins and the edge list then follow in point and adjacency order.
    std::vector<uint8_t> code(lv.adjList.size(), kIgnore);
#pragma omp parallel for schedule(dynamic, 512) if (Nl >= kParallelMin)
    for (long il = 0; il < Nl; ++il)
    {
        const size_t i = size_t(il);
        for (int e = lv.adjStart[i]; e < lv.adjStart[i + 1]; ++e)
        {
            const int j = lv.adjList[size_t(e)];
            // Each pair is handled once, from its lower point. The other entry keeps the code
            // kIgnore.
            if (j <= int(i) || size_t(j) >= N)
                continue;
            const DirMatch m = matchDir(lv.orient[i], lv.normals[i], lv.orient[size_t(j)], lv.normals[size_t(j)]);
            vec3 a, b;
            std::array<int, 2> I{}, J{};
            const float cost = compatPos(lv.positions[i], lv.normals[i], m.a, lv.posField[i], lv.positions[size_t(j)],
                                         lv.normals[size_t(j)], m.b * m.sign, lv.posField[size_t(j)], s, a, b, &I, &J);
            // Written as a negation so that a cost that is not a number is rejected too.
            if (!(cost <= s2 * 0.25f))
                continue;
            // Equal lattice indices mean the same lattice point, but the pair joins only if the
            // two positions also lie within 0.3 s of each other.
            if (I[0] == J[0] && I[1] == J[1])
            {
                if (length2(lv.posField[i] - lv.posField[size_t(j)]) < 0.09f * s2)
                    code[size_t(e)] = kJoin;
            }
            else if (std::abs(I[0] - J[0]) + std::abs(I[1] - J[1]) == 1)
            {
                // One step along one axis makes an edge: (2, 1) and (2, 2) qualify, while the
                // diagonal pair (2, 1) and (3, 2) sums to 2 and is ignored.
                code[size_t(e)] = kEdge;
            }
        }
    }
    std::vector<int> parent(N);
    for (size_t i = 0; i < N; ++i)
        parent[i] = int(i);
    // Holds point numbers rather than corner numbers. The splits and merges below renumber
    // corners, and cornerOf leads from these pairs to the current ones.
    std::vector<std::pair<int, int>> edges;
    for (size_t i = 0; i < N; ++i)
        for (int e = lv.adjStart[i]; e < lv.adjStart[i + 1]; ++e)
        {
            const int j = lv.adjList[size_t(e)];
            if (code[size_t(e)] == kJoin)
            {
                const int ri = findRoot(parent, int(i)), rj = findRoot(parent, j);
                if (ri != rj)
                    parent[size_t(ri)] = rj;
            }
            else if (code[size_t(e)] == kEdge)
            {
                edges.emplace_back(int(i), j);
            }
        }

    // 2. Corners, numbered in order of first meeting.
    g.cornerOf.assign(N, -1);
    std::vector<int> cornerOfRoot(N, -1);
    size_t C = 0;
    for (size_t i = 0; i < N; ++i)
    {
        const size_t r = size_t(findRoot(parent, int(i)));
        if (cornerOfRoot[r] < 0)
            cornerOfRoot[r] = int(C++);
        g.cornerOf[i] = cornerOfRoot[r];
    }
    cornerValues(lv, g, C);

    // 3. Spread-out corners split into groups around seeds.
    {
        std::vector<uint8_t> flagged(C, 0);
        // Joins are tested pair by pair, so a chain of short links can tie together points that
        // lie far apart. A corner is flagged when one of its points lies more than 0.6 s from the
        // corner's position.
        for (size_t i = 0; i < N; ++i)
            if (length2(lv.posField[i] - g.positions[size_t(g.cornerOf[i])]) > 0.36f * s2)
                flagged[size_t(g.cornerOf[i])] = 1;
        std::vector<int> start, items;
        // These lists use the numbering before the split. That stays valid because the loop below
        // visits only the first C0 corners.
        pointsByCorner(g.cornerOf, C, start, items);
        std::vector<std::pair<vec3, int>> seeds;
        const size_t C0 = C;
        for (size_t c = 0; c < C0; ++c)
        {
            if (!flagged[c])
                continue;
            ++n.spread;
            seeds.clear();
            for (int k = start[c]; k < start[c + 1]; ++k)
            {
                const int i = items[size_t(k)];
                const vec3 o = lv.posField[size_t(i)];
                if (seeds.empty())
                {
                    // The first point keeps the old corner number, so the split leaves no number
                    // without points.
                    seeds.emplace_back(o, int(c));
                    continue;
                }
                int into = -1;
                // A point joins the first seed within 0.3 s, not the nearest. With s = 1 and equal
                // weights, points at 0, 0.2, 1.4 and 1.5 along a line form two groups, seeded at 0
                // and 1.4.
                for (const auto& sd : seeds)
                    if (length2(o - sd.first) < 0.09f * s2)
                    {
                        into = sd.second;
                        break;
                    }
                if (into < 0)
                {
                    into = int(C++);
                    seeds.emplace_back(o, into);
                }
                g.cornerOf[size_t(i)] = into;
            }
        }
        // The step below indexes positions by the new corner numbers, so the arrays must grow
        // first. Without new seeds the membership is unchanged and the values still hold.
        if (C != C0)
            cornerValues(lv, g, C);
    }

    // 4. Corners a lattice edge joins that lie too close merge.
    {
        std::vector<int> cp(C);
        for (size_t c = 0; c < C; ++c)
            cp[c] = int(c);
        int merges = 0;
        for (const auto& e : edges)
        {
            const int ca = findRoot(cp, g.cornerOf[size_t(e.first)]);
            const int cb = findRoot(cp, g.cornerOf[size_t(e.second)]);
            // The merge distance is about 0.35 s. Positions are not updated as merges are made, so
            // a merged group is judged by the position of its current root until the values are
            // rebuilt.
            if (ca != cb && length2(g.positions[size_t(ca)] - g.positions[size_t(cb)]) < 0.12f * s2)
            {
                cp[size_t(ca)] = cb;
                ++merges;
            }
        }
        n.merged += merges;
        if (merges > 0)
        {
            // Numbers the surviving roots without gaps, since the arrays below are sized and
            // indexed by the corner count.
            std::vector<int> renum(C, -1);
            size_t next = 0;
            for (size_t c = 0; c < C; ++c)
            {
                const size_t r = size_t(findRoot(cp, int(c)));
                if (renum[r] < 0)
                    renum[r] = int(next++);
            }
            for (size_t i = 0; i < N; ++i)
                g.cornerOf[i] = renum[size_t(findRoot(cp, g.cornerOf[i]))];
            C = next;
            cornerValues(lv, g, C);
        }
    }

    // 5. The edge graph: one sorted run of directed records.
    {
        std::vector<std::pair<int, int>> rec;
        rec.reserve(edges.size() * 2);
        for (const auto& e : edges)
        {
            const int a = g.cornerOf[size_t(e.first)], b = g.cornerOf[size_t(e.second)];
            // Edges that fell within one corner vanish, as do those of length 2 s or more. The
            // negated test also discards lengths that are not numbers.
            if (a == b || !(length2(g.positions[size_t(a)] - g.positions[size_t(b)]) < 4.0f * s2))
                continue;
            rec.emplace_back(a, b);
            rec.emplace_back(b, a);
        }
        // Many point pairs can link the same two corners, and sorting brings the copies together
        // so that one of each remains. As both directions were recorded, each edge stands in the
        // lists of both its ends.
        std::sort(rec.begin(), rec.end());
        rec.erase(std::unique(rec.begin(), rec.end()), rec.end());
        g.nbrs.assign(C, {});
        for (const auto& r : rec)
            g.nbrs[size_t(r.first)].push_back(r.second);
    }

    pruneGraph(g, n);
}

void pruneGraph(CornerGraph& g, ExtractCounts& n)
{
    const size_t C = g.nbrs.size();
    // 6. Nearly parallel edges lose the longer one; two passes at most.
    for (int pass = 0; pass < 2; ++pass)
    {
        sortByAngle(g);
        std::vector<std::pair<int, int>> drop;
        std::vector<float> ang;
        for (size_t c = 0; c < C; ++c)
        {
            const std::vector<int>& list = g.nbrs[c];
            const size_t m = list.size();
            // A corner with fewer than three neighbours is left alone here.
            if (m < 3)
                continue;
            ang.resize(m);
            for (size_t k = 0; k < m; ++k)
                ang[k] = neighbourAngle(g.normals, g.positions, int(c), list[k]);
            for (size_t k = 0; k < m; ++k)
            {
                const int cur = list[k], nxt = list[(k + 1) % m];
                float gap = ang[(k + 1) % m] - ang[k];
                // The last neighbour is compared with the first across the seam of the angle
                // range. Angles 3.0 and -3.0 give -6.0, which becomes about 0.28.
                if (gap < 0)
                    gap += kTwoPi;
                if (gap < 0.45f)
                {
                    const float dc = length2(g.positions[size_t(cur)] - g.positions[c]);
                    const float dn = length2(g.positions[size_t(nxt)] - g.positions[c]);
                    // Removals are only noted here, because the scan still reads the lists and
                    // their angles. An edge may be noted from both ends, and removing it a second
                    // time does nothing. At equal lengths the later neighbour goes.
                    drop.emplace_back(int(c), dc > dn ? cur : nxt);
                }
            }
        }
        if (drop.empty())
            break;
        for (const auto& d : drop)
        {
            // Both ends lose the edge together. A one-sided entry would end a walk when it looks
            // for the way back.
            removeFrom(g.nbrs[size_t(d.first)], d.second);
            removeFrom(g.nbrs[size_t(d.second)], d.first);
        }
    }

    // 7. Hanging edges are eaten back.
    for (bool changed = true; changed;)
    {
        changed = false;
        for (size_t c = 0; c < C; ++c)
        {
            if (g.nbrs[c].size() != 1)
                continue;
            const int x = g.nbrs[c][0];
            g.nbrs[c].clear();
            removeFrom(g.nbrs[size_t(x)], int(c));
            ++n.hanging;
            changed = true;
        }
    }

    // 8.
    sortByAngle(g);
}

// R must hold the graph's corners under the same numbers, as walks are written straight into its
// faces. Each closed walk becomes a face or is counted under a reason for its rejection.
void walkFaces(const CornerGraph& g, float s, Mesh& R, ExtractCounts& n)
{
    const size_t C = g.nbrs.size();
    const float far2 = 6.25f * s * s;
    // One mark per directed edge, laid out by running sums of the list sizes. An edge can thus be
    // walked once in each direction, once for the face on either side.
    std::vector<int> markStart(C + 1, 0);
    for (size_t c = 0; c < C; ++c)
        markStart[c + 1] = markStart[c] + int(g.nbrs[c].size());
    std::vector<uint8_t> marked(static_cast<size_t>(markStart[C]), 0);
    auto mark = [&](int c, int k) -> uint8_t& { return marked[size_t(markStart[size_t(c)] + k)]; };
    const bool withNormals = R.normals.size() == R.positions.size();

    std::vector<int> walk;
    for (size_t v0 = 0; v0 < C; ++v0)
    {
        const int v = int(v0);
        for (int k = 0; k < int(g.nbrs[v0].size()); ++k)
        {
            if (mark(v, k))
                continue;
            ++n.walks;
            int cur = v, slot = k, steps = kWalkSteps;
            bool closed = false;
            walk.clear();
            for (;;)
            {
                walk.push_back(cur);
                // Marks stay set when a walk fails, so its edges are not used to start another.
                mark(cur, slot) = 1;
                const int nxt = g.nbrs[size_t(cur)][size_t(slot)];
                const std::vector<int>& nl = g.nbrs[size_t(nxt)];
                const auto at = std::find(nl.begin(), nl.end(), cur);
                if (nl.empty() || at == nl.end())
                    break;
                const int m = int(nl.size());
                // Leaves by the neighbour just before the one it came from, wrapping from slot 0
                // to the last. On a square grid a walk arriving eastwards looks back west at 180
                // degrees and goes on north at 90, so faces run counter-clockwise about the
                // normals.
                const int nslot = (int(at - nl.begin()) + m - 1) % m;
                // Coming back to the first corner is not enough; the next directed edge must also
                // be the one the walk began with. A corner passed twice is thus walked through and
                // caught by the test for repeats.
                if (nxt == v && nslot == k)
                {
                    closed = true;
                    break;
                }
                if (mark(nxt, nslot) || --steps == 0)
                    break;
                cur = nxt;
                slot = nslot;
            }
            if (!closed)
            {
                ++n.notClosed;
                continue;
            }

            const size_t m = walk.size();
            if (m < 3)
            {
                ++n.tooLong;
                continue;
            }
            bool twice = false;
            for (size_t a = 0; a < m && !twice; ++a)
                for (size_t b = a + 1; b < m && !twice; ++b)
                    twice = walk[a] == walk[b];
            if (twice)
            {
                ++n.crossed;
                continue;
            }
            bool tooFar = false;
            for (size_t a = 0; a < m && !tooFar; ++a)
                tooFar = length2(g.positions[size_t(walk[a])] - g.positions[size_t(walk[(a + 1) % m])]) > far2;
            // Triangles and quads are judged by their sides alone, with a limit of 2.5 s. Larger
            // polygons must also keep each pair of corners within it, so that a long thin outline
            // is not fanned.
            if (m >= 5)
                for (size_t a = 0; a < m && !tooFar; ++a)
                    for (size_t b = a + 2; b < m && !tooFar; ++b)
                        tooFar = length2(g.positions[size_t(walk[a])] - g.positions[size_t(walk[b])]) > far2;
            if (tooFar)
            {
                ++n.tooFar;
                continue;
            }
            if (m == 3)
                R.addFace(walk[0], walk[1], walk[2], -1, 0);
            else if (m == 4)
                R.addFace(walk[0], walk[1], walk[2], walk[3], 0);
            else
            {
                const size_t before = R.positions.size();
                pokeQuads(R, walk, -1);
                if (withNormals)
                {
                    // The fan's centre faces as its corners do.
                    vec3 sum;
                    for (int c : walk)
                        sum += g.normals[size_t(c)];
                    const float l = length(sum);
                    // First cut or filled to the length before the fan, then extended, so the
                    // centre gets this normal whether or not addVertex has already made an entry
                    // for it.
                    R.normals.resize(before, vec3(0, 0, 1));
                    R.normals.resize(R.positions.size(), l > 1e-20f ? sum / l : vec3(0, 0, 1));
                }
            }
        }
    }
}

// Returns false when fewer than eight faces come out. R then still holds the unreduced corners and
// whatever faces were found.
bool extract(const Level& rung0, float s, Mesh& R, ExtractCounts& n)
{
    CornerGraph g;
    cornerGraph(rung0, s, g, n);
    R = Mesh();
    R.positions = g.positions;
    R.normals = g.normals;
    walkFaces(g, s, R, n);
    if (R.faces.size() < 8)
        return false;

    // 12. Only the corners faces use, in order of first use.
    std::vector<int> map(R.positions.size(), -1);
    std::vector<vec3> pos, nrm;
    pos.reserve(R.positions.size());
    nrm.reserve(R.positions.size());
    for (Face& f : R.faces)
    {
        const int k = Mesh::cornerCount(f);
        for (int c = 0; c < k; ++c)
        {
            int& to = map[size_t(f[size_t(c)])];
            if (to < 0)
            {
                to = int(pos.size());
                pos.push_back(R.positions[size_t(f[size_t(c)])]);
                nrm.push_back(R.normals[size_t(f[size_t(c)])]);
            }
            f[size_t(c)] = to;
        }
    }
    R.positions = std::move(pos);
    R.normals = std::move(nrm);
    return true;
}

}  // namespace flow
