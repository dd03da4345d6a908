// Direct mask edits, the outline mask, the mask mix and the unmasked centre.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/screen_view.h"
#include "scene/masks.h"
#include "scene/scene.h"
#include "tests/test_meshes.h"

namespace {

// 4 x 4 quads over (0..4, 0..4, 0), normals +z, and one loose point
// (index 25) at (2, 2, 20): no neighbours, behind the eye of frontView().
struct MaskScene : ::testing::Test
{
    Scene s;
    void SetUp() override
    {
        Mesh m = testmesh::grid(4);
        m.addVertex(vec3(2, 2, 20));
        m.topologyChanged();
        s.reset(std::move(m));
    }
    Mesh& mesh() { return s.activeTool()->mesh(); }
    std::vector<float>& mask() { return mesh().mask; }
    // Looks at the grid from +z.
    static ScreenView frontView(bool ortho = false, float yaw = 0)
    {
        Camera c;
        c.target = {2, 2, 0};
        c.distance = 10;
        c.yaw = yaw;
        c.ortho = ortho;
        return screenView(c, 1);
    }
    static std::vector<vec2> wholePicture() { return {{0, 0}, {1, 0}, {1, 1}, {0, 1}}; }
};

TEST_F(MaskScene, WholeLevelEditsAreOneStepThatUndoesExactly)
{
    struct Case
    {
        const char* label;
        std::function<void(Scene&)> op;
        std::vector<std::pair<int, float>> before;  // other points 0
        std::vector<std::pair<int, float>> after;   // checked points
    };
    // Point 1 has neighbours 0, 2 and 6; point 12 is the centre.
    const std::vector<Case> cases = {
        {"Clear Mask", [](Scene& s) { s.maskClear(); }, {{3, 0.4f}, {25, 1}}, {{3, 0}, {25, 0}}},
        {"Clear Mask", [](Scene& s) { s.maskClear(); }, {}, {{0, 0}}},  // nothing masked: still a step
        {"Mask All", [](Scene& s) { s.maskAll(); }, {{3, 0.4f}}, {{3, 1}, {0, 1}, {25, 1}}},
        {"Invert Mask", [](Scene& s) { s.maskInvert(); }, {{1, 0.5f}, {2, 1}}, {{0, 1}, {1, 0.5f}, {2, 0}}},
        {"Sharpen Mask",
         [](Scene& s) { s.maskSharpen(); },
         {{0, 0.25f}, {1, 0.5f}, {2, 0.6f}, {3, 1}},
         {{0, 0}, {1, 0.5f}, {2, 0.7f}, {3, 1}}},
        {"Blur Mask",
         [](Scene& s) { s.maskBlur(); },
         {{0, 1}, {2, 1}, {6, 1}, {25, 0.3f}},
         {{1, 0.75f}, {25, 0.3f}, {7, 0.4f}}},
        {"Grow Mask", [](Scene& s) { s.maskGrow(false); }, {}, {{12, 0}, {0, 0}}},  // all 0 stays 0
        {"Grow Mask",
         [](Scene& s) { s.maskGrow(false); },
         {{12, 0.8f}},
         {{12, 0.8f}, {7, 0.8f}, {11, 0.8f}, {13, 0.8f}, {17, 0.8f}, {6, 0}, {25, 0}}},
        {"Shrink Mask",
         [](Scene& s) { s.maskGrow(true); },
         {{12, 1}, {7, 1}, {11, 1}, {13, 1}, {17, 1}, {6, 1}, {8, 1}, {16, 1}, {18, 1}},
         {{12, 1}, {7, 0}, {6, 0}}},
        {"Mask Region",
         [](Scene& s) { s.maskRegion(true, vec3(2, 2, 0), vec3(), 1, 1.5f); },
         {},
         {{12, 1}, {7, 1}, {13, 1}, {6, 0}}},  // points at distance 1 are inside
        {"Mask Region",
         [](Scene& s) { s.maskRegion(false, vec3(3, 4, 1), vec3(1, 2, -1), 0, -0.2f); },
         {{10, 1}, {11, 1}, {12, 1}, {24, 1}, {13, 1}, {22, 1}},
         {{10, 1}, {11, 0}, {12, 0}, {13, 0}, {22, 0}, {24, 1}}},  // box faces inclusive
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        s.undoStack.clear();
        std::fill(mask().begin(), mask().end(), 0.0f);
        for (auto [i, v] : c.before)
            mask()[size_t(i)] = v;
        const std::vector<float> old = mask();
        const std::vector<vec3> oldPositions = mesh().positions;
        s.activeTool()->attrsChanged = 0;
        c.op(s);
        for (auto [i, v] : c.after)
            EXPECT_FLOAT_EQ(mask()[size_t(i)], v) << "point " << i;
        ASSERT_EQ(s.undoStack.size(), 1u);
        EXPECT_EQ(s.undoStack.back()->label, c.label);
        EXPECT_EQ(s.activeTool()->attrsChanged, 1);
        ASSERT_TRUE(s.undo());
        EXPECT_EQ(mask(), old);
        EXPECT_EQ(mesh().positions, oldPositions);
        EXPECT_EQ(s.status, std::string("Undo: ") + c.label);
    }
}

TEST_F(MaskScene, InvertTwiceAndGrowThenShrink)
{
    for (size_t i = 0; i < mask().size(); ++i)
        mask()[i] = float(i % 5) / 4.0f;
    const std::vector<float> start = mask();
    s.maskInvert();
    s.maskInvert();
    for (size_t i = 0; i < start.size(); ++i)
        EXPECT_NEAR(mask()[i], start[i], 1e-6f);
    EXPECT_EQ(mask()[0], 0.0f);
    EXPECT_EQ(mask()[2], 0.5f);
    EXPECT_EQ(mask()[4], 1.0f);

    // Grow then shrink brings a lone corner back; shrink then grow loses a
    // lone point.
    std::fill(mask().begin(), mask().end(), 0.0f);
    mask()[0] = 1;
    s.maskGrow(false);
    s.maskGrow(true);
    EXPECT_EQ(mask()[0], 1.0f);
    EXPECT_EQ(mask()[1], 0.0f);
    mask()[12] = 1;
    s.maskGrow(true);
    s.maskGrow(false);
    EXPECT_EQ(mask()[12], 0.0f);
}

TEST_F(MaskScene, NonFiniteRegionArgumentsChangeNothing)
{
    const float bad[] = {NAN, INFINITY, -INFINITY};
    for (float x : bad)
    {
        s.maskRegion(true, vec3(2, 2, 0), vec3(), 1, x);
        s.maskRegion(true, vec3(2, 2, 0), vec3(), x, 1);
        s.maskRegion(true, vec3(x, 2, 0), vec3(), 1, 1);
        s.maskRegion(false, vec3(0, 0, 0), vec3(4, x, 1), 0, 1);
        EXPECT_EQ(s.maskScreen(frontView(), wholePicture(), x, true), 0);
    }
    EXPECT_TRUE(s.undoStack.empty());
    for (float v : mask())
        EXPECT_EQ(v, 0.0f);
    // The unused argument of each shape is ignored.
    s.maskRegion(true, vec3(2, 2, 0), vec3(NAN, 0, 0), 0.5f, 1);
    s.maskRegion(false, vec3(0, 0, 0), vec3(1, 1, 1), NAN, 1);
    EXPECT_EQ(s.undoStack.size(), 2u);
}

TEST_F(MaskScene, OutlineMask)
{
    // Two points: nothing, no step.
    EXPECT_EQ(s.maskScreen(frontView(), {{0, 0}, {1, 1}}, 1, true), 0);
    EXPECT_TRUE(s.undoStack.empty());

    // The whole picture takes the 25 grid points; the loose point behind the
    // eye is never inside, even through the model.
    EXPECT_EQ(s.maskScreen(frontView(), wholePicture(), 0.7f, true), 25);
    EXPECT_EQ(mask()[25], 0.0f);
    EXPECT_FLOAT_EQ(mask()[12], 0.7f);
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "Mask Outline");
    EXPECT_EQ(s.undoStack.back()->points.size(), 25u);
    s.undo();

