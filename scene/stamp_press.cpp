// Pressing a procedural stamp shape into the active subtool's current level:
// laid on the tangent plane at the nearest surface point, turned, scaled,
// its height filtered across each point's own edge length, and quads turned
// so their split follows the shape.
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "ops/live_refine.h"
#include "ops/stamp_shape.h"
#include "scene/scene.h"

namespace {

constexpr long kParallelMin = 4096;

// Sorts v ascending with repeats dropped, for entries in [0, n): each
// entry is marked once, then the marks are read back in order when they lie
// densely, else the kept entries are sorted.
void sortUniqueIn(std::vector<int>& v, size_t n)
{
    thread_local std::vector<uint8_t> marks;
    if (marks.size() < n)
        marks.resize(n, 0);
    uint8_t* mk = marks.data();
    int lo = INT_MAX, hi = -1;
    size_t kept = 0;
    for (int x : v)
        if (!mk[x])
        {
            mk[x] = 1;
            v[kept++] = x;
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
    v.resize(kept);
    if (kept == 0)
        return;
    if (size_t(hi - lo) >= 16 * kept)
    {
        for (int x : v)
            mk[x] = 0;
        std::sort(v.begin(), v.end());
        return;
    }
    size_t k = 0;
    for (int x = lo; x <= hi; ++x)
        if (mk[x])
        {
            mk[x] = 0;
            v[k++] = x;
        }
}

// The stamp laid on the surface: centre, tangent frame and turn.
struct StampFrame
{
    vec3 c, n, u, v;
    float size = 1, cs = 1, sn = 0;

    StampFrame(vec3 centre, vec3 normal, float sz, float turn) : c(centre), n(normal), size(sz)
    {
        const vec3 a = std::fabs(n.y) < 0.9f ? vec3(0, 1, 0) : vec3(0, 0, -1);
        u = cross(a, n);
        const float l = length(u);
        u = l > 1e-20f ? u / l : vec3(0, 0, 1);
        v = cross(n, u);
        cs = std::cos(turn);
        sn = std::sin(turn);
    }
    // Tangent-plane coordinates of p, in units of the size.
    void plane(vec3 p, float& al, float& be) const
    {
        const vec3 d = p - c;
        al = dot(u, d) / size;
        be = dot(v, d) / size;
    }
    float dAt(const StampShape& s, float al, float be) const
    {
        return s.d(cs * al + sn * be, -sn * al + cs * be);
    }
    // The unfiltered height at p.
    float heightAt(const StampShape& s, vec3 p) const
    {
        float al, be;
        plane(p, al, be);
        return s.h(dAt(s, al, be));
    }
};

// The points of the listed faces, each once.
std::vector<int> cornersOf(const Mesh& m, const std::vector<int32_t>& faces)
{
    std::vector<int> pts;
    pts.reserve(faces.size() * 4);
    for (int32_t f : faces)
    {
        if (size_t(f) >= m.faces.size())
            continue;
        const Face& q = m.faces[size_t(f)];
        for (int k = 0; k < Mesh::cornerCount(q); ++k)
            pts.push_back(q[size_t(k)]);
    }
    sortUniqueIn(pts, m.positions.size());
    return pts;
}

// Records an old face's corners and word in the log before its first change.
void logReplaced(ops::LiveLog& log, const Mesh& m, int f)
{
    if (f < 0 || f >= log.oldFaceCount)
        return;
    if (log.recorded.size() < size_t(log.oldFaceCount))
        log.recorded.resize(size_t(log.oldFaceCount), 0);
    if (log.recorded[size_t(f)])
        return;
    log.recorded[size_t(f)] = 1;
    log.replaced.push_back(f);
    log.replacedCorners.push_back(m.faces[size_t(f)]);
    log.replacedGroups.push_back(size_t(f) < m.groups.size() ? m.groups[size_t(f)] : 0);
}

// Bit k of the new crease byte marks the side from new corner k, which was
// corner k + 1.
uint8_t turnedCreases(uint8_t b)
{
    return uint8_t((b & 0xF0) | (((b >> 1) | (b << 3)) & 0x0F));
}

}  // namespace

int Scene::stamp(const std::string& shape, vec3 position, float size, float depth, float turn, float edge)
{
    groomUnlight();  // the groom highlight never reaches a step
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || !(size > 0))
        return -1;
    if (!isFinite(position) || !std::isfinite(size) || !std::isfinite(depth) || !std::isfinite(turn) ||
        std::isnan(edge))
        return -1;
    Mesh& m = t->mesh();
    if (m.faces.empty() || m.positions.empty())
        return 0;
    if (!m.adjacencyCurrent() || m.normals.size() != m.positions.size())
        m.topologyChanged();
    if (!m.hasBVH())
        m.buildBVH();
    vec3 n;
    int face = -1;
    const vec3 c = m.closestPoint(position, &n, &face);
    if (face < 0)
        return 0;
    const StampShape S(shape);
    const StampFrame fr(c, n, size, turn);

