// The cell grid and the solid builders on it, on closed bumpy spheres: the
// fill and extraction at three resolutions, the depth of a full-size grid,
// the cut of cutting groups, the cell booleans, Create Shell, Morv Polish
// and MorvMesh per polygroup, each with the mesh check of its result. Each case runs once untimed to warm up, then
// five timed repetitions of one run each (report the median); inputs are
// built and scenes restored outside the timed region.
#include <benchmark/benchmark.h>

#include <utility>

#include <omp.h>

#include "bench/bench_check.h"
#include "bench/bench_meshes.h"
#include "ops/cells.h"
#include "ops/polish.h"
#include "scene/scene.h"

namespace {

// 6 * 408^2 = 998,784 quads.
const Mesh& sphere1M()
{
    static Mesh m = [] {
        Mesh s = benchmesh::closedBumpySphere(408);
        s.buildBVH();
        return s;
    }();
    return m;
}

// The 1M-quad sphere moved by `by`.
Mesh movedSphere(vec3 by)
{
    Mesh m = sphere1M();
    for (vec3& p : m.positions)
        p += by;
    m.topologyChanged();
    return m;
}

#define CELLS_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)

void counters(benchmark::State& state, size_t faces)
{
    state.counters["faces"] = double(faces);
    state.counters["threads"] = double(omp_get_max_threads());
}

void BM_CellsFillSurface1M(benchmark::State& state)
{
    Mesh& m = const_cast<Mesh&>(sphere1M());
    vec3 lo, hi;
    m.bounds(lo, hi);
    const int res = int(state.range(0));
    Mesh out;
    for (auto _ : state)
    {
        ops::Cells g = ops::cellsFor(lo, hi, res);
        ops::cellsFill(g, m);
        out = ops::cellsSurface(g, {&m}, 3, {});
        benchmark::DoNotOptimize(out.faces.data());
    }
    counters(state, out.faces.size());
    benchmesh::checked(state, out);
}
CELLS_BENCH(BM_CellsFillSurface1M)->Arg(128)->Arg(256)->Arg(400);

void BM_CellsDepth2Full(benchmark::State& state)
{
    Mesh& m = const_cast<Mesh&>(sphere1M());
    vec3 lo, hi;
    m.bounds(lo, hi);
    ops::Cells g = ops::cellsFor(lo, hi, 400);  // 404 cells a side
    ops::cellsFill(g, m);
    std::vector<double> d;
    for (auto _ : state)
    {
        d = ops::cellsDepth2(g);
        benchmark::DoNotOptimize(d.data());
    }
    counters(state, g.count());
}
CELLS_BENCH(BM_CellsDepth2Full);

// A scene op timed from the call to its installed result; the scene is put
// back by undo outside the timing.
template <class Setup, class Run>
void sceneCase(benchmark::State& state, Setup&& setup, Run&& run)
{
    Scene s;
    setup(s);
    int n = 0;
    Mesh out;
    for (auto _ : state)
    {
        n = run(s);
        state.PauseTiming();
        if (n > 0)
        {
            out = s.activeTool()->mesh();
            s.undo();
        }
        s.redoStack.clear();
        state.ResumeTiming();
    }
    if (n == 0)
        state.SkipWithError("the operation did nothing");
    counters(state, size_t(n));
    benchmesh::checked(state, out);
}

// Two overlapping 1M-quad spheres as subtools 1 and 2, the first active.
void twoSpheres(Scene& s)
{
    s.reset(sphere1M());
    s.add(movedSphere(vec3(0.9f, 0.2f, 0)));
    s.active = 0;
    s.undoStack.clear();
}

void BM_MorvBoolean1M(benchmark::State& state)
{
    const int op = int(state.range(0));
    sceneCase(state, twoSpheres, [op](Scene& s) { return s.morvBoolean(op, 128); });
}
CELLS_BENCH(BM_MorvBoolean1M)->Arg(0)->Arg(1)->Arg(2);

// One subtool of two overlapping 1M-quad spheres, the second a cutting group.
void BM_MorvMeshSub1M(benchmark::State& state)
{
    sceneCase(
        state,
        [](Scene& s) {
            Mesh m = sphere1M();
            const Mesh b = movedSphere(vec3(0.9f, 0.2f, 0));
            const int base = int(m.positions.size());
            m.positions.insert(m.positions.end(), b.positions.begin(), b.positions.end());
            for (Face f : b.faces)
            {
                for (int k = 0; k < 4; ++k)
                    if (f[size_t(k)] >= 0)
                        f[size_t(k)] += base;
                m.faces.push_back(f);
                m.groups.push_back(1);
            }
            m.ensureAttributes();
            m.topologyChanged();
            s.reset(std::move(m));
            s.activeTool()->morvSubIds = {1};
            s.undoStack.clear();
        },
        [](Scene& s) { return s.morvMeshSub(128); });
}
CELLS_BENCH(BM_MorvMeshSub1M);

void BM_CreateShell1M(benchmark::State& state)
{
    const int res = int(state.range(0));
    sceneCase(
        state, [](Scene& s) { s.reset(sphere1M()); }, [res](Scene& s) { return s.morvShell(0.08f, res); });
}
CELLS_BENCH(BM_CreateShell1M)->Arg(128)->Arg(400);

void BM_MorvPolish4M(benchmark::State& state)
{
    Mesh m = benchmesh::sphere4M();
    m.topologyChanged();
    const std::vector<vec3> start = m.positions;
    const MorvPolishSet set;
    for (auto _ : state)
    {
        ops::polishMesh(m, set);
        state.PauseTiming();
        m.positions = start;
        state.ResumeTiming();
    }
    counters(state, m.faces.size());
}
CELLS_BENCH(BM_MorvPolish4M);

// MorvMesh at 128, plain (0) and per polygroup (1), of six overlapping
// closed spheres of 165,336 quads each (about 1M quads), one group each.
void BM_MorvMeshGroups1M(benchmark::State& state)
{
    const bool groups = state.range(0) != 0;
    sceneCase(
        state,
        [](Scene& s) {
            Mesh m;
            const Mesh one = benchmesh::closedBumpySphere(166);
            for (int g = 0; g < 6; ++g)
            {
                const int base = int(m.positions.size());
                for (const vec3& p : one.positions)
                    m.positions.push_back(p * 0.5f + vec3(0.6f * float(g), 0, 0));
                for (Face f : one.faces)
                {
                    for (int k = 0; k < 4; ++k)
                        if (f[size_t(k)] >= 0)
                            f[size_t(k)] += base;
                    m.faces.push_back(f);
                    m.groups.push_back(g);
                }
            }
            m.ensureAttributes();
            m.topologyChanged();
            s.reset(std::move(m));
            s.undoStack.clear();
        },
        [groups](Scene& s) { return s.morvMeshOpts(128, groups, false, 0, false, MorvPolishSet{}); });
}
CELLS_BENCH(BM_MorvMeshGroups1M)->Arg(0)->Arg(1);

}  // namespace
