// The array display: the up-to-date test, the point refresh a sculpting
// frame runs, a whole rebuild of the copies' topology, and a stack far too
// large to show, which is refused before anything is made.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "bench/bench_meshes.h"
#include "core/prim.h"
#include "core/sysmem.h"
#include "scene/subtool.h"

namespace {

// 69 x 29 instances: the model and 2,000 copies.
ArraySub twoThousandCopies()
{
    ArraySub a;
    a.on = true;
    ArrayStage row, column;
    row.repeat = 69;
    row.offset = vec3(150, 0, 0);
    column.repeat = 29;
    column.offset = vec3(0, 0, 60);
    column.rotate = vec3(0, 90, 0);
    a.stages = {row, column};
    return a;
}

// A subtool of `quads` quads (1,014 or 10,000) with 2,000 copies, built.
SubTool& arrayTool(int quads)
{
    static std::map<int, std::unique_ptr<SubTool>> made;
    auto& t = made[quads];
    if (!t) {
        t = std::make_unique<SubTool>();
        Mesh m = quads == 10000 ? prim::torus(1.0f, 0.3f, 100, 100) : benchmesh::closedBumpySphere(13);
        m.ensureAttributes();
        m.topologyChanged();
        t->setMesh(std::move(m));
        t->array = twoThousandCopies();
        t->arraySync();
    }
    return *t;
}

void residentCounter(benchmark::State& state)
{
    state.counters["resident_MiB"] = double(residentBytes()) / (1024.0 * 1024.0);
}

}  // namespace

static void BM_ArrayUpToDate(benchmark::State& state)
{
    SubTool& t = arrayTool(10000);
    for (auto _ : state) benchmark::DoNotOptimize(t.arraySync());
}
BENCHMARK(BM_ArrayUpToDate);

// A stroke moved the model's points: every copy's points are filled again.
static void BM_ArrayPointRefresh(benchmark::State& state)
{
    SubTool& t = arrayTool(int(state.range(0)));
    for (auto _ : state) {
        ++t.changeCount;
        benchmark::DoNotOptimize(t.arraySync());
    }
    state.counters["copies"] = double(t.array.copies);
    state.counters["polygons"] = double(t.array.display.faces.size());
    residentCounter(state);
}
BENCHMARK(BM_ArrayPointRefresh)->Arg(1014)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The copies' faces, adjacency and normals made anew (as when a stage starts
// mirroring).
static void BM_ArrayTopologyRebuild(benchmark::State& state)
{
    SubTool& t = arrayTool(int(state.range(0)));
    for (auto _ : state) {
        t.array.mirrored.clear();
        t.array.builtAt = 0;
        benchmark::DoNotOptimize(t.arraySync());
    }
    state.counters["polygons"] = double(t.array.display.faces.size());
    residentCounter(state);
}
BENCHMARK(BM_ArrayTopologyRebuild)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Three stages of 10, 2,000 and 2,000: 40 million transforms, refused.
static void BM_ArrayRefusedStack(benchmark::State& state)
{
    static SubTool t;
    if (!t.hasLevel()) {
        t.setMesh(prim::cube(1.0f, 2));
        ArrayStage a, b, c;
        a.repeat = 10;
        b.repeat = c.repeat = 2000;
        t.array.on = true;
        t.array.stages = {a, b, c};
    }
    for (auto _ : state) {
        t.array.builtAt = 0;
        benchmark::DoNotOptimize(t.arraySync());
    }
    state.counters["tooMany"] = t.array.tooMany;
}
BENCHMARK(BM_ArrayRefusedStack)->Unit(benchmark::kMicrosecond);
