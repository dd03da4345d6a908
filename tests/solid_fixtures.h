// Closed boxes and balls, and meshes joined from them, for the solid
// builders' tests.
#pragma once

#include <cmath>
#include <map>
#include <utility>

#include "core/mesh.h"
#include "core/prim.h"

namespace solidmesh {

// The box lo..hi as six welded n x n quad grids wound outward, built.
inline Mesh box(vec3 lo, vec3 hi, int n = 1)
{
    Mesh m = prim::cube(1, n);
    for (vec3& p : m.positions)
    {
        const vec3 t = (p + vec3(1, 1, 1)) * 0.5f;
        p = vec3(lo.x + t.x * (hi.x - lo.x), lo.y + t.y * (hi.y - lo.y), lo.z + t.z * (hi.z - lo.z));
    }
    m.name = "Mesh";
    m.ensureAttributes();
    m.topologyChanged();
    return m;
}

// A welded quad ball, its radius rippled by `bump`, built.
inline Mesh ball(vec3 centre, float r, int n, float bump = 0)
{
    Mesh m = prim::sphere(1, n);
    for (vec3& p : m.positions)
        p = centre + p * r * (1 + bump * std::sin(p.x * 9) * std::sin(p.y * 7) * std::sin(p.z * 5));
    m.name = "Mesh";
    m.ensureAttributes();
    m.topologyChanged();
    return m;
}

// a and b as one mesh, b's points after a's and its faces in group `group`
// (their own groups when `group` is below 0), built.
inline Mesh joined(Mesh a, const Mesh& b, int group = -1)
{
    a.ensureAttributes();
    const int base = int(a.positions.size());
    a.positions.insert(a.positions.end(), b.positions.begin(), b.positions.end());
    for (size_t f = 0; f < b.faces.size(); ++f)
    {
        Face c = b.faces[f];
        for (int k = 0; k < 4; ++k)
            if (c[size_t(k)] >= 0)
                c[size_t(k)] += base;
        a.faces.push_back(c);
        a.groups.push_back(group >= 0 ? group : f < b.groups.size() ? b.groups[f] : 0);
    }
    a.colors.clear();
    a.mask.clear();
    a.ensureAttributes();
    a.topologyChanged();
    return a;
}

// Closed with one winding, where cells touching along an edge may make a
// side shared by four faces: every side is run as often one way as the
// other, and there is a face.
inline bool closedBalanced(const Mesh& m)
{
    std::map<std::pair<int, int>, int> runs;
    for (const Face& f : m.faces)
    {
        const int n = Mesh::cornerCount(f);
        for (int k = 0; k < n; ++k)
        {
            const int a = f[size_t(k)], b = f[size_t((k + 1) % n)];
            runs[{std::min(a, b), std::max(a, b)}] += a < b ? 1 : -1;
        }
    }
    for (const auto& r : runs)
        if (r.second != 0)
            return false;
    return !m.faces.empty();
}

// One open unit quad in the plane z = 0, built: it encloses nothing.
inline Mesh openQuad()
{
    Mesh m;
    for (vec3 p : {vec3(0, 0, 0), vec3(1, 0, 0), vec3(1, 1, 0), vec3(0, 1, 0)})
        m.addVertex(p);
    m.addFace(0, 1, 2, 3, 0);
    m.ensureAttributes();
    m.topologyChanged();
    return m;
}

}  // namespace solidmesh
