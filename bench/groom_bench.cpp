// Grooming the strands Accept makes on the 1M-quad closed bumpy sphere: one
// Comb dab with the default collision against the sphere (and at tolerance
// 0), and the hair shading of the whole strands mesh, at the default 20,000
// attempts and at max 1000 (a million strands). Both run every frame of a
// groom drag.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>

#include "bench/bench_meshes.h"
#include "features/groom.h"
#include "scene/scene.h"

namespace
{

// The sphere with its strands as subtool 2 (active), grown with Max Fibers
// `max` (thousands of attempts).
Scene& groomScene(int max)
{
    static std::map<int, std::unique_ptr<Scene>> scenes;
    std::unique_ptr<Scene>& s = scenes[max];
    if (!s) {
        s = std::make_unique<Scene>();
        s->reset(benchmesh::closedBumpySphere(408));  // 6 x 408^2 = 998,784 quads
        s->tools[0]->fibers.settings.max = max;
        s->fiberPreview(true);
        s->fiberAccept();
        s->undoStack.clear();
    }
    return *s;
}

// A brush over the top of the fur, sized to take about `want` strands.
struct Spot
{
    vec3 centre;
    float radius = 0;
};

Spot spotOver(Scene& s, double want)
{
    const float reach = 4 * kPi * 1.0f;  // the fur covers about a unit sphere
    const double density = double(s.activeTool()->groom.strands) / double(reach);
    Spot spot;
    spot.radius = float(std::sqrt(want / (density * double(kPi))));
    s.groomPick({vec3(0.05f, 5, 0.03f), vec3(0, -1, 0)}, spot.radius, spot.centre);
    // Colorize at strength 0 counts the strands under the brush and changes
    // nothing: a few steps bring the count near `want`.
    for (int i = 0; i < 6; ++i) {
        const int n = s.groomDab(7, spot.centre, vec3(), vec3(0, -1, 0), spot.radius, 0, false, vec3());
        spot.radius *= float(std::sqrt(want / double(n > 0 ? n : 1)));
    }
    return spot;
}

void combDab(benchmark::State& state, int max, double want, float tolerance)
{
    Scene& s = groomScene(max);
    s.groom.tolerance = tolerance;
    const Spot spot = spotOver(s, want);
    const float step = 0.02f * spot.radius;
    int taken = 0, i = 0;
    for (auto _ : state) {
        const vec3 move((i++ & 1) ? -step : step, 0, 0);  // back and forth
        taken = s.groomDab(0, spot.centre, move, vec3(0, -1, 0), spot.radius, 0.5f, false, vec3(1, 1, 1));
        benchmark::DoNotOptimize(taken);
    }
    s.groom = GroomSettings();
    state.counters["strands"] = double(s.activeTool()->groom.strands);
    state.counters["taken"] = double(taken);
}

// A Comb dab centred on the model whose radius reaches every ring centre.
void wholeDab(benchmark::State& state, int max)
{
    Scene& s = groomScene(max);
    vec3 lo, hi;
    s.activeTool()->mesh().bounds(lo, hi);
    const vec3 centre = (lo + hi) * 0.5f;
    const float radius = 1.01f * length(hi - lo) * 0.5f;
    const float step = 0.002f * radius;
    int taken = 0, i = 0;
    for (auto _ : state) {
        const vec3 move((i++ & 1) ? -step : step, 0, 0);
        taken = s.groomDab(0, centre, move, vec3(0, -1, 0), radius, 0.5f, false, vec3(1, 1, 1));
        benchmark::DoNotOptimize(taken);
    }
    state.counters["strands"] = double(s.activeTool()->groom.strands);
    state.counters["taken"] = double(taken);
}

void shading(benchmark::State& state, int max)
{
    const SubTool& t = *groomScene(max).activeTool();
    std::vector<vec3> dirs;
    std::vector<float> light;
    for (auto _ : state) {
        groomShading(t.mesh(), t.groom, dirs, light);
        benchmark::DoNotOptimize(light.data());
    }
    state.counters["points"] = double(t.mesh().positions.size());
}

}  // namespace

// 20,000 attempts (the default), the dab with collision: under 1 ms.
static void BM_GroomCombDab20k(benchmark::State& state) { combDab(state, 20, 100, 0.5f); }
BENCHMARK(BM_GroomCombDab20k)->Unit(benchmark::kMillisecond);

// A million strands, about 2,000 taken: under 30 ms with the default
// collision, under 20 ms at tolerance 0.
static void BM_GroomCombDab1M(benchmark::State& state) { combDab(state, 1000, 2000, 0.5f); }
BENCHMARK(BM_GroomCombDab1M)->Unit(benchmark::kMillisecond);
static void BM_GroomCombDab1MNoCollision(benchmark::State& state) { combDab(state, 1000, 2000, 0); }
BENCHMARK(BM_GroomCombDab1MNoCollision)->Unit(benchmark::kMillisecond);

static void BM_GroomCombDabWhole(benchmark::State& state) { wholeDab(state, int(state.range(0))); }
BENCHMARK(BM_GroomCombDabWhole)->Arg(20)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

// Hair shading of the whole strands mesh: under 3 ms at 20,000, under
// 150 ms at a million.
static void BM_GroomShading20k(benchmark::State& state) { shading(state, 20); }
BENCHMARK(BM_GroomShading20k)->Unit(benchmark::kMillisecond);
static void BM_GroomShading1M(benchmark::State& state) { shading(state, 1000); }
BENCHMARK(BM_GroomShading1M)->Unit(benchmark::kMillisecond);
