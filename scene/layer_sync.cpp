// Recording into a sculpt layer: the net change of the current level since
// the recording base goes into the recording layer's deltas.
#include "scene/scene.h"

namespace {

// dst[i] += now[i] - base[i], base[i] = now[i], in equal contiguous blocks
// one per thread.
template <class T>
void moveChange(T* __restrict dst, T* __restrict base, const T* __restrict now, long n)
{
#pragma omp parallel for schedule(static) if (n >= 20000)
    for (long i = 0; i < n; ++i)
    {
        dst[i] += now[i] - base[i];
        base[i] = now[i];
    }
}

}  // namespace

void startRec(SubTool& t)
{
    if (!t.hasLevel())
        return;
    const Mesh& m = t.mesh();
    t.recBasePositions = m.positions;
    t.recBaseColors = m.colors;
    t.recBaseMask = m.mask;
}

void Scene::layerSync(SubTool& t)
{
    if (t.recordingLayer == -1)
        return;
    const bool fits = t.recordingLayer >= 0 && size_t(t.recordingLayer) < t.layers.size() && t.hasLevel() &&
                      t.layers[size_t(t.recordingLayer)].level == t.level;
    if (!fits)
    {
        t.recordingLayer = -1;
        return;
    }
    SculptLayer& L = t.layers[size_t(t.recordingLayer)];
    const Mesh& m = t.mesh();
    const size_t V = m.positions.size();
    if (L.shapeDeltas.size() != V || t.recBasePositions.size() != V)
    {
        t.recordingLayer = -1;
        return;
    }
    // The deltas of colours and mask are written at every point, so they take
    // part only when the layer holds one per point as well.
    const bool colors = m.colors.size() == V && t.recBaseColors.size() == V && L.colorDeltas.size() == V;
    const bool masks = m.mask.size() == V && t.recBaseMask.size() == V && L.maskDeltas.size() == V;

    const long n = long(V);
    moveChange(L.shapeDeltas.data(), t.recBasePositions.data(), m.positions.data(), n);
    if (colors)
        moveChange(L.colorDeltas.data(), t.recBaseColors.data(), m.colors.data(), n);
    if (masks)
        moveChange(L.maskDeltas.data(), t.recBaseMask.data(), m.mask.data(), n);
}
