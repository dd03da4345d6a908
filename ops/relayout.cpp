// Laying a divided level out anew after the level below it changed layout.
//
// Child k of coarse face f is (corner k, edge point of side k, face point,
// edge point of side k - 1) (ops/subdivide.h). A new face g that was old face
// f with its corners moved by a rule keeps f's children: new child j is old
// child rule(j), turned the same way as g when g was reversed. The old
// children name the old numbers of every point, so the new numbering is read
// off them and checked to be a permutation that gives exactly the faces a
// division of the new coarse layout makes.
#include "ops/relayout.h"

#include <utility>

#include "core/sysmem.h"
#include "ops/subdivide.h"

namespace ops {

namespace {

constexpr long kSerialMin = 16384;

// `in` in the new order when it holds `n` entries, else as it is.
template <class T>
void permuteInto(const std::vector<T>& in, const std::vector<int>& from, size_t n, std::vector<T>& out)
{
    if (in.size() != n)
    {
        out = in;
        return;
    }
    sysmem::resizeLarge(out, n);
    const long N = long(n);
    const T* i = in.data();
    T* o = out.data();
    const int* f = from.data();
#pragma omp parallel for schedule(static) if (N > kSerialMin)
    for (long k = 0; k < N; ++k)
        o[k] = i[f[k]];
}

template <class T>
void permute(std::vector<T>& v, const std::vector<int>& from, size_t n)
{
    if (v.size() != n)
        return;
    std::vector<T> out;
    permuteInto(v, from, n, out);
    v.swap(out);
}

// `fine` renumbered: point i of `out` is fine's point from[i], face k is
// `faces[k]`, made from fine's face faceFrom[k] with its corners moved by
// turn[k]; every per-point and per-face array moves along.
void moveAlong(const Mesh& fine, const std::vector<int>& from, const std::vector<int>& faceFrom,
               const std::vector<uint8_t>& turn, std::vector<Face>& faces, Mesh& result)
{
    Mesh out;
    out.name = fine.name;
    out.xf = fine.xf;
    const size_t V = from.size(), S = faceFrom.size();
    const long N = long(S);
    permuteInto(fine.positions, from, V, out.positions);
    permuteInto(fine.normals, from, V, out.normals);
    permuteInto(fine.colors, from, V, out.colors);
    permuteInto(fine.mask, from, V, out.mask);
    permuteInto(fine.light, from, V, out.light);
    permuteInto(fine.groups, faceFrom, S, out.groups);
    if (fine.creases.size() == S)
    {
        out.creases.resize(S);
#pragma omp parallel for schedule(static) if (N > kSerialMin)
        for (long k = 0; k < N; ++k)
            out.creases[size_t(k)] = turnedCreases(fine.creases[size_t(faceFrom[size_t(k)])], turn[size_t(k)], 4);
    }
    if (fine.uvs.size() == S)
    {
        out.uvs.resize(S);
#pragma omp parallel for schedule(static) if (N > kSerialMin)
        for (long k = 0; k < N; ++k)
            out.uvs[size_t(k)] = turnedUVs(fine.uvs[size_t(faceFrom[size_t(k)])], turn[size_t(k)], 4);
    }
    out.faces.swap(faces);
    result = std::move(out);
}

}  // namespace

uint8_t turnedCreases(uint8_t bits, uint8_t turn, int n)
{
    uint8_t out = 0;
    for (int k = 0; k < n; ++k)
    {
        const int side = (turn & kTurnReversed) ? turnedCorner(turn, k + 1, n) : turnedCorner(turn, k, n);
        if (bits & (1u << side))
            out = uint8_t(out | (1u << k));
    }
    return out;
}

FaceUV turnedUVs(const FaceUV& uv, uint8_t turn, int n)
{
    FaceUV out = uv;
    for (int k = 0; k < n; ++k)
        out[size_t(k)] = uv[size_t(turnedCorner(turn, k, n))];
    return out;
}

bool relayoutDivided(const Mesh& coarse, const LevelMap& map, const Mesh& fine, Mesh& result, LevelMap* fineMap)
{
    const long P = long(coarse.positions.size()), F = long(coarse.faces.size());
    if ((!map.pointFrom.empty() && map.pointFrom.size() != size_t(P)) ||
        (!map.faceFrom.empty() && map.faceFrom.size() != size_t(F)) ||
        (!map.turn.empty() && map.turn.size() != size_t(F)))
        return false;
    SubTopo t;
    buildEdges(coarse, t);
    const long E = long(t.edges.size());
    const long N = P + F + E;
    const size_t S = size_t(t.faceStart[size_t(F)]);
    if (fine.positions.size() != size_t(N) || fine.faces.size() != S)
        return false;

    // Where each old face's children start; every old face must be named once.
    std::vector<int> oldStart(size_t(F) + 1, -1);
    for (long g = 0; g < F; ++g)
    {
        const int f = map.face(size_t(g));
        if (f < 0 || f >= F || oldStart[size_t(f) + 1] >= 0)
            return false;
        oldStart[size_t(f) + 1] = Mesh::cornerCount(coarse.faces[size_t(g)]);
    }
    oldStart[0] = 0;
    for (long f = 0; f < F; ++f)
        oldStart[size_t(f) + 1] += oldStart[size_t(f)];

    const Face* oldFaces = fine.faces.data();
    int bad = 0;
    // Old number of every new point: vertex points keep the coarse point's
    // number, face points follow their face, edge points are read off the
    // owner's old child whose second corner lies on that side.
    std::vector<int> from;
    sysmem::resizeLarge(from, size_t(N));
#pragma omp parallel for schedule(static) reduction(| : bad) if (P > kSerialMin)
    for (long v = 0; v < P; ++v)
    {
        const int o = map.point(size_t(v));
        bad |= o < 0 || o >= P;
        from[size_t(v)] = o;
    }
#pragma omp parallel for schedule(static) if (F > kSerialMin)
    for (long g = 0; g < F; ++g)
        from[size_t(P + g)] = int(P) + map.face(size_t(g));
#pragma omp parallel for schedule(static) reduction(| : bad) if (E > kSerialMin)
    for (long e = 0; e < E; ++e)
    {
        const int g = t.edgeFaces[size_t(e)].first;
        const int base = t.faceStart[size_t(g)];
        const int n = t.faceStart[size_t(g) + 1] - base;
        int j = 0;
        while (j < n && t.cornerEdge[size_t(base + j)] != e)
            ++j;
        const uint8_t rule = map.turnOf(size_t(g));
        const int side = (rule & kTurnReversed) ? turnedCorner(rule, j + 1, n) : turnedCorner(rule, j, n);
        const int child = oldStart[size_t(map.face(size_t(g)))] + side;
        bad |= j == n;
        from[size_t(P + F + e)] = j == n ? -1 : oldFaces[child][1];
    }
    if (bad)
        return false;
    std::vector<int> newOf;
    sysmem::resizeLarge(newOf, size_t(N));
#pragma omp parallel for schedule(static) reduction(| : bad) if (N > kSerialMin)
    for (long i = 0; i < N; ++i)
    {
        const int o = from[size_t(i)];
        if (o < 0 || o >= N)
            bad = 1;
        else
        {
#pragma omp atomic write
            newOf[size_t(o)] = int(i);
        }
    }
    if (bad)
        return false;
#pragma omp parallel for schedule(static) reduction(| : bad) if (N > kSerialMin)
    for (long i = 0; i < N; ++i)
        bad |= newOf[size_t(from[size_t(i)])] != int(i);
    if (bad)
        return false;

    // The new children, checked against the old ones they come from.
    std::vector<Face> faces;
    std::vector<int> childFrom;
    sysmem::resizeLarge(faces, S);
    sysmem::resizeLarge(childFrom, S);
#pragma omp parallel for schedule(static) reduction(| : bad) if (F > kSerialMin)
    for (long g = 0; g < F; ++g)
    {
        const Face& gc = coarse.faces[size_t(g)];
        const int base = t.faceStart[size_t(g)];
        const int n = Mesh::cornerCount(gc);
        const uint8_t rule = map.turnOf(size_t(g));
        const int first = oldStart[size_t(map.face(size_t(g)))];
        for (int j = 0; j < n; ++j)
        {
            const int e0 = t.cornerEdge[size_t(base + j)], e1 = t.cornerEdge[size_t(base + (j + n - 1) % n)];
            const int child = first + turnedCorner(rule, j, n);
            const Face& q = oldFaces[child];
            const Face made = {gc[size_t(j)], int(P + F) + e0, int(P + g), int(P + F) + e1};
            childFrom[size_t(base + j)] = child;
            faces[size_t(base + j)] = made;
            if (e0 < 0 || e1 < 0 || q[3] < 0 || q[0] < 0 || q[0] >= N || q[1] < 0 || q[1] >= N || q[2] < 0 ||
                q[2] >= N || q[3] >= N)
            {
                bad = 1;
                continue;
            }
            const Face turned = (rule & kTurnReversed) ? Face{q[0], q[3], q[2], q[1]} : q;
            for (int c = 0; c < 4; ++c)
                bad |= newOf[size_t(turned[size_t(c)])] != made[size_t(c)];
        }
    }
    if (bad)
        return false;

    std::vector<uint8_t> childTurns(S);
#pragma omp parallel for schedule(static) if (F > kSerialMin)
    for (long g = 0; g < F; ++g)
        for (int k = t.faceStart[size_t(g)]; k < t.faceStart[size_t(g) + 1]; ++k)
            childTurns[size_t(k)] = (map.turnOf(size_t(g)) & kTurnReversed) ? kTurnReversed : uint8_t(0);
    const bool perFace = !map.turn.empty();
    moveAlong(fine, from, childFrom, childTurns, faces, result);

    if (fineMap)
    {
        fineMap->turn.clear();
        if (perFace)
            fineMap->turn.swap(childTurns);
        fineMap->allTurn = (map.allTurn & kTurnReversed) ? kTurnReversed : 0;
        fineMap->pointFrom.swap(from);
        fineMap->faceFrom.swap(childFrom);
    }
    return true;
}

bool relayoutAsDivision(const Mesh& coarse, const std::vector<int>& cornerPoint, const std::vector<int>& facePoint,
                        const Mesh& fine, Mesh& result, LevelMap* fineMap)
{
    const long P = long(coarse.positions.size()), F = long(coarse.faces.size());
    const long V = long(fine.positions.size()), FF = long(fine.faces.size());
    if (cornerPoint.size() != size_t(P) || facePoint.size() != size_t(F))
        return false;
    SubTopo t;
    buildEdges(coarse, t);
    const long E = long(t.edges.size());
    const long N = P + F + E;
    const size_t S = size_t(t.faceStart[size_t(F)]);
    if (V < N || size_t(FF) != S)
        return false;
    for (const Face& q : fine.faces)
        for (int c : q)
            if (c < 0 || c >= V)
                return false;

    // The fine faces around each point.
    std::vector<int> start(size_t(V) + 1, 0), around;
    for (const Face& q : fine.faces)
        for (int c : q)
            ++start[size_t(c) + 1];
    for (long v = 0; v < V; ++v)
        start[size_t(v) + 1] += start[size_t(v)];
    sysmem::resizeLarge(around, size_t(start[size_t(V)]));
    {
        std::vector<int> fill(start.begin(), start.end() - 1);
        for (long f = 0; f < FF; ++f)
            for (int c : fine.faces[size_t(f)])
                around[size_t(fill[size_t(c)]++)] = int(f);
    }

    std::vector<int> from(size_t(V), -1), childFrom(S, -1);
    std::vector<uint8_t> turns(S, 0);
    std::vector<Face> faces(S);
    for (long v = 0; v < P; ++v)
        from[size_t(v)] = cornerPoint[size_t(v)];
    for (long g = 0; g < F; ++g)
        from[size_t(P + g)] = facePoint[size_t(g)];
    int bad = 0;
    // Child k of face g is the fine quad around g's face point whose corner
    // opposite it is g's corner k; side k's edge point is the corner that
    // quad shares with the quad of corner k + 1.
#pragma omp parallel for schedule(static) reduction(| : bad) if (F > kSerialMin)
    for (long g = 0; g < F; ++g)
    {
        const Face& gc = coarse.faces[size_t(g)];
        const int n = Mesh::cornerCount(gc);
        const int f = facePoint[size_t(g)];
        const int base = t.faceStart[size_t(g)];
        if (f < 0 || f >= V || start[size_t(f) + 1] - start[size_t(f)] != n)
        {
            bad = 1;
            continue;
        }
        int quad[4] = {-1, -1, -1, -1}, at[4] = {0, 0, 0, 0};
        for (int i = start[size_t(f)]; i < start[size_t(f) + 1]; ++i)
        {
            const Face& q = fine.faces[size_t(around[size_t(i)])];
            int k = 0;
            while (k < 4 && q[size_t(k)] != f)
                ++k;
            const int diag = k < 4 ? q[size_t((k + 2) % 4)] : -1;
            for (int j = 0; j < n; ++j)
                if (q[3] >= 0 && diag >= 0 && gc[size_t(j)] >= 0 && gc[size_t(j)] < P &&
                    cornerPoint[size_t(gc[size_t(j)])] == diag)
                {
                    bad |= quad[j] >= 0;
                    quad[j] = around[size_t(i)];
                    at[j] = (k + 2) % 4;
                }
        }
        int edge[4] = {-1, -1, -1, -1};
        for (int j = 0; j < n && !bad; ++j)
        {
            if (quad[j] < 0 || quad[(j + 1) % n] < 0)
            {
                bad = 1;
                break;
            }
            const Face& a = fine.faces[size_t(quad[j])];
            const Face& b = fine.faces[size_t(quad[(j + 1) % n])];
            const int a1 = a[size_t((at[j] + 1) % 4)], a3 = a[size_t((at[j] + 3) % 4)];
            const int b1 = b[size_t((at[(j + 1) % n] + 1) % 4)], b3 = b[size_t((at[(j + 1) % n] + 3) % 4)];
            edge[j] = (a1 == b1 || a1 == b3) ? a1 : (a3 == b1 || a3 == b3) ? a3 : -1;
            bad |= edge[j] < 0;
        }
        if (bad)
            continue;
        for (int j = 0; j < n; ++j)
        {
            const int e0 = t.cornerEdge[size_t(base + j)], e1 = t.cornerEdge[size_t(base + (j + n - 1) % n)];
            if (e0 < 0 || e1 < 0)
            {
                bad = 1;
                break;
            }
            const Face& q = fine.faces[size_t(quad[j])];
            const int r = at[j];
            const int ek = edge[j], ep = edge[(j + n - 1) % n];
            uint8_t turn;
            if (q[size_t((r + 1) % 4)] == ek && q[size_t((r + 3) % 4)] == ep)
                turn = uint8_t(r);
            else if (q[size_t((r + 3) % 4)] == ek && q[size_t((r + 1) % 4)] == ep)
                turn = uint8_t(r | kTurnReversed);
            else
            {
                bad = 1;
                break;
            }
            childFrom[size_t(base + j)] = quad[j];
            turns[size_t(base + j)] = turn;
            faces[size_t(base + j)] = {gc[size_t(j)], int(P + F) + e0, int(P + g), int(P + F) + e1};
            // Both faces of an edge name the same point (checked below).
            int& slot = from[size_t(P + F + e0)];
            int seen;
#pragma omp atomic capture
            {
                seen = slot;
                slot = ek;
            }
            bad |= seen >= 0 && seen != ek;
        }
    }
    if (bad)
        return false;

    // Every fine point and face used once; the points on no face follow.
    std::vector<uint8_t> used(size_t(V), 0), faceUsed(S, 0);
    for (long i = 0; i < N; ++i)
    {
        const int o = from[size_t(i)];
        if (o < 0 || o >= V || used[size_t(o)])
            return false;
        used[size_t(o)] = 1;
    }
    long next = N;
    for (long v = 0; v < V; ++v)
        if (!used[size_t(v)])
        {
            if (start[size_t(v) + 1] != start[size_t(v)])
                return false;
            from[size_t(next++)] = int(v);
        }
    for (size_t k = 0; k < S; ++k)
    {
        if (faceUsed[size_t(childFrom[k])])
            return false;
        faceUsed[size_t(childFrom[k])] = 1;
    }

    moveAlong(fine, from, childFrom, turns, faces, result);
    if (fineMap)
    {
        fineMap->allTurn = 0;
        fineMap->turn.swap(turns);
        fineMap->pointFrom.swap(from);
        fineMap->faceFrom.swap(childFrom);
    }
    return true;
}

bool relayoutDivided(const Mesh& coarse, const LevelMap& coarseMap, Mesh& fine, LevelMap* fineMap)
{
    Mesh out;
    if (!relayoutDivided(coarse, coarseMap, fine, out, fineMap))
        return false;
    fine = std::move(out);
    return true;
}

void relayoutPoints(std::vector<vec3>& values, const LevelMap& map)
{
    if (!map.pointFrom.empty())
        permute(values, map.pointFrom, map.pointFrom.size());
}

void relayoutPoints(std::vector<float>& values, const LevelMap& map)
{
    if (!map.pointFrom.empty())
        permute(values, map.pointFrom, map.pointFrom.size());
}

}  // namespace ops
