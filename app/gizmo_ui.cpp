// The transform gizmo in the viewport: its placement on the active subtool,
// the picking of its handles, the drags that move, turn, scale, inflate,
// trim or mask along it, and its drawing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <imgui.h>

#include "app/app.h"
#include "app/overlay.h"

namespace
{
// Places the gizmo on the active subtool, finds the handle under the pointer and turns the
// pointer's offset from the press into a preview, which the release makes one undo step. Handles 0
// to 2 are the axes, 3 is the centre and 4 the dial. gizmoKind carries the drag from start to
// release: 0 is a matrix, 1 a mask fade, 2 and 3 are point maps, and -1 is a drag that ended
// early. gizmoCentre is the fixed pivot the drag measures from, while gizmoDrawn is where the
// gizmo shows. gizmoKey remembers the state the placement was made for, and setting it to -1
// forces a new one.
constexpr ImU32 kAxisColour[3] = {IM_COL32(235, 70, 60, 255), IM_COL32(90, 200, 70, 255),
                                  IM_COL32(70, 130, 245, 255)};
constexpr const char* kAxisLabel[3] = {"X", "Y", "Z"};
// A gizmo drag whose per-point work runs on one thread below this size.
constexpr long kParallelPoints = 20000;
// Scale factors outside this range are a drag gone too far: the frame keeps
// the last preview.
constexpr float kFactorMin = 1e-6f, kFactorMax = 1e6f;

vec3 worldAxis(int i)
{
    return i == 0 ? vec3(1, 0, 0) : i == 1 ? vec3(0, 1, 0) : vec3(0, 0, 1);
}

// The root is taken, so this is a length in pixels and not its square; the pixel thresholds in
// picking and dragging depend on that.
float len2(vec2 v)
{
    return std::sqrt(v.x * v.x + v.y * v.y);
}

bool finiteMatrix(const mat4& m)
{
    for (float v : m.m)
        if (!std::isfinite(v)) return false;
    return true;
}

// The matrix I + (f - 1) a a^T: a scale by f along the unit axis a.
mat4 scaleAlong(vec3 a, float f)
{
    mat4 m;
    // Columns are stored one after another, four values each. The loops fill the 3 x 3 part and
    // leave the rest as mat4 starts out. The axis must have length 1, or the factor comes out
    // wrong: for a = (1, 0, 0) and f = 2 the first value is 2 and the other two diagonal ones stay
    // 1.
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row) m.m[col * 4 + row] = (row == col ? 1.0f : 0.0f) + (f - 1) * a[row] * a[col];
    return m;
}

// m about the fixed point c.
mat4 about(const mat4& m, vec3 c)
{
    // Read from the right: c goes to the origin, m acts, c goes back. Doubling about x = 3 takes 5
    // to 2, then 4, then 7, and leaves 3 where it is.
    return mat4::translate(c) * m * mat4::translate(-c);
}

Scene::GizmoTarget targetOf(bool masked)
{
    return masked ? Scene::kGizmoMasked : Scene::kGizmoUnmasked;
}

// The placement key of the active subtool's state; -1 without one.
int64_t placementKey(const Scene& scene, bool masked)
{
    const SubTool* t = scene.activeTool();
    if (!t || !t->hasLevel()) return -1;
    // Useful only for comparing. A step going from the undo to the redo stack changes the sum by
    // -131 + 31 = -100, so an undo also places the gizmo anew.
    return 7 * int64_t(scene.active) + int64_t(masked) + 131 * int64_t(scene.undoStack.size()) +
           31 * int64_t(scene.redoStack.size()) + 17 * int64_t(t->level) + 1009 * int64_t(t->mesh().positions.size());
}
}  // namespace

float App::gizmoLen() const
{
    // A length in world units. The first form is tied to the model, so the gizmo shrinks on screen
    // as the camera backs off; the second grows with the distance and so keeps about the same size
    // on screen.
    return gizmoAxisLength * (gizmoPerspective ? 0.8f * modelRadius : 0.16f * camera.distance);
}

