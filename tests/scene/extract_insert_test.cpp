// The extract preview and its acceptance, and shapes inserted by name.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/prim.h"
#include "ops/ops.h"
#include "scene/scene.h"
#include "tests/test_meshes.h"

namespace {

// A flat 6 x 6 grid whose middle 3 x 3 polygons are masked: their shell has
// 9 polygons on each side and 12 along the rim.
Mesh maskedGrid()
{
    Mesh m = testmesh::grid(6);
    // Has to run before the loop, which writes the mask by point index and so needs one entry per
    // point.
    m.ensureAttributes();
    for (size_t v = 0; v < m.positions.size(); ++v)
    {
        const vec3 p = m.positions[v];
        // Both bounds are inclusive: coordinates 1, 2, 3 and 4 give 4 x 4 = 16 masked points,
        // which enclose the 3 x 3 polygons.
        m.mask[v] = p.x >= 1 && p.x <= 4 && p.y >= 1 && p.y <= 4 ? 1.0f : 0.0f;
    }
    m.topologyChanged();
    return m;
}

// 9 front + 9 back + 12 rim polygons = 30, valid as long as no corner quad is split.
constexpr int kPiece = 30;

// Goes straight into the tools list, so no undo step is recorded and the active index stays put.
// The returned reference survives later growth of the list because the list holds pointers.
SubTool& addTool(Scene& s, Mesh m, const std::string& name)
{
    auto t = std::make_unique<SubTool>();
    t->name = name;
    t->setMesh(std::move(m));
    s.tools.push_back(std::move(t));
    return *s.tools.back();
}

// Body (masked) and Other (masked too), Body active, nothing recorded.
void bodyAndOther(Scene& s)
{
    s.reset(maskedGrid());
    s.tools[0]->name = "Body";
    addTool(s, maskedGrid(), "Other");
    s.modified = 0;
}

std::vector<std::string> names(const Scene& s)
{
    std::vector<std::string> out;
    for (const auto& t : s.tools)
        out.push_back(t->name);
    return out;
}

// The plain extraction: thickness 0.1 and smoothing 0.1. The three flags turned off are, in order,
// two-sided, corner triangles and rim group.
int extract(Scene& s)
{
    return s.extractPreview(0.1f, 0.1f, false, false, false);
}

}  // namespace

TEST(ExtractPreview, AgainReplacesThePreviewBelowTheActiveSubtool)
{
    Scene s;
    bodyAndOther(s);
    EXPECT_EQ(extract(s), kPiece);
    using V = std::vector<std::string>;
    EXPECT_EQ(names(s), (V{"Body", "Extract preview", "Other"}));
    EXPECT_EQ(s.active, 0);
    EXPECT_EQ(s.extractPreviewIndex, 1);
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack[0]->label, "Append");

    EXPECT_EQ(s.extractPreview(0.2f, 0, false, false, false), kPiece);
    EXPECT_EQ(names(s), (V{"Body", "Extract preview", "Other"}));
    EXPECT_EQ(s.active, 0);
    // Replacing a preview costs two steps, one that removes the old and one that appends the new,
    // so 1 + 2 = 3.
    ASSERT_EQ(s.undoStack.size(), 3u);
    EXPECT_EQ(s.undoStack[1]->label, "Extract");
    EXPECT_EQ(s.undoStack[2]->label, "Append");

    // Nothing masked: no change, the preview stays.
    std::fill(s.tools[0]->mesh().mask.begin(), s.tools[0]->mesh().mask.end(), 0.0f);
    EXPECT_EQ(extract(s), 0);
    EXPECT_EQ(names(s), (V{"Body", "Extract preview", "Other"}));
    EXPECT_EQ(s.undoStack.size(), 3u);

    // The first undo takes the new preview away, the second brings the old.
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(names(s), (V{"Body", "Other"}));
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(names(s), (V{"Body", "Extract preview", "Other"}));
    EXPECT_EQ(s.active, 0);
}

