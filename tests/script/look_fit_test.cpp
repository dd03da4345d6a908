// Fitting the active subtool's outline to a reference mask: the outline
// search, its reach and smoothing radius, the masked and hidden points, the
// other subtools and the one undo step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/screen_view.h"
#include "scene/scene.h"
#include "script/look.h"
#include "tests/test_meshes.h"

namespace
{
using Mask = std::vector<uint8_t>;

// Columns x0..x1 of every row set.
Mask columns(int W, int H, int x0, int x1)
{
    Mask m(size_t(W) * size_t(H), 0);
    for (int y = 0; y < H; ++y)
        for (int x = x0; x <= x1; ++x) m[size_t(y) * size_t(W) + size_t(x)] = 1;
    return m;
}

// A flat rectangle of n x n quads at z = 0, facing +Z.
Mesh plate(float x0, float y0, float x1, float y1, int n = 20)
{
    Mesh m = testmesh::grid(n);
    for (vec3& p : m.positions)
        p = vec3(x0 + (x1 - x0) * p.x / float(n), y0 + (y1 - y0) * p.y / float(n), 0);
    m.ensureAttributes();
    m.topologyChanged();
    return m;
}

// Looking down -Z from (0, 0, 4), orthographic unless told.
Camera frontCamera(bool ortho = true)
{
    Camera cam;
    cam.distance = 4;
    cam.ortho = ortho;
    return cam;
}

constexpr int kSide = 100;

// The mask of a rectangle through the view: the reference of the tests.
Mask plateMask(const ScreenView& view, float x0, float y0, float x1, float y1)
{
    Scene s;
    s.reset(plate(x0, y0, x1, y1, 2));
    return look::modelMask(s, view, kSide, kSide);
}

float matchOf(const Scene& scene, const ScreenView& view, const Mask& ref)
{
    return look::compare(ref, look::modelMask(scene, view, kSide, kSide), kSide, kSide, 4).match;
}
}  // namespace

TEST(LookFitField, SearchesFromEachPixelCentreWithinReach)
{
    EXPECT_FLOAT_EQ(look::fitReach(100), 7.0f);
    EXPECT_EQ(look::fitRadius(100), 4);
    EXPECT_FLOAT_EQ(look::fitReach(40), 2.8f);
    EXPECT_EQ(look::fitRadius(40), 3);

    struct Case
    {
        const char* what;
        int W, H;
        int model1, ref1;  // last column of the model and of the reference
        float strength;
        int x;
        float dx;  // shift found at column x of a middle row
    };
    const Case cases[] = {
        // The same straight outline: the edge pixel finds 0, the next one in 1.
        {"edge pixel", 20, 40, 9, 9, 1, 9, 0},
        {"one further in", 20, 40, 9, 9, 1, 8, 1},
        {"strength scales", 20, 40, 9, 9, 0.5f, 8, 0.5f},
        // Sticking out two pixels: searched inwards, pulled in 1.5.
        {"too much", 20, 40, 11, 9, 1, 11, -1.5f},
        // Reach 1.4 at H 20: the search stops at 1.
        {"too much, short reach", 20, 20, 11, 9, 1, 11, -1},
        // The reference goes on past the reach: the last distance tried.
        {"reach at H 100", 40, 100, 9, 39, 1, 9, 7},
        {"reach at H 40", 40, 40, 9, 39, 1, 9, 2.5f},
        // Outside the picture counts as background: 12.0 is the first sample off it.
        {"picture edge", 12, 100, 9, 11, 1, 9, 2},
    };
    for (const Case& c : cases) {
        std::vector<float> dx, dy, wt;
        const Mask model = columns(c.W, c.H, 0, c.model1), ref = columns(c.W, c.H, 0, c.ref1);
        const int count = look::outlineField(model, ref, c.W, c.H, c.strength, dx, dy, wt);
        // Two columns of outline pixels, rows 1 to H - 2 only.
        EXPECT_EQ(count, 2 * (c.H - 2)) << c.what;
        const size_t i = size_t(c.H / 2) * size_t(c.W) + size_t(c.x);
        EXPECT_FLOAT_EQ(dx[i], c.dx) << c.what;
        EXPECT_EQ(dy[i], 0.0f) << c.what;
        EXPECT_EQ(wt[i], 1.0f) << c.what;
        EXPECT_EQ(wt[i - 2], 0.0f) << c.what;          // deeper inside: not outline
        EXPECT_EQ(wt[size_t(c.x)], 0.0f) << c.what;    // the top row is left out
    }
    // A picture 2 pixels high has no outline pixels.
    std::vector<float> dx, dy, wt;
    EXPECT_EQ(look::outlineField(columns(20, 2, 0, 9), columns(20, 2, 0, 12), 20, 2, 1, dx, dy, wt), 0);
}

