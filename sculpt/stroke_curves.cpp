// Stroke curves: made from drawn points or from the model's borders, bent,
// smoothed and snapped, and laid as one stroke that a later application
// replaces while it is still on top of the undo stack.
#include "sculpt/stroke_curves.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <omp.h>

#include "sculpt/stroke.h"

namespace {

// Face counts at or below which the side scan of curveFrame stays on one
// thread.
constexpr long kSerialFaces = 20000;

// The level the curve operations work on, or null.
Mesh* activeLevel(Scene& scene)
{
    SubTool* t = scene.activeTool();
    return t && t->hasLevel() ? &t->mesh() : nullptr;
}

// One pass of (previous + 2 point + next) / 4 over the inner points;
// `inPlace` reads the already replaced previous point.
void smoothPass(std::vector<vec3>& pts, bool inPlace)
{
    if (pts.size() <= 2)
        return;
    if (inPlace)
    {
        for (size_t k = 1; k + 1 < pts.size(); ++k)
            pts[k] = (pts[k - 1] + pts[k] * 2.0f + pts[k + 1]) * 0.25f;
        return;
    }
    const std::vector<vec3> old = pts;
    for (size_t k = 1; k + 1 < pts.size(); ++k)
        pts[k] = (old[k - 1] + old[k] * 2.0f + old[k + 1]) * 0.25f;
}

// The side of f (the index of its first corner) that joins a and b either
// way; -1 when f has none.
int sideOf(const Face& f, int a, int b)
{
    const int n = Mesh::cornerCount(f);
    for (int k = 0; k < n; ++k)
    {
        const int p = f[size_t(k)], q = f[size_t((k + 1) % n)];
        if ((p == a && q == b) || (p == b && q == a))
            return k;
    }
    return -1;
}

// A face on an edge and the side of it that the edge is.
struct EdgeFace
{
    int face, side;
};

// The faces holding the edge (a, b) as a side, in face order.
void facesOnEdge(const Mesh& m, int a, int b, std::vector<EdgeFace>& out)
{
    out.clear();
    const long F = long(m.faces.size());
    IdxSpan around = m.facesOf(a);
    for (const int* g = around.begin; g != around.end; ++g)
    {
        if (*g < 0 || *g >= F)
            continue;
        const int k = sideOf(m.faces[size_t(*g)], a, b);
        if (k >= 0)
            out.push_back({*g, k});
    }
    // Insertion sort: an edge has two faces, rarely a few more.
    for (size_t i = 1; i < out.size(); ++i)
        for (size_t j = i; j > 0 && out[j].face < out[j - 1].face; --j)
            std::swap(out[j], out[j - 1]);
}

// The sides of the level collected as curve edges, in face and side order,
// each edge once: creased sides of shown faces, and edges whose second face
// (in face order) has another polygroup than the first.
std::vector<std::pair<int, int>> frameEdges(const Mesh& m, bool groups, bool creases)
{
    const long F = long(m.faces.size());
    const int* gw = m.groups.data();
    const uint8_t* cb = creases ? m.creases.data() : nullptr;
    auto creased = [&](int f, int side) {
        return cb && ((cb[f] >> side) & 1) != 0 && (gw[f] & kHiddenBit) == 0;
    };
    const int threads = F > kSerialFaces ? omp_get_max_threads() : 1;
    std::vector<std::vector<std::pair<int, int>>> parts(size_t(std::max(threads, 1)));
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
        std::vector<std::pair<int, int>>& mine = parts[size_t(omp_get_thread_num())];
        std::vector<EdgeFace> on;
        // Static blocks in thread order keep face order when joined.
#pragma omp for schedule(static)
        for (long f = 0; f < F; ++f)
        {
            const Face& fc = m.faces[size_t(f)];
            const int n = Mesh::cornerCount(fc);
            for (int k = 0; k < n; ++k)
            {
                const int a = fc[size_t(k)], b = fc[size_t((k + 1) % n)];
                const bool creaseHere = creased(int(f), k);
                if (a == b || (!groups && !creaseHere))
                    continue;
                facesOnEdge(m, a, b, on);
                size_t pos = 0;
                while (pos < on.size() && on[pos].face != f)
                    ++pos;
                if (pos == on.size())
                    continue;
                const bool groupEvent = groups && pos == 1 && on.size() >= 2 &&
                                        (gw[on[0].face] & kGroupMask) != (gw[on[1].face] & kGroupMask);
                if (!creaseHere && !groupEvent)
                    continue;
                // Collected at the first face and side that collects it.
                bool earlier = false;
                for (size_t q = 0; q < pos && !earlier; ++q)
                    earlier = creased(on[q].face, on[q].side);
                if (!earlier && pos > 1 && groups)
                    earlier = (gw[on[0].face] & kGroupMask) != (gw[on[1].face] & kGroupMask);
                if (!earlier)
                    mine.emplace_back(a, b);
            }
        }
    }
    std::vector<std::pair<int, int>> edges;
    for (auto& p : parts)
        edges.insert(edges.end(), p.begin(), p.end());
    return edges;
}

