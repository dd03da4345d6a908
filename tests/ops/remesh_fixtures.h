// Small meshes of the kinds other programs write, for the remesher tests:
// welded and unwelded, touching and thin, closed and open.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/mesh.h"
#include "core/prim.h"
#include "ops/ops.h"

namespace fixture {

// Adds the box lo..hi with outward faces: six quads, or twelve triangles
// with `triangles`. Points shared with earlier boxes are reused when `weld`.
inline void addBox(Mesh& m, vec3 lo, vec3 hi, bool triangles, bool weld = false)
{
    int at[8];
    for (int i = 0; i < 8; ++i)
    {
        const vec3 p(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
        at[i] = -1;
        for (size_t v = 0; weld && v < m.positions.size() && at[i] < 0; ++v)
            if (m.positions[v].x == p.x && m.positions[v].y == p.y && m.positions[v].z == p.z)
                at[i] = int(v);
        if (at[i] < 0)
            at[i] = m.addVertex(p);
    }
    const int q[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : q)
    {
        if (triangles)
        {
            m.addFace(at[f[0]], at[f[1]], at[f[2]], -1, 0);
            m.addFace(at[f[0]], at[f[2]], at[f[3]], -1, 0);
        }
        else
            m.addFace(at[f[0]], at[f[1]], at[f[2]], at[f[3]], 0);
    }
}

// `count` closed pieces of four triangles each, 3 apart along x: none can
// lose a face and stay closed.
inline Mesh tetrahedra(int count)
{
    Mesh m;
    for (int i = 0; i < count; ++i)
    {
        const int b = int(m.positions.size());
        const vec3 c(float(3 * i), 0, 0);
        for (const vec3& p : {vec3(1, 1, 1), vec3(1, -1, -1), vec3(-1, 1, -1), vec3(-1, -1, 1)})
            m.addVertex(c + p);
        m.addFace(b, b + 1, b + 2, -1, 0);
        m.addFace(b, b + 3, b + 1, -1, 0);
        m.addFace(b, b + 2, b + 3, -1, 0);
        m.addFace(b + 1, b + 3, b + 2, -1, 0);
    }
    return m;
}

// Adds the box lo..hi as six n x n quad grids wound outward, each side with
// points of its own: every seam along the box's edges is unwelded, as files
// written per smoothing group have them.
inline void addSeamedBox(Mesh& m, vec3 lo, vec3 hi, int n)
{
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side)
        {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const int base = int(m.positions.size());
            for (int j = 0; j <= n; ++j)
                for (int i = 0; i <= n; ++i)
                {
                    vec3 p;
                    p[axis] = side ? hi[axis] : lo[axis];
                    p[u] = lo[u] + (hi[u] - lo[u]) * float(i) / float(n);
                    p[v] = lo[v] + (hi[v] - lo[v]) * float(j) / float(n);
                    m.addVertex(p);
                }
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i)
                {
                    const int a = base + j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
                    if (side)
                        m.addFace(a, b, c, d, 0);
                    else
                        m.addFace(a, d, c, b, 0);
                }
        }
}

// `count` open unit quads in a row, 2 apart along x, each a piece of its own.
inline void addLooseQuads(Mesh& m, int count, float y = 0)
{
    for (int i = 0; i < count; ++i)
    {
        const int b = int(m.positions.size());
        const float x = 2.0f * float(i);
        for (const vec3& p : {vec3(x, y, 0), vec3(x + 1, y, 0), vec3(x + 1, y + 1, 0), vec3(x, y + 1, 0)})
            m.addVertex(p);
        m.addFace(b, b + 1, b + 2, b + 3, 0);
    }
}

// A small mesh as other programs write them: a box and a thin wall whose
// seams are unwelded, four loose quads, one triangle given twice and a
// closed sliver.
inline Mesh messyRoom()
{
    Mesh m;
    addSeamedBox(m, vec3(0, 0, 0), vec3(4, 2, 1), 4);
    addSeamedBox(m, vec3(5, 0, 0), vec3(5.2f, 2, 3), 3);
    addLooseQuads(m, 4, 3);
    const int b = int(m.positions.size());
    for (const vec3& p : {vec3(0, 5, 0), vec3(2, 5, 0), vec3(1, 6, 0)})
        m.addVertex(p);
    m.addFace(b, b + 1, b + 2, -1, 0);
    m.addFace(b, b + 1, b + 2, -1, 0);
    addBox(m, vec3(0, 7, 0), vec3(3, 7.001f, 0.5f), true);
    return m;
}

