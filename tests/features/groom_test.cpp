// Groom strokes on small strand fixtures: the groomable rule, the brush
// names, picking a strand, mirrored dabs, the highlight and its removal, and
// what undo gives back.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "core/prim.h"
#include "features/groom.h"
#include "scene/scene.h"
#include "scene/undo.h"
#include "tests/features/groom_fixture.h"

namespace
{
// Each dab in these tests is made with this view, looking down -z at strands whose roots differ in
// x, so the strokes move them across the picture.
const vec3 kView(0, 0, -1);
const vec3 kRed(1, 0, 0);
// Compared word for word with the answer of groomBegin, so a change of wording there must be made
// here too.
const char kNotStrands[] =
    "error: groom brushes comb the strands of a Fibers subtool (Tool > Fibers > Accept makes one), and this is not one";

// Returns a copy, so a list taken before a stroke can be compared with the mesh after it. The
// active subtool is dereferenced unchecked: a case without one must not call this or positions().
std::vector<vec3> colours(const Scene& s) { return s.activeTool()->mesh().colors; }
std::vector<vec3> positions(const Scene& s) { return s.activeTool()->mesh().positions; }
}  // namespace

TEST(GroomNames, TablesAndTheirEnds)
{
    const char* const names[] = {"comb", "lengthen", "clump", "spike", "twist", "blow", "turbulence", "colorize", "root"};
    const char* const labels[] = {"Comb",  "Lengthen",   "Clump",    "Spike",        "Twist",
                                  "Blow",  "Turbulence", "Colorize", "Root Colorize"};
    // The index is the brush number that groomDab takes as its first argument. The tests below use
    // 0 (comb), 4 (twist) and 7 (colorize), so the order of the tables matters.
    for (int k = 0; k < 9; ++k) {
        EXPECT_STREQ(groomName(k), names[k]);
        EXPECT_STREQ(groomLabel(k), labels[k]);
    }
    // Numbers on either side of the table give an empty string and not a null pointer, which
    // EXPECT_STREQ would tell apart from "".
    for (int k : {-1, 9, 1000}) {
        EXPECT_STREQ(groomName(k), "") << k;
        EXPECT_STREQ(groomLabel(k), "") << k;
    }
}

// Each case spoils or reloads a fresh scene, then asks every entry point the same question. A
// subtool that is not groomable must be turned down by picking, mean length, dab and stroke start
// alike, with nothing changed.
TEST(GroomStroke, GroomableRule)
{
    struct Case
    {
        const char* what;
        std::function<void(Scene&)> change;
        bool groomable;
    };
    // The pairs sit on both sides of a limit: 64 rings pass and 65 fail, 8 sides pass and 9 fail,
    // and a single ring is too few. Point and level counts must fit the strand layout as well,
    // while the rest spines are not part of the rule.
    const Case cases[] = {
        {"as accepted", [](Scene&) {}, true},
        {"64 rings", [](Scene& s) { groomtest::load(s, groomtest::row(2, 0.1f), groomtest::Layout{64, 2, 0}); }, true},
        {"65 rings", [](Scene& s) { groomtest::load(s, groomtest::row(2, 0.1f), groomtest::Layout{65, 2, 0}); }, false},
        {"8 sides", [](Scene& s) { groomtest::load(s, groomtest::row(2, 0.1f), groomtest::Layout{3, 8, 1}); }, true},
        {"9 sides", [](Scene& s) { groomtest::load(s, groomtest::row(2, 0.1f), groomtest::Layout{3, 9, 1}); }, false},
        {"one ring", [](Scene& s) { groomtest::load(s, groomtest::row(2, 0.1f), groomtest::Layout{1, 3, 1}); }, false},
        {"no strands", [](Scene& s) { s.tools[0]->groom.strands = 0; }, false},
        {"tip 2", [](Scene& s) { s.tools[0]->groom.tip = 2; }, false},
        {"divided once", [](Scene& s) { s.divide(false); }, false},
        {"a point more", [](Scene& s) { s.tools[0]->mesh().positions.push_back(vec3()); }, false},
        {"no level", [](Scene& s) { s.tools[0]->levels.clear(); }, false},
        {"no active subtool", [](Scene& s) { s.active = 5; }, false},
        {"rest spines lost", [](Scene& s) { s.tools[0]->groom.rest.clear(); }, true},
    };
    for (const Case& c : cases) {
        Scene s;
        groomtest::load(s, groomtest::row(3, 0.1f));
        c.change(s);
        EXPECT_EQ(s.groomable(), c.groomable) << c.what;
        // A marker value: a failed pick must leave the caller's point as it was.
        vec3 hit(7, 7, 7);
        // Runs through the middle of the row at height 0.2, so the one ray finds a strand in every
        // groomable case.
        const Ray down{vec3(0, 0.2f, 5), vec3(0, 0, -1)};
        EXPECT_EQ(s.groomPick(down, 0.3f, hit), c.groomable) << c.what;
        if (c.groomable) continue;
        EXPECT_EQ(hit, vec3(7, 7, 7)) << c.what;
        EXPECT_EQ(s.groomMeanLength(), 0.0f) << c.what;
        // A refusal answers -1, which cannot be mistaken for a number of strands.
        EXPECT_EQ(s.groomDab(0, vec3(0, 0.2f, 0), vec3(0.1f, 0, 0), kView, 1, 1, false, kRed), -1) << c.what;
        const size_t steps = s.undoStack.size();
        // The message depends on why the stroke is refused: with active set to 5 there is no
        // subtool at all, while in the other cases there is one of the wrong kind. Neither may
        // leave a step on the undo stack.
        EXPECT_EQ(s.groomBegin(), s.activeTool() ? kNotStrands : "error: no subtool") << c.what;
        EXPECT_EQ(s.undoStack.size(), steps) << c.what;
    }
}

