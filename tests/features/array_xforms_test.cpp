// The copy transforms of an array: the stage rules one case each on a box
// from -1 to 1, and random stacks of stages against the plain walk that
// keeps every transform with its shown flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/prim.h"
#include "scene/subtool.h"

namespace
{

// The cube spans -1 to 1, so its centre is the origin and its size is 2 on each axis, which keeps
// the expected pivots easy to work out.
SubTool boxTool(const std::vector<ArrayStage>& stages, bool on = true)
{
    SubTool t;
    t.setMesh(prim::cube(1.0f, 1));
    t.array.on = on;
    t.array.stages = stages;
    return t;
}

ArrayStage stage(int repeat, vec3 offset = vec3())
{
    ArrayStage s;
    s.repeat = repeat;
    s.offset = offset;
    return s;
}

vec3 at(const mat4& m, vec3 p) { return m.transformPoint(p); }

::testing::AssertionResult near(vec3 a, vec3 b)
{
    // Compares by distance, since turns in float leave small remainders where exact zeros are
    // expected.
    if (length(a - b) < 1e-4f) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

// The plain walk: every transform kept with its shown flag.
mat4 plainStageAt(const ArrayStage& s, float t, vec3 q, const mat4* a)
{
    const float k = float(3.14159265358979323846 / 180.0);
    // Read the product from right to left as applied to a point: the pivot goes to the origin,
    // then scale, the turns about X, Y and Z, the alignment if there is one, and last the way back
    // to the pivot plus the share t of the offset.
    mat4 m = mat4::translate(q + s.offset * t);
    if (a) m = m * *a;
    m = m * mat4::rotate(vec3(0, 0, 1), s.rotate.z * t * k) * mat4::rotate(vec3(0, 1, 0), s.rotate.y * t * k) *
        mat4::rotate(vec3(1, 0, 0), s.rotate.x * t * k);
    // The scale runs in a straight line from 1 to its full value: scale 2 at t = 0.5 gives 1.5.
    // Scaling by s * t instead would shrink the first instance to nothing.
    const vec3 sc(1 + (s.scale.x - 1) * t, 1 + (s.scale.y - 1) * t, 1 + (s.scale.z - 1) * t);
    return m * mat4::scale(sc) * mat4::translate(-q);
}

std::vector<mat4> plainXforms(const SubTool& t)
{
    // L and F run side by side. Hidden transforms stay in L because later stages build on them and
    // the size limit counts them.
    std::vector<mat4> L{mat4()};
    std::vector<bool> F{true};
    const ArraySub& a = t.array;
    if (!a.on || a.stages.empty() || t.levels.empty()) return L;
    vec3 lo, hi;
    t.mesh().bounds(lo, hi);
    const vec3 centre = (lo + hi) * 0.5f, size = hi - lo;
    for (const ArrayStage& s : a.stages) {
        // Skipping these stages also keeps n - 1 above zero in the divisions below.
        if (s.repeat <= 1) continue;
        const int n = std::min(s.repeat, 2000);
        // The pivot is given in box sizes from the centre: 0.5 on a box from -1 to 1 lies at 0 +
        // 0.5 * 2 = 1, its right side.
        const vec3 P(centre.x + s.pivot.x * size.x, centre.y + s.pivot.y * size.y, centre.z + s.pivot.z * size.z);
        mat4 A;
        bool hasA = false;
        // A zero offset has no direction to face, and dividing by its length would give values
        // that are not numbers.
        if (s.alignPath && length2(s.offset) > 1e-20f) {
            hasA = true;
            const vec3 d = s.offset / length(s.offset);
            // The cross product of +Z and d, the axis that turns +Z onto d. For a unit d its
            // length is the sine of the angle and d.z the cosine, which is what atan2 takes.
            const vec3 axis(-d.y, d.x, 0);
            // When d lies along Z the axis vanishes: +Z needs no turn, and -Z gets a half turn
            // about Y.
            if (length(axis) < 1e-6f)
                A = d.z > 0 ? mat4() : mat4::rotate(vec3(0, 1, 0), kPi);
            else
                A = mat4::rotate(axis / length(axis), std::atan2(length(axis), d.z));
        }
        if (s.chain) {
            // Taken before the loop, because each push_back changes what back() returns. All the
            // chained copies start from this one frame, even if it is hidden.
            const mat4 B = L.back();
            for (int i = 1; i < n; ++i) {
                // The stage stands to the right of B, so its offset and turns act in the frame of
                // the last copy. Instance 0 would be B itself, so the loop starts at 1. The
                // pattern is not applied to chained copies.
                L.push_back(B * plainStageAt(s, float(i) / float(n - 1), P, hasA ? &A : nullptr));
                F.push_back(true);
            }
        } else {
            std::vector<mat4> L2;
            std::vector<bool> F2;
            for (int i = 0; i < n; ++i) {
                // Instance 0 gets no alignment, so the model and what earlier stages made of it
                // stay unturned.
                const mat4 M = plainStageAt(s, float(i) / float(n - 1), P, hasA && i > 0 ? &A : nullptr);
                bool v = true;
                if (s.patternOff >= 1) {
                    // Instances before the start or past the length are outside the pattern and
                    // stay shown. With on 1 and off 1, c runs 0, 1, 2, 3 and shows 0 and 2.
                    const long long c = (long long)i - std::max(s.patternStart, 0);
                    if (c >= 0 && !(s.patternLength > 0 && c >= s.patternLength)) {
                        const long long on = std::max(s.patternOn, 1);
                        v = c % (on + s.patternOff) < on;
                    }
                }
                for (size_t j = 0; j < L.size(); ++j) {
                    // The stage stands to the left, so it moves the whole earlier stack. Entry j
                    // of instance i lands at i * L.size() + j, an order the results are compared
                    // in.
                    L2.push_back(M * L[j]);
                    // A copy shows only if both its own instance and the entry it came from are
                    // shown.
                    F2.push_back(F[j] && v);
                }
            }
            L.swap(L2);
            F.swap(F2);
        }
        // Tested after the stage is done, so the stage that passes 20,000 is kept whole and only
        // later ones are dropped.
        if (L.size() > 20000) break;
    }
    // The model's own transform is kept whatever the flags say, so the result is never empty.
    std::vector<mat4> out{L[0]};
    for (size_t j = 1; j < L.size(); ++j)
        if (F[j]) out.push_back(L[j]);
    return out;
}

}  // namespace

TEST(ArrayXforms, StageRules)
{
    ArrayStage scaled = stage(3);
    scaled.scale = vec3(2, 2, 2);
    ArrayStage turned = stage(2);
    // Two turns show the order: (0, 1, 0) goes to (0, 0, 1) about X, and the turn about Z leaves
    // it there. Turning about Z first would end at (-1, 0, 0).
    turned.rotate = vec3(90, 0, 90);
    ArrayStage pivoted = stage(2);
    pivoted.rotate = vec3(0, 0, 90);
    pivoted.pivot = vec3(0.5f, 0, 0);
    ArrayStage turn3 = stage(3, vec3(4, 0, 0));
    turn3.rotate = vec3(0, 0, 90);
    ArrayStage chained = stage(2, vec3(2, 0, 0));
    chained.chain = true;
    ArrayStage chainedFirst = stage(3, vec3(2, 0, 0));
    chainedFirst.chain = true;
    ArrayStage pattern = stage(6, vec3(5, 0, 0));
    pattern.patternOff = 1;
    ArrayStage patternRun = pattern;
    patternRun.patternLength = 4;
    ArrayStage alignZero = stage(2);
    alignZero.alignPath = true;
    ArrayStage alignBack = stage(2, vec3(0, 0, -1));
    alignBack.alignPath = true;
    ArrayStage hideAll = stage(2000);
    // The cycle is 1 + 1999 = 2000 instances long. With the 11 of the next stage that makes 22,000
    // transforms, so a third stage is ignored although just 11 are shown.
    hideAll.patternOff = 1999;  // only instance 0 shows; all 2,000 count

    using Check = std::function<void(const std::vector<mat4>&)>;
    struct Case
    {
        const char* name;
        std::vector<ArrayStage> stages;
        bool on;
        size_t count;
        Check check;
    };
    const vec3 o(0, 0, 0);
    const Case cases[] = {
        {"array off", {stage(5, vec3(4, 0, 0))}, false, 1, nullptr},
        {"no stages", {}, true, 1, nullptr},
        {"one copy moved by the offset", {stage(2, vec3(4, 0, 0))}, true, 2,
         [&](const std::vector<mat4>& x) { EXPECT_TRUE(near(at(x[1], o), vec3(4, 0, 0))); }},
        {"repeat 5 steps by a quarter", {stage(5, vec3(4, 0, 0))}, true, 5,
         [&](const std::vector<mat4>& x) {
             for (int i = 1; i < 5; ++i) EXPECT_TRUE(near(at(x[size_t(i)], o), vec3(float(i), 0, 0))) << i;
         }},
        {"scale steps linearly about the pivot", {scaled}, true, 3,
         [&](const std::vector<mat4>& x) {
             EXPECT_TRUE(near(at(x[1], vec3(1, 0, 0)), vec3(1.5f, 0, 0)));
             // The end of the scale is reached only by the last instance; x[1] is halfway, at 1 +
             // (2 - 1) * 0.5 = 1.5.
             EXPECT_TRUE(near(at(x[2], vec3(1, 0, 0)), vec3(2, 0, 0)));
             EXPECT_TRUE(near(at(x[2], o), o));
         }},
        {"turns about X first, then Z", {turned}, true, 2,
         [&](const std::vector<mat4>& x) { EXPECT_TRUE(near(at(x[1], vec3(0, 1, 0)), vec3(0, 0, 1))); }},
        {"pivot 0.5 turns about x = 1", {pivoted}, true, 2,
         [&](const std::vector<mat4>& x) {
             EXPECT_TRUE(near(at(x[1], vec3(1, 0, 0)), vec3(1, 0, 0)));
             // About the point (1, 0, 0) the origin lies at (-1, 0, 0), which a quarter turn about
             // Z takes to (0, -1, 0), giving (1, -1, 0).
             EXPECT_TRUE(near(at(x[1], o), vec3(1, -1, 0)));
         }},
        {"repeat 1 does nothing", {stage(1, vec3(4, 0, 0))}, true, 1, nullptr},
        {"repeat below 1 does nothing", {stage(-5, vec3(4, 0, 0))}, true, 1, nullptr},
        {"repeat 5000 acts as 2000", {stage(5000, vec3(4, 0, 0))}, true, 2000,
         [&](const std::vector<mat4>& x) { EXPECT_TRUE(near(at(x[1999], o), vec3(4, 0, 0))); }},
        {"two stages of 3 and 4", {stage(3, vec3(2, 0, 0)), stage(4, vec3(0, 3, 0))}, true, 12,
         [&](const std::vector<mat4>& x) {
             // Each instance of the second stage holds three entries, so index 3 starts instance
             // 1, at a third of the offset of 3.
             EXPECT_TRUE(near(at(x[3], o), vec3(0, 1, 0)));  // the second stage's instance 1, first entry
             EXPECT_TRUE(near(at(x[11], o), vec3(2, 3, 0)));
         }},
        {"a chained stage goes on from the last copy in its frame", {turn3, chained}, true, 4,
         [&](const std::vector<mat4>& x) {
             EXPECT_TRUE(near(at(x[2], o), vec3(4, 0, 0)));
             // The last copy is turned by 90 degrees about Z, so the chained offset (2, 0, 0)
             // points along Y and leads from (4, 0, 0) to (4, 2, 0).
             EXPECT_TRUE(near(at(x[3], o), vec3(4, 2, 0)));
         }},
        {"a chained first stage goes on from the model", {chainedFirst}, true, 3,
         [&](const std::vector<mat4>& x) { EXPECT_TRUE(near(at(x[2], o), vec3(2, 0, 0))); }},
        {"pattern on 1 off 1 shows every other instance", {pattern}, true, 3,
         [&](const std::vector<mat4>& x) {
             EXPECT_TRUE(near(at(x[1], o), vec3(2, 0, 0)));
             EXPECT_TRUE(near(at(x[2], o), vec3(4, 0, 0)));
         }},
        {"pattern of length 4 shows everything after it", {patternRun}, true, 4,
         [&](const std::vector<mat4>& x) {
             EXPECT_TRUE(near(at(x[1], o), vec3(2, 0, 0)));
             EXPECT_TRUE(near(at(x[2], o), vec3(4, 0, 0)));
             // The pattern covers instances 0 to 3 and hides 1 and 3. Instances 4 and 5 come after
             // it and both show.
             EXPECT_TRUE(near(at(x[3], o), vec3(5, 0, 0)));
         }},
        {"align with no offset adds no turn", {alignZero}, true, 2,
         [&](const std::vector<mat4>& x) { EXPECT_EQ(x[1], mat4()); }},
        {"align along -Z is a half turn about Y, instance 0 unturned", {stage(2, vec3(4, 0, 0)), alignBack}, true, 4,
         [&](const std::vector<mat4>& x) {
             EXPECT_TRUE(near(at(x[1], vec3(0, 0, 1)), vec3(4, 0, 1)));
             // The half turn takes (0, 0, 1) to (0, 0, -1), and the offset of -1 then adds to -2.
             EXPECT_TRUE(near(at(x[2], vec3(0, 0, 1)), vec3(0, 0, -2)));
             EXPECT_TRUE(near(at(x[2], vec3(1, 0, 0)), vec3(-1, 0, -1)));
         }},
        {"the stage past 20,000 stays whole, later ones are ignored",
         {stage(2000, vec3(9, 0, 0)), stage(11, vec3(0, 9, 0)), stage(2, vec3(0, 0, 9))}, true, 22000, nullptr},
        {"hidden transforms count toward the 20,000",
         {hideAll, stage(11, vec3(0, 9, 0)), stage(2, vec3(0, 0, 9))}, true, 11, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SubTool t = boxTool(c.stages, c.on);
        const std::vector<mat4> x = t.arrayXforms();
        ASSERT_EQ(x.size(), c.count);
        EXPECT_EQ(x[0], mat4());
        if (c.check) c.check(x);
    }

    SubTool levelless = boxTool({stage(5, vec3(4, 0, 0))});
    // Without a level there is no mesh to take the box from, so only the model's own transform
    // comes back.
    levelless.levels.clear();
    EXPECT_EQ(levelless.arrayXforms().size(), 1u);
}

TEST(ArrayXforms, RandomStacksMatchThePlainWalk)
{
    // The fixed seed makes a failing round repeatable with the same compiler and library; the
    // standard does not fix how distributions turn the raw numbers into values.
    std::mt19937 rng(73);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto v3 = [&](float lo, float hi) { return vec3(real(lo, hi), real(lo, hi), real(lo, hi)); };
    Mesh model = prim::sphere(1.0f, 3);
    // Moves the sphere off the origin and gives it a different size on each axis, so an error in
    // the pivot's centre or in its scaling by size cannot cancel out.
    for (vec3& p : model.positions) p = vec3(p.x * 2 + 1, p.y, p.z * 0.5f);

    for (int round = 0; round < 300; ++round) {
        SubTool t;
        t.setMesh(model);
        t.array.on = true;
        const int count = pick(1, 4);
        for (int k = 0; k < count; ++k) {
            ArrayStage s;
            s.repeat = pick(-1, 7);
            // Long stages now and then let a stack pass 20,000: 120 * 120 is 14,400, and one more
            // stage of repeat 2 makes 28,800.
            if (pick(0, 9) == 0) s.repeat = pick(60, 120);
            s.offset = pick(0, 5) == 0 ? vec3() : v3(-5, 5);
            s.scale = pick(0, 2) == 0 ? vec3(1, 1, 1) : v3(-2, 2);
            s.rotate = v3(-360, 360);
            s.pivot = v3(-1, 1);
            s.alignPath = pick(0, 2) == 0;
            // A purely random offset would almost never lie along Z, where the alignment has no
            // axis to turn about, so that case is forced here.
            if (pick(0, 5) == 0) s.offset = vec3(0, 0, real(-3, 3));
            // The pattern values reach below their useful range on purpose, so that the clamps to
            // 0 and 1 and the test for no pattern are compared too.
            s.patternStart = pick(-2, 4);
            s.patternLength = pick(-1, 5);
            s.patternOn = pick(-1, 3);
            s.patternOff = pick(-1, 3);
            s.chain = pick(0, 3) == 0;
            t.array.stages.push_back(s);
        }
        const std::vector<mat4> got = t.arrayXforms(), want = plainXforms(t);
        // The sizes must match first, both for the indexing below and because a difference points
        // to the pattern, the chain or the size limit and not to the arithmetic.
        ASSERT_EQ(got.size(), want.size()) << "round " << round;
        // The tolerance grows with the expected entry, from 0.0001 near zero to 0.001 at 9, since
        // stacked stages multiply rounding errors along with the values.
        for (size_t i = 0; i < got.size(); ++i)
            for (int e = 0; e < 16; ++e)
                ASSERT_NEAR(got[i].m[e], want[i].m[e], 1e-4f * (1 + std::fabs(want[i].m[e])))
                    << "round " << round << ", transform " << i;
    }
}
