// One-click tools and the last-stroke drags: a stamp pressed into the
// model, an insert part set on it, the armed contact or Sculpt HD click, and
// the last stroke moved, scaled or turned by a drag and laid again in place
// of itself.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.h"
#include "app/catalogue.h"
#include "app/viewport_tools.h"
#include "features/contact_hd.h"
#include "sculpt/stroke_replay.h"

void App::stampClick(const MeshHit& hit, bool alt)
{
    const int s = stampTool;
    if (s < 0 || s >= kStampNameCount) return;
    const float r = drawSize * modelRadius;
    const float edge = brush.liveMorv ? (0.08f - 0.065f * std::clamp(brush.liveDetail, 0.0f, 1.0f)) * r : 0.0f;
    // Without Subtract a click presses the shape in, Alt raises it.
    const float depth = (alt != subtract ? -0.25f : 0.25f) * r * brush.intensity;
    const vec3 p = hit.point;
    // A refusal (below 0) counts as nothing stamped.
    int n = std::max(0, scene.stamp(kStampShapes[s], p, r, depth, 0, edge));
    if (brush.symX && std::fabs(p.x) > 1e-4f)
        n += std::max(0, scene.stamp(kStampShapes[s], vec3(-p.x, p.y, p.z), r, depth, 0, edge));
    setStatus(std::string("Stamped ") + kStampNames[s] + " (" + std::to_string(n) + " points moved)");
}

void App::insertClick(const MeshHit& hit)
{
    const int part = insertTool;
    if (part < 0 || part >= kInsertLabelCount) return;
    std::string message;
    const int n = scene.addInsert(kInsertParts[part], hit.point, drawSize * modelRadius, message);
    if (n != 0) setStatus(std::string("Added a ") + kInsertParts[part] + " as subtool " + std::to_string(n));
    else setStatus(firstCapital(message));
    updateScale();
}

void App::pickClick(const MeshHit& hit)
{
    const int t = pickTool;
    if (t >= 10 && t <= 12) {
        const int k = t - 10;
        if (scene.contactSet(k, hit.point) && scene.activeTool()) {
            const int other = scene.activeTool()->contacts[size_t(k)].other;
            setStatus("Contact " + std::to_string(k + 1) + " is tied to subtool " + std::to_string(other + 1));
        } else {
            setStatus("There is no other shown subtool to tie to");
        }
    } else if (t == 20) {
        const int n = scene.sculptHD(hit.point, int(sculptHdSubdiv), hdRound, hd::kBudget);
        setStatus(n > 0 ? std::to_string(n) + " points added round that point: sculpt the fine detail there"
                        : std::string("Nothing to divide there"));
        updateScale();
    }
}

void App::lastStrokePress(const MeshHit& hit, float x, float y)
{
    dragButton = 0;
    lastCopy = *scene.lastStroke;
    lastGrab = hit.point;
    // The turn's axis: the normal of the face nearest the stroke's start,
    // from a level whose hierarchy is built.
    lastAxis = vec3(0, 0, 0);
    SubTool* t = scene.activeTool();
    if (t && t->hasLevel() && !t->mesh().faces.empty() && !lastCopy.points.empty()) {
        Mesh& m = t->mesh();
        if (!m.hasBVH()) m.buildBVH();
        vec3 n;
        int face = -1;
        m.closestPoint(lastCopy.points.front(), &n, &face);
        if (face >= 0) lastAxis = n;
    }
    lastPress = lastMouse = vec2(x + viewRect[0], y + viewRect[1]);
}

void App::lastStrokeStep(float x, float y)
{
    const vec2 pointer(x + viewRect[0], y + viewRect[1]);
    if (pointer == lastMouse) return;
    lastMouse = pointer;
    // Every frame starts again from the stroke as it was at the press.
    StrokeRec next;
    if (lastTool == 1) {
        const MeshHit hit = activeHit(scene, camera.ray(x, y, viewRect[2], viewRect[3]));
        if (!hit.hit) return;
        next = strokeMoved(lastCopy, hit.point - lastGrab);
    } else {
        const float t = (pointer.x - lastPress.x) / uiScale;
        if (lastTool == 2) next = strokeScaled(lastCopy, std::pow(2.0f, t / 160));
        else next = strokeTurned(lastCopy, lastAxis, t / 90);
    }
    scene.transformLast(next);
}

void App::lastStrokeRelease()
{
    static const char* const did[] = {"moved", "at its new size", "turned"};
    const char* word = lastTool == 1 ? did[0] : lastTool == 2 ? did[1] : did[2];
    setStatus(std::string("The last stroke is laid again ") + word + ". Undo takes it back");
    lastTool = 0;
    lastCopy = StrokeRec();
    updateScale();
}
