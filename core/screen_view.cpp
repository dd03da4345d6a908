#include "core/screen_view.h"

ScreenView screenView(const Camera& cam, float aspect)
{
    ScreenView v;
    v.viewProj = cam.proj(aspect) * cam.view();
    v.eye = cam.eye();
    v.forward = cam.forward();
    v.ortho = cam.ortho;
    v.right = cam.right();
    v.up = cam.up();
    v.tanHalfFov = std::tan(0.5f * cam.fov);
    v.orthoHalfHeight = cam.distance * v.tanHalfFov;
    return v;
}

PictureOutline::PictureOutline(const std::vector<vec2>& pts) : points(&pts)
{
    for (const vec2& p : pts)
    {
        x0 = std::fmin(x0, p.x);
        y0 = std::fmin(y0, p.y);
        x1 = std::fmax(x1, p.x);
        y1 = std::fmax(y1, p.y);
    }
}

bool PictureOutline::inside(float x, float y) const
{
    if (!(x >= x0 && x <= x1 && y >= y0 && y <= y1))
        return false;
    const std::vector<vec2>& pts = *points;
    const size_t n = pts.size();
    bool in = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++)
    {
        const float xa = pts[j].x, ya = pts[j].y;  // previous
        const float xb = pts[i].x, yb = pts[i].y;  // current
        if ((y < yb) != (y < ya) && x < (y - yb) * (xa - xb) / (ya - yb) + xb)
            in = !in;
    }
    return in;
}

bool outlineUsable(const std::vector<vec2>& outline)
{
    if (outline.size() < 3)
        return false;
    for (const vec2& p : outline)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
    return true;
}
