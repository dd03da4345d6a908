// The MorvMesh family on the active subtool: MorvMesh with its options, the
// cut of the cutting groups, the cell booleans and Create Shell.
#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "ops/cells.h"
#include "ops/ops.h"
#include "ops/polish.h"
#include "scene/mask_common.h"
#include "scene/rebuild.h"
#include "scene/scene.h"

namespace {

constexpr long kSerialMin = 16384;

// Each polygroup of src (faces with the hidden flag taken with their group)
// rebuilt on its own, in ascending id; groups that enclose nothing are left
// out. White, unmasked points; each face carries its group's id.
Mesh rebuildGroups(const Mesh& src, int resolution)
{
    std::vector<int> ids(src.faces.size());
    for (size_t f = 0; f < ids.size(); ++f)
        ids[f] = masks::idOf(src.groups[f]);
    std::vector<uint64_t> keys;
    const std::vector<masks::FaceRun> runs = masks::faceRuns(ids, keys);
    std::vector<int>().swap(ids);
    std::vector<Mesh> parts = masks::buildRuns(src, keys, runs, [](int, size_t) { return 0; });
    std::vector<uint64_t>().swap(keys);
    Mesh out;
    for (size_t r = 0; r < runs.size(); ++r)
    {
        Mesh solid = ops::voxelRemesh(parts[r], resolution, false);
        parts[r] = Mesh();
        if (solid.faces.empty())
            continue;
        const size_t first = out.faces.size();
        appendMesh(out, solid);
        std::fill(out.groups.begin() + std::ptrdiff_t(first), out.groups.end(), runs[r].value);
    }
    std::fill(out.colors.begin(), out.colors.end(), vec3(1, 1, 1));
    std::fill(out.mask.begin(), out.mask.end(), 0.0f);
    out.name = src.name;
    out.xf = src.xf;
    out.topologyChanged();
    return out;
}

// Brings the detail of `reference` (with a BVH) back onto m: every point
// moves by its offset to the reference, the offsets first averaged with the
// neighbours' in trunc(min(blur, 1) * 8 + 0.5) passes (none below 0).
void projectDetail(Mesh& m, const Mesh& reference, float blur)
{
    const long V = long(m.positions.size());
    std::vector<vec3> d(m.positions.size());
#pragma omp parallel for schedule(dynamic, 512) if (V > 512)
    for (long v = 0; v < V; ++v)
        d[size_t(v)] = reference.closestPoint(m.positions[size_t(v)]) - m.positions[size_t(v)];
    const int passes = blur >= 0 ? int(std::trunc(std::min(blur, 1.0f) * 8 + 0.5f)) : 0;
    if (passes > 0 && !m.adjacencyCurrent())
        m.buildAdjacency();
    for (int i = 0; i < passes; ++i)
    {
        std::vector<vec3> next(d.size());
#pragma omp parallel for schedule(static, 4096) if (V > kSerialMin)
        for (long v = 0; v < V; ++v)
        {
            const IdxSpan nb = m.neighbours(int(v));
            vec3 sum = d[size_t(v)];
            for (size_t k = 0; k < nb.size(); ++k)
                sum += d[size_t(nb[k])];
            next[size_t(v)] = sum / float(nb.size() + 1);
        }
        d.swap(next);
    }
#pragma omp parallel for schedule(static, 4096) if (V > kSerialMin)
    for (long v = 0; v < V; ++v)
        m.positions[size_t(v)] += d[size_t(v)];
    m.topologyChanged();
}

// The grid over the union of a's and b's bounds; an empty header when
// either holds a point that is not finite.
ops::Cells gridOver(const Mesh& a, const Mesh& b, int resolution)
{
    vec3 la, ha, lb, hb;
    a.bounds(la, ha);
    b.bounds(lb, hb);
    return ops::cellsFor(vmin(la, lb), vmax(ha, hb), resolution);
}

}  // namespace

int Scene::morvMeshOpts(int resolution, bool group, bool project, float blur, bool polish, const MorvPolishSet& set)
{
    groomUnlight();  // the groom highlight never reaches a step
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || (project && !std::isfinite(blur)) || (polish && !ops::polishUsable(set)))
        return 0;
    const Mesh& src = t->mesh();
    try
    {
        Mesh out = group && src.groups.size() == src.faces.size() ? rebuildGroups(src, resolution)
                                                                  : ops::voxelRemesh(src, resolution, true);
        if (out.faces.empty())
            return 0;
        out.ensureAttributes();
        if (project)
        {
            Mesh copy;
            const Mesh* reference = &src;
            if (!src.hasBVH())
            {
                copy = src;
                copy.buildBVH();
                reference = &copy;
            }
            projectDetail(out, *reference, blur);
        }
        if (polish)
        {
            out.topologyChanged();
            ops::polishMesh(out, set);
        }
        const int n = int(out.faces.size());
        return replaceMesh(std::move(out), "MorvMesh") ? n : 0;
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
}

