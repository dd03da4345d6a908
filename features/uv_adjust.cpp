// Changing, deleting, measuring and drawing the active level's UV map.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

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
    // The background: one row, then copies of it.
    for (size_t i = 0; i < N; ++i)
    {
        pixels[3 * i] = 26;
        pixels[3 * i + 1] = 28;
        pixels[3 * i + 2] = 32;
    }
    for (size_t row = 1; row < N; ++row)
        std::copy_n(pixels.begin(), 3 * N, pixels.begin() + std::ptrdiff_t(3 * N * row));
    const Mesh& m = t->mesh();
    const double top = double(n - 1), span = 4.0 * double(n);
    for (size_t f = 0; f < m.faces.size(); ++f)
    {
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
            const vec2 a = m.uvs[f][size_t(j)], b = m.uvs[f][size_t((j + 1) % corners)];
            const double ua = double(a.x) * top, va = double(a.y) * top;
            const double du = double(b.x) * top - ua, dv = double(b.y) * top - va;
            // A side with an end that is no number, or far longer than the
            // picture, would never end: it is skipped.
            if (!std::isfinite(ua) || !std::isfinite(va) || !std::isfinite(du) || !std::isfinite(dv) ||
                std::fabs(du) > span || std::fabs(dv) > span)
                continue;
            const double steps = std::max(1.0, std::ceil(std::max(std::fabs(du), std::fabs(dv))));
            for (double k = 0; k <= steps; ++k)
            {
                const double v = std::round(va + k / steps * dv);
                if (v < 0 || v > top)
                    continue;
                double u = std::fmod(std::round(ua + k / steps * du), double(n));
                if (u < 0)
                    u += double(n);
                uint8_t* px = &pixels[3 * ((N - 1 - size_t(v)) * N + size_t(u))];
                px[0] = rgb[0];
                px[1] = rgb[1];
                px[2] = rgb[2];
            }
        }
    }
    return true;
}
