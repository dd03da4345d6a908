// Direct edits of the active level's mask: clear, all, invert, blur, sharpen,
// grow and shrink, a sphere or box region, an outline on the view; the mask
// mix and the unmasked centre.
#include "scene/masks.h"

#include <algorithm>
#include <cmath>

#include "scene/mask_common.h"
#include "scene/scene.h"

namespace masks {

// Every output is taken from the untouched input, so the result does not depend on point order or
// on how the threads split the loop.
void blurPass(const Mesh& m, const std::vector<float>& in, std::vector<float>& out)
{
    const int64_t n = int64_t(in.size());
    out.resize(in.size());
#pragma omp parallel for schedule(static) if (n > kParallelMin)
    for (int64_t i = 0; i < n; ++i)
    {
        IdxSpan nb = m.neighbours(int(i));
        float sum = in[size_t(i)];
        size_t count = 0;
        for (size_t k = 0; k < nb.size(); ++k)
        {
            // Neighbours past the end of a short input are left out of both the sum and the count,
            // so the mean stays true. A 1.0 with usable neighbours 0.0 and 0.5 gives 1.5 / 3 =
            // 0.5.
            if (size_t(nb[k]) >= in.size())
                continue;
            sum += in[size_t(nb[k])];
            ++count;
        }
        out[size_t(i)] = count ? sum / float(count + 1) : in[size_t(i)];
    }
}

void noteMaskChanged(SubTool& t)
{
    t.attrsChanged = 1;
    ++t.changeCount;
}

int maskedCount(const std::vector<float>& mask, float above)
{
    const int64_t n = int64_t(mask.size());
    int64_t count = 0;
#pragma omp parallel for schedule(static) reduction(+ : count) if (n > kParallelMin)
    for (int64_t i = 0; i < n; ++i)
        count += mask[size_t(i)] > above;
    return int(count);
}

// Common entry of the whole-level mask edits. Null means there is nothing to edit, and callers
// return before opening a step. Adjacency is built only on request, for edits that read
// neighbours, and not for a level without points.
SubTool* levelTool(Scene& s, bool needAdjacency)
{
    SubTool* t = s.activeTool();
    if (!t || !t->hasLevel())
        return nullptr;
    Mesh& m = t->mesh();
    m.ensureAttributes();
    if (needAdjacency && !m.adjacencyCurrent() && m.vertexCount())
        m.buildAdjacency();
    return t;
}

// Must run before the first write to the mask, so that the step is taken from the level as it was.
void openStep(Scene& s, const char* label)
{
    s.pushSparse(s.sparseAll(label));
}

}  // namespace masks

using namespace masks;

int putMask(Scene& scene, SubTool& t, const std::vector<float>& values)
{
    if (!t.hasLevel())
        return 0;
    Mesh& m = t.mesh();
    m.ensureAttributes();
    const float S = clamp01(scene.maskStrength);
    const float B = clamp01(scene.maskBlend);
    // When the sizes differ only the common part is written; mask values beyond the end of the
    // input stay as they are.
    const int64_t n = int64_t(std::min(values.size(), m.mask.size()));
    float* mask = m.mask.data();
#pragma omp parallel for schedule(static) if (n > kParallelMin)
    for (int64_t i = 0; i < n; ++i)
    {
        // With an old mask of 0.2, a value of 1, S = 0.5 and B = 0.5 the mix gives 0.2 * 0.5 + 1 *
        // 0.5 * 0.5 = 0.35.
        const float v = clamp01(values[size_t(i)]);
        const float old = mask[i];
        // m + (v S - m) B, written so that B = 1 replaces and B = 0 keeps
        // the mask exactly.
        mask[i] = clamp01(old * (1.0f - B) + v * S * B);
    }
    noteMaskChanged(t);
    // Counts over the whole mask, so points that were masked before and not written here are
    // included.
    return maskedCount(m.mask);
}

