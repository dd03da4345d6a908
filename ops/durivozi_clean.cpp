// Clean-up of an extracted polygon mesh against its source surface: hole
// closing, stray removal, projection and relaxation.
#include <algorithm>
#include <cmath>
#include <memory>

#include "ops/durivozi.h"
#include "ops/durivozi_table.h"

namespace flow
{
namespace
{
// Repairs an extracted mesh in place by measuring it against the source surface. Distance tests
// and moves go through closest-point queries, for which a source without a BVH is copied and given
// one for the length of the call. Tolerances are fractions of the spacing s, so they scale with
// the mesh. Face removal is one compaction driven by a keep mask, followed by a renumbering of the
// points where unused ones must go. Hole filling only appends, so a rejected fill is undone by
// cutting the arrays back. Both steps invalidate indices and derived data that a caller may hold.
constexpr long kParallelMin = 2048;
constexpr int kMaxPasses = 3;
// Steps allowed in one border walk before closeAll gives it up as not closed.
constexpr int kMaxWalk = 4000;

// The source as the queries need it: itself when it has a BVH (or no faces
// to build one from), else a copy that has one.
const Mesh& queryable(const Mesh& source, std::unique_ptr<Mesh>& holder)
{
    if (source.hasBVH() || source.faces.empty())
        return source;
    // The copy belongs to the caller's holder, so the returned reference is good only while that
    // holder lives. Passing on an already queryable mesh, as closeAll does to fillLoop, avoids a
    // new copy for each loop.
    holder = std::make_unique<Mesh>(source);
    holder->buildBVH();
    return *holder;
}

// Checks only the corners that cornerCount reports, so the -1 in the fourth place of a triangle
// does not make it invalid.
bool validFace(const Face& f, size_t V)
{
    const int n = Mesh::cornerCount(f);
    for (int k = 0; k < n; ++k)
        if (f[size_t(k)] < 0 || size_t(f[size_t(k)]) >= V)
            return false;
    return true;
}

// At most six comparisons for a quad. Corners are compared by index, so two points at the same
// place still count as different.
bool repeatsCorner(const Face& f)
{
    const int n = Mesh::cornerCount(f);
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (f[size_t(i)] == f[size_t(j)])
                return true;
    return false;
}

}  // namespace

// Compacts in place, and keep needs an entry for each face. The write index o never passes the
// read index f, so no face is overwritten before it is read: keep {1, 0, 1} moves face 2 into slot
// 1 and leaves two faces. Groups, creases and uvs move along only when they hold one entry per
// face; otherwise they are left as they are.
void keepFaces(Mesh& m, const std::vector<uint8_t>& keep)
{
    const size_t F = m.faces.size();
    const bool g = m.groups.size() == F, c = m.creases.size() == F, u = m.uvs.size() == F;
    size_t o = 0;
    for (size_t f = 0; f < F; ++f)
    {
        if (!keep[f])
            continue;
        m.faces[o] = m.faces[f];
        if (g)
            m.groups[o] = m.groups[f];
        if (c)
            m.creases[o] = m.creases[f];
        if (u)
            m.uvs[o] = m.uvs[f];
        ++o;
    }
    m.faces.resize(o);
    if (g)
        m.groups.resize(o);
    if (c)
        m.creases.resize(o);
    if (u)
        m.uvs.resize(o);
    // The adjacency lists and the BVH name faces by index: they go, and a
    // caller that queries the mesh rebuilds them.
    m.dropDerived();
}

// Renumbers the points in order of first use and drops those no face names. Faces (5, 2, 7) and
// (7, 2, 9) become (0, 1, 2) and (2, 1, 3). Corners index the map unchecked, so invalid faces must
// be gone before the call.
void compactPoints(Mesh& m)
{
    std::vector<int> map(m.positions.size(), -1);
    std::vector<vec3> pos;
    pos.reserve(m.positions.size());
    for (Face& f : m.faces)
    {
        const int n = Mesh::cornerCount(f);
        for (int k = 0; k < n; ++k)
        {
            int& c = map[size_t(f[size_t(k)])];
            if (c < 0)
            {
                c = int(pos.size());
                pos.push_back(m.positions[size_t(f[size_t(k)])]);
            }
            f[size_t(k)] = c;
        }
    }
    m.positions = std::move(pos);
    // These arrays are indexed by the old point numbers. Kept as they are, they would pair values
    // with the wrong points.
    m.normals.clear();
    m.colors.clear();
    m.mask.clear();
    m.light.clear();
    m.ensureAttributes();
    m.topologyChanged();
}

namespace
{
// Faces per undirected edge.
struct EdgeCount
{
    KeySlots table;
    // Runs parallel to the slots of the table, so a slot number found there indexes this array
    // directly.
    std::vector<int> counts;

