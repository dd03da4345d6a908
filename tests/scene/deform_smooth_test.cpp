// The smoothing rows (one relaxation step, the pass count, the polygroup
// border modes, Keep Form, roughening) and the symmetry rows (ReSym with and
// without a masked half, Smart ReSym), and the same result on one thread and
// on eight.
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/prim.h"
#include "ops/ops.h"
#include "scene/deformers.h"
#include "scene/scene.h"
#include "tests/test_meshes.h"

namespace {

void start(Scene& s, Mesh m)
{
    m.topologyChanged();
    s.reset(std::move(m));
    s.undoStack.clear();
}

DeformOp op(const char* name, float amount, bool keepForm, const char* axes = "")
{
    DeformOp o;
    o.kind = deformKind(name);
    o.amount = amount;
    o.keepForm = keepForm;
    o.axes = {{0, 0, 0}};
    for (const char* c = axes; *c; ++c)
        o.axes[size_t(*c - 'x')] = 1;
    return o;
}

// The positions after one row on a fresh scene holding m.
std::vector<vec3> after(const Mesh& m, const DeformOp& o)
{
    Scene s;
    start(s, m);
    EXPECT_TRUE(s.deform(o, false));
    return s.activeTool()->mesh().positions;
}

// A closed sphere with a bump, split into two polygroups by the sign of x.
Mesh twoGroupSphere(int n)
{
    Mesh m = testmesh::bumpySphere(n);
    for (size_t f = 0; f < m.faces.size(); ++f)
        m.groups[f] = m.faceCenter(int(f)).x > 0 ? 2 : 1;
    return m;
}

std::vector<uint8_t> groupBorder(const Mesh& m)
{
    std::vector<uint8_t> flag(m.positions.size(), 0);
    for (size_t v = 0; v < m.positions.size(); ++v)
    {
        const IdxSpan fs = m.facesOf(int(v));
        for (size_t k = 0; k < fs.size(); ++k)
            flag[v] |= m.groups[size_t(fs[k])] != m.groups[size_t(fs[0])];
    }
    return flag;
}

bool near3(vec3 a, vec3 b, float tol)
{
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol;
}

float maxGap(const std::vector<vec3>& a, const std::vector<vec3>& b)
{
    float g = 0;
    for (size_t i = 0; i < a.size(); ++i)
        g = std::max(g, length(a[i] - b[i]));
    return g;
}

}  // namespace

TEST(SmoothPass, ModesOnOnePoint)
{
    // The middle point of a 2 x 2 grid lifted by 1: its four neighbours lie
    // flat, so it moves half-way down; a corner averages its two neighbours.
    Mesh m = testmesh::grid(2);
    m.positions[4].z = 1;
    m.addVertex({9, 9, 9});  // on no face
    m.topologyChanged();
    std::vector<vec3> p = m.positions;
    smoothPass(m, p, 0.5f, kSmoothPlain, nullptr);
    EXPECT_TRUE(near3(p[4], vec3(1, 1, 0.5f), 1e-6f));
    EXPECT_TRUE(near3(p[0], vec3(0.25f, 0.25f, 0), 1e-6f));  // point 4 is no neighbour
    EXPECT_EQ(p[9], vec3(9, 9, 9));

    // Sliding: the move along the point's stored normal is taken out.
    m.normals[4] = vec3(0, 0, 1);
    p = m.positions;
    smoothPass(m, p, 0.5f, kSmoothSliding, nullptr);
    EXPECT_EQ(p[4], m.positions[4]);

    // Flagged points: mode 2 keeps them, mode 3 averages flagged neighbours
    // only (none flagged: the point stays); modes 0 and 1 ignore the flags.
    std::vector<uint8_t> border(m.positions.size(), 0);
    border[4] = border[1] = border[3] = 1;
    p = m.positions;
    smoothPass(m, p, 0.5f, kSmoothBorderStays, &border);
    EXPECT_EQ(p[4], m.positions[4]);
    EXPECT_NE(p[0], m.positions[0]);
    p = m.positions;
    smoothPass(m, p, 0.5f, kSmoothBorderSlides, &border);
    EXPECT_TRUE(near3(p[4], vec3(0.75f, 0.75f, 0.5f), 1e-6f));  // toward the mean of points 1 and 3
    border = std::vector<uint8_t>(m.positions.size(), 0);
    border[4] = 1;
    p = m.positions;
    smoothPass(m, p, 0.5f, kSmoothBorderSlides, &border);
    EXPECT_EQ(p[4], m.positions[4]);
    p = m.positions;
    smoothPass(m, p, 0.5f, kSmoothPlain, &border);
    EXPECT_TRUE(near3(p[4], vec3(1, 1, 0.5f), 1e-6f));
}

