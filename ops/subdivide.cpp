// Catmull-Clark and flat subdivision of triangle and quad meshes.
#include "ops/subdivide.h"

#include "core/sysmem.h"

#include <algorithm>
#include <cmath>

namespace ops {

namespace {

// Point loops deal out runs of this many points to the threads in turn. Each pass writes only
// slots belonging to its own point, so the block size changes the speed and not the result.
constexpr int kVertexBlock = 2048;
// Loops shorter than this run on the calling thread.
constexpr long kParallelMin = 4096;
// Degrees per radian, 180 / pi.
constexpr float kDegrees = 57.295776f;

// A negative fourth corner marks a triangle; the f[3] >= 0 test keeps that marker from matching a
// negative p.
inline bool holds(const Face& f, int p)
{
    return f[0] == p || f[1] == p || f[2] == p || (f[3] >= 0 && f[3] == p);
}

// The first two faces around `a` (duplicates skipped) that also hold `b`.
inline void firstTwo(const SubTopo& t, const std::vector<Face>& faces, int a, int b, int& first, int& second)
{
    // Both stay -1 when nothing matches, and `second` alone stays -1 for an open side. Faces past
    // the second are not reported, so an edge record names at most two faces.
    first = -1;
    second = -1;
    int prev = -1;
    for (int i = t.pointFaceStart[size_t(a)], e = t.pointFaceStart[size_t(a) + 1]; i < e; ++i)
    {
        int g = t.pointFaces[size_t(i)];
        // A face that names `a` twice is listed twice. Comparing with the previous entry only
        // drops such repeats when they are adjacent, so the list must keep one face's entries
        // together.
        if (g == prev)
            continue;
        prev = g;
        if (!holds(faces[size_t(g)], b))
            continue;
        if (first < 0)
            first = g;
        else
        {
            second = g;
            return;
        }
    }
}

// Angle in degrees between two unit (or zero) vectors.
inline float angleBetween(vec3 a, vec3 b)
{
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos gives NaN.
    // A zero vector gives 90 degrees here, so cageSharp leaves degenerate faces out before
    // calling.
    float d = std::max(-1.0f, std::min(1.0f, dot(a, b)));
    return std::acos(d) * kDegrees;
}

// Edge sharpness of a smooth step, or empty when the step runs without it.
std::vector<float> edgeSharpness(const Mesh& mesh, const SubTopo& t, const std::vector<float>* given)
{
    const size_t F = mesh.faces.size(), E = t.edges.size();
    const bool creased = !mesh.creases.empty() && mesh.creases.size() == F;
    // Sharpness handed in is used only when it holds one value per edge of this table; any other
    // length is ignored, as a crease array of the wrong length is.
    const bool hasGiven = given && given->size() == E;
    std::vector<float> s;
    if (!creased && !hasGiven)
        return s;
    // From here on the result has one entry per edge. subdivPositions takes an empty result as the
    // sign to run without sharpness.
    s.assign(E, 0.0f);
    if (creased)
    {
        for (size_t f = 0; f < F; ++f)
        {
            uint8_t c = mesh.creases[f];
            if (!c)
                continue;
            int n = Mesh::cornerCount(mesh.faces[f]);
            for (int k = 0; k < n; ++k)
            {
                if (!(c & (1 << k)))
                    continue;
                int e = t.cornerEdge[size_t(t.faceStart[f] + k)];
                // Bit k of a face's crease byte marks the side from corner k to k + 1. Each face
                // marking the edge adds a half, so an edge marked by one face gets 0.5 and one
                // marked by both gets 1.
                if (e >= 0)
                    s[size_t(e)] = std::min(1.0f, s[size_t(e)] + 0.5f);
            }
        }
    }
    // The larger value wins, so given sharpness can raise a crease but not soften it.
    if (hasGiven)
        for (size_t e = 0; e < E; ++e)
            s[e] = std::max(s[e], (*given)[e]);
    return s;
}

// Unit normal of a face as the cage analysis takes it (quads by diagonals).
vec3 cageNormal(const std::vector<vec3>& p, const Face& f)
{
    // The cross product of a quad's diagonals uses all four corners, so a bent quad gets an
    // averaged direction and not that of one of its halves.
    vec3 n = f[3] < 0 ? cross(p[size_t(f[1])] - p[size_t(f[0])], p[size_t(f[2])] - p[size_t(f[0])])
                      : cross(p[size_t(f[2])] - p[size_t(f[0])], p[size_t(f[3])] - p[size_t(f[1])]);
    float len = length(n);
    // A face without area yields the zero vector, which cageSharp tests for; dividing by its
    // length would spread NaN or infinity.
    return len > 1e-30f ? n / len : vec3();
}

// Insertion sort of a few ints.
inline void sortSmall(int* a, int n)
{
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && a[j - 1] > a[j]; --j)
            std::swap(a[j - 1], a[j]);
}

// True when the mesh's adjacency is built, has no per-point overflow lists and
// fits its points and faces.
bool packedAdjacencyCurrent(const Mesh& m, size_t corners)
{
    // Offsets need P + 1 entries, the face list one entry per face corner, and each last offset
    // must equal its list's length. If one of these fails, buildEdges packs its own tables.
    const size_t P = m.positions.size();
    return m.adjacencyCurrent() && m.overflowFaces.empty() && m.overflowNbrs.empty() &&
           m.vertFaceStart.size() == P + 1 && m.vertNbrStart.size() == P + 1 &&
           m.vertFaces.size() == corners && size_t(m.vertFaceStart[P]) == corners &&
           m.vertNbrs.size() == size_t(m.vertNbrStart[P]);
}

template <class T>
void copyLarge(std::vector<T>& dst, const std::vector<T>& src)
{
    // Clearing first means the reserve has no old elements to carry over; the assign then fills
    // storage that is already large enough.
    dst.clear();
    sysmem::reserveLarge(dst, src.size());
    dst.assign(src.begin(), src.end());
}

}  // namespace

