// The gizmo and unit preferences.
#include "app/app.h"

void App::addGizmoUnitCommands() {}
