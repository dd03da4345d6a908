// The transform gizmo driven through the viewport input: placement, picking,
// each handle of Move, Rotate and Scale, the modifier drags, targets, undo,
// degenerate drags and its drawing.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/app.h"
#include "core/prim.h"
#include "tests/test_ui.h"

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// An app looking at a small sphere (radius 1 about the origin) through an
// 800 x 600 view at the window's corner, with a gizmo mode selected.
struct GizmoApp
{
    App app;

    explicit GizmoApp(int mode, Mesh m = prim::sphere(1, 6)) { restart(mode, std::move(m)); }
    // A fresh document and view with the gizmo mode.
    void restart(int mode, Mesh m = prim::sphere(1, 6))
    {
        app.scene.reset(std::move(m));
        app.viewRect = {0, 0, 800, 600};
        app.updateScale();
        app.frameView();
        app.gizmoMode = mode;
        app.gizmoKey = -1;
    }
    Mesh& mesh() { return app.scene.activeTool()->mesh(); }

    vec2 screen(vec3 p) const
    {
        float x = 0, y = 0;
        EXPECT_TRUE(app.camera.project(p, 800, 600, x, y));
        return vec2(x, y);
    }
    vec2 middle()
    {
        app.gizmoRefresh();
        return screen(app.gizmoDrawn);
    }
    vec2 tip(int i)
    {
        app.gizmoRefresh();
        return screen(app.gizmoDrawn + app.gizmoAxisVec(i) * app.gizmoLen());
    }
    void input(vec2 at, bool down, bool pressed, bool ctrl, bool shift, bool alt)
    {
        App::PointerInput in;
        in.x = at.x;
        in.y = at.y;
        in.down[0] = down;
        in.pressed[0] = pressed;
        in.ctrl = ctrl;
        in.shift = shift;
        in.alt = alt;
        app.viewportInput(in);
    }
    // A press at `from`, frames on the way to `to`, and the release there.
    void drag(vec2 from, vec2 to, bool ctrl = false, bool shift = false, bool alt = false, int steps = 4)
    {
        input(from, true, true, ctrl, shift, alt);
        for (int i = 1; i <= steps; ++i) {
            const float t = float(i) / float(steps);
            input(from + (to - from) * t, true, false, ctrl, shift, alt);
        }
        input(to, false, false, ctrl, shift, alt);
    }
};

vec2 unit(vec2 v)
{
    const float l = std::hypot(v.x, v.y);
    return vec2(v.x / l, v.y / l);
}

// The angle between two vectors seen along the unit axis a.
float turnAbout(vec3 from, vec3 to, vec3 a)
{
    const vec3 f = from - a * dot(from, a), t = to - a * dot(to, a);
    return std::atan2(dot(cross(f, t), a), dot(f, t));
}
}  // namespace

TEST(GizmoPlacement, AtThePivotAndAgainAfterUndoLevelAndSubtoolChanges)
{
    GizmoApp g(1);
    g.app.gizmoRefresh();
    EXPECT_LT(length(g.app.gizmoCentre), 1e-5f);
    EXPECT_EQ(g.app.gizmoDrawn, g.app.gizmoCentre);

    // Placed lazily: no change, no new placement.
    g.app.gizmoCentre = vec3(9, 9, 9);
    g.app.gizmoRefresh();
    EXPECT_EQ(g.app.gizmoCentre, vec3(9, 9, 9));

    // A new undo step, its undo, a new level and another subtool each place it again.
    g.app.scene.transform(mat4::translate(vec3(1, 0, 0)), "Move");
    g.app.gizmoRefresh();
    EXPECT_NEAR(g.app.gizmoCentre.x, 1, 1e-5f);
    g.app.scene.undo();
    g.app.gizmoRefresh();
    EXPECT_NEAR(g.app.gizmoCentre.x, 0, 1e-5f);
    g.app.gizmoCentre = vec3(9, 9, 9);
    g.app.scene.divide(true);
    g.app.gizmoRefresh();
    EXPECT_LT(length(g.app.gizmoCentre), 1e-4f);
    Mesh other = prim::cube(0.5f, 2);
    for (vec3& p : other.positions) p = p + vec3(0, 3, 0);
    g.app.scene.active = g.app.scene.add(std::move(other));
    g.app.gizmoRefresh();
    EXPECT_NEAR(g.app.gizmoCentre.y, 3, 1e-5f);

    // Frozen while a gizmo drag runs.
    g.app.dragMode = 6;
    g.app.gizmoKey = -1;
    g.app.gizmoCentre = vec3(9, 9, 9);
    g.app.gizmoRefresh();
    EXPECT_EQ(g.app.gizmoCentre, vec3(9, 9, 9));
}