TEST(DeformSmoothing, PassCountFollowsTheAmount)
{
    const Mesh m = testmesh::bumpySphere(6);
    for (const auto& [amount, passes] : std::vector<std::pair<float, int>>{{0, 1}, {2, 1}, {50, 10}, {100, 20}})
    {
        std::vector<vec3> p = m.positions;
        for (int k = 0; k < passes; ++k)
            smoothPass(m, p, 0.5f, kSmoothPlain, nullptr);
        EXPECT_EQ(after(m, op("polish", amount, false)), p) << amount;
        EXPECT_EQ(after(m, op("smooth", amount, true)), p) << amount;  // Deform Smooth never rescales
    }
}

TEST(DeformSmoothing, RelaxSlidesInTheStartTangentPlane)
{
    Mesh m = testmesh::bumpySphere(6);
    const std::vector<vec3> n0 = m.normals;
    const std::vector<vec3> p = after(m, op("relax", 5, false));
    float most = 0;
    for (size_t i = 0; i < p.size(); ++i)
    {
        EXPECT_NEAR(dot(p[i] - m.positions[i], n0[i]), 0.0f, 1e-6f) << i;
        most = std::max(most, length(p[i] - m.positions[i]));
    }
    EXPECT_GT(most, 1e-3f);
}

TEST(DeformSmoothing, GroupBordersHoldOrSlide)
{
    const Mesh m = twoGroupSphere(8);
    const std::vector<uint8_t> border = groupBorder(m);
    // Features and Crisp Edges keep every border point exactly in place
    // (without Keep Form, which scales the whole level after the passes).
    for (const char* row : {"polishfeatures", "polishcrisp"})
    {
        const std::vector<vec3> p = after(m, op(row, 100, false));
        int held = 0;
        for (size_t i = 0; i < p.size(); ++i)
            if (border[i])
            {
                EXPECT_EQ(p[i], m.positions[i]) << row << " " << i;
                ++held;
            }
        EXPECT_GT(held, 20) << row;
        EXPECT_GT(maxGap(p, m.positions), 1e-3f) << row;
    }
    // By Groups, one pass: a border point moves half-way to the mean of its
    // border neighbours, any other point to the mean of all of them.
    const std::vector<vec3> p = after(m, op("polishgroups", 2, false));
    for (size_t i = 0; i < p.size(); ++i)
    {
        const IdxSpan nb = m.neighbours(int(i));
        vec3 sum;
        int count = 0;
        for (size_t k = 0; k < nb.size(); ++k)
            if (!border[i] || border[size_t(nb[k])])
            {
                sum += m.positions[size_t(nb[k])];
                ++count;
            }
        const vec3 want = count ? m.positions[i] + (sum / float(count) - m.positions[i]) * 0.5f : m.positions[i];
        EXPECT_TRUE(near3(p[i], want, 1e-6f)) << i;
    }
    // Group words that do not fit the faces flag nothing: plain Polish.
    Scene s;
    start(s, m);
    s.activeTool()->mesh().groups.pop_back();
    ASSERT_TRUE(s.deform(op("polishfeatures", 30, false), false));
    EXPECT_EQ(s.activeTool()->mesh().positions, after(m, op("polish", 30, false)));
}

