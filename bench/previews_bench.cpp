// VazedEzar tiles, live subdivision and DOzod on the closed bumpy spheres:
// full builds, the per-frame syncs after a dab and with nothing changed,
// and making the previews real.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>

#include "bench/bench_meshes.h"
#include "ops/dozod.h"
#include "ops/vazedezar.h"
#include "scene/scene.h"

namespace {

// Keeps one sphere per n. Callers hold references across later calls, which is sound because a
// std::map does not move its entries when others are added. n = 408 gives 6 x 408 x 408 = 998,784
// quads.
const Mesh& closedSphere(int n)
{
    static std::map<int, Mesh> made;
    auto it = made.find(n);
    if (it == made.end())
        it = made.emplace(n, benchmesh::closedBumpySphere(n)).first;
    return it->second;
}

// One tool per n, shared by the benchmarks that ask for the same n. Its switches and its moved
// points carry over from one to the next, so each benchmark sets the switches it depends on before
// it syncs.
SubTool& toolWith(int n)
{
    static std::map<int, std::unique_ptr<SubTool>> made;
    // The first lookup inserts an empty pointer, which is filled just below.
    auto& t = made[n];
    if (!t)
    {
        t = std::make_unique<SubTool>();
        t->setMesh(closedSphere(n));
    }
    return *t;
}

// The `count` points nearest to a point on the sphere: one dab's worth.
std::vector<int> dabPoints(const Mesh& m, size_t count)
{
    const vec3 c = normalize(vec3(0.3f, 0.5f, 0.8f));
    std::vector<std::pair<float, int>> d(m.positions.size());
    // The index is the second key, so points at equal distance are ordered the same way on each
    // run.
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = {length(m.positions[i] - c), int(i)};
    // Only the nearest `count` entries are put in order. `count` must not exceed the number of
    // points, or the range would run past the end.
    std::partial_sort(d.begin(), d.begin() + long(count), d.end());
    std::vector<int> out;
    for (size_t i = 0; i < count; ++i)
        out.push_back(d[i].second);
    // From nearest-first back to rising point indices.
    std::sort(out.begin(), out.end());
    return out;
}

// Moves the dab's points out or back in (alternately) and renews their normals.
void dab(Mesh& m, const std::vector<int>& points, int round)
{
    // Even rounds scale by 1.01 and odd rounds by its inverse, so a point at radius 1 goes to 1.01
    // and back to 1. However many iterations run, the shape does not drift, apart from rounding.
    const float s = round % 2 ? 1 / 1.01f : 1.01f;
    for (int p : points)
        m.positions[size_t(p)] = m.positions[size_t(p)] * s;
    m.computeNormals(points);
}

void BM_MicroBuildStuds(benchmark::State& state)
{
    const Mesh& base = closedSphere(int(state.range(0)));
    micro::Layout layout;
    size_t shown = 0;
    for (auto _ : state)
    {
        Mesh tiled = micro::build(base, 0, 1, layout);
        shown = tiled.faces.size();
        benchmark::DoNotOptimize(tiled.positions.data());
    }
    state.counters["shown"] = double(shown);
}
BENCHMARK(BM_MicroBuildStuds)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// VazedEzar switched on: the sync's full build (copies and plain flags included).
void BM_VazedEzarOnStuds(benchmark::State& state)
{
    SubTool& t = toolWith(128);
    t.micro.on = 1;
    t.micro.kind = 0;
    for (auto _ : state)
    {
        // -1 can't equal the kind set above, so each pass finds the preview out of date and builds
        // it in full.
        t.micro.builtKind = -1;
        benchmark::DoNotOptimize(t.microSync());
    }
    state.counters["shown"] = double(t.micro.mesh.faces.size());
}
BENCHMARK(BM_VazedEzarOnStuds)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_MicroSyncDab500(benchmark::State& state)
{
    SubTool& t = toolWith(128);
    t.micro.on = 1;
    t.micro.kind = 0;
    // The full build happens here, before the loop, which leaves only the syncs after a dab to be
    // timed.
    t.microSync();
    const std::vector<int> points = dabPoints(t.mesh(), 500);
    int round = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        dab(t.mesh(), points, round++);
        // Emptied before each sync, so that no round starts with a list left by the one before.
        t.micro.changedPoints.clear();
        state.ResumeTiming();
        benchmark::DoNotOptimize(t.microSync());
    }
}
BENCHMARK(BM_MicroSyncDab500)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ApplyVazedEzar(benchmark::State& state)
{
    // A scene of its own, because applying the tiles changes the scene's mesh.
    Scene s;
    s.reset(closedSphere(128));
    std::string msg;
    for (auto _ : state)
    {
        state.PauseTiming();
        s.vazedEzar(true, 0, 1);
        state.ResumeTiming();
        benchmark::DoNotOptimize(s.applyVazedEzar(msg));
        state.PauseTiming();
        // Takes the applied mesh back so that the next round starts from the same base, and clears
        // the redo stack so that undone results don't pile up in memory. Both are outside the
        // timing.
        s.undo();
        s.redoStack.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ApplyVazedEzar)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Live Subdivision switched on: two smooth divisions built from scratch.
void BM_LiveBuild2Smooth(benchmark::State& state)
{
    SubTool& t = toolWith(int(state.range(0)));
    t.micro.on = 0;
    t.live.on = 1;
    t.live.smooth = 2;
    t.live.flat = 0;
    for (auto _ : state)
    {
        // Differs from the 2 smooth divisions asked for, so the sync can't reuse the levels of the
        // last pass.
        t.live.builtSmooth = -1;
        benchmark::DoNotOptimize(t.liveSync());
    }
    // The last preview level is the finest, the one shown. It exists only after a sync, so it is
    // read after the loop.
    state.counters["shown"] = double(t.live.preview.back().faces.size());
}
BENCHMARK(BM_LiveBuild2Smooth)->Arg(204)->Arg(408)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LiveSyncDab2000(benchmark::State& state)
{
    SubTool& t = toolWith(204);
    t.micro.on = 0;
    t.live.on = 1;
    t.live.smooth = 2;
    t.live.flat = 0;
    t.liveSync();
    // Lowered after the first full build, so the loop starts with no refresh of everything
    // pending.
    t.live.refreshAll = 0;
    const std::vector<int> points = dabPoints(t.mesh(), 2000);
    int round = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        dab(t.mesh(), points, round++);
        t.live.changedPoints.clear();
        state.ResumeTiming();
        benchmark::DoNotOptimize(t.liveSync());
    }
}
BENCHMARK(BM_LiveSyncDab2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame with nothing changed on the 998,784-quad base.
void BM_LiveSyncIdle(benchmark::State& state)
{
    SubTool& t = toolWith(408);
    t.micro.on = 0;
    t.live.on = 1;
    t.live.smooth = 2;
    t.live.flat = 0;
    // Brings the preview up to date first; the loop then measures only what a sync costs to find
    // that there is nothing to do.
    t.liveSync();
    for (auto _ : state)
        benchmark::DoNotOptimize(t.liveSync());
}
BENCHMARK(BM_LiveSyncIdle)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DozodLevel2(benchmark::State& state)
{
    const Mesh& base = closedSphere(128);
    size_t faces = 0;
    for (auto _ : state)
    {
        Mesh out = ops::dozodDivide(base, 2, 1, true, 0, 0, nullptr);
        faces = out.faces.size();
        benchmark::DoNotOptimize(out.positions.data());
    }
    state.counters["faces"] = double(faces);
}
BENCHMARK(BM_DozodLevel2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