// Each corner becomes one child quad, so two triangles and one quad give 3 + 3 + 4 = 10 faces. The
// 64-bit sum lets a caller learn the size of a level before building it.
uint64_t subdividedFaceCount(const Mesh& mesh)
{
    uint64_t n = 0;
    for (const Face& f : mesh.faces)
        n += uint64_t(Mesh::cornerCount(f));
    return n;
}

// Each edge is owned by the first face listed around one end that also holds the other. One pass
// finds owners and counts them per face, a running sum turns the counts into edge numbers, a
// second pass writes the owned edges and a third copies numbers to the other sides. Triangles
// (0,1,2) and (0,2,3) give face 0 edges 0 to 2, face 1 edges 3 and 4, and face 1's side 0-2 edge
// number 2.
void buildEdges(const Mesh& mesh, SubTopo& t)
{
    const std::vector<Face>& faces = mesh.faces;
    const long F = long(faces.size());
    const size_t P = mesh.positions.size();
    size_t S = 0;
    for (const Face& fc : faces)
        S += size_t(Mesh::cornerCount(fc));
    // Storage is reserved up front with huge-page advice: on big levels the
    // page faults of fresh arrays cost more than the passes that fill them.
    if (packedAdjacencyCurrent(mesh, S))
    {
        // The mesh's own tables are exactly what packAdjacency would build.
        copyLarge(t.pointFaceStart, mesh.vertFaceStart);
        copyLarge(t.pointFaces, mesh.vertFaces);
        copyLarge(t.pointNbrStart, mesh.vertNbrStart);
        copyLarge(t.pointNbrs, mesh.vertNbrs);
    }
    else
    {
        sysmem::reserveLarge(t.pointFaceStart, P + 1);
        sysmem::reserveLarge(t.pointFaces, S);
        sysmem::reserveLarge(t.pointNbrStart, P + 1);
        // Each corner brings its point at most two neighbours, one along each side that meets
        // there, hence 2 * S.
        sysmem::reserveLarge(t.pointNbrs, 2 * S);
        packAdjacency(int(P), faces, t.pointFaceStart, t.pointFaces, t.pointNbrStart, t.pointNbrs);
    }

    sysmem::resizeLarge(t.faceStart, size_t(F) + 1);
    t.faceStart[0] = 0;
    for (long f = 0; f < F; ++f)
        t.faceStart[size_t(f) + 1] = t.faceStart[size_t(f)] + Mesh::cornerCount(faces[size_t(f)]);
    sysmem::reserveLarge(t.cornerEdge, S);
    // -1 means no edge. It remains on a side for which no match is found, so readers of cornerEdge
    // test for it.
    t.cornerEdge.assign(S, -1);

    // Per side: the other face when owned, else the owner; `owned` per face as a bit set.
    std::vector<int> sideFace, edgeBase;
    std::vector<uint8_t> ownedBits;
    sysmem::resizeLarge(sideFace, S);
    sysmem::resizeLarge(ownedBits, size_t(F));
    sysmem::resizeLarge(edgeBase, size_t(F) + 1);
#pragma omp parallel for schedule(static) if (F >= kParallelMin)
    for (long f = 0; f < F; ++f)
    {
        const Face& fc = faces[size_t(f)];
        int n = Mesh::cornerCount(fc);
        int base = t.faceStart[size_t(f)];
        uint8_t bits = 0;
        int count = 0;
        for (int k = 0; k < n; ++k)
        {
            int a = fc[size_t(k)], b = fc[size_t((k + 1) % n)];
            int first, second;
            // Two faces sharing a side may run it in opposite directions and so search around
            // different ends. They agree on the owner only because all point lists hold their
            // faces in the same order.
            firstTwo(t, faces, a, b, first, second);
            if (first == int(f))
            {
                bits |= uint8_t(1 << k);
                ++count;
                // For an owned side this is the face across, or -1 when the side is open; it
                // becomes the second entry of edgeFaces.
                sideFace[size_t(base + k)] = second;
            }
            else
                sideFace[size_t(base + k)] = first;
        }
        ownedBits[size_t(f)] = bits;
        // Counts go one slot late so that the running sum below leaves in edgeBase[f] the first
        // edge number of face f. Owned counts of 3 and 2 become 0, 3, 5.
        edgeBase[size_t(f) + 1] = count;
    }
    edgeBase[0] = 0;
    for (long f = 0; f < F; ++f)
        edgeBase[size_t(f) + 1] += edgeBase[size_t(f)];
    const size_t E = size_t(edgeBase[size_t(F)]);
    sysmem::resizeLarge(t.edges, E);
    sysmem::resizeLarge(t.edgeFaces, E);

#pragma omp parallel for schedule(static) if (F >= kParallelMin)
    for (long f = 0; f < F; ++f)
    {
        uint8_t bits = ownedBits[size_t(f)];
        if (!bits)
            continue;
        const Face& fc = faces[size_t(f)];
        int n = Mesh::cornerCount(fc);
        int base = t.faceStart[size_t(f)];
        // Faces write disjoint ranges of edge numbers, so this pass needs no locking and numbers
        // the edges the same way for any thread count.
        int e = edgeBase[size_t(f)];
        for (int k = 0; k < n; ++k)
        {
            if (!(bits & (1 << k)))
                continue;
            t.edges[size_t(e)] = {fc[size_t(k)], fc[size_t((k + 1) % n)]};
            t.edgeFaces[size_t(e)] = {int(f), sideFace[size_t(base + k)]};
            t.cornerEdge[size_t(base + k)] = e;
            ++e;
        }
    }
    // Sides owned by another face copy the owner's edge number.
#pragma omp parallel for schedule(static) if (F >= kParallelMin)
    for (long f = 0; f < F; ++f)
    {
        const Face& fc = faces[size_t(f)];
        int n = Mesh::cornerCount(fc);
        int base = t.faceStart[size_t(f)];
        uint8_t bits = ownedBits[size_t(f)];
        for (int k = 0; k < n; ++k)
        {
            if (bits & (1 << k))
                continue;
            // This reads numbers the previous pass wrote for owned sides, so that pass must be
            // finished; the end of its parallel loop guarantees it.
            int a = fc[size_t(k)], b = fc[size_t((k + 1) % n)];
            int o = sideFace[size_t(base + k)];
            if (o < 0)
                continue;
            const Face& oc = faces[size_t(o)];
            int on = Mesh::cornerCount(oc);
            for (int j = 0; j < on; ++j)
            {
                int c = oc[size_t(j)], d = oc[size_t((j + 1) % on)];
                // The side is matched in both directions, since neighbouring faces may wind either
                // way. If the owner holds both points but not as a side, nothing matches and the
                // entry keeps -1.
                if ((c == a && d == b) || (c == b && d == a))
                {
                    t.cornerEdge[size_t(base + k)] = t.cornerEdge[size_t(t.faceStart[size_t(o)] + j)];
                    break;
                }
            }
        }
    }
}