TEST(GizmoPlacement, WorldAxesOrTheSurfaceOfThePart)
{
    GizmoApp g(1, prim::plane(2, 4));
    for (vec3& p : g.mesh().positions) p = p + vec3(0.2f, 0, 0);
    g.mesh().computeNormals();
    g.app.gizmoRefresh();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g.app.gizmoAxisVec(i), vec3(i == 0, i == 1, i == 2));
    // Along the surface: a flat part facing +Y has its Z handle along +Y.
    g.app.gizmoAlign = false;
    g.app.gizmoKey = -1;
    g.app.gizmoRefresh();
    EXPECT_NEAR(g.app.gizmoAxisVec(2).y, 1, 1e-5f);
    EXPECT_NEAR(std::fabs(dot(g.app.gizmoAxisVec(0), g.app.gizmoAxisVec(1))), 0, 1e-5f);
    EXPECT_NEAR(length(cross(g.app.gizmoAxisVec(0), g.app.gizmoAxisVec(1)) - g.app.gizmoAxisVec(2)), 0, 1e-5f);
}

TEST(GizmoPick, TipsMiddleDialAndAnAxisSeenEndOn)
{
    GizmoApp g(1);
    for (int i = 0; i < 3; ++i) {
        const vec2 t = g.tip(i);
        EXPECT_EQ(g.app.gizmoPick(t.x + 3, t.y - 3), i);
    }
    const vec2 m = g.middle();
    EXPECT_EQ(g.app.gizmoPick(m.x + 5, m.y), 3);
    EXPECT_EQ(g.app.gizmoPick(m.x + 22, m.y), -1);
    g.app.gizmoDial = true;
    EXPECT_EQ(g.app.gizmoPick(m.x + 22, m.y), 4);
    g.app.gizmoDial = false;
    EXPECT_EQ(g.app.gizmoPick(m.x + 300, m.y + 250), -1);

    // Looking down Z: its tip lies on the middle and is not picked.
    g.app.setView(0, 0);
    const vec2 z = g.tip(2);
    EXPECT_LT(std::hypot(z.x - m.x, z.y - m.y), 1);
    EXPECT_EQ(g.app.gizmoPick(z.x, z.y), 3);
    const vec2 x = g.tip(0);
    EXPECT_EQ(g.app.gizmoPick(x.x, x.y), 0);
}

