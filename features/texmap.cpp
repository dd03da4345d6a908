// Texture maps: sampling, the seven kinds of new map and taking a map away.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "features/texmap_common.h"
#include "features/texmap_raster.h"

namespace
{

// Reads colours out of a subtool's texture map, builds a new square map from a kind word, and
// takes a map away. Pixels are three bytes each in rows that start at v = 0, so a higher row lies
// nearer the top of the map. A new picture is finished in a local buffer first; then come the
// snapshot, the installing and the change notice, in that order, so a refused call leaves the
// subtool as it was.
struct Kind
{
    const char* word;
    const char* description;
};

// The word picks the kind in texNew and the description ends its reply. A new row also needs its
// own branch there, or it yields a plain white picture, and a place in the list of the error text.
const Kind kKinds[] = {
    {"blank", "white"},
    {"morvpaint", "the subtool's MorvPaint colours"},
    {"mask", "the mask: masked is dark"},
    {"uvmap", "the map itself: redder to the right, greener toward the top"},
    {"uvcheck", "a checker of 16 by 16 squares, each its own tint: it shows stretching and which way up the map lies"},
    {"vertexorder", "the order of the points, blue for the first to red for the last"},
    {"polyorder", "the order of the polygons, blue for the first to red for the last"},
};

// Blue, cyan, green, yellow, red as t runs from 0 to 1.
vec3 orderRamp(float t)
{
    // Each unit of m is one blend between neighbouring colours: t = 0.5 gives m = 2 and so pure
    // green, t = 0.75 gives m = 3 and yellow. Above 1, t stays red.
    const float m = 4 * std::min(1.0f, t);
    if (m < 1)
        return {0, m, 1};
    if (m < 2)
        return {0, 1, 2 - m};
    if (m < 3)
        return {m - 2, 1, 0};
    return {1, 4 - m, 0};
}

// The 16 x 16 checker: grid lines, then tinted squares of two shades.
void checker(int n, std::vector<uint8_t>& px)
{
    float bits;
    // Both shades are float bit patterns read through the one variable `bits`, so the odd shade
    // has to be taken out before the second copy overwrites it.
    uint32_t odd = 0x3E072B02, even = 0x3F028F5D;
    std::memcpy(&bits, &odd, 4);
    const float oddShade = bits;
    std::memcpy(&bits, &even, 4);
    const float evenShade = bits;
#pragma omp parallel for schedule(static) if (n > 256)
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
        {
            uint8_t* p = px.data() + (size_t(r) * size_t(n) + size_t(c)) * 3;
            // 16 * c grows in steps of 16, so exactly one column per square leaves a remainder
            // below 16: the lines are one pixel wide at any n, also when 16 does not divide it.
            // With n = 100, column 7 gives 112 % 100 = 12 and is a line.
            if ((16 * c) % n < 16 || (16 * r) % n < 16)
            {
                p[0] = p[1] = p[2] = 20;
                continue;
            }
            const int sx = 16 * c / n, sy = 16 * r / n;
            // Squares count from 0 to 255 along the rows. At n = 1024, column 100 and row 70 fall
            // in sx = 1, sy = 1, so k = 17.
            const int k = 16 * sy + sx;
            const float f = 4 * std::min(1.0f, float(k) / 255);
            vec3 tint;
            if (f < 1)
                tint = {0, 0.4f * f, 0.4f};
            else if (f < 2)
                tint = {0, 0.4f, 0.4f * (2 - f)};
            else if (f < 3)
                tint = {0.4f * (f - 2), 0.4f, 0};
            else
                tint = {0.4f, 0.4f * (4 - f), 0};
            const float s = (sx + sy) % 2 ? oddShade : evenShade;
            // A tint channel reaches 0.4 at most, so a shade above 0.6 would pass 255 and wrap in
            // the byte.
            p[0] = uint8_t(std::lround(255 * (tint.x + s)));
            p[1] = uint8_t(std::lround(255 * (tint.y + s)));
            p[2] = uint8_t(std::lround(255 * (tint.z + s)));
        }
}

}  // namespace