TEST(DeformSmoothing, KeepFormKeepsAClosedVolume)
{
    Mesh closed = prim::sphere(1, 8);
    for (vec3& p : closed.positions)
        p = p * (1 + 0.1f * std::sin(5 * p.x) * std::sin(3 * p.y + 1));
    closed.ensureAttributes();
    const float v0 = ops::signedVolume(closed);
    Mesh kept = closed, shrunk = closed;
    kept.positions = after(closed, op("polish", 100, true));
    shrunk.positions = after(closed, op("polish", 100, false));
    EXPECT_NEAR(ops::signedVolume(kept) / v0, 1.0f, 1e-5f);
    EXPECT_LT(ops::signedVolume(shrunk) / v0, 0.99f);
    // Every Polish row keeps it; Relax never rescales.
    for (const char* row : {"polishfeatures", "polishgroups", "polishcrisp"})
    {
        kept.positions = after(closed, op(row, 70, true));
        EXPECT_NEAR(ops::signedVolume(kept) / v0, 1.0f, 1e-5f) << row;
    }
    EXPECT_EQ(after(closed, op("relax", 60, true)), after(closed, op("relax", 60, false)));

    // A flat open sheet and an inside-out sphere (volume 0 or below) are
    // not rescaled.
    Mesh inside = closed;
    ops::reverseFaces(inside);
    for (const Mesh& m : {testmesh::grid(4), inside})
        EXPECT_EQ(after(m, op("polish", 50, true)), after(m, op("polish", 50, false)));
}

TEST(DeformSmoothing, RoughenPushesAwayFromOnePass)
{
    const Mesh m = testmesh::bumpySphere(6);
    std::vector<vec3> s = m.positions;
    smoothPass(m, s, 0.5f, kSmoothPlain, nullptr);
    const std::vector<vec3> p = after(m, op("smooth", -100, true));
    for (size_t i = 0; i < p.size(); ++i)
        EXPECT_TRUE(near3(p[i], m.positions[i] + (m.positions[i] - s[i]) * 2.0f, 1e-6f)) << i;
}

TEST(DeformSmoothing, HeldByTheMaskAfterThePasses)
{
    Scene s;
    start(s, testmesh::bumpySphere(6));
    Mesh& m = s.activeTool()->mesh();
    m.mask[7] = 1;
    const vec3 was = m.positions[7];
    ASSERT_TRUE(s.deform(op("polish", 100, true), true));
    EXPECT_EQ(s.activeTool()->mesh().positions[7], was);
}

namespace {

// A 6 x 6 grid from x = -3 to 3, lifted and pushed a little on its +x side
// (by less than ReSym's tolerance, 0.03 R = 0.09), so each point still finds
// its mirror partner.
Mesh unevenGrid()
{
    Mesh m = testmesh::grid(6);
    for (size_t i = 0; i < m.positions.size(); ++i)
    {
        vec3& p = m.positions[i];
        p.x -= 3;
        if (p.x > 0)
        {
            p.z += 0.02f * std::sin(float(i));
            p.y += 0.01f * std::cos(float(i));
            p.x += 0.01f * std::sin(float(3 * i));
        }
    }
    return m;
}

// The mirror image of p across x = 0 is a point of the level (within tol).
bool mirroredIn(const std::vector<vec3>& P, vec3 p, float tol)
{
    for (const vec3& q : P)
        if (near3(q, vec3(-p.x, p.y, p.z), tol))
            return true;
    return false;
}

}  // namespace

TEST(DeformSymmetry, ReSymOnASymmetricGridKeepsIt)
{
    Mesh m = testmesh::grid(6);
    for (vec3& p : m.positions)
        p.x -= 3;
    // One point a hair off the plane, inside tol / 2: put back on it.
    m.positions[3 + 7 * 2].x = 0.02f;
    std::vector<vec3> want = m.positions;
    want[3 + 7 * 2].x = 0;
    EXPECT_EQ(after(m, op("resym", 0, true, "x")), want);
}

TEST(DeformSymmetry, ReSymMakesTheGridSymmetric)
{
    const Mesh m = unevenGrid();
    const std::vector<vec3> p = after(m, op("resym", 0, true, "x"));
    for (const vec3& q : p)
        EXPECT_TRUE(mirroredIn(p, q, 1e-6f)) << q.x << " " << q.y << " " << q.z;
    EXPECT_GT(maxGap(p, m.positions), 1e-3f);
}