TEST(ExtractPreview, AnOlderPreviewAboveTheActiveSubtoolLowersItsIndex)
{
    Scene s;
    bodyAndOther(s);
    ASSERT_EQ(extract(s), kPiece);  // Body, preview, Other
    s.active = 2;
    ASSERT_EQ(extract(s), kPiece);
    EXPECT_EQ(names(s), (std::vector<std::string>{"Body", "Other", "Extract preview"}));
    // Dropping the old preview at index 1 moves Other from 2 to 1, and the active index has to
    // follow it. The new preview then lands just below, at 2.
    EXPECT_EQ(s.active, 1);
    EXPECT_EQ(s.extractPreviewIndex, 2);
}

TEST(ExtractPreview, FromTheOlderPreviewItselfTheNewOneTakesItsPlace)
{
    // The preview stands before Body at 0 and after it at 1, so both directions of the index shift
    // are covered.
    for (int at : {0, 1})
    {
        Scene s;
        s.reset(maskedGrid());
        s.tools[0]->name = "Body";
        auto preview = std::make_unique<SubTool>();
        preview->name = "Extract preview";
        preview->setMesh(maskedGrid());
        s.tools.insert(s.tools.begin() + at, std::move(preview));
        s.active = at;
        // The scene knows its preview by this index as well as by name, so a preview planted by
        // hand needs both.
        s.extractPreviewIndex = at;

        ASSERT_EQ(extract(s), kPiece) << at;
        ASSERT_EQ(s.tools.size(), 2u) << at;
        EXPECT_EQ(s.active, at);
        EXPECT_EQ(s.extractPreviewIndex, at);
        EXPECT_EQ(s.tools[size_t(at)]->name, "Extract preview");
        EXPECT_EQ(s.tools[size_t(1 - at)]->name, "Body");
        EXPECT_EQ(int(s.tools[size_t(at)]->mesh().faces.size()), kPiece) << at;
        // Kept while in hand, it takes no name from itself.
        EXPECT_TRUE(s.extractAccept());
        EXPECT_EQ(s.tools[size_t(at)]->name, "Mesh extract");
    }
}

TEST(ExtractPreview, AcceptKeepsThePreviewUnderTheActiveSubtoolsName)
{
    Scene s;
    bodyAndOther(s);
    EXPECT_FALSE(s.extractAccept());
    ASSERT_EQ(extract(s), kPiece);
    // Extraction may have counted as a change already; clearing the counter lets the check below
    // see acceptance alone.
    s.modified = 0;
    const size_t steps = s.undoStack.size();
    EXPECT_TRUE(s.extractAccept());
    EXPECT_EQ(s.tools[1]->name, "Body extract");
    EXPECT_EQ(s.extractPreviewIndex, -1);
    EXPECT_EQ(s.modified, 1);
    // Accepting renames the piece and marks the scene modified but records no step, so undo does
    // not bring the preview name back.
    EXPECT_EQ(s.undoStack.size(), steps);
    EXPECT_FALSE(s.extractAccept());
    // A kept piece is not replaced by the next extraction.
    ASSERT_EQ(extract(s), kPiece);
    EXPECT_EQ(names(s), (std::vector<std::string>{"Body", "Extract preview", "Body extract", "Other"}));

    // A renamed preview no longer counts.
    s.tools[1]->name = "Strap";
    EXPECT_FALSE(s.extractAccept());
    ASSERT_EQ(extract(s), kPiece);
    // Body, Strap, Body extract and Other all stay, and the new preview makes five.
    EXPECT_EQ(s.tools.size(), 5u);
}

TEST(ExtractPreview, TwoSidedShellIsTwiceAsThickAndShiftedBack)
{
    Scene s;
    bodyAndOther(s);
    // A negative smoothing amount means no pass, so the points stay exactly at z = 0.2 and -0.2, a
    // shell 0.4 thick in all.
    ASSERT_EQ(s.extractPreview(0.2f, -1, true, false, false), kPiece);
    const Mesh& piece = s.tools[1]->mesh();
    int top = 0, bottom = 0;
    for (const vec3& p : piece.positions)
    {
        if (std::fabs(p.z - 0.2f) < 1e-5f)
            ++top;
        else if (std::fabs(p.z + 0.2f) < 1e-5f)
            ++bottom;
        else
            ADD_FAILURE() << p.z;
    }
    EXPECT_EQ(top, 16);
    EXPECT_EQ(bottom, 16);
}

