// Drawing helpers of the viewport overlays: world points to window pixels
// through the view's camera, and circles lying on a surface.
#pragma once

#include <array>

#include <imgui.h>

#include "core/camera.h"
#include "core/math.h"

namespace overlay
{
// The camera's projection for one view rectangle (x, y, width, height in
// window pixels), made once per frame and used for every point.
struct Projector
{
    mat4 viewProj;
    float x = 0, y = 0, w = 1, h = 1;

    Projector(const Camera& camera, const std::array<float, 4>& viewRect);
    // The window pixel of p; false for a point at or behind the eye plane or
    // one that does not land on a finite pixel.
    bool window(vec3 p, ImVec2& out) const;
    // The same in view pixels (the view's top-left corner at 0, 0).
    bool view(vec3 p, vec2& out) const;
};

// Number of segments of a surface circle; it has one more point, the last
// on the first.
constexpr int kCircleSegments = 48;

// The visible window pixels of the circle of radius r about c on the plane
// across the unit normal n, lifted off the surface by 2 % of r; count is
// how many were visible (at most kCircleSegments + 1).
int surfacePoints(const Projector& p, vec3 c, vec3 n, float r, std::array<ImVec2, kCircleSegments + 1>& out);

// Draws that circle as an open line when more than two of its points are
// visible; nothing for a centre, normal or radius that is not finite.
void surfaceCircle(ImDrawList* dl, const Projector& p, vec3 c, vec3 n, float r, ImU32 color, float thickness);
}  // namespace overlay
