// Mirror across a coordinate plane, welded along the plane.
#include "ops/ops.h"
#include "ops/small_ops.h"

#include <cmath>

#include "core/sysmem.h"

namespace ops {

namespace {

constexpr long kSerialMin = 32768;
// A face is kept with no corner further below the plane; a kept point this
// near the plane is put on it.
constexpr float kTol = 1e-5f;

}  // namespace

void mirror(Mesh& m, int axis)
{
    if (axis < 0 || axis > 2)
        return;
    const size_t V = m.positions.size();
    const long F = long(m.faces.size());
    const vec3* P = m.positions.data();

    std::vector<uint8_t> keep(size_t(F), 0);
#pragma omp parallel for schedule(static) if (F > kSerialMin)
    for (long f = 0; f < F; ++f)
    {
        const Face& c = m.faces[size_t(f)];
        bool k = true;
        for (int i = 0; i < Mesh::cornerCount(c) && k; ++i)
            k = size_t(c[size_t(i)]) < V && P[c[size_t(i)]][axis] >= -kTol;
        keep[size_t(f)] = k;
    }
    const Picked pick = pickFaces(m, keep);
    if (pick.faces.empty())
        return;

    // Kept points first (snapped onto the plane when near it), then a copy of
    // every kept point off the plane; a point on the plane is its own image.
    const long n = long(pick.from.size());
    std::vector<int> image(static_cast<size_t>(n));
    int off = 0;
    for (long v = 0; v < n; ++v)
    {
        const float x = P[pick.from[size_t(v)]][axis];
        image[size_t(v)] = std::fabs(x) <= kTol ? int(v) : int(n) + off++;
    }
    const size_t total = size_t(n) + size_t(off);
    const bool coloured = m.colors.size() == V, masked = m.mask.size() == V;
    Mesh out;
    out.name = m.name;
    out.xf = m.xf;
    sysmem::resizeLarge(out.positions, total);
    sysmem::resizeLarge(out.colors, total);
    sysmem::resizeLarge(out.mask, total);
#pragma omp parallel for schedule(static) if (n > kSerialMin)
    for (long v = 0; v < n; ++v)
    {
        const int s = pick.from[size_t(v)];
        vec3 p = P[s];
        if (std::fabs(p[axis]) <= kTol)
            p[axis] = 0.0f;
        const vec3 col = coloured ? m.colors[size_t(s)] : vec3(1, 1, 1);
        const float k = masked ? m.mask[size_t(s)] : 0.0f;
        out.positions[size_t(v)] = p;
        out.colors[size_t(v)] = col;
        out.mask[size_t(v)] = k;
        const int im = image[size_t(v)];
        if (im != int(v))
        {
            p[axis] = -p[axis];
            out.positions[size_t(im)] = p;
            out.colors[size_t(im)] = col;
            out.mask[size_t(im)] = k;
        }
    }

    // Each kept face, then its image wound the other way, except a face lying
    // wholly on the plane: it is its own image, and a copy would lie on it
    // facing the other way.
    const long K = long(pick.faces.size());
    std::vector<int> at(size_t(K) + 1, 0);
    for (long i = 0; i < K; ++i)
    {
        const Face& c = m.faces[size_t(pick.faces[size_t(i)])];
        bool inPlane = true;
        for (int k = 0; k < Mesh::cornerCount(c) && inPlane; ++k)
        {
            const int v = pick.map[size_t(c[size_t(k)])];
            inPlane = image[size_t(v)] == v;
        }
        at[size_t(i) + 1] = at[size_t(i)] + (inPlane ? 1 : 2);
    }
    sysmem::resizeLarge(out.faces, size_t(at[size_t(K)]));
    out.groups.assign(out.faces.size(), 0);
#pragma omp parallel for schedule(static) if (K > kSerialMin)
    for (long i = 0; i < K; ++i)
    {
        const Face& c = m.faces[size_t(pick.faces[size_t(i)])];
        Face f = {pick.map[size_t(c[0])], pick.map[size_t(c[1])], pick.map[size_t(c[2])],
                  c[3] < 0 ? -1 : pick.map[size_t(c[3])]};
        const size_t o = size_t(at[size_t(i)]);
        out.faces[o] = f;
        if (at[size_t(i) + 1] - at[size_t(i)] == 1)
            continue;
        if (f[3] < 0)
            out.faces[o + 1] = {image[size_t(f[0])], image[size_t(f[2])], image[size_t(f[1])], -1};
        else
            out.faces[o + 1] = {image[size_t(f[0])], image[size_t(f[3])], image[size_t(f[2])], image[size_t(f[1])]};
    }
    out.topologyChanged();
    m = std::move(out);
}

}  // namespace ops
