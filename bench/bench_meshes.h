// Deterministic test meshes shared by the benchmarks.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "core/mesh.h"
#include "core/prim.h"

namespace benchmesh {

// One Mesh::topologyChanged of m's points, faces and attributes on a fresh
// copy (every derived array built afresh), in milliseconds.
inline double syncMs(const Mesh& m)
{
    Mesh fresh;
    fresh.positions = m.positions;
    fresh.colors = m.colors;
    fresh.mask = m.mask;
    fresh.faces = m.faces;
    fresh.groups = m.groups;
    const auto t0 = std::chrono::steady_clock::now();
    fresh.topologyChanged();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}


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

// A closed quad sphere of 6 n^2 quads and 6 n^2 + 2 points: a cube whose
// faces are n x n grids, lattice coordinates warped by tan(pi/4 c) for c in
// [-1, 1], normalised onto the unit sphere (points shared along the cube's
// edges, numbered in order of first use), then each point p scaled by a
// fixed sum of sines r(p) computed in double. With `triangles` every quad
// (a, b, c, d) becomes (a, b, c) and (a, c, d). With `mirrorX` r is taken at
// (|x|, y, z), so the sphere is its own mirror image across x = 0. Only
// positions and faces are filled: no attributes or derived data.
inline Mesh warpedSphere(int n, bool triangles, bool mirrorX = false)
{
    Mesh m;
    const uint64_t side = uint64_t(n) + 1;
    std::unordered_map<uint64_t, int> ids;
    ids.reserve(size_t(6) * side * side);
    m.positions.reserve(size_t(6) * size_t(n) * size_t(n) + 2);
    const double quarter = 0.78539816339744830962;
    auto warp = [&](int t) { return t == 0 ? -1.0 : t == n ? 1.0 : std::tan((2.0 * t / n - 1.0) * quarter); };
    auto vertex = [&](const int l[3]) {
        const uint64_t key = (uint64_t(l[0]) * side + uint64_t(l[1])) * side + uint64_t(l[2]);
        auto it = ids.find(key);
        if (it != ids.end())
            return it->second;
        const int id = int(m.positions.size());
        ids.emplace(key, id);
        double w[3] = {warp(l[0]), warp(l[1]), warp(l[2])};
        const double len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        const double x = w[0] / len, y = w[1] / len, z = w[2] / len;
        const double rx = mirrorX ? std::fabs(x) : x;
        const double r = 1.0 + 0.060 * std::sin(5.0 * rx + 0.3) * std::sin(4.0 * y + 1.1) * std::sin(6.0 * z + 2.0) +
                         0.025 * std::sin(17.0 * rx - 11.0 * y + 0.7) + 0.012 * std::sin(29.0 * y + 23.0 * z + 1.9) +
                         0.006 * std::sin(61.0 * z - 53.0 * rx + 0.4);
        m.positions.push_back(vec3(float(x * r), float(y * r), float(z * r)));
        return id;
    };
    m.faces.reserve(size_t(6) * size_t(n) * size_t(n) * (triangles ? 2 : 1));
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = 1; sign >= -1; sign -= 2)
        {
            // (b, c) with b x c along sign * axis, so faces wind outward.
            int b = (axis + 1) % 3, c = (axis + 2) % 3;
            if (sign < 0)
                std::swap(b, c);
            const int fixed = sign > 0 ? n : 0;
            for (int v = 0; v < n; ++v)
                for (int u = 0; u < n; ++u)
                {
                    const int du[4] = {0, 1, 1, 0}, dv[4] = {0, 0, 1, 1};
                    int q[4];
                    for (int k = 0; k < 4; ++k)
                    {
                        int l[3];
                        l[axis] = fixed;
                        l[b] = u + du[k];
                        l[c] = v + dv[k];
                        q[k] = vertex(l);
                    }
                    if (triangles)
                    {
                        m.faces.push_back({q[0], q[1], q[2], -1});
                        m.faces.push_back({q[0], q[2], q[3], -1});
                    }
                    else
                        m.faces.push_back({q[0], q[1], q[2], q[3]});
                }
        }
    return m;
}

}  // namespace benchmesh