vec3 App::gizmoAxisVec(int i) const
{
    i = std::clamp(i, 0, 2);
    // With gizmoAlign on, gizmoAxes may be out of date, since gizmoRefresh returns before working
    // them out. Read the axes through this method.
    return gizmoAlign ? worldAxis(i) : gizmoAxes[size_t(i)];
}

void App::gizmoRefresh()
{
    SubTool* t = scene.activeTool();
    // During a drag (dragMode 6) the pivot and axes must stand still, because the offsets are
    // measured against them while the preview moves the points.
    if (!t || !t->hasLevel() || dragMode == 6) return;
    const int64_t key = placementKey(scene, gizmoMasked);
    if (key == gizmoKey) return;
    gizmoKey = key;
    gizmoCentre = gizmoDrawn = scene.gizmoPivot(targetOf(gizmoMasked));
    if (gizmoAlign) return;

    // The handles along the part's mean normal.
    const Mesh& m = t->mesh();
    // The shorter of the two arrays sets the count, so the index is valid in both.
    const long P = long(std::min(m.positions.size(), m.normals.size()));
    const bool anyMask = std::any_of(m.mask.begin(), m.mask.end(), [](float k) { return k > 0; });
    // Once a point is masked, or the masked part is the target, normals count by their mask value,
    // and a point without one counts 0. If the weights are all 0, the sum is 0 and the world axes
    // are used below.
    const bool weighted = anyMask || gizmoMasked;
    // Three plain floats because the reduction adds up scalars, with a private copy for each
    // thread.
    float sx = 0, sy = 0, sz = 0;
#pragma omp parallel for reduction(+ : sx, sy, sz) schedule(static) if (P >= kParallelPoints)
    for (long i = 0; i < P; ++i) {
        const float w = weighted ? (size_t(i) < m.mask.size() ? m.mask[size_t(i)] : 0.0f) : 1.0f;
        const vec3 n = m.normals[size_t(i)];
        if (!isFinite(n)) continue;
        sx += n.x * w;
        sy += n.y * w;
        sz += n.z * w;
    }
    const vec3 sum(sx, sy, sz);
    // Normals that cancel out, as on a closed ball, leave no direction to follow.
    if (length2(sum) > 1e-12f && length(sum) > 1e-20f) {
        const vec3 n = sum / length(sum);
        // The helper axis must not be near parallel to n, or the cross product vanishes, so x
        // replaces y once n leans 0.9 or more towards y. For n = (0, 0, 1) this gives a = (1, 0,
        // 0) and a second axis of (0, 1, 0); the mean normal is always the third handle.
        const vec3 a = normalize(std::fabs(n.y) < 0.9f ? cross(vec3(0, 1, 0), n) : cross(vec3(1, 0, 0), n));
        gizmoAxes = {a, cross(n, a), n};
    } else {
        gizmoAxes = {worldAxis(0), worldAxis(1), worldAxis(2)};
    }
}

int App::gizmoPick(float x, float y)
{
    const overlay::Projector proj(camera, viewRect);
    const float s = uiScale, g = gizmoHandleSize;
    vec2 mid;
    if (!proj.view(gizmoDrawn, mid)) return -1;
    const vec2 at(x, y);
    const float L = gizmoLen();
    for (int i = 0; i < 3; ++i) {
        vec2 tip;
        if (!proj.view(gizmoDrawn + gizmoAxisVec(i) * L, tip)) continue;
        // An axis seen nearly end on cannot be picked. drawGizmo hides it at the same 18 pixels,
        // so the two limits must change together.
        if (len2(tip - mid) < 18 * s) continue;
        if (len2(at - tip) < gizmoSnapDistance * s * g) return i;
    }
    const float d = len2(at - mid);
    // With both scales at 1 the dial answers between 16 and 28 pixels from the middle, clear of
    // the centre handle, which ends at 12. Axis tips were tested before and win over both.
    if (gizmoDial && d > 12 * s * g && std::fabs(d - 22 * s * g) < 6 * s) return 4;
    return d < 12 * s ? 3 : -1;
}

