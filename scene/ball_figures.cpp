// Ball figures come later; until then the operations that start one refuse
// and add nothing.
#include "scene/scene.h"

std::string Scene::morvNew()
{
    return "error: ball figures are not built yet";
}

std::string Scene::morvFigure()
{
    return "error: ball figures are not built yet";
}