    // LiveMorv: refine under the stamp first, in a dynamic-topology step that
    // is pushed even when nothing then moves, so the refinement undoes.
    const bool live = edge > 0 && t->levels.size() == 1;
    UndoPtr step;
    ops::LiveLog log;
    if (live)
    {
        step = liveStep("Stamp");
        log.oldFaceCount = int32_t(m.faceCount());
        ops::liveRefine(m, c, 1.3f * size, edge, &log, 60000, false);
        if (!t->refreshAll)
            t->noteChanged(cornersOf(m, log.touched), log.touched);
        ++t->changeCount;
        log.touched.clear();
    }
    auto finishLive = [&]() {
        pushLive(std::move(step), log);
        m.compactTopology();
    };

    // Candidates in ascending order, so the step lists its points that way.
    std::vector<int> cand;
    m.verticesInSphere(c, 1.6f * size, cand);
    if (cand.empty())
    {
        if (live)
            finishLive();
        return 0;
    }
    sortUniqueIn(cand, m.positions.size());  // each listed once: only sorted

    const long K = long(cand.size());
    const bool masked = m.mask.size() == m.positions.size();
    std::vector<float> w(size_t(K), 0.0f);
#pragma omp parallel for schedule(static) if (K > kParallelMin)
    for (long j = 0; j < K; ++j)
    {
        const int i = cand[size_t(j)];
        const vec3 p = m.positions[size_t(i)];
        if (dot(m.normals[size_t(i)], n) < 0.2f)
            continue;
        const IdxSpan nb = m.neighbours(i);
        float e = 0;
        for (size_t k = 0; k < nb.size(); ++k)
            e += length(m.positions[size_t(nb[k])] - p);
        e = nb.empty() ? 0.0f : e / float(nb.size()) / size;
        float al, be;
        fr.plane(p, al, be);
        const float d0 = fr.dAt(S, al, be);
        const float ga = (fr.dAt(S, al + 0.001f, be) - fr.dAt(S, al - 0.001f, be)) / 0.002f;
        const float gb = (fr.dAt(S, al, be + 0.001f) - fr.dAt(S, al, be - 0.001f)) / 0.002f;
        const float f = std::sqrt(ga * ga + gb * gb) * e * 0.8f;
        const float H = (S.h(d0 - f) + S.h(d0 - 2 * f / 3) + S.h(d0 - f / 3) + 2 * S.h(d0) + S.h(d0 + f / 3) +
                         S.h(d0 + 2 * f / 3) + S.h(d0 + f)) /
                        8;
        w[size_t(j)] = (1 - (masked ? m.mask[size_t(i)] : 0.0f)) * H;
    }

