// The smoothing solve (accelerated Laplacian passes on displacements), the
// shared smoothing of symmetry copies and the surface reach of a dab.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>

#include <omp.h>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "sculpt/stroke.h"
#include "sculpt/touch_pass.h"

namespace {

constexpr size_t kSerialRows = 20000;
// Rows times passes below which the passes run on one thread.
constexpr size_t kSerialPassWork = 20000;
// Listed points below which the rows' edges are measured on one thread.
constexpr size_t kSerialRowBuild = 4000;
// A point masked this far is never moved by smoothing.
constexpr float kMaskHold = 0.999f;

// Listed points per block of the row build's counts, and the block counts.
constexpr long kRowBlock = 512;
struct RowBlock
{
    int32_t rows = 0, kept = 0, extra = 0, edges = 0;
};
thread_local std::vector<RowBlock> rowBlocks;
// Per point outside the list: the lowest outside edge to it (kNoEdge none);
// only the entries set are cleared again.
constexpr int32_t kNoEdge = INT32_MAX;
thread_local std::vector<int32_t> firstEdge;

// Rows above which the write-back runs on several threads.
constexpr size_t kSerialWriteBack = 4096;

// The write-back's moved rows (local numbers) and their points, in row order.
thread_local std::vector<int> movedRows, movedPoints;

// The passes' runs of rows: per local number the run whose rows hold it (-1
// none), per run the runs it reads or is read by, and per run the passes it
// has done (one cache line each).
struct alignas(64) PassCount
{
    std::atomic<int> done{0};
};
thread_local std::vector<int> runOfLocal;
thread_local std::vector<uint64_t> runLinks;
thread_local std::vector<PassCount> runDone;
// Teams above this many threads share the passes out with a barrier each.
constexpr int kMostRuns = 64;

// Waits until run e has done `passes` passes.
inline void awaitPasses(const PassCount& e, int passes)
{
    for (int spin = 0; e.done.load(std::memory_order_acquire) < passes; ++spin)
    {
#if defined(__x86_64__)
        __builtin_ia32_pause();
#endif
        if ((spin & 1023) == 1023)
            std::this_thread::yield();
    }
}

// *at = min(*at, v), with other threads doing the same.
inline void lowerTo(int32_t* at, int32_t v)
{
    int32_t now = __atomic_load_n(at, __ATOMIC_RELAXED);
    while (v < now && !__atomic_compare_exchange_n(at, &now, v, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
    {
    }
}

inline float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

// The faces around v carry two or more polygroups (hidden bit ignored).
bool onGroupBorder(const Mesh& m, int v)
{
    if (m.groups.size() != m.faceCount())
        return false;
    IdxSpan fs = m.facesOf(v);
    if (fs.size() < 2)
        return false;
    const int first = m.groups[size_t(fs[0])] & kGroupMask;
    for (size_t k = 1; k < fs.size(); ++k)
        if ((m.groups[size_t(fs[k])] & kGroupMask) != first)
            return true;
    return false;
}

}  // namespace

void Stroke::smoothSolve(const std::vector<int32_t>& points, float len, vec3 direction, bool useDirection,
                         const float* tensors, bool touched)
{
    Mesh& m = *mesh;
    const size_t listed = points.size();
    if (listed == 0 || smoothStart.size() < listed || smoothWeights.size() < listed)
        return;
    const int mode = brush.weightedsmoothmode;
    const vec3* pos = m.positions.data();

    // 1. Local indices (on the rows' team, below).
    if (solveIndex.size() != m.vertexCount())
        solveIndex.assign(m.vertexCount(), -1);
    smoothStart.resize(listed);

    // 2. Rows: per-edge lengths and weights per listed point, then the
    // kept rows, their starts and the local numbers of the points outside
    // the list, each in row order (below). The row arrays are sized, not
    // cleared: every entry below their sizes is written.
    std::vector<int32_t>& edgeStart = solveEdgeStart;
    edgeStart.resize(listed + 1);
    edgeStart[0] = 0;
    solveRowOk.resize(listed);
    solveRowInfo.resize(listed);
    constexpr int32_t kSkip = -2;  // an edge left out of the row (group border mode)
    const long nl = long(listed);
    const long blocks = (nl + kRowBlock - 1) / kRowBlock;
    // The owner's scratch: inside a region the names would be each thread's
    // own.
    std::vector<RowBlock>& counts = rowBlocks;
    counts.resize(size_t(blocks));
    if (firstEdge.size() < m.vertexCount())
        firstEdge.resize(m.vertexCount(), kNoEdge);
    // Set once the edges are counted.
    int32_t* eq = nullptr;
    int32_t* el = nullptr;
    float* elen = nullptr;
    float* ew = nullptr;
    uint8_t* ok = solveRowOk.data();
    SolveRowInfo* rowInfo = solveRowInfo.data();
    int32_t* first = firstEdge.data();
    const int32_t* es = edgeStart.data();
    // An outside edge: a kept row's edge to a point that is not listed.
    auto outsideEdge = [&](size_t e) { return el[e] < 0 && el[e] != kSkip; };
    auto row = [&](long li) {
        const size_t i = size_t(li);
        const int v = points[i];
        if (!(smoothWeights[i] > 0))
            return;
        // Held points: masked, hidden or outside the group restriction.
        if (m.mask[size_t(v)] >= kMaskHold || ((anyHidden || onlyGroup >= 0) && !usable(v)))
            return;
        ok[i] = 1;
        const vec3 p = pos[v];
        const float* T = tensors ? tensors + 7 * i : nullptr;
        const bool border = mode == 9 && i < smoothFlags.size() && smoothFlags[i];
        IdxSpan nb = m.neighbours(v);
        const size_t e0 = size_t(edgeStart[i]);
        float sum = 0;
        for (size_t k = 0; k < nb.size(); ++k)
        {
            const int q = nb[k];
            const vec3 e = pos[q] - p;
            const float l2 = length2(e);
            const float l = std::sqrt(l2);
            eq[e0 + k] = q;
            elen[e0 + k] = l;
            float w = 1;
            if (mode == 4 || mode == 5)
            {
                float c = -1;
                if (T && T[6] > 0)
                {
                    if (l > 1e-12f)
                    {
                        float q2 = e.x * (T[0] * e.x + T[1] * e.y + T[2] * e.z) +
                                   e.y * (T[1] * e.x + T[3] * e.y + T[4] * e.z) +
                                   e.z * (T[2] * e.x + T[4] * e.y + T[5] * e.z);
                        c = clamp01(q2 / (l2 * T[6]));
                    }
                    else
                        c = 0;
                }
                else if (!T && useDirection)
                {
                    float a = l > 1e-12f ? dot(e, direction) / l : 0;
                    c = l > 1e-12f ? a * a : 0;
                }
                if (c >= 0)
                    w = mode == 4 ? c + 0.02f : 1 - c + 0.02f;
            }
            else if (border && !onGroupBorder(m, q))
            {
                el[e0 + k] = kSkip;
                continue;
            }
            ew[e0 + k] = w;
            el[e0 + k] = solveIndex[size_t(q)];
            sum += w;
        }
        SolveRowInfo& info = rowInfo[i];
        info.length = 0;
        info.kept = 0;
        info.outside = 0;
        for (size_t k = 0; k < nb.size(); ++k)
            info.length += elen[e0 + k];
        if (sum > 1e-9f)
        {
            ok[i] = 2;
            for (size_t k = 0; k < nb.size(); ++k)
                if (el[e0 + k] != kSkip)
                {
                    ew[e0 + k] /= sum;
                    ++info.kept;
                    info.outside |= el[e0 + k] < 0;
                }
        }
        if (ok[i] == 2 && rowInfo[i].outside)
            for (size_t e = size_t(es[i]); e < size_t(es[i + 1]); ++e)
                if (outsideEdge(e))
                    lowerTo(first + eq[e], int32_t(e));
    };
    // Per block: its kept rows and their edges, and the outside points it
    // meets first (the outside edge of the lowest number of each).
    auto count = [&](long b) {
        RowBlock& rb = counts[size_t(b)];
        rb = RowBlock();
        for (long i = b * kRowBlock; i < std::min(nl, (b + 1) * kRowBlock); ++i)
        {
            if (!ok[i])
                continue;
            rb.edges += es[i + 1] - es[i];
            if (ok[i] != 2)
                continue;
            ++rb.rows;
            rb.kept += rowInfo[i].kept;
            if (rowInfo[i].outside)
                for (int32_t e = es[i]; e < es[i + 1]; ++e)
                    rb.extra += outsideEdge(size_t(e)) && first[eq[e]] == e;
        }
    };
    // The block's rows and their starts, and local numbers for the outside
    // points it meets first, in row order.
    auto place = [&](long b) {
        const RowBlock& rb = counts[size_t(b)];
        int32_t r = rb.rows, k = rb.kept, x = rb.extra;
        for (long i = b * kRowBlock; i < std::min(nl, (b + 1) * kRowBlock); ++i)
        {
            if (ok[i] != 2)
                continue;
            k += rowInfo[i].kept;
            solveRows[size_t(r)] = int32_t(i);
            solveRowStart[size_t(++r)] = k;
            if (rowInfo[i].outside)
                for (int32_t e = es[i]; e < es[i + 1]; ++e)
                    if (outsideEdge(size_t(e)) && first[eq[e]] == e)
                    {
                        const int q = eq[e];
                        solveIndex[size_t(q)] = int32_t(listed) + x;
                        solveExtra[size_t(x)] = q;
                        smoothStart[listed + size_t(x)] = pos[q];
                        ++x;
                    }
        }
    };
    // The block's outside edges take their points' numbers.
    auto number = [&](long b) {
        for (long i = b * kRowBlock; i < std::min(nl, (b + 1) * kRowBlock); ++i)
            if (ok[i] == 2 && rowInfo[i].outside)
                for (int32_t e = es[i]; e < es[i + 1]; ++e)
                    if (outsideEdge(size_t(e)))
                    {
                        const int q = eq[e];
                        el[e] = solveIndex[size_t(q)];
                        __atomic_store_n(first + q, kNoEdge, __ATOMIC_RELAXED);
                    }
    };
    // The rows' neighbour lists and 4. their rest offsets, summed in double
    // precision: each row reads only its own list.
    auto rest = [&](long r) {
        const size_t i = size_t(solveRows[size_t(r)]);
        const int32_t k0 = solveRowStart[size_t(r)];
        size_t k = size_t(k0);
        for (size_t e = size_t(edgeStart[i]); e < size_t(edgeStart[i + 1]); ++e)
            if (solveEdgeLocal[e] != kSkip)
            {
                solveNbrs[k] = solveEdgeLocal[e];
                solveNbrWeights[k] = solveEdgeW[e];
                ++k;
            }
        double sx = 0, sy = 0, sz = 0;
        for (int32_t j = k0; j < solveRowStart[size_t(r) + 1]; ++j)
        {
            const vec3 q = smoothStart[size_t(solveNbrs[size_t(j)])];
            const double w = solveNbrWeights[size_t(j)];
            sx += w * q.x;
            sy += w * q.y;
            sz += w * q.z;
        }
        const vec3 own = smoothStart[i];
        solveRest[size_t(r)] = vec3(float(sx - own.x), float(sy - own.y), float(sz - own.z));
    };
    // The rows on one team: the edge-length sum is taken in row order on
    // one thread while the others count the blocks; the blocks' counts then
    // give every row, start and outside number its place, so the rows do not
    // depend on the thread count.
    double edgeTotal = 0;
    size_t edgeCount = 0;
    long rows = 0;
    size_t locals = listed;
    std::vector<int>& runOf = runOfLocal;
#pragma omp parallel if (listed > kSerialRowBuild)
    {
#pragma omp for schedule(static)
        for (long li = 0; li < nl; ++li)
        {
            solveIndex[size_t(points[size_t(li)])] = int32_t(li);
            edgeStart[size_t(li) + 1] = int32_t(m.neighbours(points[size_t(li)]).size());
            ok[li] = 0;
        }
#pragma omp single
        {
            for (size_t i = 0; i < listed; ++i)
                edgeStart[i + 1] += edgeStart[i];
            const size_t edges = size_t(edgeStart[listed]);
            solveEdgeQ.resize(edges);
            solveEdgeLocal.resize(edges);
            solveEdgeLen.resize(edges);
            solveEdgeW.resize(edges);
            eq = solveEdgeQ.data();
            el = solveEdgeLocal.data();
            elen = solveEdgeLen.data();
            ew = solveEdgeW.data();
        }
#pragma omp for schedule(static)
        for (long li = 0; li < nl; ++li)
            row(li);
#pragma omp single nowait
        for (size_t i = 0; i < listed; ++i)
            if (ok[i])
                edgeTotal += rowInfo[i].length;
#pragma omp for schedule(dynamic, 1)
        for (long b = 0; b < blocks; ++b)
            count(b);
#pragma omp single
        {
            RowBlock sum;
            for (RowBlock& rb : counts)
            {
                const RowBlock here = rb;
                rb = sum;
                sum.rows += here.rows;
                sum.kept += here.kept;
                sum.extra += here.extra;
                sum.edges += here.edges;
            }
            rows = sum.rows;
            edgeCount = size_t(sum.edges);
            locals = listed + size_t(sum.extra);
            solveRows.resize(size_t(rows));
            solveRowStart.resize(size_t(rows) + 1);
            solveRowStart[0] = 0;
            solveExtra.resize(size_t(sum.extra));
            smoothStart.resize(locals);
            solveNbrs.resize(size_t(sum.kept));
            solveNbrWeights.resize(size_t(sum.kept));
            solveRest.resize(size_t(rows));
            for (auto& d : solveDisp)
                if (d.size() < locals + 1)
                    d.resize(locals + 1);
            if (runOf.size() < locals)
                runOf.resize(locals);
        }
#pragma omp for schedule(static)
        for (long b = 0; b < blocks; ++b)
            place(b);
#pragma omp for schedule(static)
        for (long b = 0; b < blocks; ++b)
            number(b);
        // The passes start from zero displacements; no point is in a run
        // of rows yet.
        const long ln = long(locals);
#pragma omp for schedule(static) nowait
        for (long i = 0; i < ln; ++i)
        {
            for (auto& d : solveDisp)
                d[size_t(i)] = vec3();
            runOf[size_t(i)] = -1;
        }
#pragma omp for schedule(static)
        for (long r = 0; r < rows; ++r)
            rest(r);
    }

    if (rows > 0)
    {
        // 3. Passes.
        const float meanEdge = edgeCount ? float(edgeTotal / double(edgeCount)) : 0;
        float o = meanEdge > 0 ? (len / meanEdge) * (len / meanEdge) / 64 : 1.0f / 64;
        o = std::max(o, 1.0f);
        const float t = mode == 8 ? 1.0f : clamp01(brush.polishstrength);

        // 6. Momentum passes, then 7. the last plain pass: (step, blend of
        // the current, blend of the one before the previous).
        std::vector<SolvePass>& plan = solvePlan;
        plan.clear();
        const float o1 = o - 1;
        if (o1 > 0.001f)
        {
            int k = 1;
            while (k < 64 && 0.85f * float(k * (k + 1)) / 2 < o1)
                ++k;
            const float kk = float(k * (k + 1));
            const float c0 = std::min(0.85f * kk / 2, o1) * 2 / kk;
            plan.push_back({c0, 1, 0});
            for (int j = 2; j <= k; ++j)
            {
                const float e = float(2 * j - 1) / float(j);
                plan.push_back({c0 * e, e, float(1 - j) / float(j)});
            }
        }
        plan.push_back({1, 1, 0});

        // The passes share one thread team. Rows are independent within a
        // pass, so the result does not depend on the split.
        const vec3* nrm = m.normals.data();
        const int passes = int(plan.size());
        const bool parPasses = size_t(rows) * size_t(passes) > kSerialPassWork;
        auto passRows = [&](int pi, long r0, long r1) {
            const float c = plan[size_t(pi)].c, a = plan[size_t(pi)].a, b = plan[size_t(pi)].b;
            // Buffers turn by pass: pass pi reads (pi + 1) % 3 (the previous
            // pass's) and pi % 3 (the one before), and writes (pi + 2) % 3.
            // Points outside the rows keep a zero displacement.
            const vec3* D = solveDisp[size_t((pi + 1) % 3)].data();
            const vec3* B = solveDisp[size_t(pi % 3)].data();
            vec3* out = solveDisp[size_t((pi + 2) % 3)].data();
            const int32_t* rowOf = solveRows.data();
            const int32_t* rs = solveRowStart.data();
            const int32_t* nbr = solveNbrs.data();
            const float* nw = solveNbrWeights.data();
            const vec3* rest = solveRest.data();
            const float* sw = smoothWeights.data();
            const int32_t* pt = points.data();
#if defined(__SSE2__)
            // Lane by lane the scalar operations below, in the same order;
            // the displacement buffers hold one spare entry, so a point's
            // three floats load as four.
            const __m128 cv = _mm_set1_ps(c), av = _mm_set1_ps(a), bv = _mm_set1_ps(b);
            auto load4 = [](const vec3* v) { return _mm_loadu_ps(&v->x); };
            auto load3 = [](const vec3* v) {
                return _mm_movelh_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&v->x)),
                                     _mm_load_ss(&v->z));
            };
            for (long r = r0; r < r1; ++r)
            {
                const size_t i = size_t(rowOf[r]);
                const int32_t k0 = rs[r], k1 = rs[r + 1];
                auto term = [&](int32_t k) { return _mm_mul_ps(load4(D + nbr[k]), _mm_set1_ps(nw[k])); };
                __m128 mean = _mm_setzero_ps();
                if (k1 - k0 == 4)
                {
                    // The usual row, summed in the same order as the loop.
                    mean = _mm_add_ps(mean, term(k0));
                    mean = _mm_add_ps(mean, term(k0 + 1));
                    mean = _mm_add_ps(mean, term(k0 + 2));
                    mean = _mm_add_ps(mean, term(k0 + 3));
                }
                else
                    for (int32_t k = k0; k < k1; ++k)
                        mean = _mm_add_ps(mean, term(k));
                const __m128 Di = load4(D + i);
                __m128 d = _mm_mul_ps(_mm_add_ps(_mm_sub_ps(mean, Di), load3(rest + r)), _mm_set1_ps(sw[i]));
                if (t > 0)
                {
                    const __m128 N = load3(nrm + pt[i]);
                    const __m128 p = _mm_mul_ps(d, N);
                    __m128 e = _mm_add_ss(p, _mm_shuffle_ps(p, p, 1));
                    e = _mm_add_ss(e, _mm_movehl_ps(p, p));
                    e = _mm_mul_ss(_mm_set_ss(t), e);
                    d = _mm_sub_ps(d, _mm_mul_ps(N, _mm_shuffle_ps(e, e, 0)));
                }
                const __m128 o = b == 0 ? _mm_add_ps(Di, _mm_mul_ps(d, cv))
                                        : _mm_add_ps(_mm_add_ps(_mm_mul_ps(d, cv), _mm_mul_ps(Di, av)),
                                                     _mm_mul_ps(load4(B + i), bv));
                _mm_storel_pi(reinterpret_cast<__m64*>(&out[i].x), o);
                _mm_store_ss(&out[i].z, _mm_movehl_ps(o, o));
            }
#else
            for (long r = r0; r < r1; ++r)
            {
                const size_t i = size_t(rowOf[r]);
                const int32_t k0 = rs[r], k1 = rs[r + 1];
                vec3 mean;
                if (k1 - k0 == 4)
                {
                    // The usual row, summed in the same order as the loop.
                    mean += D[nbr[k0]] * nw[k0];
                    mean += D[nbr[k0 + 1]] * nw[k0 + 1];
                    mean += D[nbr[k0 + 2]] * nw[k0 + 2];
                    mean += D[nbr[k0 + 3]] * nw[k0 + 3];
                }
                else
                    for (int32_t k = k0; k < k1; ++k)
                        mean += D[nbr[k]] * nw[k];
                vec3 d = (mean - D[i] + rest[r]) * sw[i];
                if (t > 0)
                {
                    const vec3 N = nrm[pt[i]];
                    d -= N * (t * dot(d, N));
                }
                out[i] = b == 0 ? D[i] + d * c : d * c + D[i] * a + B[i] * b;
            }
#endif
        };
        std::vector<uint64_t>& links = runLinks;
        std::vector<PassCount>& done = runDone;
        const size_t most = size_t(std::min(omp_get_max_threads(), kMostRuns));
        // With every point already touched this step, each run writes its
        // moved rows' points once it has done its last pass: the passes
        // read displacements only, never the positions.
        const int cur = (1 + passes) % 3;
        const vec3* D = solveDisp[cur].data();
        vec3* out = m.positions.data();
        const vec3* start = smoothStart.data();
        auto movedOf = [&](long r) { return length2(D[solveRows[size_t(r)]]) > 0; };
        auto writeRows = [&](long r0, long r1) {
            for (long r = r0; r < r1; ++r)
                if (movedOf(r))
                {
                    const size_t i = size_t(solveRows[size_t(r)]);
                    out[size_t(points[i])] = start[i] + D[i];
                }
        };
        if (parPasses)
        {
            links.assign(most, 0);
            if (done.size() < most)
                done = std::vector<PassCount>(most);
        }
#pragma omp parallel if (parPasses)
        {
            const int T = omp_get_num_threads(), me = omp_get_thread_num();
            if (T > 1 && size_t(T) > std::min(links.size(), done.size()))
            {
                // A barrier after each pass: no pass reads what the one in
                // flight writes.
                for (int pi = 0; pi < passes; ++pi)
                {
#pragma omp for schedule(static)
                    for (long r = 0; r < rows; ++r)
                        passRows(pi, r, r + 1);
                }
                if (touched)
                {
#pragma omp for schedule(static) nowait
                    for (long r = 0; r < rows; ++r)
                        writeRows(r, r + 1);
                }
            }
            else
            {
                // Each thread takes one run of rows. A run's pass reads what
                // the previous pass gave the runs its rows' neighbours are
                // in, and overwrites what the runs reading it took two passes
                // before: it waits for just those runs to finish the previous
                // pass, so every row reads what it would with a barrier
                // between passes.
                const long r0 = rows * me / T, r1 = rows * (me + 1) / T;
                if (T > 1)
                {
                    done[size_t(me)].done.store(0, std::memory_order_relaxed);
                    for (long r = r0; r < r1; ++r)
                        runOf[size_t(solveRows[size_t(r)])] = me;
#pragma omp barrier
                    uint64_t reads = 0;
                    for (long r = r0; r < r1; ++r)
                        for (int32_t k = solveRowStart[size_t(r)]; k < solveRowStart[size_t(r) + 1]; ++k)
                        {
                            const int o = runOf[size_t(solveNbrs[size_t(k)])];
                            if (o >= 0 && o != me)
                                reads |= uint64_t(1) << o;
                        }
                    links[size_t(me)] = reads;
#pragma omp barrier
                    for (int e = 0; e < T; ++e)
                        if ((links[size_t(e)] >> me) & 1)
                            reads |= uint64_t(1) << e;
                    for (int pi = 0; pi < passes; ++pi)
                    {
                        for (int e = 0; e < T; ++e)
                            if ((reads >> e) & 1)
                                awaitPasses(done[size_t(e)], pi);
                        passRows(pi, r0, r1);
                        done[size_t(me)].done.store(pi + 1, std::memory_order_release);
                    }
                }
                else
                    for (int pi = 0; pi < passes; ++pi)
                        passRows(pi, r0, r1);
                if (touched)
                    writeRows(r0, r1);
            }
        }

