// The contact and unified-skin settings, and the unified-skin and sculpt HD commands.
#include "app/app.h"

void App::addContactSkinSettings() {}
void App::addSkinHdCommands() {}