TEST(GizmoDrag, EachHandleOfMoveRotateAndScale)
{
    GizmoApp g(1);
    for (int mode = 1; mode <= 3; ++mode) {
        for (int h = 0; h <= 3; ++h) {
            g.restart(mode);
            const std::vector<vec3> before = g.mesh().positions;
            const size_t steps = g.app.scene.undoStack.size();
            const vec2 tipBefore = g.tip(std::min(h, 2)), midBefore = g.middle();
            const vec2 start = h < 3 ? g.tip(h) : g.middle();
            const vec2 u = h < 3 ? unit(g.tip(h) - g.middle()) : vec2(1, 0);
            const vec3 a = h < 3 ? g.app.gizmoAxisVec(h) : -g.app.camera.eyeDir();
            // Along the projected axis for moves and scales, across it for turns.
            const vec2 along = u * 40.0f, across(-u.y * 30, u.x * 30);
            const vec2 to = mode == 2 && h < 3 ? start + across : start + along;
            g.drag(start, to);
            const std::vector<vec3>& after = g.mesh().positions;
            ASSERT_EQ(g.app.scene.undoStack.size(), steps + 1) << mode << h;
            const char* label = mode == 1 ? "Gizmo Move: " : mode == 2 ? "Gizmo Rotate: " : "Gizmo Scale: ";
            EXPECT_EQ(g.app.status().rfind(label, 0), 0u) << g.app.status();
            for (size_t i = 0; i < before.size(); ++i) {
                const vec3 p = before[i], q = after[i];
                if (mode == 1) {
                    // One shift for every point: along the axis, or in the view plane.
                    const vec3 d = after[0] - before[0];
                    EXPECT_NEAR(length(q - p - d), 0, 1e-5f);
                    if (h < 3) EXPECT_NEAR(length(cross(d, a)), 0, 1e-5f);
                    else EXPECT_NEAR(dot(d, a), 0, 1e-5f);
                } else if (mode == 2) {
                    // A turn about the axis through the pivot (the origin).
                    EXPECT_NEAR(dot(q, a), dot(p, a), 1e-5f);
                    EXPECT_NEAR(length(q), length(p), 1e-5f);
                    if (length(p - a * dot(p, a)) > 0.3f) {
                        EXPECT_NEAR(std::fabs(turnAbout(p, q, a)), h < 3 ? 0.3f : 0.4f, 1e-3f) << h;
                    }
                } else {
                    // A scale by e^(40/120) along the axis, or everywhere.
                    const float f = std::exp(40.0f / 120.0f);
                    if (h < 3) {
                        EXPECT_NEAR(dot(q, a), f * dot(p, a), 1e-5f);
                        EXPECT_NEAR(length(q - a * dot(q, a)), length(p - a * dot(p, a)), 1e-5f);
                    } else {
                        EXPECT_NEAR(length(q - p * f), 0, 1e-5f);
                    }
                }
            }
            if (mode == 1 && h < 3) {
                // The tip follows the pointer: 40 pixels of the projected
                // handle's length move the part that share of the handle.
                const float handlePx = std::hypot(tipBefore.x - midBefore.x, tipBefore.y - midBefore.y);
                EXPECT_NEAR(length(after[0] - before[0]), 40 / handlePx * g.app.gizmoLen(), 1e-4f) << h;
            } else if (mode == 1) {
                // The middle follows the pointer in the view plane.
                const vec2 moved = g.screen(after[0] - before[0]) - g.screen(vec3());
                EXPECT_NEAR(moved.x, along.x, 0.5f);
                EXPECT_NEAR(moved.y, along.y, 0.5f);
            }
        }
    }
}

TEST(GizmoDrag, ShiftTurnsInStepsAndLeftScalesStayPositive)
{
    GizmoApp g(2);
    g.app.rotationSteps = 10;
    const std::vector<vec3> before = g.mesh().positions;
    const vec2 m = g.middle();
    g.drag(m, m + vec2(70, 0), false, true);  // 0.7 rad snaps to 36 degrees
    const vec3 a = -g.app.camera.eyeDir();
    for (size_t i = 0; i < before.size(); ++i)
        if (length(before[i] - a * dot(before[i], a)) > 0.3f) {
            EXPECT_NEAR(std::fabs(turnAbout(before[i], g.mesh().positions[i], a)), 2 * float(M_PI) / 10, 1e-3f);
        }

    GizmoApp s(3);
    const std::vector<vec3> start = s.mesh().positions;
    const vec2 sm = s.middle();
    s.drag(sm, sm - vec2(240, 0));
    const float f = std::exp(-2.0f);
    for (size_t i = 0; i < start.size(); ++i) EXPECT_NEAR(length(s.mesh().positions[i] - start[i] * f), 0, 1e-5f);
}

