// MorvPaint from polygroups and from the texture map: the hue of a group,
// hidden polygons, the count limit, the last polygon winning a shared point,
// samples near the corners and their means, refusals and one undo step.
#include <gtest/gtest.h>

#include <string>

#include "tests/features/texmap_fixtures.h"

using textest::TexScene;
using textest::twoQuads;

namespace
{
// A strip of n quads side by side sharing their edge points.
Mesh strip(int n)
{
    Mesh m;
    for (int i = 0; i <= n; ++i)
    {
        m.addVertex({float(i), 0, 0});
        m.addVertex({float(i), 1, 0});
    }
    for (int i = 0; i < n; ++i)
        m.addFace(2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1, i);
    m.topologyChanged();
    return m;
}

void expectNear(vec3 a, vec3 b, const std::string& what)
{
    EXPECT_NEAR(a.x, b.x, 1e-3f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-3f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-3f) << what;
}
}  // namespace

TEST(PaintFromGroups, HuesHiddenPolygonsAndTheLastPolygonWinning)
{
    TexScene x(strip(3));
    x.mesh().groups = {0, 1 | kHiddenBit, 0};
    x.mesh().colors.clear();
    EXPECT_EQ(x.s.groupsToPaint(), "2 polygroup(s) painted, each in a colour of its own");
    const std::vector<vec3>& c = x.mesh().colors;
    ASSERT_EQ(c.size(), 8u);
    const vec3 g0{0.9f, 0.25f, 0.761f}, g1{0.528f, 0.25f, 0.9f};
    expectNear(c[0], g0, "group 0");
    expectNear(c[2], g1, "group 1, shared with polygon 0: the later polygon wins");
    expectNear(c[4], g0, "group 0 again, shared with the hidden polygon of group 1");
    EXPECT_TRUE(x.mesh().groups[1] & kHiddenBit) << "the hidden state stays";
    ASSERT_EQ(x.s.undoStack.size(), 1u);
    EXPECT_EQ(x.s.undoStack.back()->label, "MorvPaint From Polygroups");
    EXPECT_TRUE(x.tool().attrsChanged);
    EXPECT_TRUE(x.s.modified);
    // Undo brings back the white a missing colour list showed.
    ASSERT_TRUE(x.s.undo());
    for (const vec3& v : x.mesh().colors)
        EXPECT_EQ(v, vec3(1, 1, 1));

    Scene empty;
    empty.reset(Mesh{});
    EXPECT_EQ(empty.groupsToPaint(), "error: the subtool has no polygons");
    EXPECT_TRUE(empty.undoStack.empty());
}

TEST(PaintFromGroups, FiveThousandGroupsCountAsAtMost4096)
{
    TexScene x(strip(5000));
    for (int i = 0; i < 5000; ++i)
        x.mesh().groups[size_t(i)] = 5000 - i;
    EXPECT_EQ(x.s.groupsToPaint(), "4096 polygroup(s) painted, each in a colour of its own");
    TexScene one(strip(1));
    one.mesh().groups = {1};
    one.s.groupsToPaint();
    // Polygon 4999 (group 1) gave its two right points its colour.
    EXPECT_EQ(x.mesh().colors[10001], one.mesh().colors[3]);
    EXPECT_NE(x.mesh().colors[10001], x.mesh().colors[1]);
}

TEST(PaintFromTexture, SamplesNearTheCornersAndTheirMean)
{
    // Four quads round point 4 of a 3 x 3 grid, each quad mapped onto one
    // pixel of a 2 x 2 map: the middle point takes the mean of the four.
    Mesh m;
    for (int y = 0; y < 3; ++y)
        for (int xx = 0; xx < 3; ++xx)
            m.addVertex({float(xx), float(y), 0});
    int q = 0;
    for (int y = 0; y < 2; ++y)
        for (int xx = 0; xx < 2; ++xx, ++q)
        {
            const int a = y * 3 + xx;
            m.addFace(a, a + 1, a + 4, a + 3, 0);
            // All four corners inside pixel q.
            const vec2 o{0.5f * float(q % 2) + 0.1f, 0.5f * float(q / 2) + 0.1f};
            m.uvs.push_back(FaceUV{o, o + vec2{0.3f, 0}, o + vec2{0.3f, 0.3f}, o + vec2{0, 0.3f}});
        }
    m.groups.assign(4, 0);
    m.groups[3] |= kHiddenBit;
    m.topologyChanged();
    TexScene x(std::move(m));
    x.give(2, 2);  // red of pixel i is i
    x.mesh().addVertex({9, 9, 9});  // used by no polygon
    x.mesh().colors.assign(10, vec3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(x.s.texToPaint(), "9 points took their colour from the texture map");
    const std::vector<vec3>& c = x.mesh().colors;
    EXPECT_FLOAT_EQ(c[0].x, 0.0f);
    EXPECT_FLOAT_EQ(c[8].x, 3.0f / 255) << "the hidden quad is painted too";
    EXPECT_FLOAT_EQ(c[4].x, 1.5f / 255) << "the mean of pixels 0..3";
    EXPECT_FLOAT_EQ(c[1].x, 0.5f / 255);
    EXPECT_EQ(c[9], vec3(0.5f, 0.5f, 0.5f)) << "a point of no polygon keeps its colour";
    ASSERT_EQ(x.s.undoStack.size(), 1u);
    EXPECT_EQ(x.s.undoStack.back()->label, "MorvPaint From Texture");
    ASSERT_TRUE(x.s.undo());
    for (const vec3& v : x.mesh().colors)
        EXPECT_EQ(v, vec3(0.5f, 0.5f, 0.5f));
}

TEST(PaintFromTexture, RefusalsTakeNoStep)
{
    TexScene x(twoQuads(false));
    EXPECT_EQ(x.s.texToPaint(), "error: the subtool has no texture map");
    x.give(4, 4);
    x.mesh().uvs.clear();
    EXPECT_EQ(x.s.texToPaint(), "error: the subtool has no UV map");
    EXPECT_TRUE(x.s.undoStack.empty());
    Scene none;
    none.tools.clear();
    none.active = -1;
    EXPECT_EQ(none.texToPaint(), "error: no subtool");
}
