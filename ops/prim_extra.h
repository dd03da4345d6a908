// More shape builders beside the basic ones of core/prim.h: boxes of quads
// with their own cell count per axis (and the ball and cylinder mapped from
// them), a flat gear, a noise terrain, surfaces of revolution (disc, vase,
// arrow) and tubes along a helix or spiral. Each returns a finished mesh:
// named after its shape, polygroup 0, attributes in step, adjacency, normals
// and BVH built. None fails: counts are clamped, degenerate requests give an
// empty mesh that still carries the name. Y is up; shapes sit on the origin.
#pragma once

#include <utility>
#include <vector>

#include "core/mesh.h"

namespace prim {

// An outline of (r, y) pairs: distance from the Y axis and height. A point
// with r below 1e-6 lies on the axis (a pole).
using Profile = std::vector<std::pair<float, float>>;

// Box from -1 to 1 on every axis with nx x ny x nz cells (each clamped to
// 1..256), quads only, every surface point once ("QCube").
Mesh qCube(int nx, int ny, int nz);
// The quad box mapped onto the unit sphere ("QSphere").
Mesh qSphere(int nx, int ny, int nz);
// The quad box with its cross-section across `axis` (0 x, 1 y, 2 z) mapped
// onto the unit disc ("QCyl").
Mesh qCyl(int axis, int nx, int ny, int nz);
// Toothed ring in the XZ plane, `teeth` clamped to 4..200, thickness along
// Y, a hole of 0.3 x radius ("Gear").
Mesh gear(float radius, int teeth, float thickness);
// A size x size grid of cells x cells quads in the XZ plane raised by noise
// up to `height`, falling to 0 toward the border ("Terrain").
Mesh terrain(float size, int cells, float height);
// Flat disc in the XZ plane facing +Y: a centre pole and `rings` rings of
// `segments` points ("Circle"); empty for a negative rings count.
Mesh circle(float radius, int segments, int rings);
// The profile turned about Y with `segments` (at least 3) steps; a profile
// of fewer than two points gives a default vase ("Sweep Profile").
Mesh sweepProfile(const Profile& profile, int segments);
// Round tube of radius `thickness` along a helix about Y ("Helix").
Mesh helix(float radius, float height, float turns, float thickness);
// Tube along a rising, widening spiral that thickens from a quarter of
// `thickness` to all of it ("Spiral").
Mesh spiral(float radius, float turns, float thickness);
// Round arrow along Y, tail at -length/2, tip at +length/2 ("Arrow").
Mesh arrow(float length, float width);

}  // namespace prim
