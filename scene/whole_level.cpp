// Edits of every point of the active subtool's current level (Smooth All,
// Inflate All, Morv Polish, Fill Color: one sparse step each, masked points
// held) and Extract, which adds the masked part as a new shell subtool.
#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "ops/ops.h"
#include "ops/polish.h"
#include "scene/scene.h"
#include "scene/whole_ops.h"

namespace {

constexpr long kSerialMin = 32768;

// Records the sparse step of every point of the level, then runs the edit;
// out of memory, the step is taken back. A level without points records
// nothing.
template <class Edit>
void editAllPoints(Scene& s, const char* label, Edit edit)
{
    SubTool* t = s.activeTool();
    if (!t || !t->hasLevel() || t->mesh().positions.empty())
        return;
    try
    {
        s.pushSparse(s.sparseAll(label));
    }
    catch (const std::bad_alloc&)
    {
        s.status = wholeops::notEnoughMemory(label);
        return;
    }
    const uint64_t mine = s.topSerial();
    try
    {
        edit(*t, t->mesh());
    }
    catch (const std::bad_alloc&)
    {
        s.takeBack(mine);
        s.status = wholeops::notEnoughMemory(label);
    }
}

}  // namespace

void Scene::smoothAll(float strength, int iterations)
{
    if (!activeTool())
        return;
    if (!std::isfinite(strength))
    {
        status = "Smooth All: the strength must be a finite number";
        return;
    }
    editAllPoints(*this, "Smooth All", [&](SubTool& t, Mesh& m) {
        ops::relax(m, std::max(iterations, 1), strength, true);
        t.pointsMoved = 1;
        ++t.changeCount;
    });
}

bool Scene::morvPolish(const MorvPolishSet& set)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || t->mesh().positions.empty() || !ops::polishUsable(set))
        return false;
    // Complete arrays first, so the step holds a colour and mask per point.
    t->mesh().ensureAttributes();
    bool done = false;
    editAllPoints(*this, "Morv Polish", [&](SubTool& tool, Mesh& m) {
        if (!m.adjacencyCurrent())
            m.buildAdjacency();
        done = ops::polishMesh(m, set);
        tool.pointsMoved = 1;
        ++tool.changeCount;
    });
    return done;
}

void Scene::inflateAll(float distance)
{
    if (!activeTool())
        return;
    if (!std::isfinite(distance))
    {
        status = "Inflate All: the distance must be a finite number";
        return;
    }
    editAllPoints(*this, "Inflate All", [&](SubTool& t, Mesh& m) {
        ops::inflate(m, distance, true);
        t.pointsMoved = 1;
        ++t.changeCount;
    });
}

void Scene::fillColor(vec3 colour)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return;
    if (!isFinite(colour))
    {
        status = "Fill Color: the colour must be finite";
        return;
    }
    // The step must hold every point's colour: a level without colours gets
    // white ones first.
    Mesh& level = t->mesh();
    if (level.colors.size() != level.positions.size())
        level.colors.resize(level.positions.size(), vec3(1, 1, 1));
    editAllPoints(*this, "Fill Color", [&](SubTool& tool, Mesh& m) {
        const long V = long(m.positions.size());
        const float* mask = m.mask.size() == size_t(V) ? m.mask.data() : nullptr;
        vec3* c = m.colors.data();
#pragma omp parallel for schedule(static) if (V > kSerialMin)
        for (long v = 0; v < V; ++v)
        {
            const float k = mask ? mask[v] : 0.0f;
            c[v] = colour + (c[v] - colour) * k;
        }
        tool.attrsChanged = 1;
        ++tool.changeCount;
    });
}

void Scene::extract(float thickness)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return;
    if (!std::isfinite(thickness))
    {
        status = "Extract: the thickness must be a finite number";
        return;
    }
    const Mesh& m = t->mesh();
    // The shell holds each taken face twice, plus the walls.
    const size_t V = m.positions.size();
    uint64_t taken = 0;
    if (m.mask.size() == V)
    {
        const long F = long(m.faces.size());
        const float* mask = m.mask.data();
#pragma omp parallel for schedule(static) reduction(+ : taken) if (F > kSerialMin)
        for (long f = 0; f < F; ++f)
        {
            const Face& c = m.faces[size_t(f)];
            bool all = true;
            for (int k = 0; k < Mesh::cornerCount(c) && all; ++k)
                all = size_t(c[size_t(k)]) < V && mask[c[size_t(k)]] >= 0.5f;
            taken += all;
        }
    }
    if (2 * taken > wholeops::kMaxResultPolygons)
    {
        status = wholeops::tooManyPolygons("Extract", 2 * taken);
        return;
    }
    const uint64_t before = topSerial();
    try
    {
        Mesh shell = ops::extractFromMask(m, thickness);
        if (shell.faces.empty())
        {
            status = "Paint a mask first (hold Ctrl and drag), then extract";
            return;
        }
        add(std::move(shell));
        status = "Extracted a new subtool from the mask";
    }
    catch (const std::bad_alloc&)
    {
        if (topSerial() != before)
            takeBack(topSerial());
        status = wholeops::notEnoughMemory("Extract");
    }
}