// On a curved surface: each outer point and its twin lie 2 x thickness apart
// along the source point's normal, centred on the source point, and exactly
// the walls take the rim word.
TEST(ExtractPreview, TwoSidedOnACurvedCapIsCentredOnTheSurface)
{
    Mesh ball = prim::sphere(1, 8);
    for (size_t v = 0; v < ball.positions.size(); ++v)
        ball.mask[v] = ball.positions[v].z > 0.3f ? 1.0f : 0.0f;
    Scene s;
    s.reset(ball);
    const Mesh& src = s.tools[0]->mesh();
    int taken = 0;
    for (size_t f = 0; f < src.faces.size(); ++f)
    {
        bool all = true;
        // A polygon is taken only if every one of its corners is masked to at least 0.5; the
        // corner count keeps the loop off the unused fourth index of triangles.
        for (int k = 0; k < Mesh::cornerCount(src.faces[f]); ++k)
            all = all && src.mask[size_t(src.faces[f][size_t(k)])] >= 0.5f;
        taken += all;
    }
    ASSERT_GT(taken, 8);
    const int faces = s.extractPreview(0.05f, -1, true, false, true);
    // Front and back copies alone make 2 x taken polygons, so anything above that is wall.
    ASSERT_GT(faces, 2 * taken);
    const Mesh& piece = s.tools[1]->mesh();
    // The outer points fill the first half of the array and their twins follow in the same order,
    // so point k pairs with point n + k.
    const size_t n = piece.positions.size() / 2;
    for (size_t k = 0; k < n; ++k)
    {
        const vec3 out = piece.positions[k], in = piece.positions[n + k];
        EXPECT_NEAR(length(out - in), 0.1f, 1e-5f) << k;
        const vec3 mid = (out + in) * 0.5f;
        bool onSource = false;
        for (const vec3& p : src.positions)
            onSource = onSource || length(p - mid) < 1e-5f;
        EXPECT_TRUE(onSource) << k;
        // The sphere is centred on the origin, so the midpoint doubles as an outward direction and
        // a positive product shows that the first half is the outer side.
        EXPECT_GT(dot(out - in, mid), 0.0f) << k;
    }
    // This relies on face order: front and back polygons come first with group 0, then the walls
    // with group 2.
    for (size_t f = 0; f < piece.faces.size(); ++f)
        EXPECT_EQ(piece.groups[f], f < size_t(2 * taken) ? 0 : 2) << f;
}

TEST(ExtractPreview, SmoothingPassesFollowTheAmount)
{
    Scene plain;
    bodyAndOther(plain);
    ASSERT_EQ(plain.extractPreview(0.3f, -1, false, false, false), kPiece);
    const Mesh raw = plain.tools[1]->mesh();
    // Passes are ten times the amount, rounded and held to 0 to 10: 0.04 gives 0.4 and so none,
    // 0.05 gives 0.5 and so one, and 4 stops at 10.
    const std::pair<float, int> cases[] = {{-1, 0}, {0.04f, 0}, {0.05f, 1}, {0.5f, 5}, {1, 10}, {4, 10}};
    for (const auto& c : cases)
    {
        Scene s;
        bodyAndOther(s);
        ASSERT_EQ(s.extractPreview(0.3f, c.first, false, false, false), kPiece) << c.first;
        Mesh expected = raw;
        if (c.second > 0)
            ops::relax(expected, c.second, 0.5f, false);
        // Compared without tolerance, so extraction has to smooth exactly as relax does at
        // strength 0.5 on the unsmoothed shell.
        EXPECT_EQ(s.tools[1]->mesh().positions, expected.positions) << c.first;
    }
}

