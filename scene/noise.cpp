// Surface noise on the active subtool: showing it, taking it off again and
// making it part of the model, each one sparse undo step that carries the
// noise layer as it was.
#include "scene/noise.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "scene/scene.h"

namespace {

// Below this many points the loops stay on one thread.
constexpr int64_t kParallelPoints = 16384;

// Noise laid on another level, or on a different number of points, does not count as showing. The
// size match is what lets noiseSet subtract the offsets by index.
bool showsOn(const SubTool& t)
{
    return t.noise.on && t.hasLevel() && t.noise.level == t.level && t.noise.offsets.size() == t.mesh().vertexCount();
}

inline vec3 towards(vec3 c, vec3 k, float a) { return c + (k - c) * a; }

// Normals, BVH and refresh flags after the level's points changed.
void refreshLevel(SubTool& t)
{
    // The refit is skipped when there is no tree yet. attrsChanged is set as well because noise
    // can change colours along with points.
    Mesh& m = t.mesh();
    m.computeNormals();
    if (m.hasBVH())
        m.refitBVH();
    t.pointsMoved = 1;
    t.attrsChanged = 1;
    ++t.changeCount;
}

}  // namespace

// Settles all directions before any point moves, then samples each point where it stood without
// this noise. Noise already showing has to be taken off first, as noiseSet does, or the new layer
// would be stacked on the old one.
void noiseFill(Mesh& m, NoiseLayer& layer, const NoiseSet& set, float smoothing)
{
    const int64_t n = int64_t(m.vertexCount());
    m.computeNormals();
    std::vector<vec3> dir = m.normals;
    dir.resize(size_t(n), vec3(0, 0, 1));
    // Rounds to whole passes: 0.5 gives 4, 1 and above give 8, and zero or less gives none.
    const int passes = smoothing >= 0 ? int(std::min(smoothing, 1.0f) * 8 + 0.5f) : 0;
    if (passes > 0 && !m.adjacencyCurrent())
        m.buildAdjacency();
    // A pass reads dir and writes next, then the two are swapped, so no point sees a neighbour's
    // direction from the same pass.
    std::vector<vec3> next(passes > 0 ? size_t(n) : 0);
    for (int k = 0; k < passes; ++k)
    {
        const vec3* D = dir.data();
        vec3* out = next.data();
#pragma omp parallel for schedule(static) if (n > kParallelPoints)
        for (int64_t i = 0; i < n; ++i)
        {
            vec3 s = D[i];
            const IdxSpan nb = m.neighbours(int(i));
            for (size_t e = 0; e < nb.size(); ++e)
                s += D[nb[e]];
            // Directions that nearly cancel have no usable sum, so the point keeps the one it had.
            const float l2 = length2(s);
            out[i] = l2 > 1e-12f ? s / std::sqrt(l2) : D[i];
        }
        dir.swap(next);
    }

    // The offsets start at zero, so when the mode only colours, adding them here and subtracting
    // them later moves nothing.
    layer.offsets.assign(size_t(n), vec3());
    const float b = set.colorblend;
    const bool hasColors = m.colors.size() == size_t(n);
    const bool blend = b != 0 && hasColors;
    // The colours are saved before the loop below mixes into them, because a blend can't be
    // subtracted afterwards.
    if (blend)
        layer.baseColors = m.colors;
    else
        std::vector<vec3>().swap(layer.baseColors);
    const bool raise = set.mode == 1;
    const bool hasMask = m.mask.size() == size_t(n);
    const noise::Eval eval(set);
    const vec3* D = dir.data();
    vec3* P = m.positions.data();
    vec3* C = hasColors ? m.colors.data() : nullptr;
    const float* M = hasMask ? m.mask.data() : nullptr;
    vec3* off = layer.offsets.data();
#pragma omp parallel for schedule(static) if (n > kParallelPoints)
    for (int64_t i = 0; i < n; ++i)
    {
        const float v = eval.at(P[i]);
        // A fully masked point gets weight 0 and keeps both its place and its colour.
        const float w = M ? 1 - M[i] : 1.0f;
        if (raise)
            off[i] = D[i] * (set.strength * v * w);
        if (blend)
        {
            const float t = 0.5f * v + 0.5f;
            // Negative b pulls high spots towards col0, positive b pulls low spots towards col1,
            // and strength stops growing beyond 1 either way. With v 0.5, t is 0.75: b -0.5 mixes
            // 0.375 of col0, while b 0.5 mixes 0.25 * 0.5 = 0.125 of col1, both unmasked.
            if (b < -1)
                C[i] = towards(C[i], set.col0, t * w);
            else if (b <= 0)
                C[i] = towards(C[i], set.col0, t * (-b) * w);
            else
                C[i] = towards(C[i], set.col1, (1 - t) * std::min(b, 1.0f) * w);
        }
        P[i] += off[i];
    }
}