// The output is laid out as the P old points, then F face points, then E edge points, and the
// other functions here index by that layout. `out` must not be the same array as `pos`, because
// old points are still read while new ones are written. Face points come first, since edge and
// point rules read them.
void subdivPositions(const Mesh& mesh, const std::vector<vec3>& pos, const SubTopo& t, bool smooth,
                     std::vector<vec3>& out, const std::vector<float>* sharp)
{
    const std::vector<Face>& faces = mesh.faces;
    const long P = long(pos.size()), F = long(faces.size()), E = long(t.edges.size());
    sysmem::resizeLarge(out, size_t(P + F + E));
    vec3* o = out.data();
    const vec3* p = pos.data();

#pragma omp parallel for schedule(static) if (F >= kParallelMin)
    for (long f = 0; f < F; ++f)
    {
        const Face& fc = faces[size_t(f)];
        o[P + f] = fc[3] < 0 ? (p[fc[0]] + p[fc[1]] + p[fc[2]]) / 3.0f
                             : (p[fc[0]] + p[fc[1]] + p[fc[2]] + p[fc[3]]) / 4.0f;
    }
    std::vector<float> sv;
    if (smooth)
        sv = edgeSharpness(mesh, t, sharp);
    const bool useSharp = !sv.empty();
    const float* s = sv.data();

#pragma omp parallel for schedule(static) if (E >= kParallelMin)
    for (long e = 0; e < E; ++e)
    {
        auto [a, b] = t.edges[size_t(e)];
        vec3 mid = (p[a] + p[b]) * 0.5f;
        auto [f0, f1] = t.edgeFaces[size_t(e)];
        // Flat steps and open edges take the plain midpoint; an open edge has no second face point
        // to average.
        if (!smooth || f1 < 0)
        {
            o[P + F + e] = mid;
            continue;
        }
        vec3 h = (p[a] + p[b] + o[P + f0] + o[P + f1]) * 0.25f;
        // Sharpness slides the edge point from the smooth position towards the midpoint. With the
        // ends at height 0 and both face points at height 1, h is 0.5; sharpness 0.5 brings it to
        // 0.25 and sharpness 1 to 0.
        if (useSharp && s[e] > 0)
            h = h + (mid - h) * s[e];
        o[P + F + e] = h;
    }
    if (!smooth)
    {
#pragma omp parallel for schedule(static, kVertexBlock) if (P >= kParallelMin)
        for (long v = 0; v < P; ++v)
            o[v] = p[v];
        return;
    }

#pragma omp parallel if (P >= kParallelMin)
    {
        // One scratch list per thread, declared inside the parallel region so that threads don't
        // share it and its storage is reused from point to point.
        std::vector<int> edgesAt;
#pragma omp for schedule(static, kVertexBlock)
        for (long v = 0; v < P; ++v)
        {
            const int* fb = t.pointFaces.data() + t.pointFaceStart[size_t(v)];
            const int* fe = t.pointFaces.data() + t.pointFaceStart[size_t(v) + 1];
            const int* nb = t.pointNbrs.data() + t.pointNbrStart[size_t(v)];
            const int* ne = t.pointNbrs.data() + t.pointNbrStart[size_t(v) + 1];
            const int n = int(fe - fb), m = int(ne - nb);
            const vec3 pv = p[v];

            // Boundary neighbours: held by exactly one distinct face around v.
            int bcount = 0;
            vec3 bsum;
            for (const int* u = nb; u != ne; ++u)
            {
                int held = 0, prev = -1;
                // Counting stops at the second distinct face, as that already proves the neighbour
                // is not across an open edge.
                for (const int* g = fb; g != fe && held < 2; ++g)
                {
                    if (*g == prev)
                        continue;
                    prev = *g;
                    held += holds(faces[size_t(*g)], *u) ? 1 : 0;
                }
                if (held == 1)
                {
                    ++bcount;
                    bsum += p[*u];
                }
            }
            if (bcount >= 2)
            {
                // With two open neighbours this is the boundary curve rule: 3/4 of the point and
                // 1/8 of each neighbour. Interior faces and creases have no say, so meshes sharing
                // the same border points get the same border. A single open neighbour falls
                // through to the interior rule.
                o[v] = pv * 0.75f + bsum * (0.25f / float(bcount));
                continue;
            }
            // A point without faces or neighbours stays put; the averages below would divide by
            // zero.
            if (n == 0 || m == 0)
            {
                o[v] = pv;
                continue;
            }
            vec3 q, r;
            for (const int* g = fb; g != fe; ++g)
                q += o[P + *g];
            for (const int* u = nb; u != ne; ++u)
                r += (pv + p[*u]) * 0.5f;
            // The Catmull-Clark point rule (Q + 2R + (n - 3)P) / n, with Q the mean of the face
            // points and R the mean of the edge midpoints. Four faces weigh Q, R and P by 1/4, 1/2
            // and 1/4; with three faces the old point's own term drops out, though it still counts
            // through R.
            vec3 sPos = (q / float(n) + r * (2.0f / float(m)) + pv * float(n - 3)) / float(n);

            if (useSharp)
            {
                // Edges at v, each once.
                edgesAt.clear();
                int prev = -1;
                for (const int* g = fb; g != fe; ++g)
                {
                    if (*g == prev)
                        continue;
                    prev = *g;
                    const Face& fc = faces[size_t(*g)];
                    int cn = Mesh::cornerCount(fc);
                    int base = t.faceStart[size_t(*g)];
                    for (int k = 0; k < cn; ++k)
                    {
                        if (fc[size_t(k)] != v)
                            continue;
                        // Two sides meet at corner k: the one leaving it, numbered k, and the one
                        // arriving, numbered k - 1 and wrapping to the last.
                        int e0 = t.cornerEdge[size_t(base + k)];
                        int e1 = t.cornerEdge[size_t(base + (k + cn - 1) % cn)];
                        if (e0 >= 0)
                            edgesAt.push_back(e0);
                        if (e1 >= 0)
                            edgesAt.push_back(e1);
                    }
                }
                // An edge between two faces was pushed once by each. Without dropping the repeat,
                // w would count it twice and a lone sharp edge would pass for a crease running
                // through the point.
                std::sort(edgesAt.begin(), edgesAt.end());
                edgesAt.erase(std::unique(edgesAt.begin(), edgesAt.end()), edgesAt.end());
                int w = 0;
                float sw = 0;
                vec3 qw;
                for (int e : edgesAt)
                {
                    // Open edges are left out, and writing the test as !(s > 0) also leaves out a
                    // NaN sharpness.
                    if (!(s[e] > 0) || t.edgeFaces[size_t(e)].second < 0)
                        continue;
                    ++w;
                    sw += s[e];
                    auto [a, b] = t.edges[size_t(e)];
                    qw += p[a == v ? b : a];
                }
                // A point where only one sharp edge ends stays smooth. Two sharp edges pull it to
                // the crease curve, 3/4 of itself and 1/8 of each far end; three or more hold it
                // where it was.
                if (w > 1)
                {
                    vec3 target = w > 2 ? pv : pv * 0.75f + qw * 0.125f;
                    // The pull is the mean sharpness of those edges: values 1 and 0.5 move the
                    // point three quarters of the way to the target.
                    sPos = sPos + (target - sPos) * std::min(1.0f, sw / float(w));
                }
            }
            o[v] = sPos;
        }
    }
}

