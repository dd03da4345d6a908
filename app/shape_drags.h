// The screen shapes drawn with a left drag (mask, show-only and clip): how
// a record of window pixels turns into the outline, the click test and the
// clip arguments the scene operations take.
#pragma once

#include <array>
#include <vector>

#include "core/math.h"

namespace shapes
{
// The viewport rectangle: left, top, width, height in window pixels.
using Rect = std::array<float, 4>;

// A rectangle with room to divide by: width and height above 0 and finite.
bool usable(const Rect& rect);

// A window pixel in picture coordinates (0 to 1 across and down the view).
vec2 toPicture(vec2 p, const Rect& rect);

// The closed outline in picture coordinates: every point of a lasso, else
// the four corners of the box from the first to the last point.
std::vector<vec2> outline(const std::vector<vec2>& points, const Rect& rect, bool lasso);

// A show-only record is a click: press and release less than 4 pixels
// apart on both axes, at most 5 points.
bool isClick(const std::vector<vec2>& points);

// A lasso grows by a fixed point when the pointer is more than 3 pixels
// from the point before the moving end; the end then follows the pointer.
void follow(std::vector<vec2>& points, vec2 pointer, bool lasso);

// What a clip drag hands to Scene::clipScreen.
struct Clip
{
    float aspect = 1;
    int shape = 0;  // 0 line, 1 box, 2 circle
    vec2 a, b;      // press and release, picture coordinates
    float radius = 0;  // drag length in view heights
};

// The clip of a drag from p0 to pn with clip tool 1..3.
Clip clipOf(vec2 p0, vec2 pn, const Rect& rect, int clipTool);

// A world length at the camera's target in view heights, for a camera at
// `distance` with vertical field of view `fov` (radians).
float viewHeights(float length, float distance, float fov);
}  // namespace shapes
