// Operations over several subtools at once: Remesh All skins the visible
// subtools as one new even mesh, Project All brings the active subtool's
// surface onto the other visible ones.
#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "core/face_closest.h"
#include "core/sysmem.h"
#include "ops/ops.h"
#include "scene/rebuild.h"
#include "scene/scene.h"
#include "scene/whole_ops.h"

namespace {

constexpr double kMemoryShare = 0.85;
constexpr long kSerialMin = 32768;

// Squared distance from p to the box (0 inside it).
float boxDistance2(vec3 p, vec3 lo, vec3 hi)
{
    float d2 = 0;
    for (int a = 0; a < 3; ++a)
    {
        const float d = std::max(std::max(lo[a] - p[a], p[a] - hi[a]), 0.0f);
        d2 += d * d;
    }
    return d2;
}

// Squared distance from c to the nearest of the listed faces of m.
float nearestOf(const Mesh& m, vec3 c, const std::vector<int>& faces)
{
    const vec3* p = m.positions.data();
    float best = 1e30f;
    vec3 at;
    for (int f : faces)
        closerOnFace(p, m.faces[size_t(f)], c, best, at);
    return best;
}

// Every polygon's word becomes 1 + the index of the source whose surface lies
// nearest its centre; on equal distance the earlier source wins. The result
// lies about on the sources, so each source's faces within `near` of the
// centre are asked first; only a centre with none that close asks every
// source's whole surface.
void groupBySource(Mesh& out, const std::vector<Mesh*>& sources, float near)
{
    const size_t S = sources.size();
    std::vector<vec3> lo(S), hi(S);
    for (size_t k = 0; k < S; ++k)
    {
        if (!sources[k]->hasBVH())
            sources[k]->buildBVH();
        sources[k]->bounds(lo[k], hi[k]);
    }
    const float near2 = near * near;
    const long F = long(out.faces.size());
#pragma omp parallel
    {
        std::vector<int> close;
#pragma omp for schedule(dynamic, 512)
        for (long f = 0; f < F; ++f)
        {
            const vec3 c = out.faceCenter(int(f));
            float best = 1e30f;
            int word = 1;
            for (size_t k = 0; k < S; ++k)
            {
                if (boxDistance2(c, lo[k], hi[k]) > near2)
                    continue;
                sources[k]->facesNear(c, near, close);
                const float d2 = close.empty() ? 1e30f : nearestOf(*sources[k], c, close);
                if (d2 < best)
                {
                    best = d2;
                    word = int(k) + 1;
                }
            }
            // Any source nearer than `near` was asked in full above.
            if (!(best <= near2))
            {
                best = 1e30f;
                for (size_t k = 0; k < S; ++k)
                {
                    // The surface lies no nearer than its box.
                    if (!(boxDistance2(c, lo[k], hi[k]) < best))
                        continue;
                    const float d2 = length2(sources[k]->closestPoint(c) - c);
                    if (d2 < best)
                    {
                        best = d2;
                        word = int(k) + 1;
                    }
                }
            }
            out.groups[size_t(f)] = word;
        }
    }
}

}  // namespace

int Scene::remeshAll(int resolution, float polish, bool groupsBySource)
{
    const int res = std::clamp(resolution, 8, 512);
    Mesh out;
    std::vector<Mesh*> sources;
    // Running out of memory is the one failure worded here; the callers word
    // the rest.
    try
    {
        Mesh joined;
        for (const auto& t : tools)
        {
            if (!t || !t->visible || !t->hasLevel() || t->mesh().faces.empty())
                continue;
            Mesh& level = t->mesh();
            const size_t first = joined.faces.size();
            appendMesh(joined, level);
            std::fill(joined.groups.begin() + std::ptrdiff_t(first), joined.groups.end(), int(sources.size()) + 1);
            sources.push_back(&level);
        }
        if (sources.empty())
            return 0;
        const uint64_t need = ops::voxelBytes(joined, res);
        const uint64_t free = freeMemoryBytes();
        if (free != 0 && double(need) > kMemoryShare * double(free))
        {
            status = wholeops::memoryShort("Remesh All", ops::voxelGrid(joined, res).res, need, free);
            return 0;
        }
        // The remesher asks the joined mesh's hierarchy only.
        joined.buildBVH();
        const float cell = ops::voxelGrid(joined, res).cell;
        out = ops::voxelRemesh(joined, res, true);
        joined = Mesh();
        if (out.faces.empty())
            return 0;
        out.ensureAttributes();
        // Polishing keeps the topology; it brings normals and hierarchy along.
        const int passes = passCount(polish);
        if (passes > 0)
            ops::relax(out, passes, 0.5f, false);
        if (groupsBySource && sources.size() >= 2)
            groupBySource(out, sources, cell);
        else
            std::fill(out.groups.begin(), out.groups.end(), 1);
    }
    catch (const std::bad_alloc&)
    {
        status = wholeops::notEnoughMemory("Remesh All");
        return 0;
    }
    out.name = "Remesh";
    const int n = int(out.faces.size());
    const int32_t was = active;
    const bool hadActive = activeTool() != nullptr;
    addAtEnd(std::move(out));
    if (hadActive)
        active = was;
    return n;
}

