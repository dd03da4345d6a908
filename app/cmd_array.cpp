// The array commands.
#include "app/app.h"

void App::addArrayCommands() {}
