// Presses and drags of the viewport tools whose tools come later. Each keeps
// its place in the press dispatch: a press answers as if nothing were under
// the pointer, so the dispatch falls back to turning the view, and the drag
// states they start carry and end without changing anything.
#include "app/app.h"

bool App::topologyClick(const Ray&, bool)
{
    return false;
}

bool App::sketchPress(const Ray&, bool)
{
    return false;
}

int App::morvPick(const Ray&)
{
    return -1;
}

void App::ballPress(int, bool alt)
{
    if (!alt) dragMode = 11;
}

bool App::groomPress(const Ray&)
{
    return false;
}

void App::curvePress(const MeshHit&) {}

void App::insertClick(const MeshHit&) {}

void App::pickClick(const MeshHit&) {}

void App::shapePress(int, int, float, float) {}

void App::stampClick(const MeshHit&) {}

int App::curveModePress(const MeshHit&, float, float)
{
    return 0;
}

void App::lastStrokePress(const MeshHit&) {}

void App::toolDragStep(float, float) {}

void App::toolDragRelease() {}
