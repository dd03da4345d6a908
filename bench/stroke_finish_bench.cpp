// Planar strokes and stretch relaxing on the 4M-quad sphere.
//
// BM_PlanarStrokeDab: a 200-dab Planar stroke with X symmetry scrubbing back
// and forth over one patch (cut, rim evening, quad recut, normals, refit):
// the median time of one dab step.
// BM_PlanarRimsRecut: the same stroke, timing evenRims and recutQuads of
// every step on their own (the step is then finished as usual).
// BM_RelaxSweep: one relaxing sweep over ~20000 stretched changed points.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "bench/bench_scene.h"
#include "sculpt/stroke.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

BrushSettings planarBrush()
{
    BrushSettings b = benchmesh::sphereBrush(kBrushPlanar);
    b.planarDepth = 0.5f;
    return b;
}

// Dab i of the scrub: back and forth over 0.3 of the surface on the +Z side,
// one spacing per dab.
vec3 scrubAt(int i, float spacing)
{
    const float len = 0.3f, t = std::fmod(float(i) * spacing, 2 * len);
    const float u = t < len ? t : 2 * len - t;
    return normalize(vec3(0.2f + u, 0.05f * std::sin(float(i) * 0.3f), 1));
}

// The step region as finishStep builds it: the changed points without
// repeats, then their unlisted neighbours.
std::vector<int32_t> regionOf(Stroke& s)
{
    Mesh& m = *s.mesh;
    if (s.finishStamp.size() != m.vertexCount())
    {
        s.finishStamp.assign(m.vertexCount(), 0);
        s.finishEpoch = 1;
    }
    else if (++s.finishEpoch == 0)
    {
        std::fill(s.finishStamp.begin(), s.finishStamp.end(), 0u);
        s.finishEpoch = 1;
    }
    size_t kept = 0;
    for (size_t i = 0; i < s.finishList.size(); ++i)
    {
        const int p = s.finishList[i];
        if (s.finishStamp[size_t(p)] == s.finishEpoch)
            continue;
        s.finishStamp[size_t(p)] = s.finishEpoch;
        s.finishList[kept++] = p;
    }
    s.finishList.resize(kept);
    std::vector<int32_t> ring(s.finishList);
    for (size_t i = 0; i < kept; ++i)
    {
        IdxSpan nb = m.neighbours(s.finishList[i]);
        for (size_t k = 0; k < nb.size(); ++k)
            if (s.finishStamp[size_t(nb[k])] != s.finishEpoch)
            {
                s.finishStamp[size_t(nb[k])] = s.finishEpoch;
                ring.push_back(nb[k]);
            }
    }
    return ring;
}

// Lays the 200-dab scrub; per dab the time of the whole step, or with
// `split` the time of evenRims + recutQuads alone.
void planarStroke(benchmark::State& state, bool split)
{
    Scene& scene = benchmesh::sphereScene();
    const int threads = int(state.range(0));
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    const BrushSettings b = planarBrush();
    const float spacing = b.spacing * b.radius;
    std::vector<double> times;
    size_t region = 0, turned = 0;
    for (auto _ : state)
    {
        times.clear();
        region = turned = 0;
        Stroke s;
        const Mesh& m = scene.tools[0]->mesh();
        s.beginAt(scene, b, scrubAt(0, spacing), 1);
        vec3 last = s.dabAt;
        for (int i = 1; i <= 200; ++i)
        {
            const vec3 p = m.closestPoint(scrubAt(i, spacing));
            const auto t0 = Clock::now();
            s.dab(p, p - last, 1);
            if (split)
            {
                std::vector<int32_t> ring = regionOf(s);
                std::vector<int32_t> faces;
                const auto t2 = Clock::now();
                s.evenRims(ring);
                s.recutQuads(faces);
                const auto t3 = Clock::now();
                times.push_back(ms(t2, t3));
                region += ring.size();
                turned += faces.size();
                s.finishStep();
            }
            else
            {
                s.finishStep();
                times.push_back(ms(t0, Clock::now()));
            }
            s.dabAt = last = p;
        }
        s.end();
        benchmesh::undoStroke(scene, state);
    }
    omp_set_num_threads(saved);
    state.counters[split ? "rims_recut_median_ms" : "dab_median_ms"] = median(times);
    if (split)
    {
        state.counters["region_points_per_dab"] = double(region) / 200;
        state.counters["quads_turned_per_dab"] = double(turned) / 200;
    }
}

void BM_PlanarStrokeDab(benchmark::State& state) { planarStroke(state, false); }
void BM_PlanarRimsRecut(benchmark::State& state) { planarStroke(state, true); }

// ~20000 points of the +Z grid of the sphere, every other one of a
// checkerboard pushed 0.8 of an edge along a varying tangent direction.
void BM_RelaxSweep(benchmark::State& state)
{
    Scene& scene = benchmesh::sphereScene();
    const int threads = int(state.range(0));
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    Mesh& m = scene.tools[0]->mesh();
    const int n = 817, side = n + 1, face = 4;  // the grid around (0, 0, 1)
    std::vector<int32_t> chosen;
    std::vector<vec3> home, moved, colors;
    std::vector<float> mask;
    uint32_t h = 7;
    for (int j = n / 2 - 100; j < n / 2 + 100; ++j)
        for (int i = n / 2 - 100; i < n / 2 + 100; ++i)
        {
            if ((i + j) % 2)
                continue;
            const int p = face * side * side + j * side + i;
            h = h * 1664525u + 1013904223u;
            const float a = float(h >> 8) / float(1 << 24) * 2 * kPi;
            const vec3 x = m.positions[size_t(p)];
            const float e = length(m.positions[size_t(p + 1)] - x);
            chosen.push_back(p);
            home.push_back(x);
            moved.push_back(x + vec3(std::cos(a), std::sin(a), 0) * (0.8f * e));
            colors.push_back(m.colors[size_t(p)]);
            mask.push_back(m.mask[size_t(p)]);
        }
    BrushSettings b;
    b.kind = kBrushSnakeHook;  // starts without a dab
    b.radius = 0.3f;
    Stroke s;
    s.beginAt(scene, b, vec3(0, 0, 1.2f), 1);
    s.brush.kind = kBrushStandard;
    for (int p : chosen)
        s.touch(p);
    std::vector<double> times;
    size_t relaxed = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (size_t k = 0; k < chosen.size(); ++k)
            m.positions[size_t(chosen[k])] = moved[k];
        s.finishList = chosen;
        s.mended.clear();
        state.ResumeTiming();
        const auto t0 = Clock::now();
        s.relaxStretched();
        times.push_back(ms(t0, Clock::now()));
        state.PauseTiming();
        relaxed = s.relaxPoints.size();
        for (size_t k = 0; k < chosen.size(); ++k)
        {
            m.positions[size_t(chosen[k])] = home[k];
            m.colors[size_t(chosen[k])] = colors[k];
            m.mask[size_t(chosen[k])] = mask[k];
        }
        state.ResumeTiming();
    }
    s.finishList.clear();
    s.step.reset();  // the positions are back already: no undo step
    s.active = 0;
    omp_set_num_threads(saved);
    state.counters["sweep_median_ms"] = median(times);
    state.counters["changed_points"] = double(chosen.size());
    state.counters["relaxed_points"] = double(relaxed);
}

BENCHMARK(BM_PlanarStrokeDab)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlanarRimsRecut)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RelaxSweep)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
