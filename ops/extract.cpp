// A closed shell from the masked region of a surface.
#include "ops/ops.h"
#include "ops/small_ops.h"

#include <algorithm>
#include <utility>

#include "core/sysmem.h"

namespace ops {

namespace {

constexpr long kSerialMin = 32768;

bool namesPoint(const Face& f, int v)
{
    return f[0] == v || f[1] == v || f[2] == v || (f[3] >= 0 && f[3] == v);
}

// The open border loops of `region` (the taken faces of `src` renumbered).
// With the source's adjacency current, a side of a taken face is open when
// no other taken face around its start names its end, which is the region's
// own test, without building the region's adjacency.
std::vector<std::vector<int>> regionBorders(const Mesh& src, const std::vector<uint8_t>& take, const Picked& pick,
                                            Mesh& region)
{
    if (!src.adjacencyCurrent())
    {
        region.buildAdjacency();
        return region.boundaryLoops();
    }
    const long K = long(pick.faces.size());
    const long F = long(src.faces.size());
    std::vector<std::pair<int, int>> sides;
#pragma omp parallel if (K > kSerialMin)
    {
        std::vector<std::pair<int, int>> mine;
#pragma omp for schedule(static) nowait
        for (long i = 0; i < K; ++i)
        {
            const int f = pick.faces[size_t(i)];
            const Face& c = src.faces[size_t(f)];
            const int nc = Mesh::cornerCount(c);
            for (int k = 0; k < nc; ++k)
            {
                const int a = c[size_t(k)], b = c[size_t((k + 1) % nc)];
                bool shared = false;
                const IdxSpan around = src.facesOf(a);
                for (const int* g = around.begin; g != around.end && !shared; ++g)
                    shared = *g != f && *g >= 0 && *g < F && take[size_t(*g)] && namesPoint(src.faces[size_t(*g)], b);
                if (!shared)
                    mine.emplace_back(pick.map[size_t(a)], pick.map[size_t(b)]);
            }
        }
#pragma omp critical(extractSides)
        sides.insert(sides.end(), mine.begin(), mine.end());
    }
    // Chained as Mesh::boundaryLoops chains the open sides it finds.
    return chainSides(sides);
}

// The taken face of `src` with the open side from source point a to b; the
// region's own adjacency stands in when the source's is not current.
int wallFace(const Mesh& src, const std::vector<uint8_t>& take, const Picked& pick, const Mesh& region, int a, int b)
{
    if (!src.adjacencyCurrent())
    {
        const int ra = pick.map[size_t(a)], rb = pick.map[size_t(b)];
        const IdxSpan around = region.facesOf(ra);
        for (const int* g = around.begin; g != around.end; ++g)
            if (*g >= 0 && size_t(*g) < pick.faces.size() && namesPoint(region.faces[size_t(*g)], rb))
                return pick.faces[size_t(*g)];
        return -1;
    }
    const long F = long(src.faces.size());
    const IdxSpan around = src.facesOf(a);
    for (const int* g = around.begin; g != around.end; ++g)
        if (*g >= 0 && *g < F && take[size_t(*g)] && namesPoint(src.faces[size_t(*g)], b))
            return *g;
    return -1;
}

// Per shell point its source point, per shell face its source face: outer
// copies first, then the twins, then the walls loop by loop.
void recordOrigin(const Mesh& src, const std::vector<uint8_t>& take, const Picked& pick, const Mesh& region,
                  const std::vector<std::vector<int>>& loops, ExtractOrigin& origin)
{
    const std::vector<int>& from = pick.from;
    const size_t n = from.size();
    sysmem::resizeLarge(origin.points, 2 * n);
    std::copy(from.begin(), from.end(), origin.points.begin());
    std::copy(from.begin(), from.end(), origin.points.begin() + long(n));
    origin.faces.clear();
    origin.faces.reserve(region.faces.size());
    origin.faces.insert(origin.faces.end(), pick.faces.begin(), pick.faces.end());
    origin.faces.insert(origin.faces.end(), pick.faces.begin(), pick.faces.end());
    for (const std::vector<int>& l : loops)
        for (size_t i = 0; i < l.size(); ++i)
            origin.faces.push_back(
                wallFace(src, take, pick, region, from[size_t(l[i])], from[size_t(l[(i + 1) % l.size()])]));
}

}  // namespace

Mesh extractFromMask(const Mesh& src, float thickness, ExtractOrigin* origin)
{
    if (origin)
    {
        origin->points.clear();
        origin->faces.clear();
    }
    Mesh out;
    out.name = src.name + "_Extract";
    const size_t V = src.positions.size(), F = src.faces.size();
    if (V == 0 || src.mask.size() != V)
        return out;

    // Copy the faces whose every corner is masked, their points by first use.
    const float* mask = src.mask.data();
    std::vector<uint8_t> take(F, 0);
    const long LF = long(F);
#pragma omp parallel for schedule(static) if (LF > kSerialMin)
    for (long f = 0; f < LF; ++f)
    {
        const Face& c = src.faces[size_t(f)];
        bool t = true;
        for (int k = 0; k < Mesh::cornerCount(c) && t; ++k)
            t = size_t(c[size_t(k)]) < V && mask[c[size_t(k)]] >= 0.5f;
        take[size_t(f)] = t;
    }
    const Picked pick = pickFaces(src, take);
    if (pick.faces.empty())
        return out;
    const std::vector<int>& from = pick.from;
    const long np = long(from.size()), K = long(pick.faces.size());
    sysmem::resizeLarge(out.positions, size_t(np));
#pragma omp parallel for schedule(static) if (np > kSerialMin)
    for (long v = 0; v < np; ++v)
        out.positions[size_t(v)] = src.positions[size_t(from[size_t(v)])];
    sysmem::resizeLarge(out.faces, size_t(K));
    out.groups.assign(size_t(K), 0);
#pragma omp parallel for schedule(static) if (K > kSerialMin)
    for (long i = 0; i < K; ++i)
    {
        const Face& c = src.faces[size_t(pick.faces[size_t(i)])];
        out.faces[size_t(i)] = {pick.map[size_t(c[0])], pick.map[size_t(c[1])], pick.map[size_t(c[2])],
                                c[3] < 0 ? -1 : pick.map[size_t(c[3])]};
    }

    const int n = int(out.positions.size());
    const size_t nf = out.faces.size();
    const std::vector<std::vector<int>> loops = regionBorders(src, take, pick, out);

    // The normals, made from the faces when the mesh has none.
    std::vector<vec3> made;
    const vec3* N = pointNormals(src, made);

    // Inner twins at the surface, outer copies moved along the normals.
    out.positions.resize(size_t(2 * n));
#pragma omp parallel for schedule(static) if (n > kSerialMin)
    for (int k = 0; k < n; ++k)
    {
        out.positions[size_t(n + k)] = out.positions[size_t(k)];
        out.positions[size_t(k)] += N[from[size_t(k)]] * thickness;
    }
    size_t walls = 0;
    for (const std::vector<int>& l : loops)
        walls += l.size();
    out.faces.resize(2 * nf + walls);
    const long LN = long(nf);
#pragma omp parallel for schedule(static) if (LN > kSerialMin)
    for (long f = 0; f < LN; ++f)
    {
        const Face c = out.faces[size_t(f)];
        out.faces[nf + size_t(f)] =
            c[3] < 0 ? Face{n + c[0], n + c[2], n + c[1], -1} : Face{n + c[0], n + c[3], n + c[2], n + c[1]};
    }
    size_t w = 2 * nf;
    for (const std::vector<int>& l : loops)
        for (size_t i = 0; i < l.size(); ++i)
        {
            const int a = l[i], b = l[(i + 1) % l.size()];
            out.faces[w++] = {a, b, n + b, n + a};
        }
    if (origin)
        recordOrigin(src, take, pick, out, loops, *origin);
    out.groups.assign(out.faces.size(), 0);
    out.colors.assign(size_t(2 * n), vec3(1, 1, 1));
    out.mask.assign(size_t(2 * n), 0.0f);

    // Wound outward: a negative thickness puts the outer copy inside. The
    // volume needs only points and faces, so the faces turn before the one
    // rebuild of the derived data.
    if (signedVolume(out) < 0)
    {
        const long LA = long(out.faces.size());
#pragma omp parallel for schedule(static) if (LA > kSerialMin)
        for (long f = 0; f < LA; ++f)
        {
            Face& c = out.faces[size_t(f)];
            std::swap(c[1], c[size_t(Mesh::cornerCount(c) - 1)]);
        }
    }
    out.topologyChanged();
    return out;
}

}  // namespace ops
