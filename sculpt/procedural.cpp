/*
 * Computes the built-in brush alphas and textures from formulas, one point at a time. A name is
 * turned into its place in the built-in name list, and that index selects the formula in a switch,
 * so the enums and the lists must keep the same order. Most irregular patterns rest on hashUnit,
 * through value noise, its octave sum or the cellular pattern. The scratch and strand tables are
 * built once and then only read, while the lattice caches belong to each thread, so texels can be
 * computed in parallel.
 */
#include "sculpt/procedural.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "sculpt/brushimg.h"
#include "ops/stamp_shape.h"

namespace pic
{

namespace
{

// hypot of two floats: the root of the sum of squares taken in double,
// so neither overflow nor rounding can bite (and much faster than hypotf).
inline float hypotF(float a, float b)
{
    return float(std::sqrt(double(a) * a + double(b) * b));
}

// floor for the coordinates of the pictures (well inside the int range):
// the same value as std::floor without a library call.
inline int floorInt(float x)
{
    // The cast cuts toward zero, which is one too high for negative fractions: -1.5 gives -1,
    // above x, so -2 is returned.
    int i = int(x);
    return float(i) > x ? i - 1 : i;
}

inline float clamp01(float z)
{
    return std::min(std::max(z, 0.0f), 1.0f);
}
inline float smooth(float t)
{
    return t * t * (3 - 2 * t);
}
inline float fract(float z)
{
    return z - std::floor(z);
}
inline vec3 mix(vec3 a, vec3 b, float t)
{
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}
// Square fade to 0 at the picture's border.
inline float fadeQ(float x, float y)
{
    // Full strength up to 0.92 from the centre, 0.5 at 0.96 and 0 from 1 outwards.
    return clamp01((1 - std::max(std::fabs(x), std::fabs(y))) / 0.08f);
}

// The values are positions in builtinAlphaNames(), so a new alpha must go into both at the same
// place. kFirstStamp, 12 here, has to stay last because the stamp shapes count on from it.
enum Alpha
{
    kSoftDot,
    kHardDot,
    kSoftSquare,
    kNoise,
    kPores,
    kScales,
    kCracks,
    kScratches,
    kRake,
    kWeave,
    kStitch,
    kFur,
    kFirstStamp,
};

// The values are positions in builtinTextureNames() and must follow its order.
enum Texture
{
    kChecker,
    kStripes,
    kMarble,
    kRust,
    kMottle,
    kWood,
    kCamouflage,
    kScalesGreen
};

// The stamp alphas, from kFirstStamp on, list the stamp shapes in the
// shapes' own order.

struct Scratch
{
    // c and n are the cosine and sine of the tilt, o the line's offset across, w its half width, h
    // its half length and m its middle along the line.
    float c, n, o, w, h, m;
};

const Scratch* scratches()
{
    // A static local is initialised once, even when several threads arrive together, so the
    // returned pointer can be read without a lock.
    static const auto table = []
    {
        std::array<Scratch, 9> t{};
        for (uint32_t k = 0; k < 9; ++k)
        {
            uint32_t s = 3782030787u + k * 374761393u;
            // The tilt lies within 0.35 radians of horizontal. The subtraction inside the hash
            // wraps in unsigned arithmetic, which is well defined.
            float theta = (hashUnit(s - 668265263u) - 0.5f) * 0.7f;
            t[k].c = std::cos(theta);
            t[k].n = std::sin(theta);
            t[k].o = (hashUnit(s) - 0.5f) * 1.7f;
            t[k].w = hashUnit(s + 1336530526u) * 0.02f + 0.012f;
            t[k].h = hashUnit(s + 668265263u) * 0.6f + 0.4f;
            t[k].m = (hashUnit(s + 2004795789u) - 0.5f) * 0.5f;
        }
        return t;
    }();
    return table.data();
}

struct Strand
{
    // top is the height where the strand starts, len how far it runs down, bend its sideways curl
    // and shift its place across the picture.
    float top, len, bend, shift;
};

const Strand* strands()
{
    static const auto table = []
    {
        std::array<Strand, 40> t{};
        for (uint32_t k = 0; k < 40; ++k)
        {
            uint32_t s = 2131241494u + k * 374761393u;
            t[k].top = 0.2f + (hashUnit(s) - 0.5f) * 1.6f;
            t[k].len = hashUnit(s + 668265263u) * 0.35f + 0.25f;
            t[k].bend = hashUnit(s + 1336530526u) - 0.5f;
            t[k].shift = hashUnit(s - 668265263u) - 0.5f;
        }
        return t;
    }();
    return table.data();
}

float scales(float x, float y)
{
    // Rows count down from the top edge, seven of them over y from 1 to -1.
    float Y = (1 - y) * 3.5f;
    float row = std::floor(Y);
    float fy = Y - row;
    bool odd = (long(row) & 1) != 0;
    // Odd rows move by half a scale, so the scales interlock like roof tiles.
    float X = 3.5f * x + (odd ? 0.5f : 0.0f);
    float fx = fract(X);
    float d = hypotF(fx - 0.5f, fy - 0.15f);
    // Each scale is a disc about (0.5, 0.15) in its cell: full within 0.42, gone at 0.62. The
    // factor b then brightens it from 0.35 to 1 down the cell.
    float a = clamp01((0.62f - d) / 0.2f);
    float g = 1.6f * fy;
    float b = g < 0 ? 0.35f : 0.35f + 0.65f * std::min(g, 1.0f);
    return a * b * fadeQ(x, y);
}

float scratchesAt(float x, float y)
{
    const Scratch* t = scratches();
    float v = 0;
    for (int k = 0; k < 9; ++k)
    {
        // The point is turned into the scratch's own frame: distance from its line, and position
        // along it measured from its middle.
        float across = y * t[k].c - x * t[k].n - t[k].o;
        float along = x * t[k].c + y * t[k].n - t[k].m;
        float p = std::max(0.0f, 1 - std::fabs(across) / t[k].w);
        // The last 0.15 at either end fades out. Crossing scratches combine by maximum, so a
        // crossing is no stronger than the stronger line.
        float e = (t[k].h - std::fabs(along)) / 0.15f;
        float line = e < 0 ? 0.0f : std::min(e, 1.0f) * p;
        v = std::max(v, line);
    }
    float r = std::sqrt(x * x + y * y);
    return clamp01((1 - r) / 0.15f) * v;
}

float furAt(float x, float y)
{
    const Strand* s = strands();
    float v = 0;
    for (int k = 0; k < 40; ++k)
    {
        float top = s[k].top, len = s[k].len;
        if (!(top - len <= y && y <= top))
            continue;
        // t runs from 0 at the strand's top to 1 at its tip; len is at least 0.25, so the division
        // holds.
        float t = std::min(std::max((top - y) / len, 0.0f), 1.0f);
        // The curl grows with t squared, leaving the top in place and moving the tip by up to
        // 0.15.
        float cx = s[k].bend * 0.3f * (t * t) + s[k].shift * 1.8f;
        // The half width tapers from 0.036 to 0.006 and so cannot reach 0 as a divisor.
        float width = (1 - t) * 0.03f + 0.006f;
        float p = std::max(0.0f, 1 - std::fabs(x - cx) / width);
        v = std::max(v, (1 - 0.5f * t) * p);
    }
    return fadeQ(x, y) * v;
}

}  // namespace

float hashUnit(uint32_t s)
{
    uint32_t h = (s ^ (s >> 13)) * 1274126177u;
    h ^= h >> 16;
    // 24 bits fit a float exactly, so the result has no rounding before the division, and both 0
    // and 1 can occur.
    return float(h & 0xFFFFFFu) / 16777215.0f;
}

namespace
{

// Neighbouring texels mostly fall into the same lattice cell, so each thread
// keeps the corner hashes of the last cell per seed (and the feature points
// of the last cellular neighbourhood): the values are the same, only
// computed less often.
struct NoiseCell
{
    int ix = 0, iy = 0, seed = 0;
    bool valid = false;
    float a = 0, b = 0, c = 0, d = 0;
};

struct CellBlock
{
    int ix = 0, iy = 0, seed = 0;
    bool valid = false;
    float px[9] = {}, py[9] = {};
};

// Slots are picked by seed modulo 31. fbm steps its seed by 17 per octave, so seeds 11, 28, 45, 62
// and 79 use slots 11, 28, 14, 0 and 17 and do not evict one another. The full key is compared as
// well, so a clash costs only a recomputation.
thread_local NoiseCell tNoiseCells[31];
thread_local CellBlock tCellBlock;

}  // namespace

float noise(float x, float y, int seed)
{
    int ix = floorInt(x), iy = floorInt(y);
    // The smoothed weights have zero slope at lattice lines, which hides the cell edges in the
    // blend.
    float sx = smooth(x - float(ix)), sy = smooth(y - float(iy));
    NoiseCell& k = tNoiseCells[uint32_t(seed) % 31u];
    if (!k.valid || k.ix != ix || k.iy != iy || k.seed != seed)
    {
        k.a = hashUnit(lattice(ix, iy, seed));
        k.b = hashUnit(lattice(ix + 1, iy, seed));
        k.c = hashUnit(lattice(ix, iy + 1, seed));
        k.d = hashUnit(lattice(ix + 1, iy + 1, seed));
        k.ix = ix;
        k.iy = iy;
        k.seed = seed;
        k.valid = true;
    }
    float ab = k.a + (k.b - k.a) * sx;
    float cd = k.c + (k.d - k.c) * sx;
    return ab + (cd - ab) * sy;
}

float fbm(float x, float y, int seed, int octaves)
{
    float sum = 0, amp = 0.5f;
    for (int k = 0; k < octaves; ++k)
    {
        sum += amp * noise(x, y, seed + 17 * k);
        x *= 2.03f;
        y *= 2.03f;
        amp *= 0.5f;
    }
    // The division restores the 0 to 1 range: five octaves have amplitudes summing to 0.96875, and
    // amp ends at 0.015625, giving 1 - 0.03125. octaves must be at least 1, since 0 would divide 0
    // by 0.
    return sum / (1 - amp * 2);  // amp is 0.5^(octaves + 1)
}

void cells(float x, float y, int seed, float& f1, float& f2)
{
    int ix = floorInt(x), iy = floorInt(y);
    CellBlock& blk = tCellBlock;
    if (!blk.valid || blk.ix != ix || blk.iy != iy || blk.seed != seed)
    {
        int n = 0;
        // A feature point stays within its own cell, so the 3 x 3 block around the sample holds
        // the candidates.
        for (int j = iy - 1; j <= iy + 1; ++j)
            for (int i = ix - 1; i <= ix + 1; ++i, ++n)
            {
                uint32_t s = lattice(i, j, seed);
                blk.px[n] = float(i) + hashUnit(s);
                // The second coordinate hashes a shifted copy of the same state, so it differs
                // from the first.
                blk.py[n] = float(j) + hashUnit(s - 1452111551u);
            }
        blk.ix = ix;
        blk.iy = iy;
        blk.seed = seed;
        blk.valid = true;
    }
    // Squared distances in double keep the order of the exact distances;
    // the two roots are taken at the end.
    double d1 = 81, d2 = 81;
    // A point of the block is at most 2 away on each axis, a square of 8 at most, so the starting
    // 81 is replaced in both d1 and d2.
    for (int n = 0; n < 9; ++n)
    {
        float dx = x - blk.px[n];
        float dy = y - blk.py[n];
        double d = double(dx) * dx + double(dy) * dy;
        if (d < d1)
        {
            d2 = d1;
            d1 = d;
        }
        else if (d < d2)
        {
            d2 = d;
        }
    }
    f1 = float(std::sqrt(d1));
    f2 = float(std::sqrt(d2));
}

int alphaFormula(const std::string& name)
{
    const std::vector<std::string>& names = builtinAlphaNames();
    // The position found doubles as the enum value that alphaValueOf switches on.
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return int(i);
    return -1;
}

float alphaValueOf(int formula, float x, float y)
{
    float r = std::sqrt(x * x + y * y);
    switch (formula)
    {
    case kSoftDot:
    {
        float t = 1 - r;
        return t < 0 ? 0.0f : smooth(std::min(t, 1.0f));
    }
    case kHardDot: return clamp01((1 - r) / 0.06f);
    case kSoftSquare: return clamp01((0.9f - std::max(std::fabs(x), std::fabs(y))) * 4);
    // Noise of 0.3 or less becomes 0 and about 0.75 or more becomes 1, which raises the contrast.
    case kNoise: return clamp01((fbm(5 * x + 9, 5 * y + 3, 11, 5) - 0.3f) * 2.2f) * fadeQ(x, y);
    case kPores:
    {
        float f1, f2;
        cells(9 * x + 40, 9 * y + 40, 5, f1, f2);
        // A dot surrounds each feature point: full within 0.12, 0.5 at 0.21 and nothing from 0.3.
        return clamp01((0.3f - f1) / 0.18f) * clamp01(4 * (1 - r));
    }
    case kScales: return scales(x, y);
    case kCracks:
    {
        // Noise shifts the coordinates by up to 0.6 of a cell before the cellular lookup, so the
        // borders wander instead of running straight.
        float wy = 4 * y + 20 + 0.6f * fbm(3 * x + 5, 3 * y, 4, 5);
        float wx = 4 * x + 20 + 0.6f * fbm(3 * x, 3 * y, 3, 5);
        float f1, f2;
        cells(wx, wy, 9, f1, f2);
        // f2 - f1 is 0 where two feature points are equally near, so the line follows the cell
        // borders and ends at a difference of 0.09.
        return clamp01(1 - (f2 - f1) / 0.09f) * fadeQ(x, y);
    }
    case kScratches: return scratchesAt(x, y);
    case kRake:
    {
        // The cosine peaks at multiples of 2/7, seven ridges across the picture, and squaring
        // narrows them.
        float c = 0.5f * std::cos(7 * kPi * x) + 0.5f;
        return c * c * fadeQ(x, y) * clamp01((1 - std::fabs(y)) / 0.3f);
    }
    case kWeave:
    {
        float sx = 0.5f * std::sin(5 * kPi * x) + 0.5f;
        float sy = 0.5f * std::sin(5 * kPi * y) + 0.5f;
        // Squares 0.4 wide alternate by parity. On odd ones sx shapes the thread and sy only
        // shades it between 0.55 and 1; on even ones the roles swap.
        long p = long(std::floor(2.5f * x + 50)) + long(std::floor(2.5f * y + 50));
        float w = (p & 1) ? (0.45f * sy + 0.55f) * sx : (0.45f * sx + 0.55f) * sy;
        return w * fadeQ(x, y);
    }
    case kStitch:
    {
        // a is the distance past a 0.52 long core in each repeat, so d measures to a segment and
        // the stitch gets rounded ends.
        float a = std::fabs(fract(3.2f * x) - 0.5f) - 0.26f;
        float d = hypotF(std::max(a, 0.0f), 2.2f * y);
        return clamp01((0.2f - d) / 0.1f) * clamp01((1 - std::fabs(x)) / 0.1f);
    }
    case kFur: return furAt(x, y);
    default:
        // Indices 12 to 19 map to stamp shapes 0 to 7; others, including the -1 of an unknown
        // name, return -1.
        if (formula >= kFirstStamp && formula < kFirstStamp + 8)
            return stampHeightOf(formula - kFirstStamp, x, y);
        return -1.0f;
    }
}

float alphaValue(const std::string& name, float x, float y)
{
    return alphaValueOf(alphaFormula(name), x, y);
}

int textureFormula(const std::string& name)
{
    const std::vector<std::string>& names = builtinTextureNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return int(i);
    return -1;
}

vec3 textureColorOf(int formula, float u, float v)
{
    switch (formula)
    {
    case kChecker:
    {
        long p = long(std::floor(4 * u + 8)) + long(std::floor(4 * v + 8));
        return (p & 1) ? vec3{0.92f, 0.92f, 0.92f} : vec3{0.12f, 0.12f, 0.12f};
    }
    case kStripes:
    {
        const vec3 a{0.85f, 0.75f, 0.20f}, b{0.12f, 0.12f, 0.14f};
        // The wave is plain a below 0.35 and plain b from 0.65, with a smooth edge between.
        float f = (0.5f * std::sin(6 * kPi * u) + 0.5f - 0.35f) / 0.3f;
        return f < 0 ? a : mix(a, b, smooth(std::min(f, 1.0f)));
    }
    case kMarble:
    {
        // The sine is lifted to 0..1 before the power, as a negative base with exponent 0.6 would
        // give NaN.
        float s = std::pow(0.5f * std::sin(9 * fbm(3 * u + 4, 3 * v + 4, 21, 5) + 5 * (u + v)) + 0.5f, 0.6f);
        return mix({0.25f, 0.27f, 0.33f}, {0.93f, 0.92f, 0.90f}, s);
    }
    case kRust:
    {
        float l = fbm(4 * u + 2, 4 * v + 7, 31, 5);
        // Grey patches begin where the fine noise passes 0.55 and are full at 0.8.
        float s = clamp01((fbm(14 * u, 14 * v, 33, 5) - 0.55f) * 4);
        vec3 base = mix({0.32f, 0.12f, 0.05f}, {0.72f, 0.36f, 0.10f}, smooth(l));
        return mix(base, {0.30f, 0.30f, 0.32f}, s);
    }
    case kMottle:
    {
        const vec3 a{0.78f, 0.52f, 0.42f}, b{0.60f, 0.30f, 0.27f};
        float fa = fbm(6 * u + 1, 6 * v + 2, 41, 5);
        float fb = fbm(20 * u + 3, 20 * v, 43, 5);
        // The coarse noise sets the patches and the fine one adds at most 0.25 either way; both at
        // 0.5 give 0.5.
        float h = (fb - 0.5f) * 0.5f + fa * 1.4f - 0.2f;
        return h < 0 ? a : mix(a, b, std::min(h, 1.0f));
    }
    case kWood:
    {
        // The rings are circles about a centre far below the picture, stretched and then disturbed
        // by noise.
        float l = 2.2f * fbm(2 * u, 6 * v, 51, 5) + 9 * hypotF(1.3f * u + 0.4f, 0.25f * v + 1.6f);
        // A triangle wave: 1 at whole l, 0 halfway between.
        float f = 2 * std::fabs(l - std::floor(l) - 0.5f);
        return mix({0.36f, 0.20f, 0.09f}, {0.68f, 0.45f, 0.24f}, smooth(f));
    }
    case kCamouflage:
    {
        // The tests run in order, so the first colour covers the second, and the second noise is
        // computed only where the first has not decided.
        float q1 = fbm(2.5f * u + 5, 2.5f * v, 61, 3);
        if (q1 > 0.56f)
            return {0.20f, 0.25f, 0.12f};
        float q2 = fbm(2.5f * u, 2.5f * v + 9, 63, 3);
        if (q2 > 0.55f)
            return {0.36f, 0.30f, 0.18f};
        return q1 < 0.42f ? vec3{0.10f, 0.11f, 0.08f} : vec3{0.42f, 0.44f, 0.26f};
    }
    case kScalesGreen:
    {
        const vec3 a{0.05f, 0.16f, 0.08f}, b{0.35f, 0.62f, 0.25f};
        // scales() already contains the border fade, so dividing by it restores full colour near
        // the edge. The floor of 0.001 prevents 0 / 0 on the border, where the result is a.
        float s = scales(u, v) / std::max(fadeQ(u, v), 0.001f);
        return s < 0 ? a : mix(a, b, std::min(s, 1.0f));
    }
    default: return {1, 1, 1};
    }
}

vec3 textureColor(const std::string& name, float u, float v)
{
    return textureColorOf(textureFormula(name), u, v);
}

}  // namespace pic
