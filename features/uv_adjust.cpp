// Changing, deleting, measuring and drawing the active level's UV map.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <omp.h>

#include "features/uv_common.h"

namespace
{

const char kNoMapMade[] = "the subtool has no UV map (Tool > UV Map > Create makes one)";

// Summed area of the UV triangles (0, 1, 2) and, for quads, (0, 2, 3).
double mapArea(const Mesh& m)
{
    auto tri = [](vec2 a, vec2 b, vec2 c) {
        const vec2 e = b - a, f = c - a;
        return std::fabs(double(e.x) * double(f.y) - double(e.y) * double(f.x)) / 2;
    };
    double sum = 0;
    for (size_t i = 0; i < m.faces.size(); ++i)
    {
        const FaceUV& r = m.uvs[i];
        sum += tri(r[0], r[1], r[2]);
        if (m.faces[i][3] >= 0)
            sum += tri(r[0], r[2], r[3]);
    }
    return sum;
}

// std::round (halves away from zero) without the library call; exact, since
// the part cut off by the truncation is representable.
double roundAway(double x)
{
    if (!(std::fabs(x) < 4503599627370496.0))  // 2^52: already whole
        return x;
    const double whole = double(int64_t(x));
    const double rest = x - whole;
    return rest >= 0.5 ? whole + 1 : (rest <= -0.5 ? whole - 1 : whole);
}

// The rows a polygon's dots may fall on: its corners' v times the picture's
// last row, and a row more each way (a dot lies within half a row of its
// side). Unused entries only widen the range; with a no-number entry it is
// every row.
inline void faceRows(const FaceUV& r, double top, double& lo, double& hi)
{
    float a = r[0].y, b = r[0].y;
    bool numbers = a == a;
    for (size_t k = 1; k < 4; ++k)
    {
        const float y = r[k].y;
        numbers = numbers && y == y;
        a = y < a ? y : a;
        b = y > b ? y : b;
    }
    lo = numbers ? double(a) * top - 1 : -INFINITY;
    hi = numbers ? double(b) * top + 1 : INFINITY;
}

// The picture in bands of rows, each with the polygons that may draw in it
// in polygon order. Drawn band by band, a pixel still ends with the colour
// of the last polygon over it, and the dots of a band stay in the cache.
struct Bands
{
    int rows = 0;                // rows a band (the last may have fewer)
    int count = 0;
    std::vector<size_t> start;   // per band, its first entry of `faces`; one more at the end
    std::vector<uint32_t> faces; // empty: every band walks every polygon
};

// Bands of about 256 KB of pixels. When the polygons would fill more than
// three lists each on average (maps far larger than the picture), no lists
// are kept.
Bands sortIntoBands(const Mesh& m, int n)
{
    Bands bands;
    const size_t F = m.faces.size(), N = size_t(n);
    bands.rows = F < 16384 ? n : std::max(8, int((256u << 10) / (3 * N)));
    bands.count = (n + bands.rows - 1) / bands.rows;
    if (bands.count == 1)
        return bands;
    const size_t B = size_t(bands.count), R = size_t(bands.rows);
    const double top = double(n - 1);
    auto range = [&](size_t f, size_t& b0, size_t& b1) {
        double lo, hi;
        faceRows(m.uvs[f], top, lo, hi);
        b0 = lo <= 0 ? 0 : (lo >= top ? B - 1 : size_t(lo) / R);
        b1 = hi <= 0 ? 0 : (hi >= top ? B - 1 : size_t(hi) / R);
    };
    const size_t T = size_t(std::max(1, omp_get_max_threads()));
    std::vector<size_t> at(T * B, 0);  // per part of the polygons and band
#pragma omp parallel for schedule(static) num_threads(int(T))
    for (size_t c = 0; c < T; ++c)
        for (size_t f = F * c / T, b0, b1; f < F * (c + 1) / T; ++f)
        {
            range(f, b0, b1);
            for (size_t b = b0; b <= b1; ++b)
                at[c * B + b] += 1;
        }
    bands.start.assign(B + 1, 0);
    size_t total = 0;
    for (size_t b = 0; b < B; ++b)
    {
        bands.start[b] = total;
        for (size_t c = 0; c < T; ++c)
        {
            const size_t k = at[c * B + b];
            at[c * B + b] = total;
            total += k;
        }
    }
    bands.start[B] = total;
    if (total > 3 * F)
    {
        bands.start.clear();
        return bands;
    }
    bands.faces.resize(total);
#pragma omp parallel for schedule(static) num_threads(int(T))
    for (size_t c = 0; c < T; ++c)
        for (size_t f = F * c / T, b0, b1; f < F * (c + 1) / T; ++f)
        {
            range(f, b0, b1);
            for (size_t b = b0; b <= b1; ++b)
                bands.faces[at[c * B + b]++] = uint32_t(f);
        }
    return bands;
}

// Rows of the layout picture whose v lies in lo..hi: the background, then
// the sides of the listed polygons (of all when `ids` is null) as runs of
// dots. A dot's v only grows (or only shrinks) along a side, so a side is
// walked from just before the band to just past it.
void drawBand(const Mesh& m, int n, int lo, int hi, const uint32_t* ids, size_t count, uint8_t* pixels)
{
    const size_t N = size_t(n);
    for (size_t row = N - 1 - size_t(hi); row <= N - 1 - size_t(lo); ++row)
        for (size_t i = 0; i < N; ++i)
        {
            uint8_t* px = pixels + 3 * (row * N + i);
            px[0] = 26;
            px[1] = 28;
            px[2] = 32;
        }
    const double top = double(n - 1), span = 4.0 * double(n), dn = double(n);
    const double vlo = double(lo), vhi = double(hi);
    for (size_t i = 0; i < count; ++i)
    {
        const size_t f = ids ? size_t(ids[i]) : i;
        const FaceUV& r = m.uvs[f];
        double faceLo, faceHi;
        faceRows(r, top, faceLo, faceHi);
        if (faceHi < vlo || faceLo > vhi)
            continue;
        uint8_t rgb[3] = {150, 150, 150};
        if (f < m.groups.size())
        {
            const uint32_t h = uint32_t(m.groups[f] & ~kHiddenBit) * 0x9E3779B1u;
            rgb[0] = uint8_t((h >> 8) % 100 + 150);
            rgb[1] = uint8_t((h >> 16) % 100 + 150);
            rgb[2] = uint8_t((h >> 24) % 100 + 150);
        }
        const int corners = Mesh::cornerCount(m.faces[f]);
        for (int j = 0; j < corners; ++j)
        {
            const vec2 a = r[size_t(j)], b = r[size_t((j + 1) % corners)];
            const double ua = double(a.x) * top, va = double(a.y) * top;
            const double du = double(b.x) * top - ua, dv = double(b.y) * top - va;
            // A side with an end that is no number, or far longer than the
            // picture, would never end: it is skipped.
            if (!std::isfinite(ua) || !std::isfinite(va) || !std::isfinite(du) || !std::isfinite(dv) ||
                std::fabs(du) > span || std::fabs(dv) > span)
                continue;
            const double v0 = roundAway(va), v1 = roundAway(va + dv);
            if (std::max(v0, v1) < vlo || std::min(v0, v1) > vhi)
                continue;
            const double steps = std::max(1.0, std::ceil(std::max(std::fabs(du), std::fabs(dv))));
            double k = 0;
            if (v0 < vlo || v0 > vhi)
            {
                // A guess at the last dot before the band, taken only when
                // it does lie before it.
                const double edge = dv > 0 ? vlo - 0.5 - va : va - vhi - 0.5;
                const double guess = std::floor(edge / std::fabs(dv) * steps) - 1;
                if (guess > 0 && guess < steps)
                {
                    const double v = roundAway(va + guess / steps * dv);
                    if (dv > 0 ? v < vlo : v > vhi)
                        k = guess;
                }
            }
            for (; k <= steps; ++k)
            {
                const double v = roundAway(va + k / steps * dv);
                if (v < vlo || v > vhi)
                {
                    if (dv > 0 ? v > vhi : v < vlo)
                        break;
                    continue;
                }
                double u = roundAway(ua + k / steps * du);
                if (u < 0 || u >= dn)
                {
                    u = std::fmod(u, dn);
                    if (u < 0)
                        u += dn;
                }
                uint8_t* px = pixels + 3 * ((N - 1 - size_t(v)) * N + size_t(u));
                px[0] = rgb[0];
                px[1] = rgb[1];
                px[2] = rgb[2];
            }
        }
    }
}

struct Change
{
    const char* word;
    const char* sentence;
};

const Change kChanges[] = {
    {"flipu", "the map is flipped left to right"},
    {"flipv", "the map is flipped top to bottom"},
    {"switch", "across and up have changed places in the map"},
    {"cycle", "every polygon's corners are turned one on in the map"},
    {"adjust", "the map is moved"},
};

}  // namespace

