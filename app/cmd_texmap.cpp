// The texture-map and paint commands.
#include "app/app.h"

void App::addTexMapCommands() {}
