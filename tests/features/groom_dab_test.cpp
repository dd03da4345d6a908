// One groom dab on small strand fixtures: weights and propagation, the
// motion and paint rules, springs, lengths, collision with a shown sphere,
// ring shapes carried along, refusals, and the same points at any thread
// count.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <tuple>

#include "core/prim.h"
#include "features/groom.h"
#include "scene/scene.h"
#include "tests/features/groom_fixture.h"

using groomtest::spine;

namespace
{
// Looks straight down -z, so the brush axis runs parallel to z; the twist and blow cases stand
// their strand along z to place it exactly on that axis.
const vec3 kView(0, 0, -1);
const vec3 kRed(1, 0, 0);

// Arguments of one groomDab call, filled by position in the tables below. Trailing fields left out
// take the defaults: {0, vec3(1, 1, 0), a} runs with radius 0.1, strength 1, not inverted.
// Reordering the fields would silently change the meaning of the brace lists.
struct Dab
{
    int kind = 0;
    vec3 centre;
    vec3 motion;
    float radius = 0.1f;
    float strength = 1;
    bool invert = false;
    vec3 view = kView;
};

// Returns what groomDab returns: the number of strands taken, 0 when the brush reaches none, -1
// when the dab is refused. The paint colour is fixed to red, so a test of a bad colour has to call
// groomDab itself.
int run(Scene& s, const Dab& d) { return s.groomDab(d.kind, d.centre, d.motion, d.view, d.radius, d.strength, d.invert, kRed); }

// One strand at the origin, five rings 0.1 apart along +y, settings that let
// the motion rules show plainly.
void plainAs(Scene& s, const groomtest::Layout& lay)
{
    groomtest::load(s, {vec3()}, lay);
    // With preserve and stiffness at 0 a ring's move is simply the motion times its weight, which
    // lets the cases compare offsets with plain numbers. Cases that need another setting change it
    // after this call, since load replaces the whole scene.
    s.groom.preserve = 0;
    s.groom.stiffness = 0;
    s.groom.forward = 0.8f;
    s.groom.inverse = 0;
}

void plain(Scene& s) { plainAs(s, groomtest::Layout{}); }

// A sphere as subtool 1 and strands on `roots` as subtool 2, the active one.
void furredBall(Scene& s, float radius, int segments, const std::vector<vec3>& roots, const groomtest::Layout& lay)
{
    // Order matters here: reset makes the ball tools[0], then add appends the hair as tools[1].
    // Only the mesh goes through add, so the strand layout has to be copied over by hand before
    // the first dab.
    Mesh ball = prim::sphere(radius, segments);
    ball.topologyChanged();
    s.reset(ball);
    SubTool hair = groomtest::strandsTool(roots, lay);
    s.add(hair.levels[0]);
    s.tools[1]->groom = hair.groom;
}

// Length of the piece between ring j - 1 and ring j. Needs j >= 1, as j = 0 would wrap the
// unsigned index.
float segment(const std::vector<vec3>& c, size_t j) { return length(c[j] - c[j - 1]); }
}  // namespace

