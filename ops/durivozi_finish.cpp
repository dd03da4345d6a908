// Finishing of the extracted polygons: laid back onto the reference surface,
// holes filled, relaxed, strays and stretched faces removed, divided into
// quads, untangled, turned the right way out, mirrored and coloured.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "ops/durivozi.h"
#include "ops/durivozi_table.h"
#include "ops/mesh_faults.h"
#include "ops/ops.h"
#include "ops/subdivide.h"

namespace flow
{
namespace
{
constexpr long kParallelMin = 2048;

// (c2 - c0) x (c3 - c1) for a quad, (c1 - c0) x (c2 - c0) for a triangle:
// twice the area vector.
vec3 faceCross(const Mesh& m, const Face& f)
{
    const vec3* P = m.positions.data();
    if (f[3] >= 0)
        return cross(P[f[2]] - P[f[0]], P[f[3]] - P[f[1]]);
    return cross(P[f[1]] - P[f[0]], P[f[2]] - P[f[0]]);
}

// Cuts R back to its face and point counts before a fill.
void undoFill(Mesh& R, size_t faces, size_t points)
{
    R.faces.resize(faces);
    R.groups.resize(std::min(R.groups.size(), faces));
    R.positions.resize(points);
    if (R.normals.size() > points)
        R.normals.resize(points);
}

// A triangle, a quad or a centre fill, by the loop's size.
void plainFill(Mesh& R, const Mesh& reference, const std::vector<int>& loop)
{
    if (loop.size() == 3)
        R.addFace(loop[0], loop[1], loop[2], -1, 0);
    else if (loop.size() == 4)
        R.addFace(loop[0], loop[1], loop[2], loop[3], 0);
    else if (loop.size() > 4)
        centreFill(R, reference, loop);
}

// Ears clipped on a copy of the loop, the shortest diagonal first; quads
// where the corner before and the one two after lie close enough.
void clipEars(Mesh& R, std::vector<int> L)
{
    const vec3* P = R.positions.data();
    while (L.size() > 4)
    {
        const size_t m = L.size();
        size_t best = 0;
        float bestD = INFINITY;
        for (size_t i = 0; i < m; ++i)
        {
            const float d = length2(P[L[(i + m - 1) % m]] - P[L[(i + 1) % m]]);
            if (d < bestD)
            {
                bestD = d;
                best = i;
            }
        }
        const size_t i = best, im = (i + m - 1) % m, ip = (i + 1) % m, ip2 = (i + 2) % m;
        if (m >= 6 && length2(P[L[im]] - P[L[ip2]]) < 2.0f * bestD)
        {
            R.addFace(L[im], L[i], L[ip], L[ip2], 0);
            L.erase(L.begin() + long(std::max(i, ip)));
            L.erase(L.begin() + long(std::min(i, ip)));
        }
        else
        {
            R.addFace(L[im], L[i], L[ip], -1, 0);
            L.erase(L.begin() + long(i));
        }
    }
    if (L.size() == 4)
        R.addFace(L[0], L[1], L[2], L[3], 0);
    else if (L.size() == 3)
        R.addFace(L[0], L[1], L[2], -1, 0);
}

void sync(Mesh& R)
{
    R.ensureAttributes();
    R.topologyChanged();
}

// The open borders of the reference, bucketed in cells of the grid step,
// for telling a border of R that follows one of them from a hole the
// lattice left.
struct Borders
{
    std::vector<vec3> a, b;  // the border sides
    std::vector<vec3> corners;  // border points where the border turns by more than 40 degrees
    std::unordered_map<uint64_t, std::vector<int>> cells;
    float cell = 1;

    static uint64_t key(int64_t i, int64_t j, int64_t k)
    {
        return uint64_t(i * 73856093) ^ uint64_t(j * 19349663) ^ uint64_t(k * 83492791);
    }
    int64_t at(float x) const { return int64_t(std::floor(double(x) / double(cell))); }

