// The kept strand boxes of grooming against full passes: through a table of
// edit sequences the kept boxes are always those a fresh build makes, every
// dab moves and paints exactly as one over fresh boxes, the reached strands
// hold every strand a dab can take hold of, and the boxes go with their
// subtool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/prim.h"
#include "features/groom.h"
#include "scene/scene.h"
#include "tests/features/groom_fixture.h"

namespace
{
// A sphere as subtool 0 and, active, 30 x 30 strands standing on a patch
// above it (more strands than one run of boxes, crossing into the sphere
// when combed down).
void furred(Scene& s)
{
    Mesh ball = prim::sphere(0.5f, 16);
    ball.topologyChanged();
    s.reset(ball);
    std::vector<vec3> roots;
    for (int i = 0; i < 900; ++i)
        roots.push_back(vec3(float(i % 30) * 0.02f - 0.3f, 0.45f, float(i / 30) * 0.02f - 0.3f));
    SubTool hair = groomtest::strandsTool(roots, groomtest::Layout{6, 3, 1, 0.04f, 0.004f});
    s.add(hair.levels[0]);
    s.tools[1]->groom = hair.groom;
    s.active = 1;
    s.undoStack.clear();
}

bool same(const std::vector<vec3>& a, const std::vector<vec3>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(vec3)) == 0;
}

// The strands a dab at `centre` of `radius` weighs, by every ring centre.
std::vector<uint32_t> weighed(const Scene& s, vec3 centre, float radius)
{
    std::vector<uint32_t> out;
    const SubTool& t = *s.activeTool();
    for (uint32_t k = 0; k < t.groom.strands; ++k)
        for (vec3 c : groomtest::spine(s, k)) {
            const float e2 = length2(c - centre);
            if (e2 < radius * radius && std::sqrt(e2) / radius < 1) {
                out.push_back(k);
                break;
            }
        }
    return out;
}

struct Brush
{
    int kind;
    vec3 centre, motion;
    float radius;
    bool invert;
};

// A dab in its own stroke, the light kept, as the viewport makes them.
int stroke(Scene& s, const Brush& b)
{
    if (!s.groomBegin().empty()) return -2;
    const int n = s.groomDab(b.kind, b.centre, b.motion, vec3(0.1f, -1, 0.2f), b.radius, 0.8f, b.invert, vec3(1, 0, 0));
    s.groomEnd(true);
    return n;
}

using Edit = std::function<int(Scene&)>;

const std::map<std::string, Edit>& edits()
{
    static const std::map<std::string, Edit> table = {
        {"comb", [](Scene& s) { return stroke(s, {0, vec3(0.05f, 0.55f, 0), vec3(0.02f, -0.03f, 0.01f), 0.12f, false}); }},
        {"comb far", [](Scene& s) { return stroke(s, {0, vec3(-0.25f, 0.6f, 0.2f), vec3(0, -0.05f, 0), 0.08f, false}); }},
        {"twist", [](Scene& s) { return stroke(s, {4, vec3(0.1f, 0.5f, -0.1f), vec3(), 0.15f, false}); }},
        {"lengthen", [](Scene& s) { return stroke(s, {1, vec3(-0.1f, 0.5f, 0.1f), vec3(), 0.1f, true}); }},
        {"turbulence", [](Scene& s) { return stroke(s, {6, vec3(0, 0.5f, 0), vec3(), 0.2f, false}); }},
        {"colorize", [](Scene& s) { return stroke(s, {7, vec3(0, 0.55f, 0), vec3(), 0.1f, false}); }},
        {"whole", [](Scene& s) { return stroke(s, {0, vec3(0, 0.5f, 0), vec3(0.01f, 0, 0), 2.0f, false}); }},
        {"edge", [](Scene& s) {
             // A brush whose rim passes exactly through a ring centre.
             const vec3 c = groomtest::spine(s, 400)[3];
             return stroke(s, {0, c + vec3(0.05f, 0, 0), vec3(0, 0.01f, 0), 0.05f, false});
         }},
        {"unlight", [](Scene& s) { return s.groomUnlight(), 0; }},
        {"undo", [](Scene& s) { return int(s.undo()); }},
        {"redo", [](Scene& s) { return int(s.redo()); }},
        {"inflate", [](Scene& s) { return s.inflateAll(0.01f), 0; }},
        {"mirror", [](Scene& s) { return s.mirrorFlip(0), 0; }},
        {"divide", [](Scene& s) { return s.divide(false), 0; }},
        {"lower", [](Scene& s) { return int(s.lower()); }},
        {"duplicate", [](Scene& s) { return s.duplicate(), s.active; }},
        {"first strands", [](Scene& s) { return s.active = 1; }},
        {"remove", [](Scene& s) { return s.remove(), s.active; }},
    };
    return table;
}

