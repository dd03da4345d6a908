// The mask-by and morph-target rows of the group-2 builders, until their
// commands are built.
#include "app/catalogue.h"

void addMaskByCommands(App&) {}
void addMorphCommands(App&) {}
void addMaskByLastCommands(App&) {}
void addMorphLastCommands(App&) {}
