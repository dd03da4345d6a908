/*
 * Turns pointer and wheel movement into camera changes. The orbit, pan, zoom and wheel steps work
 * on a copy inside guarded(), so a bad result leaves the caller's camera as it was. Zoom and wheel
 * do not limit the distance themselves; clampDistance() has to follow them. Smoothing state lives
 * in the caller's ring and count.
 */
#include "render/view_nav.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nav
{
namespace
{
bool finiteCamera(const Camera& c)
{
    return isFinite(c.target) && std::isfinite(c.yaw) && std::isfinite(c.pitch) && std::isfinite(c.roll) &&
           std::isfinite(c.distance);
}

// Applies a step to a copy and keeps it only when the result is finite.
template <class Step>
void guarded(Camera& camera, Step step)
{
    Camera next = camera;
    step(next);
    if (finiteCamera(next)) camera = next;
}
}  // namespace

float gridUnit(float radius)
{
    if (!(radius > 0) || !std::isfinite(radius)) return 1;
    // A radius of 250 has a log10 of about 2.4, which floors to 2 and gives 100.
    float unit = std::pow(10.0f, std::floor(std::log10(radius)));
    // log10 rounds near exact powers of ten: settle on the largest power not
    // above the radius.
    if (unit > radius) unit /= 10;
    else if (unit * 10 <= radius) unit *= 10;
    return unit;
}

float frameDistance(float radius, float fov)
{
    // Sine, not tangent, because the view edge touches the sphere: radius 1 at 60 degrees gives 1
    // / 0.5 * 1.45 = 2.9.
    const float s = std::sin(fov / 2);
    if (!(s > 1e-6f)) return radius * kFrameMargin;
    return radius / s * kFrameMargin;
}

void orbitPivot(Camera& camera, vec3 p)
{
    guarded(camera, [&](Camera& c) {
        const vec3 e = c.eye();
        const vec3 f = c.forward();
        // Depth is measured along the view axis, so the new target stays on that axis and the eye
        // does not move.
        const float depth = dot(p - e, f);
        if (depth > 0.05f * c.distance) {
            c.distance = depth;
            c.target = e + f * depth;
        }
    });
}

void orbit(Camera& camera, int axis, float dx, float dy)
{
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    const float a = -kOrbitPerPixel * dx;
    const float b = -kOrbitPerPixel * dy;
    guarded(camera, [&](Camera& c) {
        // Without roll, yaw and pitch are changed directly, and the limit stops just short of
        // straight up or down.
        if (axis == kOrbitY && c.roll == 0) {
            c.yaw += a;
            c.pitch = std::clamp(c.pitch - b, -kPitchLimit, kPitchLimit);
            return;
        }
        vec3 around(0, 1, 0);
        if (axis == kOrbitFree) around = c.up();
        else if (axis == kOrbitX) around = vec3(1, 0, 0);
        else if (axis == kOrbitZ) around = vec3(0, 0, 1);
        if (a != 0) c.turn(around, a);
        // right() is read after the first turn, so the second follows the already turned camera.
        if (b != 0) c.turn(c.right(), b);
    });
}

void pan(Camera& camera, float dx, float dy, float viewHeight)
{
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    const float h = std::isfinite(viewHeight) ? std::max(viewHeight, 1.0f) : 1.0f;
    guarded(camera, [&](Camera& c) {
        // World size of one pixel at the target's depth: 90 degrees, distance 5 and 1000 pixels
        // give 0.01.
        const float s = 2 * std::tan(c.fov / 2) * c.distance / h;
        c.target += (c.up() * dy - c.right() * dx) * s;
    });
}

// The distance times base^power; an overflow gives the largest float, so
// that the distance limits take it back.
float scaled(float distance, float base, float power)
{
    const float d = distance * std::pow(base, power);
    return std::isinf(d) ? std::numeric_limits<float>::max() : d;
}

void zoom(Camera& camera, float dy)
{
    if (!std::isfinite(dy)) return;
    guarded(camera, [&](Camera& c) { c.distance = scaled(c.distance, kZoomPerPixel, dy); });
}

void wheel(Camera& camera, float amount)
{
    if (!std::isfinite(amount)) return;
    guarded(camera, [&](Camera& c) { c.distance = scaled(c.distance, kWheelStep, amount); });
}

void clampDistance(Camera& camera, float modelRadius)
{
    const float r = modelRadius > 0 && std::isfinite(modelRadius) ? modelRadius : 1.0f;
    const float lo = kNearLimit * r, hi = kFarLimit * r;
    float& d = camera.distance;
    // NaN fails both comparisons, so it is tested by name.
    if (std::isnan(d) || d < lo) d = lo;
    else if (d > hi) d = hi;
}

vec2 averagePoint(std::array<vec2, kAverageRing>& ring, int& count, int average, vec2 p)
{
    // Returns without recording p, so the ring and count stay unchanged.
    if (average <= 1) return p;
    ring[size_t(count % kAverageRing)] = p;
    count += 1;
    const int n = std::min({average, count, kAverageRing});
    vec2 sum;
    // Walks back from the newest entry; n never exceeds count, so the index cannot go negative.
    for (int k = 0; k < n; ++k) sum = sum + ring[size_t((count - 1 - k) % kAverageRing)];
    return sum * (1.0f / float(n));
}

}  // namespace nav
