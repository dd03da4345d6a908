// A scene with a small UV-mapped mesh for the texture-map tests: two quads
// side by side in the UV square, the second hidden on request, and helpers
// to read pixels.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "scene/scene.h"

namespace textest
{

// Quad 0 covers u 0.1..0.4, v 0.1..0.9; quad 1 covers u 0.6..0.9, v 0.1..0.9.
// Points 0..3 belong to quad 0 and 4..7 to quad 1, in the order of their
// corners (lower left, lower right, upper right, upper left).
inline Mesh twoQuads(bool hideSecond)
{
    Mesh m;
    for (int q = 0; q < 2; ++q)
    {
        const float u0 = q == 0 ? 0.1f : 0.6f, u1 = u0 + 0.3f;
        const int p = int(m.positions.size());
        m.addVertex({u0, 0.1f, 0});
        m.addVertex({u1, 0.1f, 0});
        m.addVertex({u1, 0.9f, 0});
        m.addVertex({u0, 0.9f, 0});
        m.addFace(p, p + 1, p + 2, p + 3, q == 1 && hideSecond ? kHiddenBit : 0);
        m.uvs.push_back(FaceUV{vec2{u0, 0.1f}, vec2{u1, 0.1f}, vec2{u1, 0.9f}, vec2{u0, 0.9f}});
    }
    m.topologyChanged();
    return m;
}

struct TexScene
{
    Scene s;
    explicit TexScene(Mesh m, int size = 64)
    {
        s.reset(std::move(m));
        s.uvMapSize = size;
    }
    SubTool& tool() { return *s.tools[0]; }
    TexMap& map() { return tool().texMap; }
    Mesh& mesh() { return tool().mesh(); }
    std::array<int, 3> pixel(int c, int r)
    {
        const TexMap& x = map();
        const uint8_t* p = x.pixels->data() + (size_t(r) * size_t(x.width) + size_t(c)) * 3;
        return {p[0], p[1], p[2]};
    }
    // Installs a width x height map whose pixel i holds (i, i / 256, 7).
    void give(int width, int height)
    {
        auto px = std::make_shared<std::vector<uint8_t>>(size_t(width) * size_t(height) * 3);
        for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
        {
            (*px)[i * 3] = uint8_t(i);
            (*px)[i * 3 + 1] = uint8_t(i / 256);
            (*px)[i * 3 + 2] = 7;
        }
        map().width = width;
        map().height = height;
        map().pixels = px;
        map().stamp = Scene::nextStamp();
    }
};

inline const std::array<int, 3> kWhite{{255, 255, 255}};

}  // namespace textest
