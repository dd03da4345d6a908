// Baked light: ambient occlusion, a soft shadow, a cavity shade and a
// crease-aware smoothing, one value per point.
#include "ops/ops.h"
#include "ops/small_ops.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/sysmem.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ops {

// Gives each point of a mesh one brightness value. bakeLight builds an OccluderTree for each
// occluder, casts occlusion and shadow rays from the points into those trees, then shades by local
// curvature and averages over neighbours. The trees do not change once built, so the parallel
// loops share them without locking. The stages must keep their order, since later ones read val or
// m.light as earlier ones left them, and -1 in val marks a point with no value yet. The number
// below picks the path through the trees: from 4 up walk uses SSE2 where it is compiled in, below
// that the plain code.
int bakeLightLanes = 4;

namespace {

// The cheap loops over points go parallel only above this count. The ray pass has its own much
// lower limit of 256, because a point costs far more there.
constexpr long kSerialMin = 4096;
// Points above which only every s-th point casts rays.
constexpr size_t kDensePoints = 2500000;

// A perpendicular pair (t1, t2) to the unit direction d.
void frame(vec3 d, vec3& t1, vec3& t2)
{
    // The helper axis must not be nearly parallel to d, or the cross product would shrink towards
    // zero and lose its direction. So a d close to the y axis is crossed with x instead.
    const vec3 axis = std::fabs(d.y) < 0.9f ? vec3(0, 1, 0) : vec3(1, 0, 0);
    t1 = normalizeOr(cross(d, axis), vec3(0, 0, 1));
    // Needs no normalizing: d and t1 are unit length and perpendicular, so their cross product is
    // too.
    t2 = cross(d, t1);
}

// Holds copies of the corners, so a tree no longer needs its mesh after the build. rayTri4 steps
// through an array of these as plain floats, so no member may be added without changing it.
struct Tri
{
    vec3 a, b, c;
};

#if defined(__SSE2__)
// A ray's origin and direction in every lane.
struct RayLanes
{
    __m128 ox, oy, oz, dx, dy, dz;
    explicit RayLanes(const Ray& r)
        : ox(_mm_set1_ps(r.origin.x)), oy(_mm_set1_ps(r.origin.y)), oz(_mm_set1_ps(r.origin.z)),
          dx(_mm_set1_ps(r.dir.x)), dy(_mm_set1_ps(r.dir.y)), dz(_mm_set1_ps(r.dir.z))
    {
    }
};

static_assert(sizeof(Tri) == 9 * sizeof(float), "triangles are nine packed floats");

// rayTriangle on the four triangles t[0..3], lane by lane with its
// operations in its order, so each lane's answer is the one it gives:
// returns the lanes hit (bit j for t[j]) and their parameters in d.
inline int rayTri4(const RayLanes& r, const Tri* t, float* d)
{
    // Gathers float k of four triangles in a row into one register. Floats 0-2 are a, 3-5 are b
    // and 6-8 are c, and the next triangle starts 9 floats on, so lanes(4) holds b.y of t[0] to
    // t[3].
    auto lanes = [t](int k) {
        const float* f = &t[0].a.x + k;
        return _mm_setr_ps(f[0], f[9], f[18], f[27]);
    };
    const __m128 ax = lanes(0), ay = lanes(1), az = lanes(2);
    const __m128 e1x = _mm_sub_ps(lanes(3), ax), e1y = _mm_sub_ps(lanes(4), ay), e1z = _mm_sub_ps(lanes(5), az);
    const __m128 e2x = _mm_sub_ps(lanes(6), ax), e2y = _mm_sub_ps(lanes(7), ay), e2z = _mm_sub_ps(lanes(8), az);
    const __m128 pvx = _mm_sub_ps(_mm_mul_ps(r.dy, e2z), _mm_mul_ps(r.dz, e2y));
    const __m128 pvy = _mm_sub_ps(_mm_mul_ps(r.dz, e2x), _mm_mul_ps(r.dx, e2z));
    const __m128 pvz = _mm_sub_ps(_mm_mul_ps(r.dx, e2y), _mm_mul_ps(r.dy, e2x));
    const __m128 det =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(e1x, pvx), _mm_mul_ps(e1y, pvy)), _mm_mul_ps(e1z, pvz));
    const __m128 signless = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    // The mask clears the sign bit, so det is compared by size alone and triangles are hit from
    // either side. Lanes with a tiny det, where the ray runs along the plane, are dropped here,
    // though the division below still runs in them.
    __m128 ok = _mm_cmpnlt_ps(_mm_and_ps(det, signless), _mm_set1_ps(1e-12f));
    const __m128 inv = _mm_div_ps(_mm_set1_ps(1.0f), det);
    const __m128 tvx = _mm_sub_ps(r.ox, ax), tvy = _mm_sub_ps(r.oy, ay), tvz = _mm_sub_ps(r.oz, az);
    const __m128 u =
        _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(tvx, pvx), _mm_mul_ps(tvy, pvy)), _mm_mul_ps(tvz, pvz)), inv);
    // Not-less-than and not-greater-than let NaN through, as a scalar test that rejects on less or
    // greater would. The final greater-than test on tt is the one that drops a NaN distance.
    ok = _mm_and_ps(ok, _mm_cmpnlt_ps(u, _mm_setzero_ps()));
    ok = _mm_and_ps(ok, _mm_cmpngt_ps(u, _mm_set1_ps(1.0f)));
    const __m128 qvx = _mm_sub_ps(_mm_mul_ps(tvy, e1z), _mm_mul_ps(tvz, e1y));
    const __m128 qvy = _mm_sub_ps(_mm_mul_ps(tvz, e1x), _mm_mul_ps(tvx, e1z));
    const __m128 qvz = _mm_sub_ps(_mm_mul_ps(tvx, e1y), _mm_mul_ps(tvy, e1x));
    const __m128 v =
        _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(r.dx, qvx), _mm_mul_ps(r.dy, qvy)), _mm_mul_ps(r.dz, qvz)), inv);
    ok = _mm_and_ps(ok, _mm_cmpnlt_ps(v, _mm_setzero_ps()));
    ok = _mm_and_ps(ok, _mm_cmpngt_ps(_mm_add_ps(u, v), _mm_set1_ps(1.0f)));
    const __m128 tt =
        _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(e2x, qvx), _mm_mul_ps(e2y, qvy)), _mm_mul_ps(e2z, qvz)), inv);
    ok = _mm_and_ps(ok, _mm_cmpgt_ps(tt, _mm_set1_ps(1e-6f)));
    const int hits = _mm_movemask_ps(ok);
    // d is written only when some lane hit, so the caller may read d[j] only for bits set in the
    // result.
    if (hits)
        _mm_storeu_ps(d, tt);
    return hits;
}
#endif

