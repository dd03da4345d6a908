// Sculpt layers: the layer arithmetic and the basic operations (new, record,
// show, intensity, move, rename, delete, bake all).
#include "features/layers.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/normals_refit.h"
#include "scene/scene.h"

namespace {

// Below this many points the loops stay on one thread.
constexpr long kParallelPoints = 20000;

// Adds delta x f to dst for n elements. The two arrays must not overlap, as __restrict promises
// the compiler.
template <class T>
void addScaled(T* __restrict dst, const T* __restrict delta, float f, long n)
{
#pragma omp parallel for schedule(static) if (n >= kParallelPoints)
    for (long i = 0; i < n; ++i)
        dst[i] += delta[i] * f;
}

using layer::isLayer;
using layer::layerTool;

// Ends the recording: the recording layer goes from weight 1 to its
// intensity.
void stopRecording(SubTool& t)
{
    const int32_t r = t.recordingLayer;
    // Read while t still names the recording layer, since weight() depends on it. At intensity 0.4
    // the change below is 0.4 - 1 = -0.6.
    const float before = layer::weight(t, r);
    t.recordingLayer = -1;
    if (!isLayer(t, r))
        return;
    layer::adjust(t, t.layers[size_t(r)], layer::weight(t, r) - before);
}

}  // namespace

// Adds f times the layer's deltas to the mesh; a negative f takes them off. Shape deltas of the
// wrong size stop everything, while colour or mask deltas that do not match are skipped on their
// own.
void applyLayer(Mesh& mesh, const SculptLayer& L, float f)
{
    const size_t V = mesh.positions.size();
    if (L.shapeDeltas.size() != V)
        return;
    const long n = long(V);
    addScaled(mesh.positions.data(), L.shapeDeltas.data(), f, n);
    if (L.colorDeltas.size() == V && mesh.colors.size() == V)
        addScaled(mesh.colors.data(), L.colorDeltas.data(), f, n);
    if (L.maskDeltas.size() == V && mesh.mask.size() == V)
    {
        float* mask = mesh.mask.data();
        const float* d = L.maskDeltas.data();
#pragma omp parallel for schedule(static) if (n >= kParallelPoints)
        // The mask is held to 0..1: 0.9 + 0.4 x 0.5 gives 1, not 1.1.
        for (long i = 0; i < n; ++i)
            mask[i] = std::min(1.0f, std::max(0.0f, mask[i] + d[i] * f));
    }
}