TEST(ExtractPreview, RimGroupAndCornerTriangles)
{
    struct Case
    {
        // Corner splitting takes effect only together with the rim group. Then the 4 + 4 corner
        // quads become 16 triangles, and 30 + 8 = 38 polygons remain.
        bool corners, rim;
        int faces, triangles, rimFaces;
    };
    // The 3 x 3 front and back each have four corner quads with three
    // corners on the rim.
    const Case cases[] = {
        {false, false, kPiece, 0, 0},
        {true, false, kPiece, 0, 0},
        {false, true, kPiece, 0, 12},
        {true, true, kPiece + 8, 16, 12},
    };
    for (const Case& c : cases)
    {
        Scene s;
        bodyAndOther(s);
        ASSERT_EQ(s.extractPreview(0.2f, 0, false, c.corners, c.rim), c.faces) << c.corners << c.rim;
        const Mesh& piece = s.tools[1]->mesh();
        int triangles = 0, rim = 0;
        for (size_t f = 0; f < piece.faces.size(); ++f)
        {
            const Face& q = piece.faces[f];
            // The source grid is flat, so front and back normals point along z while wall normals
            // lie across it, with z near 0.
            const bool wall = std::fabs(piece.faceNormal(int(f)).z) < 0.5f;
            EXPECT_EQ(piece.groups[f], wall && c.rim ? 2 : 0) << f;
            rim += piece.groups[f] == 2;
            // A negative fourth index marks a triangle; quads need no further check.
            if (q[3] >= 0)
                continue;
            // Split along the first corner's diagonal: (a, b, c), (a, c, d).
            if (triangles % 2 == 0)
            {
                // Both halves of a split quad sit next to each other, so an even count means the
                // first of a pair, and the next face must exist before it is read.
                ASSERT_LT(f + 1, piece.faces.size());
                const Face& next = piece.faces[f + 1];
                EXPECT_EQ(next[0], q[0]);
                EXPECT_EQ(next[1], q[2]);
                EXPECT_EQ(next[3], -1);
            }
            ++triangles;
        }
        EXPECT_EQ(triangles, c.triangles) << c.corners << c.rim;
        EXPECT_EQ(rim, c.rimFaces) << c.corners << c.rim;
        EXPECT_EQ(piece.groups.size(), piece.faces.size());
        EXPECT_TRUE(piece.hasBVH());
    }
}

TEST(InsertPrim, NamesPlacesAndBallFigures)
{
    struct Case
    {
        const char* name;
        bool insert;
        int result;  // the new subtool's place from 1
        const char* added;
    };
    // Body, Other, Third with Body in hand.
    const Case cases[] = {
        {"cube", false, 4, "Cube"},
        {"Sphere", true, 2, "Sphere"},
        {"to rus", true, 2, "Torus"},
        {"teapot", true, 0, nullptr},
        {"", false, 0, nullptr},
        {"Morv Sphere", true, 2, "MorvSpheres"},
        {"MORV_sphere", false, 2, "MorvSpheres"},
        {"morvfigure", true, 2, "MorvSpheres"},
    };
    // With Body active, inserting gives place 2 and appending gives place 4, but the MorvSpheres
    // names land at 2 either way. Case, spaces and underscores in a name make no difference.
    for (const Case& c : cases)
    {
        Scene s;
        bodyAndOther(s);
        addTool(s, maskedGrid(), "Third");
        s.status = "Ready";
        EXPECT_EQ(s.insertPrim(c.name, c.insert), c.result) << c.name;
        // A null name marks a shape that is not known: the call returns 0 and has to leave tools,
        // selection, undo stack and status untouched.
        if (!c.added)
        {
            EXPECT_EQ(s.tools.size(), 3u) << c.name;
            EXPECT_EQ(s.active, 0) << c.name;
            EXPECT_TRUE(s.undoStack.empty()) << c.name;
            EXPECT_EQ(s.status, "Ready") << c.name;
            continue;
        }
        ASSERT_EQ(s.tools.size(), 4u) << c.name;
        EXPECT_EQ(s.active, c.result - 1) << c.name;
        EXPECT_EQ(s.tools[size_t(s.active)]->name, c.added) << c.name;
        ASSERT_EQ(s.undoStack.size(), 1u) << c.name;
        EXPECT_EQ(s.undoStack[0]->label, "Append") << c.name;
        EXPECT_EQ(s.status, "Ready") << c.name;
        const MorvSub& f = s.tools[size_t(s.active)]->ballFigure;
        const bool figure = std::string(c.added) == "MorvSpheres";
        EXPECT_EQ(f.isFigure, figure) << c.name;
        // The fifth character tells the figure names apart: 'f' in "morvfigure" expects 21 balls,
        // while the space or underscore in the sphere spellings expects one.
        if (figure) { EXPECT_EQ(f.balls.size(), c.name[4] == 'f' ? 21u : 1u) << c.name; }
    }
}
