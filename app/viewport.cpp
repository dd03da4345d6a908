// The viewport's pointer input: the press dispatch, the drag states, the
// camera drags, the wheel and the hover hit; and the strokes it drives.
#include <algorithm>
#include <cctype>
#include <cmath>

#include <imgui.h>

#include "app/app.h"
#include "app/viewport_tools.h"
#include "render/platform.h"
#include "render/view_nav.h"
#include "sculpt/stroke_rec.h"

namespace
{
// Turns the pointer input of a frame into camera moves, strokes and tool actions. handleViewport
// gathers the ImGui state and passes it to viewportInput, which dispatches a press, carries or
// ends the drag, limits the camera distance and finds the surface under the pointer, in that
// order. dragMode is the state these steps share: 0 means no drag, and only then is a press
// dispatched. carryDrag and releaseDrag branch on it, and dragButton names the button whose
// release ends the drag.
enum Button : int
{
    kLeft = 0,
    kRight = 1,
    kMiddle = 2,
};

// Owners of the screen-shape drag.
enum ShapeOwner : int
{
    kShapeShow = 0,
    kShapeClip = 1,
    kShapeMask = 2,
};
}  // namespace

MeshHit activeHit(Scene& scene, const Ray& ray)
{
    SubTool* t = scene.activeTool();
    if (!t || !t->visible || !t->hasLevel()) return {};
    Mesh& m = t->mesh();
    if (m.faces.empty()) return {};
    // The tree is built on demand, so the first ray at a mesh without one pays for it.
    if (!m.hasBVH()) m.buildBVH();
    return m.raycast(ray);
}

BrushSettings pressBrush(const BrushSettings& hand, bool ctrl, bool shift, bool alt, bool subtract,
                         vec3 secondColor)
{
    BrushSettings b = hand;
    // Alt flips the subtract setting: with subtract on and Alt held, true != true gives reverse 0.
    b.reverse = uint8_t(alt != subtract);
    // Ctrl is tested first, so Ctrl+Shift gives the mask brush. That brush keeps reverse, while
    // smoothing clears it.
    if (ctrl) {
        b.kind = kBrushMask;
        b.trackMode = 0;
    } else if (shift) {
        b.kind = kBrushSmooth;
        b.reverse = 0;
        // The factor stays between 0.1 and 5: a radius of 0.2 with smoothaltsize 9 gives 1.0, not
        // 1.8.
        b.radius *= std::clamp(hand.smoothaltsize, 0.1f, 5.0f);
        b.trackMode = 0;
    }
    b.secondColor = secondColor;
    return b;
}

void App::report(const std::string& answer)
{
    if (answer.empty()) return;
    if (answer.rfind("error: ", 0) == 0) {
        errorText = answer.substr(7);
        openError = true;
        setStatus(errorText);
        return;
    }
    std::string text = answer;
    // toupper is undefined for negative values, which a plain char of UTF-8 text can hold, hence
    // the cast.
    text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    setStatus(text);
}

void App::handleViewport()
{
    ImGuiIO& io = ImGui::GetIO();
    PointerInput in;
    in.x = io.MousePos.x;
    in.y = io.MousePos.y;
    // No movement while the pointer is unknown (off the window).
    if (ImGui::IsMousePosValid() && ImGui::IsMousePosValid(&io.MousePosPrev)) {
        in.dx = io.MouseDelta.x;
        in.dy = io.MouseDelta.y;
    }
    for (int b = 0; b < 3; ++b) {
        in.down[size_t(b)] = ImGui::IsMouseDown(b);
        in.pressed[size_t(b)] = ImGui::IsMouseClicked(b, false);
    }
    in.wheel = io.MouseWheel;
    in.ctrl = io.KeyCtrl;
    in.shift = io.KeyShift;
    in.alt = io.KeyAlt;
    in.uiWantsMouse = io.WantCaptureMouse;
    // A press that closed a palette or the popped item acts on nothing else.
    if (swallowClick) {
        // The flag lasts as long as the left button is down, so a drag that follows the closing
        // press is kept off the view too.
        if (in.down[0]) in.uiWantsMouse = true;
        else swallowClick = false;
    }
    viewportInput(in);
}

