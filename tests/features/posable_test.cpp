// Posable symmetry: pairing across each axis, the pivot's plane, the
// tolerance floor, refusals that keep the earlier pairing, mutual pairs the
// same on 1 and 8 threads; and the pivot at the middle of what shows.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "core/prim.h"
#include "scene/scene.h"

namespace {

// A closed quad sphere, symmetric across every axis plane.
Mesh ball(vec3 shift = vec3())
{
    Mesh m = prim::sphere(1.0f, 8);
    for (vec3& p : m.positions) p = p + shift;
    m.topologyChanged();
    return m;
}

double meanFirstSide(const Mesh& m)
{
    double sum = 0;
    for (const Face& f : m.faces) sum += double(length(m.positions[size_t(f[1])] - m.positions[size_t(f[0])]));
    return sum / double(m.faces.size());
}

// Points with x > 0 lifted by `amount` mean edge lengths along y.
Mesh liftedHalf(float amount)
{
    Mesh m = ball();
    // Measured before any point moves, so the lift is the same for every point on the positive
    // side.
    const float e = float(meanFirstSide(m));
    // The threshold leaves points on the plane x = 0 where they are, so they can still pair with
    // themselves.
    for (vec3& p : m.positions)
        if (p.x > 1e-4f) p.y += amount * e;
    m.topologyChanged();
    return m;
}

::testing::AssertionResult mutual(const std::vector<int32_t>& pairs)
{
    // Passes when following a pair twice leads back to the start: {1, 0, -1} and a self-pair such
    // as {0} pass, while {1, 2, 0} fails at once because 1 points to 2. Negative entries mean no
    // partner and are skipped.
    for (size_t i = 0; i < pairs.size(); ++i) {
        const int32_t j = pairs[i];
        if (j < 0) continue;
        // The range test has to come first, because it guards the read of the partner's own entry.
        if (size_t(j) >= pairs.size() || pairs[size_t(j)] != int32_t(i))
            return ::testing::AssertionFailure() << i << " pairs with " << j << " alone";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(PosableSymmetry, Pairing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        std::function<Mesh()> mesh;
        // May be empty; the loop calls it only when a case gives one.
        std::function<void(Scene&)> setup;
        int32_t axis;
        float tolerance;
        bool pairsAll;  // else refused with 0
    };
    const Case cases[] = {
        {"a symmetric ball on x", [] { return ball(); }, nullptr, 0, 0.5f, true},
        {"on y", [] { return ball(); }, nullptr, 1, 0.5f, true},
        {"on z", [] { return ball(); }, nullptr, 2, 0.5f, true},
        {"moved to x = 2 without a pivot mirrors across x = 0", [] { return ball(vec3(2, 0, 0)); }, nullptr, 0, 0.5f,
         false},
        {"moved to x = 2 with the pivot there", [] { return ball(vec3(2, 0, 0)); },
         [](Scene& s) {
             // Only the x of this pivot counts on axis 0: a point at x = 3 mirrors to 2 * 2 - 3 =
             // 1, and the 5s in y and z must not disturb the pairing.
             s.pivotSet = 1;
             s.pivot = vec3(2, 5, 5);
         },
         0, 0.5f, true},
        {"a pivot that is not set does not count", [] { return ball(); },
         [](Scene& s) { s.pivot = vec3(0.7f, 0, 0); }, 0, 0.5f, true},
        {"one half lifted by 0.015 edges pairs at tolerance 0.01 (taken as 0.02)", [] { return liftedHalf(0.015f); },
         nullptr, 0, 0.01f, true},
        {"and with a tolerance that is not a number", [] { return liftedHalf(0.015f); }, nullptr, 0, nan, true},
        {"one half lifted by 0.3 edges does not pair at 0.1", [] { return liftedHalf(0.3f); }, nullptr, 0, 0.1f,
         false},
        {"but does at 0.5", [] { return liftedHalf(0.3f); }, nullptr, 0, 0.5f, true},
        {"axis 3", [] { return ball(); }, nullptr, 3, 0.5f, false},
        {"axis -1", [] { return ball(); }, nullptr, -1, 0.5f, false},
        {"no subtool", [] { return ball(); }, [](Scene& s) { s.active = 1; }, 0, 0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        s.reset(c.mesh());
        SubTool& t = *s.tools[0];
        const int32_t P = int32_t(t.mesh().positions.size());
        // An earlier pairing that a refusal keeps.
        const std::vector<int32_t> earlier(size_t(P), 7);
        // Every point paired with 7 is not a mutual pairing, so if a successful call left this
        // list in place, mutual() would fail at point 0.
        t.posablePairs = earlier;
        t.posableAxis = 2;
        s.posableOn = true;
        // Runs after the reset and the earlier pairing, so a case can change the pivot or the
        // active index without being overwritten. The reference t still reaches the first subtool
        // when active is moved to 1.
        if (c.setup) c.setup(s);
        const int32_t n = s.posableSymmetry(c.axis, c.tolerance);
        if (!c.pairsAll) {
            // A refusal returns 0 and must leave the pairs, the axis and the switch as they were.
            EXPECT_EQ(n, 0);
            EXPECT_EQ(t.posablePairs, earlier);
            EXPECT_EQ(t.posableAxis, 2);
            EXPECT_TRUE(s.posableOn);
            continue;
        }
        EXPECT_EQ(n, P);
        ASSERT_EQ(t.posablePairs.size(), size_t(P));
        EXPECT_TRUE(mutual(t.posablePairs));
        EXPECT_EQ(t.posableAxis, c.axis);
        EXPECT_TRUE(s.posableOn);
        // The mirror plane lies at the pivot's coordinate on the chosen axis, or at 0 when no
        // pivot is set.
        const float c0 = s.pivotSet ? s.pivot[c.axis] : 0.0f;
        const std::vector<vec3>& p = t.mesh().positions;
        for (int32_t i = 0; i < P; ++i) {
            const int32_t j = t.posablePairs[size_t(i)];
            ASSERT_GE(j, 0) << i;
            vec3 q = p[size_t(i)];
            q[c.axis] = 2 * c0 - q[c.axis];
            // The partner is the point at the mirror image (an unlifted
            // neighbour along y for the lifted half).
            EXPECT_LT(std::fabs(p[size_t(j)][c.axis] - q[c.axis]), 1e-4f) << i;
            if (std::fabs(p[size_t(i)][c.axis] - c0) < 1e-6f) { EXPECT_EQ(j, i) << "a point on the plane"; }
        }
    }
}

TEST(PosableSymmetry, TooFewPairsAndTheSameOnAnyThreadCount)
{
    // Half the ball squashed: most points find no partner.
    Mesh lopsided = ball();
    // A point at (0.5, 0.5) goes to (0.3, 0.65), far from the mirror image of its former partner,
    // which stays put.
    for (vec3& p : lopsided.positions)
        if (p.x > 0.05f) p = vec3(p.x * 0.6f, p.y * 1.3f, p.z);
    lopsided.topologyChanged();
    Scene s;
    s.reset(lopsided);
    EXPECT_EQ(s.posableSymmetry(0, 0.5f), 0);
    EXPECT_FALSE(s.posableOn);
    EXPECT_TRUE(s.tools[0]->posablePairs.empty());

    // A finer ball (many blocks of points) with a bump on one side: most
    // points pair, the same on 1 and 8 threads.
    Mesh bumped = prim::sphere(1.0f, 40);
    // The bump is pushed out on the positive x side only, so its points and their former partners
    // should not all pair, which keeps the count below the total.
    for (vec3& p : bumped.positions)
        if (p.x > 0.3f && p.y > 0.3f) p = p * 1.3f;
    bumped.topologyChanged();
    std::vector<int32_t> one, eight;
    int32_t n1 = 0, n8 = 0;
    // Kept so the thread count can be put back; otherwise the 8 set by the last run would carry
    // over into later tests.
    const int threads = omp_get_max_threads();
    for (int k : {1, 8}) {
        omp_set_num_threads(k);
        Scene b;
        b.reset(bumped);
        (k == 1 ? n1 : n8) = b.posableSymmetry(0, 0.5f);
        (k == 1 ? one : eight) = b.tools[0]->posablePairs;
    }
    omp_set_num_threads(threads);
    EXPECT_GT(n1, 0);
    EXPECT_LT(n1, int32_t(bumped.positions.size()));
    EXPECT_EQ(n1, n8);
    EXPECT_EQ(one, eight);
    EXPECT_TRUE(mutual(one));
    int32_t paired = 0;
    // The returned count is of points with a partner, not of couples: two points paired with each
    // other add 2, a point paired with itself adds 1.
    for (int32_t j : one) paired += j >= 0;
    EXPECT_EQ(paired, n1);
}

TEST(PosableSymmetry, OffClearsTheFlagAndThePairs)
{
    Scene s;
    s.reset(ball());
    // Makes sure there are pairs to clear, or the checks below would prove nothing.
    ASSERT_GT(s.posableSymmetry(0, 0.5f), 0);
    s.posableSymmetryOff();
    EXPECT_FALSE(s.posableOn);
    EXPECT_TRUE(s.tools[0]->posablePairs.empty());
    // A plain clear() may keep the storage, so zero capacity shows that the memory was given back
    // as well.
    EXPECT_EQ(s.tools[0]->posablePairs.capacity(), 0u);

    ASSERT_GT(s.posableSymmetry(0, 0.5f), 0);
    // The scene has one subtool, at index 0, so this index names none; switching off must still
    // drop the flag.
    s.active = 1;  // no subtool
    s.posableSymmetryOff();
    EXPECT_FALSE(s.posableOn);
}

TEST(Pivot, SetAtTheMiddleOfWhatShows)
{
    struct Case
    {
        const char* what;
        std::function<void(Scene&, Mesh&)> setup;
        bool set;
        vec3 pivot;
    };
    // Lies outside the box, so a refused call that moved the pivot would show.
    const vec3 old(9, 9, 9);
    const Case cases[] = {
        {"everything shows", nullptr, true, vec3(0.5f, 0, 0)},
        {"the faces with x below 0.5 hidden",
         [](Scene&, Mesh& m) {
             // Hides a face if even one corner is below 0.5. The faces left span x from 0.5 to 2,
             // whose middle is 1.25.
             for (size_t f = 0; f < m.faces.size(); ++f) {
                 const Face& fc = m.faces[f];
                 bool low = false;
                 for (int k = 0; k < 4; ++k) low = low || m.positions[size_t(fc[size_t(k)])].x < 0.5f;
                 if (low) m.groups[f] |= kHiddenBit;
             }
         },
         true, vec3(1.25f, 0, 0)},
        {"every face hidden", [](Scene&, Mesh& m) { for (int& g : m.groups) g |= kHiddenBit; }, false, old},
        {"hidden bits without one group word per face do not count",
         [](Scene&, Mesh& m) {
             // Dropping one word makes the list shorter than the face list, so the hidden bits are
             // ignored and the whole box counts, with its middle at 0.5.
             for (int& g : m.groups) g |= kHiddenBit;
             m.groups.pop_back();
         },
         true, vec3(0.5f, 0, 0)},
        {"no faces", [](Scene&, Mesh& m) { m.faces.clear(); m.groups.clear(); }, false, old},
        {"no subtool", [](Scene& s, Mesh&) { s.active = 1; }, false, old},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        // A box from x -1 to 2 (grid lines at -1, -0.25, 0.5, 1.25, 2), y and z -1 to 1.
        Mesh m = prim::cube(1, 4);
        // Maps x from -1..1 to -1..2, so the expected middle is 0.5 and cannot be mistaken for the
        // origin.
        for (vec3& p : m.positions) p.x = p.x * 1.5f + 0.5f;
        m.ensureAttributes();
        s.reset(m);
        s.pivot = old;
        // Edits the mesh held by the scene, not the local m, since setPivot() works on the scene.
        if (c.setup) c.setup(s, s.tools[0]->mesh());
        EXPECT_EQ(s.setPivot(), c.set);
        EXPECT_EQ(bool(s.pivotSet), c.set);
        EXPECT_LT(length(s.pivot - c.pivot), 1e-5f) << s.pivot.x << " " << s.pivot.y << " " << s.pivot.z;
    }
}
