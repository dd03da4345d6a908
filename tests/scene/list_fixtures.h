// Small meshes and list readings shared by the subtool-list tests.
#pragma once

#include <string>
#include <vector>

#include "scene/scene.h"

namespace listfix {

// The mesh with its attributes completed and its derived data built.
inline Mesh built(Mesh m)
{
    m.ensureAttributes();
    m.topologyChanged();
    return m;
}

inline Mesh moved(Mesh m, vec3 by)
{
    for (vec3& p : m.positions)
        p = p + by;
    return m;
}

// n quads in a row along x.
inline Mesh strip(int n)
{
    Mesh m;
    for (int j = 0; j <= 1; ++j)
        for (int i = 0; i <= n; ++i)
            m.addVertex(vec3(float(i), float(j), 0));
    for (int i = 0; i < n; ++i)
        m.addFace(i, i + 1, n + 2 + i, n + 1 + i, 0);
    return m;
}

// The subtools' names and current polygon counts, in list order.
inline std::vector<std::string> names(const Scene& s)
{
    std::vector<std::string> out;
    for (const auto& t : s.tools)
        out.push_back(t->name);
    return out;
}

inline std::vector<size_t> faces(const Scene& s)
{
    std::vector<size_t> out;
    for (const auto& t : s.tools)
        out.push_back(t->mesh().faces.size());
    return out;
}

}  // namespace listfix