std::string Scene::uvDelete()
{
    if (!activeTool())
        return "error: no subtool";
    SubTool* t = uvmap::withMap(*this);
    if (!t)
        return "error: the subtool has no UV map";
    snapshotTool("UV Map: Delete");
    std::vector<FaceUV>().swap(t->mesh().uvs);
    uvmap::changed(*this, *t);
    return "the UV map is deleted";
}

std::string Scene::uvAdjust(const std::string& word)
{
    if (!activeTool())
        return "error: no subtool";
    SubTool* t = uvmap::withMap(*this);
    if (!t)
        return std::string("error: ") + kNoMapMade;
    const Change* change = nullptr;
    for (const Change& c : kChanges)
        if (word == c.word)
            change = &c;
    if (!change)
        return "error: expected flipu, flipv, switch, cycle or adjust";

    snapshotTool("UV Map: Adjust");
    Mesh& m = t->mesh();
    const size_t F = m.faces.size();
    const float du = std::isfinite(uvAdjU) ? uvAdjU : 0, dv = std::isfinite(uvAdjV) ? uvAdjV : 0;
    for (size_t f = 0; f < F; ++f)
    {
        FaceUV& r = m.uvs[f];
        const int n = Mesh::cornerCount(m.faces[f]);
        if (word == "cycle")
        {
            const vec2 first = r[0];
            for (int k = 0; k + 1 < n; ++k)
                r[size_t(k)] = r[size_t(k) + 1];
            r[size_t(n) - 1] = first;
            continue;
        }
        for (int k = 0; k < n; ++k)
        {
            vec2& e = r[size_t(k)];
            if (word == "flipu")
                e.x = 1 - e.x;
            else if (word == "flipv")
                e.y = 1 - e.y;
            else if (word == "switch")
                std::swap(e.x, e.y);
            else
                e = {e.x + du, e.y + dv};
        }
    }
    uvmap::changed(*this, *t);
    return change->sentence;
}

