// Small hand-made meshes shared by the tests.
#pragma once

#include <cmath>

#include "core/mesh.h"

namespace testmesh {

// n x n quads in the XY plane from (0, 0) to (n, n), wound counter-clockwise seen from +Z.
inline Mesh grid(int n)
{
    Mesh m;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            m.addVertex(vec3(float(i), float(j), 0));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
        {
            int a = j * (n + 1) + i;
            m.addFace(a, a + 1, a + n + 2, a + n + 1, 0);
        }
    return m;
}

// Unit cube from 0 to 1 with six outward quads.
inline Mesh cube()
{
    Mesh m;
    for (int i = 0; i < 8; ++i)
        m.addVertex(vec3(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)));
    m.addFace(0, 2, 3, 1, 0);  // z = 0, normal -z
    m.addFace(4, 5, 7, 6, 0);  // z = 1
    m.addFace(0, 1, 5, 4, 0);  // y = 0
    m.addFace(2, 6, 7, 3, 0);  // y = 1
    m.addFace(0, 4, 6, 2, 0);  // x = 0
    m.addFace(1, 3, 7, 5, 0);  // x = 1
    return m;
}

// The six points at distance 1 on the axes with eight outward triangles.
inline Mesh octahedron()
{
    Mesh m;
    const vec3 p[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const vec3& v : p)
        m.addVertex(v);
    const int f[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    for (const auto& t : f)
        m.addFace(t[0], t[1], t[2], -1, 0);
    return m;
}

// A closed quad sphere of 6 n^2 faces with radial bumps, built (adjacency,
// normals, BVH). Bumps make leaf boxes overlap the way sculpted meshes do.
inline Mesh bumpySphere(int n)
{
    Mesh m;
    const vec3 origin[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const vec3 uAxis[6] = {{0, 1, 0}, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const vec3 vAxis[6] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    for (int f = 0; f < 6; ++f)
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i)
            {
                float a = 2.0f * float(i) / float(n) - 1, b = 2.0f * float(j) / float(n) - 1;
                vec3 p = normalize(origin[f] + uAxis[f] * a + vAxis[f] * b);
                m.addVertex(p * (1 + 0.15f * std::sin(p.x * 9) * std::sin(p.y * 7) * std::sin(p.z * 5)));
            }
    // Seams stay open: the faces of neighbouring grids meet without sharing points.
    for (int f = 0; f < 6; ++f)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
            {
                int a = f * (n + 1) * (n + 1) + j * (n + 1) + i;
                m.addFace(a, a + 1, a + n + 2, a + n + 1, 0);
            }
    m.topologyChanged();
    return m;
}

}  // namespace testmesh
