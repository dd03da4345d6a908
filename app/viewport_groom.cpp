// The groom drag: a left drag with a groom brush combs, lengthens, clumps,
// spikes, twists, blows, ruffles or paints the strands of the active Fibers
// subtool, one dab each time the brush has moved far enough across the view.
#include <cctype>

#include "app/app.h"

void App::groomPress(const Ray& ray, bool alt)
{
    dragButton = 0;
    if (!scene.groomable()) {
        reportLine("error: groom brushes comb the strands of a Fibers subtool. Tool > Fibers > Accept makes one: "
                   "select it, then drag across the strands");
        return;
    }
    const float r = drawSize * modelRadius;
    vec3 p;
    if (!scene.groomPick(ray, r, p)) {
        dragMode = 2;
        return;
    }
    const std::string refused = scene.groomBegin();
    if (!refused.empty()) {
        reportLine(refused);
        return;
    }
    dragMode = 12;
    groomAlt = alt;
    groomAnchor = p;
    scene.groomDabSym(groomTool, p, vec3(), camera.forward(), r, brush.intensity, groomAlt, brush.color,
                      brush.symX != 0);
}

void App::groomDragStep(float x, float y)
{
    const float r = drawSize * modelRadius;
    const Ray ray = camera.ray(x, y, viewRect[2], viewRect[3]);
    const vec3 f = camera.forward();
    vec3 q;
    if (!scene.groomPick(ray, r, q)) {
        // The plane through the last dab that faces the camera.
        const vec3 d = normalize(ray.dir);
        const float df = dot(d, f);
        q = std::fabs(df) > 1e-6f ? ray.origin + d * (dot(groomAnchor - ray.origin, f) / df) : groomAnchor;
    }
    vec3 move = q - groomAnchor;
    move -= f * dot(move, f);
    if (!(length2(move) > r * r * 4e-4f)) return;
    scene.groomDabSym(groomTool, q, move, f, r, brush.intensity, groomAlt, brush.color, brush.symX != 0);
    groomAnchor = q;
}

void App::groomDragRelease()
{
    std::string m = scene.groomEnd(true);
    groomUnlight = frameStart + 1.2;
    if (!m.empty()) m[0] = char(std::toupper(static_cast<unsigned char>(m[0])));
    setStatus(m + ". Undo takes the stroke back");
    updateScale();
}
