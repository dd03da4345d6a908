/*
 * Rounds scaled coordinates to integer cells, sorts the points by cell and gives the points of a
 * cell the new index of their lowest-numbered one. weldScale turns a relative tolerance into the
 * scale that weldMap passes on to weldCell, while weldEqualMap runs the same numbering with the
 * coordinates' bits as the cell. Both fill newIndex (old to new) and kept (new to old). weldApply
 * needs that pair, made from the positions of the same mesh, to pick the points and renumber the
 * faces. Compaction and numbering run serially because their order decides the result.
 */
#include "ops/weld.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/parallel_sort.h"

namespace ops {

namespace {

// Loops over fewer elements than this stay on the calling thread.
constexpr int64_t kParallelMin = 32768;
// Scaled coordinates at or beyond this do not fit in 64 bits.
constexpr double kCellLimit = 9.2e18;

bool finite(vec3 p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

}  // namespace

double weldScale(const Mesh& m, double tolerance)
{
    // Bounds of the finite points only: one stray infinite point must not
    // make the cells so large that everything joins.
    const int64_t n = int64_t(m.positions.size());
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
#pragma omp parallel if (n > kParallelMin)
    {
        // Each thread gathers its own bounds and merges them once under the critical section. With
        // nowait it goes to the merge without waiting for the others; the end of the parallel
        // region still waits for every merge before lo and hi are read.
        double a[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, b[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
#pragma omp for schedule(static) nowait
        for (int64_t i = 0; i < n; ++i)
        {
            const vec3 p = m.positions[size_t(i)];
            if (!finite(p))
                continue;
            for (int k = 0; k < 3; ++k)
            {
                a[k] = std::min(a[k], double(p[k]));
                b[k] = std::max(b[k], double(p[k]));
            }
        }
#pragma omp critical(ops_weld_bounds)
        for (int k = 0; k < 3; ++k)
        {
            lo[k] = std::min(lo[k], a[k]);
            hi[k] = std::max(hi[k], b[k]);
        }
    }
    double d = 0;
    // Without a finite point lo stays above hi, d stays 0 and the cell falls back to 1e-9. One
    // axis is enough to test, since a finite point updates all three.
    if (lo[0] <= hi[0])
        d = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                      (hi[2] - lo[2]) * (hi[2] - lo[2]));
    const double cell = tolerance * d;
    // A diagonal of 2 with tolerance 0.001 gives a cell of 0.002 and a scale of 500.
    return 1.0 / (cell > 1e-9 ? cell : 1e-9);
}

// Joining goes by cell, not by distance: at scale 500, x = 0.0029 gives 1.45 and cell 1, while x =
// 0.0031 gives 1.55 and cell 2. On false, cell is left as it was.
bool weldCell(vec3 p, double scale, WeldCell& cell)
{
    const double x = double(p.x) * scale, y = double(p.y) * scale, z = double(p.z) * scale;
    // Written so that NaN fails too.
    if (!(std::fabs(x) < kCellLimit && std::fabs(y) < kCellLimit && std::fabs(z) < kCellLimit))
        return false;
    cell.x = std::llround(x);
    cell.y = std::llround(y);
    cell.z = std::llround(z);
    return true;
}

namespace {

// The numbering of weldMap for cells given by cellOf(point, cell), false
// for a point without one.
template <class CellOf>
int64_t mapCells(const std::vector<vec3>& points, CellOf cellOf, std::vector<int>& newIndex, std::vector<int>& kept)
{
    const int64_t n = int64_t(points.size());
    std::vector<WeldKeyed> keyed(points.size());
    // Bytes rather than vector<bool>, whose packed bits threads could not write independently.
    std::vector<uint8_t> valid(points.size());
#pragma omp parallel for schedule(static) if (n > kParallelMin)
    for (int64_t i = 0; i < n; ++i)
    {
        WeldKeyed& k = keyed[size_t(i)];
        k.point = int32_t(i);
        valid[size_t(i)] = cellOf(points[size_t(i)], k.cell);
    }
    // Points without a cell go last, each its own.
    size_t cells = 0;
    // Compacts in place, as cells never passes i. Points without a cell leave the sort here and
    // keep first[i] = i below, so they are numbered as points of their own.
    for (size_t i = 0; i < keyed.size(); ++i)
        if (valid[i])
            keyed[cells++] = keyed[i];
    keyed.resize(cells);
    // Swapping with an empty vector frees the memory, which clear would keep.
    std::vector<uint8_t>().swap(valid);
    parallelSort(keyed.begin(), keyed.end());

    // first[i]: the first point of i's cell (i itself for the first one).
    std::vector<int> first(points.size());
#pragma omp parallel for schedule(static) if (n > kParallelMin)
    for (int64_t i = 0; i < n; ++i)
        first[size_t(i)] = int(i);
    int64_t joined = 0;
    // Must run in sorted order, as each point copies the entry of the one before it. Cells A, B,
    // A, A for points 0 to 3 sort to 0, 2, 3, 1, so first becomes 0, 1, 0, 0 and joined 2.
    for (size_t j = 1; j < keyed.size(); ++j)
        if (keyed[j].cell == keyed[j - 1].cell)
        {
            first[size_t(keyed[j].point)] = first[size_t(keyed[j - 1].point)];
            ++joined;
        }
    std::vector<WeldKeyed>().swap(keyed);

    newIndex.assign(points.size(), -1);
    kept.clear();
    kept.reserve(points.size() - size_t(joined));
    // first[i] is never above i, so going up numbers the kept points in their old order. In the
    // example above kept is 0, 1 and newIndex ends as 0, 1, 0, 0.
    for (size_t i = 0; i < points.size(); ++i)
        if (first[i] == int(i))
        {
            newIndex[i] = int(kept.size());
            kept.push_back(int(i));
        }
#pragma omp parallel for schedule(static) if (n > kParallelMin)
    for (int64_t i = 0; i < n; ++i)
        newIndex[size_t(i)] = newIndex[size_t(first[size_t(i)])];
    return joined;
}

}  // namespace

int64_t weldMap(const std::vector<vec3>& points, double scale, std::vector<int>& newIndex, std::vector<int>& kept)
{
    return mapCells(
        points, [scale](vec3 p, WeldCell& cell) { return weldCell(p, scale, cell); }, newIndex, kept);
}

int64_t weldEqualMap(const std::vector<vec3>& points, std::vector<int>& newIndex, std::vector<int>& kept)
{
    // The coordinates' own bits, -0 taken as 0.
    auto bits = [](float x) {
        uint32_t b = 0;
        // 0 and -0 both skip the copy and leave b at 0, though their bits differ.
        if (x != 0)
            std::memcpy(&b, &x, sizeof b);
        return int64_t(b);
    };
    return mapCells(
        points,
        [&](vec3 p, WeldCell& cell) {
            if (!finite(p))
                return false;
            cell = {bits(p.x), bits(p.y), bits(p.z)};
            return true;
        },
        newIndex, kept);
}

// out must be a mesh other than m, since its arrays are resized before m's are read. The entries
// of kept must be valid positions of m.
void pickPoints(const Mesh& m, const std::vector<int>& kept, Mesh& out)
{
    const int64_t K = int64_t(kept.size());
    const size_t colors = m.colors.size(), mask = m.mask.size();
    out.positions.resize(kept.size());
    out.colors.resize(kept.size());
    out.mask.resize(kept.size());
#pragma omp parallel for schedule(static) if (K > kParallelMin)
    for (int64_t j = 0; j < K; ++j)
    {
        const size_t p = size_t(kept[size_t(j)]);
        out.positions[size_t(j)] = m.positions[p];
        out.colors[size_t(j)] = p < colors ? m.colors[p] : vec3(1, 1, 1);
        out.mask[size_t(j)] = p < mask ? m.mask[p] : 0.0f;
    }
}

Mesh weldApply(const Mesh& m, const std::vector<int>& newIndex, const std::vector<int>& kept)
{
    Mesh out;
    out.name = m.name;
    out.xf = m.xf;
    pickPoints(m, kept, out);
    const size_t V = m.positions.size();
    const int64_t F = int64_t(m.faces.size());
    const bool words = m.groups.size() == m.faces.size();
    std::vector<Face> faces(m.faces.size());
    std::vector<uint8_t> keep(m.faces.size());
#pragma omp parallel for schedule(static) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f)
    {
        Face c = m.faces[size_t(f)];
        const int n = Mesh::cornerCount(c);
        bool ok = true;
        for (int k = 0; k < n; ++k)
        {
            const int v = c[size_t(k)];
            // Once a corner is out of range ok stays false, so newIndex is not read for the rest
            // and the face is dropped.
            ok = ok && v >= 0 && size_t(v) < V;
            c[size_t(k)] = ok ? newIndex[size_t(v)] : -1;
        }
        // A quad 4, 5, 6, 7 whose third corner joined the second becomes 4, 5, 5, 7 and is
        // dropped.
        for (int a = 0; a < n && ok; ++a)
            for (int b = a + 1; b < n && ok; ++b)
                ok = c[size_t(a)] != c[size_t(b)];
        faces[size_t(f)] = c;
        keep[size_t(f)] = ok;
    }
    size_t count = 0;
    for (size_t f = 0; f < faces.size(); ++f)
        count += keep[f];
    out.faces.reserve(count);
    out.groups.reserve(count);
    for (size_t f = 0; f < faces.size(); ++f)
        if (keep[f])
        {
            out.faces.push_back(faces[f]);
            out.groups.push_back(words ? m.groups[f] : 1);
        }
    return out;
}

}  // namespace ops