bool App::gizmoStart(float x, float y, bool ctrl, bool alt)
{
    SubTool* t = scene.activeTool();
    if (!t || !t->hasLevel()) return false;
    // Before the pick, so that the handles are tested where they now belong.
    gizmoRefresh();
    const int h = gizmoPick(x, y);
    gizmoKind = 0;
    if (h == 4) {
        // Centre on what shows.
        const Mesh& m = t->mesh();
        // The box starts inside out, so that the first point sets both corners.
        vec3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
        bool any = false;
        for (size_t f = 0; f < m.faces.size(); ++f) {
            if (m.isHidden(int(f))) continue;
            const Face& face = m.faces[f];
            for (int k = 0; k < Mesh::cornerCount(face); ++k) {
                const int v = face[size_t(k)];
                if (v < 0 || size_t(v) >= m.positions.size() || !isFinite(m.positions[size_t(v)])) continue;
                growBox(lo, hi, m.positions[size_t(v)]);
                any = true;
            }
        }
        // The middle of the box, not the mean of the points. gizmoKey is left alone, so this place
        // holds until the subtool's state changes.
        if (any) gizmoCentre = gizmoDrawn = (lo + hi) * 0.5f;
        setStatus("The gizmo is at the middle of what shows");
        pressTaken = true;
        return true;
    }
    if (h < 0) return false;

    if (h <= 2 && ctrl) {
        Mesh& m = t->mesh();
        // The fade writes one value per point, so a short mask is filled up with 0 first.
        if (m.mask.size() < m.positions.size()) m.mask.resize(m.positions.size(), 0.0f);
        // The mask at the press serves twice: a pointer back at the press restores it, and the
        // release records it for undo.
        gizmoMask = m.mask;
        gizmoAxis = gizmoAxisVec(h);
        gizmoKind = 1;
    } else {
        if (alt && gizmoMode == 3 && h == 3 && gizmoInflate) gizmoKind = 2;
        else if (alt && gizmoMode == 3 && h <= 2 && gizmoTrim) gizmoKind = 3;
        // A mask fade never comes here, so it has no scene preview to end or cancel. On failure
        // dragMode stays as it was and no drag begins, yet the press counts as handled.
        if (!scene.gizmoBegin(targetOf(gizmoMasked))) {
            gizmoKind = 0;
            setStatus("Nothing is masked, so there is no masked part to move. Mask a part first, or turn off 'Act "
                      "on the Masked Part'");
            return true;
        }
    }
    dragMode = 6;
    dragButton = 0;
    gizmoHandle = h;
    gizmoPress = vec2(x, y);
    return true;
}