// Takes the nearest pixel, without blending, and repeats the map outside 0 to 1: u = -0.25 reads
// like 0.75, and u = 1 like 0. Without a map the answer is white.
vec3 Scene::texAt(const TexMap& map, float u, float v)
{
    if (!hasTexMap(map))
        return {1, 1, 1};
    if (!std::isfinite(u))
        u = 0;
    if (!std::isfinite(v))
        v = 0;
    const float fu = u - std::floor(u), fv = v - std::floor(v);
    // The clamp is needed: for a tiny negative u, u - floor(u) can round to exactly 1, one column
    // past the end.
    const int c = std::clamp(int(fu * float(map.width)), 0, map.width - 1);
    const int r = std::clamp(int(fv * float(map.height)), 0, map.height - 1);
    const uint8_t* p = map.pixels->data() + (size_t(r) * size_t(map.width) + size_t(c)) * 3;
    return {float(p[0]) / 255, float(p[1]) / 255, float(p[2]) / 255};
}

std::string Scene::texNew(const std::string& kind)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || t->mesh().faces.empty())
        return "error: the subtool has no polygons";
    if (!uvHas())
        return "error: the subtool has no UV map yet: Tool > UV Map > Create makes one (PUVTiles suits a texture "
               "made from MorvPaint)";
    const Kind* found = nullptr;
    for (const Kind& k : kKinds)
        if (kind == k.word)
            found = &k;
    if (!found)
        return "error: unknown kind of texture '" + kind +
               "'. Use blank, morvpaint, mask, uvmap, uvcheck, vertexorder or polyorder";

    const int n = std::clamp(int(uvMapSize), 64, 8192);
    const size_t N = size_t(n) * size_t(n);
    std::vector<uint8_t> px(N * 3, 255);
    const Mesh& m = t->mesh();
    const std::string word = kind;
    // Stays empty for blank, uvmap and uvcheck, which need no polygons. The rules hold the mesh by
    // reference, so they must be used up before the subtool changes.
    texmap::CornerColor rule;
    if (word == "morvpaint")
    {
        const bool own = m.colors.size() == m.positions.size();
        rule = [&m, own](size_t f, int k) { return own ? m.colors[size_t(m.faces[f][size_t(k)])] : vec3(1, 1, 1); };
    }
    else if (word == "mask")
    {
        const bool own = m.mask.size() == m.positions.size();
        rule = [&m, own](size_t f, int k) {
            const float g = own ? 1 - m.mask[size_t(m.faces[f][size_t(k)])] : 1.0f;
            return vec3(g, g, g);
        };
    }
    else if (word == "vertexorder")
    {
        // The inner test keeps size - 1 from wrapping at zero points, the outer one avoids
        // dividing by zero for a single point. With five points, point 2 gives 2 / 4, green.
        const float last = float(std::max<size_t>(1, m.positions.size() > 0 ? m.positions.size() - 1 : 0));
        rule = [&m, last](size_t f, int k) { return orderRamp(float(m.faces[f][size_t(k)]) / last); };
    }
    else if (word == "polyorder")
    {
        const float last = float(std::max<size_t>(1, m.faces.size() - 1));
        rule = [last](size_t f, int) { return orderRamp(float(f) / last); };
    }
    if (rule)
    {
        std::vector<uint8_t> mask(N, 0);
        texmap::rasterPolygons(m, n, n, &rule, px, mask);
        texmap::padOut(n, n, px, mask, 6);
    }
    else if (word == "uvmap")
    {
#pragma omp parallel for schedule(static) if (n > 256)
        for (int r = 0; r < n; ++r)
        {
            // Taken at the pixel's centre: with n = 64 the rows run from 2 to 253, never quite 0
            // or 255.
            const uint8_t g = uint8_t(std::lround(255 * std::min(1.0f, (float(r) + 0.5f) / float(n))));
            for (int c = 0; c < n; ++c)
            {
                uint8_t* p = px.data() + (size_t(r) * size_t(n) + size_t(c)) * 3;
                p[0] = uint8_t(std::lround(255 * std::min(1.0f, (float(c) + 0.5f) / float(n))));
                p[1] = g;
                p[2] = 40;
            }
        }
    }
    else if (word == "uvcheck")
        checker(n, px);

    snapshotTool("Texture Map: New");
    texmap::setPicture(*t, n, n, std::move(px));
    t->texMap.on = true;
    texmap::changed(*this, *t);
    char text[96];
    std::snprintf(text, sizeof text, "a texture map of %d x %d pixels: ", n, n);
    return text + std::string(found->description) + ". It shows on the model (Texture On)";
}

std::string Scene::texDelete()
{
    SubTool* t = activeTool();
    if (!t)
        return "error: no subtool";
    if (!hasTexMap(t->texMap))
        return "error: the subtool has no texture map";
    snapshotTool("Texture Map: Delete");
    // Unlike setPicture, this also puts the map's switches back to their defaults.
    t->texMap = TexMap{};
    texmap::changed(*this, *t);
    return "the texture map is taken away";
}
