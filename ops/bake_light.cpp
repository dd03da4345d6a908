// Baked light: ambient occlusion, a soft shadow, a cavity shade and a
// crease-aware smoothing, one value per point.
#include "ops/ops.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/sysmem.h"

namespace ops {

namespace {

constexpr long kSerialMin = 4096;
// Points above which only every s-th point casts rays.
constexpr size_t kDensePoints = 2500000;

// A perpendicular pair (t1, t2) to the unit direction d.
void frame(vec3 d, vec3& t1, vec3& t2)
{
    const vec3 axis = std::fabs(d.y) < 0.9f ? vec3(0, 1, 0) : vec3(1, 0, 0);
    t1 = normalizeOr(cross(d, axis), vec3(0, 0, 1));
    t2 = cross(d, t1);
}

// The first hit among the occluders in list order, nearer than `reach`, or
// a negative value.
inline float occludedAt(const std::vector<const Mesh*>& occ, const Ray& r, float reach)
{
    for (const Mesh* o : occ)
    {
        const MeshHit h = o->raycast(r);
        if (h.hit && h.t < reach)
            return h.t;
    }
    return -1;
}

}  // namespace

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

    // Normals: the mesh's own, or ones made from its faces when it has none.
    std::vector<vec3> made;
    const vec3* N = m.normals.data();
    if (m.normals.size() != V)
    {
        Mesh shape;
        shape.positions = m.positions;
        shape.faces = m.faces;
        shape.computeNormals();
        made.swap(shape.normals);
        N = made.data();
    }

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
    const float D = length(hi - lo);
    const float reach = 0.22f * D, lift = 0.0004f * D;

    const vec3 L = normalize(lightDir);
    vec3 L1, L2;
    frame(L, L1, L2);
    std::vector<vec3> hemi(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
    {
        const float v = (0.5f + float(i)) / float(samples), r = std::sqrt(1 - v * v);
        const float phi = 2.3999631f * float(i);
        hemi[size_t(i)] = vec3(r * std::cos(phi), r * std::sin(phi), v);
    }
    vec3 shadowDir[5];
    shadowDir[0] = L;
    for (int k = 1; k < 5; ++k)
        shadowDir[k] = normalize(L + (L1 * std::cos(1.2566f * float(k)) + L2 * std::sin(1.2566f * float(k))) * 0.07f);

    const size_t stride = std::max<size_t>(1, (V + kDensePoints - 1) / kDensePoints);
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
            const float t = occludedAt(occ, r, reach);
            if (t >= 0)
                O += (1 - t / reach) * s.z;
        }
        const float K = float(1 - O / W);
        int lit = 0;
        for (const vec3& d : shadowDir)
        {
            if (dot(d, n) <= 0)
            {
                ++lit;
                continue;
            }
            lit += occludedAt(occ, Ray{o, d}, 1e30f) < 0 ? 1 : 0;
        }
        const float J = 0.2f * float(lit);
        val[size_t(v)] = (0.7f * J + 0.3f) * std::pow(std::max(K, 0.0f), 1.5f);
    }

    // Fill the points left out from their computed neighbours.
    if (sparse)
    {
        std::vector<float> next;
        sysmem::resizeLarge(next, V);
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
        double sum = 2.0 * Li, weight = 2;
        const IdxSpan nb = m.neighbours(int(v));
        if (!nb.empty())
        {
            const vec3 p = m.positions[size_t(v)];
            float q = 3e38f;
            for (const int* j = nb.begin; j != nb.end; ++j)
                q = std::min(q, length2(m.positions[size_t(*j)] - p));
            q *= 9;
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
    m.light.swap(out);
}

}  // namespace ops
