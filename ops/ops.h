// Whole-mesh operators: small point and face edits, quadric decimation, voxel
// remesh, mirror, extraction of the masked region and baked light.
//
// They take and return plain meshes and know nothing of subtools or undo.
// Operators that build a new mesh give it the source's name and xf and carry
// colours and mask only when the source holds one entry per point.
#pragma once

#include <cstdint>
#include <vector>

#include "core/mesh.h"
#include "ops/volume.h"

namespace ops {

// --- small operators (in place) ---

// `iterations` Laplacian passes: each point moves by strength times the way
// to the mean of its neighbours (times 1 - mask with useMask and one mask
// value per point). Fewer than one pass moves nothing. Normals and the BVH
// are brought up to date either way.
void relax(Mesh& mesh, int iterations, float strength, bool useMask);
// Moves every point along its normal by `amount` (times 1 - mask as above).
void inflate(Mesh& mesh, float amount, bool useMask);
// Caps every open border loop with a fan of triangles around its centre;
// returns the number of loops capped (0 leaves the mesh untouched).
int closeHoles(Mesh& mesh);
// Reverses the winding of every face, corner 0 staying in place; crease
// flags stay on their sides (bits past a face's sides are cleared) and
// texture coordinates on their corners. Derived data is left to the caller.
void reverseFaces(Mesh& mesh);
// reverseFaces, then Mesh::topologyChanged.
void flip(Mesh& mesh);
// Splits every quad (a, b, c, d) into (a, b, c) and (a, c, d).
void triangulate(Mesh& mesh);

// --- quadric decimation ---

// A triangle mesh with about ratio (0.001 .. 1) of the source's triangles,
// reduced by cheapest-first edge collapses under the quadric error; open
// borders are held, collapses that would break the surface or turn a face
// over, leave a face without area, lay one face on another or take an open
// piece's last face are refused. When collapses are to be made, unwelded
// seams (open sides lying on each other, with the same paint) are joined
// first. Zero-area faces and unused points are dropped.
Mesh decimate(const Mesh& src, float ratio);
// The triangle count decimate aims at for a source of `triangles` (quads
// counting two): ratio, held to 0.001 .. 1, of them, and at least 4. Where
// every remaining collapse is refused the result keeps more.
size_t decimateTarget(size_t triangles, float ratio);

// --- voxel remesh ---

// The sample grid of a voxel remesh: sample (i, j, k) at origin + (i, j, k) *
// cell, i + nx * (j + ny * k) its linear index. Empty (all zero) when the
// source's bounds are not finite or have no extent.
struct VoxelGrid
{
    float cell = 0;
    vec3 origin;
    int nx = 0, ny = 0, nz = 0;
    int res = 0;  // cells along the longest side, after the clamp to 8 .. 512

    uint64_t samples() const { return uint64_t(nx) * uint64_t(ny) * uint64_t(nz); }
    bool empty() const { return nx <= 0 || ny <= 0 || nz <= 0; }
};

VoxelGrid voxelGrid(const Mesh& src, int res);
// A closed piece whose sides lie nearer each other than this many cells of
// the grid on average holds no volume (dropFlatPieces): both come from one
// open sheet, or from a sliver thinner than the grid can hold.
constexpr double kVoxelFlat = 0.25;
// Bytes a dense grid of that remesh needs at most (a float, two flags and a
// cell index per sample), so callers can refuse before the work starts.
uint64_t voxelBytes(const Mesh& src, int res);
// A closed surface of even quads (group 0) around the volume the source
// encloses, on a grid of `res` cells along the longest side: a closed,
// manifold shell for each solid, solids that overlap or touch face to face
// fused. Mask is carried from the nearest source corner, and colours too
// with carryColours. Where the source is not closed, a sample is inside only
// where the surface closes it off along each ray's line on both sides, so an
// open sheet encloses nothing at any resolution. Without an enclosed volume
// the result has no points.
Mesh voxelRemesh(const Mesh& src, int res, bool carryColours);

// --- mirror ---

// Keeps the faces on the positive side of the plane through the origin
// across `axis` (0 x, 1 y, 2 z) and adds their mirror image, welded along
// the plane. Nothing on the positive side leaves the mesh as it was.
void mirror(Mesh& mesh, int axis);

// --- extract ---

// A closed shell of the faces whose every corner has mask >= 0.5: the faces
// moved out along the normals by `thickness`, a reversed copy on the surface
// and walls along the region's borders. Named after the source with
// "_Extract"; empty without a usable mask. With `origin` given it receives,
// per shell point, the source point it was copied from and, per shell face,
// the source face it copies (for a wall, the taken face whose open side it
// stands on, -1 where no taken face holds that side); both empty when the
// shell is.
struct ExtractOrigin
{
    std::vector<int> points;
    std::vector<int> faces;
};
Mesh extractFromMask(const Mesh& src, float thickness, ExtractOrigin* origin = nullptr);

// --- baked light ---

// Per-point light into mesh.light: ambient occlusion and a soft shadow from
// `lightDir` cast against `occluders` (meshes with a BVH), a cavity shade and
// a crease-aware smoothing. `samples` (at least 1) hemisphere rays per point.
void bakeLight(Mesh& mesh, const std::vector<const Mesh*>& occluders, vec3 lightDir, int samples);
// Most occluder boxes and triangles the bake tests side by side (4 or 1);
// lowered only to compare the paths.
extern int bakeLightLanes;

}  // namespace ops