// One triangle (an open sheet, or without area where its corners lie in a row).
inline Mesh triangle(vec3 a, vec3 b, vec3 c)
{
    Mesh m;
    m.addVertex(a);
    m.addVertex(b);
    m.addVertex(c);
    m.addFace(0, 1, 2, -1, 0);
    return m;
}

// A closed surface turned about the z axis through the profile's (radius,
// height) points, `around` sides, the ends closed by a point each.
inline Mesh turned(const std::vector<std::pair<float, float>>& profile, int around)
{
    Mesh m;
    const int bottom = m.addVertex(vec3(0, 0, profile.front().second));
    for (size_t r = 1; r + 1 < profile.size(); ++r)
        for (int k = 0; k < around; ++k)
        {
            const float a = 6.2831853f * float(k) / float(around);
            m.addVertex(vec3(profile[r].first * std::cos(a), profile[r].first * std::sin(a), profile[r].second));
        }
    const int top = m.addVertex(vec3(0, 0, profile.back().second));
    const int rings = int(profile.size()) - 2;
    auto at = [&](int ring, int k) { return 1 + ring * around + (k % around); };
    for (int k = 0; k < around; ++k)
    {
        m.addFace(bottom, at(0, k + 1), at(0, k), -1, 0);
        for (int r = 0; r + 1 < rings; ++r)
            m.addFace(at(r, k), at(r, k + 1), at(r + 1, k + 1), at(r + 1, k), 0);
        m.addFace(top, at(rings - 1, k), at(rings - 1, k + 1), -1, 0);
    }
    return m;
}

inline Mesh built(Mesh m)
{
    m.ensureAttributes();
    m.topologyChanged();
    return m;
}

struct Case
{
    std::string name;
    Mesh mesh;
    bool closed;  // encloses a volume on every side
    // The two solids a boolean combines, where the fixture is made of two;
    // empty for the others (a boolean then takes mesh and its shifted copy).
    Mesh first = Mesh(), second = Mesh();
};

// m moved by `by`, built.
inline Mesh moved(Mesh m, vec3 by)
{
    for (vec3& p : m.positions)
        p += by;
    return built(std::move(m));
}

// a then b in one mesh (b's points after a's, nothing welded), built.
inline Mesh both(const Mesh& a, const Mesh& b)
{
    Mesh m = a;
    const int base = int(m.positions.size());
    m.positions.insert(m.positions.end(), b.positions.begin(), b.positions.end());
    for (Face f : b.faces)
    {
        for (int& c : f)
            if (c >= 0)
                c += base;
        m.faces.push_back(f);
    }
    m.groups.assign(m.faces.size(), 0);
    m.colors.clear();
    m.mask.clear();
    return built(std::move(m));
}

// Three triangles on the edge 0-1, each with a tip of its own.
inline Mesh fin()
{
    Mesh m;
    m.addVertex(vec3(0, 0, 0));
    m.addVertex(vec3(1, 0, 0));
    m.addVertex(vec3(0.5f, 1, 0));
    m.addVertex(vec3(0.5f, -1, 0));
    m.addVertex(vec3(0.5f, 0, 1));
    m.addFace(0, 1, 2, -1, 0);
    m.addFace(1, 0, 3, -1, 0);
    m.addFace(0, 1, 4, -1, 0);
    return m;
}

