// Reconstruct Subdiv: reading the lowest level as one smooth division of a
// coarser mesh and inserting that mesh below it.
//
// The points are two-coloured along edges (edge points against corner and
// face points), then each of two readings splits the second colour into
// corner and face points across the quads' diagonals and rebuilds a coarse
// polygon around every face point. When both readings hold, the one whose
// division lies closer to the given level wins. The given level and those
// above it are then laid out as the division of the new level would lay
// them out (ops/relayout.h), so stepping between the levels pairs the right
// points.
#include <algorithm>
#include <cmath>
#include <utility>

#include "ops/relayout.h"
#include "ops/subdivide.h"
#include "ops/volume.h"
#include "scene/level_adjacency.h"
#include "scene/scene.h"

namespace {

constexpr long kSerialMin = 16384;

// One reading of the lowest level.
struct Cand
{
    bool ok = false;
    Mesh coarse;
    std::vector<int8_t> role;      // per fine point: -1, 0 corner, 1 edge, 2 face point
    std::vector<int> coarseIndex;  // per fine point: its coarse point, -1 none
    std::vector<int> facePoint;    // per coarse polygon: its fine face point
    std::vector<int> cornerPoint;  // per coarse point: its fine point
};

int diagonal(const Face& q, int h)
{
    for (int k = 0; k < 4; ++k)
        if (q[size_t(k)] == h)
            return q[size_t((k + 2) % 4)];
    return -1;
}

// Colours 0 and 1 alternating along edges; false on a conflict.
bool twoColour(const Mesh& a, std::vector<int8_t>& colour)
{
    const int V = int(a.positions.size());
    colour.assign(size_t(V), -1);
    std::vector<int> stack;
    for (int s = 0; s < V; ++s)
    {
        if (colour[size_t(s)] >= 0 || a.facesOf(s).empty())
            continue;
        colour[size_t(s)] = 0;
        stack.push_back(s);
        while (!stack.empty())
        {
            const int h = stack.back();
            stack.pop_back();
            const int8_t c = colour[size_t(h)];
            IdxSpan nb = a.neighbours(h);
            for (const int* n = nb.begin; n != nb.end; ++n)
            {
                if (colour[size_t(*n)] < 0)
                {
                    colour[size_t(*n)] = int8_t(1 - c);
                    stack.push_back(*n);
                }
                else if (colour[size_t(*n)] == c)
                    return false;
            }
        }
    }
    return true;
}

// The coarse polygon around face point f; false when the quads around it do
// not close into a ring of 3 or 4.
bool polygonAround(const Mesh& a, int f, const std::vector<int>& coarseIndex, Face& out)
{
    // Keyed by the corner after f: the corner before it and the diagonal.
    struct Entry
    {
        int key, prev, diag;
    };
    Entry entries[16];
    int count = 0;
    IdxSpan fs = a.facesOf(f);
    for (const int* p = fs.begin; p != fs.end; ++p)
    {
        const Face& q = a.faces[size_t(*p)];
        int k = 0;
        while (k < 4 && q[size_t(k)] != f)
            ++k;
        if (k == 4)
            return false;
        const Entry e{q[size_t((k + 1) % 4)], q[size_t((k + 3) % 4)], q[size_t((k + 2) % 4)]};
        int i = 0;
        while (i < count && entries[i].key != e.key)
            ++i;
        if (i == count)
        {
            if (count == 16)
                return false;
            ++count;
        }
        entries[i] = e;
    }
    if (count == 0)
        return false;
    auto find = [&](int key) -> const Entry* {
        for (int i = 0; i < count; ++i)
            if (entries[i].key == key)
                return &entries[i];
        return nullptr;
    };
    int start = entries[0].key;
    for (int i = 1; i < count; ++i)
        start = std::min(start, entries[i].key);
    int key = start, n = 0;
    Face corners = {-1, -1, -1, -1};
    for (int step = 0; step < count; ++step)
    {
        const Entry* e = find(key);
        if (!e)
            return false;
        const int c = coarseIndex[size_t(e->diag)];
        if (c < 0 || n == 4)
            return false;
        corners[size_t(n++)] = c;
        key = e->prev;
    }
    if (n < 3 || key != start)
        return false;
    out = corners;
    return true;
}

void buildCand(const Mesh& L, const Mesh& a, const std::vector<int8_t>& colour, int parity, Cand& c)
{
    const int V = int(a.positions.size());
    c.role.assign(size_t(V), -1);
    c.coarseIndex.assign(size_t(V), -1);
    for (int i = 0; i < V; ++i)
        if (colour[size_t(i)] == 1)
            c.role[size_t(i)] = 1;
    std::vector<int> stack;
    for (int s = 0; s < V; ++s)
    {
        if (colour[size_t(s)] != 0 || c.role[size_t(s)] >= 0)
            continue;
        c.role[size_t(s)] = int8_t(2 * parity);
        stack.push_back(s);
        while (!stack.empty())
        {
            const int h = stack.back();
            stack.pop_back();
            const int8_t want = int8_t(2 - c.role[size_t(h)]);
            IdxSpan fs = a.facesOf(h);
            for (const int* p = fs.begin; p != fs.end; ++p)
            {
                const int d = diagonal(a.faces[size_t(*p)], h);
                if (d < 0)
                    return;
                if (c.role[size_t(d)] < 0)
                {
                    c.role[size_t(d)] = want;
                    stack.push_back(d);
                }
                else if (c.role[size_t(d)] != want)
                    return;
            }
        }
    }
    int corners = 0;
    for (int i = 0; i < V; ++i)
    {
        const size_t nf = a.facesOf(i).size();
        if (nf == 0)
            continue;
        const size_t nn = a.neighbours(i).size();
        switch (c.role[size_t(i)])
        {
        case 2:
            if ((nn != 3 && nn != 4) || nn != nf)
                return;
            break;
        case 1:
            if (nn != 3 && nn != 4)
                return;
            break;
        case 0:
            ++corners;
            break;
        default:
            return;
        }
    }
    if (corners < 4)
        return;

    Mesh& m = c.coarse;
    const bool colours = L.colors.size() == size_t(V), masks = L.mask.size() == size_t(V);
    m.positions.reserve(size_t(corners));
    c.cornerPoint.reserve(size_t(corners));
    for (int i = 0; i < V; ++i)
        if (c.role[size_t(i)] == 0 && !a.facesOf(i).empty())
        {
            c.coarseIndex[size_t(i)] = int(m.positions.size());
            c.cornerPoint.push_back(i);
            m.positions.push_back(L.positions[size_t(i)]);
            if (colours)
                m.colors.push_back(L.colors[size_t(i)]);
            if (masks)
                m.mask.push_back(L.mask[size_t(i)]);
        }
    const bool words = L.groups.size() == L.faces.size();
    for (int f = 0; f < V; ++f)
    {
        if (c.role[size_t(f)] != 2)
            continue;
        Face poly;
        if (!polygonAround(a, f, c.coarseIndex, poly))
        {
            m.faces.clear();
            return;
        }
        m.faces.push_back(poly);
        m.groups.push_back(words ? L.groups[size_t(a.facesOf(f)[0])] & kGroupMask : 1);
        c.facePoint.push_back(f);
    }
    if (m.faces.empty())
        return;
    if (!colours)
        m.colors.clear();
    if (!masks)
        m.mask.clear();
    // No derived data: the new level is a lower one, kept without it.
    m.ensureAttributes();
    c.ok = true;
}

// How far one smooth division of the candidate, its points solved back
// through the inverse division rules, lies from the given level.
double score(const Mesh& L, const Mesh& a, const Cand& c)
{
    const int V = int(a.positions.size());
    Mesh M;
    M.positions = c.coarse.positions;
    M.faces = c.coarse.faces;
    const std::vector<vec3>& P = L.positions;
    std::vector<uint8_t> solved(size_t(V), 0);
    for (int i = 0; i < V; ++i)
    {
        if (c.role[size_t(i)] != 0 || c.coarseIndex[size_t(i)] < 0)
            continue;
        IdxSpan nb = a.neighbours(i), fs = a.facesOf(i);
        const size_t n = nb.size();
        if (n <= 3 || n != fs.size())
            continue;
        vec3 E(0, 0, 0), F(0, 0, 0);
        for (const int* p = nb.begin; p != nb.end; ++p)
            E += P[size_t(*p)];
        for (const int* p = fs.begin; p != fs.end; ++p)
            F += P[size_t(diagonal(a.faces[size_t(*p)], i))];
        E = E * (1.0f / float(n));
        F = F * (1.0f / float(fs.size()));
        M.positions[size_t(c.coarseIndex[size_t(i)])] = (P[size_t(i)] * float(n) - E * 4.0f + F) * (1.0f / float(n - 3));
        solved[size_t(i)] = 1;
    }
    for (int pass = 0; pass < 4; ++pass)
        for (int i = 0; i < V; ++i)
        {
            if (c.role[size_t(i)] != 0 || c.coarseIndex[size_t(i)] < 0 || solved[size_t(i)])
                continue;
            vec3 sum(0, 0, 0);
            int estimates = 0;
            IdxSpan nb = a.neighbours(i);
            for (const int* e = nb.begin; e != nb.end; ++e)
            {
                vec3 faces(0, 0, 0);
                int k = 0, o = -1;
                IdxSpan en = a.neighbours(*e);
                for (const int* p = en.begin; p != en.end; ++p)
                {
                    if (*p == i)
                        continue;
                    if (c.role[size_t(*p)] == 2)
                    {
                        faces += P[size_t(*p)];
                        ++k;
                    }
                    else if (c.role[size_t(*p)] == 0)
                        o = *p;
                }
                if (o >= 0 && solved[size_t(o)] && k == 2 && c.coarseIndex[size_t(o)] >= 0)
                {
                    sum += P[size_t(*e)] * 4.0f - faces - M.positions[size_t(c.coarseIndex[size_t(o)])];
                    ++estimates;
                }
            }
            if (estimates > 0)
            {
                M.positions[size_t(c.coarseIndex[size_t(i)])] = sum * (1.0f / float(estimates));
                solved[size_t(i)] = 1;
            }
        }
    const std::vector<vec3> S = ops::subdividePositions(M);
    const long Pc = long(c.cornerPoint.size()), Fc = long(c.facePoint.size());
    double total = 0;
#pragma omp parallel for schedule(static) reduction(+ : total) if (Pc > kSerialMin)
    for (long v = 0; v < Pc; ++v)
        total += double(length(S[size_t(v)] - P[size_t(c.cornerPoint[size_t(v)])]));
#pragma omp parallel for schedule(static) reduction(+ : total) if (Fc > kSerialMin)
    for (long j = 0; j < Fc; ++j)
        total += double(length(S[size_t(Pc + j)] - P[size_t(c.facePoint[size_t(j)])]));
    return total;
}

bool hasDerived(const Mesh& m)
{
    return m.adjacencyCurrent() || m.hasBVH();
}


}  // namespace

