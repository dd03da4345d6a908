// Silhouette Box: the active subtool rebuilt as the solid of its three
// outlines.
#include <cmath>
#include <new>
#include <utility>

#include "ops/silhouette_solid.h"
#include "scene/scene.h"

// Returns the face count of the new mesh, or 0 whenever nothing was replaced. The solid is built
// into a separate mesh, which goes to replaceMesh only once it is known to have faces.
int Scene::silhouetteBox(int resolution, float polish)
{
    if (!std::isfinite(polish))
        return 0;
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return 0;
    Mesh& M = t->mesh();
    if (M.faces.empty())
        return 0;
    Mesh out;
    try
    {
        if (M.positions.empty() || M.overflowSlot.size() != M.positions.size())
            M.buildAdjacency();
        out = ops::silhouetteMesh(M, resolution, polish);
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
    if (out.faces.empty())
        return 0;
    // Counted before the move, which may leave out empty.
    const int count = int(out.faces.size());
    return replaceMesh(std::move(out), "Silhouette Box") ? count : 0;
}
