// A closed shell from the masked region of a surface.
#include "ops/ops.h"

#include "core/sysmem.h"

namespace ops {

Mesh extractFromMask(const Mesh& src, float thickness)
{
    Mesh out;
    out.name = src.name + "_Extract";
    const size_t V = src.positions.size(), F = src.faces.size();
    if (V == 0 || src.mask.size() != V)
        return out;

    // Copy the faces whose every corner is masked.
    const float* mask = src.mask.data();
    std::vector<int> map(V, -1), from;
    for (size_t f = 0; f < F; ++f)
    {
        const Face& c = src.faces[f];
        const int n = Mesh::cornerCount(c);
        bool take = true;
        for (int k = 0; k < n && take; ++k)
            take = size_t(c[size_t(k)]) < V && mask[c[size_t(k)]] >= 0.5f;
        if (!take)
            continue;
        int corner[4] = {-1, -1, -1, -1};
        for (int k = 0; k < n; ++k)
        {
            int& m = map[size_t(c[size_t(k)])];
            if (m < 0)
            {
                m = out.addVertex(src.positions[size_t(c[size_t(k)])]);
                from.push_back(c[size_t(k)]);
            }
            corner[k] = m;
        }
        out.addFace(corner[0], corner[1], corner[2], corner[3], 0);
    }
    if (out.faces.empty())
        return out;

    const int n = int(out.positions.size());
    const size_t nf = out.faces.size();
    out.buildAdjacency();
    const std::vector<std::vector<int>> loops = out.boundaryLoops();

    // The source's normals, or ones made from its faces when it has none.
    std::vector<vec3> made;
    const vec3* N = src.normals.data();
    if (src.normals.size() != V)
    {
        Mesh shape;
        shape.positions = src.positions;
        shape.faces = src.faces;
        shape.computeNormals();
        made.swap(shape.normals);
        N = made.data();
    }

    // Inner twins at the surface, outer copies moved along the normals.
    out.positions.resize(size_t(2 * n));
    for (int k = 0; k < n; ++k)
    {
        out.positions[size_t(n + k)] = out.positions[size_t(k)];
        out.positions[size_t(k)] += N[from[size_t(k)]] * thickness;
    }
    size_t walls = 0;
    for (const std::vector<int>& l : loops)
        walls += l.size();
    out.faces.reserve(2 * nf + walls);
    out.groups.reserve(2 * nf + walls);
    for (size_t f = 0; f < nf; ++f)
    {
        const Face c = out.faces[f];
        if (c[3] < 0)
            out.addFace(n + c[0], n + c[2], n + c[1], -1, 0);
        else
            out.addFace(n + c[0], n + c[3], n + c[2], n + c[1], 0);
    }
    for (const std::vector<int>& l : loops)
        for (size_t i = 0; i < l.size(); ++i)
        {
            const int a = l[i], b = l[(i + 1) % l.size()];
            out.addFace(a, b, n + b, n + a, 0);
        }
    out.colors.assign(size_t(2 * n), vec3(1, 1, 1));
    out.mask.assign(size_t(2 * n), 0.0f);
    out.topologyChanged();

    // Wound outward: a negative thickness puts the outer copy inside.
    if (signedVolume(out) < 0)
    {
        for (Face& c : out.faces)
            std::swap(c[1], c[size_t(Mesh::cornerCount(c) - 1)]);
        out.topologyChanged();
    }
    return out;
}

}  // namespace ops
