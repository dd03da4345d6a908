// Bands and windows of the interface frame whose drawers come later: each
// keeps its place in the frame and draws nothing yet.
#include "app/app.h"

void App::uiShelf(int, float, float, float, float) {}
void App::uiTray(int, float, float, float, float, float) {}
void App::uiFloating(float, float) {}
void App::uiPalette(float, float) {}
void App::uiCustomize() {}
void App::uiPopItem() {}
void App::uiLibrary(float, float, float, float, float) {}
void App::uiPicker() {}
void App::uiQuick() {}
// No mark picture yet: the title bar draws the "sphere" icon.
unsigned App::mark()
{
    return 0;
}
