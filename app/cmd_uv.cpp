// The UV map commands.
#include "app/app.h"

void App::addUvCommands() {}
