// Bands and windows of the interface frame whose drawers come later: each
// keeps its place in the frame and draws nothing yet.
#include <imgui.h>

#include "app/app.h"

void App::uiLibrary(float, float, float, float, float) {}
