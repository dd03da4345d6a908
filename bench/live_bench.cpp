// Dynamic topology: a 200-dab LiveMorv stroke on the 1M-quad closed bumpy
// sphere (per-dab times with both refinements, the stroke's end), one
// refinement spending its full 60,000-point budget, and the tidy on a
// 600,000-face level with a 50,000-point region.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "bench/bench_meshes.h"
#include "ops/live_refine.h"
#include "ops/ops.h"
#include "scene/scene.h"
#include "sculpt/stroke.h"

namespace {

using Clock = std::chrono::steady_clock;

// Measures dynamic topology at two depths: a whole stroke driven through Stroke's beginAt, moveTo
// and end, and single calls of liveRefine and liveTidy. The library reports one time per pass, so
// the stroke benchmark takes its own clock readings around the calls and publishes them as
// counters. Each pass works on a fresh copy of a mesh built once, and the copying is kept out of
// the timing.
double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Built on the first call, which both users make while timing is paused, so the construction is
// never measured.
const Mesh& sphere1M()
{
    static const Mesh m = benchmesh::closedBumpySphere(408);  // 998,784 quads
    return m;
}

void BM_LiveMorvStrokeDab(benchmark::State& state)
{
    BrushSettings b;
    b.kind = kBrushStandard;
    b.radius = 0.05f;
    b.intensity = 0.5f;
    b.mirror = 0;
    b.liveMorv = 1;
    b.liveDetail = 1;
    b.livemorvadaptivesize = 1;
    const float spacing = b.spacing * b.radius;
    std::vector<double> times;
    double endMs = 0, perDab = 0, slowest = 0, under = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        Scene scene;
        scene.reset(Mesh(sphere1M()));
        // The program gives a LiveMorv brush its room in the frames before
        // the stroke.
        liveMorvRoom(scene, b);
        // Emptied per pass, so the counters describe the last stroke only.
        times.clear();
        state.ResumeTiming();
        Stroke s;
        // Point i on a circle around the z axis, pushed out to length 1.2. A step is 1.1 spacings
        // along the circle of radius 0.3 at z = 1, about 1.05 once projected on the unit sphere,
        // so a move is due roughly one dab.
        auto at = [&](int i) {
            const float a = float(i) * 1.1f * spacing / 0.3f;
            return normalize(vec3(0.3f * std::cos(a), 0.3f * std::sin(a), 1)) * 1.2f;
        };
        auto t0 = Clock::now();
        s.beginAt(scene, b, at(0), 1);
        times.push_back(ms(t0, Clock::now()));
        under = double(s.near.size());
        int dabs = 1;
        // The second bound ends the loop even if the moves lay too few dabs to reach 200.
        for (int i = 1; dabs < 200 && i < 2000; ++i)
        {
            const float before = s.pathLength;
            t0 = Clock::now();
            s.moveTo(at(i), 1);
            const auto t1 = Clock::now();
            // The number of dabs is read from the growth of pathLength; rounding absorbs the float
            // error of the running sum. A move that laid none adds no entry to the times.
            const int laid = int(std::lround((s.pathLength - before) / spacing));
            if (laid <= 0)
                continue;
            // A move's time is shared evenly among its dabs: 6 ms for 3 dabs gives three entries
            // of 2 ms. The maximum is therefore an average within such a move.
            for (int k = 0; k < laid; ++k)
                times.push_back(ms(t0, t1) / laid);
            dabs += laid;
        }
        perDab = double(s.liveAdded) / dabs;
        t0 = Clock::now();
        s.end();
        endMs = ms(t0, Clock::now());
        state.PauseTiming();
        // Frees the big mesh while paused; otherwise the scene's destructor would do it inside the
        // timing.
        scene.reset(Mesh());
        state.ResumeTiming();
    }
    slowest = *std::max_element(times.begin(), times.end());
    // Only the middle element needs its sorted place. The first dab's entry guarantees the list
    // isn't empty; with an even count this picks the upper of the two middle values.
    std::nth_element(times.begin(), times.begin() + long(times.size() / 2), times.end());
    state.counters["dab_median_ms"] = times[times.size() / 2];
    state.counters["dab_max_ms"] = slowest;
    state.counters["end_ms"] = endMs;
    state.counters["points_added_per_dab"] = perDab;
    state.counters["points_under_brush"] = under;
}
BENCHMARK(BM_LiveMorvStrokeDab)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_LiveRefineFullBudget(benchmark::State& state)
{
    Mesh m;
    int added = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // The refinement changes the mesh in place, so it is restored before the next pass.
        m = sphere1M();
        ops::LiveLog log;
        // Has to be taken before the refinement adds faces.
        log.oldFaceCount = int32_t(m.faceCount());
        const vec3 c = m.closestPoint(vec3(0, 0, 2));
        state.ResumeTiming();
        added = ops::liveRefine(m, c, 0.3f, 0.0015f, &log, 60000, false);
    }
    state.counters["points_added"] = added;
}
BENCHMARK(BM_LiveRefineFullBudget)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_LiveTidy600k(benchmark::State& state)
{
    // Splitting 298,374 quads gives 596,748 triangles. The connectivity is rebuilt here once,
    // before the copies are made.
    static const Mesh base = [] {
        Mesh m = benchmesh::closedBumpySphere(223);  // 298,374 quads
        ops::triangulate(m);
        m.topologyChanged();
        return m;
    }();
    // The 50,000 points nearest the +Z pole.
    std::vector<int> region(base.vertexCount());
    for (size_t i = 0; i < region.size(); ++i)
        region[i] = int(i);
    // A partition is enough: the 50,000 highest points come first, in no particular order, and the
    // resize drops the rest.
    std::nth_element(region.begin(), region.begin() + 50000, region.end(),
                     [&](int a, int b) { return base.positions[size_t(a)].z > base.positions[size_t(b)].z; });
    region.resize(50000);
    int joined = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        Scene scene;
        scene.reset(Mesh(base));
        state.ResumeTiming();
        // The indices were chosen on `base`; they fit here because the scene holds a new copy of
        // it in every pass.
        joined = scene.liveTidy(region, 0.006f);
        state.PauseTiming();
        scene.reset(Mesh());
        state.ResumeTiming();
    }
    state.counters["faces"] = double(base.faceCount());
    state.counters["joined"] = joined;
}
BENCHMARK(BM_LiveTidy600k)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
