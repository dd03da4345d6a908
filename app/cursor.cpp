// The viewport's overlays, drawn every frame over the model and under every
// interface window: screen shapes, the gizmo, curves, the running stroke's
// track and lazy-mouse string, and the brush circle with its mirrored
// copies.
#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "app/app.h"
#include "app/overlay.h"

namespace
{
// Overlay colours.
constexpr ImU32 kClipLine = IM_COL32(250, 160, 40, 240);
// Same colour as the clip line at a lower alpha, so the model shows through the band.
constexpr ImU32 kClipBand = IM_COL32(250, 160, 40, 50);
constexpr ImU32 kCurveLine = IM_COL32(245, 150, 40, 235);
constexpr ImU32 kCurvePoint = IM_COL32(250, 235, 210, 235);
constexpr ImU32 kCurveHot = IM_COL32(70, 150, 255, 255);
constexpr ImU32 kCurveDrawn = IM_COL32(255, 200, 60, 240);
constexpr ImU32 kTrackAhead = IM_COL32(255, 90, 60, 230);
constexpr ImU32 kTrackLaid = IM_COL32(120, 120, 126, 230);
constexpr ImU32 kMirrorCircle = IM_COL32(255, 130, 40, 90);
// A curve with more points shows its line only.
constexpr size_t kCurveDotsMax = 400;

ImU32 rgb(int r, int g, int b, int a)
{
    return IM_COL32(r, g, b, a);
}

ImVec2 operator+(ImVec2 a, ImVec2 b)
{
    return ImVec2(a.x + b.x, a.y + b.y);
}
ImVec2 operator-(ImVec2 a, ImVec2 b)
{
    return ImVec2(a.x - b.x, a.y - b.y);
}
ImVec2 operator*(ImVec2 a, float s)
{
    return ImVec2(a.x * s, a.y * s);
}
// Squared distance, enough for comparing against a squared limit without a root.
float dist2(ImVec2 a, ImVec2 b)
{
    const ImVec2 d = a - b;
    return d.x * d.x + d.y * d.y;
}

// The outline of a lasso, box or clip drag.
void drawShape(const App& app, ImDrawList* dl, bool alt)
{
    // The points must not be empty, because front() and back() are read at once; drawCursor()
    // calls this with two or more. Clip shapes and boxes use only those two, a lasso uses them
    // all.
    const float s = app.uiScale;
    const std::vector<vec2>& pts = app.shapePoints;
    const ImVec2 a(pts.front().x, pts.front().y), b(pts.back().x, pts.back().y);
    if (app.clipDrag) {
        if (app.clipTool == 1) {
            const ImVec2 d = b - a;
            // The lower bound avoids a division by zero while both points coincide.
            const float len = std::max(0.001f, std::sqrt(d.x * d.x + d.y * d.y));
            const ImVec2 u = d * (1.0f / len);
            // A perpendicular to the drag picks the side to shade. Dragging left to right gives u
            // = (1, 0) and across = (0, 2000), which is below the line as screen y grows
            // downwards; Alt flips it above.
            const ImVec2 across = ImVec2(-u.y, u.x) * (alt ? -2000.0f : 2000.0f);
            const ImVec2 p0 = a - u * 4000.0f, p1 = b + u * 4000.0f;
            dl->AddQuadFilled(p0, p1, p1 + across, p0 + across, kClipBand);
            dl->AddLine(p0, p1, kClipLine, 2 * s);
        } else if (app.clipTool == 2) {
            // The drag can go in any direction, so the corners are sorted first.
            dl->AddRect(ImVec2(std::min(a.x, b.x), std::min(a.y, b.y)), ImVec2(std::max(a.x, b.x), std::max(a.y, b.y)),
                        kClipLine, 0, 0, 2 * s);
        } else {
            // The first point is the centre and the current one lies on the rim.
            dl->AddCircle(a, std::sqrt(dist2(a, b)), kClipLine, 64, 2 * s);
        }
        return;
    }
    int r = 255, g = 220, bl = 60;  // mask
    if (app.showDrag) {
        if (alt) r = 255, g = 90, bl = 70;
        else r = 110, g = 230, bl = 120;
    } else if (alt) {
        r = 120, g = 200, bl = 255;
    }
    // Show drags choose their form by showLasso, mask drags by maskTool, where 2 means a box.
    const bool lasso = app.showDrag ? app.showLasso : app.maskTool != 2;
    if (lasso) {
        std::vector<ImVec2> outline(pts.size());
        for (size_t i = 0; i < pts.size(); ++i) outline[i] = ImVec2(pts[i].x, pts[i].y);
        dl->AddPolyline(outline.data(), int(outline.size()), rgb(r, g, bl, 240), ImDrawFlags_Closed, 1.6f * s);
    } else {
        const ImVec2 lo(std::min(a.x, b.x), std::min(a.y, b.y)), hi(std::max(a.x, b.x), std::max(a.y, b.y));
        dl->AddRectFilled(lo, hi, rgb(r, g, bl, 40));
        dl->AddRect(lo, hi, rgb(r, g, bl, 240), 0, 0, 1.6f * s);
    }
}

// The curves of the scene, with a dot at each point of a short curve.
void drawCurves(const App& app, ImDrawList* dl, const overlay::Projector& proj, ImVec2 pointer)
{
    const float s = app.uiScale;
    // Scaled and squared once for dist2(): a distance of 10 at scale 1.5 is 15 pixels, compared as
    // 225.
    const float snap2 = (app.curveSnapDistance * s) * (app.curveSnapDistance * s);
    for (size_t ci = 0; ci < app.scene.curves.size(); ++ci) {
        const std::vector<vec3>& pts = app.scene.curves[ci].points;
        const bool dots = pts.size() <= kCurveDotsMax;
        ImVec2 last;
        bool lastSeen = false;
        for (size_t j = 0; j < pts.size(); ++j) {
            ImVec2 q;
            const bool seen = proj.window(pts[j], q);
            // A segment needs both ends to project. A point that does not project breaks the line,
            // so no stroke is drawn across the gap.
            if (seen && lastSeen) dl->AddLine(last, q, kCurveLine, 1.8f * s);
            if (seen && dots) {
                if (app.curveMode && dist2(q, pointer) < snap2) {
                    dl->AddCircleFilled(q, 4.5f * s, kCurveHot);
                } else {
                    // The grabbed point stays highlighted even when the pointer has moved beyond
                    // the snap distance.
                    const bool held = app.dragMode == 10 && app.curveGrab[0] == int(ci) && app.curveGrab[1] == int(j);
                    dl->AddCircleFilled(q, 2.6f * s, held ? kCurveHot : kCurvePoint);
                }
            }
            last = q;
            lastSeen = seen;
        }
    }
}

// The curve being drawn: its points, then the pointer.
void drawNewCurve(const App& app, ImDrawList* dl, const overlay::Projector& proj, ImVec2 pointer)
{
    std::vector<ImVec2> line;
    line.reserve(app.curvePoints.size() + 1);
    for (const vec3& p : app.curvePoints) {
        ImVec2 q;
        // Points that do not project are dropped and their neighbours joined, unlike in
        // drawCurves(), where they leave a gap.
        if (proj.window(p, q)) line.push_back(q);
    }
    // Ending at the pointer previews the next segment. If no placed point projects, only the
    // pointer remains and the size test draws nothing.
    line.push_back(pointer);
    if (line.size() >= 2) dl->AddPolyline(line.data(), int(line.size()), kCurveDrawn, ImDrawFlags_None, 2.2f * app.uiScale);
}

// The track of a running stroke and its lazy-mouse string.
void drawStroke(const App& app, ImDrawList* dl, const overlay::Projector& proj, ImVec2 pointer)
{
    const float s = app.uiScale;
    const Stroke& st = app.stroke;
    if (app.brush.trackMode != 0 && st.track.size() >= 2) {
        ImVec2 last;
        bool lastSeen = false;
        for (size_t j = 0; j < st.track.size(); ++j) {
            ImVec2 q;
            const bool seen = proj.window(st.track[j], q);
            if (seen && lastSeen) {
                // The segment ending at point j is laid once trackIndex reaches j. With trackIndex
                // 3 the segments ending at points 1 to 3 are grey and later ones still ahead;
                // while trackDone is 0 none count as laid.
                const bool laid = st.trackDone != 0 && st.trackIndex >= int(j);
                dl->AddLine(last, q, laid ? kTrackLaid : kTrackAhead, 1.6f * s);
            }
            last = q;
            lastSeen = seen;
        }
    }
    ImVec2 c;
    // The string runs from the pointer to the stroke's own cursor, which is marked with a dot.
    if (app.brush.lazyMouse && proj.window(st.cursor, c)) {
        dl->AddLine(pointer, c, kTrackAhead, 1.6f * s);
        dl->AddCircleFilled(c, 3 * s, kTrackAhead);
    }
}

// The brush circle under the pointer, its hardness circle and one faint
// circle per mirror axis.
void drawBrush(const App& app, ImDrawList* dl, const overlay::Projector& proj, const ImGuiIO& io)
{
    const float s = app.uiScale;
    const vec3 c = app.hover.point, n = app.hover.normal;
    const float r = app.brush.radius;
    // Stops NaN or infinite values from reaching the circle drawing.
    if (!isFinite(c) || !isFinite(n) || !std::isfinite(r)) return;
    int red = 255, green = 130, blue = 40;
    // With several keys held, Ctrl wins over Shift and Shift over Alt.
    if (io.KeyCtrl) red = 255, green = 220, blue = 60;
    else if (io.KeyShift) red = 90, green = 170, blue = 255;
    else if (io.KeyAlt) red = 120, green = 200, blue = 255;
    overlay::surfaceCircle(dl, proj, c, n, r, rgb(red, green, blue, 230), 1.8f * s);
    // The lower bound keeps the inner circle from shrinking to a point: radius 50 with hardness 0
    // still gives 1.5.
    overlay::surfaceCircle(dl, proj, c, n, std::max(0.03f, app.brush.hardness) * r, rgb(red, green, blue, 128), s);
    const uint8_t axes[3] = {app.brush.symX, app.brush.symY, app.brush.symZ};
    for (int i = 0; i < 3; ++i) {
        if (!axes[i]) continue;
        // Mirrors across the plane through the origin by negating one coordinate of both point and
        // normal: (2, 1, 0) on the first axis becomes (-2, 1, 0). Each axis starts from the
        // original, so two active axes give two copies and no diagonal one.
        vec3 mc = c, mn = n;
        mc[i] = -mc[i];
        mn[i] = -mn[i];
        overlay::surfaceCircle(dl, proj, mc, mn, r, kMirrorCircle, 1.2f * s);
    }
}
}  // namespace

