// Projection and surface circles of the viewport overlays.
#include "app/overlay.h"

#include <cmath>

namespace overlay
{
// The height must not be zero, since w / h is the aspect ratio given to the camera.
Projector::Projector(const Camera& camera, const std::array<float, 4>& viewRect)
    : x(viewRect[0]), y(viewRect[1]), w(viewRect[2]), h(viewRect[3])
{
    // As Camera::project, with the matrices multiplied once.
    viewProj = camera.proj(w / h) * camera.view();
}

bool Projector::view(vec3 p, vec2& out) const
{
    const vec4 c = viewProj * vec4{p.x, p.y, p.z, 1};
    // Written as a negated test so that a NaN is refused as well. On false, out is left as it was.
    if (!(c.w > 1e-6f)) return false;
    const float px = (c.x / c.w * 0.5f + 0.5f) * w;
    // Clip space points up and pixels count down, so y is turned over: at height 600, 1 becomes 0
    // and -1 becomes 600. Points outside the rectangle still return true.
    const float py = (1.0f - (c.y / c.w * 0.5f + 0.5f)) * h;
    if (!std::isfinite(px) || !std::isfinite(py)) return false;
    out = vec2(px, py);
    return true;
}

bool Projector::window(vec3 p, ImVec2& out) const
{
    vec2 v;
    if (!view(p, v)) return false;
    out = ImVec2(v.x + x, v.y + y);
    return true;
}

int surfacePoints(const Projector& p, vec3 c, vec3 n, float r, std::array<ImVec2, kCircleSegments + 1>& out)
{
    if (!isFinite(c) || !isFinite(n) || !std::isfinite(r)) return 0;
    // The helper axis must not be nearly parallel to n, or the cross product shrinks towards zero;
    // a normal close to the y axis uses the x axis.
    const vec3 side = std::fabs(n.y) < 0.9f ? cross(n, vec3(0, 1, 0)) : cross(n, vec3(1, 0, 0));
    // A zero normal keeps a fixed tangent.
    const vec3 t1 = length(side) > 1e-20f ? side / length(side) : vec3(0, 0, 1);
    const vec3 t2 = cross(n, t1);
    const vec3 lifted = c + n * (0.02f * r);
    int count = 0;
    for (int k = 0; k <= kCircleSegments; ++k) {
        // The last point is the first again, exactly, so a whole circle closes.
        const float a = 2.0f * float(M_PI) * float(k % kCircleSegments) / float(kCircleSegments);
        ImVec2 q;
        // Hidden points are skipped and the rest packed together, so only the first count entries
        // of out are set.
        if (p.window(lifted + (t1 * std::cos(a) + t2 * std::sin(a)) * r, q)) out[size_t(count++)] = q;
    }
    return count;
}

void surfaceCircle(ImDrawList* dl, const Projector& p, vec3 c, vec3 n, float r, ImU32 color, float thickness)
{
    std::array<ImVec2, kCircleSegments + 1> points;
    const int count = surfacePoints(p, c, n, r, points);
    // The points left are joined in order, so a hidden stretch is bridged by a straight line.
    if (count > 2) dl->AddPolyline(points.data(), count, color, ImDrawFlags_None, thickness);
}
}  // namespace overlay
