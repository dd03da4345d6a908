// The fibers commands.
#include "app/app.h"

void App::addFiberCommands() {}
