// Clipping by screen shapes and Unclip on the active subtool: where pressed
// points land as the camera sees them, which points move, the band, mask and
// hidden faces, the polygroup step, and when the clip record holds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/camera.h"
#include "core/screen_view.h"
#include "scene/scene.h"
#include "tests/scene/loop_fixtures.h"

namespace
{
// Picture width over height. Picture x runs 0..1 across the width, so multiplying by this puts x
// in heights as well: 0.4 across is 0.6 heights.
constexpr float kAspect = 1.5f;

// A 40 x 40 grid facing the camera, filling most of its view.
Mesh facing(const Camera& cam)
{
    Mesh m = testmesh::grid(40);
    const vec3 r = cam.right(), u = cam.up();
    for (vec3& p : m.positions)
    {
        // Grid coordinates 0..40 become -1..1, so point 0 sits at (-1, -1), the bottom left as the
        // camera sees it.
        const float x = p.x / 20 - 1, y = p.y / 20 - 1;
        // The x * y term bends the sheet into a saddle: point 0 comes 0.3 nearer the camera and
        // the bottom right corner goes 0.3 farther away. The points therefore lie at different
        // depths, which a flat sheet would not test.
        p = cam.target + r * (2.4f * x) + u * (1.6f * y) - cam.forward() * (0.3f * x * y);
    }
    return looptest::built(m);
}

// Gives a point's place in the picture with both axes in heights, so distances and circles measure
// the same in every direction. y grows downward.
vec2 pictureOf(const ScreenView& v, vec3 p)
{
    float x = -1, y = -1;
    toPicture(v, p, x, y);
    return vec2(x * kAspect, y);
}

struct Clip : ::testing::Test
{
    Scene s;
    Camera cam;
    ScreenView view;
    // The positions SetUp left, in point order. The tests compare by index against them, which
    // works while the point count stays the same.
    std::vector<vec3> before;
    // Also called by hand inside the tests to start each case from an untouched grid. The camera
    // angles come first because both the view and the grid are built from them, and the positions
    // are copied last, from the mesh the scene then holds.
    void SetUp() override
    {
        cam.yaw = 0.4f;
        cam.pitch = 0.3f;
        view = screenView(cam, kAspect);
        s.reset(facing(cam));
        before = mesh().positions;
    }
    Mesh& mesh() { return s.activeTool()->mesh(); }
    // a and b are fractions of the picture, 0..1 on both axes, while radius and band are in
    // picture heights.
    int clip(int shape, vec2 a, vec2 b, float radius = 0, bool flip = false, float band = 0, bool groups = false)
    {
        return s.clipScreen(view, kAspect, shape, a, b, radius, flip, band, groups);
    }
    // Flags by point index, 1 where the point is more than 1e-6 from where SetUp left it. Measured
    // from the mesh itself, so it checks the count that clip returns independently.
    std::vector<uint8_t> movedPoints() const
    {
        std::vector<uint8_t> m(before.size(), 0);
        const auto& now = s.activeTool()->mesh().positions;
        for (size_t i = 0; i < before.size(); ++i)
            m[i] = length(now[i] - before[i]) > 1e-6f;
        return m;
    }
};
}  // namespace

