#include "ops/volume.h"

#include <algorithm>
#include <vector>

namespace ops {

namespace {
// Faces are summed in blocks of this many, and the blocks in order, so the
// sum is the same at any thread count.
constexpr long kBlockFaces = 65536;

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
    const long blocks = (F + kBlockFaces - 1) / kBlockFaces;
    std::vector<double> sums(size_t(blocks), 0.0);
#pragma omp parallel for schedule(static) if (blocks > 1)
    for (long b = 0; b < blocks; ++b) {
        double sum = 0;
        for (long f = b * kBlockFaces, end = std::min(F, f + kBlockFaces); f < end; ++f) {
            const Face& c = faces[f];
            const bool quad = c[3] >= 0;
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

}  // namespace ops
