// New UV maps of the active level: tiles of their own per polygon (grid,
// area-sized, shaped and shelf-packed), projections onto the model, the whole
// picture per polygon, and per-strand maps of strands subtools.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "features/uv_common.h"

namespace
{

// Lets a shelf or the stack of shelves pass 1 by about a millionth, so that tiles which fill the
// square exactly are not refused for rounding.
constexpr float kTolerance = 1.000001f;
// Each bisection halves the interval, so 26 leave about 1 / 67 million of the first guess, finer
// than a float can tell apart near that guess.
constexpr int kBisections = 26;

// Puts a polygon's corners on the rectangle (a, b)..(a + w, b + h), inset by
// mu across and mv up; a triangle takes the first three and keeps (0, 0).
void tileCorners(FaceUV& r, bool quad, float a, float b, float w, float h, float mu, float mv)
{
    // Corners run from lower left to lower right, upper right and upper left. The insets must stay
    // under half the tile or the corners would cross; the callers cap them at a quarter.
    r[0] = {a + mu, b + mv};
    r[1] = {a + w - mu, b + mv};
    r[2] = {a + w - mu, b + h - mv};
    r[3] = quad ? vec2(a + mu, b + h - mv) : vec2();
}

// Sizes the walk reads, in packing order, so each walk runs through memory once.
struct Packing
{
    // order[i] is the polygon packed at place i; w[i] and h[i] are its unscaled size.
    std::vector<int32_t> order;
    std::vector<float> w, h;
};

// True when every tile fits the unit square at scale s; `pos` (in packing
// order) receives the places when given, with (0, 0) from a failing tile on.
bool walk(const Packing& p, float s, vec2* pos)
{
    // (x, y) is the lower-left corner of the next tile and shelf the tallest tile on the current
    // shelf. At scale 1, tiles of 0.5 x 0.5, 0.5 x 0.4 and 0.3 x 0.3 go to (0, 0), (0.5, 0) and,
    // as 1.3 is too wide, (0, 0.5).
    float x = 0, y = 0, shelf = 0;
    const size_t n = p.order.size();
    for (size_t i = 0; i < n; ++i)
    {
        const float sw = p.w[i] * s, sh = p.h[i] * s;
        // A tile wider than the square would not fit on a fresh shelf either.
        if (sw > 1)
            return false;
        if (x + sw > kTolerance)
        {
            y += shelf;
            x = 0;
            shelf = 0;
        }
        if (y + sh > kTolerance)
            return false;
        if (pos)
            pos[i] = {x, y};
        x += sw;
        shelf = std::max(shelf, sh);
    }
    return true;
}

// Shelf packing: tallest first (ties by index), the largest scale the walk
// fits by a first guess and 26 bisections. Fills one lower-left corner per
// polygon and returns the scale.
float shelfPack(const std::vector<vec2>& size, std::vector<vec2>& pos)
{
    const size_t n = size.size();
    pos.assign(n, vec2());
    // Heights are never negative, so their bits sort as they do; the
    // complement puts the tallest first, the index breaks ties.
    std::vector<uint64_t> keys(n);
    float maxW = 0;
    double area = 0;
    for (size_t i = 0; i < n; ++i)
    {
        uint32_t bits;
        std::memcpy(&bits, &size[i].y, 4);
        // Sorting plain integers gives both orders at once: the upper half falls as the height
        // grows, the lower half is the index. The index is read back from the low 32 bits.
        keys[i] = (uint64_t(~bits) << 32) | uint64_t(i);
        maxW = std::max(maxW, size[i].x);
        area += double(size[i].x) * double(size[i].y);
    }
    // With no area at all there is nothing to scale: the places stay (0, 0), and the division by
    // the root of the area below is avoided.
    if (!(area > 0))
        return 1;
    std::sort(keys.begin(), keys.end());
    Packing p;
    p.order.resize(n);
    p.w.resize(n);
    p.h.resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        const int32_t j = int32_t(keys[i] & 0xffffffffu);
        p.order[i] = j;
        p.w[i] = size[size_t(j)].x;
        p.h[i] = size[size_t(j)].y;
    }
    std::vector<uint64_t>().swap(keys);

