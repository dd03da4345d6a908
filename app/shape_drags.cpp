// Drag state 5: the screen shape of the mask, show-only and clip tools from
// the press to the release, and the mask finish.
#include "app/shape_drags.h"

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "core/screen_view.h"

namespace shapes
{
// Turns a left drag into a screen shape and hands it to the matching finish step. shapePress
// chooses the owner and starts shapePoints, shapeStep extends it through follow, and shapeRelease
// passes it to the clip, show-only or mask finish. Points stay in window pixels during the drag
// and become picture coordinates at the end. That conversion divides by the rectangle's size, so
// usable has to hold first.
bool usable(const Rect& rect)
{
    return rect[2] > 0 && rect[3] > 0 && std::isfinite(rect[2]) && std::isfinite(rect[3]) &&
           std::isfinite(rect[0]) && std::isfinite(rect[1]);
}

vec2 toPicture(vec2 p, const Rect& rect)
{
    return vec2((p.x - rect[0]) / rect[2], (p.y - rect[1]) / rect[3]);
}

std::vector<vec2> outline(const std::vector<vec2>& points, const Rect& rect, bool lasso)
{
    std::vector<vec2> out;
    if (points.empty()) return out;
    if (lasso) {
        out.reserve(points.size());
        for (const vec2& p : points) out.push_back(toPicture(p, rect));
        return out;
    }
    const vec2 p0 = points.front(), pn = points.back();
    // The corners go round the box so the outline does not cross itself: a drag from (10, 20) to
    // (30, 40) gives (10, 20), (30, 20), (30, 40), (10, 40).
    for (const vec2& p : {p0, vec2(pn.x, p0.y), pn, vec2(p0.x, pn.y)}) out.push_back(toPicture(p, rect));
    return out;
}

bool isClick(const std::vector<vec2>& points)
{
    if (points.empty()) return true;
    const vec2 d = points.back() - points.front();
    return std::abs(d.x) < 4 && std::abs(d.y) < 4 && points.size() <= 5;
}

void follow(std::vector<vec2>& points, vec2 pointer, bool lasso)
{
    if (points.empty()) {
        points.push_back(pointer);
        return;
    }
    if (lasso && points.size() >= 2) {
        const vec2 d = pointer - points[points.size() - 2];
        // The last entry is the moving end, so the new fixed point goes in just before it. From a
        // fixed point at (0, 0), a pointer at (3, 1) gives 10 and is kept, while (3, 0) gives 9
        // and is not.
        if (d.x * d.x + d.y * d.y > 9) points.insert(points.end() - 1, pointer);
    }
    points.back() = pointer;
}

Clip clipOf(vec2 p0, vec2 pn, const Rect& rect, int clipTool)
{
    Clip c;
    c.aspect = rect[2] / rect[3];
    c.shape = std::clamp(clipTool - 1, 0, 2);
    c.a = toPicture(p0, rect);
    c.b = toPicture(pn, rect);
    // Both axes are divided by the height, so the radius does not depend on the aspect: a drag of
    // 300 by 400 pixels in a view 1000 high gives 0.5.
    c.radius = std::hypot(pn.x - p0.x, pn.y - p0.y) / rect[3];
    return c;
}

float viewHeights(float length, float distance, float fov)
{
    // The divisor is the world height visible at that distance: distance 5 with a 90 degree field
    // shows 10 units, so a length of 2 gives 0.2. The floor prevents a division by zero.
    return length / std::max(0.000001f, 2 * distance * std::tan(fov / 2));
}
}  // namespace shapes

void App::shapePress(int owner, int kind, float x, float y)
{
    // owner 0 show-only (kind 1 lasso), 1 clip, 2 mask
    showDrag = owner == 0;
    showLasso = owner == 0 && kind == 1;
    clipDrag = owner == 1;
    // Two copies of the press: the first stays fixed, the second is the moving end that follow
    // overwrites.
    shapePoints.assign(2, vec2(x, y));
}

void App::shapeStep(float x, float y)
{
    const bool lasso = !clipDrag && (showDrag ? showLasso : maskTool != 2);
    shapes::follow(shapePoints, vec2(x, y), lasso);
}

void App::shapeRelease(bool alt)
{
    if (clipDrag) clipFinish(alt);
    else if (showDrag) visFinish(alt);
    else maskFinish(alt);
}

void App::maskFinish(bool alt)
{
    std::vector<vec2> pts;
    // The swap empties shapePoints, so no return below leaves an old shape behind.
    pts.swap(shapePoints);
    if (pts.size() < 2 || !shapes::usable(viewRect)) return;
    const bool box = maskTool == 2;
    const vec2 d = pts.back() - pts.front();
    // A box needs 3 pixels on both axes; a lasso needs at least four points, the moving end
    // included.
    if (box ? (std::abs(d.x) < 3 || std::abs(d.y) < 3) : pts.size() <= 3) {
        setStatus("Drag a bigger shape to mask");
        return;
    }
    const ScreenView sv = screenView(camera, viewRect[2] / viewRect[3]);
    const int n = scene.maskScreen(sv, shapes::outline(pts, viewRect, !box), alt ? 0.0f : 1.0f, maskThrough);
    if (n > 0) {
        setStatus(std::string(alt ? "Unmasked " : "Masked ") + std::to_string(n) + " points");
        view.mask = 1;
    } else {
        setStatus("Nothing of the active subtool was inside that shape");
    }
}