TEST(GroomStroke, MeanLengthIsTheMeanSpine)
{
    Scene s;
    groomtest::load(s, groomtest::row(4, 0.1f), groomtest::Layout{5, 3, 1, 0.25f});
    EXPECT_NEAR(s.groomMeanLength(), 1.0f, 1e-5f);  // four segments of 0.25; the tip point left out
}

TEST(GroomStroke, PickPrefersRingsRightOnTheRay)
{
    // Strand A stands at the origin; strand B nearer the camera, off the ray.
    // The ring candidates are each ring's first point, at z - 0.01.
    Scene s;
    groomtest::load(s, {vec3(0, 0, 0), vec3(3, 0, 2)});
    struct Case
    {
        const char* what;
        Ray ray;
        bool found;
        float z;  // of the hit
    };
    const float r = 5;  // a fifth of it is 1, exactly
    // In the first case the ray passes A's root ring at distance 1 and B's at 2. Both are within
    // the radius of 5, but only A is within a fifth of it, so A wins although B is nearer the
    // camera. At x = 1.001 neither is, and depth decides for B. That ray's direction has length 2,
    // so the hit must not depend on a unit direction.
    const Case cases[] = {
        {"A's root ring a fifth of the radius off is inner", {vec3(1, 0, 5), vec3(0, 0, -1)}, true, -0.01f},
        {"just beyond a fifth only outer rings: B is nearer", {vec3(1.001f, 0, 5), vec3(0, 0, -2)}, true, 1.99f},
        {"pointing away", {vec3(1, 0, 5), vec3(0, 0, 1)}, false, 0},
        {"nothing within the radius", {vec3(40, 0, 5), vec3(0, 0, -1)}, false, 0},
        {"zero direction looks along +z", {vec3(0, 0.1f, -5), vec3(0, 0, 0)}, true, -0.01f},
    };
    for (const Case& c : cases) {
        vec3 hit(7, 7, 7);
        EXPECT_EQ(s.groomPick(c.ray, r, hit), c.found) << c.what;
        if (!c.found) {
            EXPECT_EQ(hit, vec3(7, 7, 7)) << c.what;
            continue;
        }
        EXPECT_NEAR(hit.z, c.z, 1e-5f) << c.what;
        EXPECT_NEAR(hit.x, c.ray.origin.x, 1e-6f) << c.what;  // a point on the ray
    }
}

