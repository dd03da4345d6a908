// Crease tags and the edge-loop operations end to end (refusal checks,
// engine, result adjacency, normals and BVH, the undo step) on the closed
// bumpy spheres: Crease All on 4M quads; on 1M quads in 8 octant groups,
// Groups Loops (2 loops), Edge Loop with half hidden, Bevel of the creased
// sides along the borders of cells 0.25 wide (about 50k, resolution 3) and Masked Border with half
// masked. Each step is taken back outside the timing.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <vector>

#include "bench/bench_meshes.h"
#include "scene/scene.h"

namespace {

int octant(vec3 p) { return (p.x > 0 ? 1 : 0) + (p.y > 0 ? 2 : 0) + (p.z > 0 ? 4 : 0); }

// The 1M-quad sphere in 8 octant groups: the upper half hidden, the +x half
// masked, or the octant borders creased, as `kind` says (0 none).
Scene& sphere1M(int kind)
{
    static Scene* s[4] = {};
    if (!s[kind])
    {
        Mesh m = benchmesh::closedBumpySphere(408);
        for (size_t f = 0; f < m.faces.size(); ++f)
        {
            const vec3 c = m.faceCenter(int(f));
            m.groups[f] = octant(c) | (kind == 1 && c.y > 0 ? kHiddenBit : 0);
        }
        if (kind == 2)
            for (size_t p = 0; p < m.positions.size(); ++p)
                m.mask[p] = m.positions[p].x > 0 ? 1.0f : 0.0f;
        s[kind] = new Scene();
        s[kind]->reset(std::move(m));
        if (kind == 3)
        {
            // About 50k creased sides: the borders of cells 0.25 wide,
            // tagged as group borders, then the octant groups back.
            Mesh& t = s[kind]->activeTool()->mesh();
            const std::vector<int> octants = t.groups;
            for (size_t f = 0; f < t.faces.size(); ++f)
            {
                const vec3 c = (t.faceCenter(int(f)) + vec3(1, 1, 1)) * 4.0f;
                t.groups[f] = int(c.x) + 8 * int(c.y) + 64 * int(c.z);
            }
            s[kind]->creaseEdges(3, 0);
            s[kind]->activeTool()->mesh().groups = octants;
            s[kind]->undoStack.clear();
        }
    }
    return *s[kind];
}

Scene& sphere4M()
{
    static Scene* s = nullptr;
    if (!s)
    {
        s = new Scene();
        s->reset(benchmesh::closedBumpySphere(817));
    }
    return *s;
}

template <class Fn>
void run(benchmark::State& state, Scene& s, Fn&& fn)
{
    s.undoStack.clear();
    int made = 0;
    for (auto _ : state)
    {
        made = fn(s);
        state.PauseTiming();
        while (!s.undoStack.empty())
            s.undo();
        s.redoStack.clear();
        state.ResumeTiming();
    }
    state.counters["faces"] = double(s.activeTool()->mesh().faces.size());
    state.counters["made"] = double(made);
    state.counters["threads"] = double(omp_get_max_threads());
}

void BM_CreaseAll4M(benchmark::State& state)
{
    run(state, sphere4M(), [](Scene& s) { return s.creaseEdges(2, 30); });
}

void BM_GroupsLoops1M(benchmark::State& state)
{
    run(state, sphere1M(0), [](Scene& s) { return s.groupsLoops(2, 0, true); });
}

void BM_EdgeLoopBorder1M(benchmark::State& state)
{
    run(state, sphere1M(1), [](Scene& s) { return s.edgeLoopBorder(false, 0); });
}

void BM_BevelCreases1M(benchmark::State& state)
{
    run(state, sphere1M(3), [](Scene& s) { return s.bevelCreases(0.2f, 3, false); });
}

void BM_MaskedBorder1M(benchmark::State& state)
{
    run(state, sphere1M(2), [](Scene& s) { return s.edgeloopMaskedBorder(); });
}

}  // namespace

BENCHMARK(BM_CreaseAll4M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.1);
BENCHMARK(BM_GroupsLoops1M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.1);
BENCHMARK(BM_EdgeLoopBorder1M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.1);
BENCHMARK(BM_BevelCreases1M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.1);
BENCHMARK(BM_MaskedBorder1M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.1);
