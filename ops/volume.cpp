#include "ops/volume.h"

namespace ops {

namespace {
constexpr long kParallelFaces = 65536;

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
    double sum = 0;
#pragma omp parallel for schedule(static) reduction(+ : sum) if (F >= kParallelFaces)
    for (long f = 0; f < F; ++f) {
        const Face& c = faces[f];
        const bool quad = c[3] >= 0;
        if (size_t(c[0]) >= P || size_t(c[1]) >= P || size_t(c[2]) >= P || (quad && size_t(c[3]) >= P))
            continue;
        sum += triple(p[c[0]], p[c[1]], p[c[2]]);
        if (quad)
            sum += triple(p[c[0]], p[c[2]], p[c[3]]);
    }
    return float(sum / 6.0);
}

}  // namespace ops