// The cube of 12 triangles, a box of six quads and its shifted copy, the
// 24-cube and a unit cube through one of its corners, two boxes sharing a
// face (their points welded, both keeping that face), two boxes touching
// along an edge, a closed sliver thinner than most voxels, the 48-sphere, a
// sphere with a hole, a sphere as a triangle soup (no point shared), a dense
// sphere with noise on every point, a lone triangle, a ball with four legs
// thinner than the grid of a few hundred polygons, a ball with open fins hung
// on its points, two open sheets lying back to back a hair apart, a flat
// polygon cut into a fan of slivers, and a spike whose point is 8 degrees
// across.
inline std::vector<Case> awkward()
{
    std::vector<Case> out;
    Mesh cube12;
    addBox(cube12, vec3(-1, -1, -1), vec3(1, 1, 1), true);
    out.push_back({"cube of 12 triangles", built(cube12), true});

    Mesh box6;
    addBox(box6, vec3(-1, -1, -1), vec3(1, 1, 1), false);
    const Mesh shifted = moved(box6, vec3(0.3f, 0.2f, 0.1f));
    out.push_back({"box of six quads and its shifted copy", both(built(box6), shifted), true, built(box6), shifted});

    const Mesh cube24 = built(prim::cube(1, 24));
    Mesh unit;
    addBox(unit, vec3(0.3f, 0.2f, 0.1f), vec3(1.3f, 1.2f, 1.1f), false);
    out.push_back({"24-cube and a shifted unit cube", both(cube24, built(unit)), true, cube24, built(unit)});

    Mesh face, faceA, faceB;
    addBox(face, vec3(-1, -0.5f, -0.5f), vec3(0, 0.5f, 0.5f), false, true);
    addBox(face, vec3(0, -0.5f, -0.5f), vec3(1, 0.5f, 0.5f), false, true);
    addBox(faceA, vec3(-1, -0.5f, -0.5f), vec3(0, 0.5f, 0.5f), false);
    addBox(faceB, vec3(0, -0.5f, -0.5f), vec3(1, 0.5f, 0.5f), false);
    out.push_back({"boxes sharing a face", built(face), true, built(faceA), built(faceB)});

    Mesh edge, edgeA, edgeB;
    addBox(edge, vec3(-1, -1, -0.5f), vec3(0, 0, 0.5f), false, true);
    addBox(edge, vec3(0, 0, -0.5f), vec3(1, 1, 0.5f), false, true);
    addBox(edgeA, vec3(-1, -1, -0.5f), vec3(0, 0, 0.5f), false);
    addBox(edgeB, vec3(0, 0, -0.5f), vec3(1, 1, 0.5f), false);
    out.push_back({"boxes touching along an edge", built(edge), true, built(edgeA), built(edgeB)});

    Mesh sliver;
    addBox(sliver, vec3(-1, -1, -0.004f), vec3(1, 1, 0.004f), true);
    out.push_back({"thin sliver", built(sliver), true});

    out.push_back({"48-sphere", built(prim::sphere(1, 48)), true});

    const Mesh sphere = prim::sphere(1, 12);
    Mesh holed;
    holed.positions = sphere.positions;
    for (size_t f = 0; f < sphere.faces.size(); ++f)
        if (normalize(sphere.faceCenter(int(f))).y < 0.9f)
            holed.faces.push_back(sphere.faces[f]);
    out.push_back({"sphere with a hole", built(holed), false});

    Mesh round = prim::sphere(1, 8);
    ops::triangulate(round);
    Mesh soup;
    for (const Face& f : round.faces)
    {
        const int a = soup.addVertex(round.positions[size_t(f[0])]);
        const int b = soup.addVertex(round.positions[size_t(f[1])]);
        const int c = soup.addVertex(round.positions[size_t(f[2])]);
        soup.addFace(a, b, c, -1, 0);
    }
    out.push_back({"triangle soup", built(soup), true});

    // Every point moved along its radius by up to 2 % of it, by a hash of
    // its number, so the noise is the same everywhere.
    Mesh noisy = prim::sphere(1, 64);
    for (size_t v = 0; v < noisy.positions.size(); ++v)
    {
        const uint32_t h = uint32_t(v) * 2654435761u;
        noisy.positions[v] *= 1 + 0.02f * (float(h >> 8) / float(1u << 24) - 0.5f) * 2;
    }
    out.push_back({"noisy dense sphere", built(noisy), true});

    out.push_back({"lone triangle", built(triangle(vec3(0, 0, 0), vec3(1, 0.2f, 0.3f), vec3(0.3f, 1, 0.4f))), false});

    Mesh legged = prim::sphere(0.5f, 8);
    for (int leg = 0; leg < 4; ++leg)
    {
        // A closed tube 0.16 across, its root buried in the ball, pointing
        // down and out.
        const Mesh tube = turned({{0, 0}, {0.08f, 0.02f}, {0.08f, 0.75f}, {0.08f, 1.5f}, {0, 1.52f}}, 8);
        const float a = 1.5708f * float(leg) + 0.4f;
        const vec3 dir = normalize(vec3(std::cos(a), std::sin(a), -0.6f));
        const vec3 u = normalize(cross(dir, vec3(0, 0, 1))), w = cross(dir, u);
        const int base = int(legged.positions.size());
        for (const vec3& p : tube.positions)
            legged.addVertex(dir * (p.z + 0.3f) + u * p.x + w * p.y);
        for (Face f : tube.faces)
        {
            for (int& v : f)
                v = v < 0 ? v : v + base;
            legged.addFace(f[0], f[1], f[2], f[3], 0);
        }
    }
    ops::triangulate(legged);
    out.push_back({"ball with four thin legs", built(legged), true});

    Mesh fins = prim::sphere(1, 10);
    for (int v : {0, 37, 71})
    {
        // A quad standing out of the ball from one of its points.
        const vec3 p = fins.positions[size_t(v)], n = normalize(p);
        const vec3 side = normalize(cross(n, std::fabs(n.x) < 0.9f ? vec3(1, 0, 0) : vec3(0, 1, 0))) * 0.25f;
        const int a = fins.addVertex(p + n * 0.5f), b = fins.addVertex(p + n * 0.5f + side), c = fins.addVertex(p + side);
        fins.addFace(v, c, b, a, 0);
    }
    out.push_back({"ball with fins on its points", built(fins), false});

    Mesh sheets;
    for (int side = 0; side < 2; ++side)
    {
        // A square of 4 x 4 quads and, a hair below, the same square facing
        // the other way.
        const int base = int(sheets.positions.size());
        for (int j = 0; j <= 4; ++j)
            for (int i = 0; i <= 4; ++i)
                sheets.addVertex(vec3(float(i) * 0.5f - 1, float(j) * 0.5f - 1, side ? -0.002f : 0.0f));
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
            {
                const int q = base + j * 5 + i;
                if (side == 0)
                    sheets.addFace(q, q + 1, q + 6, q + 5, 0);
                else
                    sheets.addFace(q, q + 5, q + 6, q + 1, 0);
            }
    }
    out.push_back({"two sheets back to back", built(sheets), false});

    // A flat 32-sided polygon cut into a fan of long thin triangles from
    // one corner, as polygon meshes come out of programs that keep only
    // triangles.
    Mesh fan;
    for (int k = 0; k < 32; ++k)
    {
        const float a = 6.2831853f * float(k) / 32, r = k % 2 ? 0.69f : 0.74f;
        fan.addVertex(vec3(r * std::cos(a), r * std::sin(a), 0));
    }
    for (int k = 1; k + 1 < 32; ++k)
        fan.addFace(0, k, k + 1, -1, 0);
    out.push_back({"polygon cut into a fan", built(fan), false});

    // A spike: a cone whose point is 8 degrees across.
    out.push_back({"spike of 8 degrees", built(turned({{0, 0}, {0.1049f, 0}, {0, 1.5f}}, 16)), true});
    return out;
}


