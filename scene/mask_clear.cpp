// Clearing the mask of the active subtool.
#include "scene/scene.h"

// Sets each nonzero mask value of the active level to 0, recording the point and its old value in
// a sparse undo step; a mask already clear, or without one value per point, leaves no step.
void Scene::maskClear()
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel()) return;
    Mesh& m = t->mesh();
    if (m.mask.size() != m.vertexCount()) return;
    auto step = std::make_unique<UndoStep>();
    step->tool = active;
    step->level = t->level;
    step->label = "Clear Mask";
    for (size_t i = 0; i < m.mask.size(); ++i) {
        if (m.mask[i] == 0) continue;
        step->points.push_back(int32_t(i));
        step->positions.push_back(m.positions[i]);
        step->mask.push_back(m.mask[i]);
        m.mask[i] = 0;
    }
    if (step->points.empty()) return;
    t->noteChanged(step->points, {});
    pushSparse(std::move(step));
}