TEST(GroomStroke, MirrorThresholdAndMirroredTwist)
{
    // A symmetric row; Colorize at strength 0 counts without changing.
    Scene s;
    groomtest::load(s, groomtest::row(8, 0.1f));
    const float r = 0.2f;
    const vec3 far(0.25f, 0.2f, 0);
    // The two single dabs give the counts a mirrored dab must add up to. Strength 0 leaves the
    // strands alone, so the same scene serves for every count.
    const int one = s.groomDab(7, far, vec3(), kView, r, 0, false, kRed);
    const int other = s.groomDab(7, vec3(-far.x, far.y, 0), vec3(), kView, r, 0, false, kRed);
    ASSERT_GT(one, 0);
    // The offset is 0.04 x 0.2 = 0.008, under the threshold of 0.05 x 0.2 = 0.01. So close to the
    // mirror plane, the second dab is left out and the count is that of a single one.
    const int at004 = s.groomDab(7, vec3(0.04f * r, 0.2f, 0), vec3(), kView, r, 0, false, kRed);
    EXPECT_EQ(s.groomDabSym(7, vec3(0.04f * r, 0.2f, 0), vec3(), kView, r, 0, false, kRed, true), at004);
    EXPECT_EQ(s.groomDabSym(7, far, vec3(), kView, r, 0, false, kRed, true), one + other);
    EXPECT_EQ(s.groomDabSym(7, far, vec3(), kView, r, 0, false, kRed, false), one);
    // Exactly on the threshold the dab is mirrored. Strands within reach of both dabs are then
    // counted twice, hence the plain sum.
    const float edge = 0.05f * r;
    const int right = s.groomDab(7, vec3(edge, 0.2f, 0), vec3(), kView, r, 0, false, kRed);
    const int left = s.groomDab(7, vec3(-edge, 0.2f, 0), vec3(), kView, r, 0, false, kRed);
    EXPECT_EQ(s.groomDabSym(7, vec3(edge, 0.2f, 0), vec3(), kView, r, 0, false, kRed, true), right + left);

    // Twist: the mirrored half turns its strands the other way round, so the
    // two strands stay mirror images.
    Scene t;
    groomtest::load(t, {vec3(-0.3f, 0, 0), vec3(0.3f, 0, 0)});
    t.groom.tolerance = 0;
    // The strands stand 0.6 apart and the radius is 0.3, so each of the two dabs reaches one
    // strand and the total is 2.
    ASSERT_EQ(t.groomDabSym(4, vec3(0.3f, 0.2f, 0), vec3(), kView, 0.3f, 1, false, kRed, true), 2);
    const std::vector<vec3> a = groomtest::spine(t, 0), b = groomtest::spine(t, 1);
    // Without this the mirror comparison below would also pass for two strands that never moved.
    EXPECT_GT(std::fabs(b.back().x - 0.3f), 0.01f);  // it turned
    for (size_t j = 0; j < a.size(); ++j) {
        EXPECT_NEAR(a[j].x, -b[j].x, 1e-5f) << j;
        EXPECT_NEAR(a[j].y, b[j].y, 1e-5f) << j;
    }
}

TEST(GroomStroke, HighlightLitOnceCountedTwiceAndUndoneWhole)
{
    Scene s;
    groomtest::load(s, groomtest::row(6, 0.1f));
    const std::vector<vec3> p0 = positions(s), c0 = colours(s);
    ASSERT_EQ(s.groomBegin(), "");
    ASSERT_EQ(s.undoStack.back()->label, "Groom");
    const vec3 at(0, 0.3f, 0);
    const int n = s.groomDab(0, at, vec3(0.02f, 0, 0), kView, 0.12f, 1, false, kRed);
    ASSERT_GT(n, 0);
    // The second dab finds the same n strands. They are combed and counted again, but must not be
    // tinted again.
    EXPECT_EQ(s.groomDab(0, at, vec3(0.02f, 0, 0), kView, 0.12f, 1, false, kRed), n);
    EXPECT_EQ(s.groomCount, size_t(2 * n));
    EXPECT_EQ(s.groomDabs, 2);
    size_t lit = 0;
    const size_t Q = groom::strandPoints(s.tools[0]->groom);
    // White moved 0.6 of the way to the highlight colour, about (1, 0.892, 0.628). A second blend
    // would give about (1, 0.849, 0.479), so the exact comparison below catches a strand lit
    // twice.
    const vec3 amber = vec3(1, 1, 1) + (vec3(1.0f, 0.82f, 0.38f) - vec3(1, 1, 1)) * 0.6f;
    for (size_t k = 0; k < s.groomLit.size(); ++k) {
        lit += s.groomLit[k];
        // A strand's points lie together in the mesh, Q of them, so k * Q is the first point of
        // strand k.
        EXPECT_EQ(colours(s)[k * Q], s.groomLit[k] ? amber : vec3(1, 1, 1)) << k;  // blended once
    }
    EXPECT_EQ(lit, size_t(n));
    EXPECT_EQ(s.groomEnd(true), "groomed " + std::to_string(2 * n) + " strand(s)");
    EXPECT_EQ(s.groomTool, s.tools[0].get());  // kept lit

    // Undo while it still shows: positions and the colours of before.
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(positions(s), p0);
    EXPECT_EQ(colours(s), c0);
    // Undo also ends the highlight. Were the pointer kept, a later removal could write saved
    // colours over a mesh that no longer shows the tint.
    EXPECT_EQ(s.groomTool, nullptr);
    // Redo gives the groomed strands, without amber.
    ASSERT_TRUE(s.redo());
    EXPECT_NE(positions(s), p0);
    EXPECT_EQ(colours(s), c0);
}

