// Scenes holding one small mesh for the UV map tests, the rectangle checks of
// tile maps, and random meshes of separate polygons of very different sizes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "scene/scene.h"

namespace uvtest
{

// Quads and triangles given by their corners, each with points of its own.
inline Mesh polygons(const std::vector<std::vector<vec3>>& corners)
{
    Mesh m;
    for (const auto& c : corners)
    {
        const int a = int(m.positions.size());
        for (const vec3& p : c)
            m.addVertex(p);
        m.addFace(a, a + 1, a + 2, c.size() > 3 ? a + 3 : -1, 0);
    }
    m.topologyChanged();
    return m;
}

// An axis-aligned w x h quad in z = 0 with its lower-left corner at (x, y).
inline std::vector<vec3> rect(float x, float y, float w, float h)
{
    return {{x, y, 0}, {x + w, y, 0}, {x + w, y + h, 0}, {x, y + h, 0}};
}

struct UvScene
{
    Scene s;
    explicit UvScene(Mesh m) { s.reset(std::move(m)); }
    SubTool& tool() { return *s.tools[0]; }
    std::vector<FaceUV>& uvs() { return tool().mesh().uvs; }
};

// n triangles and quads at random places and turns, sides from 0.01 to 1
// (areas over four orders of magnitude).
inline Mesh randomPolygons(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0, 1);
    Mesh m;
    for (size_t i = 0; i < n; ++i)
    {
        const vec3 o{unit(rng) * 10, unit(rng) * 10, unit(rng) * 10};
        const float w = std::pow(10.0f, -2 * unit(rng)), h = std::pow(10.0f, -2 * unit(rng));
        const float t = unit(rng) * 6.2831855f;
        const vec3 a{std::cos(t), std::sin(t), 0.3f}, b{-std::sin(t), std::cos(t), -0.2f};
        const int p = int(m.positions.size());
        m.addVertex(o);
        m.addVertex(o + a * w);
        m.addVertex(o + a * w + b * h);
        if (i % 3 == 0)
            m.addFace(p, p + 1, p + 2, -1, 0);
        else
        {
            m.addVertex(o + b * h);
            m.addFace(p, p + 1, p + 2, p + 3, 0);
        }
    }
    m.topologyChanged();
    return m;
}

struct Box
{
    float x0, y0, x1, y1;
};

// The rectangle a tile map gives polygon f (corners 0 and 2 are opposite).
inline Box tileBox(const FaceUV& r)
{
    return {std::min(r[0].x, r[2].x), std::min(r[0].y, r[2].y), std::max(r[0].x, r[2].x),
            std::max(r[0].y, r[2].y)};
}

// Every record is an axis-aligned rectangle in tile corner order, inside the
// unit square to `tolerance`, and no two interiors meet (a sweep along u).
inline void expectDisjointTiles(const Mesh& m, float tolerance)
{
    ASSERT_EQ(m.uvs.size(), m.faces.size());
    std::vector<Box> boxes;
    for (size_t f = 0; f < m.faces.size(); ++f)
    {
        const FaceUV& r = m.uvs[f];
        const Box b = tileBox(r);
        ASSERT_TRUE(r[0].x == b.x0 && r[0].y == b.y0 && r[1].x == b.x1 && r[1].y == b.y0 && r[2].x == b.x1 &&
                    r[2].y == b.y1)
            << "polygon " << f;
        if (m.faces[f][3] >= 0)
            ASSERT_TRUE(r[3].x == b.x0 && r[3].y == b.y1) << "polygon " << f;
        else
            ASSERT_TRUE(r[3] == vec2()) << "polygon " << f;
        ASSERT_TRUE(b.x0 >= 0 && b.y0 >= 0 && b.x1 <= tolerance && b.y1 <= tolerance) << "polygon " << f;
        ASSERT_TRUE(b.x1 > b.x0 && b.y1 > b.y0) << "polygon " << f;
        boxes.push_back(b);
    }
    std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.x0 < b.x0; });
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size() && boxes[j].x0 < boxes[i].x1; ++j)
            ASSERT_FALSE(boxes[j].y0 < boxes[i].y1 && boxes[i].y0 < boxes[j].y1)
                << "overlap at u " << boxes[i].x0 << " v " << boxes[i].y0;
}

}  // namespace uvtest
