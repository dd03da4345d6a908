// The extent of the subtool in hand.
#include "scene/scene.h"

vec3 Scene::toolSize() const
{
    const SubTool* t = activeTool();
    if (!t || !t->hasLevel() || t->mesh().positions.empty())
        return vec3();
    vec3 lo, hi;
    t->mesh().bounds(lo, hi);
    return hi - lo;
}