// The shown triangles of one occluder in a tree of boxes, built for the
// bake's two questions: the distance of the nearest hit nearer than a reach,
// and whether a ray meets anything at all. The triangle test is the mesh ray
// cast's own, so the distances are the ones it finds.
class OccluderTree
{
public:
    explicit OccluderTree(const Mesh& m)
    {
        const size_t V = m.positions.size(), F = m.faces.size();
        // The hidden bit is looked at only when there is one group entry per face; otherwise every
        // face counts as shown.
        const bool hideTest = m.groups.size() == F;
        std::vector<Tri> all;
        all.reserve(m.triCount());
        const vec3* P = m.positions.data();
        for (size_t f = 0; f < F; ++f)
        {
            const Face& c = m.faces[f];
            // The cast to size_t turns a negative index into a huge one, so one comparison rejects
            // both ends of the range. Only c[3] may be negative, which marks a triangle.
            if ((hideTest && (m.groups[f] & kHiddenBit)) || size_t(c[0]) >= V || size_t(c[1]) >= V ||
                size_t(c[2]) >= V || (c[3] >= 0 && size_t(c[3]) >= V))
                continue;
            // A quad becomes two triangles sharing the diagonal from corner 0 to corner 2.
            all.push_back({P[c[0]], P[c[1]], P[c[2]]});
            if (c[3] >= 0)
                all.push_back({P[c[0]], P[c[2]], P[c[3]]});
        }
        const int n = int(all.size());
        // With nothing to hit, pairs_ stays empty, and walk takes that as a miss for every ray.
        if (n == 0)
            return;
        // The build moves only these indices, while all and mid stay put. That lets tasks work at
        // the same time on separate ranges of order.
        std::vector<int> order(static_cast<size_t>(n));
        std::vector<vec3> mid(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
        {
            order[size_t(i)] = i;
            const Tri& t = all[size_t(i)];
            // The centre of the triangle's box, not the mean of its corners. Splits are chosen by
            // these centres alone.
            mid[size_t(i)] = (vmin(vmin(t.a, t.b), t.c) + vmax(vmax(t.a, t.b), t.c)) * 0.5f;
        }
        // The root is a pair whose second half is empty.
        pairs_.resize(size_t(n) + 1);
        // The next free pair; pair 0 is taken by the root. Each split leaves both halves
        // non-empty, so n triangles make at most n - 1 splits and the n + 1 pairs reserved above
        // suffice. pairs_ must not grow during the build, since build holds references into it.
        std::atomic<int> used{1};
        Pair& root = pairs_[0];
        root.ref[1] = 0;
        root.count[1] = -1;
        for (int a = 0; a < 3; ++a)
        {
            root.lo[a][1] = 1;
            root.hi[a][1] = -1;
        }
#pragma omp parallel if (n > 65536)
#pragma omp single
        // One thread starts the recursion and the rest of the team picks up the tasks it spawns.
        // For small n the region runs on a single thread.
        build(0, 0, 0, n, order, mid, all, used, 0);
        pairs_.resize(size_t(used.load()));
        tris_.resize(size_t(n));
        // Puts the triangles in leaf order, so a leaf's range in order is the same range in tris_
        // and can be read straight through, four at a time.
        for (int i = 0; i < n; ++i)
            tris_[size_t(i)] = all[size_t(order[size_t(i)])];
    }

    // The distance of the nearest hit below `reach`, or -1.
    float nearest(const Ray& r, float reach) const { return walk<false>(r, reach); }
    // True when the ray meets any triangle.
    bool any(const Ray& r) const { return walk<true>(r, 1e30f) >= 0; }

private:
    // Two sibling nodes side by side in one cache line. A node with count > 0
    // is a leaf of triangles ref .. ref + count - 1; with count 0 its
    // children are the pair ref; count -1 marks no node.
    struct alignas(64) Pair
    {
        // Indexed by axis, then side, so the two siblings' values for one bound lie next to each
        // other and load together. Twelve floats and four ints fill exactly 64 bytes, and walk
        // relies on hi following lo directly.
        float lo[3][2], hi[3][2];
        int ref[2], count[2];
    };

    // Fills half `side` of pair `pair` with the node over order[begin .. end).
    void build(int pair, int side, int begin, int end, std::vector<int>& order, const std::vector<vec3>& mid,
               const std::vector<Tri>& all, std::atomic<int>& used, int depth)
    {
        // The boxes start inside out, so the first point added sets both ends. lo and hi bound the
        // triangles for the ray test, clo and chi only their centres for the split.
        vec3 lo(3e38f, 3e38f, 3e38f), hi(-3e38f, -3e38f, -3e38f), clo = lo, chi = hi;
        for (int i = begin; i < end; ++i)
        {
            const Tri& t = all[size_t(order[size_t(i)])];
            growBox(lo, hi, t.a);
            growBox(lo, hi, t.b);
            growBox(lo, hi, t.c);
            growBox(clo, chi, mid[size_t(order[size_t(i)])]);
        }
        // A little wider than the triangles, so rounding never prunes a hit.
        const vec3 pad = (hi - lo) * 1e-5f + vec3(1e-30f, 1e-30f, 1e-30f);
        Pair& pr = pairs_[size_t(pair)];
        for (int a = 0; a < 3; ++a)
        {
            pr.lo[a][side] = lo[a] - pad[a];
            pr.hi[a][side] = hi[a] + pad[a];
        }
        const vec3 ext = chi - clo;
        // When all centres coincide no split can separate them, so such a leaf may hold more than
        // four triangles. This also keeps ext[axis] above zero for the division below.
        if (end - begin <= 4 || !(std::max(ext.x, std::max(ext.y, ext.z)) > 0))
        {
            pr.ref[side] = begin;
            pr.count[side] = end - begin;
            return;
        }
        const int axis = ext.x >= ext.y && ext.x >= ext.z ? 0 : ext.y >= ext.z ? 1 : 2;
        // The split along the longest axis that the surface-area cost of
        // twelve bins of centres finds cheapest.
        constexpr int kBins = 12;
        int cnt[kBins] = {};
        vec3 blo[kBins], bhi[kBins];
        for (int k = 0; k < kBins; ++k)
        {
            blo[k] = vec3(3e38f, 3e38f, 3e38f);
            bhi[k] = vec3(-3e38f, -3e38f, -3e38f);
        }
        const float scale = float(kBins) / ext[axis];
        // The clamp catches the far end: with centres spread over 6 units scale is 2, so a centre
        // 1.4 in falls in bin 2, and one at 6 gives 12 and is put in bin 11.
        auto binOf = [&](int t) { return std::min(kBins - 1, int((mid[size_t(t)][axis] - clo[axis]) * scale)); };
        for (int i = begin; i < end; ++i)
        {
            const int t = order[size_t(i)], k = binOf(t);
            ++cnt[k];
            const Tri& tr = all[size_t(t)];
            growBox(blo[k], bhi[k], tr.a);
            growBox(blo[k], bhi[k], tr.b);
            growBox(blo[k], bhi[k], tr.c);
        }
        auto area = [](vec3 l, vec3 h) {
            const vec3 e = vmax(h - l, vec3(0, 0, 0));
            return e.x * e.y + e.y * e.z + e.z * e.x;
        };
        // Sweeps from the right first, so that entry k holds the area and count of bins k to 11.
        // The left sweep below can then price each cut in one step.
        float rightArea[kBins];
        int rightCount[kBins];
        {
            vec3 l(3e38f, 3e38f, 3e38f), h(-3e38f, -3e38f, -3e38f);
            int c = 0;
            for (int k = kBins - 1; k > 0; --k)
            {
                l = vmin(l, blo[k]);
                h = vmax(h, bhi[k]);
                c += cnt[k];
                rightArea[k] = area(l, h);
                rightCount[k] = c;
            }
        }
        int cut = -1;
        float bestCost = 3e38f;
        {
            vec3 l(3e38f, 3e38f, 3e38f), h(-3e38f, -3e38f, -3e38f);
            int c = 0;
            for (int k = 1; k < kBins; ++k)
            {
                l = vmin(l, blo[k - 1]);
                h = vmax(h, bhi[k - 1]);
                c += cnt[k - 1];
                // A cut with an empty side would hand all the triangles on to one child unchanged,
                // so it is never a candidate.
                if (c == 0 || rightCount[k] == 0)
                    continue;
                // The area stands for the chance that a ray enters a half, the count for the work
                // once inside. A half of area 10 with 6 triangles and one of area 4 with 5 cost 60
                // + 20 = 80.
                const float cost = area(l, h) * float(c) + rightArea[k] * float(rightCount[k]);
                if (cost < bestCost)
                {
                    bestCost = cost;
                    cut = k;
                }
            }
        }
        int half;
        // Deep down the halves are even, so no walk outgrows its stack.
        if (cut > 0 && depth < 48)
            half = int(std::partition(order.begin() + begin, order.begin() + end, [&](int t) { return binOf(t) < cut; }) -
                       order.begin());
        else
        {
            // Also taken when no cut was found. Splitting by count leaves both sides non-empty
            // whatever the centres are, as more than four triangles remain here.
            half = begin + (end - begin) / 2;
            std::nth_element(order.begin() + begin, order.begin() + half, order.begin() + end,
                             [&](int x, int y) { return mid[size_t(x)][axis] < mid[size_t(y)][axis]; });
        }
        // Atomic because several tasks may claim pairs at once. Pair numbers can therefore differ
        // between runs, but the splits do not depend on them.
        const int kids = used.fetch_add(1);
        pr.ref[side] = kids;
        pr.count[side] = 0;
        if (end - begin > 65536)
        {
#pragma omp task default(shared) firstprivate(kids, begin, half)
            // The two tasks touch separate ranges of order and separate sides of the new pair. The
            // wait after them is needed because they use this call's variables by reference.
            build(kids, 0, begin, half, order, mid, all, used, depth + 1);
#pragma omp task default(shared) firstprivate(kids, half, end)
            build(kids, 1, half, end, order, mid, all, used, depth + 1);
#pragma omp taskwait
        }
        else
        {
            build(kids, 0, begin, half, order, mid, all, used, depth + 1);
            build(kids, 1, half, end, order, mid, all, used, depth + 1);
        }
    }

    // With Any set it returns at the first hit found, which need not be the nearest; otherwise
    // each hit shortens best and so prunes the boxes still to be tested.
    template <bool Any>
    float walk(const Ray& r, float reach) const
    {
        if (pairs_.empty() || !isFinite(r.origin) || !isFinite(r.dir))
            return -1;
        vec3 inv;
        // A direction part near zero gets a large finite inverse instead of infinity, since zero
        // times infinity would give NaN when the origin lies exactly on a box face. The sign is
        // kept, so near and far below still agree with it.
        for (int a = 0; a < 3; ++a)
            inv[a] = std::fabs(r.dir[a]) > 1e-12f ? 1.0f / r.dir[a] : std::copysign(1e12f, r.dir[a]);
        // Per axis the offsets (into a pair's twelve bounds) of the box face
        // the ray meets first and of the one it leaves by.
        int nearAt[3], farAt[3];
        for (int a = 0; a < 3; ++a)
        {
            // lo fills offsets 0 to 5 and hi 6 to 11, two per axis. For a ray going down in y the
            // near face is offset 8, the upper y bound, and the far one is 2; adding 1 gives the
            // second sibling.
            nearAt[a] = (inv[a] < 0 ? 6 : 0) + 2 * a;
            farAt[a] = (inv[a] < 0 ? 0 : 6) + 2 * a;
        }
#if defined(__SSE2__)
        const __m128 ro[3] = {_mm_set1_ps(r.origin.x), _mm_set1_ps(r.origin.y), _mm_set1_ps(r.origin.z)};
        const __m128 ri[3] = {_mm_set1_ps(inv.x), _mm_set1_ps(inv.y), _mm_set1_ps(inv.z)};
        const RayLanes rl(r);
        const bool wide = bakeLightLanes >= 4;
#endif
        float best = reach;
        bool hit = false;
        struct Item
        {
            int pair, side;
        };
        // Each step pops one item and pushes at most two, so the stack grows by at most one per
        // level. Up to 48 levels of binned splits plus about 30 of even halving stay well below
        // 128.
        Item stack[128];
        int top = 0;
        stack[top++] = {0, 0};
        while (top > 0)
        {
            const Item it = stack[--top];
            const Pair& pr = pairs_[size_t(it.pair)];
            const int count = pr.count[it.side], ref = pr.ref[it.side];
            if (count > 0)
            {
                int i = ref;
#if defined(__SSE2__)
                // Four triangles at a time; hits are taken in order.
                for (; wide && i + 4 <= ref + count; i += 4)
                {
                    float d[4];
                    // Clearing the lowest set bit each round visits hits in triangle order: for
                    // lanes 1 and 3 j is 1, then 3. The strict comparison keeps the earlier
                    // triangle on a tie, as the plain loop does.
                    for (int hits = rayTri4(rl, &tris_[size_t(i)], d); hits; hits &= hits - 1)
                    {
                        const int j = __builtin_ctz(unsigned(hits));
                        if (d[j] < best)
                        {
                            best = d[j];
                            hit = true;
                            if (Any)
                                return best;
                        }
                    }
                }
#endif
                for (; i < ref + count; ++i)
                {
                    const Tri& t = tris_[size_t(i)];
                    float d;
                    if (rayTriangle(r, t.a, t.b, t.c, d) && d < best)
                    {
                        best = d;
                        hit = true;
                        if (Any)
                            return best;
                    }
                }
                continue;
            }
            if (count < 0)
                continue;
            // Both children's boxes against the ray, up to the best hit so far.
            const Pair& kids = pairs_[size_t(ref)];
            const float* b = &kids.lo[0][0];
            float enter[2];
#if defined(__SSE2__)
            // Both children side by side, with the operations of the plain
            // test below in each lane.
            if (wide)
            {
                auto two = [b](int at) { return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + at))); };
                // t0 starts at 0 and t1 at best, so boxes behind the origin or beyond the best hit
                // fail the test.
                __m128 t0 = _mm_setzero_ps(), t1 = _mm_set1_ps(best);
                for (int a = 0; a < 3; ++a)
                {
                    const __m128 u = _mm_mul_ps(_mm_sub_ps(two(nearAt[a]), ro[a]), ri[a]);
                    const __m128 v = _mm_mul_ps(_mm_sub_ps(two(farAt[a]), ro[a]), ri[a]);
                    // The operand order matters: these instructions return the second operand when
                    // one is NaN, which is what the plain comparisons below do.
                    t0 = _mm_max_ps(u, t0);
                    t1 = _mm_min_ps(v, t1);
                }
                float e[4];
                _mm_storeu_ps(e, t0);
                // Only the two low bits mean anything, as the upper two lanes were loaded as
                // zeros.
                const int in = _mm_movemask_ps(_mm_cmple_ps(t0, t1));
                for (int s = 0; s < 2; ++s)
                    enter[s] = kids.count[s] >= 0 && (in >> s & 1) ? e[s] : -1;
            }
            else
#endif
            for (int s = 0; s < 2; ++s)
            {
                float t0 = 0, t1 = best;
                for (int a = 0; a < 3; ++a)
                {
                    const float u = (b[nearAt[a] + s] - r.origin[a]) * inv[a];
                    const float v = (b[farAt[a] + s] - r.origin[a]) * inv[a];
                    t0 = u > t0 ? u : t0;
                    t1 = v < t1 ? v : t1;
                }
                // A box that is met has an entry of at least 0, so -1 can stand for a miss or an
                // absent node.
                enter[s] = kids.count[s] >= 0 && t0 <= t1 ? t0 : -1;
            }
            // The nearer child on top of the stack.
            const int first = enter[1] >= 0 && (enter[0] < 0 || enter[1] < enter[0]) ? 1 : 0;
            // The farther child goes in first and so comes out last. By then best has often
            // shrunk, and more of its subtree is skipped.
            if (enter[1 - first] >= 0)
                stack[top++] = {ref, 1 - first};
            if (enter[first] >= 0)
                stack[top++] = {ref, first};
        }
        return hit ? best : -1;
    }

    std::vector<Pair> pairs_;
    std::vector<Tri> tris_;
};