    Borders(const Mesh& reference, float s) : cell(std::max(1e-9f, s))
    {
        for (const std::vector<int>& loop : reference.boundaryLoops())
            for (size_t i = 0; i < loop.size(); ++i)
            {
                const vec3 prev = reference.positions[size_t(loop[(i + loop.size() - 1) % loop.size()])];
                const vec3 p = reference.positions[size_t(loop[i])];
                const vec3 q = reference.positions[size_t(loop[(i + 1) % loop.size()])];
                const int side = int(a.size());
                const vec3 din = p - prev, dout = q - p;
                if (dot(din, dout) < 0.766f * length(din) * length(dout))
                    corners.push_back(p);
                a.push_back(p);
                b.push_back(q);
                // Every cell the side's box touches.
                const vec3 lo(std::min(p.x, q.x), std::min(p.y, q.y), std::min(p.z, q.z));
                const vec3 hi(std::max(p.x, q.x), std::max(p.y, q.y), std::max(p.z, q.z));
                for (int64_t x = at(lo.x); x <= at(hi.x); ++x)
                    for (int64_t y = at(lo.y); y <= at(hi.y); ++y)
                        for (int64_t z = at(lo.z); z <= at(hi.z); ++z)
                            cells[key(x, y, z)].push_back(side);
            }
    }
    // The nearest point of the border sides within two cells of p; false
    // when there is none.
    bool closest(vec3 p, vec3& at) const
    {
        const int64_t x = this->at(p.x), y = this->at(p.y), z = this->at(p.z);
        float best = 4 * cell * cell;
        bool found = false;
        for (int64_t dx = -2; dx <= 2; ++dx)
            for (int64_t dy = -2; dy <= 2; ++dy)
                for (int64_t dz = -2; dz <= 2; ++dz)
                {
                    const auto it = cells.find(key(x + dx, y + dy, z + dz));
                    if (it == cells.end())
                        continue;
                    for (int side : it->second)
                    {
                        const vec3 e = b[size_t(side)] - a[size_t(side)];
                        float t = dot(p - a[size_t(side)], e) / std::max(1e-20f, dot(e, e));
                        t = std::min(1.0f, std::max(0.0f, t));
                        const vec3 q = a[size_t(side)] + e * t;
                        const float d2 = length2(q - p);
                        if (d2 <= best)
                        {
                            best = d2;
                            at = q;
                            found = true;
                        }
                    }
                }
        return found;
    }
    // Whether p lies within one cell of a border side.
    bool near(vec3 p) const
    {
        vec3 q;
        return closest(p, q) && length2(q - p) <= cell * cell;
    }
};

// F7: faces with a side past 2.5 times the median first side, a centre far
// off the surface or a normal against it are taken out and the holes filled.
void rebuildStretched(Mesh& R, const Mesh& reference, float s, bool closed, FinishCounts& n)
{
    for (int pass = 0; pass < 3; ++pass)
    {
        R.computeNormals();
        const size_t F = R.faces.size();
        if (F == 0 || !closed)
            return;
        std::vector<float> first(F);
        for (size_t f = 0; f < F; ++f)
        {
            const float l = length(R.positions[size_t(R.faces[f][1])] - R.positions[size_t(R.faces[f][0])]);
            first[f] = l == l ? l : INFINITY;
        }
        std::nth_element(first.begin(), first.begin() + long(F / 2), first.end());
        const float L = 2.5f * first[F / 2];
        const float L2 = L * L;
        std::vector<uint8_t> keep(F, 1);
        int flagged = 0;
        const long Fl = long(F);
#pragma omp parallel
        {
            int mine = 0;
#pragma omp for schedule(dynamic, 256)
            for (long fl = 0; fl < Fl; ++fl)
            {
                const Face& fc = R.faces[size_t(fl)];
                const int k = Mesh::cornerCount(fc);
                bool bad = false;
                for (int c = 0; c < k && !bad; ++c)
                    bad = !(length2(R.positions[size_t(fc[size_t((c + 1) % k)])] - R.positions[size_t(fc[size_t(c)])]) <=
                            L2);
                if (!bad)
                {
                    const vec3 centre = R.faceCenter(int(fl));
                    vec3 nr;
                    const vec3 cp = reference.closestPoint(centre, &nr);
                    bad = length(cp - centre) > 0.4f * L || dot(faceCross(R, fc), nr) < 0;
                }
                if (bad)
                {
                    keep[size_t(fl)] = 0;
                    ++mine;
                }
            }
#pragma omp atomic
            flagged += mine;
        }
        if (flagged == 0)
            return;
        keepFaces(R, keep);
        n.rebuilt += flagged;
        R.ensureAttributes();
        n.capped += closeAll(R, reference, s);
        projectToSource(R, reference, s, true);
    }
}

// F10: slivers and faces turned away from the surface, grown twice by a
// ring, relaxed onto their neighbours' mean and laid back on the surface. A
// point of an open border that follows the reference's border moves along
// it instead: onto the border nearest its two border neighbours' mean, the
// border's corners held.
void untangle(Mesh& R, const Mesh& reference, float s, bool closed, FinishCounts& n)
{
    const size_t V = R.positions.size(), F = R.faces.size();
    std::vector<uint8_t> faceBad(F, 0);
    const long Fl = long(F);
#pragma omp parallel for schedule(dynamic, 256) if (Fl >= kParallelMin)
    for (long fl = 0; fl < Fl; ++fl)
    {
        const Face& fc = R.faces[size_t(fl)];
        const int k = Mesh::cornerCount(fc);
        const vec3 A = faceCross(R, fc) * 0.5f;
        float mx = 0;
        for (int c = 0; c < k; ++c)
            mx = std::max(mx, length2(R.positions[size_t(fc[size_t((c + 1) % k)])] - R.positions[size_t(fc[size_t(c)])]));
        vec3 nr;
        reference.closestPoint(R.faceCenter(int(fl)), &nr);
        const float a = length(A);
        faceBad[size_t(fl)] = !(a >= 0.2f * mx) || !(dot(A, nr) >= 0.5f * a);
    }
    std::vector<uint8_t> flag(V, 0);
    for (size_t f = 0; f < F; ++f)
        if (faceBad[f])
            for (int c = 0; c < Mesh::cornerCount(R.faces[f]); ++c)
                flag[size_t(R.faces[f][size_t(c)])] = 1;
    for (int ring = 0; ring < 2; ++ring)
    {
        std::vector<uint8_t> grown = flag;
        for (size_t i = 0; i < V; ++i)
            if (flag[i])
            {
                const IdxSpan nb = R.neighbours(int(i));
                for (size_t k = 0; k < nb.size(); ++k)
                    grown[size_t(nb[k])] = 1;
            }
        flag.swap(grown);
    }
    std::vector<int> pts;
    for (size_t i = 0; i < V; ++i)
        if (flag[i])
            pts.push_back(int(i));
    n.untangled += int(pts.size());
    if (pts.empty())
        return;
    // The two border neighbours of each point on a border of R that follows
    // the reference's; -1 elsewhere, -2 for a held corner.
    std::vector<std::array<int, 2>> along;
    std::optional<Borders> borders;
    if (!closed)
    {
        const std::vector<std::vector<int>> loops = R.boundaryLoops();
        if (!loops.empty())
        {
            borders.emplace(reference, 1.5f * s);
            along.assign(V, {-1, -1});
            std::unordered_set<uint64_t> corners;
            auto bits = [](vec3 p) {
                uint32_t x, y, z;
                std::memcpy(&x, &p.x, 4);
                std::memcpy(&y, &p.y, 4);
                std::memcpy(&z, &p.z, 4);
                return (uint64_t(x) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(y) << 21) ^ (uint64_t(z) * 0xC2B2AE3D27D4EB4Full);
            };
            for (const vec3& c : borders->corners)
                corners.insert(bits(c));
            for (const std::vector<int>& loop : loops)
            {
                size_t near = 0;
                for (int v : loop)
                    near += borders->near(R.positions[size_t(v)]);
                if (loop.size() < 3 || 2 * near < loop.size())
                    continue;
                for (size_t i = 0; i < loop.size(); ++i)
                {
                    const int v = loop[i];
                    if (corners.count(bits(R.positions[size_t(v)])))
                        along[size_t(v)] = {-2, -2};
                    else
                        along[size_t(v)] = {loop[(i + loop.size() - 1) % loop.size()], loop[(i + 1) % loop.size()]};
                }
            }
        }
    }
    std::vector<vec3> next(pts.size());
    const long Pn = long(pts.size());
    for (int pass = 0; pass < 8; ++pass)
    {
#pragma omp parallel for schedule(static) if (Pn >= kParallelMin)
        for (long k = 0; k < Pn; ++k)
        {
            const int i = pts[size_t(k)];
            const IdxSpan nb = R.neighbours(i);
            vec3 p = R.positions[size_t(i)];
            if (!along.empty() && along[size_t(i)][0] != -1)
            {
                if (along[size_t(i)][0] >= 0)
                    p = (R.positions[size_t(along[size_t(i)][0])] + R.positions[size_t(along[size_t(i)][1])]) * 0.5f;
            }
            else if (nb.size() >= 2)
            {
                vec3 sum;
                for (size_t j = 0; j < nb.size(); ++j)
                    sum += R.positions[size_t(nb[j])];
                p = sum / float(nb.size());
            }
            next[size_t(k)] = p;
        }
#pragma omp parallel for schedule(dynamic, 256) if (Pn >= kParallelMin)
        for (long k = 0; k < Pn; ++k)
        {
            const int i = pts[size_t(k)];
            vec3 on;
            if (!along.empty() && along[size_t(i)][0] != -1)
            {
                if (along[size_t(i)][0] >= 0 && borders->closest(next[size_t(k)], on))
                    R.positions[size_t(i)] = on;
            }
            else
                R.positions[size_t(i)] = reference.closestPoint(next[size_t(k)]);
        }
    }
    R.computeNormals();
}

// Whether the segment from `from` to `to` passes through the triangle
// (a, b, c) well inside it: its ends on either side of the plane, the
// crossing more than a thousandth of the way from every side. A segment that
// only grazes a side or runs in the plane does not.
bool passesThrough(vec3 from, vec3 to, vec3 a, vec3 b, vec3 c)
{
    const double ab[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double ac[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    const double n[3] = {ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2], ab[0] * ac[1] - ab[1] * ac[0]};
    const double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    const double d0 = (double(from.x) - a.x) * n[0] + (double(from.y) - a.y) * n[1] + (double(from.z) - a.z) * n[2];
    const double d1 = (double(to.x) - a.x) * n[0] + (double(to.y) - a.y) * n[1] + (double(to.z) - a.z) * n[2];
    if (!(nn > 0) || !((d0 > 0 && d1 < 0) || (d0 < 0 && d1 > 0)))
        return false;
    const double t = d0 / (d0 - d1);
    const double x[3] = {from.x + t * (double(to.x) - from.x), from.y + t * (double(to.y) - from.y),
                         from.z + t * (double(to.z) - from.z)};
    // The crossing's share of the triangle on the far side of each side.
    const vec3 P[3] = {a, b, c};
    for (int k = 0; k < 3; ++k)
    {
        const vec3 p = P[(k + 1) % 3], q = P[(k + 2) % 3];
        const double e[3] = {double(q.x) - p.x, double(q.y) - p.y, double(q.z) - p.z};
        const double w[3] = {x[0] - p.x, x[1] - p.y, x[2] - p.z};
        const double m[3] = {e[1] * w[2] - e[2] * w[1], e[2] * w[0] - e[0] * w[2], e[0] * w[1] - e[1] * w[0]};
        if (!((m[0] * n[0] + m[1] * n[1] + m[2] * n[2]) / nn > 1e-3))
            return false;
    }
    return true;
}

// Tips and corners sharper than the lattice can follow (a spike's point, a
// corner the lattice rounded off) lie several edges off R. Every point of the
// reference farther than two edges from R, farthest first, draws the part of
// R around R's nearest point out towards it, up to four times: the points
// within twice the distance move along their lines to the point, the nearest
// all the way but half an edge and the others less with their distance, and
// are laid back on the surface. Where R is a sheet there rather than the end
// of a strand (the lattice missed a rod thinner than the grid), a patch a
// few edges across is drawn out into a spike instead. A draw is tried at its
// whole, half and a quarter of its length, and taken back when a triangle of
// a moving face (a quad's on either diagonal) would lose its area or turn
// against both itself and the surface beside it, or a moving point would pass
// through a face that stays. A point inside a closed R is a surface buried in
// the solid and draws nothing; where much of the surface lies off R, the
// lattice missed whole parts and nothing is drawn.
void reachTips(Mesh& R, const Mesh& reference, float edge, bool closed)
{
    constexpr float kSpikeEdges = 5;
    const size_t V = R.positions.size(), RV = reference.positions.size();
    if (V == 0 || R.faces.empty() || !(edge > 0))
        return;
    const float limit = 2 * edge, gap = 0.5f * edge;
    std::vector<uint8_t> used(RV, 0);
    for (const Face& f : reference.faces)
        for (int k = 0; k < Mesh::cornerCount(f); ++k)
            used[size_t(f[size_t(k)])] = 1;
    R.buildBVH();
    std::vector<float> dist(RV, 0.0f);
    const long L = long(RV);
#pragma omp parallel for schedule(dynamic, 256) if (L >= kParallelMin)
    for (long i = 0; i < L; ++i)
        if (used[size_t(i)])
        {
            const vec3 p = reference.positions[size_t(i)];
            dist[size_t(i)] = length(R.closestPoint(p) - p);
        }
    std::vector<int> far;
    size_t points = 0;
    for (size_t i = 0; i < RV; ++i)
    {
        points += used[i];
        if (dist[i] > limit)
            far.push_back(int(i));
    }
    // Tips are small.
    if (far.empty() || far.size() > std::max<size_t>(64, points / 10))
        return;
    std::sort(far.begin(), far.end(), [&](int a, int b) {
        return dist[size_t(a)] > dist[size_t(b)] || (dist[size_t(a)] == dist[size_t(b)] && a < b);
    });

    std::vector<uint8_t> in(V, 0);
    std::vector<int> region, faces, near;
    std::vector<vec3> was, to, before;
    // Whether a point moving from `from` to `to` passes through a face of R
    // that stays where it is.
    auto crosses = [&](vec3 from, vec3 to) {
        const vec3 way = to - from;
        R.facesNear((from + to) * 0.5f, 0.5f * length(way), near);
        for (int f : near)
        {
            const Face& g = R.faces[size_t(f)];
            const int n = Mesh::cornerCount(g);
            bool moving = false;
            for (int j = 0; j < n; ++j)
                moving = moving || in[size_t(g[size_t(j)])];
            if (moving)
                continue;
            for (int half = 0; half + 2 < n; ++half)
                if (passesThrough(from, to, R.positions[size_t(g[0])], R.positions[size_t(g[size_t(half + 1)])],
                                  R.positions[size_t(g[size_t(half + 2)])]))
                    return true;
        }
        return false;
    };
    // The triangles of face f: a quad's on both diagonals.
    auto triangles = [&](int f, vec3 tri[4][3]) {
        const Face& g = R.faces[size_t(f)];
        const int n = Mesh::cornerCount(g);
        for (int j = 0; j < (n == 4 ? 4 : 1); ++j)
            for (int c = 0; c < 3; ++c)
                tri[j][c] = R.positions[size_t(g[size_t((j + c) % n)])];
        return n == 4 ? 4 : 1;
    };
    // Draws R towards p by a share of the way; false when no share fits.
    auto draw = [&](vec3 p, int face, vec3 c, float reach) {
        const float D = length(p - c);
        // The points of R joined to the nearest face within `reach` of c.
        auto joins = [&](int v) { return !in[size_t(v)] && length(R.positions[size_t(v)] - c) < reach; };
        region.clear();
        for (int k = 0; k < Mesh::cornerCount(R.faces[size_t(face)]); ++k)
        {
            const int v = R.faces[size_t(face)][size_t(k)];
            if (joins(v))
            {
                in[size_t(v)] = 1;
                region.push_back(v);
            }
        }
        // A strand of R (the end of a tube) holds a number of points that
        // grows with the reach, a sheet of R one that grows with its square:
        // a sheet is drawn only over a few edges.
        const size_t most = size_t(24.0f * reach / edge) + 64;
        for (size_t k = 0; k < region.size() && region.size() <= most; ++k)
        {
            const IdxSpan nb = R.neighbours(region[k]);
            for (size_t j = 0; j < nb.size(); ++j)
            {
                const int w = nb[j];
                if (joins(w))
                {
                    in[size_t(w)] = 1;
                    region.push_back(w);
                }
            }
        }
        if (region.size() > most)
        {
            for (int v : region)
                in[size_t(v)] = 0;
            return false;
        }
        faces.clear();
        for (int v : region)
        {
            const IdxSpan fs = R.facesOf(v);
            faces.insert(faces.end(), fs.begin, fs.end);
        }
        std::sort(faces.begin(), faces.end());
        faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
        was.resize(region.size());
        for (size_t k = 0; k < region.size(); ++k)
            was[k] = R.positions[size_t(region[k])];
        // Each triangle with area keeps it, and turns neither against
        // itself nor against the surface beside it.
        before.resize(4 * faces.size());
        for (size_t k = 0; k < faces.size(); ++k)
        {
            vec3 tri[4][3];
            const int n = triangles(faces[k], tri);
            for (int j = 0; j < n; ++j)
                before[4 * k + size_t(j)] = ops::thinTriangle(tri[j][0], tri[j][1], tri[j][2])
                                                ? vec3()
                                                : cross(tri[j][1] - tri[j][0], tri[j][2] - tri[j][0]);
        }
        auto fits = [&](size_t k) {
            vec3 tri[4][3];
            const int n = triangles(faces[k], tri);
            for (int j = 0; j < n; ++j)
            {
                const vec3 old = before[4 * k + size_t(j)];
                if (length2(old) == 0)
                    continue;
                const vec3 a = tri[j][0], b = tri[j][1], d = tri[j][2];
                const vec3 now = cross(b - a, d - a);
                if (ops::thinTriangle(a, b, d))
                    return false;
                if (dot(now, old) > 0)
                    continue;
                vec3 nr;
                reference.closestPoint((a + b + d) / 3.0f, &nr);
                if (!(dot(now, nr) > 0))
                    return false;
            }
            return true;
        };
        bool done = false;
        to.resize(region.size());
        for (float share : {1.0f, 0.5f, 0.25f})
        {
            // Every point moves along its line to p (on a cone towards its
            // point, a line of the surface), less with its distance from c.
            for (size_t k = 0; k < region.size(); ++k)
            {
                const float r = length(was[k] - c) / reach;
                const vec3 line = p - was[k];
                const float len = length(line);
                const float step = std::min((D - gap) * share * (1 - r), len - gap);
                to[k] = r < 1 && step > 0 ? reference.closestPoint(was[k] + line * (step / len)) : was[k];
                R.positions[size_t(region[k])] = to[k];
            }
            bool ok = true;
            for (size_t k = 0; k < faces.size() && ok; ++k)
                ok = fits(k);
            for (size_t k = 0; k < region.size() && ok; ++k)
                ok = to[k] == was[k] || !crosses(was[k], to[k]);
            if (ok)
            {
                done = true;
                break;
            }
            for (size_t k = 0; k < region.size(); ++k)
                R.positions[size_t(region[k])] = was[k];
        }
        for (int v : region)
            in[size_t(v)] = 0;
        if (done)
            R.refitAround(region);
        return done;
    };
    bool moved = false;
    for (int i : far)
    {
        const vec3 p = reference.positions[size_t(i)];
        // A few draws, each from where the last left R.
        for (int round = 0; round < 4; ++round)
        {
            int face = -1;
            const vec3 c = R.closestPoint(p, nullptr, &face);
            const float D = length(p - c);
            if (face < 0 || D <= limit || (closed && insideClosed(R, p)))
                break;
            if (!draw(p, face, c, 2 * D) && !(2 * D > kSpikeEdges * edge && draw(p, face, c, kSpikeEdges * edge)))
                break;
            moved = true;
        }
    }
    R.dropBVH();
    if (moved)
        R.computeNormals();
}

// Points that the symmetry laid onto the plane x = 0 where the surface runs
// close beside the plane (near the point of a spike on it) lie off the
// surface: each moves along the plane to the surface point nearest it, when
// that brings it nearer the surface.
void planeOntoSurface(Mesh& R, const Mesh& reference)
{
    const long V = long(R.positions.size());
#pragma omp parallel for schedule(dynamic, 256) if (V >= kParallelMin)
    for (long i = 0; i < V; ++i)
    {
        vec3& p = R.positions[size_t(i)];
        if (p.x != 0)
            continue;
        const vec3 q = reference.closestPoint(p);
        const vec3 on(0, q.y, q.z);
        if (length(reference.closestPoint(on) - on) < length(q - p))
            p = on;
    }
}

}  // namespace

void centreFill(Mesh& R, const Mesh& reference, const std::vector<int>& loop)
{
    vec3 mean;
    for (int v : loop)
        mean += R.positions[size_t(v)];
    mean = mean / float(std::max<size_t>(1, loop.size()));
    const int c = R.addVertex(reference.closestPoint(mean));
    pokeQuads(R, loop, c);
}

void firstFill(Mesh& R, const Mesh& reference, float s, FinishCounts& n)
{
    const std::vector<std::vector<int>> loops = R.boundaryLoops();
    for (const std::vector<int>& loop : loops)
    {
        if (loop.size() < 3)
            continue;
        const size_t F0 = R.faces.size(), V0 = R.positions.size();
        if (loop.size() <= 4)
            plainFill(R, reference, loop);
        else
        {
            float D2 = 0;
            for (size_t a = 0; a < loop.size(); ++a)
                for (size_t b = a + 1; b < loop.size(); ++b)
                    D2 = std::max(D2, length2(R.positions[size_t(loop[a])] - R.positions[size_t(loop[b])]));
            if (D2 < 9.0f * s * s)
                centreFill(R, reference, loop);
            else
                clipEars(R, loop);
        }
        if (fillLeavesSurface(R, reference, F0, s))
            undoFill(R, F0, V0);
        ++n.holesFilled;
        n.largestHole = std::max(n.largestHole, int(loop.size()));
    }
    sync(R);
}

int fillNewHoles(Mesh& R, const Mesh& reference, float s)
{
    R.ensureAttributes();
    const std::vector<std::vector<int>> loops = R.boundaryLoops();
    if (loops.empty())
        return 0;
    const Borders borders(reference, 1.5f * s);
    int fills = 0;
    for (const std::vector<int>& loop : loops)
    {
        if (loop.size() < 3)
            continue;
        size_t onBorder = 0;
        for (int v : loop)
            onBorder += borders.near(R.positions[size_t(v)]);
        if (2 * onBorder >= loop.size())
            continue;
        const size_t F0 = R.faces.size(), V0 = R.positions.size();
        float D2 = 0;
        for (size_t a = 0; a < loop.size(); ++a)
            for (size_t b = a + 1; b < loop.size(); ++b)
                D2 = std::max(D2, length2(R.positions[size_t(loop[a])] - R.positions[size_t(loop[b])]));
        if (loop.size() <= 4 || D2 < 9.0f * s * s)
            plainFill(R, reference, loop);
        else
            clipEars(R, loop);
        if (fillLeavesSurface(R, reference, F0, s))
            undoFill(R, F0, V0);
        else
            ++fills;
    }
    if (fills)
        sync(R);
    return fills;
}

void snapToBorders(Mesh& R, const Mesh& reference, float s)
{
    R.ensureAttributes();
    const std::vector<std::vector<int>> loops = R.boundaryLoops();
    if (loops.empty())
        return;
    const Borders borders(reference, 1.5f * s);
    std::vector<int> onBorder;
    for (const std::vector<int>& loop : loops)
    {
        size_t near = 0;
        for (int v : loop)
            near += borders.near(R.positions[size_t(v)]);
        if (2 * near >= loop.size())
            onBorder.insert(onBorder.end(), loop.begin(), loop.end());
    }
    for (int v : onBorder)
    {
        vec3 q;
        if (borders.closest(R.positions[size_t(v)], q))
            R.positions[size_t(v)] = q;
    }
    // Each corner of the border takes the border point of R nearest it.
    std::vector<uint8_t> taken(R.positions.size(), 0);
    const float reach2 = 2.25f * s * s;
    for (const vec3& c : borders.corners)
    {
        int best = -1;
        float bestD = reach2;
        for (int v : onBorder)
        {
            const float d = length2(R.positions[size_t(v)] - c);
            if (!taken[size_t(v)] && d < bestD)
            {
                bestD = d;
                best = v;
            }
        }
        if (best >= 0)
        {
            R.positions[size_t(best)] = c;
            taken[size_t(best)] = 1;
        }
    }
    // Where the lattice reached past the border, whole faces lie flat on
    // it, every corner on a border side: they go, ring by ring. A corner of
    // a single face laid on the line through its two neighbours is taken
    // out of the face (a triangle so laid goes).
    const float onIt2 = 1e-6f * s * s, flat = 1e-3f * s * s;
    bool changed = false;
    for (int pass = 0; pass < 8; ++pass)
    {
        std::vector<int> uses(R.positions.size(), 0);
        std::unordered_set<uint64_t> sides;
        for (const Face& fc : R.faces)
            for (int k = 0; k < Mesh::cornerCount(fc); ++k)
            {
                ++uses[size_t(fc[size_t(k)])];
                sides.insert(sideKey(fc[size_t(k)], fc[size_t((k + 1) % Mesh::cornerCount(fc))]));
            }
        std::vector<uint8_t> keep(R.faces.size(), 1);
        bool dropped = false, any = false;
        for (size_t f = 0; f < R.faces.size(); ++f)
        {
            Face& fc = R.faces[f];
            const int n = Mesh::cornerCount(fc);
            bool all = length(faceCross(R, fc)) <= flat;
            for (int k = 0; k < n && all; ++k)
            {
                vec3 q;
                const vec3 p = R.positions[size_t(fc[size_t(k)])];
                all = borders.closest(p, q) && length2(q - p) <= onIt2;
            }
            for (int k = 0; k < n && !all; ++k)
            {
                if (uses[size_t(fc[size_t(k)])] != 1)
                    continue;
                const vec3 p = R.positions[size_t(fc[size_t(k)])];
                const vec3 a = R.positions[size_t(fc[size_t((k + n - 1) % n)])] - p;
                const vec3 b = R.positions[size_t(fc[size_t((k + 1) % n)])] - p;
                if (length(cross(a, b)) > 1e-3f * length(a) * length(b))
                    continue;
                if (n == 3)
                    all = true;
                else if (sides.insert(sideKey(fc[size_t((k + n - 1) % n)], fc[size_t((k + 1) % n)])).second)
                {
                    // The side it leaves is new: no other face is laid
                    // along it.
                    for (int j = k; j < 3; ++j)
                        fc[size_t(j)] = fc[size_t(j + 1)];
                    fc[3] = -1;
                    any = true;
                    break;
                }
            }
            if (all)
            {
                keep[f] = 0;
                dropped = any = true;
            }
        }
        if (!any)
            break;
        if (dropped)
            keepFaces(R, keep);
        changed = true;
    }
    if (changed)
        compactPoints(R);
    R.computeNormals();
}

bool orientToSource(Mesh& R, const Mesh& reference)
{
    const long F = long(R.faces.size());
    long against = 0;
#pragma omp parallel for schedule(dynamic, 256) reduction(+ : against) if (F >= kParallelMin)
    for (long f = 0; f < F; ++f)
    {
        vec3 nr;
        reference.closestPoint(R.faceCenter(int(f)), &nr);
        against += dot(faceCross(R, R.faces[size_t(f)]), nr) < 0;
    }
    if (2 * against > F)
    {
        ops::flip(R);
        return true;
    }
    return false;
}

float snapSymmetry(Mesh& R, float s)
{
    Level lv;
    lv.positions = R.positions;
    mirrorTwins(lv, 0.35f * s);
    const size_t V = R.positions.size();
    std::vector<uint8_t> done(V, 0);
    size_t considered = 0, matched = 0;
    vec3* P = R.positions.data();
    for (size_t i = 0; i < V; ++i)
    {
        // A point already made a twin's mirror image stays so.
        if (done[i])
            continue;
        if (std::fabs(P[i].x) < 0.12f * s)
        {
            P[i].x = 0;
            done[i] = 1;
            ++considered;
            ++matched;
        }
        else if (P[i].x >= 0)
        {
            ++considered;
            const int t = lv.twin[i];
            if (t >= 0 && !done[size_t(t)] && P[t].x < 0 && lv.twin[size_t(t)] == int(i))
            {
                P[i] = vec3((P[i].x - P[t].x) * 0.5f, (P[i].y + P[t].y) * 0.5f, (P[i].z + P[t].z) * 0.5f);
                P[t] = vec3(-P[i].x, P[i].y, P[i].z);
                done[i] = done[size_t(t)] = 1;
                ++matched;
            }
        }
    }
    return considered ? float(double(matched) / double(considered)) : 0.0f;
}

void transferColours(Mesh& R, const Mesh& reference)
{
    R.ensureAttributes();
    const bool hasColours = reference.colors.size() == reference.positions.size();
    const bool hasMask = reference.mask.size() == reference.positions.size();
    const long V = long(R.positions.size());
#pragma omp parallel for schedule(dynamic, 256) if (V >= kParallelMin)
    for (long i = 0; i < V; ++i)
    {
        int face = -1;
        const vec3 cp = reference.closestPoint(R.positions[size_t(i)], nullptr, &face);
        if (face < 0)
            continue;
        const Face& fc = reference.faces[size_t(face)];
        vec3 col;
        float msk = 0, wsum = 0;
        for (int c = 0; c < Mesh::cornerCount(fc); ++c)
        {
            const size_t v = size_t(fc[size_t(c)]);
            const float w = 1.0f / (length(cp - reference.positions[v]) + 1e-6f);
            col += (hasColours ? reference.colors[v] : vec3(1, 1, 1)) * w;
            msk += (hasMask ? reference.mask[v] : 0.0f) * w;
            wsum += w;
        }
        R.colors[size_t(i)] = col / wsum;
        R.mask[size_t(i)] = msk / wsum;
    }
}

void finish(Mesh& R, const Mesh& reference, float s, bool closed, const Settings& st, FinishCounts& n)
{
    // F1.
    projectToSource(R, reference, s, true);
    sync(R);
    // F2.
    if (closed)
        firstFill(R, reference, s, n);
    // F3, F4.
    relaxProject(R, reference, s, std::max(1, st.smooth));
    n.straysRemoved += dropStrays(R, reference, s, true);
    // F5.
    if (closed)
    {
        for (int pass = 0; pass < 3; ++pass)
        {
            const std::vector<std::vector<int>> loops = R.boundaryLoops();
            n.capped += int(loops.size());
            if (loops.empty())
                break;
            for (const std::vector<int>& loop : loops)
            {
                if (loop.size() < 3)
                    continue;
                const size_t F0 = R.faces.size(), V0 = R.positions.size();
                plainFill(R, reference, loop);
                if (fillLeavesSurface(R, reference, F0, s))
                    undoFill(R, F0, V0);
            }
            sync(R);
            projectToSource(R, reference, s, true);
            relaxProject(R, reference, s, 2);
        }
        n.capped += closeAll(R, reference, s);
        projectToSource(R, reference, s, true);
        relaxProject(R, reference, s, 1);
    }
    else
    {
        // An open surface keeps its own borders; the holes the lattice left
        // inside it are filled as a closed one's are.
        for (int pass = 0; pass < 3; ++pass)
        {
            const int fills = fillNewHoles(R, reference, s);
            n.capped += fills;
            if (fills == 0)
                break;
            projectToSource(R, reference, s, true);
            relaxProject(R, reference, s, 2);
        }
        snapToBorders(R, reference, s);
    }
    // F6.
    if (st.quadsOnly && !R.faces.empty())
    {
        R = ops::subdivide(R, false, false);
        projectToSource(R, reference, s, true);
        relaxProject(R, reference, s, 2);
        if (!closed)
            snapToBorders(R, reference, s);
    }
    // F7.
    rebuildStretched(R, reference, s, closed, n);
    // F8.
    if (closed)
    {
        R.ensureAttributes();
        const std::vector<std::vector<int>> loops = R.boundaryLoops();
        bool any = false;
        for (const std::vector<int>& loop : loops)
            if (loop.size() >= 3)
            {
                ++n.creaseFills;
                plainFill(R, reference, loop);
                any = true;
            }
        if (any)
            sync(R);
    }
    // F9, F10.
    R.ensureAttributes();
    R.topologyChanged();
    untangle(R, reference, s, closed, n);
    reachTips(R, reference, st.quadsOnly ? 0.5f * s : s, closed);
    // F11.
    orientToSource(R, reference);
    // F12.
    n.mirrored = st.symmetry ? snapSymmetry(R, s) : -1.0f;
    if (st.symmetry)
        planeOntoSurface(R, reference);
    // Untangling and mirroring move border points too.
    if (!closed)
        snapToBorders(R, reference, s);
    // The stages above can leave points on points, stacked or folded faces,
    // pinches, stray pieces and holes.
    n.mended = mendResult(R, reference, ops::facePieces(reference), s, closed);
    // F13.
    sync(R);
    transferColours(R, reference);
    // F14.
    n.straysLeft = dropStrays(R, reference, s, false);
}

}  // namespace flow