    // An upper bound, since the widest tile must fit across and the total area cannot pass 1. Four
    // unit tiles give min(1, 1 / 2) = 0.5, which fits at once; five give 0.447, which fails, and
    // the bisection closes in on 1 / 3.
    const float u0 = std::min(maxW > 0 ? 1 / maxW : 1e30f, float(1 / std::sqrt(area)));
    float scale = u0;
    if (!walk(p, u0, nullptr))
    {
        // lo is always a scale that fits (0 trivially does) and hi one that failed. Returning lo
        // keeps the last walk, which fills the places, from stopping halfway.
        float lo = 0, hi = u0;
        for (int k = 0; k < kBisections; ++k)
        {
            const float mid = (lo + hi) / 2;
            (walk(p, mid, nullptr) ? lo : hi) = mid;
        }
        scale = lo;
    }
    std::vector<vec2> placed(n);
    walk(p, scale, placed.data());
    // Back from packing order to polygon order.
    for (size_t i = 0; i < n; ++i)
        pos[size_t(p.order[i])] = placed[i];
    return scale;
}

// A size that is not a finite positive number packs as nothing.
float sizeOrZero(float v) { return std::isfinite(v) && v > 0 ? v : 0; }

// Turns sizes into tiles. `size` and `uvs` both hold one entry per polygon. The border g is a
// fraction of the picture and does not shrink with the scale, so it is capped at a quarter of the
// tile: a tile 0.02 wide with g = 0.01 is inset by 0.005 and keeps half its width.
void packed(const Mesh& m, const std::vector<vec2>& size, float g, std::vector<FaceUV>& uvs)
{
    std::vector<vec2> pos;
    const float scale = shelfPack(size, pos);
    for (size_t f = 0; f < uvs.size(); ++f)
    {
        const float w = size[f].x * scale, h = size[f].y * scale;
        tileCorners(uvs[f], m.faces[f][3] >= 0, pos[f].x, pos[f].y, w, h, std::min(w / 4, g), std::min(h / 4, g));
    }
}

// Tile sizes that follow each polygon's own proportions. Both sides are at least a
// hundred-thousandth of the model's size S, so a collapsed polygon still gets a tile.
void puvSizes(const Mesh& m, float S, std::vector<vec2>& size)
{
    const float least = 1e-5f * S;
    for (size_t f = 0; f < m.faces.size(); ++f)
    {
        const Face& q = m.faces[f];
        const vec3 p0 = m.positions[size_t(q[0])], p1 = m.positions[size_t(q[1])], p2 = m.positions[size_t(q[2])];
        float w, h;
        if (q[3] < 0)
        {
            w = length(p1 - p0);
            // Twice the area over the base is the height above side 0-1: corners (0, 0), (4, 0),
            // (1, 3) give 12 / 4 = 3.
            h = length(cross(p1 - p0, p2 - p0)) / std::max(w, 1e-12f);
        }
        else
        {
            const vec3 p3 = m.positions[size_t(q[3])];
            // A quad takes the mean of its opposite sides, which makes the tile a rectangle even
            // when the quad is not.
            w = (length(p1 - p0) + length(p2 - p3)) / 2;
            h = (length(p2 - p1) + length(p3 - p0)) / 2;
        }
        size[f] = {sizeOrZero(std::max(w, least)), sizeOrZero(std::max(h, least))};
    }
}

// Square tiles whose side follows the root of the polygon's area. The ratio blends the sizes: at 0
// every power is 1 and all tiles are equal, at 1 the side follows the polygon in full. Needs at
// least one polygon, as the mean divides by their number.
void auvSizes(const Mesh& m, float ratio, std::vector<vec2>& size)
{
    const size_t F = m.faces.size();
    std::vector<float> edge(F);
    double sum = 0;
    for (size_t f = 0; f < F; ++f)
    {
        const Face& q = m.faces[f];
        const vec3 p0 = m.positions[size_t(q[0])], p1 = m.positions[size_t(q[1])], p2 = m.positions[size_t(q[2])];
        float A = length(cross(p1 - p0, p2 - p0)) / 2;
        if (q[3] >= 0)
            A += length(cross(p2 - p0, m.positions[size_t(q[3])] - p0)) / 2;
        edge[f] = std::sqrt(std::max(1e-20f, A));
        sum += edge[f];
    }
    const double mean = std::max(1e-12, sum / double(F));
    for (size_t f = 0; f < F; ++f)
    {
        const float r = float(std::pow(double(edge[f]) / mean, double(ratio)));
        // Sides snap to half powers of two, so many tiles share a height and fill their shelves
        // evenly. Three times the mean at ratio 1 gives 2 log2(3) = 3.17, rounded to 3, a side of
        // 2^1.5 = 2.83. The floor of 1e-4 keeps the logarithm finite.
        const double steps = std::round(2 * std::log2(double(std::max(1e-4f, r))));
        const float side = float(std::exp2(steps / 2));
        size[f] = {sizeOrZero(side), sizeOrZero(side)};
    }
}