// Works in two stages. Fold angles between faces decide which edges are sharp; then sharp, open
// and creased edges together are followed through each point to find corners. All angles must be
// known before either decision, since each compares an angle with those of its neighbours.
CageSharp cageSharp(const Mesh& mesh, const SubTopo& t)
{
    const std::vector<Face>& faces = mesh.faces;
    const std::vector<vec3>& p = mesh.positions;
    const long P = long(p.size()), F = long(faces.size()), E = long(t.edges.size());
    CageSharp cs;

    std::vector<vec3> normal(static_cast<size_t>(F));
#pragma omp parallel for schedule(static) if (F >= kParallelMin)
    for (long f = 0; f < F; ++f)
        normal[size_t(f)] = cageNormal(p, faces[size_t(f)]);

    std::vector<float> angle(size_t(E), 0.0f);
#pragma omp parallel for schedule(static) if (E >= kParallelMin)
    for (long e = 0; e < E; ++e)
    {
        auto [f0, f1] = t.edgeFaces[size_t(e)];
        // Open edges and edges beside a face without area keep angle 0, so the angle test never
        // makes them sharp.
        if (f1 < 0)
            continue;
        vec3 a = normal[size_t(f0)], b = normal[size_t(f1)];
        if (a == vec3() || b == vec3())
            continue;
        angle[size_t(e)] = angleBetween(a, b);
    }

    cs.edgeSharp.assign(size_t(E), 0.0f);
#pragma omp parallel for schedule(static) if (E >= kParallelMin)
    for (long e = 0; e < E; ++e)
    {
        float ang = angle[size_t(e)];
        // From 55 degrees an edge is sharp outright and below 25 it is not. In between it must
        // stand out from its surroundings: a 30 degree fold is sharp when the smallest fold across
        // from it is 10 (30 >= 20), but not when it is 20 (30 < 40), as on an evenly curved
        // surface.
        if (ang >= 55.0f)
        {
            cs.edgeSharp[size_t(e)] = 1.0f;
            continue;
        }
        if (ang < 25.0f)
            continue;
        // Smallest angle among the edges across from this one in its faces.
        float least = 1e9f;
        auto [f0, f1] = t.edgeFaces[size_t(e)];
        for (int f : {f0, f1})
        {
            if (f < 0)
                continue;
            int n = Mesh::cornerCount(faces[size_t(f)]);
            int base = t.faceStart[size_t(f)];
            int k = 0;
            // Finds which side of the face this edge is; a face where it isn't found adds nothing
            // to `least`.
            while (k < n && t.cornerEdge[size_t(base + k)] != int(e))
                ++k;
            if (k == n)
                continue;
            for (int j = 0; j < n; ++j)
            {
                // In a quad only the opposite side counts as across; in a triangle both other
                // sides do.
                if (j == k || (n == 4 && j != (k + 2) % 4))
                    continue;
                int across = t.cornerEdge[size_t(base + j)];
                if (across >= 0)
                    least = std::min(least, angle[size_t(across)]);
            }
        }
        // With no edge across, `least` is still 1e9 and the edge stays smooth. An open edge across
        // has angle 0, so it lets the whole middle range pass.
        if (ang >= 2.0f * least)
            cs.edgeSharp[size_t(e)] = 1.0f;
    }

    // Hard edges: sharp, open, or creased by either face.
    std::vector<uint8_t> hard(size_t(E), 0);
    for (long e = 0; e < E; ++e)
        hard[size_t(e)] = cs.edgeSharp[size_t(e)] > 0 || t.edgeFaces[size_t(e)].second < 0;
    // Creases make an edge hard for the corner search but don't enter edgeSharp; edgeSharpness
    // adds them from the mesh when positions are made.
    if (!mesh.creases.empty() && mesh.creases.size() == size_t(F))
        for (long f = 0; f < F; ++f)
        {
            uint8_t c = mesh.creases[size_t(f)];
            int n = Mesh::cornerCount(faces[size_t(f)]);
            for (int k = 0; k < n; ++k)
            {
                int e = t.cornerEdge[size_t(t.faceStart[size_t(f)] + k)];
                if ((c & (1 << k)) && e >= 0)
                    hard[size_t(e)] = 1;
            }
        }

    std::vector<int> hardCount(size_t(P), 0);
    // Two slots per point for the far ends of its hard edges. Counting goes on past two while
    // storing stops, so the slots are complete only for a count of exactly two.
    std::vector<int> hardNbr(size_t(P) * 2, -1);
    for (long e = 0; e < E; ++e)
    {
        if (!hard[size_t(e)])
            continue;
        auto [a, b] = t.edges[size_t(e)];
        for (int k = 0; k < 2; ++k)
        {
            int v = k ? b : a, other = k ? a : b;
            int c = hardCount[size_t(v)]++;
            if (c < 2)
                hardNbr[size_t(v) * 2 + size_t(c)] = other;
        }
    }

    std::vector<float> turn(size_t(P), 0.0f);
#pragma omp parallel for schedule(static) if (P >= kParallelMin)
    for (long v = 0; v < P; ++v)
    {
        if (hardCount[size_t(v)] != 2)
            continue;
        vec3 pv = p[size_t(v)];
        vec3 a = p[size_t(hardNbr[size_t(v) * 2 + 1])] - pv;
        // Both vectors point along the path, from the first neighbour through v to the second, so
        // a straight run turns by 0 degrees and a square corner by 90.
        vec3 b = pv - p[size_t(hardNbr[size_t(v) * 2])];
        float ll = length(a) * length(b);
        // Skips a point that coincides with a neighbour, and NaN lengths too; its turn stays 0.
        if (!(ll > 1e-30f))
            continue;
        turn[size_t(v)] = std::acos(std::max(-1.0f, std::min(1.0f, dot(a, b) / ll))) * kDegrees;
    }

    cs.corner.assign(size_t(P), 0);
#pragma omp parallel for schedule(static) if (P >= kParallelMin)
    for (long v = 0; v < P; ++v)
    {
        int c = hardCount[size_t(v)];
        // Three or more hard edges meeting make a corner whatever their directions.
        if (c > 2)
        {
            cs.corner[size_t(v)] = 1;
            continue;
        }
        float tv = turn[size_t(v)];
        if (c != 2 || tv < 25.0f)
            continue;
        // The same 25 and 55 degree limits as for edges, now along the hard line. On an open
        // twelve-sided outline each point turns by 30 degrees, and 30 < 2 * 30 leaves it round; a
        // lone 30 degree bend in a straight line becomes a corner.
        float least = std::min(turn[size_t(hardNbr[size_t(v) * 2])], turn[size_t(hardNbr[size_t(v) * 2 + 1])]);
        if (tv >= 55.0f || tv >= 2.0f * least)
            cs.corner[size_t(v)] = 1;
    }
    return cs;
}