// Chains the edges into polylines of point indices: first from every point
// whose degree is not 2, then from every point, so closed loops come last.
std::vector<std::vector<int>> chainEdges(const std::vector<std::pair<int, int>>& edges)
{
    std::vector<std::vector<int>> chains;
    if (edges.empty())
        return chains;
    // Local numbering of the points the edges touch, in point order.
    std::vector<int> pts;
    pts.reserve(edges.size() * 2);
    for (const auto& e : edges)
    {
        pts.push_back(e.first);
        pts.push_back(e.second);
    }
    std::sort(pts.begin(), pts.end());
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    auto local = [&](int v) { return int(std::lower_bound(pts.begin(), pts.end(), v) - pts.begin()); };
    const size_t P = pts.size(), E = edges.size();
    std::vector<int> ea(E), eb(E), start(P + 1, 0), items(2 * E);
    for (size_t e = 0; e < E; ++e)
    {
        ea[e] = local(edges[e].first);
        eb[e] = local(edges[e].second);
        ++start[size_t(ea[e]) + 1];
        ++start[size_t(eb[e]) + 1];
    }
    for (size_t v = 0; v < P; ++v)
        start[v + 1] += start[v];
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (size_t e = 0; e < E; ++e)
    {
        items[size_t(fill[size_t(ea[e])]++)] = int(e);
        items[size_t(fill[size_t(eb[e])]++)] = int(e);
    }
    std::vector<uint8_t> used(E, 0);
    std::vector<int> next(start.begin(), start.end() - 1);  // first edge of each point not yet seen used
    auto degree = [&](int v) { return start[size_t(v) + 1] - start[size_t(v)]; };
    auto freeEdge = [&](int v) {
        int& k = next[size_t(v)];
        while (k < start[size_t(v) + 1] && used[size_t(items[size_t(k)])])
            ++k;
        return k < start[size_t(v) + 1] ? items[size_t(k)] : -1;
    };
    auto chainFrom = [&](int v) {
        for (int e = freeEdge(v); e >= 0; e = freeEdge(v))
        {
            std::vector<int> chain{pts[size_t(v)]};
            int cur = v;
            while (e >= 0)
            {
                used[size_t(e)] = 1;
                cur = ea[size_t(e)] == cur ? eb[size_t(e)] : ea[size_t(e)];
                chain.push_back(pts[size_t(cur)]);
                e = degree(cur) == 2 ? freeEdge(cur) : -1;
            }
            if (chain.size() >= 2)
                chains.push_back(std::move(chain));
        }
    };
    for (size_t v = 0; v < P; ++v)
        if (degree(int(v)) != 2)
            chainFrom(int(v));
    for (size_t v = 0; v < P; ++v)
        chainFrom(int(v));
    return chains;
}

}  // namespace