std::string Scene::uvInfo() const
{
    if (!activeTool())
        return "error: no subtool";
    const SubTool* t = uvmap::withMap(*this);
    if (!t)
        return "the subtool has no UV map";
    const Mesh& m = t->mesh();
    float u0 = INFINITY, v0 = INFINITY, u1 = -INFINITY, v1 = -INFINITY;
    for (size_t f = 0; f < m.faces.size(); ++f)
        for (int k = 0; k < Mesh::cornerCount(m.faces[f]); ++k)
        {
            const vec2 e = m.uvs[f][size_t(k)];
            u0 = std::min(u0, e.x);
            v0 = std::min(v0, e.y);
            u1 = std::max(u1, e.x);
            v1 = std::max(v1, e.y);
        }
    char text[256];
    std::snprintf(text, sizeof text,
                  "a UV map of %zu polygons, from %.3g %.3g to %.3g %.3g, covering %.1f%% of the picture; map size %d",
                  m.faces.size(), double(u0), double(v0), double(u1), double(v1), 100 * mapArea(m), uvMapSize);
    return text;
}

float Scene::uvCoverage() const
{
    const SubTool* t = uvmap::withMap(*this);
    return t ? float(mapArea(t->mesh())) : 0.0f;
}

bool Scene::uvLayoutImage(int size, std::vector<uint8_t>& pixels, std::string& message) const
{
    const SubTool* t = uvmap::withMap(*this);
    if (!t)
    {
        message = kNoMapMade;
        return false;
    }
    const int n = std::clamp(size, 64, 8192);
    const size_t N = size_t(n);
    pixels.resize(N * N * 3);
    const Mesh& m = t->mesh();
    const Bands bands = sortIntoBands(m, n);
    const bool lists = !bands.start.empty();
#pragma omp parallel for schedule(dynamic, 1) if (bands.count > 1)
    for (int b = 0; b < bands.count; ++b)
    {
        const uint32_t* ids = lists ? bands.faces.data() + bands.start[size_t(b)] : nullptr;
        const size_t count = lists ? bands.start[size_t(b) + 1] - bands.start[size_t(b)] : m.faces.size();
        drawBand(m, n, b * bands.rows, std::min(n, (b + 1) * bands.rows) - 1, ids, count, pixels.data());
    }
    return true;
}
