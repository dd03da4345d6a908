// Showing and hiding faces of the active level, the face-word undo step and
// Delete Hidden.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include <omp.h>

#include "core/prim.h"
#include "core/screen_view.h"
#include "scene/scene.h"
#include "scene/visibility.h"
#include "tests/test_meshes.h"

namespace {

// 4 x 4 quads over (0..4, 0..4, 0) (face f in column f % 4, row f / 4) and
// one separate quad (face 16) at x 10..11.
struct VisScene : ::testing::Test
{
    Scene s;
    void SetUp() override
    {
        Mesh m = testmesh::grid(4);
        const int a = m.addVertex(vec3(10, 0, 0));
        m.addVertex(vec3(11, 0, 0));
        m.addVertex(vec3(11, 1, 0));
        m.addVertex(vec3(10, 1, 0));
        m.addFace(a, a + 1, a + 2, a + 3, 0);
        m.topologyChanged();
        s.reset(std::move(m));
    }
    Mesh& mesh() { return s.activeTool()->mesh(); }
    std::vector<int>& words() { return mesh().groups; }
    void hide(std::initializer_list<int> faces)
    {
        for (int f : faces)
            words()[size_t(f)] |= kHiddenBit;
    }
    std::vector<int> hiddenFaces()
    {
        std::vector<int> h;
        for (size_t f = 0; f < words().size(); ++f)
            if (words()[f] & kHiddenBit)
                h.push_back(int(f));
        return h;
    }
    static ScreenView frontView()
    {
        Camera c;
        c.target = {2, 2, 0};
        c.distance = 10;
        return screenView(c, 1);
    }
    // Picture outline around world x in [x0, x1] and y in [y0, y1] at z = 0.
    static std::vector<vec2> around(float x0, float y0, float x1, float y1)
    {
        const ScreenView v = frontView();
        std::vector<vec2> out;
        for (vec3 p : {vec3(x0, y0, 0), vec3(x1, y0, 0), vec3(x1, y1, 0), vec3(x0, y1, 0)})
        {
            vec2 q;
            toPicture(v, p, q.x, q.y);
            out.push_back(q);
        }
        return out;
    }
};

TEST_F(VisScene, EditsAndTheirRefusals)
{
    // Nothing hidden: Show All, Invert, Grow Visible refuse without a step.
    EXPECT_EQ(s.showAll(), 0);
    EXPECT_EQ(s.invertVisible(), 0);
    EXPECT_EQ(s.visGrow(false), 0);
    EXPECT_EQ(s.showUnmasked(), 0);
    EXPECT_TRUE(s.undoStack.empty());

    hide({0, 5});
    EXPECT_EQ(s.invertVisible(), 17);
    EXPECT_EQ(hiddenFaces().size(), 15u);
    EXPECT_EQ(s.showAll(), 15);
    EXPECT_TRUE(hiddenFaces().empty());
    EXPECT_EQ(s.undoStack.size(), 2u);
    EXPECT_EQ(s.undoStack.back()->label, "Show All");
    EXPECT_TRUE(s.undoStack.back()->isFaces);
}

TEST_F(VisScene, HideMaskedAndUnmasked)
{
    std::vector<float>& mask = mesh().mask;
    // Everything masked: hiding it all is refused.
    std::fill(mask.begin(), mask.end(), 1.0f);
    EXPECT_EQ(s.hideMasked(true), 0);
    // Column x = 0 (points 0, 5, 10, ...) at 0.5 exactly: faces of column 0
    // are not masked, and count as unmasked.
    for (int y = 0; y <= 4; ++y)
        mask[size_t(y * 5)] = 0.5f;
    EXPECT_EQ(s.hideMasked(false), 0);  // no face has every corner at 0.5 or below
    EXPECT_EQ(s.hideMasked(true), 13);
    EXPECT_EQ(hiddenFaces(), (std::vector<int>{1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, 16}));
    EXPECT_EQ(s.undoStack.back()->label, "Hide Masked");
    s.undo();
    std::fill(mask.begin(), mask.end(), 0.0f);
    mask[24] = 1;  // the far corner of the grid
    EXPECT_EQ(s.hideMasked(false), 16);
    EXPECT_EQ(hiddenFaces(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16}));
    EXPECT_EQ(s.undoStack.back()->label, "Hide Unmasked");
    // Show Unmasked brings back the hidden faces with every corner unmasked.
    EXPECT_EQ(s.showUnmasked(), 16);
    EXPECT_TRUE(hiddenFaces().empty());
}

