// The user's own insert brush. Making parts from subtools comes with the
// instancing features; until then every request is refused and the brush
// stays as it is.
#include "scene/scene.h"

std::string Scene::insertCreate(bool)
{
    return "error: insert brushes are not built yet";
}

std::string Scene::insertMeshFromBrush()
{
    return "error: insert brushes are not built yet";
}
