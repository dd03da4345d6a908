#include "core/screen_view.h"

#include <algorithm>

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

namespace {

// Whether the edge from a (previous) to b (current) toggles the inside flag
// of (x, y).
inline bool crosses(vec2 a, vec2 b, float x, float y)
{
    return (y < b.y) != (y < a.y) && x < (y - b.y) * (a.x - b.x) / (a.y - b.y) + b.x;
}

}  // namespace

PictureOutline::PictureOutline(const std::vector<vec2>& pts) : points(&pts)
{
    for (const vec2& p : pts)
    {
        x0 = std::fmin(x0, p.x);
        y0 = std::fmin(y0, p.y);
        x1 = std::fmax(x1, p.x);
        y1 = std::fmax(y1, p.y);
    }
    const int n = int(pts.size());
    if (n < 16 || !(y1 > y0) || !std::isfinite(y1 - y0))
        return;
    // An edge crosses row y only when y lies in [min y, max y) of the edge;
    // bandOf is monotonic, so listing each edge in the bands of its two ends
    // and every band between finds every edge that can cross.
    bands = std::min(n, 1024);
    bandScale = float(bands) / (y1 - y0);
    std::vector<int> count(size_t(bands) + 1, 0);
    for (int i = 0; i < n; ++i)
    {
        const vec2 a = pts[size_t(i == 0 ? n - 1 : i - 1)], b = pts[size_t(i)];
        const int lo = bandOf(std::fmin(a.y, b.y)), hi = bandOf(std::fmax(a.y, b.y));
        for (int k = lo; k <= hi; ++k)
            ++count[size_t(k) + 1];
    }
    for (int k = 0; k < bands; ++k)
        count[size_t(k) + 1] += count[size_t(k)];
    bandStart = count;
    bandEdges.resize(size_t(count[size_t(bands)]));
    for (int i = 0; i < n; ++i)
    {
        const vec2 a = pts[size_t(i == 0 ? n - 1 : i - 1)], b = pts[size_t(i)];
        const int lo = bandOf(std::fmin(a.y, b.y)), hi = bandOf(std::fmax(a.y, b.y));
        for (int k = lo; k <= hi; ++k)
            bandEdges[size_t(count[size_t(k)]++)] = i;
    }
}

int PictureOutline::bandOf(float y) const
{
    const float b = (y - y0) * bandScale;
    return b <= 0 ? 0 : b >= float(bands - 1) ? bands - 1 : int(b);
}

bool PictureOutline::inside(float x, float y) const
{
    if (!(x >= x0 && x <= x1 && y >= y0 && y <= y1))
        return false;
    const std::vector<vec2>& pts = *points;
    const size_t n = pts.size();
    bool in = false;
    if (bands > 0)
    {
        const int k = bandOf(y);
        for (int e = bandStart[size_t(k)]; e < bandStart[size_t(k) + 1]; ++e)
        {
            const size_t i = size_t(bandEdges[size_t(e)]);
            if (crosses(pts[i == 0 ? n - 1 : i - 1], pts[i], x, y))
                in = !in;
        }
        return in;
    }
    for (size_t i = 0, j = n - 1; i < n; j = i++)
        if (crosses(pts[j], pts[i], x, y))
            in = !in;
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
