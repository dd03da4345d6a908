// Whole-mesh measures shared by the tests.
#pragma once

#include <vector>

#include "core/mesh.h"

namespace meshcheck {

// Six times the enclosed volume, positive when the faces wind outward.
inline double signedVolume6(const Mesh& m)
{
    std::vector<uint32_t> t;
    m.triangles(t);
    double v = 0;
    for (size_t i = 0; i < t.size(); i += 3)
    {
        vec3 a = m.positions[t[i]], b = m.positions[t[i + 1]], c = m.positions[t[i + 2]];
        v += double(dot(a, cross(b, c)));
    }
    return v;
}

}  // namespace meshcheck
