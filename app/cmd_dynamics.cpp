// The dynamics commands.
#include "app/app.h"

void App::addDynamicsCommands() {}
