// The ball-figure commands.
#include "app/app.h"

void App::addMorvSphereCommands() {}
