// The gear, the terrain, the surfaces of revolution and the tubes along a
// path.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/prim.h"
#include "ops/noise.h"
#include "ops/ops.h"
#include "ops/prim_extra.h"
#include "ops/volume.h"

namespace prim {

namespace {

// Builds meshes around the y axis or along a path, from a few numbers or a profile. Round shapes
// reduce to a list of (radius, height) pairs that lathe turns into rings, while coiled ones go
// through pathOf for a centre line and tube for the skin around it. The gear places its own
// points, and the terrain displaces a flat plane with noise. Lathed, tubed and gear faces need
// only be wound consistently with each other, because windOutward settles the direction last, once
// the mesh is complete.
constexpr float kTau = 6.28318530717958647692f;

// A closed shape whose faces turned out wound inward is turned outward.
void windOutward(Mesh& m)
{
    // A shape with no volume, such as a flat disc, is not below zero and keeps the winding it was
    // built with.
    if (ops::signedVolume(m) < 0)
        ops::flip(m);
}

// Each profile entry becomes a ring of n points, or a single point on the axis, and consecutive
// rings are joined in profile order. A profile of 7 entries with both ends on the axis and 32
// segments gives 5 * 32 + 2 = 162 points. An end off the axis is left open, since nothing here
// caps it.
Mesh lathe(const Profile& profile, int segments, const char* name)
{
    const int n = std::max(segments, 3);
    Mesh m;
    m.name = name;
    struct Ring
    {
        int first;
        bool pole;
    };
    std::vector<Ring> rings;
    rings.reserve(profile.size());
    for (const auto& [r, y] : profile) {
        const int first = int(m.positions.size());
        // One shared point instead of n coincident ones, so the faces around it become triangles
        // rather than quads with a collapsed side. Negative radii land here too.
        if (r < 1e-6f) {
            m.addVertex(vec3(0, y, 0));
            rings.push_back({first, true});
            continue;
        }
        for (int j = 0; j < n; ++j) {
            const float phi = float(j) * kTau / float(n);
            m.addVertex(vec3(r * std::cos(phi), y, r * std::sin(phi)));
        }
        rings.push_back({first, false});
    }
    for (size_t k = 1; k < rings.size(); ++k) {
        const Ring A = rings[k - 1], B = rings[k];
        // Two axis points in a row span a line, which has no faces to give.
        if (A.pole && B.pole) continue;
        for (int j = 0; j < n; ++j) {
            const int jn = (j + 1) % n;
            if (A.pole)
                m.addFace(A.first, B.first + jn, B.first + j, -1, 0);
            else if (B.pole)
                m.addFace(A.first + j, A.first + jn, B.first, -1, 0);
            else
                m.addFace(A.first + j, A.first + jn, B.first + jn, B.first + j, 0);
        }
    }
    m.topologyChanged();
    windOutward(m);
    return m;
}

// A round tube of 16 sides along the path with the radius rho(s), s running
// 0..1 from the first path point to the last, both ends capped.
Mesh tube(const std::vector<vec3>& path, const std::function<float(float)>& rho, const char* name)
{
    Mesh m;
    m.name = name;
    const int M = int(path.size());
    // Also catches the empty path pathOf returns for an unusable turn count; past this point M - 1
    // is at least 1, so the division for rho holds.
    if (M < 2) {
        m.topologyChanged();
        return m;
    }
    constexpr int kSides = 16;
    m.positions.reserve(size_t(M) * kSides + 2);
    for (int i = 0; i < M; ++i) {
        // Central difference, one-sided at the ends where the clamped index repeats the point
        // itself.
        vec3 T = path[size_t(std::min(i + 1, M - 1))] - path[size_t(std::max(i - 1, 0))];
        vec3 S, B;
        const float len = length(T);
        // Neighbours that coincide give no direction, so a fixed frame along z stands in and
        // avoids dividing by zero.
        if (len <= 1e-20f) {
            T = vec3(0, 0, 1);
            S = vec3(-1, 0, 0);
            B = vec3(0, 1, 0);
        } else {
            T = T * (1 / len);
            S = vec3(-T.z, 0, T.x);
            // S is horizontal and vanishes as the path turns vertical; then a second
            // perpendicular, in the yz plane, replaces it before the normalisation.
            if (dot(S, S) < 1e-6f) S = vec3(0, T.z, -T.y);
            S = S * (1 / length(S));
            B = cross(S, T);
        }
        const float r = rho(float(i) / float(M - 1));
        for (int j = 0; j < kSides; ++j) {
            const float psi = float(j) * kTau / kSides;
            m.addVertex(path[size_t(i)] + (S * std::cos(psi) + B * std::sin(psi)) * r);
        }
    }
    for (int q = 0; q + 1 < M; ++q)
        for (int j = 0; j < kSides; ++j) {
            const int jn = (j + 1) % kSides;
            m.addFace(q * kSides + j, (q + 1) * kSides + j, (q + 1) * kSides + jn, q * kSides + jn, 0);
        }
    const int start = m.addVertex(path.front());
    const int end = m.addVertex(path.back());
    // The cap centres follow all the rings, so the last ring still starts at (M - 1) * 16. The two
    // fans run in opposite senses to match the wall sides they share.
    const int last = (M - 1) * kSides;
    for (int j = 0; j < kSides; ++j) m.addFace(start, j, (j + 1) % kSides, -1, 0);
    for (int j = 0; j < kSides; ++j) m.addFace(end, last + (j + 1) % kSides, last + j, -1, 0);
    m.topologyChanged();
    windOutward(m);
    return m;
}

// The path of a tube of `turns` turns, 40 steps a turn: point(t, phi) for
// t = i / count and phi = turns x t x 2 pi. Empty when there would be fewer
// than two points or more than a tube can sensibly hold (a huge or
// non-finite count).
std::vector<vec3> pathOf(float turns, const std::function<vec3(float, float)>& point)
{
    std::vector<vec3> path;
    const float steps = 40 * turns;
    // Written as a negated range so that NaN fails it as well, and tested before the conversion to
    // int, which could not hold a huge value.
    if (!(steps >= 1 && steps <= 1000000)) return path;
    const int count = int(steps);
    path.reserve(size_t(count) + 1);
    for (int i = 0; i <= count; ++i) {
        // Dividing by the truncated count still brings t to exactly 1: 2.51 turns give 100 steps,
        // each slightly longer, and the full 2.51 turns.
        const float t = float(i) / float(count);
        path.push_back(point(t, turns * t * kTau));
    }
    return path;
}

}  // namespace

Mesh gear(float radius, int teeth, float thickness)
{
    // Four angular stations a tooth: 12 teeth give 48 stations and 192 points.
    const int N = 4 * std::clamp(teeth, 4, 200);
    const float h = thickness / 2, ri = 0.3f * radius;
    Mesh m;
    m.name = "Gear";
    m.positions.reserve(size_t(N) * 4);
    for (int j = 0; j < N; ++j) {
        const float theta = (float(j) + 0.5f) * kTau / float(N);
        // Two stations at the tip, then two at the root, so the flanks are the spans between them.
        const float R = j % 4 < 2 ? radius : 0.8f * radius;
        const float c = std::cos(theta), s = std::sin(theta);
        m.addVertex(vec3(R * c, h, R * s));
        m.addVertex(vec3(R * c, -h, R * s));
        m.addVertex(vec3(ri * c, h, ri * s));
        m.addVertex(vec3(ri * c, -h, ri * s));
    }
    for (int j = 0; j < N; ++j) {
        // Each station owns four consecutive points, in the order added above: outer top, outer
        // bottom, inner top, inner bottom. The modulo joins the last station to the first.
        const int a = 4 * j, b = 4 * ((j + 1) % N);
        const int OTj = a, OBj = a + 1, ITj = a + 2, IBj = a + 3;
        const int OTk = b, OBk = b + 1, ITk = b + 2, IBk = b + 3;
        m.addFace(OTj, OTk, ITk, ITj, 0);
        m.addFace(OBj, IBj, IBk, OBk, 0);
        m.addFace(OTj, OBj, OBk, OTk, 0);
        m.addFace(ITj, ITk, IBk, IBj, 0);
    }
    m.topologyChanged();
    windOutward(m);
    return m;
}

Mesh terrain(float size, int cells, float height)
{
    Mesh m = plane(size, cells);
    m.name = "Terrain";
    NoiseSet settings;
    // Tied to the size, so a larger terrain gets wider hills rather than more of them.
    settings.scale = 0.35f * size;
    const noise::Eval eval(settings);
    const float half = size / 2;
    vec3* p = m.positions.data();
    const int64_t count = int64_t(m.positions.size());
    if (half > 0 && std::isfinite(half)) {
#pragma omp parallel for schedule(static)
        for (int64_t i = 0; i < count; ++i) {
            // Distance from the centre by the larger of x and z, so its level lines are squares: 1
            // where either coordinate reaches half the size.
            const float d = std::max(std::fabs(p[i].x), std::fabs(p[i].z)) / half;
            const float v = eval.at(vec3(p[i].x, 0.37f, p[i].z));
            // Full height up to d = 0.75, then a linear fall to 0 at d = 1; at d = 0.9 the factor
            // is 0.4. Rounding can push d just past 1, hence the test for a negative f.
            const float f = 4 * (1 - d);
            p[i].y = f < 0 ? 0 : (0.5f * v + 0.5f) * height * std::min(f, 1.0f);
        }
    }
    m.topologyChanged();
    return m;
}

Mesh circle(float radius, int segments, int rings)
{
    Profile profile;
    if (rings >= 0) {
        profile.reserve(size_t(rings) + 1);
        // The first entry is a literal 0, which makes the centre a single point and keeps rings =
        // 0 from dividing by zero; that case yields one point and no faces.
        for (int i = 0; i <= rings; ++i) profile.push_back({i == 0 ? 0 : float(i) * radius / float(rings), 0.0f});
    }
    return lathe(profile, segments, "Circle");
}

Mesh sweepProfile(const Profile& profile, int segments)
{
    if (profile.size() >= 2) return lathe(profile, segments, "Sweep Profile");
    // Climbs the outer wall to the rim at y = 1, then returns down the inside to a floor at -0.9.
    // Both ends lie on the axis, so the wall is closed and has thickness.
    static const Profile vase = {{0, -1},      {0.55f, -1},   {0.7f, -0.6f},  {0.45f, -0.1f}, {0.3f, 0.4f},
                                 {0.42f, 0.85f}, {0.5f, 1},   {0.4f, 1},      {0.22f, 0.45f}, {0.36f, -0.1f},
                                 {0.6f, -0.6f}, {0.45f, -0.9f}, {0, -0.9f}};
    return lathe(vase, segments, "Sweep Profile");
}

Mesh arrow(float length, float width)
{
    const float L = length, w = width;
    // The entry at 0.35 L is the midpoint of the head's slope from (w, 0.2 L) to (0, L / 2), so it
    // adds a ring without bending the cone.
    const Profile profile = {{0, -L / 2},           {0.4f * w, -L / 2},  {0.4f * w, -0.15f * L}, {0.4f * w, 0.2f * L},
                             {w, 0.2f * L},         {0.5f * w, 0.35f * L}, {0, L / 2}};
    return lathe(profile, 32, "Arrow");
}

Mesh helix(float radius, float height, float turns, float thickness)
{
    const std::vector<vec3> path = pathOf(turns, [&](float t, float phi) {
        return vec3(radius * std::cos(phi), (t - 0.5f) * height, radius * std::sin(phi));
    });
    // The thickness is the tube's radius, so the wire measures twice that across.
    return tube(path, [thickness](float) { return thickness; }, "Helix");
}

Mesh spiral(float radius, float turns, float thickness)
{
    const std::vector<vec3> path = pathOf(turns, [&](float t, float phi) {
        // Starts at 8% of the radius rather than on the axis, and reaches the full radius at t =
        // 1.
        const float q = (0.92f * t + 0.08f) * radius;
        return vec3(q * std::cos(phi), (t - 0.5f) * 0.6f * radius, q * std::sin(phi));
    });
    return tube(path, [thickness](float s) { return (0.75f * s + 0.25f) * thickness; }, "Spiral");
}

}  // namespace prim
