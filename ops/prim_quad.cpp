// The boxes of quads and the ball and cylinder mapped from them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ops/prim_extra.h"

namespace prim {

// Walks the six sides cell by cell, and neighbouring sides share their border points through the
// lattice table. That table covers the whole volume, not just the surface: at 256 cells per axis
// it holds 257^3, about 17 million, ints.
Mesh qCube(int nx, int ny, int nz)
{
    const int n[3] = {std::clamp(nx, 1, 256), std::clamp(ny, 1, 256), std::clamp(nz, 1, 256)};
    Mesh m;
    m.name = "QCube";
    // One slot per lattice point, -1 until a face first uses it: only surface
    // points are made, each once, without a search.
    const int64_t sx = n[1] + 1, sz = n[2] + 1;
    const int64_t cells = int64_t(n[0] + 1) * sx * sz;
    std::vector<int> slot(static_cast<size_t>(cells));
    int* table = slot.data();
#pragma omp parallel for schedule(static)
    for (int64_t i = 0; i < cells; ++i) table[i] = -1;

    // A closed box of quads has two more points than quads: 2 x 1 x 1 cells give 10 quads and 12
    // points.
    const int64_t quads = 2 * (int64_t(n[0]) * n[1] + int64_t(n[1]) * n[2] + int64_t(n[2]) * n[0]);
    m.faces.reserve(size_t(quads));
    m.groups.reserve(size_t(quads));
    m.positions.reserve(size_t(quads + 2));
    const float step[3] = {2.0f / float(n[0]), 2.0f / float(n[1]), 2.0f / float(n[2])};
    int c[3];
    auto point = [&]() {
        // sx counts points along y and sz along z. With 2 x 3 x 4 cells (sx 4, sz 5), point (1, 2,
        // 3) lands at (1 * 4 + 2) * 5 + 3 = 33 of 60.
        const int64_t at = (int64_t(c[0]) * sx + c[1]) * sz + c[2];
        int& s = table[at];
        if (s < 0)
            s = m.addVertex(vec3(float(c[0]) * step[0] - 1, float(c[1]) * step[1] - 1, float(c[2]) * step[2] - 1));
        return s;
    };
    for (int axis = 0; axis < 3; ++axis) {
        // Cyclic order makes u cross v point along +axis.
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        for (int high = 0; high < 2; ++high) {
            c[axis] = high ? n[axis] : 0;
            for (int a = 0; a < n[u]; ++a)
                for (int b = 0; b < n[v]; ++b) {
                    c[u] = a, c[v] = b;
                    const int c0 = point();
                    c[u] = a + 1;
                    const int c1 = point();
                    c[v] = b + 1;
                    const int c2 = point();
                    c[u] = a;
                    const int c3 = point();
                    // The walk c0 to c3 is counter-clockwise seen from +axis, so the low side
                    // reverses it to face outward too.
                    if (high)
                        m.addFace(c0, c1, c2, c3, 0);
                    else
                        m.addFace(c0, c3, c2, c1, 0);
                }
        }
    }
    m.topologyChanged();
    return m;
}

Mesh qSphere(int nx, int ny, int nz)
{
    Mesh m = qCube(nx, ny, nz);
    m.name = "QSphere";
    vec3* p = m.positions.data();
    const int64_t count = int64_t(m.positions.size());
#pragma omp parallel for schedule(static)
    for (int64_t i = 0; i < count; ++i) {
        const float x = p[i].x, y = p[i].y, z = p[i].z;
        const float x2 = x * x, y2 = y * y, z2 = z * z;
        // Box corner (1, 1, 1) gets the factor sqrt(1/3) on each axis and so lands at distance 1.
        p[i] = vec3(x * std::sqrt(1 - y2 / 2 - z2 / 2 + y2 * z2 / 3), y * std::sqrt(1 - z2 / 2 - x2 / 2 + z2 * x2 / 3),
                    z * std::sqrt(1 - x2 / 2 - y2 / 2 + x2 * y2 / 3));
    }
    // The points have moved, so the normals and BVH built for the box no longer fit.
    m.topologyChanged();
    return m;
}

Mesh qCyl(int axis, int nx, int ny, int nz)
{
    Mesh m = qCube(nx, ny, nz);
    m.name = "QCyl";
    const int a = std::clamp(axis, 0, 2);
    const int u = (a + 1) % 3, v = (a + 2) % 3;
    vec3* p = m.positions.data();
    const int64_t count = int64_t(m.positions.size());
#pragma omp parallel for schedule(static)
    for (int64_t i = 0; i < count; ++i) {
        // Both old values are read first, because the second formula needs the unmapped pu. Corner
        // (1, 1) becomes about (0.707, 0.707), and the coordinate along the axis stays as it was.
        const float pu = p[i][u], pv = p[i][v];
        p[i][u] = pu * std::sqrt(1 - pv * pv / 2);
        p[i][v] = pv * std::sqrt(1 - pu * pu / 2);
    }
    m.topologyChanged();
    return m;
}

}  // namespace prim
