// The DuriVozi driver: checks, the reference copy, the grid step, the
// pre-pass, the stages in order for every piece of the surface, and the
// report.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>

#include <omp.h>

#include "ops/durivozi.h"
#include "ops/durivozi_table.h"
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

// What one part's remesh made and counted.
struct PartRun
{
    Mesh R;
    ExtractCounts ec;
    FinishCounts fc;
    size_t workingPoints = 0;
    size_t rungs = 0;
};

// Splits every side longer than `limit` at its middle, pass after pass, so
// that a coarse surface of long thin triangles becomes triangles no longer
// than that, then turns the shared side of two flat neighbours where the
// angles facing it add to more than a half turn. Quads are halved first;
// the new points lie on the faces. (Flat division would keep every
// triangle's shape and crowd the points along its short sides.)
Mesh splitLongSides(const Mesh& ref, float limit)
{
    Mesh m;
    m.name = ref.name;
    m.positions = ref.positions;
    for (const Face& f : ref.faces)
    {
        m.addFace(f[0], f[1], f[2], -1, 0);
        if (f[3] >= 0)
            m.addFace(f[0], f[2], f[3], -1, 0);
    }
    const float limit2 = limit * limit;
    KeySlots table;
    std::vector<int> mid;
    // Turns of shared sides between flat neighbours, each face turned at
    // most once a pass; returns the turns made.
    auto angleAt = [&](int at, int a, int b) {
        const vec3 u = m.positions[size_t(a)] - m.positions[size_t(at)];
        const vec3 w = m.positions[size_t(b)] - m.positions[size_t(at)];
        return std::atan2(length(cross(u, w)), dot(u, w));
    };
    auto normalOf = [&](int a, int b, int c) {
        return cross(m.positions[size_t(b)] - m.positions[size_t(a)], m.positions[size_t(c)] - m.positions[size_t(a)]);
    };
    std::vector<int> owner, second, sideOf;
    auto turnPass = [&]() {
        const size_t F = m.faces.size();
        table.init(3 * F);
        owner.assign(table.capacity(), -1);
        second.assign(table.capacity(), -1);
        sideOf.assign(table.capacity(), 0);
        for (size_t f = 0; f < F; ++f)
            for (int k = 0; k < 3; ++k)
            {
                const size_t h = table.insert(sideKey(m.faces[f][size_t(k)], m.faces[f][size_t((k + 1) % 3)]));
                if (owner[h] < 0)
                {
                    owner[h] = int(f);
                    sideOf[h] = k;
                }
                else
                    second[h] = second[h] == -1 ? int(f) : -2;  // -2: three or more faces
            }
        std::vector<uint8_t> turned(F, 0);
        int turns = 0;
        for (size_t f = 0; f < F; ++f)
            for (int k = 0; k < 3 && !turned[f]; ++k)
            {
                const int a = m.faces[f][size_t(k)], b = m.faces[f][size_t((k + 1) % 3)];
                const size_t h = table.slot(sideKey(a, b));
                if (owner[h] != int(f) || second[h] < 0 || turned[size_t(second[h])])
                    continue;
                const int g = second[h];
                const int c = m.faces[f][size_t((k + 2) % 3)];
                int d = -1;
                for (int q = 0; q < 3; ++q)
                    if (m.faces[size_t(g)][size_t(q)] != a && m.faces[size_t(g)][size_t(q)] != b)
                        d = m.faces[size_t(g)][size_t(q)];
                // The neighbour runs b -> a, or the surface is not wound.
                bool wound = false;
                for (int q = 0; q < 3; ++q)
                    wound = wound || (m.faces[size_t(g)][size_t(q)] == b && m.faces[size_t(g)][size_t((q + 1) % 3)] == a);
                if (d < 0 || c == d || !wound || angleAt(c, a, b) + angleAt(d, b, a) <= 3.1416f)
                    continue;
                const vec3 n1 = normalOf(a, b, c), n2 = normalOf(b, a, d);
                if (!(dot(n1, n2) > 0.98f * length(n1) * length(n2)))
                    continue;
                if (table.used[table.slot(sideKey(c, d))])
                    continue;
                const vec3 m1 = normalOf(a, d, c), m2 = normalOf(d, b, c);
                if (!(dot(m1, n1) > 0) || !(dot(m2, n1) > 0))
                    continue;
                m.faces[f] = {a, d, c, -1};
                m.faces[size_t(g)] = {d, b, c, -1};
                turned[f] = turned[size_t(g)] = 1;
                ++turns;
            }
        return turns;
    };
    for (int pass = 0; pass < 16 && m.faces.size() < 4000000; ++pass)
    {
        table.init(3 * m.faces.size());
        mid.assign(table.capacity(), -1);
        bool any = false;
        for (const Face& f : m.faces)
            for (int k = 0; k < 3; ++k)
            {
                const int a = f[size_t(k)], b = f[size_t((k + 1) % 3)];
                if (!(length2(m.positions[size_t(b)] - m.positions[size_t(a)]) > limit2))
                    continue;
                int& at = mid[table.insert(sideKey(a, b))];
                if (at < 0)
                {
                    at = m.addVertex((m.positions[size_t(a)] + m.positions[size_t(b)]) * 0.5f);
                    any = true;
                }
            }
        if (!any)
            break;
        std::vector<Face> next;
        next.reserve(m.faces.size() * 3);
        const vec3* P = m.positions.data();
        for (const Face& f : m.faces)
        {
            int v[3] = {f[0], f[1], f[2]}, c[3];
            int split = 0;
            for (int k = 0; k < 3; ++k)
            {
                const size_t h = table.slot(sideKey(v[k], v[(k + 1) % 3]));
                c[k] = table.used[h] ? mid[h] : -1;
                split += c[k] >= 0;
            }
            if (split == 0)
                next.push_back(f);
            else if (split == 3)
            {
                next.push_back({v[0], c[0], c[2], -1});
                next.push_back({c[0], v[1], c[1], -1});
                next.push_back({c[2], c[1], v[2], -1});
                next.push_back({c[0], c[1], c[2], -1});
            }
            else if (split == 1)
            {
                const int i = c[0] >= 0 ? 0 : c[1] >= 0 ? 1 : 2;
                next.push_back({v[i], c[i], v[(i + 2) % 3], -1});
                next.push_back({c[i], v[(i + 1) % 3], v[(i + 2) % 3], -1});
            }
            else
            {
                // Sides i and i + 1 split: the corner between them, and the
                // rest cut along its shorter diagonal.
                const int i = c[2] < 0 ? 0 : c[0] < 0 ? 1 : 2;
                const int a = v[i], b = v[(i + 1) % 3], d = v[(i + 2) % 3], ma = c[i], mb = c[(i + 1) % 3];
                next.push_back({ma, b, mb, -1});
                if (length2(P[size_t(a)] - P[size_t(mb)]) <= length2(P[size_t(ma)] - P[size_t(d)]))
                {
                    next.push_back({a, ma, mb, -1});
                    next.push_back({a, mb, d, -1});
                }
                else
                {
                    next.push_back({a, ma, d, -1});
                    next.push_back({ma, mb, d, -1});
                }
            }
        }
        m.faces = std::move(next);
        for (int turn = 0; turn < 2; ++turn)
            if (turnPass() == 0)
                break;
    }

    m.groups.assign(m.faces.size(), 0);
    m.ensureAttributes();
    return m;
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

// One part through the stages: the working copy, the ladder, the fields,
// the extraction and the finishing. Returns the failure message, or null.
const char* remeshPart(const Mesh& ref, double area, float s, bool closed, const Settings& st, bool pipe,
                       PartRun& run, StageTimes& tm)
{
    Clock::time_point t = Clock::now();
    Mesh P = workingCopy(ref, area, s, closed);
    if (P.faces.empty())
        return "could not make a working copy of the surface";
    P.topologyChanged();
    tm.prePass += since(t);

    t = Clock::now();
    std::vector<Level> ladder;
    ladder.push_back(rungFromMesh(P));
    run.workingPoints = P.positions.size();
    P = Mesh();
    buildLadder(ladder, s * 0.25f, st.symmetry);
    tm.ladder += since(t);

    t = Clock::now();
    bendLadder(ladder, st.bends);
    solveFields(ladder, s, st.symmetry, pipe);
    tm.fields += since(t);

    t = Clock::now();
    const bool settled = extract(ladder[0], s, run.R, run.ec);
    run.rungs = ladder.size();
    ladder.clear();
    tm.extraction += since(t);
    if (!settled)
        return "the flow did not settle into polygons (try more polygons)";

    t = Clock::now();
    finish(run.R, ref, s, closed, st, run.fc);
    tm.finishing += since(t);
    if (!resultSound(run.R, closed))
        return closed ? "the new polygons did not close into a sound surface (try more polygons)"
                      : "the new polygons did not join into a sound surface (try more polygons)";
    return nullptr;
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
    // A coarse open surface of triangles or stretched quads has its long
    // sides split instead.
    if (!closed && e > 1.5f * h && unevenFaces(ref))
        return splitLongSides(ref, 2 * h);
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

bool insideClosed(const Mesh& R, vec3 p)
{
    const vec3 dir = normalize(vec3(0.5773f, 0.5774f, 0.5775f));
    const MeshHit hit = R.raycast(Ray{p, dir});
    return hit.hit && hit.face >= 0 && dot(R.faceNormal(hit.face), dir) > 0;
}

namespace
{
// A part with less area than this many lattice cells is too small for the
// grid: it is kept as it is when it has few faces, else rebuilt at a finer
// step that gives it this many.
constexpr double kMinCells = 8;
constexpr size_t kCarryFaces = 64;
// A result covers its part when no more than this share of the part's area
// lies farther than this many target edge lengths from it.
constexpr float kCoverEdges = 4;
constexpr double kUncoveredShare = 0.002;
// The finer steps a part is tried at when it does not settle, does not join
// or is not covered.
constexpr float kRetrySteps[] = {0.8f, 0.64f, 0.5f};
// Working copies below this many points are done by one thread.
constexpr double kAloneWorkingPoints = 32768;

// Per face its part: faces that share a side, however many faces that side
// has, are in one part (faces meeting only at a point are not); parts are
// numbered in the order of their first face. Returns the part count.
int faceParts(const Mesh& m, std::vector<int>& part)
{
    const size_t F = m.faces.size();
    size_t sides = 0;
    for (const Face& f : m.faces)
        sides += size_t(Mesh::cornerCount(f));
    KeySlots table;
    table.init(sides);
    std::vector<int> first(table.capacity(), -1);
    std::vector<int> up(F);
    for (size_t f = 0; f < F; ++f)
        up[f] = int(f);
    for (size_t f = 0; f < F; ++f)
    {
        const Face& c = m.faces[f];
        const int n = Mesh::cornerCount(c);
        for (int k = 0; k < n; ++k)
        {
            int& at = first[table.insert(sideKey(c[size_t(k)], c[size_t((k + 1) % n)]))];
            if (at < 0)
                at = int(f);
            else
            {
                const int ra = findRoot(up, int(f)), rb = findRoot(up, at);
                if (ra != rb)
                    up[size_t(std::max(ra, rb))] = std::min(ra, rb);
            }
        }
    }
    part.assign(F, -1);
    int count = 0;
    for (size_t f = 0; f < F; ++f)
    {
        const int r = findRoot(up, int(f));
        part[f] = size_t(r) == f ? count++ : part[size_t(r)];
    }
    return count;
}

// Parts remeshed together: every part on its own, or with symmetry a part
// and its mirror image across x = 0 together (so that the fields see each
// point's twin). Per part its job; returns the job count.
int jobsOf(const Mesh& ref, const std::vector<int>& part, int parts, bool symmetry, float s, std::vector<int>& job)
{
    job.resize(size_t(parts));
    for (int p = 0; p < parts; ++p)
        job[size_t(p)] = p;
    if (!symmetry || parts < 2)
        return parts;
    std::vector<vec3> lo(size_t(parts), vec3(INFINITY, INFINITY, INFINITY));
    std::vector<vec3> hi(size_t(parts), vec3(-INFINITY, -INFINITY, -INFINITY));
    std::vector<double> area(size_t(parts), 0.0);
    for (size_t f = 0; f < ref.faces.size(); ++f)
    {
        const size_t p = size_t(part[f]);
        const Face& c = ref.faces[f];
        for (int k = 0; k < Mesh::cornerCount(c); ++k)
        {
            const vec3 q = ref.positions[size_t(c[size_t(k)])];
            lo[p] = vec3(std::min(lo[p].x, q.x), std::min(lo[p].y, q.y), std::min(lo[p].z, q.z));
            hi[p] = vec3(std::max(hi[p].x, q.x), std::max(hi[p].y, q.y), std::max(hi[p].z, q.z));
        }
        area[p] += faceArea(ref, int(f));
    }
    std::vector<uint8_t> paired(size_t(parts), 0);
    for (int a = 0; a < parts; ++a)
    {
        if (paired[size_t(a)])
            continue;
        const vec3 mlo(-hi[size_t(a)].x, lo[size_t(a)].y, lo[size_t(a)].z);
        const vec3 mhi(-lo[size_t(a)].x, hi[size_t(a)].y, hi[size_t(a)].z);
        const float tol = std::max(0.5f * s, 0.02f * length(hi[size_t(a)] - lo[size_t(a)]));
        auto near = [tol](vec3 p, vec3 q) {
            return std::fabs(p.x - q.x) <= tol && std::fabs(p.y - q.y) <= tol && std::fabs(p.z - q.z) <= tol;
        };
        if (near(mlo, lo[size_t(a)]) && near(mhi, hi[size_t(a)]))
            continue;  // its own mirror image
        for (int b = a + 1; b < parts; ++b)
            if (!paired[size_t(b)] && near(mlo, lo[size_t(b)]) && near(mhi, hi[size_t(b)]) &&
                std::fabs(area[size_t(a)] - area[size_t(b)]) <= 0.05 * std::max(area[size_t(a)], area[size_t(b)]))
            {
                paired[size_t(a)] = paired[size_t(b)] = 1;
                job[size_t(b)] = a;
                break;
            }
    }
    // Jobs numbered in the order of their first part.
    std::vector<int> number(size_t(parts), -1);
    int jobs = 0;
    for (int p = 0; p < parts; ++p)
    {
        int& n = number[size_t(job[size_t(p)])];
        if (n < 0)
            n = jobs++;
        job[size_t(p)] = n;
    }
    return jobs;
}

// Every job's faces as a mesh of its own, its points in order of first use
// with their colours and mask (a point that parts share at a pinch is copied
// into each), built as the reference copy is.
std::vector<Mesh> jobMeshes(const Mesh& ref, const std::vector<int>& part, const std::vector<int>& job, int jobs)
{
    std::vector<Mesh> out;
    out.resize(size_t(jobs));
    std::vector<std::vector<int>> faces;
    faces.resize(size_t(jobs));
    for (size_t f = 0; f < ref.faces.size(); ++f)
        faces[size_t(job[size_t(part[f])])].push_back(int(f));
    std::vector<int> map(ref.positions.size(), -1);
    for (int j = 0; j < jobs; ++j)
    {
        Mesh& m = out[size_t(j)];
        for (int f : faces[size_t(j)])
        {
            const Face& c = ref.faces[size_t(f)];
            Face g = {-1, -1, -1, -1};
            for (int k = 0; k < Mesh::cornerCount(c); ++k)
            {
                const size_t v = size_t(c[size_t(k)]);
                if (map[v] < 0)
                {
                    map[v] = m.addVertex(ref.positions[v]);
                    m.colors.push_back(ref.colors[v]);
                    m.mask.push_back(ref.mask[v]);
                }
                g[size_t(k)] = map[v];
            }
            m.addFace(g[0], g[1], g[2], g[3], 0);
        }
        for (int f : faces[size_t(j)])
            for (int k = 0; k < 4; ++k)
                if (ref.faces[size_t(f)][size_t(k)] >= 0)
                    map[size_t(ref.faces[size_t(f)][size_t(k)])] = -1;
        m.name = ref.name;
        m.ensureAttributes();
        m.buildAdjacency();
        m.buildBVH();
        m.computeNormals();
    }
    return out;
}

// How far the result strays from its part's surface: the distances from
// points spread evenly by area over the part (`samples` of them) to the
// result. With `solid` (a closed result of a closed part) a point inside
// the result counts as covered: a surface buried in the solid, such as a
// face two boxes share, is not one a rebuild keeps.
struct Miss
{
    float worst = 0;       // the largest distance
    double beyond = 0;     // share of the area farther than `limit`
};
Miss missOf(const Mesh& part, Mesh& R, size_t samples, float limit, bool solid)
{
    Miss out;
    if (R.faces.empty())
    {
        out.worst = INFINITY;
        out.beyond = 1;
        return out;
    }
    R.buildBVH();
    const size_t F = part.faces.size();
    std::vector<double> at(F + 1, 0.0);
    for (size_t f = 0; f < F; ++f)
        at[f + 1] = at[f] + faceArea(part, int(f));
    const double total = at[F];
    // Sample k of face f lies at the k-th point of a fixed sequence over
    // the face's first triangle or the quad's two halves.
    const long N = long(std::max<size_t>(1, samples));
    std::vector<float> dist(size_t(N), 0.0f);
#pragma omp parallel for schedule(dynamic, 256) if (N >= 4096)
    for (long k = 0; k < N; ++k)
    {
        const double where = (double(k) + 0.5) / double(N) * total;
        const size_t f = size_t(std::upper_bound(at.begin(), at.end(), where) - at.begin()) - 1;
        const Face& c = part.faces[std::min(f, F - 1)];
        const double u0 = std::fmod(0.5 + double(k) * 0.7548776662466927, 1.0);
        const double v0 = std::fmod(0.5 + double(k) * 0.5698402909980532, 1.0);
        const bool flipUV = u0 + v0 > 1;
        const float u = float(flipUV ? 1 - u0 : u0), v = float(flipUV ? 1 - v0 : v0);
        const vec3 p0 = part.positions[size_t(c[0])];
        vec3 p1 = part.positions[size_t(c[1])], p2 = part.positions[size_t(c[2])];
        if (c[3] >= 0 && (k & 1))
        {
            p1 = part.positions[size_t(c[2])];
            p2 = part.positions[size_t(c[3])];
        }
        const vec3 p = p0 + (p1 - p0) * u + (p2 - p0) * v;
        float d = length(R.closestPoint(p) - p);
        if (d > limit && solid && insideClosed(R, p))
            d = 0;
        dist[size_t(k)] = d;
    }
    R.dropBVH();
    size_t far = 0;
    for (float d : dist)
    {
        out.worst = std::max(out.worst, d);
        far += d > limit;
    }
    out.beyond = double(far) / double(N);
    return out;
}

// Appends `part` to `R`: points with their normals, colours and mask, faces
// in polygroup 0.
void append(Mesh& R, const Mesh& part)
{
    const int base = int(R.positions.size());
    R.ensureAttributes();
    const bool normals = R.normals.size() == R.positions.size() && part.normals.size() == part.positions.size();
    if (!normals)
        R.normals.clear();
    R.positions.insert(R.positions.end(), part.positions.begin(), part.positions.end());
    if (normals)
        R.normals.insert(R.normals.end(), part.normals.begin(), part.normals.end());
    for (size_t v = 0; v < part.positions.size(); ++v)
    {
        R.colors.push_back(v < part.colors.size() ? part.colors[v] : vec3(1, 1, 1));
        R.mask.push_back(v < part.mask.size() ? part.mask[v] : 0.0f);
    }
    for (Face f : part.faces)
    {
        for (int k = 0; k < Mesh::cornerCount(f); ++k)
            f[size_t(k)] += base;
        R.addFace(f[0], f[1], f[2], f[3], 0);
    }
}

// What became of one job.
struct JobRun
{
    enum How
    {
        Rebuilt,  // run.R is its rebuild
        Kept,     // run.R is the part as it is: smaller than a few polygons, or coarser than its rebuild
        Unbuilt,  // run.R is the part as it is: no step gave a rebuild
        LeftOut,  // neither rebuilt nor kept (no area, or broken and small)
        Failed,   // no rebuild of a large part: `message` says why
    } how = Failed;
    PartRun run;
    Miss miss;
    double area = 0;
    bool finer = false;  // rebuilt at a step below the grid step: too small for it
    bool thin = false;   // rebuilt at a finer step to cover it
    const char* message = nullptr;
    StageTimes times;
    std::exception_ptr thrown;
};

// About how many points a part's working copy has. Below kAloneWorkingPoints
// one thread does it sooner than a team, whose barriers at every colour of
// every sweep cost more than they save at this size (and far more on a busy
// machine).
double workingPointsOf(const Mesh& piece, float s)
{
    double a = 0;
    for (size_t f = 0; f < piece.faces.size(); ++f)
        a += faceArea(piece, int(f));
    const double h = 0.25 * double(s);
    return a / (h * h);
}

// One job: kept as it is when it is smaller than a few polygons, else
// rebuilt at its step and, while that does not settle or leaves part of the
// surface uncovered, at finer ones; the first rebuild that covers it best
// stays. A part no rebuild covers is kept as it is when that is about as many
// polygons as its share or its rebuild; one that cannot be rebuilt at all is
// kept as it is, or left out when small, or ends the remesh.
void runJob(const Mesh& piece, double totalArea, float s, float target, size_t totalSamples, bool several,
            const Settings& st, bool pipe, JobRun& out)
{
    const bool closed = piece.boundaryLoops().empty();
    double partArea = 0;
    for (size_t f = 0; f < piece.faces.size(); ++f)
        partArea += faceArea(piece, int(f));
    out.area = partArea;
    if (!(partArea > 0))
    {
        out.how = JobRun::LeftOut;
        return;
    }
    const double cells = partArea / (double(s) * double(s));
    // The part as it is, divided once into quads when asked and mended as
    // a rebuild is; empty when it would not be sound.
    auto asItIs = [&]() {
        Mesh same = st.quadsOnly ? ops::subdivide(piece, false, false) : piece;
        same.ensureAttributes();
        same.topologyChanged();
        mendResult(same, piece, ops::facePieces(piece), s, closed);
        if (!resultSound(same, closed))
            same = Mesh();
        return same;
    };
    auto keep = [&](JobRun::How how) {
        Mesh same = asItIs();
        if (same.faces.empty())
            return false;
        out.run = PartRun();
        out.run.R = std::move(same);
        out.miss = Miss();
        out.how = how;
        out.finer = out.thin = false;
        return true;
    };
    if (cells < kMinCells && piece.faces.size() <= kCarryFaces && keep(JobRun::Kept))
        return;
    const float partStep = cells < kMinCells ? float(std::sqrt(partArea / kMinCells)) : s;

    const size_t samples = size_t(std::max(256.0, double(totalSamples) * partArea / totalArea));
    bool have = false;
    for (size_t attempt = 0; attempt <= sizeof kRetrySteps / sizeof kRetrySteps[0]; ++attempt)
    {
        const float step = attempt ? partStep * kRetrySteps[attempt - 1] : partStep;
        PartRun run;
        const char* m = remeshPart(piece, partArea, step, closed, st, pipe, run, out.times);
        if (m)
        {
            if (!have)
                out.message = m;
            continue;
        }
        const Miss miss = missOf(piece, run.R, samples, kCoverEdges * target, closed);
        // A finer step that hardly covers more is not worth its polygons.
        if (!have || miss.beyond < 0.75 * out.miss.beyond)
        {
            out.run = std::move(run);
            out.miss = miss;
            out.thin = attempt > 0;
            have = true;
        }
        if (out.miss.beyond <= kUncoveredShare)
            break;
    }
    if (have)
    {
        out.how = JobRun::Rebuilt;
        out.finer = partStep < s;
        if (out.miss.beyond <= kUncoveredShare)
            return;
        const double share = cells * (st.quadsOnly ? 4 : 1);
        const double asIs = double(piece.faces.size()) * (st.quadsOnly ? 4 : 1);
        if (asIs >= 0.5 * share && asIs <= 2 * std::max(share, double(out.run.R.faces.size())))
            keep(JobRun::Kept);
        return;
    }
    // A whole surface that cannot be rebuilt is refused with the reason.
    if (several && keep(JobRun::Unbuilt))
        return;
    out.how = several && partArea < 0.05 * totalArea ? JobRun::LeftOut : JobRun::Failed;
}

}  // namespace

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
    // The edge length asked for: the grid step, halved by the division into
    // quads.
    const float target = st.quadsOnly ? 0.5f * s : s;

    // Every piece of the surface is rebuilt on its own at the one grid step,
    // so that a closed piece comes back closed, an open one keeps its
    // borders, and no piece's polygons are laid onto another.
    std::vector<int> part;
    const int parts = faceParts(ref, part);
    std::vector<int> job;
    const int jobs = jobsOf(ref, part, parts, st.symmetry, s, job);
    std::vector<Mesh> split;
    if (jobs > 1)
        split = jobMeshes(ref, part, job, jobs);

    const size_t totalSamples =
        size_t(std::min(200000.0, std::max(2000.0, 8.0 * double(std::max<int32_t>(50, st.polygons)))));
    std::vector<JobRun> done(static_cast<size_t>(jobs));
    auto runOne = [&](int j, bool pipe) {
        JobRun& out = done[size_t(j)];
        try
        {
            runJob(jobs > 1 ? split[size_t(j)] : ref, area, s, target, totalSamples, jobs > 1, st, pipe, out);
        }
        catch (...)
        {
            out.thrown = std::current_exception();
        }
    };
    // Jobs small enough for one thread run side by side, one a thread, the
    // largest first, each of the largest taking a second thread for its
    // fields while threads are left over; the others one after another with
    // every thread. Which threads run a job changes nothing in its result.
    std::vector<int> alone, together;
    std::vector<double> size(static_cast<size_t>(jobs), 0.0);
    for (int j = 0; j < jobs; ++j)
    {
        size[size_t(j)] = workingPointsOf(jobs > 1 ? split[size_t(j)] : ref, s);
        (size[size_t(j)] < kAloneWorkingPoints ? alone : together).push_back(j);
    }
    std::stable_sort(alone.begin(), alone.end(), [&](int a, int b) { return size[size_t(a)] > size[size_t(b)]; });
    const long A = long(alone.size());
    const long spare = omp_in_parallel() ? 0 : long(omp_get_max_threads()) - A;
#pragma omp parallel for schedule(dynamic, 1) if (A > 1)
    for (long k = 0; k < A; ++k)
    {
        const int saved = omp_get_max_threads();
        omp_set_num_threads(1);
        runOne(alone[size_t(k)], k < spare);
        omp_set_num_threads(saved);
    }
    for (int j : together)
        runOne(j, false);

    Mesh R;
    ExtractCounts ec;
    FinishCounts fc;
    size_t workingPoints = 0, rungs = 0;
    double mirroredSum = 0, mirroredWeight = 0;
    size_t kept = 0, unbuilt = 0, finer = 0, thin = 0, leftOut = 0;
    float worstMiss = 0;
    double uncoveredArea = 0;
    const char* leftMessage = nullptr;
    for (int j = 0; j < jobs; ++j)
    {
        JobRun& d = done[size_t(j)];
        if (d.thrown)
            std::rethrow_exception(d.thrown);
        tm.prePass += d.times.prePass;
        tm.ladder += d.times.ladder;
        tm.fields += d.times.fields;
        tm.extraction += d.times.extraction;
        tm.finishing += d.times.finishing;
        switch (d.how)
        {
        case JobRun::Failed:
            fail(err, d.message);
            return Mesh();
        case JobRun::LeftOut:
            ++leftOut;
            if (!leftMessage)
                leftMessage = d.message;
            continue;
        case JobRun::Kept:
            ++kept;
            break;
        case JobRun::Unbuilt:
            ++unbuilt;
            break;
        case JobRun::Rebuilt:
            break;
        }
        finer += d.finer;
        thin += d.thin;
        if (d.miss.beyond > kUncoveredShare)
        {
            uncoveredArea += d.miss.beyond * d.area;
            worstMiss = std::max(worstMiss, d.miss.worst);
        }
        workingPoints += d.run.workingPoints;
        rungs = std::max(rungs, d.run.rungs);
        const ExtractCounts& e = d.run.ec;
        ec.spread += e.spread;
        ec.tooFar += e.tooFar;
        ec.merged += e.merged;
        ec.hanging += e.hanging;
        ec.walks += e.walks;
        ec.notClosed += e.notClosed;
        ec.tooLong += e.tooLong;
        ec.crossed += e.crossed;
        const FinishCounts& n = d.run.fc;
        fc.holesFilled += n.holesFilled;
        fc.largestHole = std::max(fc.largestHole, n.largestHole);
        fc.straysRemoved += n.straysRemoved;
        fc.capped += n.capped;
        fc.rebuilt += n.rebuilt;
        fc.untangled += n.untangled;
        fc.creaseFills += n.creaseFills;
        fc.straysLeft += n.straysLeft;
        fc.mended += n.mended;
        if (st.symmetry && d.how == JobRun::Rebuilt)
        {
            mirroredSum += double(n.mirrored) * double(d.run.R.positions.size());
            mirroredWeight += double(d.run.R.positions.size());
        }
        if (jobs > 1)
            append(R, d.run.R);
        else
            R = std::move(d.run.R);
        d.run.R = Mesh();
    }
    if (R.faces.empty())
    {
        fail(err, leftMessage ? leftMessage : "the surface has no area");
        return Mesh();
    }
    if (jobs > 1)
    {
        R.ensureAttributes();
        R.topologyChanged();
    }
    fc.mirrored = !st.symmetry ? -1.0f : mirroredWeight > 0 ? float(mirroredSum / mirroredWeight) : 0.0f;
    R.name = input.name;
    R.xf = input.xf;
    R.groups.assign(R.faces.size(), 0);
    R.creases.clear();
    R.uvs.clear();
    R.light.clear();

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
        r.openEdges = uint64_t(ops::meshFaults(R).openEdges);

        // Why the result strays from the request, when it does.
        struct Why
        {
            size_t n;
            const char *one, *many;
        };
        const Why whys[] = {
            {finer, "piece too small for the grid was rebuilt finer", "pieces too small for the grid were rebuilt finer"},
            {kept, "piece smaller than a few polygons was kept as it is",
             "pieces smaller than a few polygons were kept as they are"},
            {unbuilt, "piece the lattice could not rebuild was kept as it is",
             "pieces the lattice could not rebuild were kept as they are"},
            {thin, "piece with parts thinner than the grid was rebuilt finer",
             "pieces with parts thinner than the grid were rebuilt finer"},
            {leftOut, "piece without area or too broken to rebuild was left out",
             "pieces without area or too broken to rebuild were left out"},
        };
        std::vector<std::string> why;
        for (const Why& w : whys)
            if (w.n)
                why.push_back(std::to_string(w.n) + " " + (w.n == 1 ? w.one : w.many));
        const double asked = double(std::max<int32_t>(50, st.polygons));
        const bool off = std::fabs(double(r.polygons) - asked) > 0.3 * asked;
        const bool uncovered = uncoveredArea > 0;
        r.note.clear();
        if (off || uncovered || leftOut || unbuilt)
        {
            char head[160];
            std::snprintf(head, sizeof head, "%zu polygons for the %.0f asked", size_t(r.polygons), asked);
            r.note = head;
            for (size_t i = 0; i < why.size(); ++i)
                r.note += (i ? ", " : ": ") + why[i];
            if (uncovered)
            {
                char miss[200];
                std::snprintf(miss, sizeof miss,
                              "%s%.2g%% of the surface, in parts thinner than the grid, lies farther than %.0f edge "
                              "lengths from the new polygons (up to %.3g): ask for more polygons",
                              why.empty() ? ": " : "; ", 100.0 * uncoveredArea / area, double(kCoverEdges),
                              double(worstMiss));
                r.note += miss;
            }
            else if (why.empty())
                r.note += ": the lattice did not fit the shape everywhere";
            r.note += ".";
        }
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