int Scene::projectAll(float distance, float mean, float blur, float shell, bool farthest, bool outer, bool inner)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || !std::isfinite(distance) || !std::isfinite(mean) || !std::isfinite(blur) ||
        !std::isfinite(shell))
        return 0;
    Mesh& m = t->mesh();
    const long V = long(m.positions.size());
    if (V == 0)
        return 0;
    // Everything the projection needs is made before the undo step: running
    // out of memory, the one failure worded here, then changes nothing.
    std::vector<const Mesh*> targets;
    std::vector<float> travel, next;
    std::vector<uint8_t> hit;
    const int blurs = passCount(blur);
    try
    {
        for (size_t i = 0; i < tools.size(); ++i)
        {
            SubTool* o = tools[i].get();
            if (int32_t(i) == active || !o || !o->visible || !o->hasLevel() || o->mesh().faces.empty())
                continue;
            if (!o->mesh().hasBVH())
                o->mesh().buildBVH();
            targets.push_back(&o->mesh());
        }
        if (targets.empty())
            return 0;
        if (!m.adjacencyCurrent())
            m.topologyChanged();
        else
            m.computeNormals();
        sysmem::resizeLarge(travel, size_t(V));
        hit.assign(size_t(V), 0);
        if (blurs > 0)
            next.resize(size_t(V));
    }
    catch (const std::bad_alloc&)
    {
        status = wholeops::notEnoughMemory("Project All");
        return 0;
    }
    vec3 lo, hi;
    m.bounds(lo, hi);
    const float half = 0.5f * length(hi - lo);
    const float reach = std::clamp(distance, 0.001f, 1.0f) * half;
    const float offset = shell * half;
    const float start = offset + reach / 1000;
    const float limit = offset + reach;
    // Inner alone looks inward; outer alone outward; otherwise both, outward
    // first.
    float dirs[2] = {1, -1};
    int passes = 2;
    if (inner && !outer)
    {
        dirs[0] = -1;
        passes = 1;
    }
    else if (outer && !inner)
        passes = 1;

    // Every point's ray first: nothing is recorded unless one finds a surface.
    const vec3* P = m.positions.data();
    const vec3* N = m.normals.data();
#pragma omp parallel for schedule(dynamic, 512)
    for (long i = 0; i < V; ++i)
    {
        bool got = false;
        float best = 0;
        for (int k = 0; k < passes; ++k)
        {
            const float s = dirs[k];
            const vec3 d = N[i] * s;
            const Ray ray{P[i] - d * start, d};
            for (const Mesh* target : targets)
            {
                const MeshHit h = target->raycast(ray);
                if (!h.hit || !(h.t <= limit))
                    continue;
                const float tr = (h.t - offset) * s;
                if (!got || (farthest ? std::fabs(tr) > std::fabs(best) : std::fabs(tr) < std::fabs(best)))
                {
                    best = tr;
                    got = true;
                }
            }
        }
        travel[size_t(i)] = got ? best : 0.0f;
        hit[size_t(i)] = got;
    }
    // In point order, so every thread count gives the same limit.
    long hits = 0;
    double sum = 0;
    for (long i = 0; i < V; ++i)
        if (hit[size_t(i)])
        {
            ++hits;
            sum += std::fabs(double(travel[size_t(i)]));
        }
    if (hits == 0)
        return 0;
    try
    {
        pushSparse(sparseAll("Project All"));
    }
    catch (const std::bad_alloc&)
    {
        status = wholeops::notEnoughMemory("Project All");
        return 0;
    }

    if (mean > 0)
    {
        const float cap = float(((1 - std::min(mean, 1.0f)) * 10 + 1) * (sum / double(hits)));
        for (float& v : travel)
            v = std::clamp(v, -cap, cap);
    }
    if (blurs > 0)
    {
        for (int pass = 0; pass < blurs; ++pass)
        {
            const float* cur = travel.data();
#pragma omp parallel for schedule(static) if (V > kSerialMin)
            for (long i = 0; i < V; ++i)
            {
                const IdxSpan nb = m.neighbours(int(i));
                float s = cur[i];
                for (const int* q = nb.begin; q != nb.end; ++q)
                    s += cur[*q];
                next[size_t(i)] = s / float(nb.size() + 1);
            }
            travel.swap(next);
        }
    }
    const float* mask = m.mask.size() == size_t(V) ? m.mask.data() : nullptr;
    vec3* out = m.positions.data();
#pragma omp parallel for schedule(static) if (V > kSerialMin)
    for (long i = 0; i < V; ++i)
        out[i] += N[i] * ((1 - (mask ? mask[i] : 0.0f)) * travel[size_t(i)]);
    m.computeNormals();
    m.refitBVH();
    t->pointsMoved = 1;
    ++t->changeCount;
    return int(hits);
}