// Steps copy the mesh's colours, so the tint has to come off before the copy is made. Otherwise
// undoing that step would bring the amber back as if it were paint.
TEST(GroomStroke, HighlightNeverReachesAnotherStep)
{
    struct Case
    {
        const char* what;
        std::function<void(Scene&)> edit;
    };
    const Case cases[] = {
        {"a whole-subtool step", [](Scene& s) { s.snapshotTool("Edit"); }},
        {"a sparse step", [](Scene& s) { s.pushUndoAll("Edit"); }},
        {"a list step", [](Scene& s) { s.snapshotList("Edit"); }},
        {"the next stroke", [](Scene& s) { ASSERT_EQ(s.groomBegin(), ""); }},
    };
    for (const Case& c : cases) {
        Scene s;
        groomtest::load(s, groomtest::row(4, 0.1f));
        const std::vector<vec3> c0 = colours(s);
        ASSERT_EQ(s.groomBegin(), "");
        ASSERT_GT(s.groomDab(0, vec3(0, 0.3f, 0), vec3(0.02f, 0, 0), kView, 0.2f, 1, false, kRed), 0);
        s.groomEnd(true);
        // Makes sure the tint is still showing when the edit comes; without it the case would
        // prove nothing.
        ASSERT_NE(colours(s), c0);
        c.edit(s);
        EXPECT_EQ(colours(s), c0) << c.what;
        const UndoStep& step = *s.undoStack.back();
        // The kinds of step keep colours in different places: a whole copy of the subtool, a list
        // of subtools, or a bare colour array. The first one present is the one to look at.
        const std::vector<vec3>& kept = step.toolCopy          ? step.toolCopy->mesh().colors
                                        : !step.toolList.empty() ? step.toolList[0]->mesh().colors
                                                                 : step.colors;
        EXPECT_EQ(kept, c0) << c.what;
    }
}

TEST(GroomStroke, PaintStrokeLeavesNoHighlightButItsPaint)
{
    Scene s;
    groomtest::load(s, groomtest::row(4, 0.1f));
    ASSERT_EQ(s.groomBegin(), "");
    const int n = s.groomDab(7, vec3(0, 0.4f, 0), vec3(), kView, 0.3f, 1, false, kRed);
    ASSERT_GT(n, 0);
    EXPECT_TRUE(s.groomPainted);
    s.groomEnd(true);
    // Although groomEnd is asked to keep the highlight, a stroke that painted has none, and no
    // saved colours remain that could later overwrite the paint.
    EXPECT_EQ(s.groomTool, nullptr);
    EXPECT_TRUE(s.groomSaved.empty());
    // The last point of strand 0. Unpainted white has equal red and green, so a gap above 0.3 can
    // only come from the red paint.
    const vec3 tip = colours(s)[groom::strandPoints(s.tools[0]->groom) - 1];
    EXPECT_GT(tip.x - tip.y, 0.3f);  // painted red toward the tip
}

TEST(GroomStroke, WithoutColoursItGroomsButNeverLights)
{
    Scene s;
    groomtest::load(s, groomtest::row(4, 0.1f));
    s.tools[0]->mesh().colors.clear();
    ASSERT_EQ(s.groomBegin(), "");
    EXPECT_GT(s.groomDab(0, vec3(0, 0.3f, 0), vec3(0.05f, 0, 0), kView, 0.2f, 1, false, kRed), 0);
    // The missing colour array must stay missing: grooming neither needs it nor creates it for the
    // highlight.
    EXPECT_TRUE(s.tools[0]->mesh().colors.empty());
    EXPECT_EQ(s.groomEnd(true), "groomed 4 strand(s)");
}
