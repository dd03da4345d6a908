// Recording into a sculpt layer: the net change of the current level since
// the recording base goes into the recording layer's deltas.
#include "scene/scene.h"

void Scene::layerSync(SubTool& t)
{
    if (t.recordLayer == -1)
        return;
    const bool fits = t.recordLayer >= 0 && size_t(t.recordLayer) < t.layers.size() && t.hasLevel() &&
                      t.layers[size_t(t.recordLayer)].level == t.level;
    if (!fits)
    {
        t.recordLayer = -1;
        return;
    }
    SculptLayer& L = t.layers[size_t(t.recordLayer)];
    const Mesh& m = t.mesh();
    const size_t V = m.positions.size();
    if (L.shapeDeltas.size() != V || t.recordPositions.size() != V)
    {
        t.recordLayer = -1;
        return;
    }
    // The deltas of colours and mask are written at every point, so they take
    // part only when the layer holds one per point as well.
    const bool colors = m.colors.size() == V && t.recordColors.size() == V && L.colorDeltas.size() == V;
    const bool masks = m.mask.size() == V && t.recordMask.size() == V && L.maskDeltas.size() == V;

    const long n = long(V);
#pragma omp parallel for schedule(static) if (n >= 20000)
    for (long i = 0; i < n; ++i)
    {
        const size_t k = size_t(i);
        L.shapeDeltas[k] += m.positions[k] - t.recordPositions[k];
        t.recordPositions[k] = m.positions[k];
        if (colors)
        {
            L.colorDeltas[k] += m.colors[k] - t.recordColors[k];
            t.recordColors[k] = m.colors[k];
        }
        if (masks)
        {
            L.maskDeltas[k] += m.mask[k] - t.recordMask[k];
            t.recordMask[k] = m.mask[k];
        }
    }
}
