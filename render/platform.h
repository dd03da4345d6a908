// Window hooks the window system does not offer: the own title bar's hit
// areas, pen pressure and native file dialogs. On Linux the system frame
// stays; the own title bar is drawn inside the client area and its hit areas
// are kept for the pure hit test below.
#pragma once

#include <string>

struct GLFWwindow;

namespace platform
{

// What a window point is, as the window system would treat it.
enum class Hit
{
    client,
    caption,
    left,
    right,
    top,
    bottom,
    topLeft,
    topRight,
    bottomLeft,
    bottomRight,
};

// Classifies client point (x, y) of a window whose client area is w by h.
// Not maximised: 6-pixel resize borders and corners come first. Maximised:
// points above the client area are client. Then the top titleH rows are
// caption except the span [btnX0, btnX1), which belongs to the interface.
Hit hitTest(int x, int y, int w, int h, bool maximised, int titleH, int btnX0, int btnX1);

// Hit test of the hooked window with the stored title bar area.
Hit hitTest(int x, int y, int w, int h, bool maximised);

void init(GLFWwindow* window);
// Turns the own title bar on; true when the interface should draw it.
bool ownTitleBar(GLFWwindow* window);
bool ownTitleBarOn();
// The own title bar's height and the span of its controls, window pixels.
void titleBarArea(int height, int x0, int x1);

// True: the file prompts of a shown window ask with a file browser drawn
// by the interface instead of a typed path.
bool nativeDialogs();
// The chosen path, or empty text. Always empty here: the window's file
// browser cannot hold the frame loop, so it is drawn frame by frame and
// answers the prompt when the choice is made.
std::string fileDialog(bool save, const char* title, const char* filter, const char* defaultExt);

// Pen input: no pen source is read here, so strokes have full pressure.
float penPressure();
bool penActive();

}  // namespace platform
