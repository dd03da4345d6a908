// Camera navigation of the viewport: orbit, pan and zoom steps, the camera
// distance limits, framing distance, the floor grid's unit and the Mouse
// Average ring. Pure functions of the camera and the pointer.
//
// Every step leaves the camera finite: a non-finite amount is ignored, a
// step whose result would not be finite changes nothing, and clampDistance
// holds the distance inside its limits.
#pragma once

#include <array>

#include "core/camera.h"
#include "core/math.h"

namespace nav
{

// Orbit axes of "Rot XYZ", "Rot X", "Rot Y" and "Rot Z".
enum OrbitAxis : int
{
    kOrbitFree = 0,
    kOrbitX = 1,
    kOrbitY = 2,
    kOrbitZ = 3,
};

constexpr float kOrbitPerPixel = 0.008f;  // radians
constexpr float kPitchLimit = 1.56f;
constexpr float kZoomPerPixel = 1.01f;
constexpr float kWheelStep = 0.88f;
constexpr float kNearLimit = 0.02f;  // model radii
constexpr float kFarLimit = 200.0f;
constexpr float kFrameMargin = 1.45f;
constexpr int kAverageRing = 16;

// Largest power of ten not above the radius (1 for a radius that is not a
// positive finite number).
float gridUnit(float radius);
// Distance at which a sphere of the radius fills the vertical field of view
// with the framing margin.
float frameDistance(float radius, float fov);

// Moves the pivot to the depth of p when p lies in front of the eye deeper
// than a twentieth of the distance; the picture does not change.
void orbitPivot(Camera& camera, vec3 p);
// One orbit step for a pointer movement of (dx, dy) pixels.
void orbit(Camera& camera, int axis, float dx, float dy);
// One pan step: the point under the pointer at the target's depth stays under
// the pointer in a view viewHeight pixels high.
void pan(Camera& camera, float dx, float dy, float viewHeight);
// One zoom-drag step: dragging down (dy > 0) moves away.
void zoom(Camera& camera, float dy);
// The wheel: a positive amount brings the camera closer.
void wheel(Camera& camera, float amount);
// Keeps the distance between kNearLimit and kFarLimit model radii.
void clampDistance(Camera& camera, float modelRadius);

// Mouse Average: writes p into the ring at count mod 16, counts it and
// returns the mean of the `average` most recent entries (at most the count
// and 16); p itself when average is 1 or less.
vec2 averagePoint(std::array<vec2, kAverageRing>& ring, int& count, int average, vec2 p);

}  // namespace nav
