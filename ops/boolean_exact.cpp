// Meshes into solid records and result records back into meshes.
#include <algorithm>
#include <cmath>

#include "core/parallel_count.h"
#include "ops/boolean_exact.h"

namespace ops {

namespace {

// Flattens a mesh of triangles and quads into the triangle record the solid code works on, and
// rebuilds a mesh from a result record. The link between the two directions is the source face
// number stored per triangle: both halves of a quad carry the same one, so the way back can pair
// them up again. Reading back runs in a fixed order: weld points, check corners, gather triangles
// per source face, decide each output face, pack the faces, then tag sharp sides. The parallel
// loops write to slots of their own or use atomics and reductions, so the output does not depend
// on thread timing.
constexpr float kSharpCos = 0.819152f;  // cos 35 degrees

}  // namespace

// The three malformed-record statuses share one text, and a status without a case of its own, such
// as a non-finite point, gets the general wording. The texts are sentence endings, so the caller
// supplies the subject.
const char* solidReason(int status)
{
    switch (status)
    {
    case kSolidNotClosed:
        return "is not one closed surface (it has holes, or edges shared by more than two polygons)";
    case kSolidBadIndex:
    case kSolidBadProps:
    case kSolidBadLists:
        return "could not be read";
    default:
        return "could not be used";
    }
}

SolidMesh toManifold(const Mesh& mesh, uint32_t id)
{
    SolidMesh r;
    // Seven floats per point: position, colour, mask. readBack takes them from the same offsets,
    // so the layout must change in both places together.
    r.propCount = 7;
    const size_t N = mesh.positions.size(), F = mesh.faces.size();
    // An array whose length differs from the point count is ignored as a whole, which also keeps
    // the indexing below in range.
    const bool colours = mesh.colors.size() == N, masks = mesh.mask.size() == N;
    r.props.resize(N * 7);
#pragma omp parallel for schedule(static, 4096)
    for (int64_t i = 0; i < int64_t(N); ++i)
    {
        float* o = &r.props[size_t(i) * 7];
        const vec3 p = mesh.positions[size_t(i)];
        const vec3 c = colours ? mesh.colors[size_t(i)] : vec3(1, 1, 1);
        o[0] = p.x, o[1] = p.y, o[2] = p.z;
        o[3] = c.x, o[4] = c.y, o[5] = c.z;
        o[6] = masks ? mesh.mask[size_t(i)] : 0.f;
    }
    // First triangle of each face: one per triangle, two per quad.
    std::vector<uint32_t> first(F + 1);
    // A serial running sum gives each face its own output range, so the next loop can fill
    // triangles in parallel without overlap. For a triangle, a quad and a triangle, first becomes
    // 0, 1, 3, 4 and T ends at 4.
    uint32_t T = 0;
    for (size_t f = 0; f < F; ++f)
    {
        first[f] = T;
        T += mesh.faces[f][3] < 0 ? 1 : 2;
    }
    first[F] = T;
    r.tris.resize(size_t(T) * 3);
    r.faceIds.resize(T);
#pragma omp parallel for schedule(static, 4096)
    for (int64_t fi = 0; fi < int64_t(F); ++fi)
    {
        const Face& f = mesh.faces[size_t(fi)];
        uint32_t* t = &r.tris[size_t(first[size_t(fi)]) * 3];
        uint32_t* id = &r.faceIds[first[size_t(fi)]];
        // A negative corner turns into a huge unsigned number here, so the range test against N
        // catches it as well as one that is too large.
        auto u = [&](int k) { return uint32_t(f[size_t(k)]); };
        if (f[3] < 0)
        {
            t[0] = u(0), t[1] = u(1), t[2] = u(2);
            id[0] = uint32_t(fi);
            continue;
        }
        // Split along the shorter diagonal, 0-2 on ties. Corners naming no
        // point go in as they are (the solid refuses them).
        bool d13 = false;
        if (size_t(u(0)) < N && size_t(u(1)) < N && size_t(u(2)) < N && size_t(u(3)) < N)
        {
            const vec3* p = mesh.positions.data();
            // The comparison is strict, so equal diagonals keep the 0-2 split. Either split runs
            // its two triangles in the quad's own direction, which keeps the surface's
            // orientation.
            d13 = length2(p[u(1)] - p[u(3)]) < length2(p[u(0)] - p[u(2)]);
        }
        if (d13)
            t[0] = u(0), t[1] = u(1), t[2] = u(3), t[3] = u(1), t[4] = u(2), t[5] = u(3);
        else
            t[0] = u(0), t[1] = u(1), t[2] = u(2), t[3] = u(0), t[4] = u(2), t[5] = u(3);
        // Both halves name the same face; readBack counts on this to find the pair.
        id[0] = id[1] = uint32_t(fi);
    }
    // Run bounds count corners, not triangles, hence T * 3. The whole mesh is one run under one
    // id.
    r.runStarts = {0, T * 3};
    r.runIds = {id};
    r.tolerance = 0;
    return r;
}

// Any failure returns an empty mesh with a text in error, so a partly built mesh never reaches the
// caller. Triangles are told apart by run id: id + 1 means b, and anything else is taken as a.
ReadBackResult readBack(const SolidMesh& R, const Mesh& a, const Mesh& b, uint32_t id, int op)
{
    ReadBackResult out;
    if (R.tris.size() < 3)
    {
        out.error = op == 2 ? "The two solids do not overlap: nothing is left" : "Nothing is left";
        return out;
    }
    const char* unreadable = "The result could not be read back";
    const uint32_t P = R.propCount;
    const size_t NP = R.pointCount(), T = R.tris.size() / 3;

    // Weld the points the record names as standing at one place.
    std::vector<int64_t> parent(NP), index(NP, -1);
#pragma omp parallel for schedule(static, 4096)
    for (int64_t i = 0; i < int64_t(NP); ++i)
        parent[size_t(i)] = i;
    // Only complete pairs are used, and pairs naming a point outside the record are skipped. If a
    // point is listed twice as a source, the later pair wins.
    const size_t merges = std::min(R.mergeFrom.size(), R.mergeTo.size());
    for (size_t k = 0; k < merges; ++k)
        if (R.mergeFrom[k] < NP && R.mergeTo[k] < NP)
            parent[R.mergeFrom[k]] = R.mergeTo[k];
    // Points that are their own parent become the mesh's points, in order.
    std::vector<int> newIndex;
    const int kept = sumBefore(int64_t(NP), [&](int64_t i) { return parent[size_t(i)] == i; }, newIndex);
    Mesh& m = out.mesh;
    m.positions.resize(size_t(kept));
    m.colors.resize(size_t(kept));
    m.mask.resize(size_t(kept));
#pragma omp parallel for schedule(static, 4096)
    for (int64_t i = 0; i < int64_t(NP); ++i)
    {
        if (parent[size_t(i)] != i)
            continue;
        const size_t k = size_t(newIndex[size_t(i)]);
        index[size_t(i)] = int64_t(k);
        const float* p = &R.props[size_t(i) * P];
        m.positions[k] = vec3(p[0], p[1], p[2]);
        m.colors[k] = P >= 6 ? vec3(p[3], p[4], p[5]) : vec3(1, 1, 1);
        m.mask[k] = P >= 7 ? p[6] : 0.f;
    }
    newIndex = std::vector<int>();
    // Merged points take the index of the point they lead to. With 7 joined to 5 and 5 to 2, point
    // 5 gets 2's index first, and 7 then stops at 5. The walk is limited to nine steps, so pairs
    // that form a loop end without an index and are reported as an error instead of hanging. The
    // loop is serial because later points use indices set for earlier ones.
    for (size_t i = 0; i < NP; ++i)
    {
        if (index[i] >= 0)
            continue;
        int64_t j = int64_t(i);
        for (int s = 0; s < 9; ++s)
        {
            j = parent[size_t(j)];
            if (index[size_t(j)] >= 0 || parent[size_t(j)] == j)
                break;
        }
        index[i] = index[size_t(j)];
        if (index[i] < 0)
        {
            out = ReadBackResult{Mesh(), unreadable};
            return out;
        }
    }
    // Corners are checked here because newPoint later uses them as indices without a test of its
    // own.
    int past = 0;
#pragma omp parallel for schedule(static, 4096) reduction(| : past)
    for (int64_t c = 0; c < int64_t(R.tris.size()); ++c)
        past |= R.tris[size_t(c)] >= NP;
    if (past)
    {
        out = ReadBackResult{Mesh(), unreadable};
        return out;
    }

    // Which solid each triangle came from, and the triangles of each source
    // face: how many, and the first two in triangle order.
    std::vector<uint8_t> fromB(T, 0);
    // Corner offsets are divided by 3 and clamped to the triangle count. With starts 0, 12, 30 and
    // ids id, id + 1, triangles 4 to 9 are marked as b's.
    for (size_t r = 0; r + 1 < R.runStarts.size() && r < R.runIds.size(); ++r)
    {
        if (R.runIds[r] != id + 1)
            continue;
        const size_t lo = std::min<size_t>(R.runStarts[r] / 3, T), hi = std::min<size_t>(R.runStarts[r + 1] / 3, T);
        if (lo < hi)
            std::fill(fromB.begin() + int64_t(lo), fromB.begin() + int64_t(hi), uint8_t(1));
    }
    const Mesh* src[2] = {&a, &b};
    std::vector<int32_t> count[2], firstTri[2], secondTri[2];
    for (int s = 0; s < 2; ++s)
    {
        count[s].assign(src[s]->faces.size(), 0);
        firstTri[s].assign(src[s]->faces.size(), INT32_MAX);
        secondTri[s].assign(src[s]->faces.size(), INT32_MAX);
    }
    // A missing face id gives -1. A stored id is widened unsigned, so even the largest one stays
    // positive and is rejected by the face count tests instead.
    auto sourceFace = [&](size_t t) { return t < R.faceIds.size() ? int64_t(R.faceIds[t]) : int64_t(-1); };
    // Atomic minimum. A failed exchange reloads was, and the loop stops once the slot is already
    // as low as t. The final value is therefore the same whatever order the threads arrive in.
    auto lower = [](int32_t& slot, int32_t t) {
        int32_t was = __atomic_load_n(&slot, __ATOMIC_RELAXED);
        while (t < was && !__atomic_compare_exchange_n(&slot, &was, t, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
        {
        }
    };
#pragma omp parallel for schedule(static, 4096)
    for (int64_t t = 0; t < int64_t(T); ++t)
    {
        const int s = fromB[size_t(t)];
        const int64_t f = sourceFace(size_t(t));
        if (f < 0 || size_t(f) >= src[s]->faces.size())
            continue;
        __atomic_fetch_add(&count[s][size_t(f)], 1, __ATOMIC_RELAXED);
        lower(firstTri[s][size_t(f)], int32_t(t));
    }
#pragma omp parallel for schedule(static, 4096)
    // Needs its own pass: the first triangle of a face is known only after the previous loop has
    // finished for all triangles.
    for (int64_t t = 0; t < int64_t(T); ++t)
    {
        const int s = fromB[size_t(t)];
        const int64_t f = sourceFace(size_t(t));
        if (f >= 0 && size_t(f) < src[s]->faces.size() && firstTri[s][size_t(f)] != int32_t(t))
            lower(secondTri[s][size_t(f)], int32_t(t));
    }

    // The lower solid's polygroups go above the active one's.
    int64_t g0 = 0;
#pragma omp parallel for schedule(static, 4096) reduction(max : g0)
    for (int64_t f = 0; f < int64_t(a.groups.size()); ++f)
        g0 = std::max(g0, int64_t(a.groups[size_t(f)] & ~kHiddenBit) + 1);
    vec3 lo, hi;
    a.bounds(lo, hi);
    // The corner matching distance is a millionth of a's bounding diagonal, with the diagonal
    // taken as at least 0.001. A diagonal of 2 gives 0.000002. The same distance serves b's quads
    // too, and it is squared to match length2.
    const float tol = 1e-6f * std::max(0.001f, length(hi - lo));
    const float tol2 = tol * tol;
    auto mapGroup = [g0](int s, int g, int& overflow) {
        if (s == 0)
            return g;
        // The hidden bit is taken off before adding and put back afterwards, so it cannot disturb
        // the sum. A number past the mask raises the flag; the 0 returned then is never seen, as
        // the whole result is dropped.
        const int64_t v = int64_t(g & ~kHiddenBit) + g0;
        if (v < 0 || v > kGroupMask)
        {
            overflow = 1;
            return 0;
        }
        return int(v) | (g & kHiddenBit);
    };
    int groupsOverflow = 0;

    // Each triangle in order gives its face: the quad its source face was
    // when both of that quad's triangles came through whole (the first of
    // them gives it, the second nothing), else itself.
    auto newPoint = [&](size_t t, int j) { return int(index[R.tris[t * 3 + size_t(j)]]); };
    std::vector<Face> faceOf(T);
    // Bytes rather than bool, because threads write neighbouring entries at once and a packed
    // vector<bool> would make them share storage. A triangle emits a face unless a restored quad
    // clears it.
    std::vector<uint8_t> creaseOf(T), emits(T, 1);
    std::vector<int> groupOf(T);
    // Used when no quad is restored. Crease bits start at zero, since a cut triangle's sides need
    // not be the source face's sides; the angle test at the end may still set them. An unknown
    // source face counts as group 0.
    auto asTriangle = [&](size_t t, int s, int64_t f, int& overflow) {
        const Mesh& S = *src[s];
        const bool grouped = f >= 0 && size_t(f) < S.faces.size() && size_t(f) < S.groups.size();
        faceOf[t] = {newPoint(t, 0), newPoint(t, 1), newPoint(t, 2), -1};
        creaseOf[t] = 0;
        groupOf[t] = mapGroup(s, grouped ? S.groups[size_t(f)] : 0, overflow);
    };
#pragma omp parallel for schedule(static, 4096) reduction(| : groupsOverflow)
    for (int64_t ti = 0; ti < int64_t(T); ++ti)
    {
        const size_t t = size_t(ti);
        const int s = fromB[t];
        const Mesh& S = *src[s];
        const int64_t f = sourceFace(t);
        const bool valid = f >= 0 && size_t(f) < S.faces.size();
        // Two triangles are necessary but not enough: a cut can also leave exactly two pieces of a
        // quad, so the corners are compared next.
        if (valid && S.faces[size_t(f)][3] >= 0 && count[s][size_t(f)] == 2)
        {
            if (firstTri[s][size_t(f)] != int32_t(t))
                continue;  // decided with the first
            const size_t u = size_t(secondTri[s][size_t(f)]);
            const Face& quad = S.faces[size_t(f)];
            int q[4] = {-1, -1, -1, -1}, k[3] = {-1, -1, -1};
            for (int c = 0; c < 4; ++c)
            {
                const vec3 p = S.positions[size_t(quad[size_t(c)])];
                // The first triangle's corners are tried before the second's, so a corner both
                // share is found through the first and recorded in k. A corner of the first
                // triangle that matches nothing leaves its k at -1.
                for (int j = 0; j < 6; ++j)
                {
                    const int np = j < 3 ? newPoint(t, j) : newPoint(u, j - 3);
                    if (length2(m.positions[size_t(np)] - p) <= tol2)
                    {
                        q[c] = np;
                        if (j < 3)
                            k[j] = c;
                        break;
                    }
                }
            }
            const bool found = q[0] >= 0 && q[1] >= 0 && q[2] >= 0 && q[3] >= 0;
            // On a tiny quad two corners can match the same point; such a face must stay as
            // triangles.
            const bool distinct = q[0] != q[1] && q[0] != q[2] && q[0] != q[3] && q[1] != q[2] && q[1] != q[3] &&
                                  q[2] != q[3];
            // Both triangles lie on the quad's corners and nothing else: a cut
            // point within the tolerance of a corner is not that corner.
            bool onCorners = found && distinct && k[0] >= 0 && k[1] >= 0 && k[2] >= 0;
            for (int j = 0; j < 3 && onCorners; ++j)
            {
                const int np = newPoint(u, j);
                onCorners = np == q[0] || np == q[1] || np == q[2] || np == q[3];
            }
            if (onCorners)
            {
                // Sums the forward steps around the quad through the first triangle's corners.
                // Corners 0, 1, 2 give 1 + 1 + 2 = 4, the original direction; 0, 2, 1 give 2 + 3 +
                // 3 = 8, a turned-over triangle, as a difference makes of the second solid.
                const int w = (k[1] - k[0] + 4) % 4 + (k[2] - k[1] + 4) % 4 + (k[0] - k[2] + 4) % 4;
                const uint8_t c = size_t(f) < S.creases.size() ? S.creases[size_t(f)] : 0;
                uint8_t bits = 0;
                if (w == 4)
                {
                    faceOf[t] = {q[0], q[1], q[2], q[3]};
                    bits = c & 15;
                }
                else
                {
                    // Reversing the corners moves the sides too: new side j is old side 3 - j. A
                    // crease on old side 0, from q0 to q1, becomes bit 3, the side from q1 back to
                    // q0.
                    faceOf[t] = {q[0], q[3], q[2], q[1]};
                    for (int j = 0; j < 4; ++j)
                        if (c & (1 << (3 - j)))
                            bits |= uint8_t(1 << j);
                }
                creaseOf[t] = bits;
                groupOf[t] = mapGroup(s, size_t(f) < S.groups.size() ? S.groups[size_t(f)] : 0, groupsOverflow);
                // Written by the thread handling the first triangle; the second one's own turn
                // skips without touching this entry.
                emits[u] = 0;
                continue;
            }
        }
        asTriangle(t, s, f, groupsOverflow);
    }
    // A second triangle whose quad did not come back is a face of its own.
#pragma omp parallel for schedule(static, 4096) reduction(| : groupsOverflow)
    for (int64_t ti = 0; ti < int64_t(T); ++ti)
    {
        const size_t t = size_t(ti);
        const int s = fromB[t];
        const Mesh& S = *src[s];
        const int64_t f = sourceFace(t);
        if (!emits[t] || f < 0 || size_t(f) >= S.faces.size() || S.faces[size_t(f)][3] < 0 || count[s][size_t(f)] != 2 ||
            firstTri[s][size_t(f)] == int32_t(t))
            continue;
        asTriangle(t, s, f, groupsOverflow);
    }
    if (groupsOverflow)
    {
        out = ReadBackResult{Mesh(), "The boolean failed: could not be used"};
        return out;
    }
    std::vector<int> slot;
    // Numbers the emitting triangles in order, which closes the gaps left by second halves and
    // lets the packing loop run in parallel.
    const int F0 = sumBefore(int64_t(T), [&](int64_t t) { return emits[size_t(t)]; }, slot);
    std::vector<uint8_t> creases(static_cast<size_t>(F0));
    m.faces.resize(size_t(F0));
    m.groups.resize(size_t(F0));
#pragma omp parallel for schedule(static, 4096)
    for (int64_t t = 0; t < int64_t(T); ++t)
        if (emits[size_t(t)])
        {
            const size_t k = size_t(slot[size_t(t)]);
            m.faces[k] = faceOf[size_t(t)];
            m.groups[k] = groupOf[size_t(t)];
            creases[k] = creaseOf[size_t(t)];
        }

    // The bits are kept aside until the attribute and topology calls are done, so those calls do
    // not work on them.
    std::vector<uint8_t> bytes = std::move(creases);
    m.name = "Mesh";
    m.ensureAttributes();
    m.topologyChanged();
    m.creases = std::move(bytes);

    // Tag every side whose two faces turn by more than 35 degrees.
    const int64_t F = int64_t(m.faces.size());
    std::vector<vec3> normal(static_cast<size_t>(F));
#pragma omp parallel for schedule(static, 4096)
    for (int64_t i = 0; i < F; ++i)
        normal[size_t(i)] = m.faceNormal(int(i));
    int any = 0;
#pragma omp parallel for schedule(dynamic, 4096) reduction(| : any)
    for (int64_t i = 0; i < F; ++i)
    {
        const Face& fi = m.faces[size_t(i)];
        const int n = Mesh::cornerCount(fi);
        // Starts from the bits restored with quads, so the angle test only adds creases.
        uint8_t bits = m.creases[size_t(i)];
        for (int k = 0; k < n; ++k)
        {
            const int p0 = fi[size_t(k)], p1 = fi[size_t((k + 1) % n)];
            const IdxSpan around = m.facesOf(p0);
            for (size_t e = 0; e < around.size(); ++e)
            {
                const int j = around[e];
                if (j == int(i))
                    continue;
                const Face& fj = m.faces[size_t(j)];
                const int nj = Mesh::cornerCount(fj);
                bool holds = false;
                // A neighbour across the side runs it the opposite way, from p1 to p0. Faces that
                // merely touch p0 do not qualify.
                for (int c = 0; c < nj && !holds; ++c)
                    holds = fj[size_t(c)] == p1 && fj[size_t((c + 1) % nj)] == p0;
                if (!holds)
                    continue;
                // A smaller cosine means a larger turn: faces at right angles give 0 and are
                // tagged, while a 20 degree turn gives about 0.94 and is not. Each face sets only
                // its own bit; the neighbour reaches the same answer on its own turn, so no thread
                // writes another face's byte.
                if (dot(normal[size_t(i)], normal[size_t(j)]) < kSharpCos)
                    bits |= uint8_t(1 << k);
                break;
            }
        }
        m.creases[size_t(i)] = bits;
        any |= bits != 0;
    }
    // An array with no bit set is dropped, as a missing crease entry is read as zero when a quad
    // is restored.
    if (!any)
        m.creases.clear();
    return out;
}

}  // namespace ops
