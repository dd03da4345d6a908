// Mirror Subtool: every level becomes its mirror image across a world plane
// through the origin, its faces turned inside out again so they keep facing
// outward, as one whole-subtool undo step.
//
// The levels stay one stack: the stored detail of each level is mirrored
// with it, and each level above the lowest is laid out as the division of
// the mirrored level below (ops/relayout.h), so stepping up pairs each edge
// point with its own side. The frozen finest level and base positions are
// mirrored the same way.
#include <new>
#include <utility>

#include "ops/relayout.h"
#include "ops/ops.h"
#include "ops/subdivide.h"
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

// A level's derived data is rebuilt only when it had some: levels below the
// current one are kept without, as stepping leaves them.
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

// Lays the frozen finest level out as the division, `steps` times, of the
// mirrored lowest level `base` would lay it out; `oldFaces` are the lowest
// level's faces before the mirror, from which the frozen level was divided.
// False (frozen untouched) when it was not made from them.
bool relayoutFrozen(const Mesh& base, const std::vector<Face>& oldFaces, int steps, Mesh& frozen)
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
        Mesh nextNew = nextOld;
        ops::LevelMap nextMap;
        if (!ops::relayoutDivided(newLevel, map, nextNew, &nextMap))
            return false;
        oldLevel = std::move(nextOld);
        newLevel = std::move(nextNew);
        map = std::move(nextMap);
    }
    return ops::relayoutDivided(newLevel, map, frozen, nullptr);
}

void mirrorLevels(SubTool& t, int axis)
{
    t.fixLevelLists();
    const bool frozen = !t.frozen.faces.empty();
    const bool chain = frozen && t.frozenLevels >= 2 && !t.levels.empty() &&
                       t.frozenBase.size() == t.levels[0].positions.size();
    std::vector<Face> baseFaces;
    if (chain)
        baseFaces = t.levels[0].faces;

    // How the level below was laid out anew.
    ops::LevelMap below = reversedInPlace();
    for (size_t L = 0; L < t.levels.size(); ++L)
    {
        Mesh& m = t.levels[L];
        SubTool::LevelSync& sync = t.levelSync[L];
        const bool derived = hasDerived(m);
        mirrorPoints(m, axis);
        negate(sync.positions, axis);
        ops::LevelMap map;
        if (L > 0 && ops::relayoutDivided(t.levels[L - 1], below, m, &map))
        {
            ops::relayoutPoints(sync.positions, map);
            ops::relayoutPoints(sync.colors, map);
            ops::relayoutPoints(sync.mask, map);
        }
        else
        {
            // The lowest level, or one that is not the division of the level
            // below: its faces are reversed where they stand.
            ops::reverseFaces(m);
            map = reversedInPlace();
        }
        syncLevel(m, derived);
        below = std::move(map);
    }

    if (!frozen)
        return;
    negate(t.frozenBase, axis);
    Mesh& f = t.frozen;
    const bool derived = hasDerived(f);
    mirrorPoints(f, axis);
    if (!chain || !relayoutFrozen(t.levels[0], baseFaces, t.frozenLevels - 1, f))
        ops::reverseFaces(f);
    syncLevel(f, derived);
}

}  // namespace

void Scene::mirrorFlip(int axis)
{
    SubTool* t = activeTool();
    if (!t || axis < 0 || axis > 2)
        return;
    try
    {
        snapshotTool("Mirror");
    }
    catch (const std::bad_alloc&)
    {
        status = wholeops::notEnoughMemory("Mirror");
        return;
    }
    const uint64_t mine = topSerial();
    try
    {
        mirrorLevels(*t, axis);
    }
    catch (const std::bad_alloc&)
    {
        takeBack(mine);
        status = wholeops::notEnoughMemory("Mirror");
        return;
    }
    std::vector<vec3>().swap(t->morphTarget);
    t->morphLevel = -1;
    t->noise = NoiseLayer();
    // The previews are rebuilt from the new faces.
    t->live.builtSmooth = -1;
    t->micro.builtKind = -1;
    t->markAllChanged();
}