// Runs a table of single dabs, each on its own fresh strand. The shared loop checks the taken
// count and that the root is still; the case's own check looks at the rest of the spine or at the
// colours.
TEST(GroomDab, EdgeCases)
{
    struct Case
    {
        const char* what;
        std::function<void(Scene&)> setup;
        Dab dab;
        // Strands with at least one ring inside the brush, not strands that moved: the root-only
        // case and the strength 0 paint both expect 1 while nothing changes.
        int taken;
        // Checks the spine before and after, with the scene.
        std::function<void(const std::vector<vec3>&, const std::vector<vec3>&, Scene&)> check;
    };
    const vec3 a(0.05f, 0, 0);
    // The radii pick out the rings. In the root-only case the centre lies 0.05 below the root with
    // radius 0.08, so the root is inside and ring 1, at 0.15, is not. Forward is 0.8 there, yet
    // the later rings must stay put as well.
    const Case cases[] = {
        {"a brush over no ring moves nothing", plain, {0, vec3(1, 1, 0), a}, 0,
         [](auto& c0, auto& c1, Scene& s) {
             EXPECT_EQ(c1, c0);
             EXPECT_EQ(s.groomDabs, 1);  // still counted
         }},
        {"the root ring alone is taken but stays", plain, {0, vec3(0, -0.05f, 0), a, 0.08f}, 1,
         [](auto& c0, auto& c1, Scene&) { EXPECT_EQ(c1, c0); }},
        {"forward propagation from the one ring inside", plain, {0, vec3(0, 0.2f, 0), a, 0.05f, 0.5f}, 1,
         [a](auto& c0, auto& c1, Scene&) {
             // Only ring 2 lies within 0.05 of the centre, and at distance 0 its weight is the
             // full 1. Rings 3 and 4 both get 0.8 of that, a move of 0.04 along x; the factor does
             // not compound to 0.64 at ring 4.
             const float w[] = {0, 0, 1, 0.8f, 0.8f};  // Comb doubles strength 0.5
             for (size_t j = 0; j < 5; ++j) EXPECT_NEAR(length(c1[j] - c0[j] - a * w[j]), 0, 1e-6f) << j;
         }},
        {"inverse propagation toward the root",
         [](Scene& s) {
             plain(s);
             s.groom.forward = 0;
             s.groom.inverse = 0.5f;
         },
         {0, vec3(0, 0.3f, 0), a, 0.05f, 0.5f}, 1,
         [a](auto& c0, auto& c1, Scene&) {
             // Ring 3 is the one inside. Rings 1 and 2 get half its weight without compounding,
             // the root keeps 0 in spite of the inverse setting, and ring 4 gets 0 because forward
             // is off.
             const float w[] = {0, 0.5f, 0.5f, 1, 0};
             for (size_t j = 0; j < 5; ++j) EXPECT_NEAR(length(c1[j] - c0[j] - a * w[j]), 0, 1e-6f) << j;
         }},
        {"comb with preserve 1 only bends",
         [](Scene& s) {
             plain(s);
             s.groom.preserve = 1;
         },
         {0, vec3(0, 0.3f, 0), vec3(0.2f, 0, 0), 0.3f}, 1,
         [](auto& c0, auto& c1, Scene&) {
             // The first check proves the strand really bent, since a dab that did nothing would
             // also keep the lengths. The rings lie at different distances from the centre, so
             // moving them by weight alone would stretch the segments between them.
             EXPECT_GT(c1[4].x, 0.05f);
             for (size_t j = 1; j < 5; ++j) EXPECT_NEAR(segment(c1, j), segment(c0, j), 1e-5f) << j;
         }},
        {"inverted lengthen shrinks, never below 0.05 of a segment",
         [](Scene& s) {
             plain(s);
             s.groom.forward = 1;
         },
         {1, vec3(0, 0.4f, 0), vec3(), 0.6f, 1, true}, 1,
         [](auto& c0, auto& c1, Scene&) {
             // Starts at 1 so the segment leaving the root is checked too. The floor is relative:
             // a 0.1 segment may shrink to 0.005 but no further, so it never collapses or turns
             // over.
             for (size_t j = 1; j < 5; ++j) {
                 EXPECT_LT(segment(c1, j), segment(c0, j)) << j;
                 EXPECT_GE(segment(c1, j), 0.05f * segment(c0, j)) << j;
                 EXPECT_NEAR(c1[j].x, 0, 1e-6f) << j;  // along its own direction
             }
         }},
        {"lengthen grows", plain, {1, vec3(0, 0.4f, 0), vec3(), 0.6f}, 1,
         [](auto& c0, auto& c1, Scene&) { EXPECT_GT(c1[4].y, c0[4].y + 0.01f); }},
        {"spike on coinciding first rings stands up along +y",
         [](Scene& s) {
             plainAs(s, groomtest::Layout{5, 3, 1, 0.1f, 0.01f, vec3(1, 0, 0)});
             SubTool& t = *s.tools[0];
             // Puts the three points of ring 1 onto those of the root ring, so the first segment
             // has no length and gives no direction. Clearing the accepted spine below takes away
             // the other source, which leaves +y as the fallback.
             for (int k = 0; k < 3; ++k) t.mesh().positions[size_t(3 + k)] = t.mesh().positions[size_t(k)];
             t.groom.rest.clear();
         },
         {3, vec3(0.2f, 0, 0), vec3(), 1.0f}, 1,
         [](auto& c0, auto& c1, Scene&) {
             // Each ring goes 0.4 w of the way to the +y line from the root.
             for (size_t j = 2; j < 5; ++j) {
                 // Ring 2 starts at x = 0.2, right at the brush centre, where w is 1; going 0.4 of
                 // the way to x = 0 brings it to about 0.12, well under the 0.18 allowed. Ring 1
                 // is skipped because it starts on the root.
                 EXPECT_GT(c1[j].y, 0.02f) << j;
                 EXPECT_LT(c1[j].x, c0[j].x - 0.02f) << j;
                 EXPECT_NEAR(c1[j].z, 0, 1e-6f) << j;
             }
         }},
        {"spike inverted droops", plain, {3, vec3(0, 0.4f, 0), vec3(), 0.6f, 1, true}, 1,
         [](auto& c0, auto& c1, Scene&) { EXPECT_LT(c1[4].y, c0[4].y - 0.01f); }},
        {"twist leaves a strand on its axis",
         [](Scene& s) { plainAs(s, groomtest::Layout{5, 3, 1, 0.1f, 0.01f, vec3(0, 0, 1)}); },
         {4, vec3(0, 0, 0.2f), vec3(), 0.5f}, 1,
         [](auto& c0, auto& c1, Scene&) {
             // The view runs along z through the centre, so turning about it leaves points on that
             // line in place. Only ring centres are compared; the points of a ring may still turn
             // around theirs.
             for (size_t j = 0; j < 5; ++j) EXPECT_NEAR(length(c1[j] - c0[j]), 0, 1e-6f) << j;
         }},
        {"blow pushes a strand on its axis along v x U",
         [](Scene& s) { plainAs(s, groomtest::Layout{5, 3, 1, 0.1f, 0.01f, vec3(0, 0, 1)}); },
         {5, vec3(0, 0, 0.2f), vec3(), 0.5f}, 1,
         [](auto& c0, auto& c1, Scene&) {
             // A strand on the axis has no side of its own to be pushed to, so the direction comes
             // from the cross product: (0, 0, -1) x (0, 1, 0) = (1, 0, 0). Hence x must grow while
             // y stays.
             EXPECT_GT(c1[4].x, c0[4].x + 0.01f);
             EXPECT_NEAR(c1[4].y, c0[4].y, 1e-6f);
         }},
        {"clump gathers toward the brush axis",
         [](Scene& s) { plain(s); }, {2, vec3(0.05f, 0.2f, 0), vec3(), 0.5f}, 1,
         [](auto& c0, auto& c1, Scene&) { EXPECT_GT(c1[4].x, c0[4].x + 0.001f); }},
        {"clump inverted spreads", [](Scene& s) { plain(s); }, {2, vec3(0.05f, 0.2f, 0), vec3(), 0.5f, 1, true}, 1,
         [](auto& c0, auto& c1, Scene&) { EXPECT_LT(c1[4].x, c0[4].x - 0.001f); }},
        {"springness pulls back toward the accepted spine",
         [](Scene& s) {
             plain(s);
             s.groom.springness = 1;
         },
         {0, vec3(0, 0.3f, 0), vec3(0.1f, 0, 0), 0.3f}, 1,
         [](auto&, auto& c1, Scene& s) {
             // Repeats the same dab in a second scene that keeps the default springness, as the
             // reference. The sprung strand's last ring must end at least 0.01 short of it in x.
             Scene free;
             plain(free);
             run(free, {0, vec3(0, 0.3f, 0), vec3(0.1f, 0, 0), 0.3f});
             EXPECT_LT(c1[4].x, spine(free, 0)[4].x - 0.01f);
             (void)s;
         }},
        {"colorize at strength 0 counts but paints nothing", plain, {7, vec3(0, 0.2f, 0), vec3(), 0.3f, 0}, 1,
         [](auto&, auto&, Scene& s) {
             // The colours stay at the white the fixture gave them. The flag is set all the same,
             // so groomPainted tells that a paint dab took hold, not that a colour changed.
             for (const vec3& c : s.tools[0]->mesh().colors) EXPECT_EQ(c, vec3(1, 1, 1));
             EXPECT_TRUE(s.groomPainted);
         }},
        {"paint on a level without colours makes them grey first",
         [](Scene& s) {
             plain(s);
             s.tools[0]->mesh().colors.clear();
         },
         {8, vec3(0, 0, 0), vec3(), 0.15f}, 1,
         [](auto& c0, auto& c1, Scene& s) {
             const std::vector<vec3>& c = s.tools[0]->mesh().colors;
             // Five rings of three points and the tip make 16. Going from grey 0.8 toward red 1,
             // the red channel passes 0.9 only when more than half is mixed in. The root takes
             // paint although motion never moves it, and the tip stays exactly grey although
             // forward is 0.8.
             ASSERT_EQ(c.size(), 16u);
             EXPECT_GT(c[0].x, 0.9f);  // the root ring, painted most
             EXPECT_LT(c[0].y, 0.79f);
             EXPECT_EQ(c[15], vec3(0.8f, 0.8f, 0.8f));  // the tip, outside the brush
             EXPECT_EQ(c1, c0);  // paint moves nothing
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        c.setup(s);
        // Read after setup, so the checks compare with the strand as the case shaped it, including
        // the collapsed ring of the spike case.
        const std::vector<vec3> before = spine(s, 0);
        EXPECT_EQ(run(s, c.dab), c.taken) << c.what;
        const std::vector<vec3> after = spine(s, 0);
        EXPECT_EQ(after[0], before[0]) << c.what;  // roots never move
        c.check(before, after, s);
    }
}

TEST(GroomDab, CombStrengthIsDoubled)
{
    // Returns all the points of the strand, not just the tip, so the comparisons below cover the
    // whole tube.
    auto tipAfter = [](float strength) {
        Scene s;
        plain(s);
        run(s, {0, vec3(0, 0.3f, 0), vec3(0.1f, 0, 0), 0.3f, strength});
        return s.tools[0]->mesh().positions;
    };
    // Equal results show a cap as well as the doubling: 0.5 becomes 1, and 1 would become 2 but is
    // held at 1.
    EXPECT_EQ(tipAfter(0.5f), tipAfter(1));
    Scene half;
    plain(half);
    // Full strength with half the motion moves by 1 * 0.05, the same as 0.5 * 0.1. Halving is
    // exact in binary floats, so the points can be compared with == and no tolerance.
    run(half, {0, vec3(0, 0.3f, 0), vec3(0.05f, 0, 0), 0.3f, 1});
    EXPECT_EQ(tipAfter(0.25f), half.tools[0]->mesh().positions);  // 0.25 doubled is 0.5: as half the move
}

// Motion kinds carry a ring as a rigid piece: it may shift and turn, but the distances between its
// points stay. A tube would otherwise flatten or swell as it is groomed.
TEST(GroomDab, RingsKeepTheirShape)
{
    // Spike droops (Alt): a straight strand already stands as spiked.
    for (int kind : {0, 2, 3, 4, 5, 6}) {
        Scene s;
        groomtest::load(s, groomtest::row(3, 0.05f), groomtest::Layout{8, 4, 1, 0.1f, 0.02f});
        const std::vector<vec3> p0 = s.tools[0]->mesh().positions;
        ASSERT_EQ(run(s, {kind, vec3(0, 0.4f, 0), vec3(0.15f, 0, 0.05f), 0.5f, 1, kind == 3}), 3) << kind;
        const std::vector<vec3>& p = s.tools[0]->mesh().positions;
        EXPECT_NE(p, p0) << kind;
        for (size_t ring = 0; ring < 3 * 8; ++ring) {
            // Index of the ring's first point. Ring 10 is ring 2 of strand 1, so q = 33 + 2 * 4 =
            // 41; counting 4 points a ring straight through would give 40, which is off by the tip
            // of strand 0.
            const size_t q = (ring / 8) * 33 + (ring % 8) * 4;  // 33 points a strand, the tip last
            for (size_t a = 0; a < 4; ++a)
                for (size_t b = a + 1; b < 4; ++b)
                    EXPECT_NEAR(length(p[q + a] - p[q + b]), length(p0[q + a] - p0[q + b]), 1e-5f)
                        << kind << " ring " << ring;
        }
    }
}

TEST(GroomDab, TurbulenceRepeatsPerDabCount)
{
    auto ruffled = [](int dabsBefore) {
        Scene s;
        groomtest::load(s, groomtest::row(4, 0.05f));
        // The ruffling depends on the dab count, so setting it by hand replays a given dab: the
        // same count gives identical points, the next one a different pattern.
        s.groomDabs = dabsBefore;
        run(s, {6, vec3(0, 0.3f, 0), vec3(), 0.4f});
        return s.tools[0]->mesh().positions;
    };
    EXPECT_EQ(ruffled(3), ruffled(3));
    EXPECT_NE(ruffled(3), ruffled(4));
    Scene s;
    groomtest::load(s, groomtest::row(4, 0.05f));
    const std::vector<vec3> p0 = s.tools[0]->mesh().positions;
    // The motion is zero here, so the change must come from the turbulence itself.
    run(s, {6, vec3(0, 0.3f, 0), vec3(), 0.4f});
    EXPECT_NE(s.tools[0]->mesh().positions, p0);
}

TEST(GroomDab, CollisionKeepsStrandsOffAShownSubtool)
{
    // A strand standing on a unit sphere, combed down into it.
    auto combed = [](float tolerance, bool shown) {
        // The strand and the ball are returned as copies because the scene ends with this lambda.
        // Tolerance 0 gives the free run that the other two are measured against.
        Scene s;
        furredBall(s, 1, 24, {vec3(0.3f, 1.0f, 0)}, groomtest::Layout{5, 3, 1, 0.1f});
        s.tools[0]->visible = shown;
        s.groom.preserve = 0;
        s.groom.stiffness = 0;
        s.groom.tolerance = tolerance;
        s.groom.variations = 0;
        EXPECT_EQ(s.groomDab(0, vec3(0.3f, 1.3f, 0), vec3(0, -0.6f, 0), kView, 0.5f, 1, false, kRed), 1);
        return std::make_pair(spine(s, 0), s.tools[0]->mesh());
    };
    const auto [free, sphere] = combed(0, true);
    // Control for the last check: without collision the comb must really drive the strand inside
    // the unit sphere, or staying outside would prove nothing.
    EXPECT_LT(length(free[4]), 0.95f);  // passed into the sphere
    const auto hidden = combed(0.5f, false).first;
    EXPECT_EQ(hidden, free);  // a hidden subtool is no obstacle
    const auto kept = combed(0.5f, true).first;
    const float d0 = 0.1f * 0.5f;  // half the strand's mean segment
    // Skips the root, which is never moved: it stands at distance sqrt(0.3^2 + 1) = 1.044 from the
    // centre, about 0.044 off the unit sphere and so already nearer than d0 = 0.05.
    for (size_t j = 1; j < kept.size(); ++j) {
        vec3 n;
        int face = -1;
        const vec3 q = sphere.closestPoint(kept[j], &n, &face);
        ASSERT_GE(face, 0);
        // The offset is measured along the surface normal, so a ring inside the ball comes out
        // negative and fails; a plain distance could not tell inside from outside.
        EXPECT_GE(dot(kept[j] - q, n), d0 - 2e-3f) << j;
    }
}

TEST(GroomDab, RefusalsChangeNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        int kind;
        vec3 centre, motion, view;
        float radius, strength;
    };
    // A brush that would take the strand, so each case below is refused for its one bad value
    // alone.
    const vec3 c(0, 0.2f, 0), a(0.1f, 0, 0);
    const Case cases[] = {
        {"kind -1", -1, c, a, kView, 0.3f, 1},
        {"kind 9", 9, c, a, kView, 0.3f, 1},
        {"radius 0", 0, c, a, kView, 0, 1},
        {"radius NaN", 0, c, a, kView, nan, 1},
        {"centre NaN", 0, vec3(nan, 0, 0), a, kView, 0.3f, 1},
        {"motion infinite", 0, c, vec3(0, inf, 0), kView, 0.3f, 1},
        {"view NaN", 4, c, a, vec3(0, 0, nan), 0.3f, 1},
        {"strength NaN", 0, c, a, kView, 0.3f, nan},
    };
    for (const Case& k : cases) {
        Scene s;
        plain(s);
        const std::vector<vec3> p0 = s.tools[0]->mesh().positions;
        EXPECT_EQ(s.groomDab(k.kind, k.centre, k.motion, k.view, k.radius, k.strength, false, kRed), -1) << k.what;
        EXPECT_EQ(s.tools[0]->mesh().positions, p0) << k.what;
        // A refused dab is not counted, unlike one that merely misses, which returns 0 and raises
        // the count to 1. The count must stay exact because turbulence depends on it.
        EXPECT_EQ(s.groomDabs, 0) << k.what;
    }
    Scene s;
    plain(s);
    EXPECT_EQ(s.groomDab(7, c, a, kView, 0.3f, 1, false, vec3(nan, 0, 0)), -1);  // a paint colour too
}

TEST(GroomDab, SamePointsAtAnyThreadCount)
{
    // Strands next to a shown sphere, a few runs' worth and more than run on
    // one thread; the dab visits them run after run, not in index order.
    // Without the sphere's ray tree its closest points come from the plain
    // walk over its BVH alone, not from one started near the answer.
    auto groomed = [](int threads, int kind, int count, bool plainWalk = false) {
        Scene s;
        std::vector<vec3> roots;
        const int side = int(std::ceil(std::sqrt(float(count))));
        const float step = 0.8f / float(side);
        for (int i = 0; i < count; ++i) {
            // Index order strides across the patch, so the runs differ from it.
            const int at = int((uint32_t(i) * 2654435761u) % uint32_t(count));
            // Cell `at` of a square grid laid over the top of the ball. With 400 strands side is
            // 20 and step 0.04, so at = 45 is column 5, row 2: x = -0.2, z = -0.32. The product
            // wraps at 32 bits, so two strands can share a root; the comparison goes by index and
            // does not mind.
            roots.push_back(vec3(float(at % side) * step - 0.4f, 0.5f, float(at / side) * step - 0.4f));
        }
        furredBall(s, 0.5f, 16, roots, groomtest::Layout{6, 2, 0, 0.05f});
        if (plainWalk)
            s.tools[0]->mesh().rayTree = RayTree();
        s.groom.inverse = 0.3f;
        s.groom.springness = 0.2f;
        s.groomBegin();
        const int before = omp_get_max_threads();
        // Set after groomBegin and put back right after the dab, so that only the dab runs at the
        // tested count and later tests in the process keep theirs.
        omp_set_num_threads(threads);
        const int n =
            s.groomDab(kind, vec3(0, 0.6f, 0), vec3(0.1f, -0.2f, 0), vec3(0.2f, -0.3f, -1), 0.3f, 0.7f, false, kRed);
        omp_set_num_threads(before);
        const Mesh& m = s.tools[1]->mesh();
        return std::make_tuple(n, m.positions, m.normals, m.colors);
    };
    for (int count : {400, 6000})
        for (int kind : {0, 4, 6, 7}) {
            SCOPED_TRACE(std::to_string(count) + " strands, kind " + std::to_string(kind));
            const auto one = groomed(1, kind, count), eight = groomed(8, kind, count),
                       plain = groomed(8, kind, count, true);
            // Guards against an empty pass: more than 100 of 400 or 1500 of 6000 strands must be
            // taken, or equal results would mean little.
            EXPECT_GT(std::get<0>(one), count / 4);
            const auto same = [](const std::vector<vec3>& a, const std::vector<vec3>& b) {
                // Compares bits, not values, so even a last-digit difference from another order of
                // work or another closest-point walk fails.
                return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(vec3)) == 0;
            };
            for (const auto* other : {&eight, &plain}) {
                EXPECT_EQ(std::get<0>(one), std::get<0>(*other));
                EXPECT_TRUE(same(std::get<1>(one), std::get<1>(*other)));
                EXPECT_TRUE(same(std::get<2>(one), std::get<2>(*other)));
                EXPECT_TRUE(same(std::get<3>(one), std::get<3>(*other)));
            }
        }
}