    void build(const std::vector<Face>& faces)
    {
        // The number of face sides is an upper bound on the number of distinct edges, reached when
        // no two faces share one.
        size_t sides = 0;
        for (const Face& f : faces)
            sides += size_t(Mesh::cornerCount(f));
        table.init(sides);
        counts.assign(table.capacity(), 0);
        for (const Face& f : faces)
        {
            const int n = Mesh::cornerCount(f);
            for (int k = 0; k < n; ++k)
                ++counts[table.insert(sideKey(f[size_t(k)], f[size_t((k + 1) % n)]))];
        }
    }
    int count(int a, int b) const
    {
        // For an edge that was never inserted the slot found is an unused one, hence the test
        // before the count is read.
        const size_t h = table.slot(sideKey(a, b));
        return table.used[h] ? counts[h] : 0;
    }
};

// Fills one closed loop and keeps the fill unless it leaves the surface.
bool fillLoop(Mesh& m, const Mesh& src, const std::vector<int>& loop, float s)
{
    // The sizes before the fill are all that is needed to undo it, because the fill only appends
    // faces, groups and points.
    const size_t F0 = m.faces.size(), G0 = m.groups.size(), V0 = m.positions.size();
    const size_t k = loop.size();
    if (k == 3)
    {
        m.addFace(loop[0], loop[1], loop[2], -1, 0);
    }
    else if (k == 4)
    {
        m.addFace(loop[0], loop[1], loop[2], loop[3], 0);
    }
    else
    {
        vec3 mean;
        for (int v : loop)
            mean += m.positions[size_t(v)];
        mean = mean / float(k);
        // A larger loop gets a centre point. The mean of a curved border can float off the
        // surface, so it is moved to the source before the fan is built around it.
        const int c = m.addVertex(src.closestPoint(mean));
        pokeQuads(m, loop, c);
    }
    if (fillLeavesSurface(m, src, F0, s))
    {
        m.faces.resize(F0);
        m.groups.resize(G0);
        m.positions.resize(V0);
        return false;
    }
    return true;
}

}  // namespace

// Works in double and returns 0 for a face index out of range or a face with a bad corner. A quad
// is split along the diagonal from corner 0 to corner 2, so a flat unit square gives 0.5 + 0.5 =
// 1.
double faceArea(const Mesh& mesh, int face)
{
    if (face < 0 || size_t(face) >= mesh.faces.size())
        return 0;
    const Face& f = mesh.faces[size_t(face)];
    const size_t V = mesh.positions.size();
    if (!validFace(f, V))
        return 0;
    auto at = [&](int k) {
        const vec3 p = mesh.positions[size_t(f[size_t(k)])];
        return std::array<double, 3>{double(p.x), double(p.y), double(p.z)};
    };
    auto half = [](const std::array<double, 3>& a, const std::array<double, 3>& b, const std::array<double, 3>& c) {
        const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
        const double vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
        const double x = uy * vz - uz * vy, y = uz * vx - ux * vz, z = ux * vy - uy * vx;
        return 0.5 * std::sqrt(x * x + y * y + z * z);
    };
    const auto p0 = at(0), p2 = at(2);
    double a = half(p0, at(1), p2);
    if (f[3] >= 0)
        a += half(p0, p2, at(3));
    return a;
}

// Fans a loop around a centre, two loop sides to a quad. A centre of -1 asks for a new point at
// the loop's mean. Bad input returns before anything is added, so the mesh is then unchanged.
void pokeQuads(Mesh& mesh, const std::vector<int>& loop, int centre)
{
    const int k = int(loop.size());
    const size_t V = mesh.positions.size();
    if (k < 3 || centre < -1 || (centre >= 0 && size_t(centre) >= V))
        return;
    for (int v : loop)
        if (v < 0 || size_t(v) >= V)
            return;
    int c = centre;
    if (c < 0)
    {
        vec3 mean;
        for (int v : loop)
            mean += mesh.positions[size_t(v)];
        c = mesh.addVertex(mean / float(k));
    }
    // The even part of the loop becomes quads and an odd last side a triangle. Five corners give
    // (c, 0, 1, 2), (c, 2, 3, 4) and the triangle (c, 4, 0). With six, the last quad is (c, 4, 5,
    // 0), which is why the indices wrap.
    const int e = k & ~1;
    for (int i = 0; i < e; i += 2)
        mesh.addFace(c, loop[size_t(i)], loop[size_t((i + 1) % k)], loop[size_t((i + 2) % k)], 0);
    if (k & 1)
        mesh.addFace(c, loop[size_t(k - 1)], loop[0], -1, 0);
}

bool fillLeavesSurface(const Mesh& mesh, const Mesh& source, size_t first, float s)
{
    std::unique_ptr<Mesh> holder;
    const Mesh& src = queryable(source, holder);
    // Only face centres are measured, from face first onwards. With s = 2 a centre may lie up to
    // 0.7 from the source; one face beyond that rejects the whole fill.
    const float limit = 0.35f * s;
    for (size_t f = first; f < mesh.faces.size(); ++f)
    {
        // A face that cannot be measured is taken as leaving.
        if (!validFace(mesh.faces[f], mesh.positions.size()))
            return true;
        const vec3 c = mesh.faceCenter(int(f));
        if (length(src.closestPoint(c) - c) > limit)
            return true;
    }
    return false;
}

// Returns the number of fills kept. A pass can open new holes by dropping faces, and its fills can
// overload an edge, so edge use is counted afresh in each pass, up to kMaxPasses.
int closeAll(Mesh& m, const Mesh& source, float s)
{
    std::unique_ptr<Mesh> holder;
    const Mesh& src = queryable(source, holder);

    // Faces naming a point that does not exist are dropped first.
    {
        std::vector<uint8_t> keep(m.faces.size());
        bool all = true;
        for (size_t f = 0; f < m.faces.size(); ++f)
        {
            keep[f] = validFace(m.faces[f], m.positions.size());
            all = all && keep[f];
        }
        if (!all)
            keepFaces(m, keep);
    }
    // Brings groups to one entry per face. The undo in fillLoop and the compaction in keepFaces
    // both rely on the two arrays staying in step.
    m.groups.resize(m.faces.size(), 0);

    int fills = 0;
    EdgeCount edges;
    std::vector<int> listStart, listTop, listItems, where, loop, part;
    for (int pass = 0; pass < kMaxPasses && !m.faces.empty(); ++pass)
    {
        // 1-2. Edge use; faces with a repeated corner or on an edge of three
        // or more faces go.
        edges.build(m.faces);
        std::vector<uint8_t> keep(m.faces.size(), 1);
        bool dropped = false;
        for (size_t f = 0; f < m.faces.size(); ++f)
        {
            const Face& fc = m.faces[f];
            bool ok = !repeatsCorner(fc);
            const int n = Mesh::cornerCount(fc);
            for (int k = 0; ok && k < n; ++k)
                ok = edges.count(fc[size_t(k)], fc[size_t((k + 1) % n)]) <= 2;
            keep[f] = ok;
            dropped = dropped || !ok;
        }
        if (dropped)
        {
            keepFaces(m, keep);
            if (m.faces.empty())
                break;
            // Edges of the dropped faces may now have a single user, so the old counts would hide
            // those openings.
            edges.build(m.faces);
        }

        // 3. Every open side a -> b files a under b.
        const size_t V = m.positions.size();
        // A counting sort: counts go one place up, so that the running sum turns listStart[v] into
        // the start of v's list and listStart[v + 1] into its end.
        listStart.assign(V + 1, 0);
        size_t sides = 0;
        for (const Face& fc : m.faces)
        {
            const int n = Mesh::cornerCount(fc);
            for (int k = 0; k < n; ++k)
            {
                const int a = fc[size_t((k + n - 1) % n)], b = fc[size_t(k)];
                if (edges.count(a, b) == 1)
                {
                    ++listStart[size_t(b) + 1];
                    ++sides;
                }
            }
        }
        if (sides == 0)
            break;
        for (size_t v = 0; v < V; ++v)
            listStart[v + 1] += listStart[v];
        listItems.resize(sides);
        // The fill below moves each top from the start to the end of its list. From there take
        // pops backwards until top meets start again.
        listTop.assign(listStart.begin(), listStart.end() - 1);
        for (const Face& fc : m.faces)
        {
            const int n = Mesh::cornerCount(fc);
            for (int k = 0; k < n; ++k)
            {
                const int a = fc[size_t((k + n - 1) % n)], b = fc[size_t(k)];
                if (edges.count(a, b) == 1)
                    listItems[size_t(listTop[size_t(b)]++)] = a;
            }
        }
        // Lists are taken from the back; points added by fills have none.
        auto hasList = [&](int v) { return size_t(v) < V && listTop[size_t(v)] > listStart[size_t(v)]; };
        auto take = [&](int v) { return listItems[size_t(--listTop[size_t(v)])]; };

        // 4. Walk every loop against the direction of the faces beside it.
        where.assign(V, -1);
        // Each take uses up one open side, so no side is walked twice in a pass. Going from b to
        // a, against the face's own a -> b, gives the fill the same winding as its neighbours.
        for (size_t v0 = 0; v0 < V; ++v0)
        {
            const int v = int(v0);
            while (hasList(v))
            {
                // While a walk runs, where holds each point's place in loop, or -1 for points not
                // on it.
                loop.assign(1, v);
                where[v0] = 0;
                int cur = take(v);
                bool closed = true;
                int steps = 0;
                while (cur != v)
                {
                    // A point with no open side left ends the walk unclosed. Its sides stay used
                    // for this pass, but loops already split off keep their fills.
                    if (!hasList(cur) || steps >= kMaxWalk)
                    {
                        closed = false;
                        break;
                    }
                    const int at = where[size_t(cur)];
                    if (at > 0)
                    {
                        // The border touches itself here: the part since the
                        // last visit is a loop of its own.
                        part.assign(loop.begin() + at, loop.end());
                        for (size_t i = size_t(at) + 1; i < loop.size(); ++i)
                            where[size_t(loop[i])] = -1;
                        // The touching point stays on the outer loop. With loop 4, 9, 2, 6 and a
                        // return to 9, the part 9, 2, 6 is filled and the walk goes on from 4, 9.
                        loop.resize(size_t(at) + 1);
                        if (part.size() >= 3)
                            fills += fillLoop(m, src, part, s);
                    }
                    else
                    {
                        where[size_t(cur)] = int(loop.size());
                        loop.push_back(cur);
                    }
                    cur = take(cur);
                    ++steps;
                }
                // Only the points still on the loop need clearing, as split-off parts were cleared
                // above. A leftover entry would look like a self-touch in the next walk.
                for (int p : loop)
                    where[size_t(p)] = -1;
                if (closed && loop.size() >= 3)
                    fills += fillLoop(m, src, loop, s);
            }
        }
        m.ensureAttributes();
    }

    compactPoints(m);
    return fills;
}

// Returns the number of strays whether or not they are removed, so remove = false merely counts. A
// face is a stray when its centre lies more than 0.3 s from the source or a corner is invalid.
int dropStrays(Mesh& m, const Mesh& source, float s, bool remove)
{
    std::unique_ptr<Mesh> holder;
    const Mesh& src = queryable(source, holder);
    const long F = long(m.faces.size());
    const size_t V = m.positions.size();
    const float limit = 0.3f * s;
    // One byte per face lets threads write neighbouring entries at once, which the packed bits of
    // std::vector<bool> would not allow.
    std::vector<uint8_t> keep(size_t(F), 1);
    int strays = 0;
    // Each face's test only reads, so the faces are tested side by side.
#pragma omp parallel for schedule(dynamic, 256) reduction(+ : strays) if (F >= kParallelMin)
    for (long f = 0; f < F; ++f)
    {
        bool stray = true;
        if (validFace(m.faces[size_t(f)], V))
        {
            const vec3 c = m.faceCenter(int(f));
            stray = length(src.closestPoint(c) - c) > limit;
        }
        keep[size_t(f)] = !stray;
        strays += stray;
    }
    if (strays > 0 && remove)
    {
        keepFaces(m, keep);
        // Faces with bad corners were counted as strays and are gone by now, as compactPoints
        // requires.
        compactPoints(m);
    }
    return strays;
}

// Moves each point to the source and leaves the mesh's own normals as they were; a caller that
// needs current ones recomputes them. Without source faces there is no BVH and the points stay
// put.
void projectToSource(Mesh& m, const Mesh& source, float s, bool useNormals)
{
    std::unique_ptr<Mesh> holder;
    const Mesh& src = queryable(source, holder);
    if (!src.hasBVH())
        return;
    const long V = long(m.positions.size());
    const bool withNormals = useNormals && m.normals.size() == m.positions.size();
    vec3* P = m.positions.data();
    const vec3* Nr = m.normals.data();
#pragma omp parallel for schedule(dynamic, 256) if (V >= kParallelMin)
    for (long i = 0; i < V; ++i)
    {
        const vec3 p = P[i];
        vec3 fn;
        int face = -1;
        vec3 a = src.closestPoint(p, withNormals ? &fn : nullptr, &face);
        // A zero or very short normal gives no direction to judge by, so such a point takes the
        // plain nearest position.
        if (withNormals && length2(Nr[i]) > 0.5f)
        {
            const vec3 n = Nr[i];
            // When the nearest face already faces the normal, the nearest
            // facing point lies just as close: a itself.
            if (face < 0 || 0.2f > dot(fn, n))
            {
                const vec3 b = src.closestPointFacing(p, n, 0.2f);
                // The facing point wins only if it is less than half a spacing farther away. With
                // s = 1 and a at 0.1, a facing point at 0.5 is taken and one at 0.7 is not. This
                // keeps points on their own side of a thin wall without long jumps.
                if (length(a - p) + 0.5f * s > length(b - p))
                    a = b;
            }
        }
        P[i] = a;
    }
}

void relaxProject(Mesh& m, const Mesh& source, float s, int passes)
{
    // A face naming a point that does not exist cannot be rebuilt: the mesh
    // stays as it is.
    for (const Face& f : m.faces)
        if (!validFace(f, m.positions.size()))
            return;
    std::unique_ptr<Mesh> holder;
    const Mesh& src = queryable(source, holder);
    // The rebuild without a face BVH: nothing here asks it, and the moves
    // would leave it stale.
    m.ensureAttributes();
    // Built once: the passes move points but leave the faces alone, so the neighbour lists hold
    // throughout.
    m.buildAdjacency();
    m.computeNormals();
    m.dropBVH();
    const size_t V = m.positions.size();
    const long Vl = long(V);
    std::vector<vec3> relaxed(V), held;
    std::vector<float> sample;
    for (int pass = 0; pass < passes && V > 0; ++pass)
    {
        // 1. Towards the neighbours' mean, in the tangent plane.
        const vec3* P = m.positions.data();
        const bool hasNormals = m.normals.size() == V;
#pragma omp parallel for schedule(static) if (Vl >= kParallelMin)
        for (long i = 0; i < Vl; ++i)
        {
            const IdxSpan nb = m.neighbours(int(i));
            const vec3 p = P[i];
            // With fewer than three neighbours the mean would drag the point along an edge or into
            // a corner, so it stays.
            if (nb.size() < 3)
            {
                relaxed[size_t(i)] = p;
                continue;
            }
            vec3 c;
            for (size_t k = 0; k < nb.size(); ++k)
                c += P[nb[k]];
            c = c / float(nb.size());
            const vec3 d = c - p;
            const vec3 n = hasNormals ? m.normals[size_t(i)] : vec3();
            // Taking out the part along the normal keeps the step from shrinking the shape. With
            // normal (0, 0, 1) and d = (1, 0, 2) the point moves by (0.6, 0, 0). Reads go to the
            // old positions and writes to relaxed, so the order of points does not matter.
            relaxed[size_t(i)] = p + (d - n * dot(n, d)) * 0.6f;
        }
        // 2-3. Relaxed points replace the old ones, which are held aside.
        held.swap(m.positions);
        m.positions.swap(relaxed);
        // The swaps hand relaxed the buffer that held had before, which is empty in the first
        // pass.
        relaxed.resize(V);
        projectToSource(m, src, s, m.normals.size() == V);

        // 4. Stretch guard.
        if (!m.faces.empty())
        {
            sample.clear();
            // The first side of every third face is enough for a median, and face 0 is always in
            // the sample, so it is never empty.
            for (size_t f = 0; f < m.faces.size(); f += 3)
            {
                const Face& fc = m.faces[f];
                const float l = length(m.positions[size_t(fc[1])] - m.positions[size_t(fc[0])]);
                sample.push_back(l == l ? l : INFINITY);  // the selection needs an order
            }
            std::nth_element(sample.begin(), sample.begin() + long(sample.size() / 2), sample.end());
            const float limit = 3.0f * sample[sample.size() / 2];
            vec3* Q = m.positions.data();
            for (size_t i = 0; i < V; ++i)
            {
                const IdxSpan nb = m.neighbours(int(i));
                for (size_t k = 0; k < nb.size(); ++k)
                {
                    const size_t j = size_t(nb[k]);
                    // A point goes back only if this pass stretched the edge. At a limit of 3,
                    // growth from 2.5 to 3.4 is undone, while an edge already 3.5 long is let be,
                    // since going back would not shorten it below the limit. The loop is serial
                    // because a point put back changes the lengths its neighbours see.
                    if (length(Q[i] - Q[j]) > limit && length(held[i] - held[j]) <= 1.01f * limit)
                    {
                        Q[i] = held[i];
                        break;
                    }
                }
            }
        }
        // 5.
        m.computeNormals();
    }
}

}  // namespace flow
