// Self-test mode: divide the start-up model, lay seven fixed strokes through
// the stroke engine and print the figures for comparison between builds.
#include <cmath>
#include <cstdio>

#include "app/app.h"

namespace
{
// Runs a fixed sculpting sequence and prints the resulting counts. selftest divides the model,
// fixes the camera and brush, and hands each table entry to selftestStroke, which drives a Stroke
// through begin, update and end as a drag would. Coordinates are fractions of the viewport, so
// viewRect must be set beforehand. A stroke that misses sets exitCode to 2, and the run goes on
// with the next one.
struct FixedStroke
{
    int kind;
    float x0, y0, x1, y1;
};
}  // namespace

void App::selftestStroke(int kind, float x0, float y0, float x1, float y1)
{
    BrushSettings copy = brush;
    copy.kind = kind;
    copy.reverse = 0;
    const float W = viewRect[2], H = viewRect[3];
    const float a = camera.yaw, b = camera.pitch;
    // The unit view direction from yaw and pitch; both at 0 give (0, 0, -1).
    const vec3 dir(-std::sin(a) * std::cos(b), -std::sin(b), -std::cos(a) * std::cos(b));
    Stroke s;
    if (!s.begin(scene, copy, camera.ray(x0 * W, y0 * H, W, H), dir, 1.0f, vec3(0, 1, 0))) {
        exitCode = 2;
        std::printf("selftest: stroke %s missed the model\n", brushName(kind));
        std::fflush(stdout);
        return;
    }
    // begin has used the start point, so the steps run from 1 to 30 and the last lands exactly on
    // the end point.
    for (int i = 1; i <= 30; ++i) {
        const float t = float(i) / 30.0f;
        s.update(camera.ray((x0 + (x1 - x0) * t) * W, (y0 + (y1 - y0) * t) * H, W, H), 1.0f);
    }
    s.end();
}

void App::selftest()
{
    for (int i = 0; i < 2; ++i) scene.divide(true);
    updateScale();
    camera.yaw = 0.35f;
    camera.pitch = 0.2f;

    brush.symX = 1;
    brush.intensity = 0.6f;
    brush.radius = 0.1f * modelRadius;
    const float keptSize = drawSize;
    drawSize = 0.1f;

    const FixedStroke strokes[] = {
        {kBrushMorvBuildup, 0.44f, 0.36f, 0.5f, 0.33f}, {kBrushStandard, 0.46f, 0.6f, 0.56f, 0.62f},
        {kBrushCrease, 0.42f, 0.52f, 0.6f, 0.5f},       {kBrushInflate, 0.52f, 0.42f, 0.54f, 0.45f},
        {kBrushSnakeHook, 0.47f, 0.24f, 0.45f, 0.14f},  {kBrushPaint, 0.4f, 0.7f, 0.6f, 0.72f},
        {kBrushMask, 0.6f, 0.4f, 0.63f, 0.56f},
    };
    for (const FixedStroke& f : strokes) {
        // Brush changes carry over to later entries, so the table order matters: the larger radius
        // lasts until the paint entry resets it, and paint's intensity of 1 also applies to the
        // mask stroke.
        if (f.kind == kBrushSnakeHook) brush.radius = 0.16f * modelRadius;
        if (f.kind == kBrushPaint) {
            brush.color = vec3(0.15f, 0.45f, 0.85f);
            brush.intensity = 1;
            brush.radius = 0.1f * modelRadius;
        }
        selftestStroke(f.kind, f.x0, f.y0, f.x1, f.y1);
    }

    drawSize = keptSize;
    brush.intensity = 0.5f;
    updateScale();
    view.polyframe = 0;
    std::printf("selftest: %zu polys after sculpt, undo steps %zu\n", size_t(scene.totalFaces()),
                scene.undoStack.size());
    std::fflush(stdout);
}