// m turned by `angle` radians about the axis through the origin along `axis`,
// built.
inline Mesh turnedBy(Mesh m, vec3 axis, float angle)
{
    axis = normalize(axis);
    const float c = std::cos(angle), s = std::sin(angle);
    for (vec3& p : m.positions)
        p = p * c + cross(axis, p) * s + axis * dot(axis, p) * (1 - c);
    return built(std::move(m));
}

// Pairs of closed solids whose exact cut points round to float onto or
// right beside each other, leaving triangles without area unless mended: a
// bumpy sphere and its copy a third of its radius along x or nudged by a
// few ten-millionths, and a box of
// twelve triangles and its copy turned a little about a slanted axis (every
// side nearly on a side).
inline std::vector<Case> roundingPairs()
{
    std::vector<Case> out;
    Mesh bumpy = prim::sphere(1, 9);
    for (vec3& p : bumpy.positions)
        p = p * (1 + 0.03f * std::sin(p.x * 23) * std::sin(p.y * 19) * std::sin(p.z * 17));
    bumpy = built(bumpy);
    const Mesh third = moved(bumpy, vec3(1.0f / 3, 0, 0));
    out.push_back({"bumpy sphere and its copy a third along", both(bumpy, third), true, bumpy, third});
    // Moved by a few ten-millionths of its size, cut points land within the
    // read-back's tolerance of corners they are not.
    const Mesh nudged = moved(bumpy, vec3(0.31f, 0.22f, 0.13f) * 3e-7f);
    out.push_back({"bumpy sphere and its copy nudged along a slant", both(bumpy, nudged), true, bumpy, nudged});
    Mesh cube;
    addBox(cube, vec3(-1, -1, -1), vec3(1, 1, 1), true);
    cube = built(cube);
    for (const auto& [name, angle] : {std::pair<const char*, float>{"box and its copy turned 1e-5 radians", 1e-5f},
                                      {"box and its copy turned 1e-6 radians", 1e-6f}})
    {
        const Mesh turned = turnedBy(cube, vec3(0.3f, 0.5f, 1), angle);
        out.push_back({name, both(cube, turned), true, cube, turned});
    }
    return out;
}

}  // namespace fixture
