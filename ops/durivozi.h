// The DuriVozi quad remesher: its request, the ladder of point graphs it
// solves its fields on, the direction and lattice fields, and the clean-up
// routines its finishing runs against the source surface.
//
// Every sweep updates one colour of a rung at a time, reading only the other
// colours, and the only random numbers come from one fixed-seed stream, so
// every result here is the same on any number of threads and on every run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/mesh.h"

namespace flow
{
// A plain value; a default-constructed one holds the defaults.
struct Settings
{
    int32_t polygons = 4000;  // target polygon count
    float bends = 0.5f;       // 0..1: how strongly rows follow the main bends
    bool symmetry = false;    // both sides of x = 0 match
    bool quadsOnly = true;    // off: a few triangles stay
    int32_t smooth = 3;       // 0..20 relaxation passes
};

// The figures of one remesh, in report order.
struct Report
{
    uint64_t polygons = 0;     // faces of the result
    uint64_t quads = 0;        // faces with four corners
    uint64_t others = 0;       // polygons - quads (triangles)
    uint64_t holesClosed = 0;  // holes met by the first hole filling (0 for an open input)
    float seconds = 0;         // time taken
    float edgeSpread = 0;      // 95th over 5th percentile edge length; 0 for 20 edges or fewer
    float mirrored = -1;       // with symmetry, the share of points with a mirror twin; else -1
    std::string text;          // one-line account of every stage
    uint64_t openEdges = 0;    // sides of the result with one polygon
    // Why the result strays from the request, as a sentence: a count more
    // than 30 % off, pieces left out, or surface left uncovered; else empty.
    std::string note;
};

// Largest result a request may ask for.
constexpr int64_t kMaxResultPolygons = 20000000;

// Rebuilds `input` (read only) as even quads whose rows follow its shape.
// Success: a mesh with faces carrying the input's name and transform,
// colours and mask from the nearest surface, polygroup 0 and no creases or
// texture coordinates; the report, when given, is filled. Failure: an empty
// mesh, the message in `err` when given, the report untouched.
Mesh duriVozi(const Mesh& input, const Settings& settings, Report* report, std::string* err);

// Seconds spent in each stage of one remesh, for measuring.
struct StageTimes
{
    double reference = 0, prePass = 0, ladder = 0, fields = 0, extraction = 0, finishing = 0;
};
Mesh duriVozi(const Mesh& input, const Settings& settings, Report* report, std::string* err, StageTimes* times);

// The grid step for a surface of `area`: sqrt(area / n) with n the target
// raised to 50 and quartered with quadsOnly; 0 or NaN when there is no area.
float gridStep(double area, const Settings& settings);

// How the pre-pass made the working copy.
enum class PrePass
{
    Copy,       // a copy, divided flat `divisions` times
    Voxel,      // a voxel remesh of a dense closed surface
    Decimated,  // a decimation of a dense surface by `ratio`
};
struct PrePassInfo
{
    PrePass how = PrePass::Copy;
    int divisions = 0;
    int resolution = 0;  // voxel cells along the longest side asked for
    float ratio = 1;     // decimation ratio
};

// The evenly dense working copy of the reference copy (adjacency, BVH and
// normals built) at a spacing of a quarter grid step.
Mesh workingCopy(const Mesh& reference, double area, float s, bool closed, PrePassInfo* info = nullptr);

// ---------------------------------------------------------------------------
// The ladder

// One rung of the ladder: a point graph with its fields. Point-indexed arrays
// hold one entry per point (the point count is positions.size()); arrays no
// step has filled yet are empty.
struct Level
{
    std::vector<vec3> positions;  // coarser rungs: area-weighted mean of the merged points
    std::vector<vec3> normals;    // unit; coarser rungs: normalised area-weighted sum
    std::vector<float> areas;     // surface area each point stands for
    std::vector<int> adjStart;    // point count + 1 offsets into adjList
    std::vector<int> adjList;     // neighbours by point; coarser rungs: ascending, unique, never the point
    std::vector<int> parent;      // the point this one merged into on the next coarser rung
    std::vector<int> color;       // 0 = first colour
    std::vector<int> colorStart;  // colour count + 1 offsets into byColor
    std::vector<int> byColor;     // points by colour, ascending within a colour
    std::vector<vec3> orient;     // unit tangent of the 4-fold direction field
    std::vector<vec3> posField;   // lattice origin of the position field
    std::vector<vec3> bendDir;    // bend target; empty when bends is 0
    std::vector<float> bendWeight;
    std::vector<int> twin;        // mirror partner across x = 0 or -1; empty when symmetry is off