// Puts the old points back on the cage and carries the new ones along, so the surface passes
// through the cage points. `pos` must have the layout subdivPositions writes for the same mesh and
// table; with another size it is left alone.
void cageLift(const Mesh& mesh, const SubTopo& t, const std::vector<uint8_t>& corner, std::vector<vec3>& pos)
{
    const std::vector<Face>& faces = mesh.faces;
    const std::vector<vec3>& p = mesh.positions;
    const long P = long(p.size()), F = long(faces.size()), E = long(t.edges.size());
    if (pos.size() != size_t(P + F + E))
        return;
    std::vector<vec3> lift(static_cast<size_t>(P));
#pragma omp parallel for schedule(static, kVertexBlock) if (P >= kParallelMin)
    for (long v = 0; v < P; ++v)
    {
        bool isCorner = size_t(v) < corner.size() && corner[size_t(v)];
        // The shift has to be taken before the next line overwrites the smoothed position. A
        // corner also returns to its cage place but passes no shift on; a `corner` array that is
        // too short counts as no corner.
        lift[size_t(v)] = isCorner ? vec3() : p[size_t(v)] - pos[size_t(v)];
        pos[size_t(v)] = p[size_t(v)];
    }
#pragma omp parallel for schedule(static) if (F >= kParallelMin)
    for (long f = 0; f < F; ++f)
    {
        const Face& fc = faces[size_t(f)];
        int n = Mesh::cornerCount(fc);
        vec3 sum;
        for (int k = 0; k < n; ++k)
            sum += lift[size_t(fc[size_t(k)])];
        // The mean of the corners' shifts: a triangle whose points move up by 3, 0 and 0 raises
        // its face point by 1, and the edge point between the first two by 1.5.
        pos[size_t(P + f)] += sum / float(n);
    }
#pragma omp parallel for schedule(static) if (E >= kParallelMin)
    for (long e = 0; e < E; ++e)
    {
        auto [a, b] = t.edges[size_t(e)];
        pos[size_t(P + F + e)] += (lift[size_t(a)] + lift[size_t(b)]) * 0.5f;
    }
}

