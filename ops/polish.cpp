// Morv Polish on a mesh.
#include "ops/polish.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ops {

namespace {

constexpr long kSerialMin = 16384;
// Passes are counted from the set; far above what the sliders reach, a
// count stops growing so that a huge number cannot stall the program.
constexpr double kMaxPasses = 256;

int passCount(double x)
{
    return int(std::min(kMaxPasses, std::trunc(x)));
}

// One pass over every point: moved(v) gives point v's new value from `from`.
template <class Move>
void pass(std::vector<vec3>& from, std::vector<vec3>& scratch, Move&& moved)
{
    const long V = long(from.size());
    scratch.resize(from.size());
#pragma omp parallel for schedule(static, 4096) if (V > kSerialMin)
    for (long v = 0; v < V; ++v)
        scratch[size_t(v)] = moved(int(v), from.data());
    from.swap(scratch);
}

}  // namespace

bool polishUsable(const MorvPolishSet& s)
{
    for (float v : {s.maxAngle, s.sharp, s.soft, s.rsharp, s.rsoft, s.edge, s.surface})
        if (!std::isfinite(v))
            return false;
    return true;
}

bool polishMesh(Mesh& m, const MorvPolishSet& set)
{
    if (!polishUsable(set))
        return false;
    const long V = long(m.positions.size());
    if (V == 0)
        return true;
    m.computeNormals();
    const std::vector<vec3> start = m.positions;
    const float c = set.maxAngle < 1 ? 0.9998477f : std::cos(std::min(set.maxAngle, 179.0f) * kPi / 180.0f);

    // Edge points: a neighbour's normal turns away by more than the angle.
    std::vector<uint8_t> edge(size_t(V), 0);
    const vec3* N = m.normals.data();
#pragma omp parallel for schedule(static, 4096) if (V > kSerialMin)
    for (long v = 0; v < V; ++v)
    {
        const IdxSpan nb = m.neighbours(int(v));
        for (size_t k = 0; k < nb.size(); ++k)
            if (dot(N[v], N[nb[k]]) < c)
            {
                edge[size_t(v)] = 1;
                break;
            }
    }

    std::vector<vec3> scratch;
    // Soft passes: the points between the edges halfway to their neighbours' mean.
    const int soft = passCount(std::max(double(set.rsoft), 1.0) * std::clamp(double(set.soft), 0.0, 1.0) * 4 + 0.5);
    for (int i = 0; i < soft; ++i)
        pass(m.positions, scratch, [&](int v, const vec3* p) {
            const IdxSpan nb = m.neighbours(v);
            if (edge[size_t(v)] || nb.empty())
                return p[v];
            vec3 sum(0, 0, 0);
            for (size_t k = 0; k < nb.size(); ++k)
                sum += p[nb[k]];
            return p[v] + (sum / float(nb.size()) - p[v]) * 0.5f;
        });

    // Sharpening: edge points pushed away from the edge smoothed along itself.
    if (set.sharp > 0)
    {
        std::vector<vec3> smoothed = m.positions;
        const int passes = passCount(std::max(double(set.rsharp), 1.0) + 0.5) + 1;
        for (int i = 0; i < passes; ++i)
            pass(smoothed, scratch, [&](int v, const vec3* p) {
                if (!edge[size_t(v)])
                    return p[v];
                const IdxSpan nb = m.neighbours(v);
                vec3 sum(0, 0, 0);
                int count = 0;
                for (size_t k = 0; k < nb.size(); ++k)
                    if (edge[size_t(nb[k])])
                    {
                        sum += p[nb[k]];
                        ++count;
                    }
                return count == 0 ? p[v] : p[v] + (sum / float(count) - p[v]) * 0.5f;
            });
        const float amount = std::min(set.sharp, 1.0f);
        vec3* p = m.positions.data();
#pragma omp parallel for schedule(static, 4096) if (V > kSerialMin)
        for (long v = 0; v < V; ++v)
            if (edge[size_t(v)])
                p[v] = p[v] + (p[v] - smoothed[size_t(v)]) * amount;
    }

    // Puffing out or drawing in along the first normals, in hundredths of the diagonal.
    if (set.edge != 0 || set.surface != 0)
    {
        vec3 lo, hi;
        m.bounds(lo, hi);
        const float unit = length(hi - lo) * 0.5f * 0.02f;
        const float byEdge = set.edge * unit, bySurface = set.surface * unit;
        vec3* p = m.positions.data();
#pragma omp parallel for schedule(static, 4096) if (V > kSerialMin)
        for (long v = 0; v < V; ++v)
            p[v] += N[v] * (edge[size_t(v)] ? byEdge : bySurface);
    }

    // Masked points hold, fully masked ones exactly.
    if (m.mask.size() == m.positions.size())
    {
        vec3* p = m.positions.data();
        const float* mk = m.mask.data();
#pragma omp parallel for schedule(static, 4096) if (V > kSerialMin)
        for (long v = 0; v < V; ++v)
        {
            if (!(mk[v] > 0))
                continue;
            p[v] = mk[v] >= 1 ? start[size_t(v)] : p[v] + (start[size_t(v)] - p[v]) * mk[v];
        }
    }

    m.computeNormals();
    m.refitBVH();
    return true;
}

}  // namespace ops