TEST(GizmoDrag, CtrlOnAnAxisMasksInAFadeAlongIt)
{
    for (bool alongAxis : {true, false}) {
        GizmoApp g(1);
        g.app.alignMaskLineToAxis = alongAxis;
        const std::vector<vec3> positions = g.mesh().positions;
        const size_t steps = g.app.scene.undoStack.size();
        const vec2 t = g.tip(0);
        // Along the X handle's projection, or straight up the screen.
        const vec2 dir = alongAxis ? unit(t - g.middle()) * 60.0f : vec2(0, -60);
        g.drag(t, t + dir, true);
        const float w = 2 * g.app.camera.distance * std::tan(g.app.camera.fov / 2) / 600;
        const vec3 D = alongAxis ? vec3(1, 0, 0) : g.app.camera.up();
        const float L = 60 * w;
        const Mesh& m = g.mesh();
        int ramp = 0;
        for (size_t i = 0; i < m.positions.size(); ++i) {
            const float expected = std::clamp(dot(m.positions[i], D) / L, 0.0f, 1.0f);
            EXPECT_NEAR(m.mask[i], expected, 1e-4f);
            ramp += expected > 0 && expected < 1;
        }
        EXPECT_GT(ramp, 0);
        EXPECT_EQ(m.positions, positions);
        ASSERT_EQ(g.app.scene.undoStack.size(), steps + 1);
        EXPECT_EQ(g.app.scene.undoStack.back()->label, "Mask Along Gizmo");
        EXPECT_EQ(g.app.status(), "Masked in a fade along the gizmo");
        g.app.scene.undo();
        for (float k : g.mesh().mask) EXPECT_EQ(k, 0);
    }
}

