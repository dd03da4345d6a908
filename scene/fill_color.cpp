// Filling the active subtool with one colour.
#include "scene/scene.h"

// Stand-in until the whole-level edits are built: refuses and changes nothing.
std::string Scene::fillColor(vec3) { return "error: fill color is not built yet"; }
