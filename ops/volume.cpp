// Signed volume by summed tetrahedra.
#include "ops/volume.h"

#include <algorithm>
#include <vector>

namespace ops {

namespace {

// Faces per block of the sum; fixed, so the result does not depend on the
// number of threads.
constexpr long kVolumeBlock = 32768;

inline double triple(vec3 a, vec3 b, vec3 c)
{
    const double bx = b.x, by = b.y, bz = b.z, cx = c.x, cy = c.y, cz = c.z;
    return double(a.x) * (by * cz - bz * cy) + double(a.y) * (bz * cx - bx * cz) + double(a.z) * (bx * cy - by * cx);
}

}  // namespace

float signedVolume(const Mesh& mesh)
{
    const long F = long(mesh.faces.size());
    if (F == 0)
        return 0.0f;
    const uint32_t V = uint32_t(mesh.positions.size());
    const vec3* p = mesh.positions.data();
    const Face* fs = mesh.faces.data();
    const long blocks = (F + kVolumeBlock - 1) / kVolumeBlock;
    std::vector<double> part(size_t(blocks), 0.0);
#pragma omp parallel for schedule(static) if (blocks > 1)
    for (long b = 0; b < blocks; ++b)
    {
        double s = 0;
        const long end = std::min(F, (b + 1) * kVolumeBlock);
        for (long f = b * kVolumeBlock; f < end; ++f)
        {
            const Face& c = fs[f];
            if (uint32_t(c[0]) >= V || uint32_t(c[1]) >= V || uint32_t(c[2]) >= V ||
                (c[3] >= 0 && uint32_t(c[3]) >= V))
                continue;
            s += triple(p[c[0]], p[c[1]], p[c[2]]);
            if (c[3] >= 0)
                s += triple(p[c[0]], p[c[2]], p[c[3]]);
        }
        part[size_t(b)] = s;
    }
    double sum = 0;
    for (double s : part)
        sum += s;
    return float(sum / 6.0);
}

}  // namespace ops