        // 8. Write back, unless done above: the moved rows' points are
        // touched in row order (the slots a loop of touch calls gives), then
        // written, on one team: per block of rows its moved rows are
        // counted, then listed in row order at the block's place.
        if (!touched)
        {
            std::vector<int>& mr = movedRows;
            std::vector<int>& mp = movedPoints;
            const long rowBlocksN = (rows + kRowBlock - 1) / kRowBlock;
            std::vector<RowBlock>& movedIn = counts;
            movedIn.resize(size_t(rowBlocksN));
            touchpass::Run touching;
#pragma omp parallel if (size_t(rows) > kSerialWriteBack)
            {
#pragma omp for schedule(static)
                for (long b = 0; b < rowBlocksN; ++b)
                {
                    int32_t c = 0;
                    for (long r = b * kRowBlock; r < std::min(rows, (b + 1) * kRowBlock); ++r)
                        c += movedOf(r);
                    movedIn[size_t(b)].rows = c;
                }
#pragma omp single
                {
                    int32_t at = 0;
                    for (RowBlock& rb : movedIn)
                    {
                        const int32_t c = rb.rows;
                        rb.rows = at;
                        at += c;
                    }
                    mr.resize(size_t(at));
                    mp.resize(size_t(at));
                }
#pragma omp for schedule(static)
                for (long b = 0; b < rowBlocksN; ++b)
                {
                    size_t k = size_t(movedIn[size_t(b)].rows);
                    for (long r = b * kRowBlock; r < std::min(rows, (b + 1) * kRowBlock); ++r)
                        if (movedOf(r))
                        {
                            const int i = solveRows[size_t(r)];
                            mr[k] = i;
                            mp[k] = points[size_t(i)];
                            ++k;
                        }
                }
#pragma omp master
                touching = touchpass::begin(*this, mp);
#pragma omp barrier
#pragma omp for schedule(static)
                for (long b = 0; b < touching.blocks; ++b)
                    touchpass::block(*this, touching, b);
#pragma omp master
                touchpass::end(*this, touching);
#pragma omp barrier
                const long moved = long(mr.size());
#pragma omp for schedule(static)
                for (long k = 0; k < moved; ++k)
                {
                    const size_t i = size_t(mr[size_t(k)]);
                    out[size_t(points[i])] = start[i] + D[i];
                }
            }
        }
    }
    for (size_t i = 0; i < listed; ++i)
        solveIndex[size_t(points[i])] = -1;
    for (int32_t q : solveExtra)
        solveIndex[size_t(q)] = -1;
    smoothStart.resize(listed);
}

