// Curves drawn in the view. A curve tool's drag lays a strap, rope, chain,
// tube or row of own parts along the drawn path as a new subtool; in Curve
// Mode a drag draws a brush curve, a drag on a curve point bends the curve
// and lays its stroke again, and a click that draws nothing takes every
// curve away.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "app/app.h"
#include "app/catalogue.h"
#include "app/overlay.h"
#include "app/viewport_tools.h"

namespace
{
constexpr int kOwnCurve = 5;

// The brush laid along a curve: the brush in hand, reversed by Subtract
// alone (Alt is not read).
BrushSettings curveBrush(const App& app)
{
    BrushSettings b = app.brush;
    b.reverse = app.subtract ? 1 : 0;
    return b;
}

bool grabbable(const Scene& scene, std::array<int, 2> grab)
{
    return grab[0] >= 0 && size_t(grab[0]) < scene.curves.size() && grab[1] >= 0 &&
           size_t(grab[1]) < scene.curves[size_t(grab[0])].points.size();
}
}  // namespace

bool closeCurvePath(std::vector<vec3>& points, float size, float r)
{
    if (points.size() < 8) return false;
    double total = 0;
    for (size_t i = 1; i < points.size(); ++i) total += double(length(points[i] - points[i - 1]));
    const float gap = length(points.back() - points.front());
    if (!(std::max(2 * size, r) > gap && total > 6.0 * double(gap))) return false;
    while (points.size() > 4 && length(points.back() - points.front()) < 0.5f * size) points.pop_back();
    return true;
}

void App::curvePress(const MeshHit& hit)
{
    dragButton = 0;
    curvePoints.assign(1, hit.point);
}

int App::curveModePress(const MeshHit& hit, float x, float y)
{
    // The nearest point of every curve within the snap distance, strictly.
    // Points project as the overlays project them (the same sums in the
    // same order), with the matrix rows read once; a point at or behind
    // the eye plane, or one off any finite pixel, is never nearer.
    const overlay::Projector proj(camera, viewRect);
    const float* m = proj.viewProj.m;
    const float w = proj.w, h = proj.h;
    const float reach = curveSnapDistance * uiScale;
    float best = reach * reach;
    std::array<int, 2> grab{{-1, -1}};
    for (size_t c = 0; c < scene.curves.size(); ++c) {
        const std::vector<vec3>& pts = scene.curves[c].points;
        for (size_t j = 0; j < pts.size(); ++j) {
            const vec3 p = pts[j];
            const float cw = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
            if (!(cw > 1e-6f)) continue;
            const float cx = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
            const float cy = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
            const float dx = (cx / cw * 0.5f + 0.5f) * w - x;
            const float dy = (1.0f - (cy / cw * 0.5f + 0.5f)) * h - y;
            const float d2 = dx * dx + dy * dy;
            if (d2 < best) {
                best = d2;
                grab = {{int(c), int(j)}};
            }
        }
    }
    dragButton = 0;
    if (grab[0] >= 0) {
        curveGrab = grab;
        curveMoved = false;
        return 10;
    }
    if (!hit.hit) return 2;
    curvePoints.assign(1, hit.point);
    return 9;
}

void App::curveDrawStep(float x, float y)
{
    if (curvePoints.empty()) return;
    const MeshHit hit = activeHit(scene, camera.ray(x, y, viewRect[2], viewRect[3]));
    if (!hit.hit) return;
    const float r = drawSize * modelRadius;
    if (dragMode == 9 && scene.curveAsLine) {
        // A straight curve from the press; the press's own point adds nothing,
        // so a click stays a click.
        curvePoints.resize(1);
        if (hit.point != curvePoints.front()) curvePoints.push_back(hit.point);
        return;
    }
    const float gap = dragMode == 7 ? 0.5f * r : r * std::max(0.05f, scene.curveStep) * 0.5f;
    if (length(hit.point - curvePoints.back()) > gap) curvePoints.push_back(hit.point);
}

void App::curvePointStep(float x, float y)
{
    if (!grabbable(scene, curveGrab)) return;
    const MeshHit hit = activeHit(scene, camera.ray(x, y, viewRect[2], viewRect[3]));
    if (!hit.hit) return;
    const float r = drawSize * modelRadius;
    const vec3 offset = hit.point - scene.curves[size_t(curveGrab[0])].points[size_t(curveGrab[1])];
    if (!(length(offset) > 0.02f * r)) return;
    scene.curveMove(curveGrab[0], curveGrab[1], offset, r);
    curveMoved = true;
}

void App::curveToolRelease()
{
    std::vector<vec3> points;
    points.swap(curvePoints);
    const int kind = curveTool;
    if (kind > 0 && kind < kCurveLabelCount) {
        const float r = drawSize * modelRadius;
        const float size = r * kCurveSize[kind];
        const std::string word = kCurveKinds[kind];
        if (points.size() < 2) {
            setStatus("Drag further along the model to lay a " + word);
        } else {
            const bool closed = closeCurvePath(points, size, r);
            const std::string loop = closed ? " in a closed loop" : "";
            std::string message;
            const int n = scene.addCurve(word, points, size, 0, closed, true, message);
            if (n == 0) setStatus(firstCapital(message));
            else if (kind == kOwnCurve) setStatus(status() + loop + ", subtool " + std::to_string(n));
            else setStatus("Added a " + word + loop + " as subtool " + std::to_string(n));
        }
    }
    updateScale();
}

void App::curveModeRelease()
{
    std::vector<vec3> points;
    points.swap(curvePoints);
    const BrushSettings copy = curveBrush(*this);
    if (points.size() > 1) {
        const int n = scene.curveAdd(points, copy, true);
        setStatus(n != 0 ? "Curve " + std::to_string(n) + ": " + brushName(copy.kind) +
                               " laid along it. Drag its points to change it"
                         : "Drag further to draw a curve");
    } else if (!scene.curves.empty()) {
        const size_t count = scene.curves.size();
        scene.curvesDelete();
        setStatus(std::to_string(count) + " curve(s) taken away. What was brushed along them stays");
    }
    updateScale();
}

void App::curvePointRelease()
{
    const int c = curveGrab[0];
    if (c >= 0 && size_t(c) < scene.curves.size()) {
        const BrushSettings copy = curveBrush(*this);
        scene.curveApply(c, copy);
        setStatus(curveMoved ? std::string("The stroke is laid again along the changed curve")
                             : std::string(brushName(copy.kind)) + " laid along the curve");
    }
    curveGrab = {{-1, -1}};
    curveMoved = false;
    updateScale();
}
