// The X11 form of the window hooks: how X Input 2 devices and events become
// the portable pen records, the window manager's move and resize directions,
// and the error box's line breaking.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <string>
#include <vector>

#include "render/platform.h"

namespace platform
{
// A slave device's description: its "Abs Pressure" valuator (the atom
// pressureLabel) when it has one.
PenDevice penDeviceFromXI(const XIDeviceInfo& info, Atom pressureLabel);
// The pointer devices the hooks follow; empty when the window is not
// hooked.
std::vector<PenDevice> hookedDevices();
// A motion, button press or button release event of a device.
PenEvent penEventFromXI(const XIDeviceEvent& e);
// An enter or leave event of the window.
PenEvent penCrossingFromXI(const XIEnterEvent& e);

// The window manager's move or resize direction for a press on the hit part
// (the _NET_WM_MOVERESIZE codes); -1 for the client area.
int moveResizeDirection(Hit hit);

// The message cut into lines at most width pixels wide as measured: at
// blanks where it can, inside a word too long for a line, and at every line
// end of the text.
std::vector<std::string> wrapLines(const std::string& text, int width, int (*measure)(const std::string&, void*),
                                   void* context);
}  // namespace platform