TEST(DeformSymmetry, MaskedHalfStaysAndIsCopied)
{
    Scene s;
    start(s, unevenGrid());
    Mesh& m = s.activeTool()->mesh();
    for (size_t i = 0; i < m.positions.size(); ++i)
        m.mask[i] = m.positions[i].x < 0 ? 1.0f : 0.0f;
    const std::vector<vec3> before = m.positions;
    ASSERT_TRUE(s.deform(op("resym", 0, true, "x"), false));
    const std::vector<vec3>& p = s.activeTool()->mesh().positions;
    for (size_t i = 0; i < p.size(); ++i)
    {
        if (before[i].x < 0)
            EXPECT_EQ(p[i], before[i]) << i;
        else if (before[i].x > 0.5f)
        {
            // The partner is the masked point across the plane: an exact copy.
            const size_t j = i - size_t(2 * std::lround(before[i].x));
            EXPECT_EQ(p[i], vec3(-before[j].x, before[j].y, before[j].z)) << i;
        }
    }
}

TEST(DeformSymmetry, WithoutAxesNothingMoves)
{
    for (const char* row : {"resym", "smartresym"})
    {
        Scene s;
        start(s, unevenGrid());
        EXPECT_TRUE(s.deform(op(row, 0, true, ""), true));
        EXPECT_EQ(s.activeTool()->mesh().positions, unevenGrid().positions);
        EXPECT_EQ(s.undoStack.size(), 1u);
        EXPECT_EQ(s.lastDeform.kind, deformKind(row));
    }
}

TEST(DeformSymmetry, SmartReSymMatchesTheSurfaceAcross)
{
    // A bumpy sphere whose two sides have different point layouts: its grids
    // meet along seams, and the bump is not symmetric.
    Mesh m = testmesh::bumpySphere(10);
    for (vec3& p : m.positions)
        p.y += 0.05f * std::sin(3 * p.x + 1);
    m.topologyChanged();
    // Asymmetry: how far the mirror of each point lies from the surface.
    auto asymmetry = [](const Mesh& mesh) {
        double sum = 0;
        for (const vec3& p : mesh.positions)
            sum += length(mesh.closestPoint(vec3(-p.x, p.y, p.z)) - vec3(-p.x, p.y, p.z));
        return sum / double(mesh.positions.size());
    };
    Scene s;
    start(s, m);
    ASSERT_TRUE(s.deform(op("smartresym", 0, true, "x"), false));
    const double was = asymmetry(m), now = asymmetry(s.activeTool()->mesh());
    EXPECT_LT(now, 0.1 * was) << was << " -> " << now;
    // The mirror of a masked half is kept.
    Scene h;
    start(h, m);
    Mesh& hm = h.activeTool()->mesh();
    for (size_t i = 0; i < hm.positions.size(); ++i)
        hm.mask[i] = hm.positions[i].x < 0 ? 1.0f : 0.0f;
    ASSERT_TRUE(h.deform(op("smartresym", 0, true, "x"), true));
    for (size_t i = 0; i < m.positions.size(); ++i)
    {
        if (m.positions[i].x < 0)
        {
            EXPECT_EQ(h.activeTool()->mesh().positions[i], m.positions[i]) << i;
        }
    }
}

TEST(DeformSmoothing, SameResultOnOneThreadAndEight)
{
    // 6 * 60^2 faces: every loop runs on several threads.
    Mesh m = twoGroupSphere(60);
    for (size_t i = 0; i < m.mask.size(); i += 5)
        m.mask[i] = 0.5f + 0.1f * float(i % 5);
    const DeformOp rows[] = {op("polish", 100, true),      op("polishgroups", 40, true), op("polishfeatures", 30, true),
                             op("relax", 50, false),       op("smooth", -60, false),     op("resym", 0, true, "xz"),
                             op("smartresym", 0, true, "y")};
    const int saved = omp_get_max_threads();
    for (const DeformOp& o : rows)
    {
        std::vector<vec3> got[2];
        for (int k = 0; k < 2; ++k)
        {
            omp_set_num_threads(k == 0 ? 1 : 8);
            Scene s;
            start(s, m);
            ASSERT_TRUE(s.deform(o, true));
            got[k] = s.activeTool()->mesh().positions;
        }
        EXPECT_EQ(got[0], got[1]) << deformList()[size_t(o.kind)].id;
    }
    omp_set_num_threads(saved);
}