void Stroke::smoothShared()
{
    if (sharedPoints.empty())
        return;
    const size_t n = sharedPoints.size();
    smoothStart.resize(n);
    smoothWeights.resize(n);
    smoothFlags.resize(n);
    // The queued points are distinct: each pass writes only its own entries.
    const long count = long(n);
#pragma omp parallel for schedule(static) if (n > kSerialRows)
    for (long k = 0; k < count; ++k)
    {
        const size_t i = size_t(k);
        const int v = sharedPoints[i];
        sharedIndex[size_t(v)] = -1;
        smoothStart[i] = mesh->positions[size_t(v)];
        smoothWeights[i] = clamp01(sharedTop[i]);
        smoothFlags[i] = sharedFlags[i];
    }
    // Every queued point was touched when its copy queued it.
    smoothSolve(sharedPoints, sharedRadius, vec3(), false, sharedTensor.empty() ? nullptr : sharedTensor.data(), true);
    finishList.insert(finishList.end(), sharedPoints.begin(), sharedPoints.end());
    finishListOnly = 1;
    sharedPoints.clear();
    sharedTop.clear();
    sharedBase.clear();
    sharedFlags.clear();
    sharedTensor.clear();
}

void Stroke::topoReach(vec3 c, float r)
{
    const Mesh& m = *mesh;
    const size_t V = m.vertexCount();
    if (reachMark.size() != V)
    {
        reachMark.assign(V, 0);
        reachDist.assign(V, 0);
        reachStamp = 1;
    }
    else if (++reachStamp <= 0)
    {
        std::fill(reachMark.begin(), reachMark.end(), 0);
        reachStamp = 1;
    }
    reachList.clear();
    // Seed: the nearest gathered point with a shown face (of the group).
    int seedPoint = -1;
    float best = 0;
    const bool gate = anyHidden || onlyGroup >= 0;
    for (int v : near)
    {
        const float d = length2(m.positions[size_t(v)] - c);
        if (seedPoint >= 0 && !(d < best))
            continue;
        if (gate && !usable(v))
            continue;
        seedPoint = v;
        best = d;
    }
    const float range = brush.topoRange;
    const float R = range < 0 ? r : r * (1 + 2 * clamp01(range));
    reachLimit = R;
    if (seedPoint < 0)
        return;
    reachMark[size_t(seedPoint)] = reachStamp;
    reachDist[size_t(seedPoint)] = 0;
    reachList.push_back(seedPoint);
    for (size_t i = 0; i < reachList.size(); ++i)
    {
        const int u = reachList[i];
        const vec3 pu = m.positions[size_t(u)];
        IdxSpan nb = m.neighbours(u);
        for (size_t k = 0; k < nb.size(); ++k)
        {
            const int v = nb[k];
            const float d = reachDist[size_t(u)] + length(m.positions[size_t(v)] - pu);
            if (!(d <= R))
                continue;
            if (reachMark[size_t(v)] != reachStamp)
            {
                reachMark[size_t(v)] = reachStamp;
                reachDist[size_t(v)] = d;
                reachList.push_back(v);
            }
            else if (reachDist[size_t(v)] > d)
                reachDist[size_t(v)] = d;
        }
    }
}