void curveSnap(Scene& scene, std::vector<vec3>& points, const std::vector<uint8_t>* flags)
{
    Mesh* m = activeLevel(scene);
    if (!m || !scene.curveSnapOn || m->faces.empty())
        return;
    if (!m->hasBVH())
        m->buildBVH();
    vec3 lo, hi;
    m->bounds(lo, hi);
    const float range = 0.5f * length(hi - lo) * std::min(std::max(scene.curveRange, 0.0f), 1.0f);
    for (size_t k = 0; k < points.size(); ++k)
    {
        if (flags && (k >= flags->size() || !(*flags)[k]))
            continue;
        const vec3 q = m->closestPoint(points[k]);
        if (length(q - points[k]) <= range)
            points[k] = q;
    }
}

int Scene::curveAdd(const std::vector<vec3>& drawnIn, const BrushSettings& settings, bool apply)
{
    // Points that are not finite cannot be walked; they are left out.
    std::vector<vec3> drawn;
    drawn.reserve(drawnIn.size());
    for (vec3 p : drawnIn)
        if (isFinite(p))
            drawn.push_back(p);
    if (!activeTool() || drawn.size() < 2)
        return 0;
    // 2.
    const float step = std::max(std::min(std::max(curveStep, 0.05f), 4.0f) * settings.radius, 1e-5f);
    if (!std::isfinite(step))
        return 0;
    // 3. Equal distances along the drawn line.
    std::vector<vec3> pts{drawn[0]};
    float walked = 0;  // since the last placed point
    for (size_t s = 1; s < drawn.size(); ++s)
    {
        const vec3 a = drawn[s - 1], d = drawn[s] - a;
        const float L = length(d);
        // A length that overflows could never be walked.
        if (!(L >= 1e-9f) || !std::isfinite(L))
            continue;
        const vec3 dir = d / L;
        float at = 0;  // along this segment
        while (walked + (L - at) >= step)
        {
            at += step - walked;
            pts.push_back(a + dir * at);
            walked = 0;
        }
        walked += L - at;
    }
    // 4. The end.
    const vec3 last = drawn.back();
    if (length(pts.back() - last) > 0.3f * step)
        pts.push_back(last);
    else if (pts.size() == 1)
        return 0;
    else
        pts.back() = last;
    // 5.
    if (curveSmoothness >= 0 && pts.size() > 2)
    {
        const int passes = int(std::min(curveSmoothness, 1.0f) * 10 + 0.5f);
        for (int k = 0; k < passes; ++k)
            smoothPass(pts, true);
    }
    // 6-7.
    curveSnap(*this, pts);
    StrokeCurve c;
    c.points = std::move(pts);
    curves.push_back(std::move(c));
    // 8-9.
    if (apply)
        curveApply(int(curves.size()) - 1, settings);
    return int(curves.size());
}

bool Scene::curveApply(int i, const BrushSettings& settings)
{
    if (i < 0 || size_t(i) >= curves.size() || curves[size_t(i)].points.size() < 2)
        return false;
    // 2. The previous application is replaced while its step is on top.
    {
        const StrokeCurve& c = curves[size_t(i)];
        if (c.applied && c.undoCount != 0 && uint64_t(c.undoCount) == topSerial())
            undo();
    }
    // 3. The record: Freehand, no lazy mouse, track or Directional; the
    // Curve Falloff profile acts as pen pressure.
    StrokeRec rec;
    rec.settings = settings;
    rec.settings.strokeKind = kStrokeFreehand;
    rec.settings.lazyMouse = 0;
    rec.settings.trackMode = 0;
    rec.settings.directional = 0;
    rec.settings.penIntensity = curveIntensity;
    rec.settings.penSize = curveSize;
    rec.points = curves[size_t(i)].points;
    rec.up = vec3(0, 1, 0);
    const size_t m = rec.points.size();
    rec.pressures.assign(m, 1.0f);
    if (curveIntensity || curveSize)
        for (size_t j = 0; j < m; ++j)
        {
            const float u = std::min(float(j) / float(m - 1), 1.0f) * 5;
            const int k = std::min(int(u), 4);
            rec.pressures[j] = curveFalloff[size_t(k)] + (u - float(k)) * (curveFalloff[size_t(k) + 1] - curveFalloff[size_t(k)]);
        }
    // 4-6. Whether the lay pushed a step shows in the top serial.
    const uint64_t before = topSerial();
    const bool laid = Stroke::lay(*this, rec);
    StrokeCurve& c = curves[size_t(i)];
    c.applied = topSerial() != before;
    c.undoCount = c.applied ? int64_t(topSerial()) : 0;
    return c.applied && laid;
}