// One smooth step for positions alone, with the mesh's own creases and no cage analysis.
std::vector<vec3> subdividePositions(const Mesh& mesh)
{
    SubTopo t;
    buildEdges(mesh, t);
    std::vector<vec3> out;
    subdivPositions(mesh, mesh.positions, t, true, out, nullptr);
    return out;
}

// Builds the next level without its adjacency, normals or BVH, which subdivide() adds. A caller
// passing `topo` gets the edge table back for reuse with subdividedAdjacency. `cage` has no effect
// on a flat step.
Mesh subdivideUnsynced(const Mesh& mesh, bool smooth, bool cage, SubTopo* topo)
{
    SubTopo own;
    SubTopo& t = topo ? *topo : own;
    buildEdges(mesh, t);
    Mesh out;
    out.name = mesh.name;
    out.xf = mesh.xf;
    if (smooth && cage)
    {
        // The analysis reads the cage positions, the smooth step uses the sharpness it finds, and
        // the lift corrects the smoothed result, so the three must run in this order.
        CageSharp cs = cageSharp(mesh, t);
        subdivPositions(mesh, mesh.positions, t, true, out.positions, &cs.edgeSharp);
        cageLift(mesh, t, cs.corner, out.positions);
    }
    else
        subdivPositions(mesh, mesh.positions, t, smooth, out.positions, nullptr);
    const std::vector<Face>& faces = mesh.faces;
    const long P = long(mesh.positions.size()), F = long(faces.size()), E = long(t.edges.size());
    const long N = P + F + E;

    // Colours and mask: own value, mean of the face's corners, mean of the edge's ends.
    const bool hasColors = mesh.colors.size() == size_t(P);
    const bool hasMask = mesh.mask.size() == size_t(P);
    // Both arrays are sized for all new points even when the input lacks them; missing colours
    // become white and a missing mask 0.
    sysmem::resizeLarge(out.colors, size_t(N));
    sysmem::resizeLarge(out.mask, size_t(N));
    vec3* oc = out.colors.data();
    float* om = out.mask.data();
    const vec3* ic = mesh.colors.data();
    const float* im = mesh.mask.data();
#pragma omp parallel for schedule(static, kVertexBlock) if (P >= kParallelMin)
    for (long v = 0; v < P; ++v)
    {
        oc[v] = hasColors ? ic[v] : vec3(1, 1, 1);
        om[v] = hasMask ? im[v] : 0.0f;
    }
#pragma omp parallel for schedule(static) if (F >= kParallelMin)
    for (long f = 0; f < F; ++f)
    {
        const Face& fc = faces[size_t(f)];
        int n = Mesh::cornerCount(fc);
        vec3 c;
        float m = 0;
        for (int k = 0; k < n; ++k)
        {
            if (hasColors)
                c += ic[fc[size_t(k)]];
            if (hasMask)
                m += im[fc[size_t(k)]];
        }
        oc[P + f] = hasColors ? c / float(n) : vec3(1, 1, 1);
        om[P + f] = hasMask ? m / float(n) : 0.0f;
    }
#pragma omp parallel for schedule(static) if (E >= kParallelMin)
    for (long e = 0; e < E; ++e)
    {
        auto [a, b] = t.edges[size_t(e)];
        oc[P + F + e] = hasColors ? (ic[a] + ic[b]) * 0.5f : vec3(1, 1, 1);
        om[P + F + e] = hasMask ? (im[a] + im[b]) * 0.5f : 0.0f;
    }
    // Faces, group words and crease bits of the children.
    const size_t S = size_t(t.faceStart[size_t(F)]);
    // Corner k of face f becomes child number faceStart[f] + k. subdividedAdjacency relies on this
    // numbering.
    sysmem::resizeLarge(out.faces, S);
    sysmem::resizeLarge(out.groups, S);
    const bool creased = !mesh.creases.empty() && mesh.creases.size() == size_t(F);
    if (creased)
        out.creases.resize(S);
    int anyBit = 0;
#pragma omp parallel for schedule(static) reduction(| : anyBit) if (F >= kParallelMin)
    for (long f = 0; f < F; ++f)
    {
        const Face& fc = faces[size_t(f)];
        int n = Mesh::cornerCount(fc);
        int base = t.faceStart[size_t(f)];
        int group = size_t(f) < mesh.groups.size() ? mesh.groups[size_t(f)] : 0;
        int fp = int(P + f);
        for (int k = 0; k < n; ++k)
        {
            int prev = (k + n - 1) % n;
            int e0 = t.cornerEdge[size_t(base + k)], e1 = t.cornerEdge[size_t(base + prev)];
            // A side without an edge (a malformed face) falls back to the face point.
            int p0 = e0 >= 0 ? int(P + F + e0) : fp;
            int p1 = e1 >= 0 ? int(P + F + e1) : fp;
            // The child runs from the old corner to the point of side k, the face point and the
            // point of the side before, which keeps the parent's winding. Its sides 0 and 3 are
            // halves of parent sides and sides 1 and 2 are new inner ones.
            out.faces[size_t(base + k)] = {fc[size_t(k)], p0, fp, p1};
            out.groups[size_t(base + k)] = group;
            if (creased)
            {
                uint8_t c = mesh.creases[size_t(f)];
                // Bit 0 comes from side k and bit 3 from the side before; inner sides get no
                // crease. A quad with only bit 0 set gives child 0 the value 1, child 1 the value
                // 8 and the others 0.
                uint8_t bits = uint8_t(((c >> k) & 1) | (((c >> prev) & 1) << 3));
                out.creases[size_t(base + k)] = bits;
                anyBit |= bits;
            }
        }
    }
    // When no child carries a crease the array is dropped, and swapping with an empty vector
    // releases its storage.
    if (creased && !anyBit)
        std::vector<uint8_t>().swap(out.creases);

    return out;
}

