// Sketch drags on a ball figure: a left drag draws a stroke of balls over
// the figure, earlier strokes or other subtools; with Alt it rubs sketched
// balls out. The ball size is a share of the brush in hand, its X symmetry
// mirrors.
#include <algorithm>
#include <cctype>

#include "app/app.h"

namespace
{
float sketchSize(const BrushSettings& brush) { return std::max(1e-5f, 0.35f * brush.radius); }
}  // namespace

bool App::sketchPress(const Ray& ray, bool alt)
{
    dragButton = 0;
    const float s = sketchSize(brush);
    const bool symX = brush.symX != 0;
    if (alt) {
        if (scene.morvSketchErase(ray, 0.5f * s, true, symX) == 0) return false;
        ballDrag = BallDrag();
        ballDrag.kind = 9;
        return true;
    }
    // Hit first, so a press beside every surface leaves both undo stacks
    // as they were.
    scene.morvSketchReach();
    vec3 point;
    if (!scene.morvSketchHit(ray, point)) return false;
    const std::string m = scene.morvSketchBegin();
    if (!m.empty()) {
        report(m);
        return false;
    }
    scene.morvSketchPoint(point, s, symX);
    scene.morvRebuild(scene.activeTool());
    ballDrag = BallDrag();
    ballDrag.kind = 8;
    return true;
}

void App::sketchDragStep(float x, float y)
{
    if (!scene.activeFigure()) {
        dragMode = 0;
        return;
    }
    const Ray ray = camera.ray(x, y, viewRect[2], viewRect[3]);
    const float s = sketchSize(brush);
    const bool symX = brush.symX != 0;
    if (ballDrag.kind == 9) {
        scene.morvSketchErase(ray, 0.5f * s, false, symX);
        return;
    }
    vec3 point;
    if (scene.morvSketchHit(ray, point) && scene.morvSketchPoint(point, s, symX))
        scene.morvRebuild(scene.activeTool());
}

void App::sketchDragRelease()
{
    if (ballDrag.kind == 8 && scene.activeFigure()) {
        std::string m = scene.morvSketchEnd();
        if (!m.empty()) m[0] = char(std::toupper(static_cast<unsigned char>(m[0])));
        setStatus(m);
    } else if (ballDrag.kind == 9) {
        setStatus("Sketched balls rubbed out");
    }
    ballDrag.kind = 0;
    updateScale();
}