TEST_F(VisScene, IsolateAndHideGroup)
{
    for (int f : {5, 6, 9})
        words()[size_t(f)] = 3;
    hide({6});
    EXPECT_EQ(s.isolateGroup(-1), 0);
    EXPECT_EQ(s.isolateGroup(8), 0);
    // Isolate: the group shows (its hidden face too), the rest hides.
    EXPECT_EQ(s.isolateGroup(3), 15);
    EXPECT_EQ(s.undoStack.back()->label, "Isolate Group");
    EXPECT_EQ(hiddenFaces().size(), 14u);
    EXPECT_FALSE(mesh().isHidden(6));
    // Again: the group hides and the rest shows.
    EXPECT_EQ(s.isolateGroup(3), 17);
    EXPECT_EQ(s.undoStack.back()->label, "Hide Group");
    EXPECT_EQ(hiddenFaces(), (std::vector<int>{5, 6, 9}));
    // Ids stay as they were.
    EXPECT_EQ(words()[5] & kGroupMask, 3);
    EXPECT_EQ(words()[0], 0);
    // The only group of a level: nothing.
    s.reset(testmesh::cube());
    EXPECT_EQ(s.isolateGroup(0), 0);
}

TEST_F(VisScene, ScreenOutline)
{
    const ScreenView v = frontView();
    EXPECT_EQ(s.hideScreen(v, {{0, 0}, {1, 1}}, true), 0);
    // An outline around empty space: nothing inside.
    EXPECT_EQ(s.hideScreen(v, around(5.2f, 5.2f, 5.8f, 5.8f), true), -1);
    // Around every shown face: Show Only Part changes nothing, no step.
    EXPECT_EQ(s.hideScreen(v, around(-1, -1, 12, 5), false), 0);
    EXPECT_TRUE(s.undoStack.empty());

    // Around x 0.5..2.5, y -1..5: with point select off only column 1 (x 1..2)
    // is wholly inside; on, columns 0, 1 and 2 touch it.
    const std::vector<vec2> band = around(0.5f, -1, 2.5f, 5);
    EXPECT_EQ(s.hideScreen(v, band, true), 4);
    EXPECT_EQ(hiddenFaces(), (std::vector<int>{1, 5, 9, 13}));
    EXPECT_EQ(s.undoStack.back()->label, "Hide Part");
    s.undo();
    s.pointSelect = 1;
    EXPECT_EQ(s.hideScreen(v, band, false), 5);  // column 3 and the separate quad
    EXPECT_EQ(hiddenFaces(), (std::vector<int>{3, 7, 11, 15, 16}));
    EXPECT_EQ(s.undoStack.back()->label, "Show Only Part");
    // Hidden faces are never taken; Hide Part may hide all that shows.
    EXPECT_EQ(s.hideScreen(v, around(-1, -1, 5, 5), true), 12);
    EXPECT_EQ(hiddenFaces().size(), 17u);

    // Points behind the eye are never inside, whatever the outline.
    s.showAll();
    Camera c;
    c.target = {2, 2, -20};  // the grid lies behind this eye at z = -10
    c.distance = 10;
    EXPECT_EQ(s.hideScreen(screenView(c, 1), {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true), -1);
}

TEST_F(VisScene, GrowShrinkRingAndGrowAll)
{
    // Closed mesh with nothing hidden: Shrink refuses.
    {
        Scene c;
        c.reset(prim::cube(1, 2));
        EXPECT_EQ(c.visGrow(true), 0);
        EXPECT_EQ(c.visOuterRing(), 0);
    }
    // Open grid: Shrink hides every face on the border, the separate quad
    // included; the 4 inner faces stay.
    EXPECT_EQ(s.visGrow(true), 13);
    EXPECT_EQ(s.undoStack.back()->label, "Shrink Visible");
    EXPECT_EQ(hiddenFaces().size(), 13u);
    // Grow: the ring around them shows again, but not the separate quad.
    EXPECT_EQ(s.visGrow(false), 12);
    EXPECT_EQ(hiddenFaces(), (std::vector<int>{16}));
    EXPECT_EQ(s.undoStack.back()->label, "Grow Visible");
    // Shrinking the last shown faces away is refused.
    s.showAll();
    hide({0, 1, 2, 3, 4, 7, 8, 11, 12, 13, 14, 15, 16});
    EXPECT_EQ(s.visGrow(true), 0);
    // Outer ring: only the ring along hidden faces and borders stays.
    s.showAll();
    hide({16});
    EXPECT_EQ(s.visOuterRing(), 4);
    EXPECT_EQ(hiddenFaces(), (std::vector<int>{5, 6, 9, 10, 16}));
    EXPECT_EQ(s.undoStack.back()->label, "Outer Ring");
    // Grow All shows the grid whole, not the separate hidden piece.
    s.showAll();
    hide({0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    EXPECT_EQ(s.visGrowAll(), 15);
    EXPECT_EQ(hiddenFaces(), (std::vector<int>{16}));
    EXPECT_EQ(s.undoStack.back()->label, "Grow All");
}

TEST_F(VisScene, VisEditNeverLeavesNothingShowing)
{
    SubTool& t = *s.activeTool();
    auto hideAll = [](const Mesh&, std::vector<uint8_t>& h) { std::fill(h.begin(), h.end(), 1); };
    auto nothing = [](const Mesh&, std::vector<uint8_t>&) {};
    EXPECT_EQ(visEdit(s, t, "Test", hideAll), 0);
    EXPECT_EQ(visEdit(s, t, "Test", nothing), 0);
    EXPECT_TRUE(s.undoStack.empty());
    EXPECT_TRUE(hiddenFaces().empty());
    // The function is called on a level without faces too.
    Scene e;
    e.reset(Mesh());
    bool called = false;
    EXPECT_EQ(visEdit(e, *e.activeTool(), "Test", [&](const Mesh&, std::vector<uint8_t>&) { called = true; }), 0);
    EXPECT_TRUE(called);
}

TEST_F(VisScene, FaceStepsUndoAndRedoTheWordsExactly)
{
    for (size_t f = 0; f < words().size(); ++f)
        words()[f] = int(f % 3) + 10;
    hide({2, 7});
    const std::vector<int> before = words();
    s.activeTool()->refreshAll = 0;
    ASSERT_GT(s.hideScreen(frontView(), around(-1, -1, 2.5f, 5), true), 0);
    const std::vector<int> after = words();
    EXPECT_EQ(s.activeTool()->refreshAll, 1);
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(words(), before);
    EXPECT_EQ(s.status, "Undo: Hide Part");
    ASSERT_TRUE(s.redo());
    EXPECT_EQ(words(), after);
    // Ids never change through a visibility edit.
    for (size_t f = 0; f < words().size(); ++f)
        EXPECT_EQ(words()[f] & kGroupMask, int(f % 3) + 10);
}

TEST(Visibility, OtherLevelsPickTheWordsUp)
{
    Scene s;
    Mesh m = testmesh::grid(2);
    m.name = "Grid";
    m.topologyChanged();
    s.reset(m);
    s.divide(true);  // level 2: 16 faces, four children per face
    ASSERT_EQ(s.activeTool()->levels.size(), 2u);
    ASSERT_TRUE(s.lower());
    s.activeTool()->mesh().mask[0] = 1;  // the corner of face 0
    s.activeTool()->mesh().mask[1] = 1;
    s.activeTool()->mesh().mask[3] = 1;
    s.activeTool()->mesh().mask[4] = 1;
    ASSERT_EQ(s.hideMasked(true), 1);
    ASSERT_TRUE(s.higher());
    const Mesh& fine = s.activeTool()->mesh();
    EXPECT_EQ(fine.hiddenCount(), 4u);
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(fine.isHidden(k));
}

TEST_F(VisScene, DeleteHidden)
{
    EXPECT_EQ(s.deleteHidden(), 0);
    hide({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    EXPECT_EQ(s.deleteHidden(), 0);
    EXPECT_TRUE(s.undoStack.empty());
    s.showAll();
    s.undoStack.clear();

    s.activeTool()->name = "Body";
    for (size_t f = 0; f < words().size(); ++f)
        words()[f] = int(f) + 1;
    mesh().creases.assign(mesh().faceCount(), 1);
    mesh().uvs.assign(mesh().faceCount(), FaceUV{});
    mesh().mask[24] = 0.5f;
    mesh().colors[24] = vec3(1, 0, 0);
    const Mesh old = mesh();
    s.divide(false);
    ASSERT_EQ(s.activeTool()->levels.size(), 2u);
    ASSERT_TRUE(s.lower());
    // Hide all but the top-right face (15) and the separate quad.
    hide({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
    const size_t steps = s.undoStack.size();
    EXPECT_EQ(s.deleteHidden(), 15);
    ASSERT_EQ(s.undoStack.size(), steps + 1);
    EXPECT_EQ(s.undoStack.back()->label, "Delete Hidden");
    const SubTool& t = *s.activeTool();
    EXPECT_EQ(t.levels.size(), 1u);
    EXPECT_EQ(t.name, "Body");
    const Mesh& m = t.mesh();
    ASSERT_EQ(m.faceCount(), 2u);
    EXPECT_EQ(m.vertexCount(), 8u);
    EXPECT_EQ(m.groups, (std::vector<int>{16, 17}));
    EXPECT_TRUE(m.creases.empty());
    EXPECT_TRUE(m.uvs.empty());
    // Points in order of first use: face 15 is (18, 19, 24, 23).
    EXPECT_EQ(m.faces[0], (Face{0, 1, 2, 3}));
    EXPECT_EQ(m.positions[2], old.positions[24]);
    EXPECT_EQ(m.mask[2], 0.5f);
    EXPECT_EQ(m.colors[2], vec3(1, 0, 0));
    EXPECT_TRUE(m.hasBVH());
    // Undo brings the two levels back.
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.activeTool()->levels.size(), 2u);
    EXPECT_EQ(s.activeTool()->mesh().faceCount(), 17u);
}

// Every edit gives the same words, count and undo step on one thread as on
// eight, on a grid large enough for the face loops to split.
TEST(Visibility, OneAndEightThreadsAgree)
{
    auto run = [](int threads) {
        const int saved = omp_get_max_threads();
        omp_set_num_threads(threads);
        Scene s;
        Mesh g = testmesh::grid(150);
        g.topologyChanged();
        s.reset(std::move(g));
        Mesh& m = s.activeTool()->mesh();
        for (size_t f = 0; f < m.groups.size(); ++f)
            m.groups[f] = int((f / 7 + f % 150 / 40) % 5);
        for (size_t v = 0; v < m.mask.size(); ++v)
            m.mask[v] = (v * 2654435761u) % 7 < 2 ? 1.0f : 0.0f;
        auto hidePattern = [&m] {
            for (size_t f = 0; f < m.groups.size(); ++f)
                if ((f / 150 + f % 150) % 11 < 3)
                    m.groups[f] |= kHiddenBit;
        };
        std::vector<std::vector<int>> words;
        std::vector<int> counts;
        auto note = [&](int r) {
            counts.push_back(r);
            words.push_back(m.groups);
            // The step each edit recorded: its label and the words it restores.
            counts.push_back(int(s.undoStack.size()));
            words.push_back(s.undoStack.empty() ? std::vector<int>() : s.undoStack.back()->faceWords);
            words.back().push_back(s.undoStack.empty() ? -1 : int(s.undoStack.back()->label.size()));
        };
        Camera c;
        c.target = {75, 75, 0};
        c.distance = 300;
        const ScreenView view = screenView(c, 1);
        std::vector<vec2> ring;
        for (int k = 0; k < 24; ++k)
        {
            const float a = 0.2618f * float(k);
            vec2 q;
            toPicture(view, vec3(70 + 40 * std::cos(a), 80 + 30 * std::sin(a), 0), q.x, q.y);
            ring.push_back(q);
        }
        hidePattern();
        note(s.showAll());
        hidePattern();
        note(s.invertVisible());
        note(s.showAll());
        note(s.isolateGroup(3));
        note(s.isolateGroup(3));
        note(s.showAll());
        note(s.hideScreen(view, ring, true));
        note(s.visGrow(false));
        note(s.visGrow(true));
        note(s.visOuterRing());
        note(s.visGrowAll());
        note(s.showAll());
        hidePattern();
        note(s.visGrow(true));
        note(s.hideMasked(true));
        omp_set_num_threads(saved);
        return std::make_pair(counts, words);
    };
    const auto one = run(1), eight = run(8);
    EXPECT_EQ(one.first, eight.first);
    ASSERT_EQ(one.second.size(), eight.second.size());
    for (size_t i = 0; i < one.second.size(); ++i)
        EXPECT_EQ(one.second[i], eight.second[i]) << "edit " << i;
    // The edits did something.
    int changed = 0;
    for (size_t i = 0; i < one.first.size(); i += 2)
        changed += one.first[i] > 0;
    EXPECT_GE(changed, 10);
}

// Grow All on a level of several pieces, faces shuffled and some of them
// triangles, against a walk over point neighbours from the shown faces'
// corners: the same words, count and step on one thread as on eight.
TEST(Visibility, GrowAllShowsThePiecesReachedFromShownFaces)
{
    Mesh src = testmesh::grid(120);
    auto place = [&src](int n, float x) {
        const int first = int(src.positions.size());
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i)
                src.addVertex(vec3(x + float(i), float(j), 0));
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
            {
                const int a = first + j * (n + 1) + i;
                src.addFace(a, a + 1, a + n + 2, a + n + 1, 0);
            }
    };
    place(40, 200);  // one face shown, at the far end from its first point: shows whole
    place(30, 300);  // hidden whole: stays hidden
    place(20, 400);  // shown whole
    const size_t F = src.faces.size();
    for (size_t f = 0; f < F; ++f)
        std::swap(src.faces[f], src.faces[(f * 7919) % F]);
    for (size_t f = 0; f < F; f += 13)
        src.faces[f][3] = -1;  // leaves small holes, the pieces stay whole
    for (size_t f = 0; f < F; ++f)
    {
        const vec3 p = src.positions[size_t(src.faces[f][0])];
        bool hide = (f * 2654435761u) % 10 < 9;
        if (p.x >= 200)
            hide = p.x < 400 && !(p.x >= 239 && p.x < 300 && p.y >= 39);
        src.groups[f] = int(f % 5) | (hide ? kHiddenBit : 0);
    }
    src.topologyChanged();

    std::vector<uint8_t> reached(src.positions.size(), 0);
    std::vector<int> stack;
    for (size_t f = 0; f < F; ++f)
        if (!(src.groups[f] & kHiddenBit))
            for (int k = 0; k < Mesh::cornerCount(src.faces[f]); ++k)
                if (!reached[size_t(src.faces[f][size_t(k)])])
                {
                    reached[size_t(src.faces[f][size_t(k)])] = 1;
                    stack.push_back(src.faces[f][size_t(k)]);
                }
    while (!stack.empty())
    {
        const int v = stack.back();
        stack.pop_back();
        IdxSpan nb = src.neighbours(v);
        for (size_t k = 0; k < nb.size(); ++k)
            if (!reached[size_t(nb[k])])
            {
                reached[size_t(nb[k])] = 1;
                stack.push_back(nb[k]);
            }
    }
    std::vector<int> want = src.groups;
    int shows = 0;
    for (size_t f = 0; f < F; ++f)
        if ((want[f] & kHiddenBit) && reached[size_t(src.faces[f][0])])
        {
            want[f] &= ~kHiddenBit;
            ++shows;
        }
    ASSERT_GT(shows, 0);
    ASSERT_NE(want, std::vector<int>(F, 0));  // the fully hidden piece stays hidden

    const int saved = omp_get_max_threads();
    for (int threads : {1, 8})
    {
        SCOPED_TRACE(threads);
        omp_set_num_threads(threads);
        Scene s;
        s.reset(Mesh(src));
        EXPECT_EQ(s.visGrowAll(), shows);
        EXPECT_EQ(s.activeTool()->mesh().groups, want);
        ASSERT_EQ(s.undoStack.size(), 1u);
        EXPECT_EQ(s.undoStack.back()->faceWords, src.groups);
        EXPECT_EQ(s.undoStack.back()->label, "Grow All");
    }
    omp_set_num_threads(saved);
}

// Delete Hidden on a large level, with faces in shuffled order and some
// triangles: the same mesh on one thread as on eight, its points numbered in
// order of first use by the shown faces.
TEST(Visibility, DeleteHiddenNumbersPointsByFirstUseOnAnyThreadCount)
{
    Mesh src = testmesh::grid(200);
    for (size_t f = 0; f < src.faces.size(); ++f)
        std::swap(src.faces[f], src.faces[(f * 7919) % src.faces.size()]);
    for (size_t f = 0; f < src.faces.size(); f += 11)
        src.faces[f][3] = -1;
    for (size_t f = 0; f < src.groups.size(); ++f)
        src.groups[f] = int(f % 13) | ((f * 2654435761u) % 5 < 2 ? kHiddenBit : 0);
    src.topologyChanged();
    for (size_t v = 0; v < src.positions.size(); ++v)
    {
        src.mask[v] = float(v % 10) / 10;
        src.colors[v] = vec3(float(v % 3), 0.5f, float(v % 7) / 7);
    }
    Mesh want;
    std::vector<int> slot(src.positions.size(), -1);
    for (size_t f = 0; f < src.faces.size(); ++f)
    {
        if (src.groups[f] & kHiddenBit)
            continue;
        Face c = src.faces[f];
        for (int k = 0; k < Mesh::cornerCount(c); ++k)
        {
            int& p = slot[size_t(c[size_t(k)])];
            if (p < 0)
            {
                p = int(want.positions.size());
                want.positions.push_back(src.positions[size_t(c[size_t(k)])]);
                want.mask.push_back(src.mask[size_t(c[size_t(k)])]);
                want.colors.push_back(src.colors[size_t(c[size_t(k)])]);
            }
            c[size_t(k)] = p;
        }
        want.faces.push_back(c);
        want.groups.push_back(src.groups[f]);
    }
    const int saved = omp_get_max_threads();
    for (int threads : {1, 8})
    {
        SCOPED_TRACE(threads);
        omp_set_num_threads(threads);
        Scene s;
        s.reset(Mesh(src));
        EXPECT_EQ(s.deleteHidden(), int(src.faces.size() - want.faces.size()));
        const Mesh& m = s.activeTool()->mesh();
        EXPECT_EQ(m.faces, want.faces);
        EXPECT_EQ(m.groups, want.groups);
        EXPECT_EQ(m.positions, want.positions);
        EXPECT_EQ(m.mask, want.mask);
        EXPECT_EQ(m.colors, want.colors);
        EXPECT_TRUE(m.hasBVH() && m.adjacencyCurrent());
    }
    omp_set_num_threads(saved);
}

}  // namespace
