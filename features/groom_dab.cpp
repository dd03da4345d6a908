// One groom dab: the strands whose spine comes within the brush are moved by
// one of seven motion rules or painted, keeping their roots, their lengths
// (as far as the settings ask), their tube shapes and their distance from the
// other shown subtools.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/closest_near.h"
#include "core/parallel_sort.h"
#include "features/fibers.h"
#include "features/groom.h"
#include "scene/scene.h"

namespace
{
constexpr int kMaxRings = 64;
constexpr size_t kSerialStrands = 4000;
// The dab's own loop: strands with nearby roots together (their collision
// queries walk the same part of the other subtools' trees).
constexpr size_t kSerialDab = 256;
constexpr int kChunk = int(Scene::GroomReach::kRun);
const vec3 kAmber(1.0f, 0.82f, 0.38f);

float clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

// What one dab applies to every strand.
struct Dab
{
    int kind = 0;
    vec3 P, a, v;
    float r = 0, s = 0, sign = 1;
    float p = 1, forward = 0, inverse = 0, stiffness = 0, springness = 0, tolerance = 0, variations = 0;
    uint32_t seedBase = 0;
    vec3 colour;
    const vec3* rest = nullptr;  // usable accepted spines, or null
    const std::vector<const Mesh*>* colliders = nullptr;
};

// Spaces the rings out to their target lengths (fraction p of the way).
void keepLengths(const Dab& d, int m, const vec3* C, const float* L, const float* L0, vec3* N)
{
    for (int j = 1; j <= m; ++j)
    {
        // A segment the dab did not touch is already its own length.
        if (N[j] == C[j] && N[j - 1] == C[j - 1] && L[j] == L0[j])
            continue;
        vec3 g = N[j] - N[j - 1];
        float l = length(g);
        if (l < 1e-12f)
        {
            g = C[j] - C[j - 1];
            l = length(g);
            if (l < 1e-12f)
                continue;
        }
        N[j] = N[j - 1] + g * ((l + (L[j] - l) * d.p) / l);
    }
}

// Moves the rings of strand s from centres C to N: each ring turns with the
// smallest rotation that takes its old tangent onto its new one.
void carryRings(const GroomSub& g, int m, const vec3* C, const vec3* N, vec3* first)
{
    const vec3 up(0, 1, 0);
    for (int j = 1; j <= m; ++j)
    {
        const vec3 to = normalizeOr(j < m ? C[j + 1] - C[j - 1] : C[m] - C[m - 1], up, 1e-12f);
        const vec3 tn = normalizeOr(j < m ? N[j + 1] - N[j - 1] : N[m] - N[m - 1], up, 1e-12f);
        const vec3 A = cross(to, tn);
        const float c = dot(to, tn);
        const bool shiftOnly = length2(A) < 1e-12f || c < -0.999f;
        if (shiftOnly && N[j] == C[j])
            continue;
        vec3* ring = first + size_t(j) * size_t(g.sides);
        const int count = g.sides + (j == m && g.tip ? 1 : 0);  // the tip point follows ring m
        for (int k = 0; k < count; ++k)
        {
            vec3& x = k < g.sides ? ring[k] : first[size_t(g.rings) * size_t(g.sides)];
            if (shiftOnly)
            {
                x = x - C[j] + N[j];
                continue;
            }
            const vec3 e = x - C[j];
            x = N[j] + e * c + cross(A, e) + A * (dot(A, e) / (1 + c));
        }
    }
}

// The motion rule of the dab's kind: N[1..m] from C, with the weights w and
// target lengths L (Lengthen changes those).
void moveRings(const Dab& d, int m, uint32_t s, const vec3* C, const float* w, float* L, vec3* N)
{
    const vec3 P = d.P, v = d.v;
    switch (d.kind)
    {
    case 0:
        for (int j = 1; j <= m; ++j)
            N[j] = C[j] + d.a * w[j];
        break;
    case 1:
        for (int j = 1; j <= m; ++j)
        {
            N[j] = C[j];
            L[j] *= std::max(0.05f, 1 + 0.2f * d.sign * w[j]);
        }
        break;
    case 2:
        for (int j = 1; j <= m; ++j)
        {
            const vec3 D = P - C[j];
            const vec3 across = D - v * dot(D, v);
            N[j] = C[j] + across * (0.3f * d.sign * w[j] * float(j) / float(m));
        }
        break;
    case 3:
        if (d.sign > 0)
        {
            const vec3 first = C[1] - C[0];
            const vec3 dir = length2(first) <= 1e-24f ? vec3(0, 1, 0) : first / length(first);
            float along = 0;
            for (int j = 1; j <= m; ++j)
            {
                along += L[j];
                N[j] = C[j] + (C[0] + dir * along - C[j]) * (0.4f * w[j]);
            }
        }
        else
        {
            for (int j = 1; j <= m; ++j)
                N[j] = C[j] - vec3(0, 0.24f * L[j] * w[j], 0);
        }
        break;
    case 4:
        for (int j = 1; j <= m; ++j)
        {
            const float th = 0.4f * d.sign * w[j];
            N[j] = P + rotateAbout(C[j] - P, v, std::cos(th), std::sin(th));
        }
        break;
    case 5:
        for (int j = 1; j <= m; ++j)
        {
            const vec3 D = C[j] - P;
            vec3 across = D - v * dot(D, v);
            if (length2(across) < 1e-16f)
                across = cross(v, std::fabs(v.y) < 0.9f ? vec3(0, 1, 0) : vec3(1, 0, 0));
            N[j] = C[j] + across / length(across) * (0.15f * d.r * d.sign * w[j]);
        }
        break;
    default:
    {
        const uint32_t seed = d.seedBase + 131u * s;
        for (int j = 1; j <= m; ++j)
        {
            const uint32_t u = (seed + 7u * uint32_t(j)) * 0x9e3779b9u;
            const vec3 rho(fiberRandom(u + 0x8d510d8cu) - 0.5f, fiberRandom(u + 0x133cd7f7u) - 0.5f,
                           fiberRandom(u + 0x9928a262u) - 0.5f);
            N[j] = C[j] + rho * (0.25f * d.r * w[j]);
        }
        break;
    }
    }
}

// Keeps the rings the dab weighs off the collected surfaces; true when one
// moved. near holds per collider the face last found on it (rings of one
// strand, strands of one run lie close), to start each search from.
bool keepOff(const Dab& d, int m, uint32_t s, const float* w, const float* L, vec3* N, int* near)
{
    float sum = 0;
    for (int j = 1; j <= m; ++j)
        sum += L[j];
    const float q = fiberRandom(s * 0x9e3779b9u - 0x43509f1cu);
    const float d0 = sum / float(m) * d.tolerance * (1 + d.variations * (2 * q - 1));
    const float reach = 4 * d.r * d.r;
    bool moved = false;
    for (int j = 1; j <= m; ++j)
    {
        if (!(w[j] > 0))
            continue;
        for (size_t o = 0; o < d.colliders->size(); ++o)
        {
            const Mesh* other = (*d.colliders)[o];
            vec3 n;
            int face = -1;
            const vec3 qs = closestPointNear(*other, N[j], near[o], &n, &face);
            near[o] = face;
            if (face < 0 || length2(N[j] - qs) > reach)
                continue;
            const float h = dot(N[j] - qs, n);
            if (h < d0)
            {
                N[j] += n * (d0 - h);
                moved = true;
            }
        }
    }
    return moved;
}

// One strand; true when the dab took hold of it.
bool dabStrand(const Dab& d, const GroomSub& g, uint32_t s, vec3* first, vec3* colours, int* near)
{
    const int m = g.rings - 1;
    vec3 C[kMaxRings], N[kMaxRings];
    float w[kMaxRings], L[kMaxRings], L0[kMaxRings];
    const float r2 = d.r * d.r;
    bool any = false;
    for (int j = 0; j <= m; ++j)
    {
        C[j] = groom::ringCentre(first, g.sides, j);
        const float e2 = length2(C[j] - d.P);
        const float t = std::sqrt(e2) / d.r;
        w[j] = e2 < r2 && t < 1 ? (1 - t * t) * (1 - t * t) : 0.0f;
        any = any || w[j] > 0;
    }
    if (!any)
        return false;

    if (d.kind >= 7)
    {
        const size_t S = size_t(g.sides);
        for (int j = 0; j <= m; ++j)
        {
            const float a = w[j] * d.s, tau = 0.75f * float(j) / float(m);
            const float f = clamp01(d.kind == 7 ? (tau + 0.25f) * a : (1 - tau) * a);
            if (!(f > 0))
                continue;
            vec3* c = colours + size_t(j) * S;
            const size_t count = S + (j == m ? size_t(g.tip) : 0);
            for (size_t k = 0; k < count; ++k)
                c[k] = c[k] + (d.colour - c[k]) * f;
        }
        return true;
    }

    float run = 0;
    for (int j = 1; j <= m; ++j)
    {
        w[j] = std::max(w[j], d.forward * run);
        run = std::max(run, w[j]);
    }
    run = 0;
    for (int j = m; j >= 1; --j)
    {
        w[j] = std::max(w[j], d.inverse * run);
        run = std::max(run, w[j]);
    }
    const float strength = d.kind == 0 ? std::min(2 * d.s, 1.0f) : d.s;
    for (int j = 1; j <= m; ++j)
    {
        w[j] *= strength;
        L[j] = L0[j] = length(C[j] - C[j - 1]);
    }
    N[0] = C[0];
    moveRings(d, m, s, C, w, L, N);

    if (d.springness > 0 && d.rest)
    {
        const vec3* R = d.rest + size_t(s) * size_t(g.rings);
        for (int j = 1; j <= m; ++j)
            N[j] = N[j] + (R[j] - N[j]) * (std::min(2 * w[j], 1.0f) * d.springness * 0.5f);
    }
    if (d.stiffness > 0 && m >= 2)
        for (int j = 2; j <= m; ++j)
        {
            if (!(w[j] > 0))
                continue;
            const vec3 e = N[j - 1] - N[j - 2];
            const float e2 = length2(e);
            if (e2 < 1e-24f)
                continue;
            const vec3 T = N[j - 1] + e / std::sqrt(e2) * L[j];
            N[j] = N[j] + (T - N[j]) * (0.5f * d.stiffness);
        }
    if (d.p > 0)
        keepLengths(d, m, C, L, L0, N);
    if (!d.colliders->empty() && keepOff(d, m, s, w, L, N, near) && d.p > 0)
        keepLengths(d, m, C, L, L0, N);
    carryRings(g, m, C, N, first);
    return true;
}
}  // namespace