int Scene::morvMeshSub(int resolution)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || t->morvSubIds.empty())
        return 0;
    const Mesh& src = t->mesh();
    if (src.groups.size() != src.faces.size() || src.faces.empty())
        return 0;
    try
    {
        // Rest (0) and cut (1), every face of either taking part, hidden or not.
        std::vector<int32_t> cutting = t->morvSubIds;
        std::sort(cutting.begin(), cutting.end());
        std::vector<int> side(src.faces.size());
        for (size_t f = 0; f < side.size(); ++f)
            side[f] = std::binary_search(cutting.begin(), cutting.end(), masks::idOf(src.groups[f])) ? 1 : 0;
        std::vector<uint64_t> keys;
        const std::vector<masks::FaceRun> runs = masks::faceRuns(side, keys);
        if (runs.size() != 2)
            return 0;
        std::vector<Mesh> parts = masks::buildRuns(src, keys, runs, [](int, size_t) { return 0; });
        const Mesh &rest = parts[0], &cut = parts[1];

        ops::Cells inside = gridOver(rest, cut, resolution);
        if (inside.empty())
            return 0;
        ops::Cells carved = inside;
        ops::cellsFill(inside, parts[0]);
        ops::cellsFill(carved, parts[1]);
        const long N = long(inside.count());
#pragma omp parallel for schedule(static) if (N > kSerialMin)
        for (long c = 0; c < N; ++c)
            inside.cells[size_t(c)] = int8_t(inside.cells[size_t(c)] & ~carved.cells[size_t(c)] & 1);
        std::vector<int8_t>().swap(carved.cells);
        Mesh out = ops::cellsSurface(inside, {&rest, &cut}, 3, {});
        if (out.faces.empty())
            return 0;
        const int n = int(out.faces.size());
        out.xf = src.xf;
        if (!replaceMesh(std::move(out), "MorvMesh"))
            return 0;
        // After the step, so that undo brings the marks back with the mesh.
        t->morvSubIds.clear();
        return n;
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
}

int Scene::morvBoolean(int op, int resolution)
{
    groomUnlight();  // the groom highlight never reaches a step
    const int a = active;
    if (op < 0 || op > 2 || a < 0 || size_t(a) + 1 >= tools.size() || !tools[size_t(a)] || !tools[size_t(a) + 1] ||
        !tools[size_t(a)]->hasLevel() || !tools[size_t(a) + 1]->hasLevel())
        return 0;
    Mesh& A = tools[size_t(a)]->mesh();
    Mesh& B = tools[size_t(a) + 1]->mesh();
    if (A.faces.empty() || B.faces.empty())
        return 0;
    try
    {
        ops::Cells ga = gridOver(A, B, resolution);
        if (ga.empty())
            return 0;
        ops::Cells gb = ga;
        ops::cellsFill(ga, A);
        ops::cellsFill(gb, B);
        const long N = long(ga.count());
        int8_t* x = ga.cells.data();
        const int8_t* y = gb.cells.data();
#pragma omp parallel for schedule(static) if (N > kSerialMin)
        for (long c = 0; c < N; ++c)
            x[c] = int8_t(op == 0 ? (x[c] | y[c]) : op == 1 ? (x[c] & ~y[c] & 1) : (x[c] & y[c]));
        std::vector<int8_t>().swap(gb.cells);
        Mesh out = ops::cellsSurface(ga, {&A, &B}, 3, {});
        if (out.faces.empty())
            return 0;
        return installCombined(std::move(out), op == 0 ? "MorvMesh Add" : op == 1 ? "MorvMesh Sub" : "MorvMesh And");
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
}

int Scene::morvShell(float thickness, int resolution)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || !std::isfinite(thickness))
        return 0;
    Mesh& M = t->mesh();
    if (M.faces.empty())
        return 0;
    try
    {
        vec3 lo, hi;
        M.bounds(lo, hi);
        ops::Cells g = ops::cellsFor(lo, hi, resolution);
        if (g.empty())
            return 0;
        ops::cellsFill(g, M);
        const double frac = thickness < 0.005f ? 0.005 : double(std::min(thickness, 0.45f));
        const vec3 e = hi - lo;
        const double diagonal = std::sqrt(double(e.x) * e.x + double(e.y) * e.y + double(e.z) * e.z);
        // At least the cell diagonal: a hollow cell then never touches an
        // outside one, not even along an edge or at a corner, so the inner
        // and the outer skin never meet.
        const double w = std::max(std::sqrt(3.0), diagonal * frac / double(g.size));
        const std::vector<double> depth = ops::cellsDepth2(g);

        // Carve every cell deeper than the wall.
        const long N = long(g.count());
        long carved = 0;
        int8_t* c = g.cells.data();
        const double w2 = w * w;
#pragma omp parallel for schedule(static) reduction(+ : carved) if (N > kSerialMin)
        for (long i = 0; i < N; ++i)
            if (c[i] && depth[size_t(i)] > w2)
            {
                c[i] = 0;
                ++carved;
            }
        if (carved == 0)
            return 0;

        // Only the outer skin is pulled back: points in cells nearer the
        // outside than half the wall, by the depth before the carving.
        const double half2 = 0.25 * w2;
        const int n[3] = {g.nx, g.ny, g.nz};
        auto outer = [&](vec3 p) {
            int i[3];
            for (int a = 0; a < 3; ++a)
            {
                const float x = (p[a] - g.origin[a]) / g.size;
                i[a] = x >= 0 ? int(std::min(std::trunc(x), float(n[a] - 1))) : 0;
            }
            return half2 > depth[g.at(i[0], i[1], i[2])];
        };
        Mesh out = ops::cellsSurface(g, {&M}, 3, outer);
        if (out.faces.empty())
            return 0;
        const int count = int(out.faces.size());
        out.xf = M.xf;
        return replaceMesh(std::move(out), "Create Shell") ? count : 0;
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
}