namespace layer {

SubTool* layerTool(Scene& s)
{
    SubTool* t = s.activeTool();
    return t && t->hasLevel() ? t : nullptr;
}

// The sign is tested first, as -1 stands for no layer and would become a huge size_t.
bool isLayer(const SubTool& t, int32_t n) { return n >= 0 && size_t(n) < t.layers.size(); }

// The factor at which layer i counts on the mesh now. Hidden wins over recording, and recording
// wins over the intensity. Operations that change one of these read the weight before and after
// and pass the difference to adjust(), so the mesh is never rebuilt from a base.
float weight(const SubTool& t, int32_t i)
{
    if (!isLayer(t, i))
        return 0;
    const SculptLayer& L = t.layers[size_t(i)];
    if (!L.shown)
        return 0;
    return i == t.recordingLayer ? 1.0f : L.intensity;
}

// Deltas are per point of one level, so a layer made on another level must not be applied to this
// mesh.
bool fits(const SubTool& t, const SculptLayer& L)
{
    return t.hasLevel() && L.level == t.level && L.shapeDeltas.size() == t.mesh().positions.size();
}

void adjust(SubTool& t, const SculptLayer& L, float f)
{
    if (f != 0 && fits(t, L))
        applyLayer(t.mesh(), L, f);
}

// Bit 0 is shape, bit 1 paint, bit 2 mask; layerSplit tests the same bits. Arrays of the wrong
// size count as unchanged, as in applyLayer. Shape and mask changes together give 5, which
// kindCount turns into 2.
unsigned kinds(const SculptLayer& L)
{
    const size_t V = L.shapeDeltas.size();
    auto nonZero = [](const vec3& d) { return d.x != 0 || d.y != 0 || d.z != 0; };
    const bool shape = std::any_of(L.shapeDeltas.begin(), L.shapeDeltas.end(), nonZero);
    const bool paint =
        L.colorDeltas.size() == V && std::any_of(L.colorDeltas.begin(), L.colorDeltas.end(), nonZero);
    const bool mask = L.maskDeltas.size() == V &&
                      std::any_of(L.maskDeltas.begin(), L.maskDeltas.end(), [](float d) { return d != 0; });
    return (shape ? 1u : 0u) | (paint ? 2u : 0u) | (mask ? 4u : 0u);
}

int kindCount(const SculptLayer& L)
{
    const unsigned k = kinds(L);
    return int(k & 1u) + int((k >> 1) & 1u) + int((k >> 2) & 1u);
}

bool roomFor(const SubTool& t, int more)
{
    return t.layers.size() + size_t(more) <= size_t(project::kMaxLayers);
}

// Closes an operation that may have moved the mesh. It comes after the last adjust() and after
// recordingLayer has its new value, because that value decides whether the recording base is
// renewed or dropped.
void finish(SubTool& t)
{
    if (t.recordingLayer >= 0)
    {
        startRec(t);
    }
    else
    {
        // The base means nothing without a recording layer.
        std::vector<vec3>().swap(t.recBasePositions);
        std::vector<vec3>().swap(t.recBaseColors);
        std::vector<float>().swap(t.recBaseMask);
    }
    meshrefit::normalsAndRefitAll(t.mesh());
    t.markAllChanged();
}

// Forgets the layers without touching the mesh, which keeps whatever they had added.
void dropAll(SubTool& t)
{
    t.layers.clear();
    t.selectedLayer = -1;
    t.recordingLayer = -1;
    t.recBasePositions.clear();
    t.recBaseColors.clear();
    t.recBaseMask.clear();
}

}  // namespace layer

int32_t Scene::layerNew(const std::string& name)
{
    SubTool* t = layerTool(*this);
    if (!t || !layer::roomFor(*t, 1))
        return -1;
    // Pending edits belong to the layer recording until now, so they are synced before the
    // recording changes hands.
    layerSync(*t);
    snapshotTool("New Layer");
    Mesh& m = t->mesh();
    m.ensureAttributes();
    const size_t V = m.positions.size();
    stopRecording(*t);
    SculptLayer L;
    // Numbered from the count before the push: with two layers present the new one is "Layer 3".
    L.name = name.empty() ? "Layer " + std::to_string(t->layers.size() + 1) : name;
    L.level = t->level;
    // With zero deltas the new layer can start at weight 1 without changing the mesh.
    L.shapeDeltas.assign(V, vec3());
    L.colorDeltas.assign(V, vec3());
    L.maskDeltas.assign(V, 0.0f);
    t->layers.push_back(std::move(L));
    const int32_t index = int32_t(t->layers.size()) - 1;
    t->selectedLayer = t->recordingLayer = index;
    layer::finish(*t);
    return index;
}

// Works as a switch: calling it on the layer that is recording only stops it. Another recording
// layer is stopped first, so at most one is at weight 1 for recording.
bool Scene::layerRecord(int32_t n)
{
    SubTool* t = layerTool(*this);
    if (!t || !isLayer(*t, n) || !layer::fits(*t, t->layers[size_t(n)]))
        return false;
    layerSync(*t);
    snapshotTool("Record Layer");
    // Taken before stopRecording, which clears recordingLayer.
    const bool stops = t->recordingLayer == n;
    stopRecording(*t);
    if (!stops)
    {
        // Shown, at weight 1.
        SculptLayer& L = t->layers[size_t(n)];
        // 0 for a hidden layer, otherwise its intensity; the layer is then raised by the rest, 0.6
        // from an intensity of 0.4.
        const float before = layer::weight(*t, n);
        L.shown = true;
        t->recordingLayer = n;
        layer::adjust(*t, L, 1 - before);
    }
    t->selectedLayer = n;
    layer::finish(*t);
    return true;
}

