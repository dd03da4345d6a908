// The place and extent of the subtool in hand, and moving and resizing it.
#include <cmath>
#include <vector>

#include "scene/scene.h"

namespace {

constexpr long kSerialMin = 32768;

// p <- (p - from) * scale + to, per axis.
void mapAll(std::vector<vec3>& points, vec3 from, vec3 scale, vec3 to)
{
    const long n = long(points.size());
    vec3* p = points.data();
#pragma omp parallel for schedule(static) if (n > kSerialMin)
    for (long i = 0; i < n; ++i)
        p[i] = vec3((p[i].x - from.x) * scale.x + to.x, (p[i].y - from.y) * scale.y + to.y,
                    (p[i].z - from.z) * scale.z + to.z);
}

// A mesh's derived data follows its moved points: normals where it has
// them, a new hierarchy where it had one (the scale may differ per axis).
void rebuildMoved(Mesh& m)
{
    if (m.normals.size() == m.positions.size() && !m.positions.empty())
        m.computeNormals();
    if (m.hasBVH())
        m.buildBVH();
}

}  // namespace

void Scene::toolCenterAndSize(vec3& centre, vec3& size) const
{
    centre = size = vec3();
    const SubTool* t = activeTool();
    if (!t || !t->hasLevel() || t->mesh().positions.empty())
        return;
    vec3 lo, hi;
    t->mesh().bounds(lo, hi);
    centre = (lo + hi) * 0.5f;
    size = hi - lo;
}

vec3 Scene::toolSize() const
{
    vec3 centre, size;
    toolCenterAndSize(centre, size);
    return size;
}

vec3 Scene::toolCenter() const
{
    vec3 centre, size;
    toolCenterAndSize(centre, size);
    return centre;
}

bool Scene::setToolBox(vec3 centre, vec3 size)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || !isFinite(centre) || !isFinite(size))
        return false;
    vec3 lo, hi;
    t->mesh().bounds(lo, hi);
    const vec3 from = (lo + hi) * 0.5f;
    vec3 scale(1, 1, 1);
    for (int a = 0; a < 3; ++a)
    {
        const float e = hi[a] - lo[a];
        if (e > 1e-9f)
            scale[a] = std::fmax(size[a], 1e-6f) / e;
    }
    snapshotTool("Position and Size");

    // The current level is drawn and picked: it always gets its normals and
    // a new hierarchy. Other levels rebuild what they keep.
    for (size_t k = 0; k < t->levels.size(); ++k)
    {
        Mesh& level = t->levels[k];
        mapAll(level.positions, from, scale, centre);
        if (int(k) == t->level)
        {
            level.computeNormals();
            level.buildBVH();
        }
        else
        {
            rebuildMoved(level);
        }
    }
    mapAll(t->morphTarget, from, scale, centre);
    // The stored detail moves along, so stepping up carries none of the move
    // again; the frozen levels too, so unfreezing brings the detail back at
    // the new place and size.
    for (SubTool::LevelSync& sync : t->levelSync)
        mapAll(sync.positions, from, scale, centre);
    mapAll(t->frozen.positions, from, scale, centre);
    rebuildMoved(t->frozen);
    mapAll(t->frozenBase, from, scale, centre);
    t->markAllChanged();
    return true;
}
