// Structural checks on operator results shared by the operator tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/mesh.h"
#include "ops/mesh_faults.h"
#include "ops/weld.h"

namespace meshcheck {

// Number of faces on each undirected side.
inline std::map<std::pair<int, int>, int> sideUse(const Mesh& m)
{
    std::map<std::pair<int, int>, int> use;
    for (const Face& f : m.faces)
    {
        const int n = Mesh::cornerCount(f);
        for (int k = 0; k < n; ++k)
        {
            const int a = f[size_t(k)], b = f[size_t((k + 1) % n)];
            ++use[{std::min(a, b), std::max(a, b)}];
        }
    }
    return use;
}

// The largest number of faces on one side.
inline int maxSideUse(const Mesh& m)
{
    int most = 0;
    for (const auto& s : sideUse(m))
        most = std::max(most, s.second);
    return most;
}

// Points whose faces do not form one fan (faces joined through sides at the point).
inline int pointsJoiningFans(const Mesh& m)
{
    std::vector<std::vector<int>> around(m.positions.size());
    for (size_t f = 0; f < m.faces.size(); ++f)
        for (int k = 0; k < Mesh::cornerCount(m.faces[f]); ++k)
            around[size_t(m.faces[f][size_t(k)])].push_back(int(f));
    auto sidesAt = [&](int f, int v, int out[2]) {
        const Face& c = m.faces[size_t(f)];
        const int n = Mesh::cornerCount(c);
        for (int k = 0; k < n; ++k)
            if (c[size_t(k)] == v)
            {
                out[0] = c[size_t((k + 1) % n)];
                out[1] = c[size_t((k + n - 1) % n)];
            }
    };
    int bad = 0;
    for (size_t v = 0; v < around.size(); ++v)
    {
        const std::vector<int>& fs = around[v];
        if (fs.size() < 2)
            continue;
        std::vector<int> comp(fs.size());
        for (size_t i = 0; i < fs.size(); ++i)
            comp[i] = int(i);
        auto root = [&](int i) {
            while (comp[size_t(i)] != i)
                i = comp[size_t(i)];
            return i;
        };
        for (size_t i = 0; i < fs.size(); ++i)
            for (size_t j = i + 1; j < fs.size(); ++j)
            {
                int si[2] = {-1, -1}, sj[2] = {-2, -2};
                sidesAt(fs[i], int(v), si);
                sidesAt(fs[j], int(v), sj);
                if (si[0] == sj[0] || si[0] == sj[1] || si[1] == sj[0] || si[1] == sj[1])
                    comp[size_t(root(int(i)))] = root(int(j));
            }
        int roots = 0;
        for (size_t i = 0; i < fs.size(); ++i)
            roots += root(int(i)) == int(i) ? 1 : 0;
        bad += roots > 1 ? 1 : 0;
    }
    return bad;
}

// Every side is met once in each direction: closed and consistently wound.
inline bool closedAndWound(const Mesh& m)
{
    std::set<std::pair<int, int>> sides;
    for (const Face& f : m.faces)
    {
        const int n = Mesh::cornerCount(f);
        for (int k = 0; k < n; ++k)
            if (!sides.insert({f[size_t(k)], f[size_t((k + 1) % n)]}).second)
                return false;
    }
    for (const auto& s : sides)
        if (!sides.count({s.second, s.first}))
            return false;
    return true;
}

// Every side used by exactly two faces, once in each direction, and every
// point's faces one fan: a closed two-manifold surface.
inline bool closedTwoManifold(const Mesh& m)
{
    for (const auto& s : sideUse(m))
        if (s.second != 2)
            return false;
    return closedAndWound(m) && pointsJoiningFans(m) == 0;
}

// The largest distance from a point of either surface to the other, taken at
// the corners, side midpoints and centres of the faces (a two-way bound on
// how far apart the surfaces lie). Either mesh without faces gives infinity.
inline float farthestApart(Mesh a, Mesh b)
{
    if (a.faces.empty() || b.faces.empty())
        return INFINITY;
    a.topologyChanged();
    b.topologyChanged();
    float far = 0;
    for (const Mesh* m : {&a, &b})
    {
        const Mesh& other = m == &a ? b : a;
        for (const Face& f : m->faces)
        {
            const int n = Mesh::cornerCount(f);
            vec3 centre(0, 0, 0);
            for (int k = 0; k < n; ++k)
            {
                const vec3 p = m->positions[size_t(f[size_t(k)])], q = m->positions[size_t(f[size_t((k + 1) % n)])];
                centre += p / float(n);
                for (const vec3& s : {p, (p + q) * 0.5f})
                    far = std::max(far, length(other.closestPoint(s) - s));
            }
            far = std::max(far, length(other.closestPoint(centre) - centre));
        }
    }
    return far;
}

// The soundness check of m once its coincident points are one: points in
// one weld cell a millionth of the diagonal across are joined and every face
// kept, so a face whose corners meet counts as broken and sheets that touch
// share their edges.
inline ops::MeshFaults mergedFaults(const Mesh& m)
{
    std::vector<int> newIndex, kept;
    ops::weldMap(m.positions, ops::weldScale(m, 1e-6), newIndex, kept);
    Mesh w;
    for (int k : kept)
        w.positions.push_back(m.positions[size_t(k)]);
    w.faces = m.faces;
    for (Face& f : w.faces)
        for (int& c : f)
            if (c >= 0 && size_t(c) < newIndex.size())
                c = newIndex[size_t(c)];
    return ops::meshFaults(w);
}

}  // namespace meshcheck
