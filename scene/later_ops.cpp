// Scene operations whose builders come later: each refuses and leaves the
// scene as it is.
#include "scene/scene.h"

int Scene::morvMeshOpts(int, bool, bool, float, bool, const MorvPolishSet&)
{
    status = "error: MorvMesh Group, Polish and Project are not built yet";
    return 0;
}

// The cutting-group remesh comes with the solid builders; until then every
// subtool with cutting groups gets the failure sentence.
int Scene::morvMeshSub(int)
{
    return 0;
}
