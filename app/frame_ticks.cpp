// Per-frame steps of tools whose features come later; each keeps its place
// in App::drawCursor and does nothing yet.
#include "app/app.h"

void App::boxTick() {}
