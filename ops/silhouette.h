// The outlines of a mesh seen along the three axes, as exact signed distance
// fields on images of four pixels per grid cell, sharp and rounded: the
// inputs of the silhouette solid.
//
// Pixel (x, y) of an image is entry x + y * width; its centre sits at whole
// pixel coordinates. Every result is the same whatever the number of threads.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/mesh.h"
#include "ops/cells.h"

namespace ops {

// A segment in pixel coordinates.
struct OutlineSeg
{
    float x0, y0, x1, y1;
};
using OutlineSegs = std::vector<OutlineSeg>;

// The outline of one axis a: columns along u = (a + 1) mod 3, rows along
// v = (a + 2) mod 3. World coordinate c along u is pixel coordinate
// (c - origin[u]) / pixel - 0.5, and likewise along v.
struct AxisOutline
{
    int32_t u = 0;
    int32_t v = 0;
    int32_t width = 0;   // 4 pixels per grid cell along u
    int32_t height = 0;  // 4 pixels per grid cell along v
    float pixel = 0;     // world size of a pixel: a quarter cell
    std::vector<float> sharp;    // signed distance to the outline, world units, negative inside
    std::vector<float> rounded;  // the same for the rounded outline
    std::vector<float> gradU, gradV;  // differences of `rounded` per pixel along columns and rows
    std::vector<float> radius;   // local rounding radius, world units; empty when not limited
};

// The image frame of axis `axis` over grid g (no field filled).
AxisOutline outlineFrame(const Cells& g, int axis);

// The contour segments of m seen along each axis, in the pixel coordinates of
// that axis's frame over g: border and non-manifold sides always, and sides
// and quad diagonals where the surface folds over in that view (faces within
// `tol` of edge-on count as edge-on). Each list is in (face, side) order,
// a quad's diagonal after its sides. m needs its faces around each point.
std::array<OutlineSegs, 3> contourSegments(const Mesh& m, const Cells& g, float tol);

// Bytes of frame o: 1 where a projected polygon covers the pixel centre
// (edges included), else 0.
std::vector<uint8_t> coverageImage(const Mesh& m, const Cells& g, const AxisOutline& o);

// The pieces, at most two pixels long, of `segs` that do not lie inside the
// covered region: each piece drops when the pixels on both of its sides are
// covered. Segments under 0.001 pixels drop.
OutlineSegs contourPieces(const OutlineSegs& segs, const std::vector<uint8_t>& image, int width, int height);

// d[q] = min over i of (q - i)^2 + f[i], arg[q] the i attaining it (arg may be
// null); v and z are scratch of n and n + 1 entries.
void edt1(const double* f, int n, double* d, int* v, double* z, int* arg);

// For every pixel of a W x H image the index of the pixel i minimising its
// squared distance plus f[i]: rows, then columns, with edt1.
void nearestSites(int W, int H, const std::vector<double>& f, std::vector<int>& site);

// Signed distance in pixels, negative on covered pixels, from every pixel to
// the border of the covered region, refined within `band` pixels of it to the
// nearest of `segs`; `nearest` (when given) receives each pixel's nearest
// outline point (x, y). False, outputs unspecified, when the image has no
// border pixel.
bool outlineSdf(int width, int height, const uint8_t* image, const OutlineSegs& segs, float band,
                std::vector<float>& dist, std::vector<float>* nearest);

// Signed distance in pixels to the union of the discs of radius R[i] centred
// on the pixels with R[i] > 0 (1e9 where there is none), and the radius of
// the deciding disc.
void discSdf(int width, int height, const std::vector<float>& R, std::vector<float>& dist,
             std::vector<float>& radius);

// Fills o.rounded, o.radius, o.gradU and o.gradV from o.sharp, its pixel
// distances D and the nearest outline points N (needed when r > 0), for a
// rounding radius r in world units.
void roundOutline(AxisOutline& o, const std::vector<float>& D, const std::vector<float>& N, float r);

// The whole outline of one axis from its contour segments: frame, coverage,
// sharp field and rounding by r. False when the image has no outline border.
// `nearest` (when given) receives every pixel's nearest outline point (x, y).
bool buildOutline(AxisOutline& o, const Mesh& m, const Cells& g, int axis, const OutlineSegs& segs, float r,
                  std::vector<float>* nearest = nullptr);

}  // namespace ops
