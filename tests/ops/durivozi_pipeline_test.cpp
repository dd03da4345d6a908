// The DuriVozi pipeline: refusals, the grid step, the pre-pass, the report
// and what comes out for good and for bad input.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/prim.h"
#include "ops/durivozi.h"
#include "ops/live_refine.h"
#include "tests/ops/mesh_checks.h"

namespace
{

// Only polygons is set here; the other fields keep their defaults, so a test that wants quadsOnly
// off or symmetry on sets it afterwards.
flow::Settings request(int polygons)
{
    flow::Settings st;
    st.polygons = polygons;
    return st;
}

// The sphere without the faces whose centre lies above y = cut.
Mesh cutSphere(int n, float cut)
{
    // Only faces are dropped. The points above the cut stay in the list without a face, so the
    // point count remains that of the whole sphere.
    Mesh m = prim::sphere(1.0f, n);
    std::vector<Face> kept;
    for (size_t f = 0; f < m.faces.size(); ++f)
        if (m.faceCenter(int(f)).y <= cut)
            kept.push_back(m.faces[f]);
    m.faces = kept;
    // There is one group per face, so the list has to shrink along with the faces.
    m.groups.assign(kept.size(), 0);
    m.topologyChanged();
    return m;
}

// A result and its report agree, and every point and corner is sound.
void expectSound(const Mesh& out, const flow::Report& r, const std::string& what)
{
    EXPECT_EQ(r.polygons, out.faces.size()) << what;
    EXPECT_EQ(r.quads + r.others, r.polygons) << what;
    size_t quads = 0;
    for (const Face& f : out.faces)
    {
        // A negative fourth index marks a triangle, so the comparison adds 1 for a quad and 0
        // otherwise.
        quads += f[3] >= 0;
        for (int k = 0; k < Mesh::cornerCount(f); ++k)
            EXPECT_TRUE(f[size_t(k)] >= 0 && size_t(f[size_t(k)]) < out.positions.size()) << what;
    }
    EXPECT_EQ(r.quads, quads) << what;
    for (const vec3& p : out.positions)
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << what;
    // Colours and mask hold one entry per point, whatever the input carried.
    EXPECT_EQ(out.colors.size(), out.positions.size()) << what;
    EXPECT_EQ(out.mask.size(), out.positions.size()) << what;
}

// The twenty figures of the report text, in order.
std::vector<double> figures(const std::string& text)
{
    // A number starts at a digit, or at a minus directly before one: "step 0.05, -1" gives 0.05
    // and -1. Text such as "nan" or "inf" is passed over, so a figure that is not finite shows up
    // as a count below twenty. A digit inside a word would be counted too, which matters when the
    // report's wording changes.
    std::vector<double> out;
    const char* p = text.c_str();
    while (*p)
    {
        if ((*p >= '0' && *p <= '9') || (*p == '-' && p[1] >= '0' && p[1] <= '9'))
        {
            char* end = nullptr;
            out.push_back(std::strtod(p, &end));
            // strtod has taken the whole number, decimals and exponent included, so 0.05 counts
            // once and not as 0 and 05. At least one digit was read, so the scan always moves on.
            p = end;
        }
        else
            ++p;
    }
    return out;
}

TEST(DuriVoziPipeline, RefusalsLeaveTheReportAndChangeNothing)
{
    // It has a point but no face, so the refusal must come from the face count and not from an
    // empty point list.
    Mesh empty;
    empty.addVertex(vec3(0, 0, 0));
    Mesh flat;  // every face without area
    for (int i = 0; i < 4; ++i)
        flat.addVertex(vec3(0, 0, 0));
    flat.addFace(0, 1, 2, 3, 0);
    flat.addFace(0, 2, 1, -1, 0);
    Mesh nan = prim::sphere(1.0f, 6);
    nan.positions[3].y = NAN;
    Mesh sphere = prim::sphere(1.0f, 6);
    struct Case
    {
        const char* what;
        const Mesh* in;
        int polygons;
        const char* message;
    } cases[] = {
        {"no faces", &empty, 300, "the subtool has no polygons"},
        {"no area", &flat, 300, "the surface has no area"},
        {"a point that is not a number", &nan, 300, "the surface has a point that is not a number"},
        {"a target of 10^9", &sphere, 1000000000, "that many polygons would be more than 20 million: ask for fewer"},
    };
    for (const Case& c : cases)
    {
        const Mesh copy = *c.in;
        flow::Report r;
        // Marker values: a refusal that wrote to the report, even just to reset it, would wipe
        // them out.
        r.text = "kept";
        r.polygons = 7;
        std::string err;
        const Mesh out = flow::duriVozi(*c.in, request(c.polygons), &r, &err);
        EXPECT_TRUE(out.faces.empty() && out.positions.empty()) << c.what;
        EXPECT_EQ(err, c.message) << c.what;
        EXPECT_EQ(r.text, "kept") << c.what;
        EXPECT_EQ(r.polygons, 7u) << c.what;
        EXPECT_EQ(c.in->faces, copy.faces) << c.what;
        // Only the number of points is compared, because a NaN is unequal to itself and would make
        // the untouched NaN case look changed.
        EXPECT_EQ(c.in->positions.size(), copy.positions.size()) << c.what;
        // Null report and error are allowed.
        EXPECT_TRUE(flow::duriVozi(*c.in, request(c.polygons), nullptr, nullptr).faces.empty()) << c.what;
    }
}

TEST(DuriVoziPipeline, GridStepFollowsTheTarget)
{
    const double area = 12.5;
    flow::Settings st = request(10);
    const float s10 = flow::gridStep(area, st);
    st.polygons = 50;
    EXPECT_EQ(flow::gridStep(area, st), s10);  // 10 acts as 50
    st.polygons = 800;
    const float on = flow::gridStep(area, st);
    st.quadsOnly = false;
    const float off = flow::gridStep(area, st);
    // The step for 800 polygons over 12.5 is sqrt(12.5 / 800) = 0.125, and with quadsOnly it is
    // 0.25. A cell of double width has four times the area, which leaves room for its later
    // division into four quads.
    EXPECT_FLOAT_EQ(on, 2 * off);
    EXPECT_FLOAT_EQ(off, float(std::sqrt(area / 800)));
    // The negated comparison accepts 0 and NaN alike: all that matters is that no area gives no
    // usable step.
    EXPECT_FALSE(flow::gridStep(0, st) > 0);
}

TEST(DuriVoziPipeline, PrePassDividesCoarseInputAFewTimes)
{
    // A cube of unit edges: divided while the mean edge passes 1.5 quarter
    // steps, at most 6 times.
    Mesh cube = prim::cube(1.0f, 2);
    double area = 0;
    for (size_t f = 0; f < cube.faces.size(); ++f)
        area += flow::faceArea(cube, int(f));
    struct Case
    {
        float s;
        int divisions;
    } cases[] = {{0.4f, 3}, {10.0f, 0}, {0.002f, 6}};
    // For s = 0.4 the limit is 1.5 * 0.1 = 0.15, and the unit edge goes 0.5, 0.25, 0.125: three
    // divisions. For s = 10 the limit of 3.75 is already met. For s = 0.002 the limit is 0.00075,
    // still far below the 1/64 reached after six, so the cap ends it.
    for (const Case& c : cases)
    {
        flow::PrePassInfo info;
        const Mesh P = flow::workingCopy(cube, area, c.s, true, &info);
        EXPECT_EQ(info.how, flow::PrePass::Copy) << c.s;
        EXPECT_EQ(info.divisions, c.divisions) << c.s;
        // Each division turns a quad into four, hence two bits of shift per division: three
        // divisions give 64 times the faces.
        EXPECT_EQ(P.faces.size(), cube.faces.size() << (2 * c.divisions)) << c.s;
    }
}

TEST(DuriVoziPipeline, PrePassBringsDenseInputDown)
{
    // 72,600 points: dense against a need of a few thousand.
    const Mesh closed = prim::sphere(1.0f, 110);
    const Mesh open = cutSphere(110, 0.8f);
    auto area = [](const Mesh& m) {
        double a = 0;
        for (size_t f = 0; f < m.faces.size(); ++f)
            a += flow::faceArea(m, int(f));
        return a;
    };

    // Closed: a voxel remesh at the longest side over a quarter step.
    flow::PrePassInfo info;
    Mesh P = flow::workingCopy(closed, area(closed), 0.2f, true, &info);
    EXPECT_EQ(info.how, flow::PrePass::Voxel);
    // The tolerance of 1 is needed because a quotient a hair below 40 truncates to 39.
    EXPECT_NEAR(info.resolution, 40, 1);  // 2 / 0.05, truncated
    EXPECT_FALSE(P.faces.empty());

    // Open: decimated by need / V, clamped to 0.01 from below.
    const double V = double(open.positions.size());
    // V includes the points that cutSphere left without a face, and the expected ratio below is
    // relative to that full count.
    P = flow::workingCopy(open, area(open), 0.2f, false, &info);
    EXPECT_EQ(info.how, flow::PrePass::Decimated);
    // The need is one point per quarter-step square: an area of about 11.3 over 0.0025 is some
    // 4,500 points, or a ratio near 0.06.
    EXPECT_NEAR(info.ratio, area(open) / (0.05 * 0.05) / V, 1e-4);
    EXPECT_FALSE(P.faces.empty());
    // Here the quarter step is 0.75, so about 20 points would do. That ratio, near 0.0003, lies
    // below the floor of 0.01.
    P = flow::workingCopy(open, area(open), 3.0f, false, &info);
    EXPECT_EQ(info.how, flow::PrePass::Decimated);
    EXPECT_FLOAT_EQ(info.ratio, 0.01f);

    // A closed surface that encloses no volume (a sheet and its reverse on
    // the same points): the voxel pass gives nothing, so it is decimated.
    Mesh sheet = prim::plane(2.0f, 250);
    const size_t F = sheet.faces.size();
    // F is fixed before the loop because the loop appends to the same list; testing against the
    // live size would never end.
    for (size_t f = 0; f < F; ++f)
    {
        const Face q = sheet.faces[f];
        // The same corners in reverse order: each side of the sheet, its rim included, is now also
        // used in the other direction, so no border remains and the two volumes cancel.
        sheet.faces.push_back({q[0], q[3], q[2], q[1]});
    }
    sheet.ensureAttributes();
    sheet.topologyChanged();
    // The call below passes true, as for the whole sphere, so the sheet must really have no border
    // for the fallback to be what is tested.
    ASSERT_TRUE(sheet.boundaryLoops().empty());
    P = flow::workingCopy(sheet, area(sheet), 0.2f, true, &info);
    EXPECT_EQ(info.how, flow::PrePass::Decimated);
}

TEST(DuriVoziPipeline, SphereBecomesEvenQuadsWithItsReport)
{
    Mesh in = prim::sphere(1.0f, 16);
    in.name = "Ball";
    // Red for x above 0 and blue for the rest, so that the colours of the result can be checked
    // from the positions alone.
    for (size_t i = 0; i < in.colors.size(); ++i)
        in.colors[i] = in.positions[i].x > 0 ? vec3(1, 0, 0) : vec3(0, 0, 1);
    flow::Report r;
    std::string err;
    const Mesh out = flow::duriVozi(in, request(600), &r, &err);
    ASSERT_FALSE(out.faces.empty()) << err;
    expectSound(out, r, "sphere");
    EXPECT_EQ(out.name, "Ball");
    EXPECT_EQ(r.others, 0u);
    EXPECT_EQ(meshcheck::maxSideUse(out), 2);
    // -1 stands for "not measured": symmetry was not requested.
    EXPECT_EQ(r.mirrored, -1.0f);
    EXPECT_GT(r.edgeSpread, 1.0f);
    EXPECT_LT(r.edgeSpread, 4.0f);
    // Within a factor of two of the request.
    EXPECT_GT(r.polygons, 300u);
    EXPECT_LT(r.polygons, 1200u);
    for (size_t i = 0; i < out.positions.size(); ++i)
    {
        EXPECT_NEAR(length(out.positions[i]), 1.0f, 0.05f);
        // Points near the colour border are left out, since a blend of red and blue is legitimate
        // there.
        if (std::fabs(out.positions[i].x) > 0.3f)
        {
            EXPECT_EQ(out.colors[i].x > 0.5f, out.positions[i].x > 0);
        }
    }
    for (int g : out.groups)
        EXPECT_EQ(g, 0);
    EXPECT_TRUE(out.creases.empty() && out.uvs.empty());

    const std::vector<double> fig = figures(r.text);
    // This has to be an ASSERT: the lines below index the list up to 18.
    ASSERT_EQ(fig.size(), 20u) << r.text;
    EXPECT_GT(fig[0], 1000);                                           // working copy points
    EXPECT_GE(fig[1], 1);                                              // rungs
    // 4 pi is the area of the unit sphere: sqrt(12.57 / 600) is about 0.145, doubled to 0.29 for
    // quads only. The tolerance covers the rounding in the text and the slightly smaller area of a
    // faceted sphere.
    EXPECT_NEAR(fig[2], flow::gridStep(4 * 3.14159, request(600)), 0.01);  // grid step
    EXPECT_EQ(fig[11], double(r.holesClosed));
    EXPECT_EQ(fig[18], 0);  // holes left
    // rfind with position 0 can match only at the start, so this tests how the text begins.
    EXPECT_EQ(r.text.rfind("working copy ", 0), 0u);
    EXPECT_GE(r.seconds, 0.0f);
}

TEST(DuriVoziPipeline, MixedAndSymmetricRequests)
{
    const Mesh in = prim::sphere(1.0f, 16);
    flow::Settings st = request(400);
    st.quadsOnly = false;
    st.symmetry = true;
    flow::Report r;
    std::string err;
    const Mesh out = flow::duriVozi(in, st, &r, &err);
    ASSERT_FALSE(out.faces.empty()) << err;
    expectSound(out, r, "mixed");
    EXPECT_GE(r.mirrored, 0.5f);
    EXPECT_LE(r.mirrored, 1.0f);
    // The comparison is exact on purpose: points merely close to the mirror plane do not count.
    size_t onPlane = 0;
    for (const vec3& p : out.positions)
        onPlane += p.x == 0.0f;
    EXPECT_GT(onPlane, 0u);
}

TEST(DuriVoziPipeline, OpenInputKeepsItsBorderAndNoOtherHole)
{
    const Mesh in = cutSphere(16, 0.6f);
    flow::Report r;
    std::string err;
    const Mesh out = flow::duriVozi(in, request(500), &r, &err);
    ASSERT_FALSE(out.faces.empty()) << err;
    expectSound(out, r, "open");
    EXPECT_EQ(r.holesClosed, 0u);
    const std::vector<double> fig = figures(r.text);
    ASSERT_EQ(fig.size(), 20u);
    for (int k : {11, 12, 15, 17})  // holes filled and largest, rebuilt, crease fills
        EXPECT_EQ(fig[size_t(k)], 0) << k;
    // The cut stays open, on the cut, and every hole the lattice left inside
    // the surface is capped.
    EXPECT_EQ(fig[18], 1);
    // The input's own border is the reference. It must be a single loop, or cut[0] would not be
    // the whole cut.
    const std::vector<std::vector<int>> cut = in.boundaryLoops();
    ASSERT_EQ(cut.size(), 1u);
    const std::vector<std::vector<int>> loops = out.boundaryLoops();
    ASSERT_EQ(loops.size(), 1u);
    for (int v : loops[0])
    {
        // Squared distance to the nearest segment of the cut. The modulo joins the last point back
        // to the first, so the closing segment is searched too.
        float d2 = 1e30f;
        for (size_t i = 0; i < cut[0].size(); ++i)
            d2 = std::min(d2, ops::segDist2(out.positions[size_t(v)], in.positions[size_t(cut[0][i])],
                                            in.positions[size_t(cut[0][(i + 1) % cut[0].size()])]));
        // 1e-8 is a squared length: a border point may lie 0.0001 off the cut.
        EXPECT_LE(d2, 1e-8f) << v;
    }
    // The caps come before the division into quads: every face has four
    // corners.
    EXPECT_EQ(r.others, 0u);
}

TEST(DuriVoziPipeline, BadInputEndsInASoundMeshOrAMessage)
{
    Mesh threeFaces = prim::sphere(1.0f, 10);  // a fin on one edge: three faces
    {
        const Face f = threeFaces.faces[0];
        // The new point stands 30% further out than the corner. The face below reuses the edge
        // f[0], f[1], which two sphere faces already share.
        const int p = threeFaces.addVertex(threeFaces.positions[size_t(f[0])] * 1.3f);
        threeFaces.addFace(f[0], f[1], p, -1, 0);
    }
    Mesh bowTie = prim::sphere(1.0f, 10);  // a second sphere touching the first at one point
    {
        Mesh other = prim::sphere(0.5f, 6);
        // Taken before any point is added, since it is the offset of the second sphere's indices.
        const int base = int(bowTie.positions.size());
        const vec3 shift = bowTie.positions[0] - other.positions[0];
        for (const vec3& p : other.positions)
            bowTie.addVertex(p + shift);
        for (Face f : other.faces)
        {
            // Index 0 stays 0, which is what joins the spheres in one shared point; other indices
            // move up by base. The -1 of a triangle must stay as it is, hence the test.
            for (int k = 0; k < 4; ++k)
                if (f[size_t(k)] >= 0)
                    f[size_t(k)] = f[size_t(k)] == 0 ? 0 : f[size_t(k)] + base;
            bowTie.addFace(f[0], f[1], f[2], f[3], 0);
        }
    }
    Mesh holes = cutSphere(14, 0.7f);  // an open scan with holes
    {
        std::vector<Face> kept;
        // Faces 5, 42, 79 and so on are removed, which leaves scattered holes besides the large
        // cut.
        for (size_t f = 0; f < holes.faces.size(); ++f)
            if (f % 37 != 5)
                kept.push_back(holes.faces[f]);
        holes.faces = kept;
        holes.groups.assign(kept.size(), 0);
    }
    Mesh specks = prim::sphere(1.0f, 12);  // floating specks
    // Three separate right triangles with legs of 0.001, outside the unit sphere and one unit
    // apart.
    for (int k = 0; k < 3; ++k)
    {
        const int a = specks.addVertex(vec3(3.0f + float(k), 0, 0));
        const int b = specks.addVertex(vec3(3.001f + float(k), 0, 0));
        const int c = specks.addVertex(vec3(3.0f + float(k), 0.001f, 0));
        specks.addFace(a, b, c, -1, 0);
    }
    Mesh degenerate = prim::sphere(1.0f, 12);  // zero-area and repeated-corner faces
    degenerate.addFace(0, 0, 1, -1, 0);
    degenerate.addFace(2, 3, 3, 2, 0);
    degenerate.addFace(4, 4, 4, -1, 0);
    const Mesh sphere = prim::sphere(1.0f, 10);
    struct Case
    {
        const char* what;
        const Mesh* in;
        int polygons;
    } cases[] = {
        {"an edge of three faces", &threeFaces, 400}, {"a bow-tie point", &bowTie, 400},
        {"an open scan with holes", &holes, 400},     {"floating specks", &specks, 400},
        {"degenerate faces", &degenerate, 400},       {"target 0", &sphere, 0},
    };
    for (const Case& c : cases)
    {
        Mesh in = *c.in;
        in.ensureAttributes();
        // Copied after ensureAttributes, so the comparison at the end covers only what duriVozi
        // does to its input.
        const Mesh copy = in;
        flow::Report r;
        std::string err;
        const Mesh out = flow::duriVozi(in, request(c.polygons), &r, &err);
        // Either outcome passes, but an empty mesh without a message does not.
        if (out.faces.empty())
        {
            EXPECT_FALSE(err.empty()) << c.what;
        }
        else
        {
            expectSound(out, r, c.what);
        }
        EXPECT_EQ(in.faces, copy.faces) << c.what;
        EXPECT_EQ(in.positions, copy.positions) << c.what;
    }
}

TEST(DuriVoziPipeline, SameMeshOnAnyThreadCountAndEveryRun)
{
    const Mesh in = prim::sphere(1.0f, 14);
    flow::Settings st = request(500);
    st.symmetry = true;
    const int saved = omp_get_max_threads();
    Mesh first;
    // The first run, on one thread, is the reference. The second 8 repeats a count already used,
    // which catches results that vary from run to run.
    for (int threads : {1, 2, 8, 8})
    {
        omp_set_num_threads(threads);
        std::string err;
        const Mesh out = flow::duriVozi(in, st, nullptr, &err);
        ASSERT_FALSE(out.faces.empty()) << err;
        if (first.faces.empty())
        {
            first = out;
            continue;
        }
        EXPECT_EQ(out.faces, first.faces) << threads;
        // The sizes must agree before memcmp reads that many bytes from both lists.
        ASSERT_EQ(out.positions.size(), first.positions.size()) << threads;
        // Compared bit by bit, which is stricter than ==: 0 and -0 would count as different.
        EXPECT_EQ(std::memcmp(out.positions.data(), first.positions.data(), out.positions.size() * sizeof(vec3)), 0)
            << threads;
        EXPECT_EQ(std::memcmp(out.colors.data(), first.colors.data(), out.colors.size() * sizeof(vec3)), 0) << threads;
    }
    omp_set_num_threads(saved);
}

}  // namespace
