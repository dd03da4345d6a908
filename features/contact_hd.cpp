// Contact points and Sculpt HD: refusing bodies until the operations are
// built. They are weak so that the tests can put recording versions in
// their place.
#include "scene/scene.h"

__attribute__((weak)) bool Scene::contactSet(int, vec3)
{
    return false;
}

__attribute__((weak)) int Scene::sculptHD(vec3, int, bool, uint64_t)
{
    return 0;
}
