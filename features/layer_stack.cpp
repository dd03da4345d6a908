// Sculpt layer stack edits: merge down, split by kind of change, duplicate
// and invert.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "features/layers.h"
#include "scene/scene.h"

using layer::isLayer;
using layer::layerTool;

namespace {

// d[i] = d[i] x s + u[i] x p.
template <class T>
void combine(std::vector<T>& d, const std::vector<T>& u, float s, float p)
{
    const long n = long(d.size());
    T* dst = d.data();
    const T* up = u.data();
#pragma omp parallel for schedule(static) if (n >= 20000)
    for (long i = 0; i < n; ++i)
        dst[i] = dst[i] * s + up[i] * p;
}

template <class T>
void scale(std::vector<T>& d, float s)
{
    for (T& v : d)
        v = v * s;
}

// L's deltas of one kind at weight 1 folded into D's: both hold one per
// shape delta of D, or D's alone are scaled, or D's do not take part.
template <class T>
void foldKind(std::vector<T>& d, const std::vector<T>& u, size_t V, float s, float p)
{
    if (d.size() != V)
        return;
    if (u.size() == V)
        combine(d, u, s, p);
    else
        scale(d, s);
}

// A copy of L holding one kind of change: the other delta arrays zero.
SculptLayer kindOf(const SculptLayer& L, int kind)
{
    static const char* const kSuffix[3] = {" shape", " paint", " mask"};
    const size_t V = L.shapeDeltas.size();
    SculptLayer k;
    k.name = L.name + kSuffix[kind];
    k.intensity = L.intensity;
    k.shown = L.shown;
    k.level = L.level;
    k.shapeDeltas = kind == 0 ? L.shapeDeltas : std::vector<vec3>(V);
    k.colorDeltas = kind == 1 ? L.colorDeltas : std::vector<vec3>(V);
    k.maskDeltas = kind == 2 ? L.maskDeltas : std::vector<float>(V, 0.0f);
    return k;
}

}  // namespace

bool Scene::layerMergeDown(int32_t n)
{
    SubTool* t = layerTool(*this);
    if (!t || !isLayer(*t, n))
        return false;
    layerSync(*t);
    snapshotTool("Merge Layer Down");
    const SculptLayer& L = t->layers[size_t(n)];
    const float P = L.intensity, wL = layer::weight(*t, n);
    const bool upper = layer::fits(*t, L);
    if (n == 0)
    {
        // Nothing below: the level keeps L at its intensity, also when hidden.
        if (upper)
            layer::adjust(*t, L, P - wL);
    }
    else
    {
        SculptLayer& D = t->layers[size_t(n - 1)];
        const float S = D.intensity, wD = layer::weight(*t, n - 1);
        if (upper && layer::fits(*t, D))
        {
            // The level holds P x L + S x D, which D holds at weight 1 after.
            layer::adjust(*t, D, S - wD);
            layer::adjust(*t, L, P - wL);
            const size_t V = D.shapeDeltas.size();
            combine(D.shapeDeltas, L.shapeDeltas, S, P);
            foldKind(D.colorDeltas, L.colorDeltas, V, S, P);
            foldKind(D.maskDeltas, L.maskDeltas, V, S, P);
        }
        else
        {
            // Nothing combined: D still goes to weight 1, on the level too.
            layer::adjust(*t, D, 1 - wD);
        }
        D.shown = true;
        D.intensity = 1;
    }
    if (t->recordingLayer == n)
        t->recordingLayer = -1;
    else if (t->recordingLayer > n)
        --t->recordingLayer;
    t->layers.erase(t->layers.begin() + n);
    t->selectedLayer = t->layers.empty() ? -1 : std::max(n - 1, 0);
    layer::finish(*t);
    return true;
}

int32_t Scene::layerSplit(int32_t n)
{
    SubTool* t = layerTool(*this);
    if (!t || !isLayer(*t, n))
        return 0;
    layerSync(*t);
    const SculptLayer& L = t->layers[size_t(n)];
    const unsigned kinds = layer::kinds(L);
    const int count = layer::kindCount(L);
    if (count < 2 || !layer::roomFor(*t, count - 1))
        return 0;
    snapshotTool("Split Layer");
    std::vector<SculptLayer> parts;
    for (int k = 0; k < 3; ++k)
        if (kinds & (1u << k))
            parts.push_back(kindOf(L, k));
    const bool recorded = t->recordingLayer == n;
    t->layers.erase(t->layers.begin() + n);
    t->layers.insert(t->layers.begin() + n, std::make_move_iterator(parts.begin()),
                     std::make_move_iterator(parts.end()));
    if (t->recordingLayer > n)
        t->recordingLayer += count - 1;
    t->selectedLayer = n;
    // Only the first part goes on recording: the others leave weight 1 for
    // their intensity.
    if (recorded && t->layers[size_t(n)].intensity != 1)
    {
        for (int k = 1; k < count; ++k)
        {
            const SculptLayer& part = t->layers[size_t(n + k)];
            if (part.shown)
                layer::adjust(*t, part, part.intensity - 1);
        }
        layer::finish(*t);
    }
    return count;
}

int32_t Scene::layerDuplicate(int32_t n)
{
    SubTool* t = layerTool(*this);
    if (!t || !isLayer(*t, n) || !layer::roomFor(*t, 1))
        return -1;
    layerSync(*t);
    snapshotTool("Duplicate Layer");
    SculptLayer copy = t->layers[size_t(n)];
    copy.name += " copy";
    std::vector<vec3>().swap(copy.mddFrames);
    copy.mddFrameCount = 0;
    t->layers.insert(t->layers.begin() + n + 1, std::move(copy));
    if (t->recordingLayer > n)
        ++t->recordingLayer;
    // The copy never records: it shows at its intensity.
    const SculptLayer& added = t->layers[size_t(n + 1)];
    if (added.shown)
        layer::adjust(*t, added, added.intensity);
    layer::finish(*t);
    t->selectedLayer = n + 1;
    return n + 1;
}

bool Scene::layerInvert(int32_t n)
{
    SubTool* t = layerTool(*this);
    if (!t || !isLayer(*t, n))
        return false;
    layerSync(*t);
    snapshotTool("Invert Layer");
    SculptLayer& L = t->layers[size_t(n)];
    layer::adjust(*t, L, -2 * layer::weight(*t, n));
    const size_t V = L.shapeDeltas.size();
    scale(L.shapeDeltas, -1);
    if (L.colorDeltas.size() == V)
        scale(L.colorDeltas, -1);
    if (L.maskDeltas.size() == V)
        scale(L.maskDeltas, -1);
    layer::finish(*t);
    return true;
}
