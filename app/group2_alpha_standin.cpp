// The alpha and noise rows of the group-2 builders, until their commands
// are built.
#include "app/catalogue.h"

void addAlphaCommands(App&) {}
void addNoiseCommands(App&) {}
void addAlphaLastCommands(App&) {}
