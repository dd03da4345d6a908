// Make Unified Skin: one even closed skin round the active subtool, added as
// a new subtool below it.
#include <algorithm>
#include <new>
#include <utility>

#include "ops/cells.h"
#include "ops/subdivide.h"
#include "scene/scene.h"

// Samples the active level into a grid of cells and extracts a smoothed surface from it; each
// return of 0 comes before the scene gains a subtool.
int Scene::makeUnifiedSkin(int resolution, int smooth, int density)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return 0;
    Mesh& M = t->mesh();
    if (M.faces.empty())
        return 0;
    Mesh skin;
    try
    {
        vec3 lo, hi;
        M.bounds(lo, hi);
        ops::Cells g = ops::cellsFor(lo, hi, resolution);
        if (g.empty())
            return 0;
        ops::cellsFill(g, M);
        skin = ops::cellsSurface(g, {}, std::clamp(smooth, 0, 30), {});
        if (skin.faces.empty())
            return 0;
        // Density 1 or less skips subdivision, 2 runs it once, 3 and above twice.
        for (int step = 1; step < std::min(density, 3); ++step)
            skin = ops::subdivide(skin, true, false);
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
    skin.name = t->name + " skin";
    skin.xf = M.xf;
    skin.ensureAttributes();
    skin.topologyChanged();
    // Read before the move below, which gives the faces away.
    const int count = int(skin.faces.size());
    add(std::move(skin));
    return count;
}
