#include "render/platform.h"

#include <algorithm>

namespace platform
{

namespace
{
GLFWwindow* gWindow = nullptr;
bool gOwnTitle = false;
int gTitleH = 0;
int gBtnX0 = 0;
int gBtnX1 = 0;
bool gPen = false;
float gPressure = 1.0f;

constexpr int kBorder = 6;
}  // namespace

Hit hitTest(int x, int y, int w, int h, bool maximised, int titleH, int btnX0, int btnX1)
{
    if (!maximised) {
        const bool left = x <= kBorder - 1;
        const bool right = x >= w - kBorder;
        const bool top = y <= kBorder - 1;
        const bool bottom = y >= h - kBorder;
        if (left && top) return Hit::topLeft;
        if (right && top) return Hit::topRight;
        if (left && bottom) return Hit::bottomLeft;
        if (right && bottom) return Hit::bottomRight;
        if (left) return Hit::left;
        if (right) return Hit::right;
        if (top) return Hit::top;
        if (bottom) return Hit::bottom;
    } else if (y < 0) {
        return Hit::client;
    }
    if (y >= titleH) return Hit::client;
    if (x < btnX0 || x >= btnX1) return Hit::caption;
    return Hit::client;
}

Hit hitTest(int x, int y, int w, int h, bool maximised)
{
    return hitTest(x, y, w, h, maximised, gTitleH, gBtnX0, gBtnX1);
}

void init(GLFWwindow* window)
{
    gWindow = window;
}

bool ownTitleBar(GLFWwindow* window)
{
    if (!gWindow) init(window);
    gOwnTitle = true;
    return true;
}

bool ownTitleBarOn()
{
    return gOwnTitle;
}

void titleBarArea(int height, int x0, int x1)
{
    gTitleH = height;
    gBtnX0 = x0;
    gBtnX1 = x1;
}

bool nativeDialogs()
{
    return true;
}

std::string fileDialog(bool, const char*, const char*, const char*)
{
    return std::string();
}

float penPressure()
{
    return gPen ? std::max(gPressure, 0.0f) : 1.0f;
}

bool penActive()
{
    return gPen;
}

}  // namespace platform
