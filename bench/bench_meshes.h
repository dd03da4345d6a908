// Deterministic test meshes shared by the benchmarks.
#pragma once

#include <cmath>

#include "core/mesh.h"
#include "core/prim.h"

namespace benchmesh {

// A UV-less quad sphere of about 6 n^2 quads, made of six grids pushed onto
// the sphere with a deterministic bump.
inline Mesh bumpySphere(int n)
{
    Mesh m;
    const vec3 origin[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const vec3 uAxis[6] = {{0, 1, 0}, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const vec3 vAxis[6] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    m.positions.reserve(size_t(6) * (n + 1) * (n + 1));
    for (int f = 0; f < 6; ++f)
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i)
            {
                float a = 2.0f * i / n - 1, b = 2.0f * j / n - 1;
                vec3 p = normalize(origin[f] + uAxis[f] * a + vAxis[f] * b);
                float bump = 1 + 0.03f * std::sin(p.x * 23) * std::sin(p.y * 19) * std::sin(p.z * 17);
                m.positions.push_back(p * bump);
            }
    // Grids stay separate along their seams; the work per point is the same.
    m.faces.reserve(size_t(6) * n * n);
    for (int f = 0; f < 6; ++f)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
            {
                int base = f * (n + 1) * (n + 1);
                int a = base + j * (n + 1) + i;
                m.faces.push_back({a, a + 1, a + n + 2, a + n + 1});
            }
    m.ensureAttributes();
    return m;
}

// A closed (welded) quad sphere of 6 n^2 quads with the same deterministic
// bump, built (adjacency, normals, BVH).
inline Mesh closedBumpySphere(int n)
{
    Mesh m = prim::sphere(1.0f, n);
    for (vec3& p : m.positions)
        p = p * (1 + 0.03f * std::sin(p.x * 23) * std::sin(p.y * 19) * std::sin(p.z * 17));
    m.ensureAttributes();
    m.topologyChanged();
    return m;
}

inline const Mesh& sphere4M()
{
    static Mesh m = bumpySphere(817);  // 6 * 817^2 = 4.0M quads
    return m;
}

}  // namespace benchmesh