int Scene::groomDab(int kind, vec3 centre, vec3 motion, vec3 view, float radius, float strength, bool invert,
                    vec3 colour)
{
    SubTool* t = activeTool();
    if (!t || kind < 0 || kind >= kGroomKinds || !groomable() || !(radius > 0) || !std::isfinite(radius))
        return -1;
    // Input that is not finite would spread NaN through every strand it met.
    if (!isFinite(centre) || !isFinite(motion) || !isFinite(view) || !std::isfinite(strength) ||
        (kind >= 7 && !isFinite(colour)))
        return -1;
    Mesh& mesh = t->mesh();
    const GroomSub& g = t->groom;
    const size_t V = mesh.vertexCount(), Q = groom::strandPoints(g), S = g.strands;
    const bool paint = kind >= 7;

    if (paint && mesh.colors.size() != V)
        mesh.colors.assign(V, vec3(0.8f, 0.8f, 0.8f));

    const GroomSettings& gs = groom;
    Dab d;
    d.kind = kind;
    d.P = centre;
    d.a = motion;
    d.v = length2(view) <= 1e-12f ? vec3(0, 0, -1) : view / length(view);
    d.r = radius;
    d.s = clamp01(strength);
    d.sign = invert ? -1.0f : 1.0f;
    d.p = kind == 1 ? 1.0f : clamp01(gs.preserve);
    d.forward = clamp01(gs.forward);
    d.inverse = clamp01(gs.inverse);
    d.stiffness = clamp01(gs.stiffness);
    d.springness = clamp01(gs.springness);
    d.tolerance = clamp01(gs.tolerance);
    d.variations = clamp01(gs.variations);
    d.colour = colour;
    d.rest = g.rest.size() == size_t(g.rings) * S ? g.rest.data() : nullptr;

    std::vector<const Mesh*> colliders;
    if (!paint && d.tolerance > 0)
        for (const auto& o : tools)
        {
            if (!o || o.get() == t || !o->visible || !o->hasLevel() || o->mesh().faces.empty())
                continue;
            Mesh& om = o->mesh();
            if (!om.hasBVH())
                om.buildBVH();
            if (om.normals.size() != om.vertexCount())
                om.computeNormals();
            colliders.push_back(&om);
        }
    d.colliders = &colliders;

    d.seedBase = uint32_t(groomDabs) * 977u;
    ++groomDabs;

    // Only the strands whose kept box the brush reaches can take weight;
    // each strand moves by itself alone, so they go run after run.
    std::vector<uint32_t> reached;
    groomReached(centre, radius, reached, true);
    const long count = long(reached.size());
    std::vector<uint8_t> taken(reached.size(), 0);
    vec3* pos = mesh.positions.data();
    vec3* col = paint ? mesh.colors.data() : nullptr;
    long total = 0;
#pragma omp parallel if (reached.size() > kSerialDab)
    {
        long mine = 0;
        std::vector<int> near(colliders.size(), -1);
#pragma omp for schedule(dynamic, kChunk) nowait
        for (long k = 0; k < count; ++k)
        {
            const uint32_t s = reached[size_t(k)];
            const size_t base = size_t(s) * Q;
            if (dabStrand(d, g, s, pos + base, col ? col + base : nullptr, near.data()))
            {
                taken[size_t(k)] = 1;
                ++mine;
            }
        }
#pragma omp atomic
        total += mine;
    }
    const int n = int(std::min<long>(total, 0x7fffffff));

    if (paint)
    {
        groomPainted = true;
        if (n > 0)
        {
            ++t->changeCount;
            t->attrsChanged = 1;
            groomCount += size_t(total);
            modified = 1;
            groomReachMoved({});  // colours only
        }
        return n;
    }
    if (n == 0)
        return 0;

    // The strands taken hold of, in strand order.
    std::vector<uint32_t> moved;
    moved.reserve(size_t(total));
    for (size_t k = 0; k < reached.size(); ++k)
        if (taken[k])
            moved.push_back(reached[k]);
    parallelSort(moved.begin(), moved.end(), std::less<uint32_t>(), kParallelSortMin / 8);

    // The highlight: strands taken for the first time in this stroke.
    if (groomTool == t && mesh.colors.size() == V && groomSaved.size() == V && groomLit.size() == S)
    {
        bool lit = false;
        for (const uint32_t s : moved)
        {
            if (groomLit[s])
                continue;
            groomLit[s] = 1;
            for (size_t k = s * Q; k < (s + 1) * Q; ++k)
                mesh.colors[k] = mesh.colors[k] + (kAmber - mesh.colors[k]) * 0.6f;
            lit = true;
        }
        if (lit)
        {
            ++t->changeCount;
            t->attrsChanged = 1;
        }
    }
    std::vector<int32_t> points(moved.size() * Q);
#pragma omp parallel for schedule(static) if (moved.size() > kSerialStrands)
    for (long k = 0; k < long(moved.size()); ++k)
        for (size_t q = 0; q < Q; ++q)
            points[size_t(k) * Q + q] = int32_t(moved[size_t(k)] * Q + q);
    mesh.computeNormals(points);
    t->noteChanged(points, {});
    if (mesh.hasBVH())
        mesh.refitAround(points);
    groomReachMoved(moved);
    groomCount += size_t(total);
    modified = 1;
    return n;
}