// u round the y axis, 0.5 facing +z, the seam on the -z side.
float around(vec3 p, vec3 c) { return std::atan2(p.x - c.x, p.z - c.z) / 6.2831855f + 0.5f; }

// A polygon spanning the seam keeps its corners together past u = 1.
void mendSeam(FaceUV& r, int n)
{
    // A spread above half a turn is taken as crossing the seam. Corners at 0.95 and 0.05 become
    // 0.95 and 1.05, so the polygon spans 0.1 instead of running back across nearly the whole
    // picture.
    float lo = r[0].x, hi = r[0].x;
    for (int k = 1; k < n; ++k)
    {
        lo = std::min(lo, r[size_t(k)].x);
        hi = std::max(hi, r[size_t(k)].x);
    }
    if (hi - lo > 0.5f)
        for (int k = 0; k < n; ++k)
            if (r[size_t(k)].x < 0.5f)
                r[size_t(k)].x += 1;
}

// Box side of a polygon: 0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z.
int boxSide(const Mesh& m, const Face& q)
{
    // The sum of the triangles' cross products points along the normal; its length does not
    // matter, as only the axes are compared. Ties go to x before y before z, so a polygon without
    // area lands on side 0.
    const vec3 p0 = m.positions[size_t(q[0])];
    vec3 n = cross(m.positions[size_t(q[1])] - p0, m.positions[size_t(q[2])] - p0);
    if (q[3] >= 0)
        n = n + cross(m.positions[size_t(q[2])] - p0, m.positions[size_t(q[3])] - p0);
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ax >= ay && ax >= az)
        return n.x >= 0 ? 0 : 1;
    if (ay >= az)
        return n.y >= 0 ? 2 : 3;
    return n.z >= 0 ? 4 : 5;
}

// `d` is measured from the middle of the box in units of its longest side, so the results stay
// within 0..1. The signs are chosen so that the picture reads unmirrored from outside on all six
// sides.
vec2 boxProject(int side, vec3 d)
{
    switch (side)
    {
    case 0: return {0.5f - d.z, 0.5f + d.y};
    case 1: return {0.5f + d.z, 0.5f + d.y};
    case 2: return {0.5f + d.x, 0.5f - d.z};
    case 3: return {0.5f - d.x, 0.5f - d.z};
    case 4: return {0.5f + d.x, 0.5f + d.y};
    default: return {0.5f - d.x, 0.5f + d.y};
    }
}

const char kNotStrands[] = "error: this subtool is not strands (Tool > Fibers > Accept makes them)";

// Per strand: rings from root (v 0) to tip (v 1) round the sides, the tip
// point at (0.5, 1). Empty on a subtool that is not strands.
std::string fiberMap(const SubTool& t, std::vector<FaceUV>& uvs)
{
    const GroomSub& G = t.groom;
    const Mesh& m = t.mesh();
    // These ranges also guard the arithmetic below: P and G.sides are divisors, and so is G.rings
    // - 1.
    if (G.strands == 0 || G.rings < 2 || G.rings > 64 || G.sides < 2 || G.sides > 8 || G.tip < 0 || G.tip > 1)
        return kNotStrands;
    const uint64_t P = uint64_t(G.rings) * uint64_t(G.sides) + uint64_t(G.tip);
    // Strands lie one after another with P points each, rings first and then the tip. Any other
    // point count means the index arithmetic below would not hold.
    if (m.positions.size() != uint64_t(G.strands) * P)
        return kNotStrands;
    const uint64_t tipK = uint64_t(G.rings) * uint64_t(G.sides);
    for (size_t f = 0; f < uvs.size(); ++f)
    {
        const Face& q = m.faces[f];
        const int n = Mesh::cornerCount(q);
        int sides[4] = {-1, -1, -1, -1};
        bool first = false, last = false;
        for (int k = 0; k < n; ++k)
        {
            // With 3 rings, 4 sides and a tip, P is 13: point 18 is place 5, side 1 of ring 1, so
            // u = 0.25 and v = 0.5; point 25 is place 12, the tip. Without a tip P equals tipK,
            // and no place can match it.
            const uint64_t place = uint64_t(q[size_t(k)]) % P;
            if (place == tipK)
            {
                uvs[f][size_t(k)] = {0.5f, 1};
                continue;
            }
            const int side = int(place % uint64_t(G.sides)), ring = int(place / uint64_t(G.sides));
            sides[k] = side;
            // A polygon touching both the first and the last side closes the tube. With 4 sides
            // its corners lie at 0.75 and 0, and moving the 0 to 1 stops it from running backwards
            // over the picture.
            first |= side == 0;
            last |= side == G.sides - 1;
            // Two sides make a flat ribbon, whose edges take u = 0 and 1. A tube divides by the
            // number of sides, leaving the last stretch up to 1 for the closing strip.
            const float u = G.sides == 2 ? float(side) : float(side) / float(G.sides);
            uvs[f][size_t(k)] = {u, float(ring) / float(G.rings - 1)};
        }
        // The strip that closes the tube runs on to u = 1.
        if (G.sides > 2 && first && last)
            for (int k = 0; k < n; ++k)
                if (sides[k] == 0)
                    uvs[f][size_t(k)].x = 1;
    }
    return std::string();
}

