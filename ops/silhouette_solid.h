// The silhouette solid: the intersection of a mesh's three axis outlines,
// each extruded along its axis, with edges rounded by a radius r; its inside
// cells on the cell grid, their blocky quad surface and the refinement of
// that surface onto the solid's faces, edges and corners.
//
// Every parallel step reads old arrays and writes new ones, so every result
// is the same whatever the number of threads.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/mesh.h"
#include "ops/cells.h"
#include "ops/silhouette.h"

namespace ops {

struct SilhouetteSolid
{
    Cells grid;                        // cell size h; cells filled by silhouetteCells
    std::array<AxisOutline, 3> axes;   // indexed by axis
    float pixel = 0;                   // p = h / 4
    float radius = 0;                  // r, the rounding radius in world units (0 sharp)
    // Per axis, the sharp outline at the centre of every cell column:
    // entry i + n_u * j for column i along u and row j along v.
    std::array<std::vector<float>, 3> samples;
    // Per axis, what silhouetteSdf reads of each pixel side by side, four
    // floats a pixel: rounded, gradU, gradV and radius (0 where the axis has
    // no radius field, which `limited` tells).
    std::array<std::vector<float>, 3> fields;
    std::array<bool, 3> limited{};
    // Per axis of a sharp solid (r = 0), every pixel's nearest outline point
    // (x, y) in pixel coordinates; empty when r > 0.
    std::array<std::vector<float>, 3> nearest;
};

// The rounding radius of a polish t on a model whose box has largest extent
// `extent`, for cells of size h: 0 for t <= 0, else extent * min(t, 1) / 10
// raised to at least h. NaN for a polish that is not finite.
float silhouetteRadius(float polish, float extent, float h);

// The three outlines of m over the grid laid on its box at `resolution`
// (8..400), rounded by the radius of `polish`. m needs its faces around each
// point. False when the grid is empty, the polish is not finite or an image
// holds no outline border.
bool silhouetteOutlines(const Mesh& m, int resolution, float polish, SilhouetteSolid& s);

// Fills s.fields and s.limited from the axes' outlines; silhouetteOutlines
// calls it last.
void silhouetteFields(SilhouetteSolid& s);

// Each axis's value and 2-D outline normal (a zero normal and 1000 * p
// outside its image) at P, from the rounded fields. On a sharp solid the
// tangent lines of the nearest outline points of the four pixels around P
// mend the bilinear value next to an outline corner, where it reads up to
// half a pixel too far out or in.
void silhouetteAxes(const SilhouetteSolid& s, vec3 P, float value[3], vec3 normal[3]);

// Signed distance from P to the solid, negative inside; `normal` receives the
// outward unit normal near P, `radius` (set to 0 first) the rounding radius
// where P lies in a rounded region. Reads only the outlines, the grid frame,
// p and r; safe from many threads, allocates nothing.
float silhouetteSdf(const SilhouetteSolid& s, vec3 P, vec3* normal, float* radius);

// Fills s.samples from the sharp fields.
void silhouetteSamples(SilhouetteSolid& s);

// The value of cell (x, y, z): the largest of its three samples, replaced by
// silhouetteSdf at its centre when r > 0 and it lies in (-r, 0]; h for a
// cell outside the grid.
float silhouetteCellValue(const SilhouetteSolid& s, int x, int y, int z);

// Sizes and fills s.grid.cells: 1 where the cell's value is below 0, whole
// 4 x 4 x 4 blocks at once where the block's centre lies far from the surface.
void silhouetteClassify(SilhouetteSolid& s);

// Bit dx + 2 dy + 4 dz of a corner pattern: the cell at offset (dx, dy, dz)
// from the lowest of the eight cells around a grid corner.
// The 256 flags of the patterns that give a surface that is not manifold:
// set or unset corners in more than one group, or a diagonal face.
const std::array<uint8_t, 256>& badCornerPatterns();
// The first diagonal face of a pattern (faces x low, x high, y low, y high,
// z low, z high as 0..5), or -1.
int diagonalFace(int pattern);
// The pattern of the eight cells around grid corner (x, y, z), which lie at
// x - 1 .. x, y - 1 .. y, z - 1 .. z.
int cornerPattern(const Cells& g, int x, int y, int z);

// Fills cells until no inner corner has a bad pattern, in at most `rounds`
// rounds of sorted fixes; the bad corners left.
int silhouetteRepair(SilhouetteSolid& s, int rounds = 32);

// The surface point and outward unit normal of every quad of the blocky
// mesh m: the surface found on the segment between the quad's two cells.
void silhouetteQuadPoints(const SilhouetteSolid& s, const Mesh& m, std::vector<vec3>& points,
                          std::vector<vec3>& normals);

// The points of the blocky mesh m placed on the solid: feature points on its
// sharp corners and edges, with their slack (1e30 for a corner, the length
// of the allowed stretch for an edge point) and sharpness in radians; the
// others on the surface near the mean of their quads' points.
struct SilhouettePoints
{
    std::vector<vec3> positions;
    std::vector<uint8_t> feature;
    std::vector<float> slack, angle;
};
SilhouettePoints silhouettePlace(const SilhouetteSolid& s, const Mesh& m, const std::vector<vec3>& points,
                                 const std::vector<vec3>& normals);

// The refined surface from the blocky quads of s's cells (adjacency built):
// points on the solid, sharp features kept, strongly bent quads split into
// triangles appended after the quads.
void silhouetteRefine(const SilhouetteSolid& s, Mesh& m);

// Clears the flag of the weaker of two feature points closer than 0.05 h
// around one polygon: the lower slack loses, then the higher index.
void keepStrongerFeatures(const Mesh& m, const std::vector<vec3>& positions, const std::vector<float>& slack, float h,
                          std::vector<uint8_t>& feature);

// The point of the crease of planes (N1, P1) and (N2, P2) nearest to P, when
// the solid really bends there; false otherwise.
bool creasePoint(const SilhouetteSolid& s, vec3 P, vec3 N1, vec3 P1, vec3 N2, vec3 P2, vec3& out);

// The finished mesh of the whole build from m: white, unmasked, group 0,
// wound outwards. Empty when nothing can be built.
Mesh silhouetteMesh(const Mesh& m, int resolution, float polish);

// Empties colours, mask and groups (white, 0, group 0), winds the mesh
// outwards and rebuilds its derived data.
void silhouetteFinish(Mesh& m);

}  // namespace ops
