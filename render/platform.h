// Window hooks the window system does not offer: the own title bar in place
// of the system frame, pen pressure, native file dialogs and the box that
// reports a start-up failure. The portable parts (hit test, pen decoding)
// live in platform.cpp; the window system's own form in its own file
// (platform_x11.cpp on X11).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Hooks the window: its pen events and presses on the own title bar are
// followed from here on (on X11 through a connection of its own). A window
// without a hookable window system (Wayland without X) keeps full pressure.
void init(GLFWwindow* window);
// Window hints for a window that will get the own title bar; before the
// window is made.
void ownTitleBarHints();
// Turns the own title bar on, in place of the system frame where the window
// manager can be asked to move the window; true when the interface should
// draw it. A drag on its caption moves the window through the window
// manager, a drag on a border resizes it, a double-click on the caption
// maximises or restores it.
bool ownTitleBar(GLFWwindow* window);
bool ownTitleBarOn();
// Reads what the window system reported to the hooks since the last call:
// pen events and presses on the own title bar. Once a frame, before the
// viewport input.
void poll();
// The own title bar's height and the span of its controls, window pixels.
void titleBarArea(int height, int x0, int x1);

// True: the file prompts of a shown window ask with a file browser drawn
// by the interface instead of a typed path.
bool nativeDialogs();
// The chosen path, or empty text. Always empty here: the window's file
// browser cannot hold the frame loop, so it is drawn frame by frame and
// answers the prompt when the choice is made.
std::string fileDialog(bool save, const char* title, const char* filter, const char* defaultExt);

// Pen pressure from 0 to 1 of the latest pen event; 1 when no pen is in use.
float penPressure();
bool penActive();

// A pointing device as the window system describes it.
struct PenDevice
{
    int id = 0;
    int pressureAxis = -1;  // the valuator that carries the tip pressure; -1 none
    double min = 0, max = 0;  // that valuator's range
};

enum class PenEventKind
{
    motion,
    press,
    release,
    enter,
    leave,
};

// One pointer event: the device that caused it and the valuators it carries,
// as a bit mask (valuator i is bit i % 8 of byte i / 8) and the values of the
// set bits in ascending valuator order.
struct PenEvent
{
    PenEventKind kind = PenEventKind::motion;
    int source = 0;
    int button = 0;  // press and release: 1 is the tip
    std::vector<uint8_t> mask;
    std::vector<double> values;
};

struct PenState
{
    bool pen = false;  // a pen is in contact or in proximity
    float pressure = 1;
};

// The pen state after event e. A device is a pen when it has a pressure
// valuator; its pressure is (value - min) / (max - min) clamped to 0..1 (1
// for an empty range, the last pressure when the event carries none). A tip
// release, a leave or an event of any other device ends the pen: not a pen,
// pressure 1.
PenState penDecode(const PenState& before, const std::vector<PenDevice>& devices, const PenEvent& e);
// Moves the window's pen state on by one event, through penDecode.
void penEvent(const std::vector<PenDevice>& devices, const PenEvent& e);

// After a start-up failure: a modal box with the message, titled "Daskolin",
// with an OK button; returns when it is dismissed, at once when no display
// can be opened.
void errorBox(const std::string& message);

}  // namespace platform