bool Scene::reconstructSubdiv()
{
    SubTool* t = activeTool();
    if (!t || t->levels.empty() || !t->hasLevel())
        return false;
    const Mesh& L = t->levels[0];
    if (L.faces.empty())
        return false;
    for (const Face& q : L.faces)
        if (q[3] < 0)
            return false;

    // Adjacency of the lowest level, on a light copy unless it has its own.
    Mesh own;
    const Mesh& a = withAdjacency(L, own);
    std::vector<int8_t> colour;
    if (!twoColour(a, colour))
        return false;

    Cand cands[2];
    for (int parity = 0; parity < 2; ++parity)
        buildCand(L, a, colour, parity, cands[parity]);
    int pick;
    if (cands[0].ok && cands[1].ok)
        pick = score(L, a, cands[1]) < score(L, a, cands[0]) ? 1 : 0;
    else if (cands[0].ok || cands[1].ok)
        pick = cands[0].ok ? 0 : 1;
    else
        return false;
    Cand& c = cands[pick];
    Mesh& coarse = c.coarse;
    if (double(ops::signedVolume(coarse)) * double(ops::signedVolume(L)) < 0)
    {
        for (Face& q : coarse.faces)
            q[3] < 0 ? std::swap(q[1], q[2]) : std::swap(q[1], q[3]);
    }

    // The given level laid out as the division of the new one.
    Mesh relaid;
    ops::LevelMap map;
    if (!ops::relayoutAsDivision(coarse, c.cornerPoint, c.facePoint, L, relaid, &map))
        return false;
    colour.clear();
    own = Mesh();

    snapshotTool("Reconstruct Subdiv");
    const bool hadDerived = hasDerived(L);
    t->fixLevelLists();
    std::vector<ops::LevelMap> maps(t->levels.size());
    maps[0] = std::move(map);
    t->levels[0] = std::move(relaid);
    if (hadDerived)
        t->levels[0].topologyChanged();
    else
        t->levels[0].ensureAttributes();
    // Each level above follows the one below while it is its division.
    for (size_t k = 1; k < t->levels.size() && !maps[k - 1].pointFrom.empty(); ++k)
    {
        Mesh& m = t->levels[k];
        const bool derived = hasDerived(m);
        if (!ops::relayoutDivided(t->levels[k - 1], maps[k - 1], m, &maps[k]))
            break;
        if (derived)
            m.topologyChanged();
        else
            m.ensureAttributes();
    }
    for (size_t k = 0; k < t->levels.size(); ++k)
    {
        SubTool::LevelSync& s = t->levelSync[k];
        ops::relayoutPoints(s.positions, maps[k]);
        ops::relayoutPoints(s.colors, maps[k]);
        ops::relayoutPoints(s.mask, maps[k]);
    }
    if (t->morphLevel >= 0 && size_t(t->morphLevel) < maps.size())
        ops::relayoutPoints(t->morphTarget, maps[size_t(t->morphLevel)]);
    if (t->noise.level >= 0 && size_t(t->noise.level) < maps.size())
    {
        ops::relayoutPoints(t->noise.offsets, maps[size_t(t->noise.level)]);
        ops::relayoutPoints(t->noise.baseColors, maps[size_t(t->noise.level)]);
    }
    for (SculptLayer& layer : t->layers)
        if (layer.level >= 0)
        {
            if (size_t(layer.level) < maps.size())
            {
                const ops::LevelMap& lm = maps[size_t(layer.level)];
                ops::relayoutPoints(layer.shapeDeltas, lm);
                ops::relayoutPoints(layer.colorDeltas, lm);
                ops::relayoutPoints(layer.maskDeltas, lm);
            }
            ++layer.level;
        }

    SubTool::LevelSync sync;
    sync.positions = coarse.positions;
    sync.colors = coarse.colors;
    sync.mask = coarse.mask;
    t->levels.insert(t->levels.begin(), std::move(coarse));
    t->levelSync.insert(t->levelSync.begin(), std::move(sync));
    t->levelSmooth.insert(t->levelSmooth.begin(), 1);
    t->fixLevelLists();
    t->faceVersions.assign(t->levels.size(), 0);
    ++t->level;
    if (t->morphLevel >= 0)
        ++t->morphLevel;
    if (t->noise.level >= 0)
        ++t->noise.level;
    t->markAllChanged();
    return true;
}
