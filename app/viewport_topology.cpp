// A click in Edit Topology mode on a ball figure: Alt deletes the point under
// the pointer (or pans), a point is joined to, a surface gets a new point,
// and empty space ends the strip and turns the view.
#include <algorithm>

#include "app/app.h"

bool App::topologyClick(const Ray& ray, bool alt)
{
    scene.morvTopoReady();
    const int p = scene.morvTopoPick(ray, std::max(1e-6f, 0.012f * modelRadius));
    dragButton = 0;
    const bool symX = brush.symX != 0;
    if (alt) {
        if (p < 0) return false;
        report(scene.morvTopoDeletePoint(p, symX));
        return true;
    }
    if (p >= 0) {
        report(scene.morvTopoClick(p, vec3(0, 0, 0), vec3(0, 0, 0), symX, true));
        return true;
    }
    vec3 point, normal;
    if (scene.morvTopoHit(ray, point, normal)) {
        report(scene.morvTopoClick(-1, point, normal, symX, true));
        return true;
    }
    SubTool* t = scene.activeFigure();
    if (t && t->ballFigure.topoSelected >= 0) {
        t->ballFigure.topoSelected = -1;
        scene.morvRebuild(t);
        setStatus("No point is selected: the next click starts a new strip");
    }
    return false;
}