bool Scene::noiseShowing() const
{
    const SubTool* t = activeTool();
    return t && showsOn(*t);
}

bool Scene::noiseSet(const NoiseSet& set, bool on, float smoothing)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || !noise::finite(set) || !std::isfinite(smoothing))
        return false;
    const bool showing = showsOn(*t);
    if (!showing && !on)
    {
        // With nothing shown and nothing to show, only the settings are kept. Any stale layer is
        // dropped, no undo step is made, and the result is false.
        t->noise = NoiseLayer();
        t->noise.set = set;
        return false;
    }
    Mesh& m = t->mesh();
    m.ensureAttributes();
    // Made while the old noise is still on the mesh, so the step's points agree with the layer it
    // is given below.
    UndoPtr step = sparseAll(showing && !on ? "Surface Noise Off" : "Surface Noise");
    step->isNoise = 1;
    // Take the old noise off, then hand the layer as it was to the step.
    NoiseLayer& layer = t->noise;
    const int64_t n = int64_t(m.vertexCount());
    if (showing)
    {
        const vec3* off = layer.offsets.data();
        vec3* P = m.positions.data();
#pragma omp parallel for schedule(static) if (n > kParallelPoints)
        for (int64_t i = 0; i < n; ++i)
            P[i] -= off[i];
        if (layer.baseColors.size() == size_t(n))
            std::copy(layer.baseColors.begin(), layer.baseColors.end(), m.colors.begin());
    }
    // The layer is handed over only after its offsets and colours have been used to take the noise
    // off.
    step->noise = std::move(layer);
    layer = NoiseLayer();
    layer.set = set;
    layer.level = t->level;
    if (on)
    {
        noiseFill(m, layer, set, smoothing);
        layer.on = true;
    }
    refreshLevel(*t);
    pushSparse(std::move(step));
    return true;
}

// When noise is showing, the points already carry it, so it is kept as shown and the settings
// passed in are not used. Otherwise the noise is laid now with those settings.
bool Scene::noiseApply(const NoiseSet& set, float smoothing)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || !noise::finite(set) || !std::isfinite(smoothing))
        return false;
    const bool showing = showsOn(*t);
    Mesh& m = t->mesh();
    m.ensureAttributes();
    UndoPtr step = sparseAll("Apply Noise To Mesh");
    step->isNoise = 1;
    NoiseLayer& layer = t->noise;
    // The step keeps the layer as it was; the offsets are not needed again.
    step->noise.on = layer.on;
    step->noise.level = layer.level;
    step->noise.set = layer.set;
    step->noise.offsets = std::move(layer.offsets);
    step->noise.baseColors = std::move(layer.baseColors);
    // A moved-from vector has no guaranteed content, so both are emptied explicitly.
    layer.offsets.clear();
    layer.baseColors.clear();
    if (!showing)
    {
        layer.set = set;
        noiseFill(m, layer, set, smoothing);
    }
    // noiseFill may have just filled these again; without them the noise is simply part of the
    // points.
    std::vector<vec3>().swap(layer.offsets);
    std::vector<vec3>().swap(layer.baseColors);
    layer.on = false;
    refreshLevel(*t);
    pushSparse(std::move(step));
    return true;
}