    // The left of the picture up to u = 0.45: the columns x = 0 and 1.
    const std::vector<vec2> left = {{0, 0}, {0.45f, 0}, {0.45f, 1}, {0, 1}};
    ASSERT_EQ(s.maskScreen(frontView(), left, 1, false), 10);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(mask()[size_t(i)], (i % 5) < 2 ? 1.0f : 0.0f) << i;
    // Only the taken points are in the step: undo leaves the others alone.
    EXPECT_EQ(s.undoStack.back()->points.size(), 10u);
    mask()[4] = 0.3f;
    s.undo();
    EXPECT_EQ(mask()[0], 0.0f);
    EXPECT_FLOAT_EQ(mask()[4], 0.3f);
    mask()[4] = 0;

    // Seen edge-on (normals at right angles to the view) or from behind:
    // nothing unless through.
    const ScreenView side = frontView(true, kPi / 2);
    EXPECT_EQ(s.maskScreen(side, wholePicture(), 1, false), 0);
    EXPECT_EQ(s.maskScreen(side, wholePicture(), 1, true), 25);
    s.undo();
    const ScreenView back = frontView(false, kPi);
    EXPECT_EQ(s.maskScreen(back, wholePicture(), 1, false), 0);
    EXPECT_EQ(s.maskScreen(back, wholePicture(), 1, true), 26);  // the loose point is in front now
    EXPECT_EQ(s.undoStack.size(), 1u);
}