TEST(GizmoDrag, AltOnScaleInflatesOnTheMiddleAndTrimsOnAnAxis)
{
    {
        GizmoApp g(3);
        g.app.gizmoInflate = true;
        const std::vector<vec3> before = g.mesh().positions;
        const vec2 m = g.middle();
        g.drag(m, m + vec2(120, 0), false, false, true);
        // 120 / 240 x model radius x 0.1 outward along the normals.
        for (size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(length(g.mesh().positions[i]), length(before[i]) + 0.05f, 0.01f);
        EXPECT_EQ(g.app.scene.undoStack.back()->label, "Gizmo Inflate");
    }
    {
        GizmoApp g(3);
        g.app.gizmoTrim = true;
        const vec2 t = g.tip(1);
        g.drag(t, t + vec2(170, 0), false, false, true);
        // Flat on the plane y = 0 through the pivot.
        for (const vec3& p : g.mesh().positions) EXPECT_NEAR(p.y, 0, 1e-5f);
        EXPECT_EQ(g.app.scene.undoStack.back()->label, "Gizmo Trim");
    }
    {
        // Without the preferences Alt is a plain scale.
        GizmoApp g(3);
        const std::vector<vec3> before = g.mesh().positions;
        const vec2 m = g.middle();
        g.drag(m, m + vec2(120, 0), false, false, true);
        EXPECT_EQ(g.app.scene.undoStack.back()->label, "Gizmo Scale");
        EXPECT_NEAR(length(g.mesh().positions[0]), length(before[0]) * std::exp(1.0f), 1e-4f);
    }
}

TEST(GizmoDrag, MaskedAndUnmaskedTargets)
{
    for (bool masked : {false, true}) {
        GizmoApp g(1);
        Mesh& m = g.mesh();
        for (size_t i = 0; i < m.positions.size(); ++i) m.mask[i] = m.positions[i].x > 0.01f ? 1.0f : 0.0f;
        g.app.gizmoMasked = masked;
        g.app.gizmoKey = -1;
        const std::vector<vec3> before = m.positions;
        const vec2 t = g.tip(1);
        g.drag(t, t + unit(t - g.middle()) * 30.0f);
        int moved = 0, kept = 0;
        for (size_t i = 0; i < before.size(); ++i) {
            const bool isMasked = before[i].x > 0.01f;
            const bool shifted = length(g.mesh().positions[i] - before[i]) > 1e-4f;
            EXPECT_EQ(shifted, isMasked == masked) << i;
            moved += shifted;
            kept += !shifted;
        }
        EXPECT_GT(moved, 0);
        EXPECT_GT(kept, 0);
        // The gizmo stood at the middle of the part it moves.
        g.app.scene.undo();
        g.app.gizmoRefresh();
        EXPECT_EQ(g.app.gizmoCentre.x > 0.1f, masked);
    }
    // The masked part with nothing masked: no drag, no turn of the view.
    GizmoApp g(1);
    g.app.gizmoMasked = true;
    const vec2 m = g.middle();
    g.input(m, true, true, false, false, false);
    EXPECT_EQ(g.app.dragMode, 0);
    EXPECT_EQ(g.app.status(),
              "Nothing is masked, so there is no masked part to move. Mask a part first, or turn off 'Act on the "
              "Masked Part'");
    g.input(m, false, false, false, false, false);
    EXPECT_TRUE(g.app.scene.undoStack.empty());
}

TEST(GizmoDrag, OneDragIsOneUndoStepThatRestoresExactly)
{
    GizmoApp g(2);
    g.app.scene.divide(true);
    const std::vector<vec3> before = g.mesh().positions;
    const std::vector<vec3> coarse = g.app.scene.activeTool()->levels[0].positions;
    const size_t steps = g.app.scene.undoStack.size();
    const vec2 t = g.tip(0);
    const vec2 u = unit(t - g.middle());
    g.drag(t, t + vec2(-u.y, u.x) * 50.0f, false, false, false, 10);
    ASSERT_EQ(g.app.scene.undoStack.size(), steps + 1);
    const std::vector<vec3> after = g.mesh().positions;
    EXPECT_NE(after, before);
    ASSERT_TRUE(g.app.scene.undo());
    EXPECT_EQ(g.mesh().positions, before);
    EXPECT_EQ(g.app.scene.activeTool()->levels[0].positions, coarse);
    ASSERT_TRUE(g.app.scene.redo());
    EXPECT_EQ(g.mesh().positions, after);
    // The drawn gizmo follows a Move drag and stands at the pivot otherwise.
    EXPECT_EQ(g.app.gizmoHandle, -1);
}

TEST(GizmoDrag, DegenerateMotionsChangeNothingForTheirFrame)
{
    // A press and release without motion records nothing.
    {
        GizmoApp g(1);
        const vec2 m = g.middle();
        g.drag(m, m, false, false, false, 3);
        EXPECT_TRUE(g.app.scene.undoStack.empty());
        EXPECT_EQ(g.app.status(), "Nothing moved");
        EXPECT_FALSE(g.app.scene.gizmoActive);
    }
    // A pointer that is not a number, a scale dragged far past zero and a
    // pivot at the eye each leave the last preview as it was.
    for (int fault = 0; fault < 3; ++fault) {
        GizmoApp g(fault == 1 ? 3 : 1);
        const vec2 start = g.tip(0);
        const vec2 u = unit(start - g.middle());
        g.input(start, true, true, false, false, false);
        g.input(start + u * 20.0f, true, false, false, false, false);
        const std::vector<vec3> shown = g.mesh().positions;
        if (fault == 0) {
            g.input(vec2(kNaN, start.y), true, false, false, false, false);
        } else if (fault == 1) {
            g.input(start - u * 4000.0f, true, false, false, false, false);
        } else {
            g.app.camera.target = g.app.gizmoCentre - g.app.camera.eyeDir() * g.app.camera.distance;
            g.input(start + u * 60.0f, true, false, false, false, false);
        }
        EXPECT_EQ(g.mesh().positions, shown) << fault;
        for (const vec3& p : g.mesh().positions) EXPECT_TRUE(isFinite(p));
        g.input(start + u * 20.0f, false, false, false, false, false);
        EXPECT_EQ(g.app.scene.undoStack.size(), 1u) << fault;
    }
    // An undo in the middle of a drag puts the preview back first and ends
    // the drag; the release records nothing.
    {
        GizmoApp g(1);
        g.app.scene.transform(mat4::translate(vec3(0, 0.5f, 0)), "Move");
        const std::vector<vec3> first = g.app.scene.undoStack.empty() ? std::vector<vec3>() : g.mesh().positions;
        g.app.scene.undo();
        const std::vector<vec3> origin = g.mesh().positions;
        g.app.scene.redo();
        ASSERT_EQ(g.mesh().positions, first);
        const vec2 t = g.tip(0);
        const vec2 u = unit(t - g.middle());
        g.input(t, true, true, false, false, false);
        g.input(t + u * 30.0f, true, false, false, false, false);
        ASSERT_NE(g.mesh().positions, first);
        g.app.scene.undo();
        EXPECT_EQ(g.mesh().positions, origin);
        g.input(t + u * 50.0f, true, false, false, false, false);
        EXPECT_EQ(g.mesh().positions, origin);
        g.input(t + u * 50.0f, false, false, false, false, false);
        EXPECT_TRUE(g.app.scene.undoStack.empty());
        EXPECT_EQ(g.app.status(), "Nothing moved");
        ASSERT_TRUE(g.app.scene.redo());
        EXPECT_EQ(g.mesh().positions, first);
    }
}

TEST(GizmoDrag, ACommandDuringADragFindsItCommittedFirst)
{
    GizmoApp g(1);
    g.app.add("Test", "Undo Now", nullptr, 0, [&] { g.app.scene.undo(); }, nullptr);
    g.app.finishCommands();
    const std::vector<vec3> before = g.mesh().positions;
    const vec2 t = g.tip(0);
    const vec2 u = unit(t - g.middle());
    g.input(t, true, true, false, false, false);
    g.input(t + u * 30.0f, true, false, false, false, false);
    const std::vector<vec3> shown = g.mesh().positions;
    ASSERT_NE(shown, before);
    g.app.run(g.app.commands.back());
    EXPECT_EQ(g.app.dragMode, 0);
    EXPECT_EQ(g.mesh().positions, before);
    ASSERT_EQ(g.app.scene.redoStack.size(), 1u);
    EXPECT_EQ(g.app.scene.redoStack.back()->label, "Gizmo Move");
    // The button still held moves nothing more.
    g.input(t + u * 60.0f, true, false, false, false, false);
    g.input(t + u * 60.0f, false, false, false, false, false);
    EXPECT_EQ(g.mesh().positions, before);
    ASSERT_TRUE(g.app.scene.redo());
    EXPECT_EQ(g.mesh().positions, shown);
}

namespace
{
struct Ui
{
    testui::Context context{800, 600};
    // The colours drawn by one drawGizmo.
    std::vector<ImDrawVert> draw(App& app)
    {
        ImGui::NewFrame();
        app.drawGizmo();
        const ImDrawList* dl = ImGui::GetBackgroundDrawList();
        std::vector<ImDrawVert> out(dl->VtxBuffer.begin(), dl->VtxBuffer.end());
        ImGui::EndFrame();
        return out;
    }
};

size_t count(const std::vector<ImDrawVert>& vs, ImU32 col)
{
    size_t n = 0;
    for (const ImDrawVert& v : vs) n += v.col == col;
    return n;
}
}  // namespace

TEST(GizmoDraw, AxesMiddleEndOnAxesTicksAndTheSizeText)
{
    Ui ui;
    GizmoApp g(1);
    const ImU32 x = IM_COL32(235, 70, 60, 255), y = IM_COL32(90, 200, 70, 255), z = IM_COL32(70, 130, 245, 255);
    const ImU32 white = IM_COL32(245, 245, 245, 255), text = IM_COL32(230, 230, 230, 255);
    std::vector<ImDrawVert> vs = ui.draw(g.app);
    EXPECT_GT(count(vs, x), 0u);
    EXPECT_GT(count(vs, y), 0u);
    EXPECT_GT(count(vs, z), 0u);
    EXPECT_GT(count(vs, white), 0u);
    EXPECT_EQ(count(vs, text), 0u);
    // Ticks add marks to each axis line.
    const size_t plain = count(vs, x);
    g.app.majorTicks = 4;
    EXPECT_GT(count(ui.draw(g.app), x), plain);
    g.app.majorTicks = 0;

    // Seen end-on, Z is left out.
    g.app.setView(0, 0);
    vs = ui.draw(g.app);
    EXPECT_EQ(count(vs, z), 0u);
    EXPECT_GT(count(vs, x), 0u);

    // The size text once a unit other than mm is chosen.
    g.app.units = 1;
    EXPECT_GT(count(ui.draw(g.app), text), 0u);
    EXPECT_EQ(g.app.unitText(2), "2 cm");
    g.app.units = 0;
    g.app.unitsScale = 10;
    EXPECT_GT(count(ui.draw(g.app), text), 0u);
    EXPECT_EQ(g.app.unitText(0.25f), "2.5 mm");

    // Nothing with the gizmo off or the subtool hidden.
    g.app.gizmoMode = 0;
    EXPECT_TRUE(ui.draw(g.app).empty());
    g.app.gizmoMode = 2;
    g.app.scene.activeTool()->visible = false;
    EXPECT_TRUE(ui.draw(g.app).empty());
}