void App::viewportInput(const PointerInput& in)
{
    const float x = in.x - viewRect[0], y = in.y - viewRect[1];
    const float h = viewRect[3];

    bool held = false;  // a taken press is still held: not over the view
    if (pressTaken) {
        if (in.down[kLeft]) held = true;
        else pressTaken = false;
    }
    const bool over = !held && !in.uiWantsMouse && x >= 0 && y >= 0 && x < viewRect[2];

    hoverHit = false;
    // Set before the dispatch so that a stroke begun in this frame gets the current size: drawSize
    // 0.1 with modelRadius 2 gives 0.2.
    brush.radius = drawSize * modelRadius;
    // Worked out before the dispatch, so the frame of a press still gets its hover hit although
    // dragMode may have changed by then.
    const bool idleOver = over && dragMode == 0 && y < h;
    if (idleOver) {
        pressDispatch(in, x, y);
        if (in.wheel != 0) nav::wheel(camera, in.wheel);
    }

    // Cleared outside an orbit, so that carryDrag chooses the pivot at the start of an orbit and
    // not in every frame of it.
    if (dragMode != 2) orbitPivoted = false;
    if (dragMode != 0) {
        // A press dispatched above is already carried in the same frame. The clamp keeps the index
        // within the three buttons.
        if (in.down[size_t(std::clamp(dragButton, 0, 2))]) {
            carryDrag(in, x, y);
        } else {
            // The mode is cleared after the call because releaseDrag still branches on it.
            releaseDrag(in.alt);
            dragMode = 0;
        }
    }

    // Stands after the wheel and the drags, which move the camera, and before the hover ray, which
    // is cast from it.
    nav::clampDistance(camera, modelRadius);

    if (idleOver || dragMode == 1) {
        const MeshHit hit = activeHit(scene, camera.ray(x, y, viewRect[2], viewRect[3]));
        hoverHit = hit.hit;
        if (hit.hit) {
            // hover keeps the last hit when the pointer leaves the model; hoverHit tells whether
            // it is current.
            hover = hit;
            const Mesh& m = scene.activeTool()->mesh();
            hoverGroup = size_t(hit.face) < m.groups.size() ? (m.groups[size_t(hit.face)] & kGroupMask) : 0;
        }
    }
}

void App::viewDrag(bool alt)
{
    dragMode = alt ? 3 : 2;
    dragButton = kLeft;
}

// The numbered cases are tried in turn and the one that takes the press returns, so their order is
// their priority. A case that misses the model starts a view drag, ends the press or lets the
// later cases try.
void App::pressDispatch(const PointerInput& in, float x, float y)
{
    const bool left = in.pressed[kLeft];
    const bool ctrl = in.ctrl, shift = in.shift, alt = in.alt;
    SubTool* t = scene.activeTool();
    const bool active = t != nullptr;
    const bool shown = active && t->visible;
    const bool figure = shown && t->ballFigure.isFigure;
    const bool plain = !ctrl && !shift;
    const Ray ray = camera.ray(x, y, viewRect[2], viewRect[3]);

    if (left) {
        dragButton = kLeft;
        // 1. Show-only shape.
        if (shown && ((ctrl && shift) || showTool != 0)) {
            // showTool 1 gives kind 1 and any other nonzero value kind 2. At 0, reached through
            // Ctrl+Shift, ctrlShiftLasso decides.
            const int kind = showTool == 1 ? 1 : showTool != 0 ? 2 : ctrlShiftLasso ? 1 : 2;
            dragMode = 5;
            shapePress(kShapeShow, kind, in.x, in.y);
            return;
        }
        // 2. Edit off.
        if (!editMode) {
            viewDrag(alt);
            setStatus("Edit is off: dragging only turns the view (Transform > Edit)");
            return;
        }
        // 3. Topology drawing on a ball figure.
        if (figure && t->ballFigure.topoEdit && plain) {
            if (!topologyClick(ray, alt)) viewDrag(alt);
            return;
        }
        // 4. Sketching on a ball figure.
        if (figure && t->ballFigure.sketchEdit && plain) {
            if (sketchPress(ray, alt)) dragMode = 13;
            else viewDrag(alt);
            return;
        }
        // 5. A ball of a figure.
        if (figure && plain) {
            // This t is the distance along the ray and hides the subtool pointer of the same name;
            // ballPress uses it to find the point that was hit.
            float t = 0;
            const int ball = morvPick(ray, &t);
            if (ball >= 0) {
                ballPress(ray, ball, t, alt, x);
                return;
            }
        }
        // 6. Grooming.
        if (groomTool >= 0 && shown && plain) {
            groomPress(ray, alt);
            return;
        }
        // 7. Curve tool or insert part.
        if ((curveTool != 0 || insertTool >= 0) && shown && plain) {
            const MeshHit hit = activeHit(scene, ray);
            if (!hit.hit) {
                viewDrag(alt);
            } else if (curveTool != 0) {
                dragMode = 7;
                curvePress(hit);
            } else {
                insertClick(hit);
            }
            return;
        }
        // 8. Gizmo.
        if (gizmoMode != 0 && shown) {
            if (!gizmoStart(x, y, ctrl, alt)) viewDrag(alt);
            return;
        }
        // 9. One-click point tool, used up by the press.
        if (pickTool >= 0 && active) {
            pressTaken = true;
            const MeshHit hit = activeHit(scene, ray);
            if (!hit.hit) setStatus("That was not on the subtool in hand");
            else pickClick(hit);
            // Cleared after a miss as well, so another try needs the tool to be chosen again.
            pickTool = -1;
            return;
        }
        // 10. Clip shape.
        if (clipTool != 0 && shown && plain) {
            dragMode = 5;
            shapePress(kShapeClip, clipTool, in.x, in.y);
            return;
        }
        // 11. Mask shape.
        if (maskTool != 0 && active) {
            dragMode = 5;
            shapePress(kShapeMask, maskTool, in.x, in.y);
            return;
        }
        // 12. Stamp click; beside the model the press passes on.
        if (stampTool >= 0 && plain && shown) {
            const MeshHit hit = activeHit(scene, ray);
            if (hit.hit) {
                stampClick(hit, alt);
                return;
            }
        }
        // 13. Curve Mode.
        if (curveMode && active && plain && !alt) {
            const int state = curveModePress(activeHit(scene, ray), x, y);
            // A nonzero answer is the drag mode to start; 0 leaves the press to turn the view.
            dragMode = state != 0 ? state : 2;
            return;
        }
        // 14. Last-stroke transform.
        if (lastTool != 0 && active && scene.lastStroke && !scene.lastStroke->points.empty()) {
            const MeshHit hit = activeHit(scene, ray);
            if (!hit.hit) {
                dragMode = 2;
            } else {
                dragMode = 8;
                lastStrokePress(hit, x, y);
            }
            return;
        }
        // 15. Stroke.
        strokePress(in, x, y);
        return;
    }
    // 16. Right press.
    if (in.pressed[kRight]) {
        dragMode = alt ? 3 : ctrl ? 4 : 2;
        dragButton = kRight;
        return;
    }
    // 17. Middle press.
    if (in.pressed[kMiddle]) {
        dragMode = 3;
        dragButton = kMiddle;
    }
}