    if (!live)
    {
        step = std::make_unique<UndoStep>();
        step->tool = active;
        step->level = t->level;
        step->label = "Stamp";
    }
    const bool coloured = m.colors.size() == m.positions.size();
    std::vector<int> moved;
    for (long j = 0; j < K; ++j)
    {
        const float wj = w[size_t(j)];
        if (wj == 0)
            continue;
        const int i = cand[size_t(j)];
        step->points.push_back(i);
        step->positions.push_back(m.positions[size_t(i)]);
        if (coloured)
            step->colors.push_back(m.colors[size_t(i)]);
        if (masked)
            step->mask.push_back(m.mask[size_t(i)]);
        m.positions[size_t(i)] -= n * (wj * depth);
        moved.push_back(i);
    }
    if (moved.empty())
    {
        if (live)
            finishLive();
        return 0;
    }

    // Quads follow the shape on a subtool of one level: turning corners on
    // a level with others would break the numbering carried between them.
    std::vector<int> turned;
    if (t->levels.size() == 1)
    {
        std::vector<int> around;
        for (int i : moved)
        {
            const IdxSpan fs = m.facesOf(i);
            around.insert(around.end(), fs.begin, fs.end);
        }
        sortUniqueIn(around, m.faces.size());
        const bool creased = m.creases.size() == m.faces.size();
        const bool mapped = m.uvs.size() == m.faces.size();
        // Decide in parallel (six shape evaluations per quad), turn in order.
        const long A = long(around.size());
        std::vector<uint8_t> turn(size_t(A), 0);
#pragma omp parallel for schedule(static) if (A > kParallelMin)
        for (long j = 0; j < A; ++j)
        {
            const Face& q = m.faces[size_t(around[size_t(j)])];
            if (q[3] < 0)
                continue;
            const vec3 p0 = m.positions[size_t(q[0])], p1 = m.positions[size_t(q[1])];
            const vec3 p2 = m.positions[size_t(q[2])], p3 = m.positions[size_t(q[3])];
            const float h0 = fr.heightAt(S, p0), h1 = fr.heightAt(S, p1);
            const float h2 = fr.heightAt(S, p2), h3 = fr.heightAt(S, p3);
            const float e02 = std::fabs(fr.heightAt(S, (p0 + p2) * 0.5f) - (h0 + h2) / 2);
            const float e13 = std::fabs(fr.heightAt(S, (p1 + p3) * 0.5f) - (h1 + h3) / 2);
            turn[size_t(j)] = e02 - 0.02f > e13;
        }
        for (long j = 0; j < A; ++j)
        {
            if (!turn[size_t(j)])
                continue;
            const int f = around[size_t(j)];
            Face& q = m.faces[size_t(f)];
            if (live)
                logReplaced(log, m, f);
            q = {q[1], q[2], q[3], q[0]};
            if (creased)
                m.creases[size_t(f)] = turnedCreases(m.creases[size_t(f)]);
            if (mapped)
            {
                FaceUV& uv = m.uvs[size_t(f)];
                uv = {uv[1], uv[2], uv[3], uv[0]};
            }
            turned.push_back(f);
        }
        m.cornersTurned(turned);
    }

    // The moved points and the turned corners, and the ring around them,
    // whose normals shade from the moved points.
    std::vector<int> changed = moved;
    for (int f : turned)
        for (int k = 0; k < 4; ++k)
            changed.push_back(m.faces[size_t(f)][size_t(k)]);
    const size_t own = changed.size();
    for (size_t k = 0; k < own; ++k)
    {
        const IdxSpan nb = m.neighbours(changed[k]);
        changed.insert(changed.end(), nb.begin, nb.end);
    }
    sortUniqueIn(changed, m.positions.size());
    m.computeNormals(changed);
    m.refitAround(moved);
    ++t->changeCount;
    if (!t->refreshAll)
        t->noteChanged(changed, turned);
    if (live)
        finishLive();
    else
        pushSparse(std::move(step));
    return int(moved.size());
}