TEST_F(Clip, PressedPointsLandOnTheShape)
{
    struct Case
    {
        const char* what;
        int shape;
        vec2 a, b;
        float radius;
        bool flip;
    };
    const std::vector<Case> cases = {
        {"line left to right presses what is below", 0, {0, 0.5f}, {1, 0.5f}, 0, false},
        {"line right to left presses what is above", 0, {1, 0.5f}, {0, 0.5f}, 0, false},
        {"slanted line, flipped", 0, {0.2f, 0.3f}, {0.8f, 0.6f}, 0, true},
        {"box: outside onto its border", 1, {0.3f, 0.3f}, {0.7f, 0.6f}, 0, false},
        {"box with flip: inside onto its sides", 1, {0.3f, 0.3f}, {0.7f, 0.6f}, 0, true},
        {"circle: outside onto it", 2, {0.5f, 0.5f}, {}, 0.2f, false},
        {"circle with flip: inside onto it", 2, {0.5f, 0.5f}, {}, 0.2f, true},
    };
    for (const Case& c : cases)
    {
        SetUp();
        const int n = clip(c.shape, c.a, c.b, c.radius, c.flip);
        ASSERT_GT(n, 0) << c.what;
        ASSERT_EQ(s.undoStack.size(), 1u) << c.what;
        EXPECT_EQ(s.undoStack.back()->label, "Clip") << c.what;
        const std::vector<uint8_t> moved = movedPoints();
        int count = 0;
        // The shape's points go into heights too, to match pictureOf. For the circle B stays zero
        // and is not read.
        const vec2 A(c.a.x * kAspect, c.a.y), B(c.b.x * kAspect, c.b.y);
        for (size_t i = 0; i < before.size(); ++i)
        {
            const vec2 was = pictureOf(view, before[i]), now = pictureOf(view, mesh().positions[i]);
            count += moved[i];
            if (c.shape == 0)
            {
                const vec2 d = B - A;
                const float len = std::sqrt(d.x * d.x + d.y * d.y);
                // Signed distance from the line, in heights. For the line from (0, 0.5) to (1,
                // 0.5), d is (1.5, 0) and this becomes was.y - 0.5, positive below since y grows
                // downward. Drawn right to left, d.x is -1.5 and the sign turns, so the points
                // above are pressed.
                const float side = (d.x * (was.y - A.y) - d.y * (was.x - A.x)) / len;
                EXPECT_EQ(bool(moved[i]), c.flip ? side < 0 : side > 0) << c.what << " " << i;
                if (moved[i])
                {
                    EXPECT_NEAR((d.x * (now.y - A.y) - d.y * (now.x - A.x)) / len, 0, 1e-4f) << c.what;
                }
            }
            else if (c.shape == 1)
            {
                const bool inside = was.x > A.x && was.x < B.x && was.y > A.y && was.y < B.y;
                // Without flip the points outside move, with flip the points inside do, so moved
                // must equal (inside == flip).
                EXPECT_EQ(bool(moved[i]), inside == c.flip) << c.what << " " << i;
                if (moved[i])
                {
                    // Distance to the nearest of the four side lines. These lines run on past the
                    // corners, so the range check below is needed as well to show that the point
                    // is on the border itself.
                    const float gap = std::min(std::min(std::fabs(now.x - A.x), std::fabs(now.x - B.x)),
                                               std::min(std::fabs(now.y - A.y), std::fabs(now.y - B.y)));
                    EXPECT_LT(gap, 1e-4f) << c.what;
                    EXPECT_TRUE(now.x > A.x - 1e-4f && now.x < B.x + 1e-4f && now.y > A.y - 1e-4f &&
                                now.y < B.y + 1e-4f)
                        << c.what;
                }
            }
            else
            {
                const vec2 e = was - A;
                const float dist = std::sqrt(e.x * e.x + e.y * e.y);
                if (dist < 1e-4f)
                    continue;  // the centre itself has no direction to go
                EXPECT_EQ(bool(moved[i]), c.flip ? dist <= c.radius : dist > c.radius) << c.what << " " << i;
                if (moved[i])
                {
                    const vec2 f = now - A;
                    EXPECT_NEAR(std::sqrt(f.x * f.x + f.y * f.y), c.radius, 1e-4f) << c.what;
                }
            }
        }
        EXPECT_EQ(count, n) << c.what;
        // The offsets are kept in point order.
        ASSERT_EQ(s.clipOffsets.size(), size_t(n)) << c.what;
        // Strictly rising indices also rule out a point being recorded twice.
        for (size_t k = 1; k < s.clipOffsets.size(); ++k)
            EXPECT_LT(s.clipOffsets[k - 1].point, s.clipOffsets[k].point);
    }
}