bool Scene::layerSetVisible(int32_t n, bool on)
{
    SubTool* t = layerTool(*this);
    if (!t || !isLayer(*t, n))
        return false;
    layerSync(*t);
    SculptLayer& L = t->layers[size_t(n)];
    if (L.shown == on)
        return true;
    snapshotTool(on ? "Show Layer" : "Hide Layer");
    // Must precede the changes to recordingLayer and shown. Hiding the recording layer takes off
    // its full weight 1, not its intensity.
    const float before = layer::weight(*t, n);
    if (!on && t->recordingLayer == n)
        t->recordingLayer = -1;
    L.shown = on;
    layer::adjust(*t, L, layer::weight(*t, n) - before);
    layer::finish(*t);
    return true;
}

// Moves a shown layer by the difference alone: 0.5 to 0.8 adds 0.3 of its deltas. Any finite value
// is accepted, negative ones too.
bool Scene::layerSetIntensity(int32_t n, float value)
{
    SubTool* t = layerTool(*this);
    if (!t || !isLayer(*t, n) || !std::isfinite(value))
        return false;
    layerSync(*t);
    SculptLayer& L = t->layers[size_t(n)];
    if (L.intensity == value)
        return true;
    snapshotTool("Layer Intensity");
    const float before = L.intensity;
    L.intensity = value;
    // The recording layer stays at weight 1 until its recording stops.
    if (L.shown && t->recordingLayer != n)
        layer::adjust(*t, L, value - before);
    layer::finish(*t);
    return true;
}

bool Scene::layerMove(int32_t n, int32_t offset)
{
    SubTool* t = layerTool(*this);
    // Summed in 64 bits so that a large offset cannot overflow before the range test.
    const int64_t m = int64_t(n) + offset;
    if (!t || !isLayer(*t, n) || m < 0 || m >= int64_t(t->layers.size()))
        return false;
    layerSync(*t);
    snapshotTool("Move Layer");
    const int32_t to = int32_t(m);
    std::swap(t->layers[size_t(n)], t->layers[size_t(to)]);
    // The recording index follows its layer, whichever of the two swapped places it held.
    if (t->recordingLayer == n)
        t->recordingLayer = to;
    else if (t->recordingLayer == to)
        t->recordingLayer = n;
    t->selectedLayer = to;
    return true;
}

bool Scene::layerRename(int32_t n, const std::string& name)
{
    SubTool* t = layerTool(*this);
    if (!t || !isLayer(*t, n) || name.empty())
        return false;
    snapshotTool("Rename Layer");
    t->layers[size_t(n)].name = name;
    return true;
}

bool Scene::layerDelete(int32_t n)
{
    SubTool* t = layerTool(*this);
    if (!t || !isLayer(*t, n))
        return false;
    layerSync(*t);
    snapshotTool("Delete Layer");
    const SculptLayer& L = t->layers[size_t(n)];
    // Done before the erase, while L and the index n still refer to this layer.
    if (L.shown)
        layer::adjust(*t, L, -layer::weight(*t, n));
    if (t->recordingLayer == n)
        t->recordingLayer = -1;
    else if (t->recordingLayer > n)
        --t->recordingLayer;
    t->layers.erase(t->layers.begin() + n);
    // Selects the layer that moved into the gap, or the new last one; deleting the only layer
    // gives -1.
    t->selectedLayer = std::min(n, int32_t(t->layers.size()) - 1);
    layer::finish(*t);
    return true;
}

// Removes all layers while the mesh keeps what the shown ones add, and returns how many there
// were. Hidden layers leave no trace.
int32_t Scene::layerBakeAll()
{
    SubTool* t = layerTool(*this);
    if (!t || t->layers.empty())
        return 0;
    layerSync(*t);
    snapshotTool("Bake All Layers");
    // Only the recording layer changes anything: from weight 1 to its intensity.
    for (size_t i = 0; i < t->layers.size(); ++i)
    {
        const SculptLayer& L = t->layers[i];
        // Zero for a layer that is not recording, so adjust() does nothing. recordingLayer must
        // stay set until this loop ends.
        if (L.shown)
            layer::adjust(*t, L, L.intensity - layer::weight(*t, int32_t(i)));
    }
    const int32_t count = int32_t(t->layers.size());
    t->layers.clear();
    t->selectedLayer = t->recordingLayer = -1;
    layer::finish(*t);
    return count;
}