    size_t size() const { return positions.size(); }
    int colorCount() const { return colorStart.empty() ? 0 : int(colorStart.size()) - 1; }
};

// Rung 0 from the working copy (adjacency and normals built, as after
// Mesh::topologyChanged): its positions and normals, per point the area of
// the faces around it shared out by corner count, and its neighbour lists as
// the mesh gives them. Missing normals read (0, 0, 1).
Level rungFromMesh(const Mesh& mesh);

// Coarsens `fine` into the fresh `coarse`: pairs of neighbours merge, the
// most alike first (normal agreement times area balance, ties in the order
// the pairs were met). Fills fine.parent and coarse's positions, normals,
// areas and adjacency.
void coarsen(Level& fine, Level& coarse);

// Fills lv.twin: per point the nearest point strictly within `radius` of its
// mirror image across x = 0 (the first found on ties), or -1.
void mirrorTwins(Level& lv, float radius);

// Greedy colouring in point order: no two neighbours and no two twins share
// a colour. Fills color, colorStart and byColor.
void colorLevel(Level& lv);

// Builds the ladder on ladder[0] (filled as by rungFromMesh; the vector holds
// it alone): coarsens until a rung has 64 points or fewer, stops gaining or
// the ladder holds 30 rungs; with `symmetry` finds twins on every rung (radius
// 2h on rung 0, 1.41 times the previous on each coarser one); colours every
// rung. h is the working copy's spacing, a quarter of the grid step.
void buildLadder(std::vector<Level>& ladder, float h, bool symmetry);

// ---------------------------------------------------------------------------
// The fields

// The random stream: x <- 1664525 x + 1013904223 (mod 2^32), each draw
// (x >> 8) / 2^24 - 0.5 in [-0.5, 0.5).
struct Random
{
    uint32_t x = 12345;
    float next()
    {
        x = 1664525u * x + 1013904223u;
        return float(x >> 8) * (1.0f / 16777216.0f) - 0.5f;
    }
};

// n x (1, 0, 0) when |n.x| < 0.9, else n x (0, 1, 0), normalised; (0, 0, 1)
// when that is not longer than 1e-20.
vec3 fallbackTangent(vec3 n);

// The best-matching quarter turns of two 4-fold directions: a is A or nA x A,
// b is B or nB x B, the pair with the largest |a . b| (a later pair wins only
// by more than 1e-6), sign +1 when a . b >= 0, else -1.
struct DirMatch
{
    vec3 a, b;
    float sign = 1;
};
DirMatch matchDir(vec3 A, vec3 nA, vec3 B, vec3 nB);

// One relaxation of the directions of every point of colour `c`, towards
// the neighbours, the bend target and (with `symmetry` and twins) the
// mirrored twin.
void smoothOrient(Level& lv, int c, bool symmetry);

// One relaxation of the lattice origins of every point of colour `c`, then
// the snap of each to the lattice corner nearest its point.
void smoothPos(Level& lv, int c, float s, bool symmetry);

// Matches the lattices of two points: the two lattice corners, one of each,
// that come closest near where the tangent planes meet. Returns their squared
// distance; `i` and `j`, when given, receive the corners' whole offsets from
// o0 along (q0, n0 x q0) and from o1 along (q1, n1 x q1).
float compatPos(vec3 p0, vec3 n0, vec3 q0, vec3 o0, vec3 p1, vec3 n1, vec3 q1, vec3 o1, float s, vec3& a, vec3& b,
                std::array<int, 2>* i = nullptr, std::array<int, 2>* j = nullptr);

// The bend constraint on rung 0: a smoothed curvature tensor per point gives
// bendDir (the direction of its larger principal value) and bendWeight
// (bends x anisotropy^2 x neighbour count). Nothing when bends is not above 0.
void bendField(Level& rung0, float bends);

// Carries the bend targets and weights from `fine` to `coarse` (its parents).
void carryBends(const Level& fine, Level& coarse);

// bendField on rung 0, then carryBends up the ladder, finest first; with
// bends not above 0 every rung's bend arrays are emptied.
void bendLadder(std::vector<Level>& ladder, float bends);

// The solve schedule: directions, then lattice origins, coarsest rung first,
// each rung seeded from the one above (the coarsest from `rng`) and swept
// 24 times over its colours (40 times on rung 0).
void solveOrient(std::vector<Level>& ladder, bool symmetry, Random& rng);
void solvePos(std::vector<Level>& ladder, float s, bool symmetry, Random& rng);
// Both, from one stream seeded afresh. s not above 0 (or not finite) leaves
// the lattice origins at the points. With `pipe` (a caller on one thread with
// a second to spare) every rung is swept on the calling thread, and a thread
// of its own sweeps the origins one rung behind the directions; the result
// is the same either way.
void solveFields(std::vector<Level>& ladder, float s, bool symmetry, bool pipe = false);

// ---------------------------------------------------------------------------
// Extraction of polygons from the solved fields of rung 0

// What the extraction counted for the report.
struct ExtractCounts
{
    int spread = 0;     // spread-out corners split
    int tooFar = 0;     // closed walks with a side or corner pair past 2.5 s
    int merged = 0;     // corners merged
    int hanging = 0;    // hanging edges cut
    int walks = 0;      // every walk
    int notClosed = 0;  // walks that failed
    int tooLong = 0;    // closed walks of fewer than 3 corners
    int crossed = 0;    // closed walks through a corner twice
};

// The output corners and the edges between them.
struct CornerGraph
{
    std::vector<int> cornerOf;           // per rung-0 point: its corner
    std::vector<vec3> positions;         // per corner: weighted mean of its points' lattice origins
    std::vector<vec3> normals;           // per corner: unit
    std::vector<float> weights;          // per corner: area of its points
    std::vector<std::vector<int>> nbrs;  // per corner: neighbouring corners
};

// Follows parent links to the root, setting each visited entry to its
// grandparent on the way.
int findRoot(std::vector<int>& parent, int i);

// Angle in (-pi, pi] of neighbour b around corner c, in the tangent frame
// of c's normal (fallbackTangent and n x it).
float neighbourAngle(const std::vector<vec3>& normals, const std::vector<vec3>& positions, int c, int b);

// Clusters the points of rung 0 into corners, splits spread-out corners,
// merges corners a lattice edge joins that lie too close, builds the edge
// graph and prunes it (pruneGraph).
void cornerGraph(const Level& rung0, float s, CornerGraph& g, ExtractCounts& n);

// At most two passes against nearly parallel edges (the longer of two less
// than 0.45 rad apart goes) at corners of three or more neighbours, then
// hanging chains eaten back; every neighbour list ends in angular order.
void pruneGraph(CornerGraph& g, ExtractCounts& n);

// Traces the faces as closed walks around the graph (at most 12 corners)
// and adds them to `R`, which must start with one point per corner; walks
// of five or more corners are fanned by pokeQuads.
void walkFaces(const CornerGraph& g, float s, Mesh& R, ExtractCounts& n);

// The whole extraction: R gets the used corners (positions and normals, in
// order of first use) and the faces, polygroup 0. False when fewer than 8
// faces came out (R then holds them uncompacted).
bool extract(const Level& rung0, float s, Mesh& R, ExtractCounts& n);

// ---------------------------------------------------------------------------
// Finishing of the extracted mesh against the reference surface

// What the finishing counted for the report.
struct FinishCounts
{
    int holesFilled = 0;     // loops met by the first hole filling, kept or undone
    int largestHole = 0;     // corners of the largest of them
    int straysRemoved = 0;   // polygons off the surface taken out
    int capped = 0;          // holes capped
    int rebuilt = 0;         // stretched or folded polygons taken out and refilled
    int untangled = 0;       // points untangled
    int creaseFills = 0;     // holes filled across a tight crease
    int straysLeft = 0;      // polygons still off the surface at the end
    float mirrored = -1;     // with symmetry: matched over considered points; else -1
    int mended = 0;          // points merged or split and faces dropped by mendResult
};

// Fills a loop of R around one new point at the reference surface's point
// nearest the loop's mean (pokeQuads).
void centreFill(Mesh& R, const Mesh& reference, const std::vector<int>& loop);

// The first hole filling (of a closed reference): every border loop of R
// becomes a triangle, a quad, a centre fill when narrower than 3 s, or ears
// clipped as quads and triangles; fills that leave the surface are undone.
// Adds to holesFilled and largestHole.
void firstFill(Mesh& R, const Mesh& reference, float s, FinishCounts& n);

// Fills the holes of R that do not follow an open border of the reference
// (most of their points farther than 1.5 s from every border side), as the
// first hole filling does, undoing fills that leave the surface. Returns the
// fills that stayed.
int fillNewHoles(Mesh& R, const Mesh& reference, float s);

// Lays the borders of R that follow an open border of the reference onto
// it: every point of such a border moves to the nearest point of the
// reference's border sides within 3 s, and every corner of those (a turn
// past 40 degrees) takes the border point of R nearest it. Faces then lying
// flat on the border, every corner on it, are taken out.
void snapToBorders(Mesh& R, const Mesh& reference, float s);

// Flips R when more than half of its faces turn against the reference
// surface; true when flipped.
bool orientToSource(Mesh& R, const Mesh& reference);

// Mirror symmetry across x = 0: points near the plane land on it, mutual
// twins become exact mirror images. Returns matched over considered points.
float snapSymmetry(Mesh& R, float s);

// Colour and mask of every point of R from the reference face nearest it,
// its corners weighted by closeness.
void transferColours(Mesh& R, const Mesh& reference);

// Every finishing step on R in order: projection, hole filling, relaxation,
// strays, capping, the division into quads, stretched faces, holes across
// tight creases, untangling, orientation, symmetry, the last mend
// (mendResult), colour and mask.
void finish(Mesh& R, const Mesh& reference, float s, bool closed, const Settings& settings, FinishCounts& n);

// The last mend of R, in rounds until it holds: every piece of the reference
// (`referencePiece`, as ops::facePieces numbers them) keeps only the largest
// piece of R that lies on it; points nearer each other than 1e-4 s merge;
// faces without area, stacked or on bad edges go; pinched points are split;
// and with a closed reference the holes are filled (closeAll). Returns the
// changes made; with any, R keeps only its used points and is rebuilt.
int mendResult(Mesh& R, const Mesh& reference, const std::vector<int>& referencePiece, float s, bool closed);

// Whether p lies inside the closed mesh R (which has a BVH): the first face
// met along a fixed slanted ray from p faces away from it.
bool insideClosed(const Mesh& R, vec3 p);

// True when R is manifold and clean (ops::meshFaults), and closed when
// `closed`.
bool resultSound(const Mesh& R, bool closed);

// Points at equal positions become the one of lowest index; corners that
// then repeat in a row go, and faces left naming a point twice go.
void weldEqualPoints(Mesh& m);

// ---------------------------------------------------------------------------
// Clean-up against the source surface (a mesh with a BVH; one without is
// used through a copy that has one)

// Area of a face (a quad as its two halves on the 0-2 diagonal); 0 for an
// index or corner outside the mesh.
double faceArea(const Mesh& mesh, int face);

// Fans the loop around `centre` with quads (and one triangle for an odd
// loop), facing as a face (l0, l1, ...) would; centre -1 adds a point at the
// loop's mean. Loops of fewer than 3 points, or naming a point outside the
// mesh, add nothing.
void pokeQuads(Mesh& mesh, const std::vector<int>& loop, int centre);

// Keeps the faces whose flag is set, with their group words (and creases
// and texture coordinates where the mesh has one per face), in order; the
// points stay.
void keepFaces(Mesh& mesh, const std::vector<uint8_t>& keep);

// Keeps only the points some face uses, numbered in order of first use
// (faces in order, corners in order); per-point attributes are emptied and
// the mesh is rebuilt.
void compactPoints(Mesh& mesh);

// True when the centre of some face from `first` on lies farther than 0.35 s
// from the source.
bool fillLeavesSurface(const Mesh& mesh, const Mesh& source, size_t first, float s);

// Up to three passes: drops faces with a repeated corner or on an edge of
// three or more faces, then walks every open border and fills each loop (a
// triangle, a quad, or a fan around a new point on the source), undoing
// fills that leave the surface. Ends with the used points renumbered in
// order of first use and the mesh rebuilt. Returns the fills that stayed.
int closeAll(Mesh& mesh, const Mesh& source, float s);

// Counts the faces whose centre lies farther than 0.3 s from the source;
// with `remove` takes them out and renumbers the points as closeAll does.
int dropStrays(Mesh& mesh, const Mesh& source, float s, bool remove);

// Moves every point to the source's closest point, preferring a face that
// faces the point's normal (within 0.5 s more distance) when `useNormals` is
// set and the mesh has one normal per point.
void projectToSource(Mesh& mesh, const Mesh& source, float s, bool useNormals);

// Rebuilds the mesh's adjacency and normals (its face BVH is dropped: the
// moves would leave it stale), then per pass: relaxes each point with 3 or
// more neighbours 0.6 of the way to their mean in its tangent plane, projects
// onto the source, and takes back every point left with an edge past three
// times the typical side that was not that long before. A mesh with a face
// on a point that does not exist stays as it is.
void relaxProject(Mesh& mesh, const Mesh& source, float s, int passes = 2);

}  // namespace flow