TEST_F(Clip, CornersSidesBandMaskAndHidden)
{
    // A point outside both ranges of a box goes to its nearest corner.
    const vec2 a(0.4f, 0.4f), b(0.6f, 0.6f);
    ASSERT_GT(clip(1, a, b), 0);
    // Point 0 starts left of and below the box, so both coordinates clamp: x to 0.4 and y to 0.6,
    // the larger y being the lower side.
    const vec2 corner = pictureOf(view, mesh().positions[0]);
    EXPECT_NEAR(corner.x, 0.4f * kAspect, 1e-4f);
    EXPECT_NEAR(corner.y, 0.6f, 1e-4f) << "point 0 lies at the bottom left";

    // Band: only points within 0.05 heights of the segment, and at most 0.05
    // beyond its ends.
    SetUp();
    const vec2 l0(0.3f, 0.5f), l1(0.6f, 0.5f);
    ASSERT_GT(clip(0, l0, l1, 0, false, 0.05f), 0);
    const std::vector<uint8_t> moved = movedPoints();
    for (size_t i = 0; i < before.size(); ++i)
    {
        const vec2 p = pictureOf(view, before[i]);
        // In heights the segment runs from 0.45 to 0.9, so x may lie in 0.40 .. 0.95 and y in 0.5
        // .. 0.55. The ends are square, not round: a point 0.05 past an end and 0.05 below the
        // line still counts.
        const bool within = p.y > 0.5f && p.y - 0.5f <= 0.05f && p.x >= (0.3f * kAspect - 0.05f) &&
                            p.x <= (0.6f * kAspect + 0.05f);
        EXPECT_EQ(bool(moved[i]), within) << i;
    }

    // Mask: 0.5 moves half way; 0.999 stays and is not counted. Points only
    // hidden faces use stay.
    SetUp();
    Mesh& m = mesh();
    m.mask.assign(m.positions.size(), 0);
    m.mask[0] = 0.5f;
    m.mask[1] = 0.999f;
    // Faces run 40 to a row, so 39, 79 and so on are the last of each row.
    for (size_t f = 39; f < m.faces.size(); f += 40)
        m.groups[f] |= kHiddenBit;  // the right column
    int expected = 0;
    // Rows have 41 points, so i % 41 == 40 is the right edge, used by hidden faces alone. The
    // points one column in also belong to visible faces and still move. Point 1 drops out through
    // its mask.
    for (size_t i = 0; i < before.size(); ++i)
        expected += i != 1 && i % 41 != 40 && pictureOf(view, before[i]).y > 0.05f;
    EXPECT_EQ(clip(0, {0, 0.05f}, {1, 0.05f}), expected);
    EXPECT_EQ(mesh().positions[1], before[1]);
    EXPECT_EQ(mesh().positions[40], before[40]) << "the right column only hidden faces use";
    // Half the pull ends at the mean of the old height and the line: a point starting at 0.85
    // would land at 0.45.
    const vec2 p0 = pictureOf(view, mesh().positions[0]), b0 = pictureOf(view, before[0]);
    EXPECT_NEAR(p0.y, (b0.y + 0.05f) / 2, 1e-4f) << "half way";
    EXPECT_EQ(s.clipOffsets[0].point, 0);
    // The record holds the offset really applied, here the masked half, so that taking it off
    // restores the point.
    EXPECT_LT(length(mesh().positions[0] - before[0] - s.clipOffsets[0].offset), 1e-6f);
}

TEST_F(Clip, PolygroupStepAndItsUndo)
{
    const std::vector<int> groups = mesh().groups;
    const int n = clip(0, {0, 0.5f}, {1, 0.5f}, 0, false, 0, true);
    ASSERT_GT(n, 0);
    const std::vector<uint8_t> moved = movedPoints();
    const Mesh& m = mesh();
    for (size_t f = 0; f < m.faces.size(); ++f)
    {
        const Face& q = m.faces[f];
        // A face gets the new id 1 only when all four corners moved; one that straddles the line
        // keeps group 0. Reading q[3] relies on the grid being all quads.
        const bool all = moved[size_t(q[0])] && moved[size_t(q[1])] && moved[size_t(q[2])] && moved[size_t(q[3])];
        EXPECT_EQ(m.groups[f], all ? 1 : 0) << f;
    }
    // One undo has to bring back both the groups and the positions, as the clip and its polygroup
    // are a single step.
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(mesh().groups, groups);
    EXPECT_EQ(mesh().positions, before);
}