struct Kind
{
    const char* word;
    const char* sentence;
};

// The words uvCreate accepts, with the sentence it answers. A word added here also needs a branch
// there, because the final else treats whatever is left as fiber.
const Kind kKinds[] = {
    {"tile", "every polygon covers the whole picture"},
    {"guv", "every polygon has a tile of its own, all the same size"},
    {"auv", "every polygon has a tile of its own, bigger polygons bigger tiles"},
    {"puv", "every polygon has a tile in its own shape, packed"},
    {"planar", "the picture is thrown onto the model from the front"},
    {"cylinder", "the picture is wrapped round the model like a label round a tin"},
    {"sphere", "the picture is wrapped round the model like a globe"},
    {"box", "the picture is thrown on from six sides"},
    {"boxtiles", "the picture is thrown on from six sides, each side with a part of the picture of its own"},
    {"fiber", "every strand has the whole picture, root at the bottom, tip at the top"},
};

}  // namespace

// A map counts only with one entry per polygon of the current level, which is what lets other code
// index uvs by polygon.
bool Scene::uvHas() const
{
    const SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return false;
    const Mesh& m = t->mesh();
    return !m.faces.empty() && m.uvs.size() == m.faces.size();
}

// Builds the whole map in a vector of its own and touches the subtool only at the end, so each
// refusal leaves the old map, the undo history and the modified mark as they were.
std::string Scene::uvCreate(const std::string& kind)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || t->mesh().faces.empty())
        return "error: the subtool has no polygons";
    if (t->ballFigure.isFigure)
        return "error: a MorvSphere figure has no map of its own: make its skin first";
    const Kind* found = nullptr;
    for (const Kind& k : kKinds)
        if (kind == k.word)
            found = &k;
    if (!found)
        return "error: unknown kind of map '" + kind +
               "'. Use auv, guv, puv, tile, cylinder, planar, sphere, box, boxtiles or fiber";

    const Mesh& m = t->mesh();
    const size_t F = m.faces.size();
    // Zeroed, so the fourth entry of a triangle is (0, 0) in the kinds that write just its real
    // corners.
    std::vector<FaceUV> uvs(F, FaceUV{});
    vec3 lo, hi;
    m.bounds(lo, hi);
    const vec3 c = (lo + hi) * 0.5f, d = hi - lo;
    // One scale for all axes keeps proportions in the projections; the floor avoids dividing by
    // zero on a model shrunk to a point.
    const float S = std::max(std::max(1e-9f, d.z), std::max(d.y, d.x));
    // The border in pixels as a fraction of the picture: 4 at a map size of 1024 is about 0.0039.
    const float g = uvMapBorder > 0 ? std::min(uvMapBorder, 64.0f) / float(std::max(uvMapSize, 16)) : 0;
    const std::string word = found->word;

    if (word == "tile")
    {
        const float mu = std::min(g, 0.25f);
        for (size_t f = 0; f < F; ++f)
            tileCorners(uvs[f], m.faces[f][3] >= 0, 0, 0, 1, 1, mu, mu);
    }
    else if (word == "guv")
    {
        // The smallest square grid with room for all: 10 polygons give n = 4 and cells of 0.25,
        // and polygon 9 lands in column 1, row 2, at (0.25, 0.5).
        const size_t n = size_t(std::ceil(std::sqrt(double(F))));
        const float cell = 1.0f / float(n), mu = std::min(g, cell / 4);
        for (size_t f = 0; f < F; ++f)
            tileCorners(uvs[f], m.faces[f][3] >= 0, float(f % n) * cell, float(f / n) * cell, cell, cell, mu, mu);
    }
    else if (word == "auv" || word == "puv")
    {
        std::vector<vec2> size(F);
        if (word == "puv")
            puvSizes(m, S, size);
        else
            auvSizes(m, std::isfinite(uvAuvRatio) ? std::clamp(uvAuvRatio, 0.0f, 1.0f) : 1.0f, size);
        packed(m, size, g, uvs);
    }
    else if (word == "planar")
    {
        for (size_t f = 0; f < F; ++f)
            for (int k = 0; k < Mesh::cornerCount(m.faces[f]); ++k)
            {
                const vec3 p = m.positions[size_t(m.faces[f][size_t(k)])];
                // Depth is ignored, so points behind one another share a place in the picture.
                uvs[f][size_t(k)] = {0.5f + (p.x - c.x) / S, 0.5f + (p.y - c.y) / S};
            }
    }
    else if (word == "cylinder" || word == "sphere")
    {
        const bool tin = word == "cylinder";
        for (size_t f = 0; f < F; ++f)
        {
            const int n = Mesh::cornerCount(m.faces[f]);
            for (int k = 0; k < n; ++k)
            {
                const vec3 p = m.positions[size_t(m.faces[f][size_t(k)])];
                // The value kept where height or direction is undefined: a flat model for the
                // cylinder, a point at the centre for the sphere.
                float v = 0.5f;
                if (tin)
                {
                    if (d.y > 1e-12f)
                        v = (p.y - lo.y) / d.y;
                }
                else
                {
                    const float r = length(p - c);
                    // The top of the sphere gives acos(1) = 0 and v = 1, the bottom v = 0. The
                    // clamp catches quotients that rounding pushes just past 1, where acos has no
                    // value.
                    if (r > 1e-12f)
                        v = 1 - std::acos(std::clamp((p.y - c.y) / r, -1.0f, 1.0f)) / 3.1415927f;
                }
                uvs[f][size_t(k)] = {around(p, c), v};
            }
            // Needs all corners of the polygon in place, since it judges by their spread.
            mendSeam(uvs[f], n);
        }
    }
    else if (word == "box" || word == "boxtiles")
    {
        // Three columns by two rows: side 4 (+z) sits in column 1 of the upper row.
        static const int kColumn[6] = {0, 1, 2, 0, 1, 2}, kRow[6] = {0, 0, 0, 1, 1, 1};
        const bool tiles = word == "boxtiles";
        for (size_t f = 0; f < F; ++f)
        {
            const int side = boxSide(m, m.faces[f]);
            for (int k = 0; k < Mesh::cornerCount(m.faces[f]); ++k)
            {
                const vec3 p = m.positions[size_t(m.faces[f][size_t(k)])];
                vec2 uv = boxProject(side, {(p.x - c.x) / S, (p.y - c.y) / S, (p.z - c.z) / S});
                // Leaves a margin of g round each part, measured in the whole picture. With g =
                // 0.01 and column 1, u = 0 gives 1.03 / 3 = 0.3433 and u = 1 gives 1.97 / 3 =
                // 0.6567, each 0.01 inside the part's edges at 1 / 3 and 2 / 3.
                if (tiles)
                    uv = {(std::clamp(uv.x, 0.0f, 1.0f) * (1 - 6 * g) + float(kColumn[side]) + 3 * g) / 3,
                          (std::clamp(uv.y, 0.0f, 1.0f) * (1 - 4 * g) + float(kRow[side]) + 2 * g) / 2};
                uvs[f][size_t(k)] = uv;
            }
        }
    }
    else
    {
        const std::string refusal = fiberMap(*t, uvs);
        if (!refusal.empty())
            return refusal;
    }

    // Repeats stretch the finished map of whatever kind beyond 1, tiles included, and so rely on
    // the picture wrapping round.
    const int H = std::clamp(uvHRepeat, 1, 64), V = std::clamp(uvVRepeat, 1, 64);
    if (H > 1 || V > 1)
        for (FaceUV& r : uvs)
            for (vec2& e : r)
                e = {e.x * float(H), e.y * float(V)};

    // Must come before the new map is stored, so that the snapshot is taken while the old one is
    // still in place.
    snapshotTool("UV Map: Create");
    t->mesh().uvs = std::move(uvs);
    uvmap::changed(*this, *t);
    char text[64];
    std::snprintf(text, sizeof text, "%zu polygons are mapped: ", F);
    return text + std::string(found->sentence);
}
