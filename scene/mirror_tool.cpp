// Mirror Subtool: every level becomes its mirror image across a world plane
// through the origin, its faces turned inside out again so they keep facing
// outward, as one whole-subtool undo step.
//
// The levels stay one stack: the stored detail of each level is mirrored
// with it, and each level above the lowest is laid out as the division of
// the mirrored level below (ops/relayout.h), so stepping up pairs each edge
// point with its own side. The frozen finest level and base positions are
// mirrored the same way. The undo step takes the old levels over, and the
// mirrored levels are made from them.
#include <new>
#include <utility>

#include "ops/ops.h"
#include "ops/relayout.h"
#include "ops/subdivide.h"
#include "scene/rebuild.h"
#include "scene/scene.h"
#include "scene/whole_ops.h"

namespace {

constexpr long kSerialMin = 16384;

void negate(std::vector<vec3>& v, int axis)
{
    const long n = long(v.size());
    vec3* p = v.data();
#pragma omp parallel for schedule(static) if (n > kSerialMin)
    for (long i = 0; i < n; ++i)
        p[i][axis] = -p[i][axis];
}

// Mirrors the points of m (positions and normals) across the plane.
void mirrorPoints(Mesh& m, int axis)
{
    negate(m.positions, axis);
    if (m.normals.size() == m.positions.size())
        negate(m.normals, axis);
}

// The mirror of m with its faces reversed where they stand.
Mesh mirroredInPlace(const Mesh& m, int axis)
{
    Mesh out = attributesOf(m);
    mirrorPoints(out, axis);
    ops::reverseFaces(out);
    return out;
}

// A level gets derived data only when it had some: levels below the current
// one are kept without, as stepping leaves them.
void syncLevel(Mesh& m, bool hadDerived)
{
    if (hadDerived)
        m.topologyChanged();
    else
        m.ensureAttributes();
}

bool hasDerived(const Mesh& m)
{
    return m.adjacencyCurrent() || m.hasBVH();
}

ops::LevelMap reversedInPlace()
{
    ops::LevelMap map;
    map.allTurn = ops::kTurnReversed;
    return map;
}

// The frozen finest level laid out as the division, `steps` times, of the
// mirrored lowest level `base`; `oldFaces` are the lowest level's faces
// before the mirror, from which the frozen level was divided. False when it
// was not made from them.
bool relayoutFrozen(const Mesh& base, const std::vector<Face>& oldFaces, int steps, const Mesh& frozen, Mesh& out)
{
    Mesh oldLevel, newLevel;
    oldLevel.positions.resize(base.positions.size());
    oldLevel.faces = oldFaces;
    newLevel.positions.resize(base.positions.size());
    newLevel.faces = base.faces;
    ops::LevelMap map = reversedInPlace();
    for (int k = 1; k < steps; ++k)
    {
        // Only the layout matters here: flat divisions of the old faces.
        Mesh nextOld = ops::subdivideUnsynced(oldLevel, false, false);
        Mesh nextNew;
        ops::LevelMap nextMap;
        if (!ops::relayoutDivided(newLevel, map, nextOld, nextNew, &nextMap))
            return false;
        oldLevel = std::move(nextOld);
        newLevel = std::move(nextNew);
        map = std::move(nextMap);
    }
    return ops::relayoutDivided(newLevel, map, frozen, out, nullptr);
}

// The mirrored levels of `old` with their stored detail.
void mirrorLevels(const SubTool& old, int axis, std::vector<Mesh>& levels, std::vector<SubTool::LevelSync>& detail)
{
    const size_t n = old.levels.size();
    levels.resize(n);
    detail.resize(n);
    // How the level below was laid out anew.
    ops::LevelMap below = reversedInPlace();
    for (size_t L = 0; L < n; ++L)
    {
        const Mesh& was = old.levels[L];
        Mesh& m = levels[L];
        ops::LevelMap map;
        if (L > 0 && ops::relayoutDivided(levels[L - 1], below, was, m, &map))
            mirrorPoints(m, axis);
        else
        {
            // The lowest level, or one that is not the division of the level
            // below: its faces are reversed where they stand.
            m = mirroredInPlace(was, axis);
            map = reversedInPlace();
        }
        if (L < old.levelSync.size())
        {
            SubTool::LevelSync& sync = detail[L];
            sync = old.levelSync[L];
            negate(sync.positions, axis);
            ops::relayoutPoints(sync.positions, map);
            ops::relayoutPoints(sync.colors, map);
            ops::relayoutPoints(sync.mask, map);
        }
        syncLevel(m, hasDerived(was));
        below = std::move(map);
    }
}

}  // namespace

Mesh attributesOf(const Mesh& m)
{
    Mesh out;
    out.name = m.name;
    out.xf = m.xf;
    out.positions = m.positions;
    out.normals = m.normals;
    out.colors = m.colors;
    out.mask = m.mask;
    out.light = m.light;
    out.faces = m.faces;
    out.groups = m.groups;
    out.creases = m.creases;
    out.uvs = m.uvs;
    return out;
}

void Scene::mirrorFlip(int axis)
{
    groomUnlight();  // the groom highlight never reaches a step
    SubTool* t = activeTool();
    if (!t || axis < 0 || axis > 2)
        return;
    t->fixLevelLists();
    UndoPtr step;
    try
    {
        step = wholeops::takeOverStep(active, *t, "Mirror");
    }
    catch (const std::bad_alloc&)
    {
        status = wholeops::notEnoughMemory("Mirror");
        return;
    }
    const SubTool& old = *step->toolCopy;
    std::vector<Mesh> levels;
    std::vector<SubTool::LevelSync> detail;
    Mesh frozen;
    std::vector<vec3> frozenBase;
    try
    {
        mirrorLevels(old, axis, levels, detail);
        if (!old.frozen.faces.empty())
        {
            frozenBase = old.frozenBase;
            negate(frozenBase, axis);
            const bool chain = old.frozenLevels >= 2 && !levels.empty() &&
                               old.frozenBase.size() == old.levels[0].positions.size();
            if (chain && relayoutFrozen(levels[0], old.levels[0].faces, old.frozenLevels - 1, old.frozen, frozen))
                mirrorPoints(frozen, axis);
            else
                frozen = mirroredInPlace(old.frozen, axis);
            syncLevel(frozen, hasDerived(old.frozen));
        }
    }
    catch (const std::bad_alloc&)
    {
        t->levels = std::move(step->toolCopy->levels);
        t->levelSync = std::move(step->toolCopy->levelSync);
        status = wholeops::notEnoughMemory("Mirror");
        return;
    }
    t->levels = std::move(levels);
    t->levelSync = std::move(detail);
    if (!old.frozen.faces.empty())
    {
        t->frozen = std::move(frozen);
        t->frozenBase = std::move(frozenBase);
    }
    std::vector<vec3>().swap(t->morphTarget);
    t->morphLevel = -1;
    t->noise = NoiseLayer();
    t->markAllChanged();
    pushSparse(std::move(step));
}
