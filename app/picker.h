// The small windows that open at the pointer: the pickers and the quick menu.
#pragma once

// A window corner coordinate kept at least 2 pixels inside the display: a
// value below 2 becomes 2, else it is held at farLimit (never above 2).
float keptInside(float v, float farLimit);

// Places the next window with its top-left corner at (x, y), width fixed and
// height up to 80 % of the display, the keyboard focus taken when asked; then
// begins it without title bar, resizing, moving or saved settings, fitted to
// its content, with a 1-pixel accent border and the padding given (and the
// item spacing, when above 0). Returns what Begin answers; endAtPointer ends
// the window either way.
bool beginAtPointer(const char* name, float x, float y, float width, bool focus, float padding, float spacing);
void endAtPointer(float spacing);