// The blur works in the caller's vector, which is left holding the blurred values. Zero or
// negative passes go straight to the mix. Adjacency is not built here.
int finishMask(Scene& scene, SubTool& t, std::vector<float>& values, int passes)
{
    if (!t.hasLevel())
        return 0;
    const Mesh& m = t.mesh();
    std::vector<float> tmp;
    for (int k = 0; k < passes; ++k)
    {
        blurPass(m, values, tmp);
        values.swap(tmp);
    }
    return putMask(scene, t, values);
}

namespace {

// Opens the step and maps every mask value through f.
template <class F>
void mapMask(Scene& s, const char* label, F f)
{
    // f sees one value at a time and needs no adjacency. It runs on several threads at once, so it
    // must not change shared state.
    SubTool* t = levelTool(s, false);
    if (!t)
        return;
    openStep(s, label);
    std::vector<float>& mask = t->mesh().mask;
    const int64_t n = int64_t(mask.size());
#pragma omp parallel for schedule(static) if (n > kParallelMin)
    for (int64_t i = 0; i < n; ++i)
        mask[size_t(i)] = f(mask[size_t(i)]);
    noteMaskChanged(*t);
}

}  // namespace

void Scene::maskClear()
{
    mapMask(*this, "Clear Mask", [](float) { return 0.0f; });
}

void Scene::maskAll()
{
    mapMask(*this, "Mask All", [](float) { return 1.0f; });
}

void Scene::maskInvert()
{
    mapMask(*this, "Invert Mask", [](float m) { return 1.0f - m; });
}

void Scene::maskSharpen()
{
    // Doubles the distance from 0.5 and cuts off the ends: 0.6 becomes 0.7, 0.25 and below become
    // 0, 0.75 and above become 1.
    mapMask(*this, "Sharpen Mask", [](float m) { return clamp01((m - 0.5f) * 2.0f + 0.5f); });
}

void Scene::maskBlur()
{
    SubTool* t = levelTool(*this, true);
    if (!t)
        return;
    openStep(*this, "Blur Mask");
    Mesh& m = t->mesh();
    std::vector<float> out;
    blurPass(m, m.mask, out);
    m.mask.swap(out);
    noteMaskChanged(*t);
}

// Moves the mask border by one ring of neighbours per call: growing takes the highest value around
// a point, shrinking the lowest. Results go to a second array, since writing in place would let a
// value spread further within one pass.
void Scene::maskGrow(bool shrink)
{
    SubTool* t = levelTool(*this, true);
    if (!t)
        return;
    openStep(*this, shrink ? "Shrink Mask" : "Grow Mask");
    Mesh& m = t->mesh();
    const std::vector<float>& in = m.mask;
    std::vector<float> out(in.size());
    const int64_t n = int64_t(in.size());
#pragma omp parallel for schedule(static) if (n > kParallelMin)
    for (int64_t i = 0; i < n; ++i)
    {
        float v = in[size_t(i)];
        IdxSpan nb = m.neighbours(int(i));
        for (size_t k = 0; k < nb.size(); ++k)
        {
            const float q = in[size_t(nb[k])];
            v = shrink ? std::min(v, q) : std::max(v, q);
        }
        out[size_t(i)] = v;
    }
    m.mask.swap(out);
    noteMaskChanged(*t);
}

void Scene::maskRegion(bool sphere, vec3 a, vec3 b, float radius, float value)
{
    // Only the inputs the chosen shape uses are tested, and before the step is opened, so a
    // refused call leaves no undo step.
    if (!std::isfinite(value) || !isFinite(a) || (sphere ? !std::isfinite(radius) : !isFinite(b)))
        return;
    SubTool* t = levelTool(*this, false);
    if (!t)
        return;
    openStep(*this, "Mask Region");
    Mesh& m = t->mesh();
    const float v = clamp01(value);
    const float r2 = radius * radius;
    // The box corners may come in any order: x of 3 and -1 gives the range -1 to 3. Points on the
    // border count as inside.
    const vec3 lo = vmin(a, b), hi = vmax(a, b);
    const int64_t n = int64_t(m.vertexCount());
#pragma omp parallel for schedule(static) if (n > kParallelMin)
    for (int64_t i = 0; i < n; ++i)
    {
        const vec3 p = m.positions[size_t(i)];
        const bool in = sphere ? length2(p - a) <= r2
                               : (p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z);
        if (in)
            m.mask[size_t(i)] = v;
    }
    noteMaskChanged(*t);
}

