// Hair shading of a strands mesh: each point's strand direction, and a light
// factor from a root-to-tip ramp times the self-shadow of the strands piled
// up on the outward side of each ring, measured on a coarse density grid.
#include <omp.h>

#include <algorithm>
#include <cmath>

#include "features/groom.h"

namespace
{
// Turns each strand into a spine of ring centres, counts those centres in a box grid, then walks
// from each ring outward through the grid to see how much hair lies over it. The spines come first
// because the box, the mean spine length, the grid and the shading all read them. Both outputs are
// filled with defaults at the start, so an early return on unusable input still leaves one valid
// entry per mesh point. Every point of a ring gets the same direction and factor.
constexpr size_t kSerialStrands = 4000;

int cellsAcross(float extent, float cell) { return std::max(1, int(extent / cell) + 2); }
}  // namespace

// Gives the flat cell index, x fastest, or -1 outside the grid. The cast truncates towards zero,
// so a point less than one cell below lo lands in cell 0: fx = -0.5 gives 0. NaN fails the negated
// test and also returns -1.
long groom::ShadeGrid::at(vec3 p) const
{
    // Compared as floats first, so that far points never reach an integer
    // conversion.
    const float fx = (p.x - lo.x) / cell, fy = (p.y - lo.y) / cell, fz = (p.z - lo.z) / cell;
    if (!(fx > -1 && fx < float(nx) && fy > -1 && fy < float(ny) && fz > -1 && fz < float(nz)))
        return -1;
    return long(fx) + long(nx) * (long(fy) + long(ny) * long(fz));
}

groom::ShadeGrid groom::shadeGrid(vec3 lo, vec3 hi, float meanLength)
{
    const vec3 ext = hi - lo;
    const float e = std::max({ext.x, ext.y, std::max(ext.z, 1e-9f)});
    ShadeGrid grid;
    grid.lo = lo;
    // The first term holds the longest side to about 96 cells, which bounds the memory; the last
    // keeps the divisions defined for a groom without extent. With a longest side of 8 and a mean
    // length of 0.75 the cell is 0.25, giving 32 + 2 = 34 cells along that side.
    grid.cell = std::max({e / 96, meanLength / 3, 1e-9f});
    grid.nx = cellsAcross(ext.x, grid.cell);
    grid.ny = cellsAcross(ext.y, grid.cell);
    grid.nz = cellsAcross(ext.z, grid.cell);
    return grid;
}

void groomShading(const Mesh& mesh, const GroomSub& g, std::vector<vec3>& directions, std::vector<float>& factors)
{
    const size_t V = mesh.positions.size();
    directions.assign(V, vec3(0, 1, 0));
    factors.assign(V, 1.0f);
    if (!groom::fits(g, V))
        return;
    const size_t S = g.strands, R = size_t(g.rings), Q = groom::strandPoints(g);
    const int m = g.rings - 1;

    // Spines.
    std::vector<vec3> centres(S * R);
    const vec3* pos = mesh.positions.data();
    const long count = long(S);
    bool finite = true;
#pragma omp parallel for schedule(static) if (S > kSerialStrands) reduction(&& : finite)
    for (long s = 0; s < count; ++s)
    {
        const vec3* first = pos + size_t(s) * Q;
        vec3* c = centres.data() + size_t(s) * R;
        for (int j = 0; j <= m; ++j)
        {
            c[j] = groom::ringCentre(first, g.sides, j);
            finite = finite && isFinite(c[j]);
        }
    }
    if (!finite)
        return;

    // Box and mean spine length.
    vec3 lo = centres[0], hi = centres[0];
    double total = 0;
    for (size_t s = 0; s < S; ++s)
    {
        const vec3* c = centres.data() + s * R;
        growBox(lo, hi, c[0]);
        for (size_t j = 1; j < R; ++j)
        {
            growBox(lo, hi, c[j]);
            total += double(length(c[j] - c[j - 1]));
        }
    }
    const float lambda = float(total / double(S));
    // Finite centres can still lie so far apart that their difference or the mean length
    // overflows.
    if (!isFinite(hi - lo) || !std::isfinite(lambda))
        return;
    const groom::ShadeGrid grid = groom::shadeGrid(lo, hi, lambda);

    // Density of ring centres.
    std::vector<float> density(size_t(grid.nx) * size_t(grid.ny) * size_t(grid.nz), 0.0f);
    for (const vec3& c : centres)
    {
        const long k = grid.at(c);
        if (k >= 0)
            density[size_t(k)] += 1;
    }
    double filledSum = 0;
    size_t filled = 0;
    for (float v : density)
        if (v > 0)
        {
            filledSum += double(v);
            ++filled;
        }
    // Averaged over occupied cells only, so the empty space in the box does not dilute it.
    const float mean = filled ? float(filledSum / double(filled)) : 1.0f;
    const float step = std::max(grid.cell, lambda) / 5;

    const vec3 up(0, 1, 0);
    const bool restUsable = g.rest.size() == S * R;
#pragma omp parallel for schedule(static) if (S > kSerialStrands)
    for (long si = 0; si < count; ++si)
    {
        const size_t s = size_t(si);
        const vec3* c = centres.data() + s * R;
        // One direction serves the whole strand, taken from the first rest segment when there is a
        // rest centre for every ring.
        const vec3 outward = normalizeOr(restUsable ? g.rest[s * R + 1] - g.rest[s * R] : c[1] - c[0], up, 1e-12f);
        vec3* dir = directions.data() + s * Q;
        float* fac = factors.data() + s * Q;
        for (int j = 0; j <= m; ++j)
        {
            // The end rings have one neighbour and use a one-sided difference; inner rings span
            // both neighbours.
            const vec3 along = j == 0 ? c[1] - c[0] : j == m ? c[m] - c[m - 1] : c[j + 1] - c[j - 1];
            const vec3 t = normalizeOr(along, outward, 1e-12f);
            const long k0 = grid.at(c[j]);
            float cover = 0;
            for (int n = 1; n <= 6; ++n)
            {
                const long k = grid.at(c[j] + outward * (float(n) * step));
                // The ring's own cell is left out so that it does not shade itself. Steps can be
                // shorter than a cell, so a cell may count more than once.
                if (k >= 0 && k != k0)
                    cover += density[size_t(k)];
            }
            const float a = std::exp(-0.3f * cover / mean);
            const float x = float(j) / float(m);
            // The ramp runs from 0.45 at the root to 1 at the tip, and full cover leaves 0.4 of
            // it. At x = 0.5 with cover twice the mean: 0.725 x 0.729, about 0.53.
            const float f = (0.55f * x * x * (3 - 2 * x) + 0.45f) * (1 - (1 - a) * 0.6f);
            const size_t first = size_t(j) * size_t(g.sides);
            // The tip points follow the last ring and share its values.
            const size_t last = first + size_t(g.sides) + (j == m ? size_t(g.tip) : 0);
            for (size_t p = first; p < last; ++p)
            {
                dir[p] = t;
                fac[p] = f;
            }
        }
    }
}