TEST(LookFit, RaisesTheMatchAsOneUndoStep)
{
    Scene scene;
    scene.reset(plate(-0.5f, -0.5f, 0.5f, 0.5f));
    const ScreenView view = screenView(frontCamera(), 1);
    const Mask ref = plateMask(view, -0.65f, -0.6f, 0.65f, 0.6f);
    const std::vector<vec3> before = scene.tools[0]->mesh().positions;
    const float matchBefore = matchOf(scene, view, ref);
    const size_t steps = scene.undoStack.size();
    scene.tools[0]->pointsMoved = 0;

    const int moved = look::fitOutline(scene, view, ref, kSide, kSide, 8, 0.6f);
    EXPECT_GT(moved, 40);
    const float matchAfter = matchOf(scene, view, ref);
    EXPECT_GT(matchAfter, matchBefore + 0.1f) << matchBefore;
    EXPECT_EQ(scene.tools[0]->pointsMoved, 1);
    const Mesh& m = scene.tools[0]->mesh();
    EXPECT_TRUE(m.hasBVH());
    // The middle stays put; the corners go out.
    EXPECT_NEAR(m.positions[220].x, 0.0f, 1e-3f);  // (10, 10) of 21 x 21
    EXPECT_GT(m.positions[440].x, 0.55f);
    EXPECT_GT(m.positions[440].y, 0.52f);

    ASSERT_EQ(scene.undoStack.size(), steps + 1);
    EXPECT_EQ(scene.undoStack.back()->label, "Fit Outline");
    const std::vector<vec3> fitted = m.positions;
    ASSERT_TRUE(scene.undo());
    EXPECT_EQ(scene.tools[0]->mesh().positions, before);
    EXPECT_EQ(scene.status, "Undo: Fit Outline");
    ASSERT_TRUE(scene.redo());
    EXPECT_EQ(scene.tools[0]->mesh().positions, fitted);
}

TEST(LookFit, NothingToFitLeavesNoStep)
{
    const ScreenView view = screenView(frontCamera(), 1);
    struct Case
    {
        const char* what;
        int W, H, iterations;
        float mask;
        bool hideTool;
    };
    const Case cases[] = {
        {"2 pixels wide", 2, kSide, 8, 0, false},
        {"2 pixels high", kSide, 2, 8, 0, false},
        {"no iterations", kSide, kSide, 0, 0, false},
        {"fully masked", kSide, kSide, 8, 1, false},
        {"nothing in view", kSide, kSide, 8, 0, true},
    };
    for (const Case& c : cases) {
        Scene scene;
        scene.reset(plate(-0.5f, -0.5f, 0.5f, 0.5f));
        Mesh& m = scene.tools[0]->mesh();
        std::fill(m.mask.begin(), m.mask.end(), c.mask);
        scene.tools[0]->visible = !c.hideTool;
        const std::vector<vec3> before = m.positions;
        const size_t steps = scene.undoStack.size();
        const Mask ref(size_t(c.W) * size_t(c.H), 1);
        EXPECT_EQ(look::fitOutline(scene, view, ref, c.W, c.H, c.iterations, 1), 0) << c.what;
        EXPECT_EQ(scene.undoStack.size(), steps) << c.what;
        EXPECT_EQ(m.positions, before) << c.what;
    }
    Scene empty;
    empty.tools.clear();
    EXPECT_EQ(look::fitOutline(empty, view, Mask(size_t(kSide * kSide), 1), kSide, kSide, 8, 1), 0);
}