void App::gizmoDrag(float x, float y, bool shift)
{
    SubTool* t = scene.activeTool();
    if (gizmoKind < 0 || !t || !t->hasLevel()) return;
    // The scene changed under the drag (undo, another subtool or level):
    // the drag ends here without a step.
    if (placementKey(scene, gizmoMasked) != gizmoKey) {
        // The swap gives the memory back, which clear() would not have to do.
        if (gizmoKind == 1) std::vector<float>().swap(gizmoMask);
        else scene.gizmoCancel();
        // Further moves are ignored from here on, and the release reports that nothing moved.
        gizmoKind = -1;
        gizmoDrawn = gizmoCentre;
        return;
    }
    // The whole way from the press, not from the last move, so rounding does not add up over a
    // long drag.
    const float dx = x - gizmoPress.x, dy = y - gizmoPress.y;
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    const vec3 c = gizmoCentre;
    const float s = uiScale;
    // The angle a turn snaps to with shift: 24 steps give 15 degrees. The lower limit avoids a
    // division by 0.
    const float step = 2.0f * float(M_PI) / float(std::max(2, rotationSteps));
    // World units per pixel at the camera's distance. At distance 10, with a field of view of 90
    // degrees and a view 1000 pixels high, this is 2 * 10 * 1 / 1000 = 0.02.
    const float w = 2.0f * camera.distance * std::tan(camera.fov / 2.0f) / std::max(1.0f, viewRect[3]);
    const float moved = std::sqrt(dx * dx + dy * dy);
    Mesh& m = t->mesh();
    const long P = long(m.positions.size());

    if (gizmoKind == 1) {
        if (m.mask.size() != gizmoMask.size()) return;
        // Without movement the fade has neither direction nor length.
        if (moved == 0) {
            // Back at the press: the mask as it was.
            if (m.mask != gizmoMask) {
                m.mask = gizmoMask;
                t->markAllChanged();
            }
            return;
        }
        vec3 D = gizmoAxis;
        if (!alignMaskLineToAxis) {
            // Window y runs downwards, hence the minus before up.
            const vec3 v = camera.right() * dx - camera.up() * dy;
            if (length2(v) > 1e-12f) D = normalize(v);
        }
        const float L = std::max(1e-6f, moved * w);
        if (!isFinite(D) || !std::isfinite(L)) return;
        float* mask = m.mask.data();
        const vec3* pos = m.positions.data();
#pragma omp parallel for schedule(static) if (P >= kParallelPoints)
        for (long i = 0; i < P; ++i) {
            // 0 on the plane through the pivot and behind it, 1 from the distance L onwards. With
            // L = 2, a point 0.5 along D gets 0.25. The old mask value is replaced, not blended.
            const float k = dot(pos[i] - c, D) / L;
            mask[i] = std::isfinite(k) ? std::clamp(k, 0.0f, 1.0f) : mask[i];
        }
        t->markAllChanged();
        return;
    }

    if (gizmoKind == 2 || gizmoKind == 3) {
        if (gizmoKind == 2) {
            // 240 pixels to the right, at scale 1, push the points out by a tenth of modelRadius;
            // a drag to the left pulls them in.
            const float amount = dx / (240 * s) * modelRadius * 0.1f;
            // An amount of 0 is skipped at the start, but once a map has been shown it must run,
            // to bring the points back.
            if (!std::isfinite(amount) || (amount == 0 && !scene.gizmoMapUsed)) return;
            const std::vector<vec3>& normals = m.normals;
            scene.gizmoPreviewMap([&normals, amount](uint64_t i, vec3 p) {
                if (i >= normals.size() || !isFinite(normals[i])) return p;
                return p + normals[i] * amount;
            });
        } else {
            // The share of the distance to the pivot's plane that is taken away. At scale 1, 80
            // pixels give 0.5, so a point 3 from the plane goes to 1.5; from 160 pixels on the
            // points lie flat in it.
            const float k = std::clamp(moved / (160 * s), 0.0f, 1.0f);
            if (!std::isfinite(k) || (k == 0 && !scene.gizmoMapUsed)) return;
            const vec3 a = gizmoAxisVec(gizmoHandle);
            scene.gizmoPreviewMap([a, c, k](uint64_t, vec3 p) { return p - a * (k * dot(p - c, a)); });
        }
        return;
    }

    // The mode's move, turn or scale.
    const overlay::Projector proj(camera, viewRect);
    vec2 mid;
    if (!proj.view(c, mid)) return;  // the pivot at or behind the eye
    mat4 M;
    bool turnOrScale = true;
    if (gizmoHandle <= 2) {
        const vec3 a = gizmoAxisVec(gizmoHandle);
        const float L = gizmoLen();
        vec2 tip;
        if (!proj.view(c + a * L, tip)) return;
        vec2 u = tip - mid;
        // An axis too short on screen gives no usable direction and a tiny divisor, so a level
        // line of 60 pixels takes its place.
        if (len2(u) < 4) u = vec2(60 * s, 0);
        const float ul = len2(u);
        const float along = (u.x * dx + u.y * dy) / ul;
        const float across = (u.x * dy - u.y * dx) / ul;
        if (gizmoMode == 1) {
            // The drag as a share of the handle's length on screen, taken back to world units: 50
            // pixels along a handle of 100 pixels and length 2 move by 1.
            M = mat4::translate(a * (along / ul * L));
            turnOrScale = false;
        } else if (gizmoMode == 2) {
            // Pulling across the handle turns, at 100 pixels to the radian.
            float angle = across * 0.01f;
            if (shift) angle = std::round(angle / step) * step;
            M = mat4::rotate(a, angle);
        } else {
            // The exponential keeps the factor above 0 and makes equal drags undo each other: 120
            // pixels out give about 2.718, 120 pixels in about 0.368.
            const float f = std::exp(along / (120 * s));
            // Written as a negated range so that NaN is turned away too.
            if (!(f > kFactorMin && f < kFactorMax)) return;
            M = scaleAlong(a, f);
        }
    } else {
        if (gizmoMode == 1) {
            M = mat4::translate((camera.right() * dx - camera.up() * dy) * w);
            turnOrScale = false;
        } else if (gizmoMode == 2) {
            float angle = dx * 0.01f;
            if (shift) angle = std::round(angle / step) * step;
            const float a = camera.yaw, b = camera.pitch;
            const vec3 view = normalizeOr(-vec3(std::sin(a) * std::cos(b), std::sin(b), std::cos(a) * std::cos(b)),
                                          vec3(0, 0, 1));
            M = mat4::rotate(view, angle);
        } else {
            const float f = std::exp(dx / (120 * s));
            if (!(f > kFactorMin && f < kFactorMax)) return;
            M = mat4::scale(vec3(f, f, f));
        }
    }
    // Turns and scales were built about the origin; a move needs no pivot.
    if (turnOrScale) M = about(M, c);
    if (!finiteMatrix(M)) return;
    // The same transform as shown already: nothing to redo.
    if (!(M == scene.gizmoMatrix) || scene.gizmoMapUsed) scene.gizmoPreview(M);
    // A move carries the drawn gizmo along, while gizmoCentre stays put because the next offset is
    // measured from it.
    gizmoDrawn = gizmoMode == 1 ? M.transformPoint(c) : c;
}

