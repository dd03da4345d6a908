// The deformer table and its lookup, the geometric rows of Scene::deform on
// a small box, a grid and an octahedron, the frame every row runs in
// (refusals, the undo step, the masked hold, the last deformation) and the
// repeat on the other visible subtools.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "scene/deformers.h"
#include "scene/scene.h"
#include "tests/test_meshes.h"

namespace {

// The box from (0, 0, 0) to (4, 2, 2); point i has x = 4 (i & 1),
// y = 2 ((i >> 1) & 1), z = 2 ((i >> 2) & 1).
Mesh box()
{
    // The cube's corners are scaled in place by 4, 2 and 2. The mesh comes back as it stands after
    // that, and start() calls topologyChanged() before a scene takes it.
    Mesh m = testmesh::cube();
    for (vec3& p : m.positions)
        p = vec3(4 * p.x, 2 * p.y, 2 * p.z);
    return m;
}

// Puts m into s as the starting state of a test. The undo list is emptied last, so a test counts
// steps from 0 whatever reset() leaves there. The status text becomes a marker: finding "before"
// later shows that a call did not write to the status.
void start(Scene& s, Mesh m)
{
    m.topologyChanged();
    s.reset(std::move(m));
    s.undoStack.clear();
    s.status = "before";
}

// Builds a request from a row's name and its axis letters. Each letter sets the flag at its
// distance from 'x', so "xz" gives {1, 0, 1}; any letter but x, y and z would index outside the
// three flags. No letters leaves every flag at 0, and the row then picks its own axis or needs
// none. A name the lookup does not know gives kind -1.
DeformOp op(const char* name, float amount, const char* axes = "")
{
    DeformOp o;
    o.kind = deformKind(name);
    o.amount = amount;
    o.axes = {{0, 0, 0}};
    for (const char* c = axes; *c; ++c)
        o.axes[size_t(*c - 'x')] = 1;
    return o;
}

// Compares each coordinate on its own, not the distance. A NaN coordinate makes its comparison
// false, so a broken position counts as not near.
bool near3(vec3 a, vec3 b, float tol = 1e-4f)
{
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol;
}

void boundsOf(const Scene& s, vec3& lo, vec3& hi)
{
    s.activeTool()->mesh().bounds(lo, hi);
}

}  // namespace

// A row's index in the table is its kind, so the checks by index below also pin the order of the
// rows: moving one would change what a stored kind means.
TEST(DeformTable, RowsIdsAndRanges)
{
    const std::vector<DeformRow>& rows = deformList();
    ASSERT_EQ(rows.size(), 28u);
    std::set<std::string> ids;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const DeformRow& r = rows[i];
        // insert() reports false for an id already in the set, so a repeated id fails here and
        // names itself.
        EXPECT_TRUE(ids.insert(r.id).second) << r.id;
        EXPECT_LE(r.min, r.max) << r.id;
        EXPECT_EQ(std::string(r.id).find(' '), std::string::npos) << r.id;
        if (r.noSlider)
        {
            EXPECT_EQ(r.min, 0.0f) << r.id;
            EXPECT_EQ(r.max, 0.0f) << r.id;
        }
        EXPECT_NE(std::string(r.help), "") << r.id;
    }
    // The buttons, the ranges of their own and the ends of the table.
    EXPECT_TRUE(rows[0].noSlider && rows[6].noSlider && rows[7].noSlider);
    int buttons = 0;
    for (const DeformRow& r : rows)
        buttons += r.noSlider;
    // The three buttons at 0, 6 and 7 were checked above, so a total of 3 also proves that no
    // other row is one.
    EXPECT_EQ(buttons, 3);
    EXPECT_EQ(rows[1].min, 0.0f);
    EXPECT_EQ(rows[5].max, 100.0f);
    EXPECT_EQ(rows[9].min, -180.0f);
    EXPECT_EQ(rows[9].max, 180.0f);
    EXPECT_EQ(rows[10].min, -100.0f);
    EXPECT_STREQ(rows[0].label, "Unify");
    EXPECT_STREQ(rows[27].id, "perspective");
}

