// Whole-subtool deformation: the frame every deformer runs in (refusals, the
// undo step, the start values, the masked hold and the finish), the
// geometric rows and the repeat on every other visible subtool.
//
// The geometric rows move each point through up to three axis passes. A
// point's passes read only the point itself and the start values, so the
// points are handed to several threads and each takes its passes in turn:
// the result is the one of passes run over the whole level one after another.
#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "scene/deform_passes.h"
#include "scene/deformers.h"
#include "scene/scene.h"
#include "scene/whole_ops.h"

namespace {

constexpr long kSerialMin = 16384;
constexpr float kPi = 3.14159265f;

enum class Geo
{
    Offset,
    Rotate,
    Size,
    Bend,
    SBend,
    Skew,
    SSkew,
    RFlatten,
    Flatten,
    SFlatten,
    Twist,
    Taper,
    Squeeze,
    Noise,
    Inflate,
    Balloon,
    Spherize,
    Gravity,
    Perspective,
    None,
};

Geo geoOf(const std::string& id)
{
    static const struct
    {
        const char* id;
        Geo geo;
    } kRows[] = {{"offset", Geo::Offset},   {"rotate", Geo::Rotate},     {"size", Geo::Size},
                 {"bend", Geo::Bend},       {"sbend", Geo::SBend},       {"skew", Geo::Skew},
                 {"sskew", Geo::SSkew},     {"rflatten", Geo::RFlatten}, {"flatten", Geo::Flatten},
                 {"sflatten", Geo::SFlatten}, {"twist", Geo::Twist},     {"taper", Geo::Taper},
                 {"squeeze", Geo::Squeeze}, {"noise", Geo::Noise},       {"inflate", Geo::Inflate},
                 {"balloon", Geo::Balloon}, {"spherize", Geo::Spherize}, {"gravity", Geo::Gravity},
                 {"perspective", Geo::Perspective}};
    for (const auto& r : kRows)
        if (id == r.id)
            return r.geo;
    return Geo::None;
}

// The values fixed at the start of a deformation.
struct Frame
{
    vec3 c;         // centre: the pivot when on, else the middle of the bounds
    vec3 h;         // half extent of the bounds
    float R = 1e-6f;  // largest half extent, at least 1e-6
    float t = 0;    // amount / 100
    float amount = 0;
};

// Place of p along axis k, -1 .. 1 over the bounds; 0 across a flat extent.
inline float along(vec3 p, const Frame& fr, int k)
{
    return fr.h[k] > 1e-9f ? (p[k] - fr.c[k]) / fr.h[k] : 0.0f;
}

// Turns p by phi about the line through c parallel to axis a (b, d the
// other two axes in cyclic order).
inline void turn(vec3& p, vec3 c, int b, int d, float phi)
{
    const float y = p[b] - c[b], z = p[d] - c[d];
    const float cs = std::cos(phi), sn = std::sin(phi);
    p[b] = c[b] + y * cs - z * sn;
    p[d] = c[d] + y * sn + z * cs;
}

inline void scaleAcross(vec3& p, vec3 c, int b, int d, float k)
{
    p[b] = c[b] + k * (p[b] - c[b]);
    p[d] = c[d] + k * (p[d] - c[d]);
}

// The change of point i (now at p, at `old` when the deformation began, with
// the start normal n) in one pass of `geo` on axis a.
inline void pass(Geo geo, vec3& p, int a, const Frame& fr, uint32_t i, vec3 old, vec3 n)
{
    const int b = (a + 1) % 3, d = (a + 2) % 3;
    const vec3 c = fr.c;
    const float t = fr.t, R = fr.R;
    switch (geo)
    {
    case Geo::Offset:
        p[a] += 2 * t * R;
        break;
    case Geo::Rotate:
        turn(p, c, b, d, fr.amount * kPi / 180);
        break;
    case Geo::Size:
        p[a] = c[a] + std::max(0.0f, 1 + t) * (p[a] - c[a]);
        break;
    case Geo::Bend:
    {
        const float v = along(p, fr, b);
        const float s = v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f;
        turn(p, c, b, d, s * std::min(8 * std::fabs(v), 1.0f) * t * kPi / 2);
        break;
    }
    case Geo::SBend:
        turn(p, c, b, d, t * kPi / 2 * along(p, fr, b));
        break;
    case Geo::Skew:
        p[d] += t * R * std::fabs(along(p, fr, b));
        break;
    case Geo::SSkew:
    {
        const float v = along(p, fr, b);
        p[d] += t * R * v * v;
        break;
    }
    case Geo::Twist:
        turn(p, c, b, d, t * kPi * along(p, fr, a));
        break;
    case Geo::Taper:
        scaleAcross(p, c, b, d, std::max(0.0f, 1 - t * (along(p, fr, a) + 1) / 2));
        break;
    case Geo::Squeeze:
    {
        const float u = along(p, fr, a);
        scaleAcross(p, c, b, d, std::max(0.0f, 1 + t * (1 - u * u)));
        break;
    }
    case Geo::Perspective:
    {
        float f = 1 + 0.6f * t * (along(p, fr, a) + 1);
        if (!(f > 0.2f))
            f = 0.2f;
        scaleAcross(p, c, b, d, 1 / f);
        break;
    }
    case Geo::Gravity:
    {
        const float v = along(p, fr, b), w = along(p, fr, d);
        p[a] -= 0.5f * t * R * (v * v + w * w);
        break;
    }
    case Geo::Flatten:
        if (t >= 0)
        {
            const float L = c[a] + (1 - t) * fr.h[a];
            if (p[a] > L)
                p[a] = L;
        }
        else
        {
            const float L = c[a] - (1 + t) * fr.h[a];
            if (p[a] < L)
                p[a] = L;
        }
        break;
    case Geo::RFlatten:
    {
        const float y = p[b] - c[b], z = p[d] - c[d];
        const float r2 = std::sqrt(y * y + z * z);
        if (!(r2 > 1e-9f))
            break;
        const float rho = t >= 0 ? (1 - t) * R : -t * R;
        if (t >= 0 ? r2 > rho : r2 < rho)
        {
            p[b] = c[b] + y * (rho / r2);
            p[d] = c[d] + z * (rho / r2);
        }
        break;
    }
    case Geo::Noise:
        p[a] += 0.1f * t * R * deformNoise(i, a);
        break;
    case Geo::Spherize:
    {
        const vec3 e = old - c;
        const float len = length(e);
        if (len > 1e-9f)
        {
            const vec3 target = c + e * (R / len);
            p[a] += t * (target[a] - p[a]);
        }
        break;
    }
    case Geo::SFlatten:
    {
        const float r3 = length(p - c);
        if (!(r3 > 1e-9f))
            break;
        const float rho = t >= 0 ? (1 - t) * R : -t * R;
        if (t >= 0 ? r3 > rho : r3 < rho)
            p = c + (p - c) * (rho / r3);
        break;
    }
    case Geo::Inflate:
        p += n * (0.2f * t * R);
        break;
    case Geo::Balloon:
    {
        const float len = length(p - c);
        const vec3 e = len > 1e-9f ? (p - c) / len : n;
        vec3 m = e * 0.6f + n * 0.4f;
        const float ml = length(m);
        m = ml > 1e-20f ? m / ml : vec3(0, 0, 1);
        p += m * (0.2f * t * R);
        break;
    }
    case Geo::None:
        break;
    }
}

// The axes a request's passes run on, in order; `once` rows take one pass.
int passAxes(const DeformOp& op, bool once, int axes[3])
{
    const bool any = op.axes[0] || op.axes[1] || op.axes[2];
    if (once)
    {
        axes[0] = op.axes[0] ? 0 : op.axes[1] ? 1 : op.axes[2] ? 2 : 1;
        return 1;
    }
    int n = 0;
    for (int a = 0; a < 3; ++a)
        if (op.axes[size_t(a)] || (a == 1 && !any))
            axes[n++] = a;
    return n;
}

void geometric(Mesh& m, Geo geo, const DeformOp& op, const Frame& fr, const std::vector<vec3>& old)
{
    const bool once = geo == Geo::SFlatten || geo == Geo::Inflate || geo == Geo::Balloon;
    int axes[3];
    const int count = passAxes(op, once, axes);
    const long V = long(m.positions.size());
    vec3* P = m.positions.data();
    const vec3* O = old.data();
    const bool hasNormals = m.normals.size() == size_t(V);
    const vec3* N = m.normals.data();
#pragma omp parallel for schedule(static) if (V > kSerialMin)
    for (long i = 0; i < V; ++i)
    {
        vec3 p = P[i];
        const vec3 n = hasNormals ? N[i] : vec3(0, 0, 1);
        for (int k = 0; k < count; ++k)
            pass(geo, p, axes[k], fr, uint32_t(i), O[i], n);
        P[i] = p;
    }
}

void unify(Mesh& m, const Frame& fr)
{
    const long V = long(m.positions.size());
    vec3* P = m.positions.data();
#pragma omp parallel for schedule(static) if (V > kSerialMin)
    for (long i = 0; i < V; ++i)
        P[i] = (P[i] - fr.c) / fr.R;
}

// Pulls every masked point back toward where it began by its mask value
// (at most 1).
void holdMasked(Mesh& m, const std::vector<vec3>& old)
{
    const long V = long(m.positions.size());
    if (m.mask.size() != size_t(V))
        return;
    vec3* P = m.positions.data();
    const float* M = m.mask.data();
    const vec3* O = old.data();
#pragma omp parallel for schedule(static) if (V > kSerialMin)
    for (long i = 0; i < V; ++i)
    {
        const float k = M[i] > 1 ? 1.0f : M[i];
        if (k > 0)
            P[i] = P[i] + (O[i] - P[i]) * k;
    }
}

}  // namespace