// The first hit among the occluders in list order nearer than `reach`, or a
// negative value.
inline float occludedAt(const std::vector<OccluderTree>& occ, const Ray& r, float reach)
{
    for (const OccluderTree& o : occ)
    {
        const float t = o.nearest(r, reach);
        if (t >= 0)
            return t;
    }
    return -1;
}

// Has no distance limit, unlike occludedAt: a shadow may come from an occluder at any distance.
inline bool blocked(const std::vector<OccluderTree>& occ, const Ray& r)
{
    for (const OccluderTree& o : occ)
        if (o.any(r))
            return true;
    return false;
}

}  // namespace

// Replaces m.light. The mesh shadows itself only if the caller lists it among the occluders; null
// entries in that list are passed over.
void bakeLight(Mesh& m, const std::vector<const Mesh*>& occluders, vec3 lightDir, int samples)
{
    const size_t V = m.positions.size();
    m.light.assign(V, 1.0f);
    if (V == 0)
        return;
    samples = std::max(1, samples);
    std::vector<const Mesh*> occ;
    for (const Mesh* o : occluders)
        if (o)
            occ.push_back(o);
    std::vector<OccluderTree> trees;
    trees.reserve(occ.size());
    for (const Mesh* o : occ)
        trees.emplace_back(*o);

    // The normals, made from the faces when the mesh has none.
    std::vector<vec3> made;
    // N may point into made, so made has to live as long as N is used.
    const vec3* N = pointNormals(m, made);

    vec3 lo, hi;
    m.bounds(lo, hi);
    for (const Mesh* o : occ)
    {
        if (o->positions.empty())
            continue;
        vec3 a, b;
        o->bounds(a, b);
        lo = vmin(lo, a);
        hi = vmax(hi, b);
    }
    // The diagonal of the box around the mesh and its occluders sets both lengths, so the result
    // does not depend on the scene's units. With D = 100 the occlusion rays reach 22 and start
    // 0.04 off the surface.
    const float D = length(hi - lo);
    const float reach = 0.22f * D, lift = 0.0004f * D;

    // Points from the surface towards the light, since the shadow rays are cast along it.
    const vec3 L = normalize(lightDir);
    vec3 L1, L2;
    frame(L, L1, L2);
    std::vector<vec3> hemi(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
    {
        // Evenly spaced heights spread directions evenly over a hemisphere's area: four samples
        // give 0.125, 0.375, 0.625 and 0.875. The half step keeps v above 0, so no ray lies in the
        // surface and the weights never sum to zero.
        const float v = (0.5f + float(i)) / float(samples), r = std::sqrt(1 - v * v);
        const float phi = 2.3999631f * float(i);
        hemi[size_t(i)] = vec3(r * std::cos(phi), r * std::sin(phi), v);
    }
    vec3 shadowDir[5];
    shadowDir[0] = L;
    // Four directions at steps of 72 degrees around L, each tilted by about 4 degrees. Together
    // with L itself they make the shadow's edge fade in five steps.
    for (int k = 1; k < 5; ++k)
        shadowDir[k] = normalize(L + (L1 * std::cos(1.2566f * float(k)) + L2 * std::sin(1.2566f * float(k))) * 0.07f);

    // Rounds up: 2.5 million points give stride 1, and 6 million give 3, so points 0, 3, 6 and so
    // on cast rays.
    const size_t stride = std::max<size_t>(1, (V + kDensePoints - 1) / kDensePoints);
    // The points left out are filled from their neighbours, so without current adjacency every
    // point casts its own rays.
    const bool sparse = stride > 1 && m.adjacencyCurrent();
    const long LV = long(V);

    // Ray pass.
    std::vector<float> val;
    sysmem::resizeLarge(val, V);
#pragma omp parallel for schedule(dynamic, 256) if (LV > 256)
    for (long v = 0; v < LV; ++v)
    {
        if (sparse && size_t(v) % stride != 0)
        {
            val[size_t(v)] = -1;
            continue;
        }
        const vec3 p = m.positions[size_t(v)], n = N[v];
        vec3 t1, t2;
        frame(n, t1, t2);
        const vec3 o = p + n * lift;
        double W = 0, O = 0;
        for (const vec3& s : hemi)
        {
            const Ray r{o, t1 * s.x + t2 * s.y + n * s.z};
            W += s.z;
            const float t = occludedAt(trees, r, reach);
            // A near hit darkens more than a far one, and rays close to the normal weigh more: a
            // hit at a quarter of the reach adds 0.75 of the ray's weight.
            if (t >= 0)
                O += (1 - t / reach) * s.z;
        }
        const float K = float(1 - O / W);
        int lit = 0;
        for (const vec3& d : shadowDir)
        {
            // A direction at or below the surface's horizon counts as lit without a ray, so
            // surfaces turned from the light are not darkened by this term.
            if (dot(d, n) <= 0)
            {
                ++lit;
                continue;
            }
            lit += blocked(trees, Ray{o, d}) ? 0 : 1;
        }
        const float J = 0.2f * float(lit);
        // Full shadow still leaves 0.3. With 3 of 5 directions lit J is 0.6 and the first factor
        // 0.72; with K at 0.25 the power gives 0.125, so the value is 0.09. Clamping K keeps a
        // rounding error below zero from turning into NaN.
        val[size_t(v)] = (0.7f * J + 0.3f) * std::pow(std::max(K, 0.0f), 1.5f);
    }

    // Fill the points left out from their computed neighbours.
    if (sparse)
    {
        std::vector<float> next;
        sysmem::resizeLarge(next, V);
        // Each pass moves values one ring of neighbours further. Reading val and writing next
        // keeps the result independent of thread order, and the loop ends early once no point is
        // open.
        for (int pass = 0; pass < 12; ++pass)
        {
            std::atomic<long> open{0};
#pragma omp parallel
            {
                long mine = 0;
#pragma omp for schedule(static)
                for (long v = 0; v < LV; ++v)
                {
                    float x = val[size_t(v)];
                    if (x < 0)
                    {
                        const IdxSpan nb = m.neighbours(int(v));
                        double s = 0;
                        int c = 0;
                        for (const int* q = nb.begin; q != nb.end; ++q)
                            if (val[size_t(*q)] >= 0)
                            {
                                s += val[size_t(*q)];
                                ++c;
                            }
                        if (c)
                            x = float(s / c);
                        else
                            ++mine;
                    }
                    next[size_t(v)] = x;
                }
                open.fetch_add(mine, std::memory_order_relaxed);
            }
            val.swap(next);
            if (open.load() == 0)
                break;
        }
    }

    // Cavity shade.
#pragma omp parallel for schedule(static) if (LV > kSerialMin)
    for (long v = 0; v < LV; ++v)
    {
        // A point still at -1 after the passes counts as 0 here.
        const float x = std::max(val[size_t(v)], 0.0f);
        const IdxSpan nb = m.neighbours(int(v));
        if (nb.empty())
        {
            m.light[size_t(v)] = x;
            continue;
        }
        const vec3 p = m.positions[size_t(v)];
        vec3 s;
        float e = 0;
        for (const int* q = nb.begin; q != nb.end; ++q)
        {
            s += m.positions[size_t(*q)];
            e += length(m.positions[size_t(*q)] - p);
        }
        const float cnt = float(nb.size());
        const vec3 mean = s / cnt;
        e /= cnt;
        // In a hollow the neighbours' mean lies above the point along its normal and darkens it;
        // on a bump it brightens. Dividing by the mean edge length e makes this independent of
        // scale: a ratio of 0.25 gives 0.6, and -0.25 gives 1.4, cut to 1.35. Values in m.light
        // can thus exceed 1.
        const float g = std::min(1.35f, std::max(0.55f, 1 - 1.6f * dot(mean - p, N[v]) / std::max(1e-9f, e)));
        m.light[size_t(v)] = x * g;
    }

    // Crease marks.
    std::vector<uint8_t> marked;
    const size_t F = m.faces.size();
    if (!m.creases.empty() && m.creases.size() == F)
    {
        marked.assign(V, 0);
        for (size_t f = 0; f < F; ++f)
        {
            const uint8_t bits = m.creases[f];
            if (!bits)
                continue;
            const Face& c = m.faces[f];
            const int n = Mesh::cornerCount(c);
            for (int i = 0; i < n; ++i)
                if (bits & (1u << i))
                {
                    const int a = c[size_t(i)], b = c[size_t((i + 1) % n)];
                    if (size_t(a) < V && size_t(b) < V)
                        marked[size_t(a)] = marked[size_t(b)] = 1;
                }
        }
    }

    // Final smoothing; crease points do not take from across a crease.
    std::vector<float> out;
    sysmem::resizeLarge(out, V);
#pragma omp parallel for schedule(static) if (LV > kSerialMin)
    for (long v = 0; v < LV; ++v)
    {
        const float Li = m.light[size_t(v)];
        // The point's own value counts twice, so a point without neighbours keeps it unchanged.
        double sum = 2.0 * Li, weight = 2;
        const IdxSpan nb = m.neighbours(int(v));
        if (!nb.empty())
        {
            const vec3 p = m.positions[size_t(v)];
            float q = 3e38f;
            for (const int* j = nb.begin; j != nb.end; ++j)
                q = std::min(q, length2(m.positions[size_t(*j)] - p));
            // These are squared lengths, so 9 means three times the shortest edge. Neighbours
            // within that weigh 1 and farther ones less: with a shortest edge of 1, one at
            // distance 6 weighs 9 / 36 = 0.25.
            q *= 9;
            // A point off the creases leaves out neighbours on them, while a crease point averages
            // all its neighbours.
            const bool skipMarked = !marked.empty() && !marked[size_t(v)];
            for (const int* j = nb.begin; j != nb.end; ++j)
            {
                if (skipMarked && marked[size_t(*j)])
                    continue;
                const float dj = length2(m.positions[size_t(*j)] - p);
                const double w = dj > q && dj > 0 ? double(q) / dj : 1.0;
                sum += w * m.light[size_t(*j)];
                weight += w;
            }
        }
        out[size_t(v)] = float(sum / weight);
    }
    // The results went to a separate array so that every point averaged values from before the
    // smoothing.
    m.light.swap(out);
}

}  // namespace ops
