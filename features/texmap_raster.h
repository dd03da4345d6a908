// The texture-map raster: the UV triangles of a level's shown polygons drawn
// into an RGB picture and a coverage mask, and the outward growth of the
// covered colours over the gaps between them.
//
// Pixel (c, r) is byte 3 (r W + c) of the picture and byte r W + c of the
// mask; row 0 lies at v = 0. A UV point lies at x = u W - 0.5, y = v H - 0.5.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/math.h"
#include "core/mesh.h"

namespace texmap
{

// The colour of corner k of polygon f, channels 0..1.
using CornerColor = std::function<vec3(size_t f, int k)>;

// Draws the fan triangles of every shown polygon, in index order, into
// `pixels` (W x H x 3) and sets their coverage in `mask` (W x H) to 1;
// with no colour rule only the mask changes. A pixel drawn by several
// triangles keeps the colour of the last; coordinates wrap round the
// picture. Triangles with a corner that is no finite number, a pixel box more
// than 4 W or 4 H across or no area are left out.
void rasterPolygons(const Mesh& m, int W, int H, const CornerColor* color, std::vector<uint8_t>& pixels,
                    std::vector<uint8_t>& mask);

// Grows the covered area by up to `passes` rings: an uncovered pixel next to
// covered ones (eight neighbours, no wrap) takes their mean colour (the
// fraction dropped) and becomes covered. Stops early after a pass that
// fills nothing. Rows run on several threads above 256 rows; the bytes do
// not depend on the thread count.
void padOut(int W, int H, std::vector<uint8_t>& pixels, std::vector<uint8_t>& mask, int passes);

// The byte of a colour channel: lround(255 min(1, max(0, c))).
inline uint8_t channelByte(float c)
{
    const float v = c > 0 ? (c < 1 ? c : 1.0f) : 0.0f;  // NaN reads as 0
    return uint8_t(std::lround(255.0f * v));
}

}  // namespace texmap
