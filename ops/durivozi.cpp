// The DuriVozi driver: checks, the reference copy, the grid step, the
// pre-pass, the stages in order and the report.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "ops/durivozi.h"
#include "ops/mesh_faults.h"
#include "ops/ops.h"
#include "ops/subdivide.h"

namespace flow
{
namespace
{
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void fail(std::string* err, const char* message)
{
    if (err)
        *err = message;
}

// Mean side length over every face, or every (F / 20000)-th from 40,000 on.
float meanEdge(const Mesh& m, float fallback)
{
    const size_t F = m.faces.size();
    const size_t step = F < 40000 ? 1 : F / 20000;
    double sum = 0;
    size_t count = 0;
    for (size_t f = 0; f < F; f += step)
    {
        const Face& fc = m.faces[f];
        const int k = Mesh::cornerCount(fc);
        for (int c = 0; c < k; ++c)
        {
            sum += double(length(m.positions[size_t(fc[size_t((c + 1) % k)])] - m.positions[size_t(fc[size_t(c)])]));
            ++count;
        }
    }
    return count ? float(sum / double(count)) : fallback;
}

// True when some face (every face below 40,000, else every (F / 20000)-th)
// is a triangle or a quad whose longest side is over three times its
// shortest: flat division keeps such shapes, and their uneven points make
// poor lattices.
bool unevenFaces(const Mesh& m)
{
    const size_t F = m.faces.size();
    const size_t step = F < 40000 ? 1 : F / 20000;
    for (size_t f = 0; f < F; f += step)
    {
        const Face& fc = m.faces[f];
        if (fc[3] < 0)
            return true;
        float lo = INFINITY, hi = 0;
        for (int c = 0; c < 4; ++c)
        {
            const float l = length2(m.positions[size_t(fc[size_t((c + 1) % 4)])] - m.positions[size_t(fc[size_t(c)])]);
            lo = std::min(lo, l);
            hi = std::max(hi, l);
        }
        if (!(hi <= 9 * lo))
            return true;
    }
    return false;
}

float edgeSpread(const Mesh& R)
{
    std::vector<float> len;
    len.reserve(R.faces.size() * 2);
    for (const Face& fc : R.faces)
    {
        const int k = Mesh::cornerCount(fc);
        for (int c = 0; c < k; ++c)
        {
            const int a = fc[size_t(c)], b = fc[size_t((c + 1) % k)];
            if (a < b)
                len.push_back(length(R.positions[size_t(b)] - R.positions[size_t(a)]));
        }
    }
    const size_t m = len.size();
    if (m <= 20)
        return 0;
    std::nth_element(len.begin(), len.begin() + long(m * 5 / 100), len.end());
    const float l5 = len[m * 5 / 100];
    std::nth_element(len.begin(), len.begin() + long(m * 95 / 100), len.end());
    const float l95 = len[m * 95 / 100];
    return l95 / std::max(1e-9f, l5);
}

}  // namespace

float gridStep(double area, const Settings& st)
{
    double n = double(std::max<int32_t>(50, st.polygons));
    if (st.quadsOnly)
        n *= 0.25;
    return float(std::sqrt(area / n));
}

Mesh workingCopy(const Mesh& ref, double area, float s, bool closed, PrePassInfo* info)
{
    PrePassInfo local;
    PrePassInfo& pi = info ? *info : local;
    pi = PrePassInfo();
    const float h = s * 0.25f;
    const double V = double(ref.positions.size());
    const double need = area / (double(h) * double(h));
    if (V > 2.5 * need && V > 60000)
    {
        if (closed)
        {
            vec3 lo, hi;
            ref.bounds(lo, hi);
            const float ext = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
            const double cells = double(ext) / double(h);
            pi.resolution = int(std::min(600.0, std::max(16.0, std::isfinite(cells) ? cells : 16.0)));
            pi.how = PrePass::Voxel;
            Mesh P = ops::voxelRemesh(ref, pi.resolution, false);
            if (!P.faces.empty())
                return P;
        }
        pi.how = PrePass::Decimated;
        pi.ratio = float(std::min(1.0, std::max(0.01, need / V)));
        return ops::decimate(ref, pi.ratio);
    }
    float e = meanEdge(ref, h);
    // A coarse closed surface of triangles or stretched quads, or one that
    // is not a sound manifold, is remade at the spacing by the voxel remesh:
    // flat division would keep its faces' shapes (slivers stay slivers) and
    // its faults, and with uneven sides multiply the points far past the
    // need. It is divided first until its faces are a few cells across, so
    // that the voxel band stays near the surface.
    if (closed && e > 1.5f * h && (unevenFaces(ref) || !ops::meshFaults(ref).sound()))
    {
        vec3 lo, hi;
        ref.bounds(lo, hi);
        const float ext = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
        const double cells = double(ext) / double(h);
        const int res = int(std::min(600.0, std::max(16.0, std::isfinite(cells) ? cells : 16.0)));
        Mesh fine;
        const Mesh* src = &ref;
        float fe = e;
        for (int d = 0; d < 6 && fe > 8 * h && src->faces.size() < 1000000; ++d)
        {
            fine = ops::subdivide(*src, false, false);
            src = &fine;
            fe *= 0.5f;
        }
        Mesh P = ops::voxelRemesh(*src, res, false);
        if (!P.faces.empty())
        {
            pi.how = PrePass::Voxel;
            pi.resolution = res;
            return P;
        }
    }
    Mesh P = ref;
    for (int d = 0; d < 6 && e > 1.5f * h; ++d)
    {
        if (P.faces.size() >= 4000000)
            break;
        P = ops::subdivide(P, false, false);
        ++pi.divisions;
        e *= 0.5f;
    }
    return P;
}

Mesh duriVozi(const Mesh& input, const Settings& st, Report* report, std::string* err)
{
    return duriVozi(input, st, report, err, nullptr);
}

Mesh duriVozi(const Mesh& input, const Settings& st, Report* report, std::string* err, StageTimes* times)
{
    const Clock::time_point start = Clock::now();
    StageTimes localTimes;
    StageTimes& tm = times ? *times : localTimes;
    tm = StageTimes();

    // Refusals before any work.
    if (input.faces.empty())
    {
        fail(err, "the subtool has no polygons");
        return Mesh();
    }
    if (int64_t(st.polygons) > kMaxResultPolygons)
    {
        fail(err, "that many polygons would be more than 20 million: ask for fewer");
        return Mesh();
    }
    for (const vec3& p : input.positions)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
        {
            fail(err, "the surface has a point that is not a number");
            return Mesh();
        }
    for (const Face& f : input.faces)
        for (int c = 0; c < Mesh::cornerCount(f); ++c)
            if (f[size_t(c)] < 0 || size_t(f[size_t(c)]) >= input.positions.size())
            {
                fail(err, "the surface has a polygon naming a point that does not exist");
                return Mesh();
            }

    // The reference copy. A surface written as loose faces (points at equal
    // positions not shared) is read as the one surface it shows.
    Clock::time_point t = Clock::now();
    Mesh ref = input;
    if (!ref.boundaryLoops().empty())
    {
        weldEqualPoints(ref);
        ref.dropDerived();
    }
    ref.ensureAttributes();
    if (!ref.adjacencyCurrent())
        ref.buildAdjacency();
    if (!ref.hasBVH())
        ref.buildBVH();
    ref.computeNormals();
    const bool closed = ref.boundaryLoops().empty();
    tm.reference = since(t);

    // Grid step.
    double area = 0;
    for (size_t f = 0; f < ref.faces.size(); ++f)
        area += faceArea(ref, int(f));
    const float s = gridStep(area, st);
    if (!(s > 0) || !std::isfinite(s))
    {
        fail(err, "the surface has no area");
        return Mesh();
    }

    // Pre-pass.
    t = Clock::now();
    Mesh P = workingCopy(ref, area, s, closed);
    if (P.faces.empty())
    {
        fail(err, "could not make a working copy of the surface");
        return Mesh();
    }
    P.topologyChanged();
    tm.prePass = since(t);

    // Ladder, twins, colours.
    t = Clock::now();
    std::vector<Level> ladder;
    ladder.push_back(rungFromMesh(P));
    const size_t workingPoints = P.positions.size();
    P = Mesh();
    buildLadder(ladder, s * 0.25f, st.symmetry);
    tm.ladder = since(t);

    // Fields.
    t = Clock::now();
    bendLadder(ladder, st.bends);
    solveFields(ladder, s, st.symmetry);
    tm.fields = since(t);

    // Extraction.
    t = Clock::now();
    Mesh R;
    ExtractCounts ec;
    const bool settled = extract(ladder[0], s, R, ec);
    const size_t rungs = ladder.size();
    ladder.clear();
    tm.extraction = since(t);
    if (!settled)
    {
        fail(err, "the flow did not settle into polygons (try more polygons)");
        return Mesh();
    }

    // Finishing.
    t = Clock::now();
    FinishCounts fc;
    finish(R, ref, s, closed, st, fc);
    if (!resultSound(R, closed))
    {
        fail(err, closed ? "the new polygons did not close into a sound surface (try more polygons)"
                         : "the new polygons did not join into a sound surface (try more polygons)");
        return Mesh();
    }
    R.name = input.name;
    R.xf = input.xf;
    R.groups.assign(R.faces.size(), 0);
    R.creases.clear();
    R.uvs.clear();
    R.light.clear();
    tm.finishing = since(t);

    if (report)
    {
        Report& r = *report;
        r.polygons = R.faces.size();
        r.quads = 0;
        for (const Face& f : R.faces)
            r.quads += f[3] >= 0;
        r.others = r.polygons - r.quads;
        r.holesClosed = uint64_t(fc.holesFilled);
        r.mirrored = fc.mirrored;
        r.edgeSpread = edgeSpread(R);
        const size_t holesLeft = R.boundaryLoops().size();
        r.seconds = float(since(start));
        char text[1024];
        std::snprintf(text, sizeof text,
                      "working copy %zu points, %zu steps in the ladder, grid step %.4g; %d spread-out corners left "
                      "out, %d polygons reaching too far; %d corners merged, %d hanging edges cut; %d walks: %d did "
                      "not close, %d too long, %d crossed themselves; %d holes filled (largest %d sides); %d polygons "
                      "off the surface taken out, %d holes capped, %d stretched or folded polygons rebuilt, %d points "
                      "untangled, %d holes filled across a tight crease; %zu holes left, %zu polygons off the surface",
                      workingPoints, rungs, double(s), ec.spread, ec.tooFar, ec.merged, ec.hanging, ec.walks,
                      ec.notClosed, ec.tooLong, ec.crossed, fc.holesFilled, fc.largestHole, fc.straysRemoved,
                      fc.capped, fc.rebuilt, fc.untangled, fc.creaseFills, holesLeft, size_t(fc.straysLeft));
        r.text = text;
    }
    return R;
}

}  // namespace flow
