// Parts laid along smooth paths: evenly spaced oriented frames through a few
// points (free in space or wrapped on a surface), the sweeps built on them
// (tube, rope, strap, chain), the small insert parts, and the helpers the
// path and instancing code share (path length, surface placement, mesh
// append).
//
// Everything here is pure: it reads its arguments and returns new data
// (append grows its first argument) and knows nothing of the scene.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/math.h"
#include "core/mesh.h"

namespace curve {

// No generated part grows past this many polygons; a path never yields more
// frames than this either.
constexpr uint64_t kMaxPolygons = 20000000;

// One sample along a path.
struct Frame
{
    vec3 pos;
    vec3 tangent;   // unit direction of travel
    vec3 normal;    // unit, perpendicular to tangent; follows the surface on a mesh
    vec3 binormal;  // tangent x normal
    float arc = 0;  // distance from the first frame along the dense curve
};

// Frames about `step` apart along the uniform Catmull-Rom curve through
// `points` (closed: back to the first point; two points are always open).
// With a mesh (its face BVH built) every sample is pulled onto the surface
// and lifted by `lift` along the smoothed normal, and the normals follow the
// surface. Empty for fewer than two points, a step not above 0, input that is
// not finite, or a curve of (almost) no length. A curve longer than
// `maxLength`, or one that would need more than kMaxPolygons frames, is
// refused before any frame is made: empty, with *tooLong set (false
// otherwise).
std::vector<Frame> path(const std::vector<vec3>& points, float step, bool closed, const Mesh* mesh, float lift,
                        double maxLength = std::numeric_limits<double>::infinity(), bool* tooLong = nullptr);

// The smoothed normal at the point of `mesh` closest to p (the normalised sum
// of that face's corner normals, else the face normal; (0, 0, 0) when no face
// is found); `closest` receives that point.
vec3 surfaceNormal(const Mesh& mesh, vec3 p, vec3& closest);

// Summed distance between consecutive frames, plus last-to-first when closed
// and there are at least three frames; 0 for fewer than two frames.
float pathLength(const std::vector<Frame>& frames, bool closed);

// The placement whose z axis is the unit normal n ((0, 0, 1) when n is too
// short), x and y a perpendicular pair, and whose translation is p.
mat4 placeOn(vec3 p, vec3 n);

// Appends src's points (colour or white, mask or 0) and faces (group or 0)
// to dst; normals, creases and UVs are not carried and dst is not rebuilt.
void append(Mesh& dst, const Mesh& src);

// --- sweeps (closed meshes that wind outward) ---

// A round tube of 16 sides whose radius runs from `radius` at the first frame
// to endFactor * radius at the last; open ends are capped ("Tube").
Mesh tube(const std::vector<Frame>& frames, float radius, bool closed, float endFactor);
// A tube of 24 sides with three twisted lobes, a whole number of turns ("Rope").
Mesh rope(const std::vector<Frame>& frames, float radius, bool closed);
// A flat band with bevelled edges resting on the frames and rising along
// their normals ("Strap").
Mesh strap(const std::vector<Frame>& frames, float width, float thickness, bool closed);
// Interlocking oval links about 1.25 link sizes apart ("Chain"); *linkCount
// receives the number of links (0 when none were built, also when the links
// would pass kMaxPolygons).
Mesh chain(const std::vector<Frame>& frames, float linkSize, bool closed, int* linkCount);

// --- insert parts ---

// "stud, spike, ring, buckle, plate, tassel"
const char* insertNames();
// Builds the named part (matched exactly) of size `size` in its local frame:
// the surface point at the origin, +z out of the surface; the tassel hangs
// along -y and sets *hangs. False (out untouched, *hangs false) for an
// unknown name or a size not above 0 or not finite.
bool insertPart(const std::string& name, float size, Mesh& out, bool* hangs);

}  // namespace curve
