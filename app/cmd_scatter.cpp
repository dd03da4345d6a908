// The scatter commands.
#include "app/app.h"

void App::addScatterCommands() {}
