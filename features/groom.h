// Grooming the strands of a strands subtool: the names of the nine groom
// brushes, the strand layout helpers and the hair shading of a strands mesh.
// The stroke operations are Scene methods (features/groom.cpp,
// features/groom_dab.cpp).
#pragma once

#include <vector>

#include "core/mesh.h"
#include "scene/records.h"

// Brushes 0..6 move strands, 7 and 8 paint them.
constexpr int kGroomKinds = 9;

// Script word and interface label of groom brush 0..8; "" outside.
const char* groomName(int kind);
const char* groomLabel(int kind);

namespace groom
{
// The layout describes a mesh of `points` points.
bool fits(const GroomSub& g, size_t points);
// Points of one strand: rings x sides + tip.
inline size_t strandPoints(const GroomSub& g) { return size_t(g.rings) * size_t(g.sides) + size_t(g.tip); }
// Centre of ring j of the strand whose first point is `first`.
inline vec3 ringCentre(const vec3* first, int sides, int j)
{
    const vec3* p = first + size_t(j) * size_t(sides);
    vec3 c = p[0];
    for (int k = 1; k < sides; ++k)
        c += p[k];
    return c / float(sides);
}

// The density grid of the hair shading over the box [lo, hi] of the ring
// centres, for strands of mean length `meanLength`: cells of at least a 96th
// of the largest extent (a flat z extent counts as 1e-9), so at most 98
// along any axis.
struct ShadeGrid
{
    vec3 lo;
    float cell = 1;
    int nx = 1, ny = 1, nz = 1;

    // Index of the cell holding p (coordinates truncated toward zero), or -1
    // outside the grid.
    long at(vec3 p) const;
};
ShadeGrid shadeGrid(vec3 lo, vec3 hi, float meanLength);
}  // namespace groom

// Per point of a strands mesh: the direction its strand runs and a light
// factor 0..1 (a root-to-tip ramp times the cover of the strands piled on the
// outward side). Every entry (0, 1, 0) and 1 when the layout does not fit the
// mesh or a ring centre is not finite.
void groomShading(const Mesh& mesh, const GroomSub& layout, std::vector<vec3>& directions,
                  std::vector<float>& factors);