void App::strokePress(const PointerInput& in, float x, float y)
{
    const BrushSettings copy = pressBrush(brush, in.ctrl, in.shift, in.alt, subtract, secondColor);
    // Starts the pointer average afresh, so points of the stroke before do not pull on this one.
    averageCount = 0;
    const vec3 up = camera.up();
    const float pressure = platform::penPressure();
    const Ray ray = camera.ray(x, y, viewRect[2], viewRect[3]);
    if (stroke.begin(scene, copy, ray, camera.forward(), pressure, up)) {
        dragMode = 1;
        dragButton = kLeft;
        return;
    }
    if (in.ctrl) {
        // A Ctrl-click off the model clears the mask.
        scene.maskClear();
        setStatus("Mask cleared");
        return;
    }
    viewDrag(in.alt);
}

// The checks depend on their order: stroke.tool is followed only after indexOfTool has found it in
// the scene. The last one catches a subtool whose mesh is no longer the one the stroke began on.
void App::strokeStep(float x, float y)
{
    // The stroke's subtool went away: nothing until the release.
    if (scene.indexOfTool(stroke.tool) < 0 || !stroke.tool->hasLevel() || &stroke.tool->mesh() != stroke.mesh)
        return;
    const vec2 at = nav::averagePoint(averageRing, averageCount, mouseAverage, vec2(x, y));
    stroke.update(camera.ray(at.x, at.y, viewRect[2], viewRect[3]), platform::penPressure());
}

void App::carryDrag(const PointerInput& in, float x, float y)
{
    switch (dragMode) {
    case 1:
        strokeStep(x, y);
        break;
    case 2:
        if (!orbitPivoted) {
            // Set even when there is no last stroke to turn about, so the pivot is settled once
            // and the view does not jump midway.
            orbitPivoted = true;
            if (localOrbit && scene.lastStroke && !scene.lastStroke->points.empty())
                nav::orbitPivot(camera, scene.lastStroke->points.back());
        }
        nav::orbit(camera, orbitAxis, in.dx, in.dy);
        break;
    case 3:
        nav::pan(camera, in.dx, in.dy, viewRect[3]);
        break;
    case 4:
        nav::zoom(camera, in.dy);
        break;
    case 6:
        gizmoDrag(x, y, in.shift);
        break;
    default:
        // Modes without a case of their own, such as 5, 7, 8 and 13 from the dispatch, are passed
        // on here.
        toolDragStep(x, y);
        break;
    }
}

void App::releaseDrag(bool alt)
{
    switch (dragMode) {
    case 1:
        stroke.end();
        updateScale();
        break;
    case 2:
    // Camera drags take effect as they go, so their release has nothing to finish.
    case 3:
    case 4:
        break;
    case 6:
        gizmoRelease();
        break;
    default:
        toolDragRelease(alt);
        break;
    }
}