void App::gizmoRelease()
{
    SubTool* t = scene.activeTool();
    if (gizmoKind == 1) {
        if (t && t->hasLevel() && t->mesh().mask.size() == gizmoMask.size() && t->mesh().mask != gizmoMask) {
            Mesh& m = t->mesh();
            // The undo step has to hold the old mask, so the new one is set aside, the old one put
            // back for pushUndoAll, and the new one returned afterwards. Another order would
            // record the fade itself.
            std::vector<float> now = std::move(m.mask);
            m.mask = gizmoMask;
            scene.pushUndoAll("Mask Along Gizmo");
            m.mask = std::move(now);
            t->markAllChanged();
            setStatus("Masked in a fade along the gizmo");
        }
        std::vector<float>().swap(gizmoMask);
        gizmoKind = 0;
    } else if (gizmoKind < 0) {
        scene.gizmoCancel();
        gizmoKind = 0;
        setStatus("Nothing moved");
    } else {
        const char* label = gizmoKind == 2   ? "Gizmo Inflate"
                            : gizmoKind == 3 ? "Gizmo Trim"
                            : gizmoMode == 1 ? "Gizmo Move"
                            : gizmoMode == 2 ? "Gizmo Rotate"
                                             : "Gizmo Scale";
        gizmoKind = 0;
        const int n = scene.gizmoEnd(label);
        setStatus(n > 0 ? std::string(label) + ": " + std::to_string(n) + " points" : std::string("Nothing moved"));
    }
    gizmoHandle = -1;
    // The points may have moved, so the gizmo is placed anew, and the model's size, which gizmoLen
    // may use, is measured again.
    gizmoKey = -1;
    updateScale();
}