TEST_F(MaskScene, MaskMix)
{
    SubTool& t = *s.activeTool();
    std::vector<float> values(mask().size(), 1.0f);
    values[1] = 0.0005f;
    values[2] = 7;     // limited to 1
    values[3] = NAN;   // counts as 0
    s.maskStrength = 1;
    s.maskBlend = 0.5f;
    EXPECT_EQ(putMask(s, t, values), 24);
    EXPECT_FLOAT_EQ(mask()[0], 0.5f);
    EXPECT_FLOAT_EQ(mask()[2], 0.5f);
    EXPECT_EQ(mask()[3], 0.0f);
    // The count ignores values of 0.001 and below.
    EXPECT_FLOAT_EQ(mask()[1], 0.00025f);

    s.maskStrength = 0.5f;
    s.maskBlend = 1;
    EXPECT_EQ(putMask(s, t, values), 24);
    EXPECT_FLOAT_EQ(mask()[0], 0.5f);

    s.maskStrength = 0;
    EXPECT_EQ(putMask(s, t, values), 0);
    for (float v : mask())
        EXPECT_EQ(v, 0.0f);

    s.maskStrength = 1;
    s.maskBlend = 0;
    mask()[5] = 0.4f;
    EXPECT_EQ(putMask(s, t, values), 1);
    EXPECT_FLOAT_EQ(mask()[5], 0.4f);
    EXPECT_TRUE(s.undoStack.empty());
}

TEST_F(MaskScene, UnmaskedCentre)
{
    vec3 c(9, 9, 9);
    ASSERT_TRUE(s.unmaskedCenter(c));
    // The plain mean of the 25 grid points and the loose one.
    EXPECT_NEAR(c.x, 2, 1e-5f);
    EXPECT_NEAR(c.y, 2, 1e-5f);
    EXPECT_NEAR(c.z, 20.0f / 26, 1e-5f);
    // Only the corner (4, 4) free.
    std::fill(mask().begin(), mask().end(), 1.0f);
    mask()[24] = 0;
    ASSERT_TRUE(s.unmaskedCenter(c));
    EXPECT_NEAR(c.x, 4, 1e-6f);
    EXPECT_NEAR(c.y, 4, 1e-6f);
    mask()[24] = 1;
    c = vec3(9, 9, 9);
    EXPECT_FALSE(s.unmaskedCenter(c));
    EXPECT_EQ(c, vec3(9, 9, 9));
    EXPECT_TRUE(s.undoStack.empty());
}

TEST(Masks, NoActiveSubtool)
{
    Scene s;
    s.active = 3;
    s.maskClear();
    s.maskAll();
    s.maskBlur();
    s.maskGrow(false);
    s.maskRegion(true, vec3(), vec3(), 1, 1);
    EXPECT_EQ(s.maskScreen(ScreenView(), {{0, 0}, {1, 0}, {1, 1}}, 1, true), 0);
    vec3 c;
    EXPECT_FALSE(s.unmaskedCenter(c));
    EXPECT_EQ(s.maskByCavity(1, 0), 0);
    EXPECT_EQ(s.maskByAO(1, 0.3f, 0.6f), 0);
    EXPECT_TRUE(s.undoStack.empty());
}

}  // namespace
