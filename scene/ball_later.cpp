// Ball-figure services that come later: the skins and the sketched balls
// that follow the figure. Until then no skin can be made (a preview turns
// itself off with the reason) and no sketched ball is bound to follow.
#include "scene/scene.h"

Mesh Scene::morvSkinMesh(const MorvSub&, bool, std::string& message) const
{
    message = "the skins are not built yet";
    return Mesh();
}

void Scene::morvSketchFollow(MorvSub&) const {}
