/*
 * Measures enclosed volume by adding up signed tetrahedra between the origin and each triangle,
 * and uses the same sum per connected piece to remove pieces that are nearly flat. Connectivity
 * comes from a union-find over point indices, which gives each usable face a piece number. The
 * removal step adds volume and area under those numbers, marks the flat pieces, then rebuilds the
 * mesh from the remaining faces through weldApply. Its input arrays are moved out during the
 * rebuild, so all measuring has to come first.
 */
#include "ops/volume.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "ops/weld.h"

namespace ops {

namespace {
// Faces are summed in blocks of this many, and the blocks in order, so the
// sum is the same at any thread count.
constexpr long kBlockFaces = 65536;

// Six times the signed volume of the tetrahedron (origin, a, b, c): the unit points on x, y and z
// give 1, for a volume of 1/6. Callers divide by 6.
inline double triple(vec3 a, vec3 b, vec3 c)
{
    const double bx = b.x, by = b.y, bz = b.z, cx = c.x, cy = c.y, cz = c.z;
    return a.x * (by * cz - bz * cy) + a.y * (bz * cx - bx * cz) + a.z * (bx * cy - by * cx);
}
}  // namespace

float signedVolume(const Mesh& mesh)
{
    const long F = long(mesh.faces.size());
    const size_t P = mesh.positions.size();
    const vec3* p = mesh.positions.data();
    const Face* faces = mesh.faces.data();
    // Rounded up, so 70000 faces make 2 blocks, the second holding faces 65536 to 69999; no faces
    // make no blocks and a sum of 0.
    const long blocks = (F + kBlockFaces - 1) / kBlockFaces;
    std::vector<double> sums(size_t(blocks), 0.0);
#pragma omp parallel for schedule(static) if (blocks > 1)
    for (long b = 0; b < blocks; ++b) {
        double sum = 0;
        for (long f = b * kBlockFaces, end = std::min(F, f + kBlockFaces); f < end; ++f) {
            const Face& c = faces[f];
            const bool quad = c[3] >= 0;
            // The cast turns a negative index into a huge one, so a single comparison rejects both
            // ends of the range.
            if (size_t(c[0]) >= P || size_t(c[1]) >= P || size_t(c[2]) >= P || (quad && size_t(c[3]) >= P))
                continue;
            sum += triple(p[c[0]], p[c[1]], p[c[2]]);
            if (quad)
                sum += triple(p[c[0]], p[c[2]], p[c[3]]);
        }
        sums[size_t(b)] = sum;
    }
    double sum = 0;
    for (double s : sums)
        sum += s;
    return float(sum / 6.0);
}

std::vector<int> pointPieces(const Mesh& mesh)
{
    const size_t V = mesh.positions.size(), F = mesh.faces.size();
    auto valid = [&](const Face& c) {
        for (int k = 0; k < Mesh::cornerCount(c); ++k)
            if (c[size_t(k)] < 0 || size_t(c[size_t(k)]) >= V)
                return false;
        return true;
    };
    std::vector<int> up(V);
    for (size_t v = 0; v < V; ++v)
        up[v] = int(v);
    auto root = [&](int v) {
        // Each step also links v to its grandparent, which shortens the path for later look-ups.
        while (up[size_t(v)] != v)
            v = up[size_t(v)] = up[size_t(up[size_t(v)])];
        return v;
    };
    for (const Face& c : mesh.faces)
        if (valid(c))
            for (int k = 1; k < Mesh::cornerCount(c); ++k)
            {
                // The smaller root wins, so links only lead to lower indices and cannot form a
                // cycle. A face (5, 2, 7) links 5 to 2, then 7 to 2.
                const int a = root(c[0]), b = root(c[size_t(k)]);
                if (a != b)
                    up[size_t(std::max(a, b))] = std::min(a, b);
            }
    std::vector<int> number(V, -1), piece(F, -1);
    int n = 0;
    for (size_t f = 0; f < F; ++f)
        if (valid(mesh.faces[f]))
        {
            int& k = number[size_t(root(mesh.faces[f][0]))];
            if (k < 0)
                k = n++;
            piece[f] = k;
        }
    return piece;
}

int dropFlatPieces(Mesh& mesh, double thickness)
{
    const size_t V = mesh.positions.size(), F = mesh.faces.size();
    const vec3* p = mesh.positions.data();
    // Per piece, in face order: its volume and area.
    const std::vector<int> faceOf = pointPieces(mesh);
    std::vector<double> volume, area;
    for (size_t f = 0; f < F; ++f)
    {
        const int piece = faceOf[f];
        if (piece < 0)
            continue;
        // Numbers first appear in the order 0, 1, 2, so a new piece is always exactly one past the
        // end.
        if (size_t(piece) == volume.size())
        {
            volume.push_back(0);
            area.push_back(0);
        }
        const Face& c = mesh.faces[f];
        for (int half = 0; half < (c[3] < 0 ? 1 : 2); ++half)
        {
            // Half 0 takes corners 0, 1, 2 and half 1 takes 0, 2, 3, the same split as
            // signedVolume.
            const vec3 a = p[c[0]], b = p[c[size_t(1 + half)]], d = p[c[size_t(2 + half)]];
            volume[size_t(piece)] += triple(a, b, d) / 6.0;
            const double u[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
            const double w[3] = {double(d.x) - a.x, double(d.y) - a.y, double(d.z) - a.z};
            const double x = u[1] * w[2] - u[2] * w[1], y = u[2] * w[0] - u[0] * w[2], z = u[0] * w[1] - u[1] * w[0];
            area[size_t(piece)] += 0.5 * std::sqrt(x * x + y * y + z * z);
        }
    }
    std::vector<uint8_t> flat(volume.size(), 0);
    int dropped = 0;
    // Two sheets of area A at a gap h hold A * h and have area 2A, so they are flat when h <
    // thickness. The absolute value treats inward winding alike; a piece of zero area stays.
    for (size_t k = 0; k < volume.size(); ++k)
        if (std::fabs(volume[k]) < thickness * 0.5 * area[k])
        {
            flat[k] = 1;
            ++dropped;
        }
    // Nothing has been moved yet, so the mesh is left exactly as it was, faces without a piece
    // included.
    if (dropped == 0)
        return 0;

    // The faces kept, then the points they use.
    Mesh keep;
    keep.name = mesh.name;
    keep.xf = mesh.xf;
    keep.positions = std::move(mesh.positions);
    keep.colors = std::move(mesh.colors);
    keep.mask = std::move(mesh.mask);
    const bool words = mesh.groups.size() == F;
    std::vector<uint8_t> used(V, 0);
    for (size_t f = 0; f < F; ++f)
    {
        // Once a rebuild happens, faces naming missing points go as well.
        if (faceOf[f] < 0 || flat[size_t(faceOf[f])])
            continue;
        const Face& c = mesh.faces[f];
        keep.faces.push_back(c);
        keep.groups.push_back(words ? mesh.groups[f] : 0);
        for (int k = 0; k < Mesh::cornerCount(c); ++k)
            used[size_t(c[size_t(k)])] = 1;
    }
    // Two inverse maps: old point to new index (-1 when unused), and new index to old point in
    // ascending order.
    std::vector<int> newIndex(V, -1), kept;
    for (size_t v = 0; v < V; ++v)
        if (used[v])
        {
            newIndex[v] = int(kept.size());
            kept.push_back(int(v));
        }
    mesh = weldApply(keep, newIndex, kept);
    return dropped;
}

}  // namespace ops