void App::drawGizmo()
{
    const SubTool* t = scene.activeTool();
    if (gizmoMode == 0 || !t || !t->visible || !t->hasLevel()) return;
    gizmoRefresh();
    const overlay::Projector proj(camera, viewRect);
    ImVec2 mid;
    if (!proj.window(gizmoDrawn, mid)) return;
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    // Keeps the drawing inside the viewport. It needs the matching pop at the end, so no return
    // may come between.
    dl->PushClipRect(ImVec2(viewRect[0], viewRect[1]), ImVec2(viewRect[0] + viewRect[2], viewRect[1] + viewRect[3]),
                     true);
    const float s = uiScale, g = gizmoHandleSize, R = 7 * s * g;
    const float L = gizmoLen();
    const float fontSize = ImGui::GetFontSize();
    for (int i = 0; i < 3; ++i) {
        const vec3 a = gizmoAxisVec(i);
        ImVec2 tip;
        if (!proj.window(gizmoDrawn + a * L, tip)) continue;
        const float ux = tip.x - mid.x, uy = tip.y - mid.y;
        const float ul = std::sqrt(ux * ux + uy * uy);
        // This also keeps ul away from 0 for the divisions below.
        if (ul < 18 * s) continue;
        const ImU32 col = kAxisColour[i];
        // Tick marks across the projected axis, minor then major.
        const int counts[2] = {minorTicks, majorTicks};
        for (int major = 0; major < 2; ++major) {
            const int n = counts[major];
            if (n <= 0) continue;
            // The distance between ticks in world units: 10 ticks per unit at a unitsScale of 2
            // lie 0.05 apart.
            const float H = 1.0f / (float(n) * unitsScale);
            // Leaves out a set of ticks that would need more than 400 marks, or whose first mark
            // would lie at or beyond the tip.
            if (!(H > 0) || !std::isfinite(H) || L / H > 400 || !(L > H)) continue;
            const float half = (major ? 6.0f : 3.0f) * s;
            // The axis on screen turned by a right angle and cut to half a tick's length.
            const ImVec2 across(-uy / ul * half, ux / ul * half);
            for (int k = 1; float(k) * H < L; ++k) {
                ImVec2 q;
                if (!proj.window(gizmoDrawn + a * (float(k) * H), q)) continue;
                dl->AddLine(ImVec2(q.x - across.x, q.y - across.y), ImVec2(q.x + across.x, q.y + across.y), col, 1.2f * s);
            }
        }
        const bool dragged = dragMode == 6 && gizmoHandle == i;
        dl->AddLine(mid, tip, col, (dragged ? 3.4f : 2.2f) * s);
        if (gizmoMode == 1) dl->AddCircleFilled(tip, R, col);
        else if (gizmoMode == 2) dl->AddCircle(tip, R, col, 0, 2.4f * s);
        else dl->AddRectFilled(ImVec2(tip.x - R, tip.y - R), ImVec2(tip.x + R, tip.y + R), col);
        dl->AddText(ImVec2(tip.x + R + 3, tip.y - fontSize / 2), col, kAxisLabel[i]);
    }
    dl->AddCircleFilled(mid, 6 * s * g, IM_COL32(245, 245, 245, 255));
    dl->AddCircle(mid, 6 * s * g, IM_COL32(20, 20, 20, 255), 0, 1.5f * s);
    if (gizmoDial) dl->AddCircle(mid, 22 * s * g, IM_COL32(245, 245, 245, 200), 48, 2 * s);
    if (unitsScale != 1 || units != 0) {
        const vec3 size = scene.toolSize();
        const std::string text = unitText(size.x) + " x " + unitText(size.y) + " x " + unitText(size.z);
        dl->AddText(ImVec2(mid.x + 26 * s * g, mid.y + 8 * s), IM_COL32(230, 230, 230, 255), text.c_str());
    }
    dl->PopClipRect();
}
