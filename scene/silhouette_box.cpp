// Silhouette Box: the active subtool rebuilt as the solid of its three
// outlines.
#include "scene/scene.h"

int Scene::silhouetteBox(int, float)
{
    return 0;
}