// What a fresh build makes for the active subtool, against what the scene
// keeps (or makes, when its boxes went stale).
void expectFresh(Scene& s)
{
    const Scene::GroomReach* kept = s.groomReachNow();
    if (!kept) return;
    const Scene::GroomReach was = *kept;
    s.groomReach = {};
    const Scene::GroomReach& fresh = *s.groomReachNow();
    EXPECT_TRUE(same(was.lo, fresh.lo));
    EXPECT_TRUE(same(was.hi, fresh.hi));
    EXPECT_TRUE(same(was.runLo, fresh.runLo));
    EXPECT_TRUE(same(was.runHi, fresh.runHi));
}
}  // namespace

TEST(GroomReach, KeptBoxesVisitAsFreshOnesThroughEveryEdit)
{
    const std::vector<std::vector<std::string>> sequences = {
        {"comb", "comb", "twist", "turbulence", "lengthen", "comb far", "edge"},
        {"comb", "unlight", "comb", "undo", "comb", "undo", "redo", "comb"},
        {"comb", "inflate", "comb", "mirror", "comb", "undo", "comb"},
        {"comb", "divide", "comb", "lower", "comb"},
        {"comb", "duplicate", "comb far", "first strands", "comb", "remove", "comb"},
        {"colorize", "comb", "colorize", "unlight", "whole", "comb", "whole"},
    };
    for (const auto& seq : sequences) {
        std::string done;
        Scene kept, fresh;
        furred(kept);
        furred(fresh);
        for (const std::string& name : seq) {
            done += " " + name;
            SCOPED_TRACE(done);
            const Edit& edit = edits().at(name);
            fresh.groomReach = {};
            const int k = edit(kept), f = edit(fresh);
            EXPECT_EQ(k, f);
            ASSERT_EQ(kept.tools.size(), fresh.tools.size());
            for (size_t i = 0; i < kept.tools.size(); ++i) {
                EXPECT_TRUE(same(kept.tools[i]->mesh().positions, fresh.tools[i]->mesh().positions)) << i;
                EXPECT_TRUE(same(kept.tools[i]->mesh().colors, fresh.tools[i]->mesh().colors)) << i;
            }
            expectFresh(kept);
        }
    }
}

TEST(GroomReach, ReachedStrandsHoldEveryStrandADabWeighs)
{
    // Brushes on the fur, off it, over all of it, and with a ring centre
    // just inside, on and just outside the rim.
    Scene s;
    furred(s);
    ASSERT_EQ(stroke(s, {6, vec3(0, 0.5f, 0), vec3(), 0.3f, false}) > 0, true);  // ruffled, boxes kept
    const vec3 ring = groomtest::spine(s, 377)[4];
    struct Case
    {
        const char* name;
        vec3 centre;
        float radius;
    };
    const float r = 0.03f;
    const vec3 across(r, 0, 0);
    const Case cases[] = {
        {"on the fur", vec3(0.02f, 0.55f, -0.04f), 0.07f},
        {"off the fur", vec3(2, 2, 2), 0.1f},
        {"all of it", vec3(0, 0.5f, 0), 3},
        {"rim through a ring", ring + across, r},
        {"rim just past a ring", ring + across * std::nextafter(1.0f, 2.0f), r},
        {"rim just short of a ring", ring + across * std::nextafter(1.0f, 0.0f), r},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> reached;
        s.groomReached(c.centre, c.radius, reached);
        const std::vector<uint32_t> want = weighed(s, c.centre, c.radius);
        EXPECT_TRUE(std::includes(reached.begin(), reached.end(), want.begin(), want.end()));
        EXPECT_TRUE(std::is_sorted(reached.begin(), reached.end()));
        // Run after run: the same strands, each once.
        std::vector<uint32_t> runs;
        s.groomReached(c.centre, c.radius, runs, true);
        std::sort(runs.begin(), runs.end());
        EXPECT_EQ(runs, reached);
        // The dab takes hold of exactly those.
        EXPECT_EQ(s.groomDab(7, c.centre, vec3(), vec3(0, 0, -1), c.radius, 0, false, vec3()), int(want.size()));
    }
    std::vector<uint32_t> none;
    s.groomReached(vec3(2, 2, 2), 0.1f, none);
    EXPECT_TRUE(none.empty());
}

TEST(GroomReach, GoesWithItsSubtool)
{
    Scene s;
    furred(s);
    ASSERT_GT(stroke(s, {0, vec3(0.05f, 0.55f, 0), vec3(0.02f, -0.03f, 0), 0.12f, false}), 0);
    EXPECT_EQ(s.groomReach.tool, s.activeTool());
    s.remove();
    EXPECT_EQ(s.groomReach.tool, nullptr);
    EXPECT_TRUE(s.groomReach.lo.empty());
    // Not groomable: no boxes.
    s.active = 0;
    EXPECT_EQ(s.groomReachNow(), nullptr);
    std::vector<uint32_t> reached{1, 2};
    s.groomReached(vec3(), 10, reached);
    EXPECT_TRUE(reached.empty());
}