// Derives the new level's point tables from the numbering of children and points, without
// searching its faces. `t` must be the table `out` was made with. All checks come before the first
// write, so on false `out` is unchanged and the caller can run the general build.
bool subdividedAdjacency(const Mesh& mesh, const SubTopo& t, Mesh& out)
{
    const std::vector<Face>& faces = mesh.faces;
    const long P = long(mesh.positions.size()), F = long(faces.size()), E = long(t.edges.size());
    const size_t S = size_t(t.faceStart[size_t(F)]);
    if (out.positions.size() != size_t(P + F + E) || out.faces.size() != S ||
        t.pointFaceStart.size() != size_t(P) + 1)
        return false;
    // Each edge's sides: the owner's, and at most one other; a face naming a
    // point twice, a side without an edge or a third side leaves the tables
    // to the general build.
    std::vector<int> other;
    sysmem::resizeLarge(other, size_t(E));
    std::fill(other.begin(), other.end(), -1);
    std::vector<int> owner;
    sysmem::resizeLarge(owner, size_t(E));
    int plain = 1;
#pragma omp parallel for schedule(static) reduction(& : plain) if (F >= kParallelMin)
    for (long f = 0; f < F; ++f)
    {
        const Face& fc = faces[size_t(f)];
        const int n = Mesh::cornerCount(fc);
        const int base = t.faceStart[size_t(f)];
        for (int k = 0; k < n; ++k)
        {
            for (int j = k + 1; j < n; ++j)
                plain &= fc[size_t(k)] != fc[size_t(j)];
            const int e = t.cornerEdge[size_t(base + k)];
            if (e < 0)
            {
                plain = 0;
                continue;
            }
            // The owning side is the one whose face comes first in the edge record and which
            // starts at the record's first point. Each edge was created from such a side, so
            // `owner` needs no initial fill.
            if (t.edgeFaces[size_t(e)].first == int(f) && t.edges[size_t(e)].first == fc[size_t(k)])
            {
                owner[size_t(e)] = base + k;
                continue;
            }
            int expected = -1;
            // Faces on different threads may reach the same edge, so the slot is claimed
            // atomically: the first to find -1 stores its side, and a later one fails and rejects
            // the mesh. Relaxed order is enough because `other` is read only after the loop has
            // ended.
            if (!__atomic_compare_exchange_n(&other[size_t(e)], &expected, base + k, false, __ATOMIC_RELAXED,
                                             __ATOMIC_RELAXED))
                plain = 0;
        }
    }
    if (!plain)
        return false;
    // The face and corner of side s.
    std::vector<int> sideFace;
    sysmem::resizeLarge(sideFace, S);
#pragma omp parallel for schedule(static) if (F >= kParallelMin)
    for (long f = 0; f < F; ++f)
        for (int s = t.faceStart[size_t(f)]; s < t.faceStart[size_t(f) + 1]; ++s)
            sideFace[size_t(s)] = int(f);
    auto child2 = [&](int s, int* out2) {
        // The two children holding the edge point of side s: (f, k), (f, k + 1).
        const int f = sideFace[size_t(s)], base = t.faceStart[size_t(f)];
        const int n = t.faceStart[size_t(f) + 1] - base, k = s - base;
        // For a quad starting at side 8, side 11 is k = 3, and its edge point lies in children 11
        // and 8.
        out2[0] = base + k;
        out2[1] = base + (k + 1) % n;
    };

    const long N = P + F + E;
    std::vector<int>& fs = out.vertFaceStart;
    std::vector<int>& ns = out.vertNbrStart;
    sysmem::resizeLarge(fs, size_t(N) + 1);
    sysmem::resizeLarge(ns, size_t(N) + 1);
    fs[0] = ns[0] = 0;
    // The old point v's edges, sorted and unique, into ring; with fo, its
    // children (one corner per old face around it, in ascending face order).
    auto pointRing = [&](long v, std::vector<int>& ring, int* fo) {
        ring.clear();
        for (int i = t.pointFaceStart[size_t(v)]; i < t.pointFaceStart[size_t(v) + 1]; ++i)
        {
            const int g = t.pointFaces[size_t(i)];
            const Face& fc = faces[size_t(g)];
            const int n = Mesh::cornerCount(fc), base = t.faceStart[size_t(g)];
            int k = 0;
            // This loop has no end test: it relies on each face listed around v really holding v.
            while (fc[size_t(k)] != int(v))
                ++k;
            if (fo)
                *fo++ = base + k;
            ring.push_back(t.cornerEdge[size_t(base + k)]);
            ring.push_back(t.cornerEdge[size_t(base + (k + n - 1) % n)]);
        }
        // Inner edges arrive twice, once from each face: four quads around a point push eight
        // entries and leave four. The sorted order also makes the neighbour list ascending.
        std::sort(ring.begin(), ring.end());
        ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
    };
    // Counts: faces and neighbours of every new point.
#pragma omp parallel
    {
        std::vector<int> tmp;
#pragma omp for schedule(static, kVertexBlock) nowait
        for (long v = 0; v < P; ++v)
        {
            pointRing(v, tmp, nullptr);
            // Each old face around v leaves exactly one child there, so the face count carries
            // over; the neighbours are now the points of v's edges.
            fs[size_t(v) + 1] = t.pointFaceStart[size_t(v) + 1] - t.pointFaceStart[size_t(v)];
            ns[size_t(v) + 1] = int(tmp.size());
        }
#pragma omp for schedule(static) nowait
        for (long f = 0; f < F; ++f)
        {
            const int n = t.faceStart[size_t(f) + 1] - t.faceStart[size_t(f)];
            fs[size_t(P + f) + 1] = n;
            ns[size_t(P + f) + 1] = n;
        }
#pragma omp for schedule(static)
        for (long e = 0; e < E; ++e)
        {
            const bool two = other[size_t(e)] >= 0;
            // An inner edge point lies in two children of each of its two faces and neighbours
            // both ends and both face points. An open one has two children and three neighbours.
            fs[size_t(P + F + e) + 1] = two ? 4 : 2;
            ns[size_t(P + F + e) + 1] = two ? 4 : 3;
        }
    }
    // Turns the counts into start offsets. It runs after the whole parallel region, because the
    // loops inside don't wait for one another.
    for (long v = 0; v < N; ++v)
    {
        fs[size_t(v) + 1] += fs[size_t(v)];
        ns[size_t(v) + 1] += ns[size_t(v)];
    }
    std::vector<int>& fi = out.vertFaces;
    std::vector<int>& ni = out.vertNbrs;
    sysmem::resizeLarge(fi, size_t(fs[size_t(N)]));
    sysmem::resizeLarge(ni, size_t(ns[size_t(N)]));
    const int FE = int(P + F);
#pragma omp parallel
    {
        std::vector<int> tmp;
#pragma omp for schedule(static, kVertexBlock) nowait
        for (long v = 0; v < P; ++v)
        {
            pointRing(v, tmp, fi.data() + fs[size_t(v)]);
            int* no = ni.data() + ns[size_t(v)];
            for (int e : tmp)
                *no++ = FE + e;
        }
#pragma omp for schedule(static) nowait
        for (long f = 0; f < F; ++f)
        {
            const int base = t.faceStart[size_t(f)], n = t.faceStart[size_t(f) + 1] - base;
            int* fo = fi.data() + fs[size_t(P + f)];
            int* no = ni.data() + ns[size_t(P + f)];
            int es[4];
            for (int k = 0; k < n; ++k)
            {
                fo[k] = base + k;
                es[k] = FE + t.cornerEdge[size_t(base + k)];
            }
            // A face's edge numbers follow ownership and not corner order, so they need sorting to
            // keep the list ascending.
            sortSmall(es, n);
            std::copy(es, es + n, no);
        }
#pragma omp for schedule(static)
        for (long e = 0; e < E; ++e)
        {
            int c[4];
            child2(owner[size_t(e)], c);
            const int o = other[size_t(e)];
            const int g0 = sideFace[size_t(owner[size_t(e)])];
            int* fo = fi.data() + fs[size_t(P + F + e)];
            int* no = ni.data() + ns[size_t(P + F + e)];
            const auto [a, b] = t.edges[size_t(e)];
            // Old points are numbered below face points, so sorting each pair by itself is enough
            // to make the whole neighbour list ascending.
            no[0] = std::min(a, b);
            no[1] = std::max(a, b);
            if (o < 0)
            {
                fo[0] = std::min(c[0], c[1]);
                fo[1] = std::max(c[0], c[1]);
                no[2] = int(P) + g0;
                continue;
            }
            child2(o, c + 2);
            sortSmall(c, 4);
            std::copy(c, c + 4, fo);
            const int g1 = sideFace[size_t(o)];
            no[2] = int(P) + std::min(g0, g1);
            no[3] = int(P) + std::max(g0, g1);
        }
    }
    // The packed tables hold everything, so no point has an overflow slot, and stale overflow
    // lists are released.
    out.overflowSlot.assign(size_t(N), -1);
    std::vector<std::vector<int>>().swap(out.overflowFaces);
    std::vector<std::vector<int>>().swap(out.overflowNbrs);
    return true;
}