void Scene::curveMove(int i, int j, vec3 d, float r)
{
    if (i < 0 || size_t(i) >= curves.size() || !isFinite(d))
        return;
    std::vector<vec3>& pts = curves[size_t(i)].points;
    const int n = int(pts.size());
    if (j < 0 || j >= n)
        return;
    const vec3 p0 = pts[size_t(j)];
    // 3. With both locks the grabbed end is let go.
    bool lockStart = curveLockStart, lockEnd = curveLockEnd;
    if (lockStart && lockEnd && n > 1)
    {
        if (j == 0)
            lockStart = false;
        else if (j == n - 1)
            lockEnd = false;
    }
    const float R = std::max(1e-6f, curveEditRadius * r);
    const float power = std::exp(1.5f * std::min(std::max(curveEditFocal, -1.0f), 1.0f));
    std::vector<uint8_t> flags(size_t(n), 0);
    for (int k = 0; k < n; ++k)
    {
        const float t = n > 1 ? float(k) / float(n - 1) : 0.0f;
        float L = 1, w = 1;
        if (lockStart && lockEnd)
            L = std::sin(kPi * t);
        else if (curveBend)
            L = lockStart ? std::min(4 * t, 1.0f) : lockEnd ? std::min(4 * (1 - t), 1.0f) : 1.0f;
        else
            L = lockStart ? t : lockEnd ? 1 - t : 1.0f;
        if (curveBend)
        {
            const float delta = length(pts[size_t(k)] - p0) / R;
            w = delta >= 1 ? 0.0f : std::pow(1 - delta * delta, power);
        }
        const float f = L * w;
        if (f > 0)
        {
            pts[size_t(k)] += d * f;
            flags[size_t(k)] = 1;
        }
    }
    curveSnap(*this, pts, &flags);
}

void Scene::curveSmooth(int i)
{
    if (i >= 0 && size_t(i) >= curves.size())
        return;
    const size_t from = i < 0 ? 0 : size_t(i), to = i < 0 ? curves.size() : size_t(i) + 1;
    for (size_t c = from; c < to; ++c)
    {
        smoothPass(curves[c].points, false);
        curveSnap(*this, curves[c].points);
    }
}

void Scene::curvesDelete() { curves.clear(); }

void Scene::curvesSnapshot()
{
    for (StrokeCurve& c : curves)
    {
        c.applied = 0;
        c.undoCount = 0;
    }
}

int Scene::curveFrame(bool border, bool groups, bool creases)
{
    Mesh* m = activeLevel(*this);
    if (!m || m->faces.empty())
        return 0;
    int added = 0;
    auto addCurve = [&](const std::vector<int>& idx, bool close) {
        StrokeCurve c;
        c.points.reserve(idx.size() + (close ? 1 : 0));
        for (int v : idx)
            c.points.push_back(m->positions[size_t(v)]);
        if (close)
            c.points.push_back(c.points.front());
        curves.push_back(std::move(c));
        ++added;
    };
    if (border)
        for (const std::vector<int>& loop : m->boundaryLoops())
            if (loop.size() >= 3)
                addCurve(loop, true);
    const bool groupsOk = m->groups.size() == m->faces.size();
    const bool creasesOk = creases && groupsOk && m->creases.size() == m->faces.size();
    if (groupsOk && (groups || creasesOk))
    {
        if (!m->adjacencyCurrent())
            m->buildAdjacency();
        for (const std::vector<int>& chain : chainEdges(frameEdges(*m, groups, creasesOk)))
            addCurve(chain, false);
    }
    return added;
}
