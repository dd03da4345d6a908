// The camera's view of the viewport at one moment, in the form every
// selection by a shape drawn on the screen needs.
//
// Picture coordinates run from 0 to 1 across the viewport: u from the left
// edge, v from the top edge. A world point p maps through
// (x, y, z, w) = viewProj (p, 1): it is behind the eye when w <= 1e-6 (an
// orthographic view always gives w = 1), else u = 0.5 x / w + 0.5 and
// v = 1 - (0.5 y / w + 0.5). Every reader uses this mapping (toPicture), so
// outlines match what the user drew.
#pragma once

#include <vector>

#include "core/camera.h"
#include "core/math.h"

struct ScreenView
{
    mat4 viewProj;       // projection times view
    vec3 eye;            // eye position, world space
    vec3 forward;        // unit viewing direction, eye towards the target
    bool ortho = false;  // orthographic view
    vec3 right;          // unit picture rightward direction, turned by the roll
    vec3 up;             // unit picture upward direction (Camera::up)
    float tanHalfFov = 0;       // tangent of half the vertical field of view
    float orthoHalfHeight = 0;  // camera distance times tanHalfFov
};

// The view of `cam` on a viewport `aspect` = width / height wide.
ScreenView screenView(const Camera& cam, float aspect);

// Picture position of world point p; false (u, v untouched) behind the eye
// or when the mapping is not finite.
inline bool toPicture(const ScreenView& view, vec3 p, float& u, float& v)
{
    const float* m = view.viewProj.m;
    const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    if (!(w > 1e-6f))
        return false;
    const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
    const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
    const float pu = x / w * 0.5f + 0.5f;
    const float pv = 1.0f - (y / w * 0.5f + 0.5f);
    if (!std::isfinite(pu) || !std::isfinite(pv))
        return false;
    u = pu;
    v = pv;
    return true;
}

// An outline drawn on the picture, in picture coordinates, with its
// bounding box for a quick rejection and, for long outlines, its edges
// sorted into horizontal bands so a test walks only the edges that can
// cross its row (the answer is the same as walking every edge).
struct PictureOutline
{
    const std::vector<vec2>* points = nullptr;
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    int bands = 0;            // 0: walk every edge
    float bandScale = 0;      // bands per unit of y
    std::vector<int> bandStart;  // bands + 1 offsets into bandEdges
    std::vector<int> bandEdges;  // edge i runs from point i - 1 (or the last) to point i

    explicit PictureOutline(const std::vector<vec2>& pts);
    // Even-odd rule over the edges from each point's predecessor to it (the
    // first edge from the last point to the first); false outside the box.
    bool inside(float x, float y) const;

private:
    int bandOf(float y) const;
};

// True when the outline has at least three points, all finite.
bool outlineUsable(const std::vector<vec2>& outline);
