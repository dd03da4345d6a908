// The reference checks on the closed bumpy sphere of 4M quads, framed: the
// model's silhouette at 384 x 384, a whole compare line without the window's
// shading render, and a fit_outline line of 8 iterations (its undo step
// included). The reference is the model's own silhouette 15 % wider, written
// once as a 384 x 384 PNG.
//
// "cpu_ms" is the process CPU time of all threads per run: on a shared
// machine, cpu_ms over the thread count bounds what the run costs on idle
// cores when the wall time is inflated by other work.
#include <benchmark/benchmark.h>

#include <ctime>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_meshes.h"
#include "core/screen_view.h"
#include "scene/scene.h"
#include "script/look.h"
#include "script/script.h"

namespace {

constexpr int kSide = 384;

struct LookBench
{
    Scene scene;
    Camera camera;
    std::vector<vec3> start;
    std::string dir;

    LookBench()
    {
        Mesh m = benchmesh::warpedSphere(816, false);  // 3,995,136 quads
        m.ensureAttributes();
        m.topologyChanged();
        scene.reset(std::move(m));
        camera.distance = 3.4f;
        camera.yaw = 0.3f;
        camera.pitch = 0.2f;
        Mesh& level = scene.tools[0]->mesh();
        start = level.positions;

        dir = (std::filesystem::temp_directory_path() / "daskolin_look_bench").string();
        std::filesystem::create_directories(dir);
        for (vec3& p : level.positions) p.x *= 1.15f;
        const std::vector<uint8_t> mask = look::modelMask(scene, view(), kSide, kSide);
        level.positions = start;
        std::vector<uint8_t> rgb(mask.size() * 3, 255);
        for (size_t i = 0; i < mask.size(); ++i)
            if (mask[i]) rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = 30;
        look::savePNG(dir + "/ref.png", kSide, kSide, 3, rgb);
    }
    ScreenView view() const { return screenView(camera, 1.0f); }
    ScriptEnv env()
    {
        ScriptEnv e;
        e.scene = &scene;
        e.camera = &camera;
        e.baseDir = dir;
        return e;
    }
    std::string run(ScriptEnv& e, const char* line)
    {
        Args a;
        tokenize(line, a.words);
        return runLine(e, a);
    }
};

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// The fastest of the repetitions: on a loaded machine the least disturbed run.
double fastest(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

LookBench& bench()
{
    static LookBench b;
    return b;
}

void BM_ModelMask4M(benchmark::State& state)
{
    LookBench& b = bench();
    const ScreenView v = b.view();
    size_t set = 0;
    const double cpu0 = processCpuMs();
    for (auto _ : state) {
        const std::vector<uint8_t> mask = look::modelMask(b.scene, v, kSide, kSide);
        set = size_t(std::count(mask.begin(), mask.end(), uint8_t(1)));
        benchmark::DoNotOptimize(mask.data());
    }
    state.counters["pixels"] = double(set);
    state.counters["cpu_ms"] = (processCpuMs() - cpu0) / double(state.iterations());
}
BENCHMARK(BM_ModelMask4M)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest)
    ->ReportAggregatesOnly(true);

void BM_CompareLine4M(benchmark::State& state)
{
    LookBench& b = bench();
    ScriptEnv e = b.env();
    const double cpu0 = processCpuMs();
    for (auto _ : state) {
        const std::string reply = b.run(e, "compare \"ref.png\"");
        benchmark::DoNotOptimize(reply.data());
    }
    state.counters["cpu_ms"] = (processCpuMs() - cpu0) / double(state.iterations());
}
BENCHMARK(BM_CompareLine4M)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest)
    ->ReportAggregatesOnly(true);

void BM_FitOutlineLine4M(benchmark::State& state)
{
    LookBench& b = bench();
    ScriptEnv e = b.env();
    std::string reply;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Mesh& level = b.scene.tools[0]->mesh();
        level.positions = b.start;
        b.scene.undoStack.clear();
        b.scene.redoStack.clear();
        const double cpu0 = processCpuMs();
        state.ResumeTiming();
        reply = b.run(e, "fit_outline \"ref.png\" 8");
        benchmark::DoNotOptimize(reply.data());
        state.PauseTiming();
        cpu += processCpuMs() - cpu0;
        state.ResumeTiming();
    }
    state.counters["cpu_ms"] = cpu / double(state.iterations());
    state.SetLabel(reply.substr(0, reply.find(',')));
    b.scene.tools[0]->mesh().positions = b.start;
}
BENCHMARK(BM_FitOutlineLine4M)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest)
    ->ReportAggregatesOnly(true);

}  // namespace