bool Scene::deform(const DeformOp& op, bool holdMaskedPoints)
{
    SubTool* t = activeTool();
    const std::vector<DeformRow>& rows = deformList();
    if (!t || !t->hasLevel() || op.kind < 0 || size_t(op.kind) >= rows.size() || !std::isfinite(op.amount))
        return false;
    Mesh& m = t->mesh();
    if (m.positions.empty())
        return false;
    const DeformRow& row = rows[size_t(op.kind)];
    const std::string id = row.id;
    try
    {
        pushSparse(sparseAll(row.label));
    }
    catch (const std::bad_alloc&)
    {
        status = wholeops::notEnoughMemory(row.label);
        return false;
    }
    const uint64_t mine = topSerial();
    try
    {
        const bool symmetry = deformpass::isSymmetry(id);
        const bool smoothing = deformpass::isSmoothing(id);
        const Geo geo = geoOf(id);
        // Only Inflate, Inflate Balloon and Relax read the start normals.
        if (geo == Geo::Inflate || geo == Geo::Balloon || id == "relax")
            m.computeNormals();
        Frame fr;
        vec3 lo, hi;
        m.bounds(lo, hi);
        fr.c = pivotSet ? pivot : (lo + hi) * 0.5f;
        fr.h = (hi - lo) * 0.5f;
        fr.R = std::max(std::max(fr.h.x, fr.h.y), std::max(fr.h.z, 1e-6f));
        fr.amount = op.amount;
        fr.t = op.amount / 100;
        if ((smoothing || symmetry) && !m.adjacencyCurrent())
            m.buildAdjacency();

        if (symmetry)
            deformpass::symmetryRows(m, id == "smartresym", op, fr.R);
        else
        {
            const std::vector<vec3> old = m.positions;
            if (smoothing)
                deformpass::smoothRows(m, id, op, fr.t);
            else if (id == "unify")
                unify(m, fr);
            else
                geometric(m, geo, op, fr, old);
            if (holdMaskedPoints)
                holdMasked(m, old);
        }
        m.computeNormals();
        m.buildBVH();
    }
    catch (const std::bad_alloc&)
    {
        takeBack(mine);
        status = wholeops::notEnoughMemory(row.label);
        return false;
    }
    t->pointsMoved = 1;
    ++t->changeCount;
    lastDeform = op;
    return true;
}

int Scene::deformOthers(const DeformOp& op, bool holdMaskedPoints)
{
    // A request no subtool would take is not remembered either: the repeat
    // commands name the row of the last deformation.
    if (op.kind < 0 || size_t(op.kind) >= deformList().size() || !std::isfinite(op.amount))
        return 0;
    const int32_t was = active;
    int count = 0;
    for (size_t i = 0; i < tools.size(); ++i)
    {
        if (int32_t(i) == was || !tools[i] || !tools[i]->visible)
            continue;
        active = int32_t(i);
        count += deform(op, holdMaskedPoints) ? 1 : 0;
    }
    active = was;
    lastDeform = op;
    return count;
}
