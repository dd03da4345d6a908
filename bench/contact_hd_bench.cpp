// Sculpt HD and Apply Contacts end to end (passes, result adjacency, normals
// and BVH, the undo step, install), as the user waits on one click: Sculpt
// HD at levels 1 and 4 on the 1M-quad closed bumpy sphere beside the
// whole-level divide of the same sphere, and Apply Contacts with three
// contacts on a subtool with 1M- and 4M-quad levels. Each step is taken back
// outside the timing.
#include <benchmark/benchmark.h>

#include "bench/bench_meshes.h"
#include "bench/bench_whole.h"
#include "core/prim.h"
#include "features/contact_hd.h"
#include "scene/scene.h"

namespace {

Scene& sphere1M(int which)
{
    static Scene* s[2] = {};
    if (!s[which])
    {
        s[which] = new Scene();
        s[which]->reset(benchmesh::closedBumpySphere(408));
        s[which]->activeTool()->hdLevels = 4;
    }
    return *s[which];
}

// A subtool of a 1M- and a 4M-quad level (the finer current) tied by three
// contacts to a small sphere beside it.
Scene& tied()
{
    static Scene* s = nullptr;
    if (!s)
    {
        s = new Scene();
        s->reset(benchmesh::closedBumpySphere(408));
        SubTool& t = *s->activeTool();
        t.levels.push_back(benchmesh::closedBumpySphere(817));
        t.fixLevelLists();
        t.level = 1;
        Mesh other = prim::sphere(0.5f, 32);
        for (vec3& p : other.positions) p += vec3(1.6f, 0, 0);
        other.topologyChanged();
        s->add(std::move(other));
        s->active = 0;
        s->contactSet(0, vec3(1, 0.1f, 0));
        s->contactSet(1, vec3(1, -0.1f, 0.1f));
        s->contactSet(2, vec3(1, 0, -0.1f));
        // The other sphere posed.
        s->active = 1;
        s->transform(mat4::translate(vec3(0.1f, 0.2f, 0)) * mat4::rotate(vec3(0, 1, 0), 0.3f), "Pose");
        s->active = 0;
        s->undoStack.clear();
    }
    return *s;
}

void BM_SculptHD1M(benchmark::State& state)
{
    const int level = int(state.range(0));
    benchmesh::sceneRun(state, sphere1M(0),
                        [level](Scene& s) { return s.sculptHD(vec3(0, 1, 0), level, true, hd::kBudget); });
}

void BM_DivideWhole1M(benchmark::State& state)
{
    benchmesh::sceneRun(state, sphere1M(1), [](Scene& s) { s.divide(true); });
}

void BM_ApplyContacts1M4M(benchmark::State& state)
{
    benchmesh::sceneRun(state, tied(), [](Scene& s) { return s.contactApply(); });
}

}  // namespace

BENCHMARK(BM_SculptHD1M)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DivideWhole1M)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ApplyContacts1M4M)->Unit(benchmark::kMillisecond)->UseRealTime();
