// The user's own insert brush. Making parts from subtools and laying them
// come with the instancing features; until then every request is refused
// and the brush and the scene stay as they are.
#include "scene/scene.h"

namespace {
const char* const kNoOwnBrush =
    "there is no insert brush of your own yet: Brush > Create Insert Brush makes one from the subtool in hand";
}  // namespace

std::string Scene::insertCreate(bool)
{
    return "error: insert brushes are not built yet";
}

std::string Scene::insertMeshFromBrush()
{
    return "error: insert brushes are not built yet";
}

bool Scene::ownInsertPart(float, vec3, vec3, const Mesh&, Mesh&)
{
    return false;
}

int Scene::ownInsertAlong(const std::vector<vec3>&, float, bool, const Mesh*, Mesh&, float&, std::string& error)
{
    error = insertParts.empty() ? kNoOwnBrush : "rows of own insert parts are not built yet";
    return 0;
}
