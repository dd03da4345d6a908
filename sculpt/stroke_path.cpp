// The stroke's path: input by view ray (update) or by point (moveTo), lazy
// mouse, speed pressure, and dabs along the surface at the brush's spacing.
#include <algorithm>
#include <cmath>
#include <limits>

#include "sculpt/stroke.h"

namespace {

constexpr int kMaxSpacedDabs = 200;
constexpr int kMaxNudgeSteps = 400;

bool dragKind(int k) { return k == kStrokeDragOut || k == kStrokeRing || k == kStrokeGrid; }

bool lazyKind(int k)
{
    return k == kStrokeFreehand || k == kStrokeDots || k == kStrokeSpray || k == kStrokeColorSpray;
}

inline float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

inline bool finite(vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The view ray on the plane through c with normal m; false when parallel or
// behind the ray's origin.
bool onPlane(const Ray& ray, vec3 c, vec3 m, vec3& out)
{
    const float dm = dot(ray.dir, m);
    if (std::fabs(dm) < 1e-8f)
        return false;
    const float t = dot(c - ray.origin, m) / dm;
    if (!(t >= 0))
        return false;
    out = ray.origin + ray.dir * t;
    return finite(out);
}

// Pinch and Magnify near a mirror image: 1 within two radii of an image of
// p under the other copies or of an earlier copy's laid centre, 0 beyond
// four, smooth between.
float mirrorWeight(const Stroke& s, vec3 p)
{
    const BrushSettings& b = s.brush;
    if (b.kind != kBrushPinch && b.kind != kBrushMagnify)
        return 0;
    float w = 0;
    if (b.mirror && !b.radial && (b.symX || b.symY || b.symZ) && !s.live)
    {
        float D = std::numeric_limits<float>::infinity();
        std::vector<SymXf> copies = s.symmetries();
        for (size_t i = 1; i < copies.size(); ++i)
            D = std::min(D, length2(copies[i].pt(p) - p));
        const size_t n = size_t(std::max(s.copyCount, 1));
        if (s.laid.size() % n == 0)
            for (size_t i = 0; i < s.laid.size(); ++i)
                if (i % n != 0)
                    D = std::min(D, length2(s.laid[i].pos - p));
        if (std::isfinite(D))
        {
            float t = (std::sqrt(D) / std::max(b.radius, 1e-6f) - 2) * 0.5f;
            if (t < 0)
                w = 1;
            else
            {
                float x = std::min(t, 1.0f);
                w = 1 - x * x * (3 - 2 * x);
            }
        }
    }
    if (b.kind == kBrushPinch && !s.live)
        w = 1;
    return w;
}

// The weighted normal of the points within one radius of c, taken at their
// stroke-start state for recorded points; fallback when the sum vanishes.
vec3 localNormal(Stroke& s, vec3 c, vec3 fallback)
{
    const Mesh& m = *s.mesh;
    const float r = std::max(s.brush.radius, 1e-6f);
    m.verticesInSphere(c, r, s.near);
    vec3 sum;
    for (int v : s.near)
    {
        const int slot = s.slotOf[size_t(v)];
        vec3 pos = m.positions[size_t(v)];
        vec3 n = m.normals[size_t(v)];
        if (slot >= 0)
        {
            pos = s.step->positions[size_t(slot)];
            if (size_t(slot) < s.slotNormals.size())
                n = s.slotNormals[size_t(slot)];
        }
        float w = 1 - length(pos - c) / r;
        if (w > 0)
            sum += n * w;
    }
    return length2(sum) > 1e-12f ? normalize(sum) : fallback;
}

// Drag Along: the stroke so far is undone and one dab follows the pointer.
void dragAlongStep(Stroke& s, vec3 p, vec3 m, float pen)
{
    s.aimOn = 0;
    s.restore();
    s.finishStep();  // the dab samples the restored surface, not the undone one
    s.normal = m;
    s.dabAt = s.cursor = p;
    s.dab(p, vec3(), pen);
    s.finishStep();
}

}  // namespace

bool lazyPull(vec3& a, vec3 b, float radius, float smooth)
{
    const float L = length(b - a);
    if (L <= radius || L < 1e-9f)
        return false;
    const vec3 target = b - (b - a) * (radius / L);
    const float f = smooth < 0 ? 1 : 1 - 0.85f * std::min(smooth, 1.0f);
    a += (target - a) * f;
    return true;
}

void Stroke::update(const Ray& ray, float pen)
{
    if (!active)
        return;
    // A miss of the model or the plane records nothing and changes nothing.
    if (brush.kind == kBrushMove)
    {
        vec3 q;
        if (!onPlane(ray, grabPlaneAt, dragNormal, q))
            return;
        rec.points.push_back(q);
        rec.pressures.push_back(pen);
        stepMove(q);
        return;
    }
    if (brush.kind == kBrushSnakeHook)
    {
        vec3 q;
        if (!onPlane(ray, dabAt, dragNormal, q))
            return;
        rec.points.push_back(q);
        rec.pressures.push_back(pen);
        stepSnake(q, pen);
        return;
    }
    if (brush.kind == kBrushNudge || !dragKind(brush.strokeKind))
    {
        MeshHit hit = mesh->raycast(ray);
        if (!hit.hit)
            return;
        rec.points.push_back(hit.point);
        rec.pressures.push_back(pen);
        if (brush.strokeKind == kStrokeDragAlong && brush.kind != kBrushNudge)
        {
            dragAlongStep(*this, hit.point, hit.normal, pen);
            return;
        }
        morphAim(hit.point, hit.face, false);
        stepSurface(hit.point, hit.normal, pen);
        return;
    }
    vec3 q;
    if (!onPlane(ray, origin, originNormal, q))
        return;
    rec.points.push_back(q);
    rec.pressures.push_back(pen);
    dragOut(q, pen);
}

void Stroke::moveTo(vec3 p, float pen)
{
    // A point that is not finite is treated as a miss: nothing recorded,
    // nothing changed.
    if (!active || !finite(p))
        return;
    // 1-2.
    rec.points.push_back(p);
    rec.pressures.push_back(pen);
    if (brush.kind == kBrushMove)
    {
        stepMove(p);
        return;
    }
    if (brush.kind == kBrushSnakeHook)
    {
        stepSnake(p, pen);
        return;
    }
    if (dragKind(brush.strokeKind) && brush.kind != kBrushNudge)
    {
        dragOut(p, pen);
        return;
    }

    // 3. Surface point. Morph places it along the target's normal instead.
    vec3 s, m;
    surfaceAt(p, s, m);
    int face = -1;
    const bool morph = morphOn();
    if (morph)
        morphOnto(p, s, m, face);

    // 4-5.
    const float w = mirrorWeight(*this, p);
    const vec3 ref = length2(normal) > 1e-12f ? normalize(normal) : length2(originNormal) > 0 ? originNormal : m;

    // 6. Near a mirror image: projected along the local normal.
    vec3 sp = s;
    bool blend = false;
    if (w > 0)
    {
        const vec3 dir = localNormal(*this, s, ref);
        vec3 pn = m;
        if (!projectAlong(p, dir, 1, true, sp, pn))
            sp = s;
        if (w >= 1)
            s = sp;
        else
            blend = true;
    }
    // 7. Not Morph. Tangential offset: a point well to the side of its surface point is
    // brought onto the surface along the reference normal.
    if (!(w >= 1) && !morph)
    {
        vec3 e = s - p;
        e = e - ref * dot(e, ref);
        const float t2 = std::min((length(e) / std::max(brush.radius, 1e-6f) - 0.12f) / 0.2f, 1.0f);
        if (t2 > 0)
            projectAlong(p, ref, t2, false, s, m);
    }
    // 8.
    if (blend)
        surfaceAt(s + (sp - s) * w, s, m);

    // 9-13.
    inputAt = p;
    if (brush.strokeKind == kStrokeDragAlong && brush.kind != kBrushNudge)
    {
        dragAlongStep(*this, s, m, pen);
        return;
    }
    if (morph)
        morphAim(s, face, false);
    if (brush.kind == kBrushCrease || brush.kind == kBrushChisel)
        s = p - startNormal * dot(startNormal, p - s);
    stepSurface(s, m, pen);
}

void Stroke::stepSurface(vec3 p, vec3 n, float pen)
{
    // 1. Track modes lay and run their track instead.
    if (brush.trackMode != 0 && brush.strokeKind == kStrokeFreehand && brush.kind != kBrushNudge && !inTrack)
    {
        backtrackStep(p, n, pen);
        return;
    }

    // 2. Lazy mouse.
    if (brush.lazyMouse && !inTrack && lazyKind(brush.strokeKind))
    {
        if (!lazyPull(lazyAt, p, brush.lazyRadius * brush.radius, brush.lazySmooth))
        {
            cursor = lazyAt;
            return;
        }
        vec3 ln;
        lazyAt = mesh->closestPoint(lazyAt, &ln);
        p = lazyAt;
        if (dot(ln, n) > 0)
            n = ln;
    }

    // 3-4.
    cursor = p;
    normal = n;
    const float rad = std::max(brush.radius, 1e-6f);
    const float d = length(p - prevInput) / rad;
    prevInput = p;
    const float sp = brush.speedpressure;
    speedFactor = sp > 0 ? 1 + std::min(sp, 1.0f) * (std::max(1.3f - 1.5f * d, 0.3f) - 1) : 1;

    // 5-6.
    const vec3 delta = p - dabAt;
    const float L = length(delta);
    if (brush.kind == kBrushNudge)
    {
        if (L > 1e-7f)
        {
            const float k = std::min(std::max(std::ceil(L / (0.2f * rad)), 1.0f), float(kMaxNudgeSteps));
            const vec3 sub = delta / k;
            for (int i = 0; i < int(k); ++i)
            {
                dab(dabAt, sub, pen);
                dabAt += sub;
                finishStep();
            }
        }
        return;
    }

    // 7.
    const float gap = brush.lazyMouse && brush.lazyStep > 0
                          ? (brush.lazyRelative ? brush.lazyStep * brush.radius : brush.lazyStep * 0.1f)
                          : brush.spacing * brush.radius;

    // 8. Directional: nothing while the pointer comes back toward the start.
    if (brush.directional && !inTrack)
    {
        const float g = length(p - origin);
        if (g < farthest)
        {
            dabAt = p;
            return;
        }
        farthest = g;
    }

    // 9. Dots: one dab per step at most.
    if (brush.strokeKind == kStrokeDots)
    {
        if (L > 0.03f * brush.radius)
        {
            dabAt = p;
            dab(p, delta, pen);
            finishStep();
        }
        return;
    }

    // 10. Spaced dabs; the rest of the way stays for the next step.
    const bool spray = brush.strokeKind == kStrokeSpray || brush.strokeKind == kStrokeColorSpray;
    float sigma = std::max(gap, 1e-5f);
    if (spray)
        sigma = std::max(0.25f * brush.radius, sigma) / std::min(std::max(brush.sprayFlow, 0.1f), 8.0f);
    const float steps = std::floor(L / sigma);
    if (!(steps >= 1))
        return;
    const int k = int(std::min(steps, float(kMaxSpacedDabs)));
    travel = delta / L;
    const vec3 stepDir = travel * sigma;
    for (int i = 0; i < k; ++i)
    {
        dabAt += stepDir;
        if (spray)
        {
            vec3 u, v;
            frame(n, u, v);
            const float a = 2 * kPi * rnd();
            const float e = std::sqrt(rnd()) * brush.radius * brush.sprayPlacement;
            const vec3 q = dabAt + (u * std::cos(a) + v * std::sin(a)) * e;
            vec3 m;
            const vec3 c = mesh->closestPoint(q, &m);
            dabRadius = (1 - std::min(std::max(brush.sprayScale, 0.0f), 0.95f) * rnd()) * brush.radius * 0.8f;
            dabTurn = 2 * kPi * rnd();
            if (brush.strokeKind == kStrokeColorSpray)
            {
                const float j = clamp01(brush.sprayColor) * 1.2f;
                dabColorOn = 1;
                for (int ch = 2; ch >= 0; --ch)
                    dabColor[ch] = clamp01(brush.color[ch] + (rnd() - 0.5f) * j);
            }
            else
                dabStrength = 1 - rnd() * clamp01(brush.sprayColor);
            normal = dot(m, n) > 0 ? m : n;
            dab(c, stepDir, pen);
            dabColorOn = 0;
            dabRadius = dabTurn = 0;
            normal = n;
            dabStrength = 1;
        }
        else if (brush.onsurface)
        {
            vec3 m;
            const vec3 c = mesh->closestPoint(dabAt, &m);
            pathLength += sigma;
            if (dot(m, n) > 0)
                normal = m;
            dab(c, stepDir, pen);
            normal = n;
        }
        else
        {
            pathLength += sigma;
            dab(dabAt, stepDir, pen);
        }
    }
    finishStep();
}