Mesh subdivide(const Mesh& mesh, bool smooth, bool cage)
{
    SubTopo t;
    Mesh out = subdivideUnsynced(mesh, smooth, cage, &t);
    // The derived arrays of a big level are reserved the same way before the
    // sync fills them (the adjacency sizes its own exactly).
    const size_t P = out.positions.size(), F = out.faces.size(), S = 4 * F;
    sysmem::reserveLarge(out.overflowSlot, P);
    sysmem::reserveLarge(out.normals, P);
    sysmem::reserveLarge(out.faceLeaf, F);
    sysmem::reserveLarge(out.leafFaces, F);
    sysmem::reserveLarge(out.visitStamp, P);
    // The new level's adjacency comes straight from the edge table.
    out.ensureAttributes();
    // Uses the edge table from the step above where the mesh allows it; otherwise the general
    // build runs, with storage reserved for four corners per face and at most two neighbours per
    // corner.
    if (!subdividedAdjacency(mesh, t, out))
    {
        sysmem::reserveLarge(out.vertFaceStart, P + 1);
        sysmem::reserveLarge(out.vertFaces, S);
        sysmem::reserveLarge(out.vertNbrStart, P + 1);
        sysmem::reserveLarge(out.vertNbrs, 2 * S);
        out.buildAdjacency();
    }
    out.computeNormals();
    out.buildBVH();
    return out;
}

}  // namespace ops