TEST(LookFit, MaskAndStrengthScaleTheMove)
{
    const ScreenView view = screenView(frontCamera(), 1);
    const Mask ref = plateMask(view, -0.65f, -0.6f, 0.65f, 0.6f);
    // One iteration: every run sees the same outline, so moves compare point
    // by point.
    auto fitted = [&](float mask, float strength) {
        Scene scene;
        scene.reset(plate(-0.5f, -0.5f, 0.5f, 0.5f));
        Mesh& m = scene.tools[0]->mesh();
        std::fill(m.mask.begin(), m.mask.end(), mask);
        look::fitOutline(scene, view, ref, kSide, kSide, 1, strength);
        return m.positions;
    };
    const std::vector<vec3> start = plate(-0.5f, -0.5f, 0.5f, 0.5f).positions;
    const std::vector<vec3> free = fitted(0, 1), half = fitted(0.5f, 1);
    float largest = 0;
    for (size_t i = 0; i < start.size(); ++i) {
        const vec3 a = free[i] - start[i], b = half[i] - start[i];
        largest = std::max(largest, length(a));
        EXPECT_NEAR(b.x, 0.5f * a.x, 1e-6f) << i;
        EXPECT_NEAR(b.y, 0.5f * a.y, 1e-6f) << i;
        EXPECT_EQ(b.z, 0.0f);
    }
    EXPECT_GT(largest, 0.02f);
    // Below 5 % the strength is 5 %.
    EXPECT_EQ(fitted(0, 0.01f), fitted(0, 0.05f));
    EXPECT_NE(fitted(0, 0.05f), fitted(0, 0.1f));
}

TEST(LookFit, PointsBehindTheEyeStay)
{
    // In perspective, a loose point at (-x, -y, 8) behind the eye at z = 4
    // would map onto the pixel of (x, y, 0) if the sign of w were ignored.
    Mesh m = plate(-0.5f, -0.5f, 0.5f, 0.5f);
    const size_t front = m.positions.size();
    for (size_t i = 0; i < front; ++i) m.addVertex(vec3(-m.positions[i].x, -m.positions[i].y, 8));
    m.ensureAttributes();
    m.topologyChanged();
    Scene scene;
    scene.reset(m);
    const Camera cam = frontCamera(false);
    const ScreenView view = screenView(cam, 1);
    Scene bigger;
    bigger.reset(plate(-0.65f, -0.6f, 0.65f, 0.6f, 2));
    const Mask ref = look::modelMask(bigger, view, kSide, kSide);
    const std::vector<vec3> before = scene.tools[0]->mesh().positions;
    EXPECT_GT(look::fitOutline(scene, view, ref, kSide, kSide, 4, 1), 0);
    const std::vector<vec3>& after = scene.tools[0]->mesh().positions;
    size_t movedFront = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        if (i < front)
            movedFront += !(after[i] == before[i]);
        else
            EXPECT_EQ(after[i], before[i]) << i;
    }
    EXPECT_GT(movedFront, 40u);
}

TEST(LookFit, AnotherShownSubtoolShapesTheOutlineButNeverMoves)
{
    const ScreenView view = screenView(frontCamera(), 1);
    // A and B share the side x = 0; the reference is both.
    const Mask ref = plateMask(view, -0.6f, -0.3f, 0.6f, 0.3f);
    auto sharedSideShift = [&](bool showB, std::vector<vec3>& bAfter) {
        Scene scene;
        scene.reset(plate(-0.6f, -0.3f, 0, 0.3f));
        scene.add(plate(0, -0.3f, 0.6f, 0.3f));
        scene.tools[1]->visible = showB;
        scene.active = 0;
        const std::vector<vec3> bBefore = scene.tools[1]->mesh().positions;
        look::fitOutline(scene, view, ref, kSide, kSide, 4, 1);
        bAfter = scene.tools[1]->mesh().positions;
        EXPECT_EQ(bAfter, bBefore);
        // The points of A on x = 0 away from the corners: column 20, rows 5..15.
        const Mesh& a = scene.tools[0]->mesh();
        float shift = 0;
        for (int row = 5; row <= 15; ++row) shift += std::fabs(a.positions[size_t(row * 21 + 20)].x);
        return shift / 11;
    };
    std::vector<vec3> b;
    const float hidden = sharedSideShift(false, b);
    const float shown = sharedSideShift(true, b);
    EXPECT_GT(hidden, 0.05f);
    EXPECT_LT(shown, 0.25f * hidden) << hidden;
}
