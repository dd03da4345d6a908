// Silhouette Box until its solid is built: refuses, changing nothing.
#include "scene/scene.h"

__attribute__((weak)) int Scene::silhouetteBox(int, float)
{
    status = "error: Silhouette Box is not built yet";
    return 0;
}
