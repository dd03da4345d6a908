// The item-rectangle checks and the fault sink that free drawing functions
// report through while the frame draws.
#pragma once

#include <string>
#include <vector>

// The frame's fault list (null between frames), the name of the item being
// drawn (null: report nothing) and the draw-all switch of the frame.
extern std::vector<std::string>* gFaults;
extern const std::string* gKey;
extern bool gAll;

constexpr size_t kMaxFaults = 400;

// Adds a fault to the frame's list while it holds fewer than kMaxFaults.
void addFault(const std::string& text);

// Whether a rectangle's centre lies in the clip rectangle (left and top
// edges inclusive, right and bottom exclusive).
bool itemVisible(float x0, float y0, float x1, float y1, float c0x, float c0y, float c1x, float c1y);

// Whether an item is cut off by its clip rectangle: partly outside it (by
// more than a pixel) or outside the display, yet small enough to fit.
bool itemCut(float x0, float y0, float x1, float y1, float c0x, float c0y, float c1x, float c1y, float W,
             float H);
