// Mirror across a coordinate plane, welded along the plane.
#include "ops/ops.h"

#include <cmath>

#include "core/sysmem.h"

namespace ops {

void mirror(Mesh& m, int axis)
{
    if (axis < 0 || axis > 2)
        return;
    constexpr float kTol = 1e-5f;
    const size_t V = m.positions.size(), F = m.faces.size();
    const vec3* P = m.positions.data();

    // Kept faces: no corner more than the tolerance below the plane.
    std::vector<int> kept;
    kept.reserve(F / 2 + 1);
    for (size_t f = 0; f < F; ++f)
    {
        const Face& c = m.faces[f];
        const int n = Mesh::cornerCount(c);
        bool keep = true;
        for (int k = 0; k < n && keep; ++k)
            keep = size_t(c[size_t(k)]) < V && P[c[size_t(k)]][axis] >= -kTol;
        if (keep)
            kept.push_back(int(f));
    }
    if (kept.empty())
        return;

    Mesh out;
    out.name = m.name;
    out.xf = m.xf;
    const bool coloured = m.colors.size() == V, masked = m.mask.size() == V;
    std::vector<int> map(V, -1);
    sysmem::reserveLarge(out.positions, V);
    sysmem::reserveLarge(out.colors, V);
    sysmem::reserveLarge(out.mask, V);
    for (int f : kept)
    {
        const Face& c = m.faces[size_t(f)];
        for (int k = 0; k < Mesh::cornerCount(c); ++k)
        {
            const int v = c[size_t(k)];
            if (map[size_t(v)] >= 0)
                continue;
            vec3 p = P[v];
            if (std::fabs(p[axis]) <= kTol)
                p[axis] = 0.0f;
            map[size_t(v)] = out.addVertex(p);
            out.colors.push_back(coloured ? m.colors[size_t(v)] : vec3(1, 1, 1));
            out.mask.push_back(masked ? m.mask[size_t(v)] : 0.0f);
        }
    }

    // Points on the plane are their own image; the others get a copy.
    const size_t n = out.positions.size();
    std::vector<int> image(n);
    for (size_t v = 0; v < n; ++v)
    {
        vec3 p = out.positions[v];
        if (p[axis] == 0.0f)
        {
            image[v] = int(v);
            continue;
        }
        p[axis] = -p[axis];
        image[v] = out.addVertex(p);
        out.colors.push_back(out.colors[v]);
        out.mask.push_back(out.mask[v]);
    }

    sysmem::reserveLarge(out.faces, kept.size() * 2);
    sysmem::reserveLarge(out.groups, kept.size() * 2);
    for (int f : kept)
    {
        const Face& c = m.faces[size_t(f)];
        const int a = map[size_t(c[0])], b = map[size_t(c[1])], d = map[size_t(c[2])];
        const int e = c[3] < 0 ? -1 : map[size_t(c[3])];
        out.addFace(a, b, d, e, 0);
        // A face lying wholly on the plane is its own image: a copy would
        // lie on it facing the other way.
        const bool inPlane = image[size_t(a)] == a && image[size_t(b)] == b && image[size_t(d)] == d &&
                             (e < 0 || image[size_t(e)] == e);
        if (inPlane)
            continue;
        if (e < 0)
            out.addFace(image[size_t(a)], image[size_t(d)], image[size_t(b)], -1, 0);
        else
            out.addFace(image[size_t(a)], image[size_t(e)], image[size_t(d)], image[size_t(b)], 0);
    }
    out.topologyChanged();
    m = std::move(out);
}

}  // namespace ops