TEST_F(Clip, UnclipKeepsLaterSculptingAndHoldsToItsClip)
{
    const int n = clip(0, {0, 0.5f}, {1, 0.5f});
    ASSERT_GT(n, 0);
    // Copied before the unclip, which uses the record up.
    const std::vector<Scene::ClipOffset> record = s.clipOffsets;
    // Sculpt: move every point by a small step of its own.
    Mesh& m = mesh();
    std::vector<vec3> sculpted = m.positions;
    // Steps of 0 to 0.004, differing between neighbours, so an unclip that merely restored the old
    // positions would be caught.
    for (size_t i = 0; i < sculpted.size(); ++i)
        sculpted[i] += vec3(0, 0, 0.001f * float(i % 5));
    // The sculpt step is pushed before the positions change and must not drop the clip record.
    s.pushUndoAll("Sculpt");
    m.positions = sculpted;
    EXPECT_EQ(s.unclip(), n);
    EXPECT_EQ(s.undoStack.back()->label, "Unclip");
    // The same subtraction on the same floats as unclip does, which is why the comparison below
    // can be exact. Comparing with the unclipped positions plus the step could differ by rounding.
    for (const auto& e : record)
        sculpted[size_t(e.point)] -= e.offset;
    EXPECT_EQ(mesh().positions, sculpted) << "exactly the clip offsets come off";
    EXPECT_EQ(s.unclip(), 0) << "a second unclip has nothing to take back";

    struct Case
    {
        const char* what;
        void (*after)(Scene&);
    };
    // Each change makes the record stale, even where the point count or the positions still match:
    // after undo and redo the points are back in their clipped places, yet unclip must refuse.
    const std::vector<Case> cases = {
        {"the clip undone", [](Scene& sc) { sc.undo(); }},
        {"undone and redone", [](Scene& sc) { sc.undo(); sc.redo(); }},
        {"another subtool of the same point count in its place",
         [](Scene& sc) {
             // The copy goes in front and the original is erased, so the same slot holds equal
             // data in a different subtool object.
             auto copy = std::make_unique<SubTool>(*sc.tools[0]);
             sc.tools.insert(sc.tools.begin(), std::move(copy));
             sc.tools.erase(sc.tools.begin() + 1);
         }},
        {"the faces renumbered, same counts",
         [](Scene& sc) {
             Mesh& mm = sc.activeTool()->mesh();
             std::swap(mm.faces[0], mm.faces[1]);
         }},
        {"another level", [](Scene& sc) { sc.divide(true); }},
    };
    for (const Case& c : cases)
    {
        SetUp();
        ASSERT_GT(clip(0, {0, 0.5f}, {1, 0.5f}), 0) << c.what;
        c.after(s);
        const std::vector<vec3> now = mesh().positions;
        // Counted after the change, since undo and divide alter the stack themselves; only a step
        // added by the refused unclip would show.
        const size_t steps = s.undoStack.size();
        EXPECT_EQ(s.unclip(), 0) << c.what;
        EXPECT_EQ(mesh().positions, now) << c.what;
        EXPECT_EQ(s.undoStack.size(), steps) << c.what;
    }
}

TEST_F(Clip, RefusalsChangeNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        int shape;
        vec2 a, b;
        float radius, band, aspect;
    };
    const std::vector<Case> cases = {
        {"short line", 0, {0.5f, 0.5f}, {0.5f, 0.5f}, 0, 0, kAspect},
        {"flat box", 1, {0.2f, 0.5f}, {0.8f, 0.5f}, 0, 0, kAspect},
        {"no radius", 2, {0.5f, 0.5f}, {}, 0, 0, kAspect},
        {"NaN point", 0, {nan, 0.5f}, {1, 0.5f}, 0, 0, kAspect},
        {"NaN radius", 2, {0.5f, 0.5f}, {}, nan, 0, kAspect},
        {"NaN band", 0, {0, 0.5f}, {1, 0.5f}, 0, nan, kAspect},
        {"NaN aspect", 0, {0, 0.5f}, {1, 0.5f}, 0, 0, nan},
        {"unknown shape", 3, {0, 0.5f}, {1, 0.5f}, 0, 0, kAspect},
        {"nothing past the line", 0, {0, 0.999f}, {1, 0.999f}, 0, 0, kAspect},
    };
    // No SetUp between the cases: a refusal leaves the scene as it was, so a case that did change
    // something would also fail the ones after it.
    for (const Case& c : cases)
    {
        // Calls clipScreen directly because the clip helper fixes the aspect at kAspect, and one
        // case needs a NaN there.
        EXPECT_EQ(s.clipScreen(view, c.aspect, c.shape, c.a, c.b, c.radius, false, c.band, false), 0) << c.what;
        EXPECT_TRUE(s.undoStack.empty()) << c.what;
        EXPECT_EQ(mesh().positions, before) << c.what;
        EXPECT_TRUE(s.clipOffsets.empty()) << c.what;
    }
    // A new polygroup id past the 30-bit range refuses.
    mesh().groups.assign(mesh().faces.size(), kGroupMask);
    // The groups already hold the highest id, so one above it would not fit. The same line without
    // the polygroup flag does move points, so the refusal here comes from the id.
    EXPECT_EQ(clip(0, {0, 0.5f}, {1, 0.5f}, 0, false, 0, true), 0);
    EXPECT_TRUE(s.undoStack.empty());
}