// Marks the covered points in parallel first, then records and writes them serially. The result
// counts covered points, including those that already had the value.
int Scene::maskScreen(const ScreenView& view, const std::vector<vec2>& outline, float value, bool through)
{
    groomUnlight();  // the groom highlight never reaches a step
    if (!outlineUsable(outline) || !std::isfinite(value))
        return 0;
    SubTool* t = levelTool(*this, false);
    if (!t)
        return 0;
    Mesh& m = t->mesh();
    const float v = clamp01(value);
    const PictureOutline shape(outline);
    const int64_t n = int64_t(m.vertexCount());
    const bool haveNormals = m.normals.size() == m.vertexCount();
    // One byte per point lets threads mark different points without sharing storage, which the
    // packed bits of a bool vector would not.
    std::vector<uint8_t> taken(static_cast<size_t>(n), 0);
    int64_t count = 0;
#pragma omp parallel for schedule(static) reduction(+ : count) if (n > kParallelMin)
    for (int64_t i = 0; i < n; ++i)
    {
        const vec3 p = m.positions[size_t(i)];
        float x, y;
        if (!toPicture(view, p, x, y) || !shape.inside(x, y))
            continue;
        if (!through)
        {
            // A point faces the viewer when its normal runs against the view direction, which in
            // perspective differs for each point. Edge-on points, with a product of 0, are
            // refused, and so is a NaN.
            const vec3 d = view.ortho ? view.forward : p - view.eye;
            const vec3 nrm = haveNormals ? m.normals[size_t(i)] : vec3();
            if (!(dot(d, nrm) < 0))
                continue;
        }
        taken[size_t(i)] = 1;
        ++count;
    }
    // An outline that covers no point leaves the undo list and the change flags alone.
    if (count == 0)
        return 0;

    auto step = std::make_unique<UndoStep>();
    step->tool = active;
    step->level = t->level;
    step->label = "Mask Outline";
    step->points.reserve(size_t(count));
    step->positions.reserve(size_t(count));
    step->colors.reserve(size_t(count));
    step->mask.reserve(size_t(count));
    // Entry k of each list belongs to the same point, in rising point order. The old mask value
    // must be stored before the new one overwrites it.
    for (int64_t i = 0; i < n; ++i)
    {
        if (!taken[size_t(i)])
            continue;
        step->points.push_back(int32_t(i));
        step->positions.push_back(m.positions[size_t(i)]);
        step->colors.push_back(m.colors[size_t(i)]);
        step->mask.push_back(m.mask[size_t(i)]);
        m.mask[size_t(i)] = v;
    }
    pushSparse(std::move(step));
    noteMaskChanged(*t);
    return int(count);
}

bool Scene::unmaskedCenter(vec3& out) const
{
    const SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return false;
    const Mesh& m = t->mesh();
    const size_t n = m.vertexCount();
    if (n == 0)
        return false;
    vec3 sum;
    double weights = 0;
    for (size_t i = 0; i < n; ++i)
    {
        // A point without a mask entry counts as fully unmasked.
        const float w = 1.0f - (i < m.mask.size() ? m.mask[i] : 0.0f);
        sum += m.positions[i] * w;
        weights += double(w);
    }
    // Refuses a fully masked level, where the division would blow up, and through the negated test
    // a NaN total too; out is then left unchanged.
    if (!(weights >= 1e-6))
        return false;
    out = sum / float(weights);
    return true;
}