// Case, spaces and underscores do not count, while a hyphen does. The whole name has to match:
// "bendy" and "twist2" are not taken for the rows they begin with. A name with nothing left after
// dropping spaces and underscores gives -1, like the empty one.
TEST(DeformTable, KindByNameOrLabel)
{
    const struct
    {
        const char* name;
        int kind;
    } cases[] = {
        {"Polish By Features", 2}, {"POLISH BY FEATURES", 2}, {"polish by features", 2}, {"Polish_By_Features", 2},
        {"polishfeatures", 2},     {"Deform Noise", 21},      {"noise", 21},              {"Smooth", 22},
        {"Deform Smooth", 22},     {"Smart ReSym", 6},        {"smart_resym", 6},         {"ReSym", 7},
        {"unify", 0},              {"Perspective", 27},       {"polish-groups", -1},      {"", -1},
        {"  _ _", -1},             {"twist2", -1},            {"bendy", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(deformKind(c.name), c.kind) << '"' << c.name << '"';
}

// Either thread may be the first to ask for the list. Each writes its own slot and both are joined
// before the slots are read, so the test itself has no race. Equal addresses mean that both got
// the same table and not a copy each.
TEST(DeformTable, ListIsBuiltOnceForTwoThreads)
{
    const std::vector<DeformRow>* seen[2] = {nullptr, nullptr};
    std::thread a([&] { seen[0] = &deformList(); });
    std::thread b([&] { seen[1] = &deformList(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], &deformList());
    EXPECT_EQ(seen[0]->size(), 28u);
}

TEST(DeformTable, NoiseHashByHand)
{
    // q = i 0x9e3779b1 + a 40503; q ^= q >> 15; q *= 0x85ebca77; q ^= q >> 13
    // (32-bit); s = (q mod 65536) / 32767.5 - 1.
    EXPECT_EQ(deformNoise(0, 0), -1.0f);                   // q = 0
    // The low 16 bits, 0x128b, are 4747, so s is about -0.855. The expected values use the same
    // float division as the formula, which is why they can be compared exactly.
    EXPECT_EQ(deformNoise(0, 1), 4747 / 32767.5f - 1);     // q = 40503 -> 40502 -> ... 0xc6b2128b
    EXPECT_EQ(deformNoise(1, 0), 38946 / 32767.5f - 1);    // q = 0x9e3779b1 -> ... 0x5d13d822
    EXPECT_EQ(deformNoise(2, 2), 55283 / 32767.5f - 1);    // q = 0x3c6f3362 + 81006
    EXPECT_EQ(deformNoise(12345, 1), 261 / 32767.5f - 1);  // wraps past 2^32
    for (uint32_t i = 0; i < 1000; ++i)
        for (int a = 0; a < 3; ++a)
        {
            const float s = deformNoise(i, a);
            // Both ends can be reached: a remainder of 0 gives -1, and the largest, 65535, gives
            // 65535 / 32767.5 - 1 = 1.
            EXPECT_GE(s, -1.0f);
            EXPECT_LE(s, 1.0f);
        }
    // The axis is part of the hash, so one point gets a different push along each axis and does
    // not simply slide along the diagonal.
    EXPECT_NE(deformNoise(7, 0), deformNoise(7, 1));
}

namespace {

enum Shape
{
    kBox,
    kGrid,
    kOcta
};

// One request on one fresh shape. Only the position with index point is compared, so a row that
// treats its two ends differently has a case for each end.
struct GeoCase
{
    const char* what;
    Shape shape;
    DeformOp request;
    int point;
    vec3 expected;
};

Mesh shapeOf(Shape s)
{
    return s == kBox ? box() : s == kGrid ? testmesh::grid(4) : testmesh::octahedron();
}

}  // namespace

// One point of each row against its formula worked out by hand. Box: c =
// (2, 1, 1), h = (2, 1, 1), R = 2. Grid 4 x 4: c = (2, 2, 0), h = (2, 2, 0),
// R = 2. Octahedron: c = 0, R = 1.
TEST(Deform, GeometricRowsByHand)
{
    // The sine and cosine of 45 degrees. In the bend case point 1 lies at (2, -1) from the centre
    // in x and y; turned by pi / 4 it comes to (3 s2, s2), and adding the centre gives the
    // expected place.
    const float s2 = std::sqrt(0.5f);
    // In the formulas t is the amount over 100, and v and w are distances from c divided by h.
    // Gravity 100 along y, for example: point 5 is (4, 0, 2), or (2, -1, 1) from c, so v = w = 1
    // and it sags by 0.5 * 1 * 2 * (1 + 1) = 2, from y = 0 to -2. Spherize 100: point 1 is (2, -1,
    // -1) from c, of length sqrt(6); scaled to length R = 2 its x becomes 2 * 2 / sqrt(6) = 4 /
    // sqrt(6).
    const GeoCase cases[] = {
        {"unify moves the middle to the origin and the largest half extent to 1", kBox, op("unify", 100), 7,
         {1, 0.5f, 0.5f}},
        {"offset 50 along x moves by 2 (R = 2)", kBox, op("offset", 50, "x"), 1, {6, 0, 0}},
        {"size -100 along x flattens onto x = 2", kBox, op("size", -100, "x"), 1, {2, 0, 0}},
        {"size 100 along x doubles the length", kBox, op("size", 100, "x"), 1, {6, 0, 0}},
        {"size 100 along x, the other end", kBox, op("size", 100, "x"), 0, {-2, 0, 0}},
        {"size 50 without axes acts on y", kBox, op("size", 50), 2, {0, 2.5f, 0}},
        {"rotate 90 about z turns +x to +y", kOcta, op("rotate", 90, "z"), 0, {0, 1, 0}},
        {"rotate 90 without axes turns about y: +z to +x", kOcta, op("rotate", 90), 4, {1, 0, 0}},
        {"bend 50 about z: pi / 4 on the +x half", kBox, op("bend", 50, "z"), 1,
         {2 + 3 * s2, 1 + 2 * s2 - s2, 0}},
        {"smooth bend 100 about y: pi / 2 at v = 1", kBox, op("sbend", 100, "y"), 4, {3, 0, 3}},
        {"skew 50 along x pushes z by t R |v|", kBox, op("skew", 50, "x"), 2, {0, 2, 1}},
        {"skew 50 along x at v = -1", kBox, op("skew", 50, "x"), 0, {0, 0, 1}},
        {"smooth skew -50 along x pushes z by t R v v", kBox, op("sskew", -50, "x"), 2, {0, 2, -1}},
        {"twist 100 along x turns the far end by 180 degrees", kBox, op("twist", 100, "x"), 1, {4, 2, 2}},
        {"twist 100 along x turns the near end by -180 degrees", kBox, op("twist", 100, "x"), 6, {0, 0, 0}},
        {"taper 50 along x halves the far end", kBox, op("taper", 50, "x"), 1, {4, 0.5f, 0.5f}},
        {"taper 50 along x keeps the near end", kBox, op("taper", 50, "x"), 0, {0, 0, 0}},
        {"squeeze 50 along y widens the middle by 1.5", kGrid, op("squeeze", 50, "y"), 10, {-1, 2, 0}},
        {"perspective -100 along x: f = -0.2 held at 0.2, scaled by 5", kBox, op("perspective", -100, "x"), 1,
         {4, -4, -4}},
        {"perspective -100 along x: the near end stays", kBox, op("perspective", -100, "x"), 0, {0, 0, 0}},
        {"gravity 100 along y sags the corner by 0.5 t R (v v + w w)", kBox, op("gravity", 100, "y"), 5, {4, -2, 2}},
        {"flatten 0 changes nothing", kBox, op("flatten", 0, "y"), 2, {0, 2, 0}},
        {"flatten 100 cuts the upper half onto the middle", kBox, op("flatten", 100, "y"), 2, {0, 1, 0}},
        {"flatten 100 leaves the lower half", kBox, op("flatten", 100, "y"), 0, {0, 0, 0}},
        {"flatten -100 lifts the lower half onto the middle", kBox, op("flatten", -100, "y"), 0, {0, 1, 0}},
        {"radial flatten 50 round y pulls onto radius 1", kBox, op("rflatten", 50, "y"), 0,
         {2 - 2 / std::sqrt(5.0f), 0, 1 - 1 / std::sqrt(5.0f)}},
        {"radial flatten -100 round y: radius 2, a point outside stays", kBox, op("rflatten", -100, "y"), 0, {0, 0, 0}},
        {"noise 100 along x moves by 0.1 t R s", kBox, op("noise", 100, "x"), 3,
         {4 + 0.2f * deformNoise(3, 0), 2, 0}},
        {"spherize 100 on every axis puts the corner on the ball of radius R", kBox, op("spherize", 100, "xyz"), 1,
         {2 + 4 / std::sqrt(6.0f), 1 - 2 / std::sqrt(6.0f), 1 - 2 / std::sqrt(6.0f)}},
        {"spherical flatten 50 cuts to the ball of radius 1", kBox, op("sflatten", 50), 1,
         {2 + 2 / std::sqrt(6.0f), 1 - 1 / std::sqrt(6.0f), 1 - 1 / std::sqrt(6.0f)}},
        {"spherical flatten with x and y set acts once", kBox, op("sflatten", 50, "xy"), 1,
         {2 + 2 / std::sqrt(6.0f), 1 - 1 / std::sqrt(6.0f), 1 - 1 / std::sqrt(6.0f)}},
        {"inflate 100 moves along the normal by 0.2 t R", kOcta, op("inflate", 100), 0, {1.2f, 0, 0}},
        {"inflate with x and y set acts once", kOcta, op("inflate", 100, "xy"), 0, {1.2f, 0, 0}},
        {"balloon 100 moves outward by 0.2 t R", kOcta, op("balloon", 100, "xyz"), 2, {0, 1.2f, 0}},
        {"balloon -50 draws in", kOcta, op("balloon", -50), 4, {0, 0, 0.9f}},
    };
    for (const GeoCase& c : cases)
    {
        Scene s;
        start(s, shapeOf(c.shape));
        // Checked before the call because the kind indexes the table further down; it also tells a
        // misspelt row name from a refused request.
        ASSERT_GE(c.request.kind, 0) << c.what;
        EXPECT_TRUE(s.deform(c.request, false)) << c.what;
        const vec3 got = s.activeTool()->mesh().positions[size_t(c.point)];
        EXPECT_TRUE(near3(got, c.expected)) << c.what << ": (" << got.x << ", " << got.y << ", " << got.z << ")";
        // An ASSERT, since back() on the next line needs a step to be there.
        ASSERT_EQ(s.undoStack.size(), 1u) << c.what;
        EXPECT_EQ(s.undoStack.back()->label, deformList()[size_t(c.request.kind)].label) << c.what;
        EXPECT_EQ(s.lastDeform.kind, c.request.kind) << c.what;
        // Still the marker set by start(): a row that succeeds leaves the status text alone.
        EXPECT_EQ(s.status, "before") << c.what;
    }
}

TEST(Deform, UnifyAndOffsetMoveTheWholeBox)
{
    Scene s;
    start(s, box());
    // Amount 0 here gives the same result as 100 in the table above, as this row has no slider.
    // The half extents (2, 1, 1) over R = 2 give the ends at 1, 0.5 and 0.5.
    ASSERT_TRUE(s.deform(op("unify", 0), false));
    vec3 lo, hi;
    boundsOf(s, lo, hi);
    EXPECT_TRUE(near3(lo, vec3(-1, -0.5f, -0.5f), 1e-6f));
    EXPECT_TRUE(near3(hi, vec3(1, 0.5f, 0.5f), 1e-6f));
    // Undo gives the box back; Offset 50 along x moves every point by 2.
    ASSERT_TRUE(s.undo());
    ASSERT_TRUE(s.deform(op("offset", 50, "x"), false));
    boundsOf(s, lo, hi);
    EXPECT_TRUE(near3(lo, vec3(2, 0, 0), 1e-6f));
    EXPECT_TRUE(near3(hi, vec3(6, 2, 2), 1e-6f));
    EXPECT_TRUE(s.activeTool()->pointsMoved);
}

TEST(Deform, PivotIsTheCentreButNotTheSize)
{
    Scene s;
    start(s, box());
    s.pivotSet = 1;
    s.pivot = vec3(10, 0, 0);
    // Unify places the pivot at the origin, R still 2 from the bounds.
    ASSERT_TRUE(s.deform(op("unify", 0), false));
    // Point 1 at x = 4 is -6 from the pivot, and -6 / 2 = -3. Had R been measured from the pivot,
    // the divisor would be larger.
    EXPECT_TRUE(near3(s.activeTool()->mesh().positions[1], vec3(-3, 0, 0)));
    ASSERT_TRUE(s.undo());
    // Size 100 along x doubles the distances from the pivot.
    ASSERT_TRUE(s.deform(op("size", 100, "x"), false));
    // 10 + (4 - 10) * 2 = -2, and for point 0 below 10 + (0 - 10) * 2 = -10.
    EXPECT_TRUE(near3(s.activeTool()->mesh().positions[1], vec3(-2, 0, 0)));
    EXPECT_TRUE(near3(s.activeTool()->mesh().positions[0], vec3(-10, 0, 0)));
}

// Runs every row at both ends of its amount on shapes whose extent is 0 along some or all axes. A
// row that divided by such an extent without a guard would leave infinities or NaN in the
// positions.
TEST(Deform, FlatAndSinglePointExtentsStayFinite)
{
    // The grid has no extent along z; the other mesh is one place.
    Mesh point;
    for (int i = 0; i < 3; ++i)
        point.addVertex({1, 2, 3});
    // A triangle, with -1 for the missing fourth corner. Its three corners share one place, so it
    // has no area and gives no direction for a normal.
    point.addFace(0, 1, 2, -1, 0);
    for (const Mesh& shape : {testmesh::grid(3), point})
        for (size_t k = 0; k < deformList().size(); ++k)
        {
            // A new scene for each row keeps one row's result out of the next. The -100 call below
            // does run on what the +100 call left.
            Scene s;
            start(s, shape);
            DeformOp o = op(deformList()[k].id, 100, "xyz");
            ASSERT_TRUE(s.deform(o, false)) << deformList()[k].id;
            for (const vec3& p : s.activeTool()->mesh().positions)
                ASSERT_TRUE(isFinite(p)) << deformList()[k].id;
            o.amount = -100;
            ASSERT_TRUE(s.deform(o, false)) << deformList()[k].id;
            for (const vec3& p : s.activeTool()->mesh().positions)
                ASSERT_TRUE(isFinite(p)) << deformList()[k].id;
        }
    // A flat extent never moves points along it by a place there.
    Scene s;
    start(s, testmesh::grid(3));
    ASSERT_TRUE(s.deform(op("twist", 100, "z"), false));
    // Twist turns by the place along its axis, and on a flat extent that place counts as the
    // middle, where the angle is 0. The comparison is exact.
    EXPECT_EQ(s.activeTool()->mesh().positions, testmesh::grid(3).positions);
}

TEST(Deform, RefusalsChangeNothingAndKeepTheLastDeformation)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Scene s;
    start(s, box());
    // One accepted deformation first, so that there is a remembered request and an undo step which
    // the refused calls could wrongly replace or add to.
    ASSERT_TRUE(s.deform(op("twist", 40, "x"), false));
    const DeformOp last = s.lastDeform;
    const std::vector<vec3> before = s.activeTool()->mesh().positions;
    const size_t steps = s.undoStack.size();

    DeformOp offTable = op("twist", 10);
    offTable.kind = -1;
    DeformOp pastEnd = op("twist", 10);
    // The table's size is the first index past its last row.
    pastEnd.kind = int(deformList().size());
    const DeformOp refused[] = {offTable, pastEnd, op("offset", nan, "x"), op("offset", inf, "x"),
                                op("rotate", -inf)};
    for (const DeformOp& r : refused)
    {
        EXPECT_FALSE(s.deform(r, true));
        // An accepted request would also return 0 here, as the scene has no other subtool, but it
        // would be remembered. The check of lastDeform at the end is what tells the two apart.
        EXPECT_EQ(s.deformOthers(r, true), 0);
    }
    EXPECT_EQ(s.activeTool()->mesh().positions, before);
    EXPECT_EQ(s.undoStack.size(), steps);

    // From here the request is a good one and the scene is at fault: first the level has no
    // points, then the active index names no subtool. The positions had to be compared before the
    // level is emptied.
    s.activeTool()->levels[0] = Mesh();
    EXPECT_FALSE(s.deform(op("size", 50), false));
    s.active = 7;
    EXPECT_FALSE(s.deform(op("size", 50), false));
    EXPECT_EQ(s.undoStack.size(), steps);
    EXPECT_EQ(s.lastDeform.kind, last.kind);
    EXPECT_EQ(s.lastDeform.amount, last.amount);
    EXPECT_EQ(s.status, "before");
}

// An amount of 0 is a valid request, not a refusal: it returns true, adds its undo step and is
// remembered whole, axes and keepForm included.
TEST(Deform, AmountZeroStillRecordsAndRemembers)
{
    Scene s;
    start(s, box());
    DeformOp o = op("size", 0, "xz");
    o.keepForm = 0;
    EXPECT_TRUE(s.deform(o, true));
    EXPECT_EQ(s.activeTool()->mesh().positions, box().positions);
    EXPECT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.lastDeform.kind, o.kind);
    EXPECT_EQ(s.lastDeform.axes, o.axes);
    EXPECT_EQ(s.lastDeform.keepForm, 0);
}

TEST(Deform, MaskedPointsAreHeldByTheirMask)
{
    Scene s;
    start(s, box());
    Mesh& m = s.activeTool()->mesh();
    m.mask[1] = 1;
    m.mask[3] = 0.25f;
    // Without the limit at 1 the share moved would be 1 - 3 = -2, and the point would go 4 back to
    // x = 0.
    m.mask[5] = 3;  // above 1 holds fully
    ASSERT_TRUE(s.deform(op("offset", 50, "x"), true));
    const std::vector<vec3>& p = s.activeTool()->mesh().positions;
    EXPECT_EQ(p[1], vec3(4, 0, 0));
    EXPECT_EQ(p[5], vec3(4, 0, 2));
    // A mask of 0.25 lets three quarters of the move of 2 through: x = 4 + 1.5 = 5.5.
    EXPECT_TRUE(near3(p[3], vec3(4 + 2 * 0.75f, 2, 0), 1e-6f));
    EXPECT_EQ(p[0], vec3(2, 0, 0));
    // Without the hold the mask is not looked at.
    ASSERT_TRUE(s.undo());
    ASSERT_TRUE(s.deform(op("offset", 50, "x"), false));
    // Point 1 still has its mask of 1, yet it makes the full move from 4 to 6.
    EXPECT_EQ(s.activeTool()->mesh().positions[1], vec3(6, 0, 0));
}

TEST(Deform, UndoStepHoldsTheWholeLevel)
{
    Scene s;
    start(s, box());
    ASSERT_TRUE(s.deform(op("twist", 70, "x"), false));
    ASSERT_TRUE(s.deform(op("bend", -30, "z"), false));
    ASSERT_TRUE(s.undo());
    ASSERT_TRUE(s.undo());
    // Exact equality: the steps bring back stored positions. Running the rows backwards would
    // leave rounding errors.
    EXPECT_EQ(s.activeTool()->mesh().positions, box().positions);
    // The last undo took back the first row, so the status names Twist and not Bend.
    EXPECT_EQ(s.status, "Undo: Twist");
    ASSERT_TRUE(s.redo());
    EXPECT_NE(s.activeTool()->mesh().positions, box().positions);
}

TEST(Deform, OthersSkipTheActiveAndHiddenSubtools)
{
    Scene s;
    start(s, box());
    s.add(box());
    s.add(box());
    s.add(box());
    // Subtools 0 and 2 show, 3 is hidden, 1 is active.
    s.tools[3]->visible = false;
    // Set after the adds, so it does not matter which subtool they leave active. Clearing the undo
    // list here likewise drops any steps they made.
    s.active = 1;
    s.undoStack.clear();
    const DeformOp o = op("offset", 50, "x");
    EXPECT_EQ(s.deformOthers(o, false), 2);
    EXPECT_EQ(s.active, 1);
    EXPECT_EQ(s.tools[0]->mesh().positions[0], vec3(2, 0, 0));
    EXPECT_EQ(s.tools[2]->mesh().positions[0], vec3(2, 0, 0));
    EXPECT_EQ(s.tools[1]->mesh().positions, box().positions);
    EXPECT_EQ(s.tools[3]->mesh().positions, box().positions);
    // One step for each subtool changed, in subtool order, each naming its own subtool. Undoing
    // the whole call therefore takes as many undos as the count it returned.
    ASSERT_EQ(s.undoStack.size(), 2u);
    EXPECT_EQ(s.undoStack[0]->tool, 0);
    EXPECT_EQ(s.undoStack[1]->tool, 2);
    EXPECT_EQ(s.undoStack[1]->label, "Offset");
    EXPECT_EQ(s.lastDeform.kind, o.kind);

    // With no other visible subtool: 0, and the request is still remembered.
    s.tools[0]->visible = false;
    s.tools[2]->visible = false;
    const DeformOp twist = op("twist", 20, "y");
    // Here 0 means that there was nothing to change. A refused request returns 0 as well, but
    // leaves lastDeform as it was.
    EXPECT_EQ(s.deformOthers(twist, false), 0);
    EXPECT_EQ(s.lastDeform.kind, twist.kind);
    EXPECT_EQ(s.undoStack.size(), 2u);
    EXPECT_EQ(s.active, 1);
}
