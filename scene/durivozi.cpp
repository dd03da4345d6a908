// DuriVozi on the active subtool: the remesher's result becomes the
// subtool's only level as one undo step.
#include <string>

#include "ops/durivozi.h"
#include "scene/scene.h"

bool Scene::duriVozi(const flow::Settings& settings, flow::Report* report, std::string& err)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
    {
        err = "there is no active subtool";
        return false;
    }
    Mesh m = flow::duriVozi(t->mesh(), settings, report, &err);
    if (m.faces.empty())
        return false;

    snapshotTool("DuriVozi");
    m.name = t->name;
    t->setMesh(std::move(m));
    t->faceVersions.assign(1, 0);
    status = "DuriVozi: " + std::to_string(t->mesh().faces.size()) + " polygons";
    return true;
}
