// Relax, inflate, close holes, flip and triangulate.
#include "ops/ops.h"
#include "ops/small_ops.h"

#include <algorithm>

#include "core/parallel_sort.h"
#include "core/sysmem.h"
#include "ops/relayout.h"

namespace ops {

namespace {

// Loops over fewer elements than this stay on the calling thread.
constexpr long kSerialMin = 8192;

}  // namespace

// Each pass moves every point towards the mean of its neighbours by strength * (1 - mask):
// strength 0.5 at mask 0.5 goes a quarter of the way. A pass reads only the old points and writes
// a second array, so the result does not depend on visiting order or thread count. With zero
// iterations the points stay put, but normals and BVH are still refreshed.
void relax(Mesh& m, int iterations, float strength, bool useMask)
{
    const long V = long(m.positions.size());
    if (iterations >= 1 && V > 0)
    {
        if (!m.adjacencyCurrent())
            m.buildAdjacency();
        // A mask whose size does not match the points is ignored, and every point then moves at
        // full strength.
        const float* mask = useMask && m.mask.size() == size_t(V) ? m.mask.data() : nullptr;
        // The normals are made afresh below, so their array holds each pass's
        // result and then trades places with the points.
        sysmem::resizeLarge(m.normals, size_t(V));
        for (int it = 0; it < iterations; ++it)
        {
            const vec3* p = m.positions.data();
            vec3* out = m.normals.data();
#pragma omp parallel for schedule(static) if (V > kSerialMin)
            for (long v = 0; v < V; ++v)
            {
                IdxSpan nb = m.neighbours(int(v));
                // A point without neighbours has no mean, and dividing by their count would be 0 /
                // 0. It must still be copied, because the output array becomes the positions after
                // the swap.
                if (nb.empty())
                {
                    out[v] = p[v];
                    continue;
                }
                vec3 s;
                for (const int* q = nb.begin; q != nb.end; ++q)
                    s += p[*q];
                const vec3 a = s / float(nb.size());
                const float w = strength * (mask ? 1.0f - mask[v] : 1.0f);
                out[v] = p[v] + (a - p[v]) * w;
            }
            // The next pass reads the points just written and overwrites the older ones.
            m.positions.swap(m.normals);
        }
    }
    // After the passes the normals array holds old positions, so it must be recomputed before
    // anything reads it as directions.
    m.computeNormals();
    m.refitBVH();
}

// Moves each point along its normal by amount * (1 - mask), so amount 2 at mask 0.25 moves it 1.5;
// a negative amount moves it against the normal. The normals are made before the loop and stay
// fixed during it, then are remade for the new shape.
void inflate(Mesh& m, float amount, bool useMask)
{
    const long V = long(m.positions.size());
    m.computeNormals();
    const float* mask = useMask && m.mask.size() == size_t(V) ? m.mask.data() : nullptr;
    vec3* p = m.positions.data();
    const vec3* n = m.normals.data();
#pragma omp parallel for schedule(static) if (V > kSerialMin)
    for (long v = 0; v < V; ++v)
        p[v] += n[v] * (amount * (mask ? 1.0f - mask[v] : 1.0f));
    m.computeNormals();
    m.refitBVH();
}

// Closes each boundary loop with a fan around one new point at the mean of the loop's points: a
// loop of 4 gains 1 point and 4 triangles. Returns the number of loops closed.
int closeHoles(Mesh& m)
{
    const std::vector<std::vector<int>> loops = m.boundaryLoops();
    if (loops.empty())
        return 0;
    // Whether creases and texture coordinates match the faces can only be judged against the count
    // before the fans are added.
    const size_t F0 = m.faces.size();
    const bool creased = !m.creases.empty() && m.creases.size() == F0;
    const bool mapped = !m.uvs.empty() && m.uvs.size() == F0;
    for (const std::vector<int>& loop : loops)
    {
        // Read again for each loop, since the previous one added a point; the colour test must
        // also come before addVertex changes the count.
        const size_t V = m.positions.size();
        const bool coloured = m.colors.size() == V;
        double c[3] = {0, 0, 0}, col[3] = {0, 0, 0};
        for (int v : loop)
            for (int a = 0; a < 3; ++a)
            {
                c[a] += m.positions[size_t(v)][a];
                if (coloured)
                    col[a] += m.colors[size_t(v)][a];
            }
        const double n = double(loop.size());
        const int centre = m.addVertex(vec3(float(c[0] / n), float(c[1] / n), float(c[2] / n)));
        m.ensureAttributes();
        m.colors[size_t(centre)] =
            coloured ? vec3(float(col[0] / n), float(col[1] / n), float(col[2] / n)) : vec3(1, 1, 1);
        // The modulo closes the fan: in a loop of 4, i = 3 joins the last point back to the first.
        for (size_t i = 0; i < loop.size(); ++i)
            m.addFace(loop[i], loop[(i + 1) % loop.size()], centre, -1, 0);
    }
    // New faces carry no crease or texture coordinates; the old ones keep theirs.
    if (creased)
        m.creases.resize(m.faces.size(), 0);
    if (mapped)
        m.uvs.resize(m.faces.size(), FaceUV{});
    if (!m.light.empty())
        m.light.resize(m.positions.size(), 1.0f);
    m.topologyChanged();
    return int(loops.size());
}

// Corner 0 stays and corner 1 trades with the last: (a, b, c, d) becomes (a, d, c, b), and (a, b,
// c) becomes (a, c, b). Derived data is left alone, so the caller must follow with
// topologyChanged, as flip does.
void reverseFaces(Mesh& m)
{
    const long F = long(m.faces.size());
    uint8_t* cr = m.creases.size() == size_t(F) ? m.creases.data() : nullptr;
    FaceUV* uv = m.uvs.size() == size_t(F) ? m.uvs.data() : nullptr;
    Face* fs = m.faces.data();
#pragma omp parallel for schedule(static) if (F > kSerialMin)
    for (long f = 0; f < F; ++f)
    {
        // Crease bits name sides and texture coordinates corners: both follow
        // the corners, so the flags stay on their edges.
        const int n = Mesh::cornerCount(fs[f]);
        std::swap(fs[f][1], fs[f][size_t(n - 1)]);
        if (cr)
            cr[f] = turnedCreases(cr[f], kTurnReversed, n);
        if (uv)
            std::swap(uv[f][1], uv[f][size_t(n - 1)]);
    }
}

void flip(Mesh& m)
{
    reverseFaces(m);
    m.topologyChanged();
}

// Cuts each quad along its 0-2 diagonal, keeping face order with the two halves side by side. The
// outputs may be m's own arrays, since results are built apart and swapped in at the end. A
// requested crease or texture output comes back empty when m has no matching data.
void splitQuads(const Mesh& m, std::vector<Face>& faces, std::vector<int>& groups, std::vector<uint8_t>* creases,
                std::vector<FaceUV>* uvs)
{
    const size_t F = m.faces.size();
    const bool creased = creases && !m.creases.empty() && m.creases.size() == F;
    const bool mapped = uvs && !m.uvs.empty() && m.uvs.size() == F;
    std::vector<int> at(F + 1);
    int n = 0;
    for (size_t f = 0; f < F; ++f)
    {
        // The first output slot of face f: quad, triangle, quad gives 0, 2, 3 and a total of 5.
        // Threads can then write their triangles without overlapping.
        at[f] = n;
        n += m.faces[f][3] < 0 ? 1 : 2;
    }
    at[F] = n;
    std::vector<Face> outF;
    std::vector<int> outG;
    sysmem::resizeLarge(outF, size_t(n));
    sysmem::resizeLarge(outG, size_t(n));
    std::vector<uint8_t> outC(creased ? size_t(n) : 0);
    std::vector<FaceUV> outU(mapped ? size_t(n) : 0);
    const long LF = long(F);
#pragma omp parallel for schedule(static) if (LF > kSerialMin)
    for (long f = 0; f < LF; ++f)
    {
        const Face& c = m.faces[size_t(f)];
        const int w = size_t(f) < m.groups.size() ? m.groups[size_t(f)] : 0;
        const size_t o = size_t(at[size_t(f)]);
        outF[o] = {c[0], c[1], c[2], -1};
        outG[o] = w;
        if (c[3] >= 0)
        {
            outF[o + 1] = {c[0], c[2], c[3], -1};
            outG[o + 1] = w;
        }
        if (creased)
        {
            // Sides 0-1 and 1-2 go to the first triangle, 2-3 and 3-0 to the
            // second; the new diagonal carries no crease.
            const uint8_t b = m.creases[size_t(f)];
            if (c[3] < 0)
                outC[o] = b;
            else
            {
                outC[o] = uint8_t(b & 3u);
                // Sides 2-3 and 3-0 are bits 2 and 3 of the quad but sides 1 and 2 of triangle (0,
                // 2, 3), hence the shift by one. For b = 9 the halves get 1 and 4.
                outC[o + 1] = uint8_t((b >> 1) & 6u);
            }
        }
        if (mapped)
        {
            const FaceUV& u = m.uvs[size_t(f)];
            outU[o] = c[3] < 0 ? u : FaceUV{u[0], u[1], u[2], vec2()};
            if (c[3] >= 0)
                outU[o + 1] = FaceUV{u[0], u[2], u[3], vec2()};
        }
    }
    faces.swap(outF);
    groups.swap(outG);
    if (creases)
        creases->swap(outC);
    if (uvs)
        uvs->swap(outU);
}

// Returns m's own normals when their count matches the points, otherwise normals computed on a
// copy and stored in `made`. The pointer lasts only as long as the array behind it is unchanged.
const vec3* pointNormals(const Mesh& m, std::vector<vec3>& made)
{
    if (m.normals.size() == m.positions.size())
        return m.normals.data();
    Mesh shape;
    shape.positions = m.positions;
    shape.faces = m.faces;
    shape.computeNormals();
    made.swap(shape.normals);
    return made.data();
}

// `keep` needs an entry for every face. Points are renumbered by first use: kept faces (5, 2, 9)
// and (2, 7, 9) give from = {5, 2, 9, 7} and map[7] = 3, while unused points map to -1.
Picked pickFaces(const Mesh& m, const std::vector<uint8_t>& keep)
{
    Picked p;
    const size_t F = m.faces.size(), V = m.positions.size();
    for (size_t f = 0; f < F; ++f)
        if (keep[f])
            p.faces.push_back(int(f));
    const long K = long(p.faces.size());
    // First use of each point as (kept face, corner); the points in that order.
    std::vector<uint32_t> first(V, UINT32_MAX);
    uint32_t* fu = first.data();
#pragma omp parallel for schedule(static) if (K > kSerialMin)
    for (long i = 0; i < K; ++i)
    {
        const Face& c = m.faces[size_t(p.faces[size_t(i)])];
        for (int k = 0; k < Mesh::cornerCount(c); ++k)
        {
            // Keys grow with face, then corner: corner 1 of kept face 2 is 9. They stay distinct
            // in 32 bits for fewer than 2^30 kept faces.
            const uint32_t key = uint32_t(i) * 4 + uint32_t(k);
            uint32_t* slot = fu + c[size_t(k)];
            uint32_t seen = __atomic_load_n(slot, __ATOMIC_RELAXED);
            // An atomic minimum: a failed exchange reloads `seen`, and the loop ends once the slot
            // holds a key no larger. The smallest key wins whatever the thread timing.
            while (key < seen && !__atomic_compare_exchange_n(slot, &seen, key, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
            {
            }
        }
    }
    std::vector<uint64_t> order;
    order.reserve(size_t(K) * 2 + 4);
    for (size_t v = 0; v < V; ++v)
        if (first[v] != UINT32_MAX)
            order.push_back(uint64_t(first[v]) << 32 | v);
    // The key fills the high half and the point the low half, so sorting orders by first use; keys
    // are distinct, so there are no ties.
    parallelSort(order.begin(), order.end());
    const long n = long(order.size());
    p.map.assign(V, -1);
    p.from.resize(size_t(n));
#pragma omp parallel for schedule(static) if (n > kSerialMin)
    for (long i = 0; i < n; ++i)
    {
        const int v = int(order[size_t(i)] & 0xffffffffu);
        p.from[size_t(i)] = v;
        p.map[size_t(v)] = int(i);
    }
    return p;
}

void triangulate(Mesh& m)
{
    splitQuads(m, m.faces, m.groups, &m.creases, &m.uvs);
    m.topologyChanged();
}

}  // namespace ops