// Also drives time-based tool work, so it has to be called every frame. The ticks come before the
// early returns, which keeps them going when the view has no area or a shape is being dragged.
void App::drawCursor()
{
    // Tools that act when a control is let go or while time passes.
    if (groomUnlight > 0 && dragMode != 12 && frameStart > groomUnlight) {
        scene.groomUnlight();
        // Zero means nothing is pending, so the call above happens once per deadline. During
        // dragMode 12 the deadline is left waiting.
        groomUnlight = 0;
    }
    noiseTick();
    deformTick();
    boxTick();
    layerTick();
    layerPendTick();

    const ImGuiIO& io = ImGui::GetIO();
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    // viewRect holds x, y, width and height, so {100, 50, 800, 600} gives corners (100, 50) and
    // (900, 650).
    const ImVec2 lo(viewRect[0], viewRect[1]), hi(viewRect[0] + viewRect[2], viewRect[1] + viewRect[3]);
    // Written as a negated comparison so that a NaN size returns as well.
    if (!(viewRect[2] > 0) || !(viewRect[3] > 0)) return;

    // A shape drag is shown alone: the return skips the gizmo, curves and brush circle. It needs
    // its own PopClipRect, as each push on the shared draw list must be matched.
    if (dragMode == 5 && shapePoints.size() >= 2) {
        dl->PushClipRect(lo, hi, true);
        drawShape(*this, dl, io.KeyAlt);
        dl->PopClipRect();
        return;
    }

    drawGizmo();

    // One projector serves all the drawing below, so the overlays agree on the same camera and
    // view.
    const overlay::Projector proj(camera, viewRect);
    const ImVec2 pointer = io.MousePos;
    dl->PushClipRect(lo, hi, true);
    drawCurves(*this, dl, proj, pointer);
    if ((dragMode == 7 || dragMode == 9) && !curvePoints.empty()) drawNewCurve(*this, dl, proj, pointer);
    if (dragMode == 1 && stroke.active) drawStroke(*this, dl, proj, pointer);
    // The circle appears only over a surface hit and with no mask, show or gizmo tool selected.
    if (hoverHit && maskTool == 0 && showTool == 0 && gizmoMode == 0) drawBrush(*this, dl, proj, io);
    dl->PopClipRect();
}
